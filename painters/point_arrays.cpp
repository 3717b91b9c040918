// Trend graph point arrays and the synchronised curve mode.
//
// Point arrays: a local-stream container ("@IG_LOCALSTREAM_INDCO.<name>") names curve data that
// the object's array action describes (count, X and Y array operands, options). The arrays are
// read in one item-list request and written as a curve file "<data name>.crv" on the RAM disk,
// which every repaint of the content interprets.
//
// Synchronised curve mode: a "BO_..._INDCO.n" container names a curve file that is drawn into an
// off-screen picture each time the controller moves a counter; the counter is written back so
// that the controller knows the picture is drawn, and the picture is copied into the view.
#include "painters/trend_graph.h"

#include "comm/file_cache.h"
#include "comm/http_target.h"
#include "comm/item_lists.h"
#include "engine/action_exec.h"
#include "engine/main_loop.h"
#include "engine/operands.h"
#include "engine/repaint_types.h"
#include "engine/view_manager.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "foundation/target_kinds.h"
#include "graphics/images.h"
#include "graphics/primitives.h"
#include "graphics/view.h"
#include "values/containers.h"
#include "values/process_points.h"
#include "values/value_access.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

struct IG_CurveData {
    uint8_t active;
    uint8_t loaded;        // the first load step ran
    char kind;             // 'c' polyline, 'd' dots
    uint8_t lines;         // dots with a line down to 0
    uint8_t xIsIndex;      // X is the point index (from the start index)
    int32_t count;         // points of the arrays
    int32_t deltaStart;    // first point of a delta load
    int32_t startIndex;    // X of the first point when X is the index ("#r;" n)
    const SRC_Operand *xArray, *yArray, *loadSwitch, *deltaOperand; // the action's operands (heap 1)
    char dataName[RA_NAME_SIZE];
    char file[RA_NAME_SIZE];
    char command[RA_NAME_SIZE]; // "IGCrv_LoadDatas_INDCO...." or empty
};

