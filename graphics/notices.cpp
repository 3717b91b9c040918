// Notices, tooltips, statistics and the view export.
#include "graphics/notices.h"

#include "foundation/log.h"
#include "foundation/platform_time.h"
#include "foundation/oem.h"
#include "foundation/platform_files.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "graphics/fonts.h"
#include "graphics/gdi.h"
#include "graphics/images.h"
#include "graphics/primitives.h"
#include "graphics/view.h"
#include "port/raster/raster.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kTooltipMax = 4096; // bytes of tooltip text kept
constexpr int kTeqReads = 5;


struct NoticeState {
    bool loadingWanted = false;
    // Tooltip: a copy of the caller's text, so that a page dropped under it
    // cannot leave it pointing into freed page memory.
    bool hasTip = false;
    char tip[kTooltipMax] = {};
    uint32_t tipStart = 0;
    bool tipDrawn = false; // the last frame showed a tooltip
    int32_t tipX = 0, tipY = 0;
    GW_TooltipConfig config = {0, 0, 4000, false, {}, 0x000000, 0xFFFFFF};
    // Statistics.
    uint32_t pageStart = 0;
    uint32_t readStart[kTeqReads] = {}, readEnd[kTeqReads] = {};
    int reads = 0, ended = 0;
    int painters = 0, images = 0;
    uint32_t periodMeas = 0, drawTime = 0, valueTime = 0;
};

NoticeState g_ns;

bool traceDrawing() { return (OEM_debugFlags() & 0x1) != 0; }

void pageSize(int32_t *w, int32_t *h) {
    DR_getTeqSize(w, h);
    if (*w <= 0 || *h <= 0) GW_getViewSize(w, h);
}

void publish(int32_t x, int32_t y, int32_t w, int32_t h) {
    const int16_t rect[4] = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w),
                             static_cast<int16_t>(h)};
    GW_publishRect(rect);
}

} // namespace

// ---- Notices ------------------------------------------------------------------

void GW_setLoadingIndicator(int on) {
    g_ns.loadingWanted = on != 0;
    GW_drawLoadingIfOn();
}

void GW_drawLoadingIfOn() {
    if (g_ns.loadingWanted) GW_drawLoading();
}

void GW_drawLoading() {
    const CFG_Notice &notice = QP_Settings.loading_msg;
    if (!notice.enabled || !GW_hasHostSurface()) return;
    // Before the first page the view may not be made yet: it is, once the window has a size.
    if (!GW_drawTarget() && !GW_makeViewIfWindow()) return;
    if (traceDrawing()) LOG_printStr(0, "Loading...\n", nullptr);
    int32_t x, y, w, h;
    switch (notice.second) {
    case 0: {
        int32_t vw, vh;
        GW_getViewSize(&vw, &vh);
        x = 2, y = 2, w = vw - 4, h = vh - 4;
        break;
    }
    case 1:
        x = notice.x, y = notice.y, w = notice.width, h = notice.height;
        break;
    case 2:
        if (IMG_drawFile(notice.text, notice.x, notice.y, notice.width, notice.height, 0, 0, 0, 0.0) == 1)
            publish(notice.x, notice.y, notice.width, notice.height);
        return;
    default:
        return;
    }
    char text[sizeof notice.text];
    STR_copy(text, notice.text[0] ? notice.text : "Loading...", sizeof text);
    // Opaque text on the view's own text background (white, never changed): the default notice's
    // two colours are both black, and its text must still be readable.
    constexpr uint32_t kTextBackground = 0xFFFFFF;
    GW_setTextBackground(1, kTextBackground);
    DR_drawText(text, x, y, w, h, 5, notice.colour2);
    GW_setTextBackground(0, kTextBackground);
    publish(x, y, w, h);
}

