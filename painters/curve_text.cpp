// Trend graph content: the data source's dispatch, the curve-text language ("#" commands that
// set axes, ranges and colours and draw polylines, dots, arcs and texts), curve files and the
// recorder that plots each new value like a chart recorder.
#include "painters/trend_graph.h"

#include "comm/html_list.h"
#include "engine/colour_texts.h"
#include "engine/main_loop.h"
#include "engine/operands.h"
#include "foundation/log.h"
#include "foundation/ramdisk.h"
#include "foundation/platform_time.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "graphics/fonts.h"
#include "graphics/primitives.h"
#include "hmi/trends.h"
#include "values/containers.h"
#include "values/placeholders.h"
#include "values/value_access.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kMaxDepth = 8;             // texts that name texts: a loop ends here
constexpr int kMaxFileBytes = 1 << 20;   // a curve file is read whole up to this size
constexpr const char *kCurveMark = "#!crv";
// The work of one drawing, in units of about one byte of text read or one pixel a pen steps over:
// the bytes of every text (nested texts count each time they run), and for each drawn primitive a
// share and the pixels its pen walks (a line within the object times its pen's width, an arc's
// whole length, as the rasteriser walks it whether seen or not). A text that names itself a few
// times over would otherwise multiply its work by itself at each of the kMaxDepth levels, and a
// few wide patterned pens or huge arcs cost seconds each: minutes from a value of 180 bytes.
constexpr long kWorkBudget = 4L << 20;
constexpr long kPrimitiveWork = 16;
constexpr long kArcStepWork = 6;       // an arc step of a plain pen costs about six line pixels
constexpr long kStrokeWork = 8;        // a stroke, however short, costs about eight line pixels
constexpr double kArcRadiusMax = 32767; // pixels, as far as a page object's coordinates reach
constexpr int32_t kLineStyleNone = 8;  // styles 0 solid, 1 to 7 patterns, 8 none
constexpr int32_t kLineWidthMax = 255; // pixels, as the line width of an object's header

// Engine thread alone: what the drawing under way may still spend, set when it begins.
long s_workLeft = 0;
bool s_budgetLogged = false;

// Charges work to the drawing; false once the budget is spent (said once per drawing).
bool spend(long work) {
    if (s_workLeft >= work) {
        s_workLeft -= work;
        return true;
    }
    s_workLeft = 0;
    if (!s_budgetLogged) {
        s_budgetLogged = true;
        LOG_printInt(0, "Curve text: drawing stopped, it needs more than %d units of work\n", int(kWorkBudget));
    }
    return false;
}

// Starts the budget of a drawing at its outermost text; nested texts share it.
void beginDrawing(const IG_Object *g) {
    if (g->depth != 0) return;
    s_workLeft = kWorkBudget;
    s_budgetLogged = false;
}


// A curve text being read: backslash escapes decoded, one character of push-back.
struct Reader {
    const char *p, *end;
    int pushed = -2;
    int get() {
        if (pushed != -2) {
            const int c = pushed;
            pushed = -2;
            return c;
        }
        if (p >= end) return -1;
        int c = static_cast<unsigned char>(*p++);
        if (c == '\\' && p < end) {
            const char n = *p++;
            switch (n) {
            case 'n': return '\n';
            case 'r': return '\r';
            case 't': return '\t';
            case ';': return 0x100 | ';'; // an escaped ';' belongs to the token
            default: return static_cast<unsigned char>(n);
            }
        }
        return c;
    }
    void unget(int c) { pushed = c; }
};

// A token up to ';', a line end or the end; leading line ends skipped.
std::string token(Reader &r) {
    std::string out;
    int c = r.get();
    while (c == '\n' || c == '\r') c = r.get();
    while (c != -1 && c != ';' && c != '\n' && c != '\r') {
        out += static_cast<char>(c & 0xFF);
        c = r.get();
    }
    return out;
}