namespace {

constexpr int kMaxPoints = 100000; // an array larger than this is a page error, not a request

int debugLevel() { return QP_Settings.debug_level & 0xff; }

int operandInt(const SRC_Operand *op, int fallback = 0) {
    if (!op || !op->text) return fallback;
    const char *v = SRC_getValue(op->text, op->kind);
    if (!v || !*v) return fallback;
    return std::atoi(v);
}

bool hasValue(const SRC_Operand *op) {
    if (!op || !op->text || op->kind == SRC_KIND_UNDEFINED) return false;
    const char *v = SRC_getValue(op->text, op->kind);
    return v && *v;
}

bool isProcessValue(const SRC_Operand *op) {
    return op && op->text && op->text[0] && SRC_isProcessValueKind(op->kind);
}

// The array action: type 21 whose own value is "IG_ADD_CArray" or "IG_ADD_DArray".
const ACT_Record *findArrayAction(OB_Object *ob) {
    const ACT_List *list = OB_listOf(ob);
    for (int i = 0; list->actions && i < list->actionCount; ++i) {
        const ACT_Record *a = &list->actions[i];
        if (a->type != ACT_OPERATION || !a->src.text) continue;
        const char *v = SRC_getValue(a->src.text, a->src.kind);
        if (!v) v = a->src.text;
        if (STR_equal(v, "IG_ADD_CArray") || STR_equal(v, "IG_ADD_DArray")) return a;
    }
    return nullptr;
}

// Fills the curve data from the array action; false when the object has none that is usable.
bool parseAction(OB_Object *ob, IG_CurveData *cd, const char *dataName) {
    const ACT_Record *a = findArrayAction(ob);
    if (!a || a->extraCount < 3 || !a->extra) return false;
    const char *op = SRC_getValue(a->src.text, a->src.kind);
    if (!op) op = a->src.text;
    cd->kind = static_cast<char>(op[7] | 0x20);
    cd->count = operandInt(&a->extra[0]);
    if (cd->count <= 0) return false;
    if (cd->count > kMaxPoints) cd->count = kMaxPoints;
    cd->xArray = &a->extra[1];
    cd->yArray = &a->extra[2];
    cd->lines = a->extraCount > 3 && operandInt(&a->extra[3]) == 1;
    cd->xIsIndex = a->extraCount > 4 && operandInt(&a->extra[4]) == 1;
    if (cd->xIsIndex) cd->xArray = nullptr;
    cd->loadSwitch = a->extraCount > 5 ? &a->extra[5] : nullptr;
    cd->deltaOperand = a->extraCount > 6 ? &a->extra[6] : nullptr;
    cd->deltaStart = operandInt(cd->deltaOperand);
    STR_copy(cd->dataName, dataName, sizeof cd->dataName);
    if (hasValue(cd->loadSwitch)) {
        const char *tail = std::strstr(dataName, "_INDCO.");
        std::snprintf(cd->command, sizeof cd->command, "IGCrv_LoadDatas%s", tail ? tail : "");
    }
    std::snprintf(cd->file, sizeof cd->file, "%s.crv", dataName);
    return true;
}

// Item-list replies arrive by name; the reading collects them here (engine thread).
std::map<std::string, std::string> *s_replies = nullptr;

void collect(SLIST_List *, const char *name, const char *value, int) {
    if (!s_replies || !name || !value) return;
    char *end = nullptr;
    const double v = std::strtod(value, &end);
    if (end == value) return;
    char text[64];
    std::snprintf(text, sizeof text, "%lG", v);
    (*s_replies)[name] = text;
}

// Reads the arrays from `from` to the count; the points, X then Y (NaN where a value is missing),
// or an empty list when no Y value arrived.
std::vector<std::pair<double, double>> readArrays(IG_CurveData *cd, int from) {
    std::vector<std::pair<double, double>> points;
    if (from < 0) from = 0;
    // The data container's "#r;" (its X range) gives the first X when X is the index.
    cd->startIndex = 0;
    if (const Container *co = CO_find(cd->dataName); co && co->value)
        if (const char *r = std::strstr(co->value, "#r;")) cd->startIndex = std::atoi(r + 3);
    if (from >= cd->count) return points;
    std::vector<std::string> xNames, yNames;
    char name[512];
    for (int i = from; i < cd->count; ++i) {
        if (isProcessValue(cd->yArray) && IG_arrayName(cd->yArray->text, i, name, sizeof name)) yNames.emplace_back(name);
        else yNames.emplace_back();
        if (!cd->xIsIndex && isProcessValue(cd->xArray) && IG_arrayName(cd->xArray->text, i, name, sizeof name))
            xNames.emplace_back(name);
        else xNames.emplace_back();
    }
    // One request for every name: a list of points that lives only for the request.
    std::vector<ProcessPoint> records;
    std::vector<std::string *> names;
    for (auto *v : {&xNames, &yNames})
        for (std::string &n : *v)
            if (!n.empty()) names.push_back(&n);
    if (names.empty()) return points;
    records.resize(names.size());
    std::vector<SLIST_Node> nodes(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        records[i] = ProcessPoint{};
        records[i].name = names[i]->data();
        nodes[i].data = &records[i];
        nodes[i].next = i + 1 < names.size() ? &nodes[i + 1] : nullptr;
    }
    SLIST_List list{static_cast<int32_t>(nodes.size()), &nodes.front(), &nodes.back()};
    std::map<std::string, std::string> replies;
    s_replies = &replies;
    int ok = 0;
    const char *host = HTTP_targetAddress();
    if (TargetType == TT_SERVICE_ITEM_LISTS) {
        // The page's value page answers: its "_xml.htm" name with "_oscillo_xml.htm".
        std::string page = ILR_webServicePage();
        if (page.size() >= 8 && STR_equalNoCase(page.c_str() + page.size() - 8, "_xml.htm"))
            page = page.substr(0, page.size() - 8) + "_oscillo_xml.htm";
        ok = ILR_readValues(host, &list, page.c_str(), ILR_METHOD_GET, collect);
    } else if (ILR_state()->announced) {
        ok = ILR_readValues(host, &list, nullptr, 0, collect);
    } else {
        LOG_printStr(0, "ILR not supported to read values from Oscillo macro [%s]\n", cd->dataName);
    }
    s_replies = nullptr;
    if (!ok) return points;
    const auto number = [&](const std::string &n) {
        const auto it = n.empty() ? replies.end() : replies.find(n);
        return it == replies.end() ? NAN : std::strtod(it->second.c_str(), nullptr);
    };
    bool anyY = false;
    for (int i = from; i < cd->count; ++i) {
        const double y = number(yNames[static_cast<size_t>(i - from)]);
        const double x = cd->xIsIndex ? cd->startIndex + i : number(xNames[static_cast<size_t>(i - from)]);
        anyY = anyY || !std::isnan(y);
        points.emplace_back(x, y);
    }
    if (!anyY) points.clear();
    return points;
}

void writePoints(int h, const std::vector<std::pair<double, double>> &points) {
    char field[80];
    for (const auto &[x, y] : points) {
        if (std::isnan(x) || std::isnan(y)) continue;
        const int n = std::snprintf(field, sizeof field, "%lG,%lG;", x, y);
        RA_write(field, 1, n, h);
    }
}

void exportFile(const IG_CurveData *cd) {
    if (QP_Settings.export_en == 10) CACHE_storeRamDiskFile(cd->file, cd->file);
}

// The whole curve file: the data container's text, the drawing command, the points.
void writeCurveFile(const IG_CurveData *cd, const std::vector<std::pair<double, double>> &points) {
    const int h = RA_openEx(cd->file, "w", 1);
    if (h < 0) return;
    const Container *co = CO_find(cd->dataName);
    const char *head = co && co->value ? co->value : "";
    if (debugLevel() >= 2) LOG_printStr(0, "IG file: \n%s\n", head);
    RA_puts(head, h);
    RA_puts("\n", h);
    if (cd->kind == 'd') RA_puts(cd->lines ? "#d;l;\n" : "#d; ;\n", h);
    else RA_puts(points.empty() ? "#c;0;\n" : "#c;?;\n", h);
    writePoints(h, points);
    RA_close(h);
    exportFile(cd);
}

void appendCurveFile(const IG_CurveData *cd, const std::vector<std::pair<double, double>> &points) {
    const int h = RA_openEx(cd->file, "a", 1);
    if (h < 0) return;
    if (debugLevel() > 1) LOG_printInt(0, "IG file append %d points\n", static_cast<int>(points.size()));
    writePoints(h, points);
    RA_close(h);
    exportFile(cd);
}

} // namespace