namespace {
constexpr char kConnecting[] = "Trying to connect...";

// The connecting notice drawn over the whole view; false when there is no view.
bool drawConnectingText() {
    if (traceDrawing() || QP_Settings.debug_level > 1) LOG_printStr(0, "%s\n", kConnecting);
    if (!GW_drawTarget()) GW_CreateVirtualHDC();
    if (!GW_drawTarget()) return false;
    int32_t vw, vh;
    GW_getViewSize(&vw, &vh);
    DR_selectFont(nullptr);
    DR_fillRect(0, 0, vw, vh, DR_getBackgroundColor());
    DR_drawText(kConnecting, 2, 2, vw - 4, vh - 4, 5, 0x000000);
    return true;
}
} // namespace

void GW_drawConnecting() {
    if (!GW_hasHostSurface()) return;
    if (!drawConnectingText()) return;
    int32_t vw, vh;
    GW_getViewSize(&vw, &vh);
    publish(2, 2, vw - 4, vh - 4);
}

void GW_drawConnectingScreen() {
    if (drawConnectingText()) GW_finishFrame();
}

void GW_drawMessageScreen(const char *text1, const char *text2, const char *text3) {
    DR_setBackgroundColor(0xFFFFFF);
    DR_clearView();
    DR_selectFont(nullptr);
    const int lh = FC_lineHeight(DR_getFont());
    int32_t vw, vh;
    GW_getViewSize(&vw, &vh);
    const int w = vw > 640 ? vw : 640;
    if (text1) DR_drawText(text1, 0, lh, w, lh, 5, 204); // dark red
    if (text2) DR_drawText(text2, 0, 3 * lh, w, lh, 5, 0x000000);
    if (text3) DR_drawText(text3, 0, 5 * lh, w, lh, 5, 0x000000);
    GW_finishFrame();
}

// ---- Tooltips -----------------------------------------------------------------

GW_TooltipConfig *GW_tooltipConfig() { return &g_ns.config; }

void GW_setTooltip(const char *text) {
    const bool same = text ? g_ns.hasTip && std::strncmp(g_ns.tip, text, kTooltipMax - 1) == 0 : !g_ns.hasTip;
    if (!same) g_ns.tipStart = SYS_tickCount();
    g_ns.hasTip = text != nullptr;
    STR_copy(g_ns.tip, text ? text : "", kTooltipMax);
}

void GW_showTooltip(const char *text, int32_t x, int32_t y) {
    g_ns.tipX = x;
    g_ns.tipY = y;
    GW_setTooltip(text);
}

void GW_drawTooltip() {
    g_ns.tipDrawn = false;
    if (g_ns.config.show) {
        GW_page()->notifyTooltip();
        return;
    }
    if (!g_ns.hasTip || !g_ns.tip[0]) return;
    if (SYS_tickCount() - g_ns.tipStart >= g_ns.config.durationMs) return;
    g_ns.tipDrawn = true;
    if (g_ns.config.onTouch) {
        GW_drawTooltipBox(g_ns.tip, g_ns.tipX, g_ns.tipY);
        return;
    }
    int16_t px = 0, py = 0;
    GW_page()->pointerPos(&px, &py);
    if (px > 0 && py > 0) GW_drawTooltipBox(g_ns.tip, px, py);
}

int32_t GW_overlaysChange() {
    if (OEM_debugBoxLevel() != 0 || g_ns.config.show || g_ns.tipDrawn) return 1;
    return g_ns.hasTip && g_ns.tip[0] && SYS_tickCount() - g_ns.tipStart < g_ns.config.durationMs ? 1 : 0;
}