// A number field: blanks and one ';' skipped, up to 20 characters of a number. False when the
// field holds none (the character that ended it is pushed back).
bool number(Reader &r, double *out, bool integer = false, bool *question = nullptr) {
    // Line ends count as blanks: curve files put their points on lines of their own.
    const auto blank = [](int ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
    int c = r.get();
    while (blank(c)) c = r.get();
    if (c == ';' || c == ',') c = r.get();
    while (blank(c)) c = r.get();
    if (question && c == '?') {
        *question = true;
        *out = 0;
        return true;
    }
    char buf[24];
    int n = 0;
    while (c != -1 && n < 20 &&
           ((c >= '0' && c <= '9') || c == '-' || (!integer && (c == '+' || c == '.' || c == 'E' || c == 'e')))) {
        buf[n++] = static_cast<char>(c);
        c = r.get();
    }
    buf[n] = '\0';
    r.unget(c);
    if (n == 0) return false;
    char *e = nullptr;
    *out = std::strtod(buf, &e);
    if (e == buf || !std::isfinite(*out)) return false;
    // Integers here are counts, positions and pen settings that become int; bounding them keeps
    // every such conversion defined whatever the text says.
    constexpr double kIntegerLimit = 1000000.0;
    if (integer) *out = std::clamp(*out, -kIntegerLimit, kIntegerLimit);
    return true;
}

bool expect(Reader &r, const char *word) {
    for (const char *w = word; *w; ++w)
        if (r.get() != *w) return false;
    return true;
}

void runText(OB_Object *ob, const char *text, size_t length, int trusted);

void runNamed(OB_Object *ob, const char *value, int trusted) {
    IG_Object *g = IG_of(ob);
    if (!value || g->depth >= kMaxDepth) return;
    ++g->depth;
    const std::string copy = value; // the value may change while it is interpreted
    runText(ob, copy.c_str(), copy.size(), trusted);
    --g->depth;
}

// The work of a line of the object's pen from (x1, y1) to (x2, y2): what of it can lie within
// the object, and a stroke's own cost, times the pen's width (twice for a patterned pen, drawn as
// strokes side by side).
long lineWork(const OB_Object *ob, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const IG_Object *g = IG_of(const_cast<OB_Object *>(ob));
    const double diagonal = std::hypot(double(ob->width), double(ob->height));
    const double length = std::min(std::hypot(double(x2) - x1, double(y2) - y1), diagonal);
    const long pen = std::max<long>(g->lineWidth, 1) * (g->lineStyle ? 2 : 1);
    return kPrimitiveWork + static_cast<long>(length + kStrokeWork) * pen;
}

// The work of an arc of radius rr (pixels) over sweep degrees.
long arcWork(const IG_Object *g, double rr, double sweep) {
    const double steps = rr * std::min(std::fabs(sweep), 360.0) * (M_PI / 180) + 1;
    const long pen = g->lineStyle ? std::max<long>(g->lineWidth, 1) : kArcStepWork;
    return kPrimitiveWork + static_cast<long>(steps) * pen;
}

void polyline(OB_Object *ob, Reader &r) {
    double count;
    bool open = false;
    if (!number(r, &count, true, &open)) return;
    double x, y;
    bool have = false;
    int32_t lx = 0, ly = 0;
    for (long i = 0; open || i < static_cast<long>(count); ++i) {
        if (!number(r, &x) || !number(r, &y)) break;
        int32_t px, py;
        IG_toPixel(ob, x, y, &px, &py);
        if (!spend(have ? lineWork(ob, lx, ly, px, py) : kPrimitiveWork)) break;
        if (have) IG_drawLine(ob, lx, ly, px, py);
        lx = px, ly = py, have = true;
    }
}

void dots(OB_Object *ob, Reader &r) {
    int c = r.get();
    while (c == ';' || c == ' ') c = r.get();
    const bool lines = c == 'l';
    if (!lines) r.unget(c);
    IG_Object *g = IG_of(ob);
    double x, y;
    while (number(r, &x) && number(r, &y)) {
        int32_t px, py, bx, by;
        IG_toPixel(ob, x, y, &px, &py);
        IG_toPixel(ob, x, 0, &bx, &by);
        if (!spend(kPrimitiveWork + 25 + (lines ? lineWork(ob, px, py, bx, by) : 0))) break;
        DR_fillRectAlpha(px - 2, py - 2, 5, 5, g->lineColour, g->lineAlpha);
        if (lines) IG_drawLine(ob, px, py, bx, by);
    }
}

void axis(OB_Object *ob, Reader &r, bool withStep) {
    IG_Object *g = IG_of(ob);
    int c = r.get();
    int n = 0;
    if (c >= '0' && c <= '3') n = c - '0', c = r.get();
    if (c != 'x' && c != 'y') return;
    const bool isX = c == 'x';
    double a = 0, b = 0;
    std::string title;
    if (withStep) {
        r.get(); // ';'
        title = token(r);
        if (!number(r, &a) || !number(r, &b)) return;
    } else {
        if (!number(r, &a) || !number(r, &b)) return;
        title = token(r);
        if (title.empty()) title = token(r);
    }
    const double step = withStep ? b : (b - a) / 10;
    if (isX) {
        STR_copy(g->xTitle, title.c_str(), sizeof g->xTitle);
        g->xLabelStart = a;
        g->xLabelStep = step;
        g->xLabelEnd = withStep ? b * 10 : b;
        g->flags |= IG_XLABELS;
        return;
    }
    IG_Axis &ax = g->axes[n];
    STR_copy(ax.title, title.c_str(), sizeof ax.title);
    ax.minimum = a;
    ax.maximum = withStep ? b * 10 : b;
    ax.step = step;
    if (IG_valueAxes(g->flags) < n + 1) {
        g->flags = (g->flags & ~(3u << 9)) | (static_cast<uint32_t>(n + 1) << 9);
        VM_requestRedraw(1);
    }
}

// "S" settings; values are written only by texts the page itself gave.
void settings(OB_Object *ob, Reader &r, int trusted) {
    IG_Object *g = IG_of(ob);
    r.get(); // ';'
    const std::string word = token(r);
    if (STR_startsWithNoCase("Color", word.c_str())) {
        const char which = word.size() > 5 ? word[5] : 'f';
        const std::string colour = token(r);
        uint32_t c;
        if ((which == 'f' || which == 'F') && CLR_parse(colour.c_str(), &c, nullptr)) g->lineColour = c, g->lineAlpha = 255;
    } else if (STR_equalNoCase(word.c_str(), "LineAttr")) {
        // A pen as a page object's header gives one: a style of 0 to 8 and a width of one byte.
        double style, width;
        if (number(r, &style, true) && number(r, &width, true))
            g->lineStyle = std::clamp(static_cast<int32_t>(style), 0, kLineStyleNone),
            g->lineWidth = std::clamp(static_cast<int32_t>(width), 0, kLineWidthMax);
    } else if (STR_equalNoCase(word.c_str(), "PPO") || STR_equalNoCase(word.c_str(), "CONTAINER")) {
        const std::string pair = token(r);
        const size_t eq = pair.find('=');
        if (!trusted || eq == std::string::npos || !spend(kPrimitiveWork + static_cast<long>(pair.size()))) return;
        const std::string name = pair.substr(0, eq), value = pair.substr(eq + 1);
        if (STR_equalNoCase(word.c_str(), "PPO")) PPO_writeValue(name.c_str(), value.c_str(), 0);
        else DST_setValue(value.c_str(), name.c_str(), SRC_KIND_CO);
    }
}

void drawTextCommand(OB_Object *ob, Reader &r) {
    IG_Object *g = IG_of(ob);
    r.get(); // ';'
    const std::string mode = token(r);
    double x, y;
    if (mode.empty() || !number(r, &x, true) || !number(r, &y, true)) return;
    const std::string s = token(r);
    if (!spend(kPrimitiveWork + static_cast<long>(s.size()) * IG_lineHeight(ob))) return;
    if (mode[0] == 'a' || mode[0] == 'A') {
        DR_drawText(s.c_str(), ob->x + static_cast<int32_t>(x), ob->y + static_cast<int32_t>(y),
                    ob->width - static_cast<int32_t>(x), IG_lineHeight(ob), 0, g->lineColour);
    } else {
        int32_t px, py;
        IG_toPixel(ob, x, y, &px, &py);
        DR_drawText(s.c_str(), px, py, ob->x + ob->width - px, IG_lineHeight(ob), 0, g->lineColour);
    }
}

void runText(OB_Object *ob, const char *text, size_t length, int trusted) {
    IG_Object *g = IG_of(ob);
    if (!spend(long(std::min<size_t>(length, size_t(kWorkBudget))) + 1)) return;
    Reader r{text, text + length};
    for (int c = r.get(); c != -1; c = r.get()) {
        if (c != '#') continue;
        const int cmd = r.get();
        if (cmd == '#') continue;
        if (s_workLeft == 0) return;
        switch (cmd) {
        case '!':
            while ((c = r.get()) != -1 && c != '\n') {
            }
            break;
        case 'C':
            if (expect(r, "ONTAINER;")) {
                const std::string name = token(r);
                Container *co = CO_find(name.c_str());
                runNamed(ob, co ? co->value : nullptr, trusted);
            }
            break;
        case 'P':
            if (expect(r, "PO;")) {
                const std::string name = token(r);
                runNamed(ob, PPO_getValue(name.c_str()), 0);
            }
            break;
        case 'H':
            if (expect(r, "TML;")) {
                const std::string name = token(r);
                runNamed(ob, HL_resolveName(name.c_str()), 0);
            }
            break;
        case 'F':
            if (expect(r, "ILE;")) {
                const std::string name = token(r);
                if (!g->topLevelFile) IG_runCurveFile(ob, name.c_str());
            }
            break;
        case 'D': expect(r, "ELTA_FILE"); break;
        case 'S': settings(ob, r, trusted); break;
        case 'U': axis(ob, r, false); break;
        case 'u': axis(ob, r, true); break;
        case 'c': polyline(ob, r); break;
        case 'd': dots(ob, r); break;
        case 'k': {
            r.get();
            double x, y, radius, from, to;
            if (number(r, &x) && number(r, &y) && number(r, &radius) && number(r, &from) && number(r, &to)) {
                int32_t px, py;
                IG_toPixel(ob, x, y, &px, &py);
                const double rr = std::fabs(radius * g->yScale);
                // Angles as degrees of one turn: a sweep beyond a full turn draws nothing more.
                const double start = std::fmod(from, 360.0), sweep = std::clamp(to - from, -360.0, 360.0);
                if (rr <= kArcRadiusMax && spend(arcWork(g, rr, sweep)))
                    DR_drawArcStyled(px, py, static_cast<uint32_t>(rr), static_cast<float>(start),
                                     static_cast<float>(sweep), g->lineColour, g->lineStyle,
                                     g->lineWidth < 1 ? 1 : g->lineWidth);
            }
            break;
        }
        case 'q': {
            const int w = r.get();
            if (w == 'h') g->flags |= IG_XAXIS;
            else if (w == 'v') g->flags |= IG_YAXIS;
            break;
        }
        case 'r': {
            double a, b, c2, d;
            if (number(r, &a) && number(r, &b) && number(r, &c2) && number(r, &d)) {
                IG_setXRange(ob, a, b);
                IG_setValueRange(ob, c2, d);
            }
            break;
        }
        case 's': {
            const int w = r.get();
            double step;
            if (number(r, &step)) (w == 'x' ? g->xTickStep : g->yTickStep) = step;
            break;
        }
        case 't': drawTextCommand(ob, r); break;
        default: break;
        }
    }
}

} // namespace