int IG_arrayName(const char *pattern, int index, char *out, int size) {
    if (!pattern || !out || size < 1) return 0;
    std::string name = pattern;
    if (const size_t at = name.find("+@COFF_IGINDEX@"); at != std::string::npos) {
        size_t first = at;
        while (first > 0 && name[first - 1] >= '0' && name[first - 1] <= '9') --first;
        const long offset = first < at ? std::strtol(name.substr(first, at - first).c_str(), nullptr, 10) : 0;
        name = name.substr(0, first) + std::to_string(offset + index) + name.substr(at + 15);
    } else if (const size_t at2 = name.find("@CO_IGINDEX@"); at2 != std::string::npos) {
        name = name.substr(0, at2) + std::to_string(index) + name.substr(at2 + 12);
    }
    if (name.size() >= static_cast<size_t>(size)) return 0;
    std::memcpy(out, name.c_str(), name.size() + 1);
    return 1;
}

int IG_hasLocalStream(OB_Object *ob) {
    const IG_CurveData *cd = IG_of(ob)->curveData;
    return cd && cd->active;
}

int IG_loadCurveData(OB_Object *ob, const char *dataName) {
    IG_Object *g = IG_of(ob);
    bool first = false;
    if (!g->curveData) {
        g->curveData = static_cast<IG_CurveData *>(MU_allocHeap1(sizeof(IG_CurveData)));
        if (!g->curveData) return 0;
        g->xTickStep = g->yTickStep = 0;
        g->flags |= IG_XAXIS | IG_YAXIS;
        g->curveData->active = parseAction(ob, g->curveData, dataName) ? 1 : 0;
        first = true;
    }
    IG_CurveData *cd = g->curveData;
    if (!cd->active) return 0;
    bool full = false, delta = false;
    if (first) {
        full = !cd->command[0];
    } else if (cd->command[0] && operandInt(cd->loadSwitch) == 1) {
        char command[CO_VALUE_SIZE] = "";
        CO_readValue(cd->command, command);
        if (STR_equal(command, "STARTLOADDATAS")) {
            full = true;
            if (debugLevel() > 1) LOG_printInt(0, "IG LoadData %d points\n", cd->count);
        } else if (STR_equal(command, "STARTLOADDELTA")) {
            cd->deltaStart = operandInt(cd->deltaOperand);
            delta = cd->deltaStart >= 0 && cd->deltaStart < cd->count;
            if (delta && debugLevel() > 1) {
                LOG_printInt(0, "IG LoadDelta from %d ", cd->deltaStart);
                LOG_printInt(0, "to %d\n", cd->count);
            }
        }
        if (STR_equal(command, "STARTLOADDATAS") || STR_equal(command, "STARTLOADDELTA"))
            DST_setValue("0", cd->command, SRC_KIND_CO);
    } else {
        full = g->redrawDivisor == 0 || g->reloadData;
    }
    g->reloadData = 0;
    cd->loaded = 1;
    if (OB_listOf(ob)->actionCount) OB_runActions(ob, OB_listOf(ob), REPAINT);
    if (full || delta) {
        const std::vector<std::pair<double, double>> points = readArrays(cd, delta ? cd->deltaStart : 0);
        if (!points.empty()) {
            if (delta) appendCurveFile(cd, points);
            else writeCurveFile(cd, points);
            return 1;
        }
        // A failed read keeps the previous file.
    }
    if (!RA_exists(cd->file)) writeCurveFile(cd, {});
    return 1;
}