void GW_drawTooltipBox(const char *text, int32_t x, int32_t y) {
    if (!text || !*text || x < 0 || y < 0) return;
    DR_selectFont(g_ns.config.hasFont ? &g_ns.config.font : nullptr);
    const int lh = FC_lineHeight(DR_getFont());
    int32_t pw, ph;
    pageSize(&pw, &ph);

    // Lines end at a line feed (a carriage return before it is dropped) or at
    // backslash and 'n'.
    int widest = 0, lines = 0;
    const char *p = text;
    while (true) {
        const char *end = p;
        while (*end && *end != '\n' && !(end[0] == '\\' && end[1] == 'n')) ++end;
        size_t len = static_cast<size_t>(end - p);
        if (len > 0 && p[len - 1] == '\r') --len;
        if (len < 1024) {
            char line[1024];
            std::memcpy(line, p, len);
            line[len] = '\0';
            const int w = GW_textWidth(line, pw);
            if (w > widest) widest = w;
        }
        ++lines;
        if (!*end) break;
        p = end + (*end == '\n' ? 1 : 2);
    }
    const int bw = widest + 5, bh = lines * lh + 4;

    int32_t bx = x;
    if (bx + bw > pw) bx = bw > pw ? 0 : pw - bw;
    int32_t by = y + 20;
    if (by + bh > ph) {
        by = y - bh;
        if (y > ph) by = ph - bh;
        if (by < 0) by = 0;
    }
    DR_fillRect(bx, by, bw, bh, g_ns.config.background);
    DR_drawText(text, bx + 2, by + 2, bw, bh, 0x20, g_ns.config.textColour);
    DR_drawFrame(bx, by, bw, bh, 0x000000);
}

// ---- Statistics ------------------------------------------------------------------

void GW_statBeginPage() {
    g_ns.reads = 0;
    g_ns.ended = 0;
    g_ns.painters = 0;
    if (QP_Settings.statLevel == 0) return;
    g_ns.pageStart = SYS_tickCount();
}

void GW_statBeginTeqRead() {
    if (QP_Settings.statLevel == 0) return;
    if (g_ns.reads < kTeqReads) g_ns.readStart[g_ns.reads] = SYS_tickCount();
    ++g_ns.reads;
}

void GW_statEndTeqRead() {
    if (QP_Settings.statLevel == 0 || g_ns.ended >= kTeqReads) return;
    g_ns.readEnd[g_ns.ended++] = SYS_tickCount();
    if (g_ns.ended == kTeqReads) LOG_printInt(0, "teqFileReader() called at least %d times on the same page!\n", kTeqReads);
}

void GW_statCountPainter() { ++g_ns.painters; }
void GW_statCountImage() { ++g_ns.images; }

void GW_statTime(uint32_t *ticks) {
    if (ticks) *ticks = SYS_tickCount();
}

void GW_statPrint() {
    if (QP_Settings.statLevel == 0) return;
    if (g_ns.pageStart != 0) {
        LOG_printInt(0, "\t%d ms\t-> loading TEQ\n", static_cast<int>(SYS_tickCount() - g_ns.pageStart));
        LOG_printInt(0, "\t   %d painters\n", g_ns.painters);
        const int n = g_ns.ended < kTeqReads ? g_ns.ended : kTeqReads;
        for (int i = 0; i < n; ++i)
            LOG_printInt(0, "\t%d ms\t-> teqFileReader()\n", static_cast<int>(g_ns.readEnd[i] - g_ns.readStart[i]));
        LOG_printInt(0, "\t   %d images\n", g_ns.images);
        LOG_printInt(0, "\t   %d PPOs\n", GW_page()->objectCount());
        g_ns.pageStart = 0;
        g_ns.images = 0;
    }
    if (QP_Settings.statLevel > 1) {
        uint32_t redrawStart = 0, redrawEnd = 0, copyEnd = 0;
        GW_getFrameTicks(&redrawStart, &redrawEnd, &copyEnd);
        LOG_printInt(0, "\t%d ms\t-> redraw()\n", static_cast<int>(redrawEnd - redrawStart));
        LOG_printInt(0, "\t%d ms\t-> bitblt()\n", static_cast<int>(copyEnd - redrawEnd));
    }
}