void IG_runCurveText(OB_Object *ob, const char *text, int trusted) {
    if (!text) return;
    beginDrawing(IG_of(ob));
    runText(ob, text, std::strlen(text), trusted);
}

int IG_readCurveFile(const char *name, std::string &text, int ramDisk) {
    text.clear();
    // The object's own curve files are on the RAM disk; others are resources of the project.
    const RES_Handle h = !name ? -1 : ramDisk ? RA_openEx(name, "r", 1) : RES_open(name, "rb");
    if (h < 0) return 0;
    char buf[4096];
    int n;
    while ((n = RES_read(buf, 1, sizeof buf, h)) > 0 && text.size() < kMaxFileBytes) text.append(buf, static_cast<size_t>(n));
    RES_close(h);
    return 1;
}

void IG_runFileText(OB_Object *ob, const std::string &text) {
    IG_Object *g = IG_of(ob);
    if (g->depth >= kMaxDepth) return;
    beginDrawing(g);
    ++g->depth;
    const uint8_t was = g->topLevelFile;
    g->topLevelFile = 1;
    runText(ob, text.c_str(), text.size(), 0); // a file may not write values
    g->topLevelFile = was;
    --g->depth;
}

int IG_runCurveFile(OB_Object *ob, const char *name) {
    IG_Object *g = IG_of(ob);
    if (!name || g->depth >= kMaxDepth) return 0;
    std::string text;
    if (!IG_readCurveFile(name, text, IG_hasLocalStream(ob))) {
        DR_drawText(name, ob->x + 2, ob->y + 2, ob->width - 4, ob->height - 4, 1 | 4, ob->outlineColour);
        LOG_fileNotFoundQuoted(name);
        return 0;
    }
    IG_runFileText(ob, text);
    return 1;
}