void IG_redrawLocalStream(OB_Object *ob) {
    const IG_CurveData *cd = IG_of(ob)->curveData;
    if (cd && cd->active) IG_runCurveFile(ob, cd->file);
}

// ---- Synchronised curve mode ---------------------------------------------------------------------

namespace {
// The value of "BO_<what>_INDCO.<n>".
std::string syncContainer(const char *what, const char *n) {
    const std::string name = std::string("BO_") + what + "_INDCO." + n;
    const Container *co = CO_find(name.c_str());
    return co && co->value ? co->value : "";
}
} // namespace

void IG_registerSyncPoint(OB_Object *ob) {
    const ACT_List *list = OB_listOf(ob);
    for (int32_t i = 0; list->repaints && i < list->repaintCount; ++i) {
        const RP_Record *rp = &list->repaints[i];
        if (rp->type != RP_VALUE || rp->op.kind != SRC_KIND_CO || !rp->op.text ||
            !STR_startsWith("BO_", rp->op.text))
            continue;
        const char *n = std::strstr(rp->op.text, "_INDCO.");
        if (!n) continue;
        const std::string counter = syncContainer("SYNCPPONAME", n + 7);
        if (!counter.empty() && !PPO_find(counter.c_str())) PPO_register(counter.c_str());
    }
}

void IG_runSyncMode(OB_Object *ob, const char *name, const char *fileName) {
    IG_Object *g = IG_of(ob);
    const char *n = std::strstr(name, "_INDCO.");
    if (!n || !fileName) return;
    n += 7;
    if (std::atoi(syncContainer("DBLBUFFERF", n).c_str()) != 1) return;
    if (!g->doubleBuffer) {
        g->doubleBuffer = static_cast<GW_Image *>(MU_allocHeap1(sizeof(GW_Image)));
        if (!g->doubleBuffer) return;
        g->doubleBuffer->width = ob->width;
        g->doubleBuffer->height = ob->height;
        g->syncCounter = INT32_MIN; // nothing drawn yet: the first counter draws
    }
    GW_Image *picture = g->doubleBuffer;
    const std::string counterName = syncContainer("SYNCPPONAME", n);
    char text[PPO_VALUE_SIZE] = "";
    if (!counterName.empty() && PPO_readValue(counterName.c_str(), text, sizeof text) && text[0]) {
        const int32_t counter = static_cast<int32_t>(std::strtol(text, nullptr, 10));
        if (counter != g->syncCounter) {
            std::string curve;
            const bool read = IG_readCurveFile(fileName, curve, 0) != 0;
            const auto x = ob->x, y = ob->y;
            GW_beginBitmapDraw(picture);
            ob->x = ob->y = 0; // the picture's own coordinates
            if (curve.find("#DELTA_FILE") == std::string::npos) DR_fillRect(0, 0, ob->width, ob->height, g->background);
            if (read) IG_runFileText(ob, curve);
            else LOG_fileNotFoundQuoted(fileName);
            ob->x = x, ob->y = y;
            GW_endBitmapDraw(picture, 0);
            g->syncCounter = counter;
            const std::string back = syncContainer("SYNCRETURNPPONAME", n);
            char value[16];
            std::snprintf(value, sizeof value, "%i", counter);
            if (!back.empty()) PPO_writeValue(back.c_str(), value, 0);
        }
    }
    if (!picture->bitmap) return;
    picture->x = ob->x, picture->y = ob->y;
    GW_beginBitmapDraw(picture); // nothing drawn: the end copies the picture into the view
    GW_endBitmapDraw(picture, 1);
}

void IG_releaseBuffers(OB_Object *ob) {
    IG_Object *g = IG_of(ob);
    if (g->doubleBuffer) IMG_deleteBitmap(g->doubleBuffer);
    g->doubleBuffer = nullptr;
}