void GW_setStatBoxValues(uint32_t periodMeasMs, uint32_t drawMs, uint32_t valueMs) {
    g_ns.periodMeas = periodMeasMs;
    g_ns.drawTime = drawMs;
    g_ns.valueTime = valueMs;
}

void GW_drawStatBox() {
    if (OEM_debugBoxLevel() == 0) return;
    int32_t pw, ph;
    pageSize(&pw, &ph);
    const int32_t x = pw - 140 > 0 ? pw - 140 : 0;
    DR_fillRect(x, 0, 140, 102, 0xFFFFFF);
    DR_drawFrame(x, 0, 140, 102, 0x000000);
    DR_selectFont(FC_frameFont());
    char line[64], counter[32];
    GW_page()->readValue("AUTOINCRCO", counter, sizeof counter);
    const struct {
        const char *format;
        uint32_t value;
    } rows[] = {{"Period cfg.: %u ms", GW_page()->period()},
                {"Period meas.: %u ms", g_ns.periodMeas},
                {"Draw time: %u ms", g_ns.drawTime},
                {"Var. time: %u ms", g_ns.valueTime}};
    int y = 2;
    for (const auto &r : rows) {
        std::snprintf(line, sizeof line, r.format, r.value);
        DR_drawText(line, x + 2, y, 140, 20, 0, 0x000000);
        y += 20;
    }
    std::snprintf(line, sizeof line, "Counter: %s", counter);
    DR_drawText(line, x + 2, y, 140, 20, 0, 0x000000);
}

// ---- Export -------------------------------------------------------------------------
//
// Export names come from pages ("QP_DumpScreen", the "capture" command) or are
// built from page names, so they are confined to the export folder: '\'
// counts as '/', no ".." segment, and an absolute name must already lie in
// the folder. The file is written beside its final name under a temporary
// name and renamed when complete, so that a failed export never leaves a
// truncated picture (or destroys the previous one).