void IG_recordPoint(OB_Object *ob, const char *value) {
    IG_Object *g = IG_of(ob);
    char *end = nullptr;
    const double y = std::strtod(value, &end);
    if (end == value || !std::isfinite(y)) return;
    double x = static_cast<double>(SYS_time());
    if (*end == ';' || *end == ' ') {
        char *e2 = nullptr;
        const double xx = std::strtod(end + 1, &e2);
        if (e2 != end + 1 && std::isfinite(xx)) x = xx;
    }
    int32_t lx, ly, px, py;
    const auto clearFrom = [&](int32_t from, int32_t to) {
        if (to > from) DR_fillRect(from, ob->y + 1, to - from, ob->height - 2, g->background);
    };
    if (x == g->lastX && !(g->flags & IG_FRESH)) return;
    if (x < g->lastX) {
        IG_toPixel(ob, g->lastX, y, &lx, &ly);
        clearFrom(lx, ob->x + ob->width - 1);
        clearFrom(ob->x + 1, ob->x + 2);
        g->lastX = g->xOffset = x;
        g->lastY = y;
        return;
    }
    if (x < g->xOffset) {
        g->xOffset = g->lastX = x;
        g->lastY = y;
        return;
    }
    if (x > g->xOffset + std::fabs(g->xRight - g->xLeft)) {
        g->xOffset = g->lastX;
        clearFrom(ob->x + 1, ob->x + 2);
    }
    IG_toPixel(ob, g->lastX, g->lastY, &lx, &ly);
    IG_toPixel(ob, x, y, &px, &py);
    clearFrom(std::max<int32_t>(lx + 1, ob->x + 1), std::min(px + 10, ob->x + ob->width - 1));
    g->lineColour = ob->outlineColour, g->lineAlpha = 255;
    if (!(g->flags & IG_FRESH)) IG_drawLine(ob, lx, ly, px, py);
    g->lastX = x, g->lastY = y;
}

const char *IG_runCurveSource(OB_Object *ob, int kind, const char *name) {
    const char *value = SRC_getValue(name, kind);
    if (!value || std::strncmp(value, kCurveMark, 5) != 0) return value;
    IG_Object *g = IG_of(ob);
    const std::string copy = value;
    g->xOffset = 0, g->lastX = g->lastY = 0;
    // Texts from process values may not write values; the page's containers may.
    IG_runCurveText(ob, copy.c_str() + 5, kind == SRC_KIND_CO);
    return nullptr;
}

void IG_showSource(OB_Object *ob, int full, int kind, const char *text) {
    if (!text) return;
    if (kind == SRC_KIND_CO && IG_isTrendSource(text)) {
        // A new page's trend views open once its first values are there.
        if (!VM_awaitsFirstValues()) EM_openView(ob, text);
        return;
    }
    if (kind == SRC_KIND_CO && STR_startsWith(IG_LOCAL_STREAM, text)) {
        if (VM_awaitsFirstValues()) return;
        if (IG_loadCurveData(ob, text)) return;
        // Without an array action the container is an ordinary one.
    }
    if (kind == SRC_KIND_CO || kind == SRC_KIND_PPO) {
        const char *value = IG_runCurveSource(ob, kind, text);
        if (!value) return;
        if (kind == SRC_KIND_CO && std::strncmp(text, "BO_", 3) == 0) {
            if (std::strstr(text, "_INDCO.")) IG_runSyncMode(ob, text, std::string(value).c_str());
            return;
        }
        IG_recordPoint(ob, value);
        return;
    }
    if (kind == SRC_KIND_FILE) {
        if (!full) return;
        const char *name = PH_resolveAll(text);
        IG_runCurveFile(ob, name ? name : text);
        return;
    }
    DR_drawText(text, ob->x + 2, ob->y + 2, ob->width - 4, ob->height - 4, 1 | 4, ob->outlineColour);
}

void IG_repaintContent(OB_Object *ob, int full, int kind, const char *text) {
    if (!text || kind != SRC_KIND_CO || VM_awaitsFirstValues()) return;
    if (IG_isTrendSource(text)) EM_drawView(ob, full);
    else if (STR_startsWith(IG_LOCAL_STREAM, text)) IG_redrawLocalStream(ob);
}