namespace {

constexpr int32_t kMaxExportSide = 8192;

std::string slashes(std::string s) {
    for (char &c : s)
        if (c == '\\') c = '/';
    return s;
}

// The export folder with a trailing '/': the setting export_path, else the
// working folder.
std::string exportFolder(const char *folder) {
    std::string f = slashes(folder && *folder ? folder : "./");
    if (f.back() != '/') f += '/';
    return f;
}

// The file path for a name inside `folder`, or "" when the name would leave it (an
// absolute name must already lie in the folder; a name ending in '/' is no file).
std::string confine(const std::string &folder, const std::string &name) {
    if (name.empty() || name.back() == '/' || name.back() == '\\') return "";
    char path[SYS_PATH_SIZE];
    if (!SYS_joinConfined(path, sizeof path, folder.c_str(), name.c_str(), SYS_CONFINE_ABSOLUTE_INSIDE)) return "";
    return slashes(path);
}

void put16(std::vector<uint8_t> &b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t> &b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

int exportFailed(const char *what, const std::string &path) {
    LOG_error(0, what, path.c_str());
    return 0;
}

// Writes the page area of the draw target, scaled to w × h, as a 24-bit BMP.
int writeBmp(const std::string &path, int32_t w, int32_t h) {
    const RS_State *st = GW_drawTarget();
    if (!st || !st->target || !st->target->pixels) return exportFailed("Export failed, no view: %s\n", path);
    const RS_Surface *src = st->target;
    int32_t pw, ph;
    pageSize(&pw, &ph);
    if (pw <= 0 || ph <= 0) return exportFailed("Export failed, no page: %s\n", path);
    // Sizes: both given, one given (the other follows the page's aspect), or the page's.
    if (w > 0 && h <= 0) h = static_cast<int32_t>(static_cast<int64_t>(w) * ph / pw);
    else if (h > 0 && w <= 0) w = static_cast<int32_t>(static_cast<int64_t>(h) * pw / ph);
    else if (w <= 0 && h <= 0) w = pw, h = ph;
    if (w <= 0 || h <= 0 || w > kMaxExportSide || h > kMaxExportSide)
        return exportFailed("Export failed, size out of range: %s\n", path);

    const uint32_t rowBytes = static_cast<uint32_t>((w * 24 + 31) / 32 * 4);
    const uint32_t imageSize = rowBytes * static_cast<uint32_t>(h);
    std::vector<uint8_t> head;
    head.reserve(54);
    head.push_back('B');
    head.push_back('M');
    put32(head, 54 + imageSize);
    put32(head, 0); // two reserved 16-bit zeros
    put32(head, 54);
    put32(head, 40);
    put32(head, static_cast<uint32_t>(w));
    put32(head, static_cast<uint32_t>(h)); // positive: rows bottom-up
    put16(head, 1);
    put16(head, 24);
    put32(head, 0); // no compression
    put32(head, imageSize);
    put32(head, 2835);
    put32(head, 2835);
    put32(head, 0);
    put32(head, 0);

    struct Picture {
        const std::vector<uint8_t> &head;
        const RS_Surface *src;
        int32_t w, h, pw, ph;
        uint32_t rowBytes;
    } picture{head, src, w, h, pw, ph, rowBytes};
    auto write = [](FILE *f, void *data) {
        const Picture &p = *static_cast<const Picture *>(data);
        bool ok = std::fwrite(p.head.data(), 1, p.head.size(), f) == p.head.size();
        std::vector<uint8_t> row(p.rowBytes, 0);
        for (int32_t y = p.h - 1; ok && y >= 0; --y) {
            const int64_t sy = static_cast<int64_t>(y) * p.ph / p.h;
            for (int32_t x = 0; x < p.w; ++x) {
                const int64_t sx = static_cast<int64_t>(x) * p.pw / p.w;
                uint32_t px = 0; // outside the view: black
                if (sx < p.src->width && sy < p.src->height) px = p.src->pixels[sy * p.src->stride + sx];
                row[static_cast<size_t>(x) * 3] = static_cast<uint8_t>(px);           // blue
                row[static_cast<size_t>(x) * 3 + 1] = static_cast<uint8_t>(px >> 8);  // green
                row[static_cast<size_t>(x) * 3 + 2] = static_cast<uint8_t>(px >> 16); // red
            }
            ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
        }
        return ok ? 1 : 0;
    };
    const int written = SYS_replaceFile(path.c_str(), 0644, write, &picture);
    if (written == 0) return exportFailed("Export failed, cannot create: %s\n", path);
    if (written < 0) return exportFailed("Export failed, cannot write: %s\n", path);
    return 1;
}

} // namespace

int GW_saveViewBmpIn(const char *folder, const char *path, int32_t width, int32_t height) {
    std::string name;
    if (path && *path) {
        // "<view>.bmp" stands for the current page's name.
        static const char kView[] = "<view>.bmp";
        const size_t len = std::strlen(path), vl = sizeof kView - 1;
        if (len >= vl && std::strcmp(path + len - vl, kView) == 0)
            name = std::string(path, len - vl) + GW_page()->pageName() + ".bmp";
        else
            name = path;
        const std::string file = confine(exportFolder(folder), name);
        if (file.empty()) return exportFailed("Export refused, name outside the export folder: %s\n", name);
        return writeBmp(file, width, height);
    }
    // No name: the user picks one (a host without dialogs answers "cancel").
    char chosen[260] = {};
    const std::string proposed = std::string(GW_page()->pageName()) + ".bmp";
    if (!SYS_saveFileDialog(proposed.c_str(), chosen, 0) || !chosen[0]) return 0;
    return writeBmp(slashes(chosen), width, height);
}

int GW_saveViewBmp(const char *path, int32_t width, int32_t height) {
    return GW_saveViewBmpIn(QP_Settings.export_path, path, width, height);
}
