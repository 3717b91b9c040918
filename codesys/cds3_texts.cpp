// CODESYS V3 paint commands for texts, string measuring, pictures of the image pool, the edit
// box, native controls, and the commands that are read and ignored; the image pool file and the
// resolution of image names.
//
// Names, indexes and counts from the server are checked before use: a string index outside the
// record's string list drops its entry, a dotted name longer than 255 bytes is cut, and an
// argument type the client does not know ends its record.
#include "codesys/cds3_internal.h"

#include "comm/html_list.h"
#include "comm/http_target.h"
#include "engine/dialog_views.h"
#include "engine/objects.h"
#include "engine/operands.h"
#include "engine/painter_lists.h"
#include "engine/pointer.h"
#include "engine/view_addresses.h"
#include "engine/view_manager.h"
#include "foundation/heaps.h"
#include "foundation/lists.h"
#include "foundation/log.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "foundation/url_authority.h"
#include "graphics/fonts.h"
#include "graphics/gdi.h"
#include "graphics/images.h"
#include "graphics/primitives.h"
#include "graphics/view.h"
#include "painters/keypad.h"
#include "painters/painter_common.h"
#include "values/containers.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

CDS3_Session &S() {
    return CDS3_session();
}

// One buffer serves each text command and is overwritten by the next. CDS3_drawTextCommand reads
// it again after drawing, to measure the text for its run.
char g_text[8192]; // the text of the command being run

// ---- Geometry of turned boxes ----------------------------------------------------------------------------

struct Box {
    // The corner and size of the box before it is turned; the turn is applied when it is drawn.
    int32_t x, y, w, h;
    double angle; // degrees, clockwise on the screen; 0 unturned
    // The centre the box turns about. An unturned box leaves it at 0, so test the angle before
    // using it.
    int32_t cx, cy;
};

// The turn of the edge from point 1 to point 2, clockwise on the screen: the server's boxes are
// unturned when that edge runs to the right.
double turnOf(const CDS3_Points &p, int32_t cy) {
    const double dx = p.x[1] - p.x[0], dy = p.y[1] - p.y[0];
    // atan alone tells directions apart within -90 to 90 degrees. With y growing downwards, an
    // edge from (0,0) to (10,10) gives 45. A vertical edge divides by zero, and the infinity comes
    // out as 90 or -90; both differences being 0 is taken out beforehand.
    double theta = dx == 0 && dy == 0 ? 0 : std::atan(dy / dx) * 360 / 6.2831853;
    if (!std::isfinite(theta)) theta = 0;
    // The half of the circle that atan cannot tell comes from the edge's place: when its middle
    // lies below the centre, the box stands on its head. An edge from (10,10) to (0,10) around a
    // centre at y 5 has theta 0 and gives 180.
    return (p.y[0] + p.y[1]) / 2 <= cy ? theta : 180 + theta;
}

// The box of a turned shape: centred on the mean of the corners, as wide as the edge from point 1
// to point 2 and as high as the edge from point 2 to point 3.
Box turnedBox(const CDS3_Points &p) {
    Box b{};
    b.cx = (p.x[0] + p.x[1] + p.x[2] + p.x[3]) / 4;
    b.cy = (p.y[0] + p.y[1] + p.y[2] + p.y[3]) / 4;
    b.w = int32_t(std::lround(std::hypot(p.x[1] - p.x[0], p.y[1] - p.y[0])));
    b.h = int32_t(std::lround(std::hypot(p.x[2] - p.x[1], p.y[2] - p.y[1])));
    // A turned box is laid out whole before it is turned: one larger than the page's diagonal
    // shows nothing more and would cost its area in memory and time.
    const int32_t diagonal = int32_t(std::hypot(CDS3_pageWidth(), CDS3_pageHeight())) + 1;
    b.w = std::min(b.w, diagonal);
    b.h = std::min(b.h, diagonal);
    // The corner is worked out after the size is capped, so a box that was cut down stays centred
    // on the same point.
    b.x = b.cx - b.w / 2;
    b.y = b.cy - b.h / 2;
    b.angle = turnOf(p, b.cy);
    return b;
}

int viewWidth() {
    int32_t w = 0;
    GW_getViewSize(&w, nullptr);
    // Without a usable view width the callers get a huge limit instead of 0, so measuring is not
    // held to an empty view.
    return w > 0 ? w : INT_MAX / 2;
}

// Width of the text's first line in the selected font.
int lineWidth(std::string_view text, int limit = INT_MAX / 2) {
    // find gives npos when there is no line feed, and min turns that into the whole length. The
    // copy below is needed because a piece of a longer text has no terminating zero of its own.
    const size_t n = std::min(text.find('\n'), text.size());
    std::string line(text.substr(0, n));
    return GW_textWidth(line.c_str(), limit);
}

// ---- Texts -----------------------------------------------------------------------------------------------

bool breaksAfter(char c) {
    return c == '-' || c == '/' || c == '+';
}

// The paragraphs of text (split at line feeds, a carriage return before one dropped) wrapped to
// lines narrower than width - 1, joined by line feeds. Breaks fall at blanks (the blank goes)
// and after '-', '/' and '+'; a word wider than the box stays whole.
std::string wrap(std::string_view text, int width) {
    std::string out;
    size_t from = 0;
    // The test is <= so that a text ending in a line feed still yields its last, empty paragraph,
    // and an empty text yields one empty line. The last paragraph sets from to size + 1, which
    // ends the loop.
    while (from <= text.size()) {
        size_t lf = text.find('\n', from);
        if (lf == std::string_view::npos) lf = text.size();
        std::string_view para = text.substr(from, lf - from);
        if (!para.empty() && para.back() == '\r') para.remove_suffix(1);
        size_t s = 0;
        do {
            std::string_view rest = para.substr(s);
            // end is where the printed line stops and next is where the following one starts. They
            // differ by one at a blank, which is dropped, and are equal after '-', '/' and '+'.
            // Both begin as "take all the rest".
            size_t end = rest.size(), next = rest.size();
            if (lineWidth(rest) >= width - 1) {
                // fit holds the last break whose line is narrow enough, first holds the first
                // break of all. 0 stands for "none yet", which works because a break at position 0
                // is passed over below. In "ab-cd ef" the breaks are 3/3 after the '-' and 5/6 at
                // the blank.
                size_t fitEnd = 0, fitNext = 0, firstEnd = 0, firstNext = 0;
                for (size_t i = 0; i < rest.size(); ++i) {
                    size_t e = 0;
                    if (rest[i] == ' ') e = i;
                    else if (breaksAfter(rest[i])) e = i + 1;
                    else continue;
                    // A blank at the very start would give an empty line, so it is no break.
                    if (e == 0) continue;
                    if (!firstEnd) firstEnd = e, firstNext = i + 1;
                    // Later breaks only make the line longer, so the search ends at the first one
                    // that is too wide.
                    if (lineWidth(rest.substr(0, e)) >= width - 1) break;
                    fitEnd = e, fitNext = i + 1;
                }
                if (fitEnd) end = fitEnd, next = fitNext;
                else if (firstEnd) end = firstEnd, next = firstNext;
            }
            out.append(rest.substr(0, end));
            out.push_back('\n');
            // next is at least 1 whenever characters are left, so each round moves on and the loop
            // ends.
            s += next;
            while (s < para.size() && para[s] == ' ') ++s; // a continued line starts with its word
        } while (s < para.size());
        from = lf + 1;
    }
    // Each line was given a line feed, the last one too; that one goes.
    if (!out.empty()) out.pop_back();
    return out;
}

// Shrinks the selected font until the first line of the text takes at most nine tenths of the box.
// The smaller font stays selected on return, so the drawing and the run widths that follow use it;
// the draw state keeps its own font size.
void autoScaleFont(const CDS3_DrawState &d, const char *text, int boxWidth) {
    int size = d.fontSize;
    int width = lineWidth(text, viewWidth());
    const int room = boxWidth * 9 / 10;
    // Text width does not follow font size exactly, so each try measures again. Size 20, width 200
    // and a box of 120 give room 108 and size 20 * 108 / 200 = 10. The loop ends when the text
    // fits, the size no longer changes, or ten tries are used up; width > 0 guards the division.
    for (int tries = 0; room < width && tries < 10 && width > 0; ++tries) {
        const int smaller = std::max(1, size * room / width);
        if (smaller == size) break;
        size = smaller;
        const FC_Font *font = FC_getFont(d.fontName, d.fontStyle, size);
        DR_selectFont(font ? font : FC_defaultFont());
        width = lineWidth(text, viewWidth());
    }
}

} // namespace

// Draws one text and keeps the run widths that let the next text continue where this one ended.
// The reads follow the order of the record: points, flags, then the string, which is in 16-bit
// characters for code 11.
void CDS3_drawTextCommand(CDS3_Reader *r, uint32_t code, uint32_t) {
    CDS3_Session &s = S();
    CDS3_Points p;
    CDS3_readPoints(r, &p);
    const uint32_t flags = CDS3_read32(r);
    if (code == 11) CDS3_readString16(r, g_text, sizeof g_text);
    else CDS3_readString8(r, g_text, sizeof g_text);
    CDS3_traceCommand(code, code == 11 ? "DrawTextCommand (string16)" : "DrawTextCommand");
    if (r->overrun) return; // a record too short for its arguments draws nothing
    // Without flag 0x40 the text begins a new run. This comes after the overrun test, so a record
    // that is too short leaves the run as it was.
    if (!(flags & 0x40)) s.runWidth = s.runStartWidth = 0;
    Box b{};
    // Points 0 and 2 are opposite corners, enough for an upright box. A box whose point 1 is not
    // to the right of point 0 goes the other way, as it may be upside down or on its side.
    if (!CDS3_isRotated(&p) && p.x[0] < p.x[1]) {
        b.x = std::min(p.x[0], p.x[2]);
        b.y = std::min(p.y[0], p.y[2]);
        b.w = std::abs(p.x[2] - p.x[0]);
        b.h = std::abs(p.y[2] - p.y[0]);
        if (flags & 0x40) { // continues the run of the text before
            // runWidth is the end of the text before, runStartWidth its start. After a first text
            // 30 wide they are 30 and 0: a continuing text moves right by 30, and with flag 0x800
            // by 0, so it lies over the first.
            const int32_t d = (flags & 0x800) ? s.runStartWidth : s.runWidth;
            b.x += d;
            // The box keeps its right edge, so its width shrinks by the shift, and stops at 0 when
            // the run has already passed that edge.
            b.w = d >= b.w ? 0 : b.w - d;
        }
    } else {
        b = turnedBox(p);
    }
    const CDS3_DrawState &d = *s.current;
    // The state's font must be selected before scaling and wrapping, since both measure with the
    // selected font.
    CDS3_selectFont(&d);
    if (s.autoFontScaling) autoScaleFont(d, g_text, b.w);
    const bool multi = (flags & 0x100) != 0;
    {
        const int32_t reach = b.angle == 0.0 ? 0 : (b.w + b.h) / 2; // a turned box stays within this of its centre
        const CDS3_ShapeClip clip(b.angle == 0.0 ? b.x : b.cx - reach, b.angle == 0.0 ? b.y : b.cy - reach,
                                  b.angle == 0.0 ? b.w : 2 * reach, b.angle == 0.0 ? b.h : 2 * reach, 2);
        if (!clip.skip()) {
            const std::string shown = multi ? wrap(g_text, b.w) : std::string(g_text);
            // Box angles run clockwise and the sign is turned for this call; IMG_drawFile, by
            // contrast, is given the angle as it is.
            DR_drawTextAngle(shown.c_str(), b.x, b.y, b.w, b.h, int(flags & 0x1F) | 0x20, d.textColour, d.textAlpha,
                             -b.angle);
        }
    }
    // The width is taken even when the clip skipped the drawing, because the texts that continue
    // this run still need their shift.
    const int width = lineWidth(g_text);
    if (!(flags & 0x800)) {
        // A text with flag 0x800 lies over the one before and leaves the run alone. For the others
        // the old end becomes the start, and the new end is held to the range of 16 bits.
        s.runStartWidth = s.runWidth;
        s.runWidth = int16_t(std::clamp(s.runWidth + width, -32768, 32767));
    }
    s.runX = int16_t(multi ? b.x + s.runStartWidth : b.x);
    // Without flag 0x100, b.x already holds the shift, so just this text's own width is added. For
    // texts 30 and 20 wide in a box at 100, the second gives b.x 130, widths 30 and 50, and an end
    // at 130 + 50 - 30 = 150.
    s.runEndX = int16_t(multi ? b.x + s.runWidth : b.x + s.runWidth - s.runStartWidth);
}

// ---- Measuring -----------------------------------------------------------------------------------------

void CDS3_startMeasureCommand(CDS3_Reader *r, uint32_t code, uint32_t) {
    CDS3_Session &s = S();
    s.measureFlags = CDS3_read32(r);
    // Kept so that CDS3_endMeasureCommand can compare it with the count the server sends at the
    // end.
    s.measureCount = CDS3_read32(r);
    if (CDS3_traceOn()) {
        LOG_printInt(0, "  %#.2x: StartMeasureStringCommand: ", int(code));
        LOG_printInt(0, "flags: %d, ", int(s.measureFlags));
        LOG_printInt(0, "count: %d\n", int(s.measureCount));
    }
}

void CDS3_measureStringCommand(CDS3_Reader *r, uint32_t code, uint32_t) {
    CDS3_Session &s = S();
    char text[256];
    if (code == 34) CDS3_readString16(r, text, sizeof text);
    else CDS3_readString8(r, text, sizeof text);
    if (CDS3_traceOn()) {
        LOG_printInt(0, "  %#.2x: MeasureStringCommand: ", int(code));
        LOG_printStr(0, "%s\n", text);
    }
    CDS3_selectFont(s.current);
    // Each string adds two values to the list, its width and then the font size plus 3, so their
    // order matters. The width is held to 0..65535 to fit its 16 bits.
    s.measuredStrings.push_back(uint16_t(std::clamp(GW_textWidth(text, viewWidth()), 0, 0xFFFF)));
    s.measuredStrings.push_back(uint16_t(s.current->fontSize + 3));
}

// Measures a text character by character. Each call adds a count, the running widths and the font
// size plus 3; the count covers everything after itself. Two characters 7 and 8 wide give 3, 7, 15
// and size + 3.
void CDS3_measureCharsCommand(CDS3_Reader *r, uint32_t code, uint32_t) {
    CDS3_Session &s = S();
    char text[256];
    if (code == 52) CDS3_readString16(r, text, sizeof text);
    else CDS3_readString8(r, text, sizeof text);
    CDS3_traceCommand(code, "MeasureStringCommand");
    CDS3_selectFont(s.current);
    const FC_Font *font = DR_getFont();
    // Characters, not bytes: a text converted to UTF-8 keeps the count the server gave.
    std::vector<uint16_t> sums;
    int sum = 0;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c;) {
        uint32_t cp = *c++;
        // The lead byte tells how many bytes follow, and the mask below keeps its payload bits.
        // For C3 A9, one byte follows: C3 & 1F = 3, then 3 << 6 | 29 = E9, all in hexadecimal.
        int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
        if (more) cp &= 0x3F >> more;
        // A byte that does not continue the character ends it early. The terminating zero is such
        // a byte, so a sequence cut off at the end of the text does not lead the reader past it.
        for (; more > 0 && (*c & 0xC0) == 0x80; --more) cp = cp << 6 | (*c++ & 0x3F);
        sum += GW_charWidth(font, cp);
        sums.push_back(uint16_t(std::clamp(sum, 0, 0xFFFF)));
    }
    s.measuredChars.push_back(uint16_t(sums.size() + 1));
    s.measuredChars.insert(s.measuredChars.end(), sums.begin(), sums.end());
    s.measuredChars.push_back(uint16_t(s.current->fontSize + 3));
}

void CDS3_endMeasureCommand(CDS3_Reader *r, uint32_t code, uint32_t) {
    CDS3_Session &s = S();
    const uint32_t count = CDS3_read32(r);
    if (CDS3_traceOn()) {
        LOG_printInt(0, "  %#.2x: EndMeasureStringCommand: ", int(code));
        LOG_printInt(0, "%d\n", int(count));
    }
    // A differing count is just logged; the values measured so far stay as they are.
    if (count != s.measureCount) LOG_error(0, "EndMeasureStringCommand() error.\n", nullptr);
    s.measureCount = s.measureFlags = 0;
}

// ---- Image pool ---------------------------------------------------------------------------------------

namespace {

// The names come from the server, so the number kept is bounded; CDS3_resolveImageName empties the
// whole store when it is full.
constexpr size_t kMaxAnswers = 4096; // image names whose answer is kept
constexpr size_t kMaxMissing = 1024; // image names logged as missing

struct ImageTables {
    // Keys are in lower case and values are file names. fullNames has the complete dotted name of
    // each entry, allIds the bare id of each entry, and plainIds the bare ids of those rows that
    // CDS3_loadImagePool takes as its own.
    HT_Table fullNames{}, plainIds{}, allIds{};
    bool made = false;
    char application[HL_VALUE_SIZE] = ""; // whose pool file was read into them
    // The full names cut at each of their dots: the part from the dot on -> the parts before it.
    std::unordered_map<std::string, std::vector<std::string>> heads;
};
ImageTables g_images;

// Heap 2 holds the tables (and the file names the answers point to): when it is cleared they are gone.
void forgetTables() {
    // The tables are dropped without freeing their entries one by one, as their memory belongs to
    // the heap. The answers must go with them because they point to file names there; leads and
    // places hold positions in the registered names and can stay.
    g_images = ImageTables{};
    S().nameIndex.answers.clear();
}
// The variable exists so that the hook is set while the program's globals are initialised.
[[maybe_unused]] const bool g_heapHooked = MU_setClearHook(2, forgetTables);

const char *copyHeap2(const char *text) {
    const size_t n = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(MU_allocHeap2(n));
    // Returns null if the heap has no room; CDS3_loadImagePool then stops reading.
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

bool putName(HT_Table *table, const char *key, const char *file) {
    char lower[512];
    STR_copy(lower, key, sizeof lower);
    STR_toLower(lower);
    // Only full names are cut for findByPrefix. "a.b.c" is filed as ".b.c" -> "a" and ".c" ->
    // "a.b", so the pool names ending in a given rest are found without going through the table.
    if (table == &g_images.fullNames) {
        const std::string full(lower);
        for (size_t dot = full.find('.'); dot != std::string::npos; dot = full.find('.', dot + 1))
            g_images.heads[full.substr(dot)].push_back(full.substr(0, dot));
    }
    return HT_put(table, lower, const_cast<char *>(file)) != nullptr;
}

const char *lookup(HT_Table *table, const char *key) {
    return g_images.made ? static_cast<const char *>(HT_get(table, key)) : nullptr;
}

// The registered names that begin with the name's first prefixLength characters lead, through
// their id, to the other names registered for that id: each with the rest of the name. The first
// such name (in the order they came) that the pool knows wins. Found through the indexes: the
// pool's names that end in the rest, and the places of each registered name.
const char *findByPrefix(const char *name, size_t prefixLength) {
    // Example: for "lib.pool.img" with prefix length 3 the rest is ".pool.img". If "lib" and
    // "other" are registered in that order with the same id, "lib" leads, and if the pool has
    // "other.pool.img", its file is the answer.
    const auto &names = S().registeredNames;
    CDS3_NameIndex &index = S().nameIndex;
    const std::string prefix(name, prefixLength);
    // The outcome is remembered per prefix, -1 for "none" included, so the scan over all names
    // runs once until new names are registered.
    auto known = index.leads.find(prefix);
    if (known == index.leads.end()) {
        // "Begins with" does not stop at a dot: the prefix "lib" also takes "library.x" as its
        // lead if that was registered first.
        int32_t first = -1;
        for (size_t i = 0; i < names.size() && first < 0; i++)
            if (names[i].name.compare(0, prefixLength, prefix) == 0) first = int32_t(i);
        known = index.leads.emplace(prefix, first).first;
    }
    const int32_t lead = known->second;
    if (lead < 0 || !g_images.made) return nullptr;
    const auto heads = g_images.heads.find(name + prefixLength);
    if (heads == g_images.heads.end()) return nullptr;
    const uint16_t id = names[size_t(lead)].id;
    // The heads come in the order of the pool file, not of registration, so the lowest position is
    // sought over all of them to let the earliest registered name win.
    uint32_t best = UINT32_MAX;
    for (const std::string &head : heads->second) {
        const auto places = index.places.find(head);
        if (places == index.places.end()) continue;
        for (uint32_t at : places->second)
            if (at != uint32_t(lead) && names[at].id == id && at < best) best = at;
    }
    if (best == UINT32_MAX) return nullptr;
    return lookup(&g_images.fullNames, (names[best].name + (name + prefixLength)).c_str());
}

// Tries the most exact reading first: bare ids for a name without dots, then the full name, then
// the name as an id. Names with two or more dots go on to the registered prefixes, and the last
// resort is the part behind the dots.
const char *resolve(const char *name) {
    const char *dot = std::strchr(name, '.');
    if (!dot) {
        if (const char *f = lookup(&g_images.plainIds, name)) return f;
    }
    if (const char *f = lookup(&g_images.fullNames, name)) return f;
    if (const char *f = lookup(&g_images.allIds, name)) return f;
    if (!dot) return nullptr;
    int dots = 0;
    // Holds the places of the first three dots, while dots counts them all. "a.b.c" tries the
    // prefix "a"; "a.b.c.d" tries "a" and then "a.b".
    const char *at[3] = {};
    for (const char *c = name; *c; ++c)
        if (*c == '.' && dots < 3) at[dots++] = c;
        else if (*c == '.') ++dots;
    if (dots >= 2)
        if (const char *f = findByPrefix(name, size_t(at[0] - name))) return f;
    if (dots >= 3)
        if (const char *f = findByPrefix(name, size_t(at[1] - name))) return f;
    // The tail starts behind the third dot at the latest: "a.b.c" gives "c", "a.b.c.d.e" gives
    // "d.e". At least one dot is certain here, so the index is not negative.
    const char *tail = at[std::min(dots, 3) - 1] + 1;
    return lookup(&g_images.allIds, tail);
}

} // namespace

// Reads the pool file named after the application into the tables, with a semicolon between
// fields. It returns 0 only when the file cannot be opened; a row that cannot be stored is logged,
// ends the reading, and still gives 1.
int CDS3_loadImagePool(int preload) {
    char application[HL_VALUE_SIZE];
    HL_mapName("APPLICATION", application);
    STR_toLower(application);
    // A reconnect of the same visualisation uses the tables it filled before.
    if (g_images.made && STR_equal(application, g_images.application)) return 1;
    // The added 32 bytes hold the ending, 24 characters and the terminating zero.
    char file[HL_VALUE_SIZE + 32];
    STR_copy(file, application, sizeof file);
    STR_append(file, ".imagepoolcollection.csv", sizeof file);
    const RES_Handle h = RES_open(file, "r");
    if (h < 0) {
        LOG_printStr(0, "CDS3: Failed to load Image Pool file: \"%s\"!\n", file);
        return 0;
    }
    if (!g_images.made) {
        g_images.made = HT_create(&g_images.fullNames, 10000, MU_allocHeap2, nullptr) &&
                        HT_create(&g_images.plainIds, 10000, MU_allocHeap2, nullptr) &&
                        HT_create(&g_images.allIds, 10000, MU_allocHeap2, nullptr);
        if (!g_images.made) {
            RES_close(h);
            LOG_error(0, "Failed to add new image \"%s\"", file);
            return 1;
        }
    }
    STR_copy(g_images.application, application, sizeof g_images.application);
    std::vector<char> line(8192);
    int end = 0;
    while (!end) {
        // A last line without a line end still counts: the loop stops here only if nothing was
        // read as well. An empty line elsewhere falls out below for having too few fields.
        if (RES_readln(line.data(), int(line.size()), h, &end) <= 0 && end) break;
        char *field[4];
        int n = 0;
        // Splits the line in place by writing a zero over each semicolon. The fourth field is cut
        // at its own semicolon too, so further columns are ignored.
        for (char *p = line.data(); n < 4 && p;) {
            field[n++] = p;
            p = std::strchr(p, ';');
            if (p) *p++ = 0;
        }
        if (n < 4) continue;
        const char *library = field[0], *space = field[1], *file = field[3];
        char id[256];
        STR_copy(id, field[2], sizeof id);
        STR_toLower(id);
        std::string key;
        // A row is "own" if its second field is a single blank or its first is empty. "Icons;
        // ;Start;s.png" becomes "icons.start" and also answers to plain "start";
        // "Icons;Main;Start;s.png" becomes "main.icons.start". putName does the lowering of the
        // whole key.
        const bool own = STR_equal(space, " ") || !library[0];
        if (own) key = library[0] ? std::string(library) + "." + id : std::string(id);
        else key = std::string(space) + "." + library + "." + id;
        // All the tables share this one copy, since the line buffer is overwritten by the next
        // row.
        const char *copy = copyHeap2(file);
        const bool added = copy && (!own || putName(&g_images.plainIds, id, copy)) &&
                           putName(&g_images.fullNames, key.c_str(), copy) && putName(&g_images.allIds, id, copy);
        if (!added) {
            LOG_error(0, "Failed to add new image \"%s\"", key.c_str());
            break;
        }
        const bool style = STR_equal(library, "__VisualizationStyle") ||
                           (STR_equal(library, "ImagePool") && STR_equal(space, "VisuElem3DPath"));
        if (preload && !style) {
            // The size is not used; the call is made so that the picture is looked at now instead
            // of at its first drawing.
            int16_t size[2];
            IMG_getSize(file, size);
        }
    }
    RES_close(h);
    S().nameIndex.answers.clear(); // names that found nothing may find their pictures now
    return 1;
}

// Gives the picture file for a name, or null. The name is looked up as it stands, while the tables
// are in lower case, so the caller lowers it first, as CDS3_drawImageCommand does. The result
// points into heap 2 and is valid until that heap is cleared.
const char *CDS3_resolveImageName(const char *name) {
    if (!name || !*name) return nullptr;
    // A batch draws the same pictures again and again: each name is worked out once.
    auto &answers = S().nameIndex.answers;
    if (const auto known = answers.find(name); known != answers.end()) return known->second;
    const char *file = resolve(name);
    if (answers.size() >= kMaxAnswers) answers.clear();
    // A null is kept as well, so an unknown name is not searched again. For this reason loading a
    // pool and registering names both empty the answers.
    answers.emplace(name, file);
    return file;
}

// The record holds a list of strings, then entries that build a dotted name from indexes into that
// list and give it an id. With the strings "Lib" and "Pool", the indexes 0 and 1 make "lib.pool".
void CDS3_registerImageNamesCommand(CDS3_Reader *r, uint32_t code, uint32_t) {
    CDS3_traceCommand(code, "RegisterImageNamesCommand");
    std::vector<std::string> strings;
    const uint32_t count = std::min<uint32_t>(CDS3_read16(r), CDS3_remaining(r) / 2);
    char text[256];
    for (uint32_t i = 0; i < count && !r->overrun; ++i) {
        CDS3_readString8(r, text, sizeof text);
        strings.emplace_back(text);
    }
    auto &names = S().registeredNames;
    // An entry takes at least four bytes, its part count and its id, so a count that the rest of
    // the record cannot hold is cut down before the loop.
    const uint32_t entries = std::min<uint32_t>(CDS3_read16(r), CDS3_remaining(r) / 4);
    for (uint32_t e = 0; e < entries && !r->overrun; ++e) {
        const uint32_t parts = std::min<uint32_t>(CDS3_read16(r), CDS3_remaining(r) / 2);
        std::string joined;
        bool valid = true;
        for (uint32_t i = 0; i < parts; ++i) {
            const uint16_t index = CDS3_read16(r);
            if (index >= strings.size()) {
                // A bad index spoils the entry but reading goes on, because the other indexes and
                // the id must be consumed for the next entry to start in the right place.
                valid = false;
                continue;
            }
            if (!joined.empty()) joined += '.';
            joined += strings[index];
        }
        const uint16_t id = CDS3_read16(r);
        if (!valid || r->overrun) continue;
        if (joined.size() > 255) joined.resize(255);
        for (char &c : joined) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (names.size() < 65535) {
            // The position is the list's size before the name is added, so this line must come
            // before the push_back. A name registered twice has both positions here.
            S().nameIndex.places[joined].push_back(uint32_t(names.size()));
            names.push_back({id, joined});
        }
    }
    // New names may lead where none did.
    S().nameIndex.leads.clear();
    S().nameIndex.answers.clear();
}

void CDS3_drawImageCommand(CDS3_Reader *r, uint32_t code, uint32_t) {
    CDS3_Session &s = S();
    char space[256], id[256];
    CDS3_readString8(r, space, sizeof space);
    CDS3_readString8(r, id, sizeof id);
    std::string name = space[0] ? std::string(space) + "." + id : std::string(id);
    if (name.size() > 255) name.resize(255);
    CDS3_Points p;
    CDS3_readPoints(r, &p);
    const uint32_t flags = CDS3_read32(r);
    uint8_t alpha;
    const uint32_t transparent = CDS3_readColour(r, &alpha);
    double scaleX = 1.0, scaleY = 1.0;
    // The scale factors are optional at the end of the record. Without them, or if either is not
    // finite, both stay 1.
    if (CDS3_remaining(r) >= 8) {
        const float fx = CDS3_readF32(r), fy = CDS3_readF32(r);
        if (std::isfinite(fx) && std::isfinite(fy)) scaleX = fx, scaleY = fy;
    }
    if (CDS3_traceOn()) {
        LOG_printInt(0, "  %#.2x: DrawImageCommand: coord: ", int(code));
        LOG_printStr(0, "%s\n", name.c_str());
    }
    if (r->overrun) return;
    Box b{};
    if (!CDS3_isRotated(&p) && p.x[0] < p.x[1]) {
        CDS3_boxOf(&p, &b.x, &b.y, &b.w, &b.h);
    } else {
        b = turnedBox(p);
    }
    const int32_t reach = b.angle == 0.0 ? 0 : (b.w + b.h) / 2;
    // The area is widened by the line width, since the frame drawn at the end reaches beyond the
    // box.
    const CDS3_ShapeClip shape(b.angle == 0.0 ? b.x : b.cx - reach, b.angle == 0.0 ? b.y : b.cy - reach,
                               b.angle == 0.0 ? b.w : 2 * reach, b.angle == 0.0 ? b.h : 2 * reach, s.current->lineWidth + 2);
    if (shape.skip()) return;
    for (char &c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    const char *file = CDS3_resolveImageName(name.c_str());
    if (!file) {
        // A missing picture is asked for at each repaint, so each name is logged once, and none
        // after the set is full.
        auto &missing = S().nameIndex.missing;
        if (missing.size() < kMaxMissing && missing.insert(name).second)
            LOG_printStr(0, "Image with ID not found: %s\n", name.c_str());
        if (CDS3_traceOn()) LOG_printStr(0, "no filename\n", nullptr);
        return;
    }
    // Flag 0x10: the picture stays inside its box.
    LST_List *saved = GW_getClipList(), *boxClip = nullptr;
    if (flags & 0x10) {
        boxClip = CDS3_newRectList();
        // The right and bottom edges are part of the rectangle: x 10 and width 5 give 10 to 14.
        const CDS3_Rect box{b.x, b.y, b.x + b.w - 1, b.y + b.h - 1};
        // A clip list already in force still holds, so the box is cut with it. Without one the box
        // alone is the clip.
        if (boxClip && saved) {
            CDS3_addIntersections(boxClip, saved, box);
        } else if (boxClip) {
            CDS3_addRect(boxClip, box);
        }
        if (boxClip) GW_setClipList(boxClip);
    }
    // The override lasts until it is set back after the drawing; otherwise later pictures would
    // take this colour as well.
    if (flags & 0x20) IMG_setTransparentOverride(transparent);
    int16_t natural[2] = {0, 0};
    // The natural size must be above 0, as it is the divisor for the scaling.
    if (IMG_getSize(file, natural) && natural[0] > 0 && natural[1] > 0) {
        int32_t w, h;
        bool stretch = true;
        const bool fixed = (flags & 4) != 0;
        if ((flags & 1) && !fixed) {
            // Flag 1 keeps the proportions by taking the smaller factor: a picture of 100 x 50 in
            // a box of 200 x 60 gives min(2, 1.2) and is drawn 120 x 60. Flag 2 fills the box, and
            // flag 4 overrides both with the natural size times the scale factors.
            const double k = std::min(double(b.w) / natural[0], double(b.h) / natural[1]);
            w = int32_t(natural[0] * k), h = int32_t(natural[1] * k);
        } else if ((flags & 2) && !fixed) {
            w = b.w, h = b.h;
        } else {
            w = int32_t(natural[0] * scaleX + 0.5), h = int32_t(natural[1] * scaleY + 0.5);
        }
        stretch = w != natural[0] || h != natural[1];
        int32_t x = b.x, y = b.y;
        // Alignment uses the space left over: 120 in a box of 200 moves by 40 when centred and by
        // 80 when set to the right. A picture larger than the box starts at the box's corner.
        if (w < b.w) x += (flags & 0x80) ? (b.w - w) / 2 : (flags & 0x100) ? b.w - w : 0;
        if (h < b.h) y += (flags & 0x400) ? (b.h - h) / 2 : (flags & 0x800) ? b.h - h : 0;
        if (w > 0 && h > 0) {
            if (b.angle != 0.0) IMG_drawFile(file, x, y, w, h, stretch, b.cx, b.cy, b.angle);
            else IMG_drawFile(file, x, y, w, h, stretch, 0, 0, 0.0);
        }
    }
    if (flags & 0x20) IMG_setTransparentOverride(IMG_NO_COLOUR);
    // The old clip returns before the frame is drawn, so a thick line is not cut off at the edge
    // of the box.
    if (boxClip) GW_setClipList(saved);
    const CDS3_DrawState &d = *s.current;
    if ((flags & 8) && d.lineStyle != 5 && d.lineWidth != 0) {
        if (b.angle == 0.0) DR_drawRectStyled(b.x, b.y, b.w, b.h, d.lineColour, d.lineStyle, d.lineWidth);
        else DR_drawPolygonStyled(p.x, p.y, 4, 0, 0, d.lineColour, d.lineStyle, d.lineWidth);
    }
}

// ---- Edit box -------------------------------------------------------------------------------------------

namespace {

OB_Object *g_editBox = nullptr; // the text field made for the server's edit controls (heap 1)

// The edit box goes with the part of heap 1 that held it.
void forgetEditBox(const void *from, const void *to) {
    // The range is half open: a box at the very address of to lies outside it and is kept.
    const void *box = g_editBox;
    if (box >= from && box < to) g_editBox = nullptr;
}
[[maybe_unused]] const bool g_rollbackHooked = MU_setRollbackHook(forgetEditBox);

// A press and a release at the edit box's centre: it takes the focus and opens its edit.
void activateEditBox() {
    if (!g_editBox) return;
    // The click goes to the box's present place, so placeEditBox must have run before with a size
    // above 0.
    const int x = g_editBox->x + g_editBox->width / 2, y = g_editBox->y + g_editBox->height / 2;
    MH_mouseDown(x, y, 0);
    MH_mouseUp(x, y, 0);
    S().editTextBusy = 0;
}

void placeEditBox(int x, int y, int width, int height, int inputMode) {
    if (!g_editBox) return;
    g_editBox->x = int16_t(x);
    g_editBox->y = int16_t(y);
    g_editBox->width = int16_t(width);
    g_editBox->height = int16_t(height);
    // The new place is stored as the object's base once all four values are set.
    PT_storeBase(g_editBox);
    if (ACT_List *list = OB_listOf(g_editBox); list && list->repaints)
        RP_setRecord(list->repaints, 0, RP_VALUE, uint8_t(inputMode), "cds3_editbox");
}

} // namespace

// The box is made once with no size, which counts as closed; opening it means giving it a place
// and a size.
void CDS3_createEditBox() {
    g_editBox = TF_createEditBox(0, 0, 0, 0, SRC_KIND_CO, "cds3_editbox", 0, 0);
    if (g_editBox) g_editBox->drawFlags |= OB_DRAW_INTERIOR;
}

void CDS3_forgetEditBox() {
    g_editBox = nullptr;
}

int CDS3_isEditOpen() {
    return g_editBox && g_editBox->width > 0 && g_editBox->height > 0;
}

void CDS3_editBoxControl(int kind, int x, int y, int width, int height, int inputMode, const char *text) {
    if (kind == 0) {
        // The overlay edit may belong to another field, so it is closed only if it is this box's.
        if (g_editBox && TF_overlayEditId() == g_editBox->id) {
            TF_closeOverlayEdit(g_editBox);
            TF_unbindEditKeys(g_editBox);
        }
        placeEditBox(0, 0, 0, 0, SRC_KIND_CO);
        CO_writeValue("cds3_editbox", "");
        CO_writeValue("cds3_editbox_org", "");
    } else if (kind == 1) {
        char value[256];
        STR_copyUtf8(value, text ? text : "", sizeof value);
        placeEditBox(x, y, width, height, inputMode);
        CO_writeValue("cds3_editbox", value);
        // The second value keeps the server's text while the user changes the first. Kind 2 writes
        // it back and opens the edit again.
        CO_writeValue("cds3_editbox_org", value);
        activateEditBox();
    } else if (kind == 2) {
        char original[CO_VALUE_SIZE];
        if (!CO_readValue("cds3_editbox_org", original)) return;
        CO_writeValue("cds3_editbox", original);
        activateEditBox();
    }
}

void CDS3_openEditControlCommand(CDS3_Reader *r, uint32_t code, uint32_t) {
    CDS3_traceCommand(code, "OpenEditControlCommand:");
    // The values that are not used must still be read, since each read moves the reader on to the
    // next argument.
    CDS3_read16(r);
    CDS3_read16(r);
    const int x1 = CDS3_readCoord(r), y1 = CDS3_readCoord(r), x2 = CDS3_readCoord(r), y2 = CDS3_readCoord(r);
    CDS3_read32(r);
    CDS3_read16(r);
    CDS3_read16(r);
    char text[256];
    CDS3_readString8(r, text, sizeof text);
    CDS3_read16(r);
    CDS3_read16(r);
    // This string replaces the one read before, and it is the one the edit box shows.
    CDS3_readString8(r, text, sizeof text);
    // Only code 25 carries this last word; the order of the test keeps it from being read for
    // other codes.
    const bool password = code == 25 && CDS3_read16(r) != 0;
    if (r->overrun) return;
    // Both corners belong to the box, hence the + 1: 10 to 19 is 10 wide.
    CDS3_editBoxControl(1, x1, y1, x2 - x1 + 1, y2 - y1 + 1, password ? SRC_KIND_PWCO : SRC_KIND_CO, text);
}

void CDS3_editBoxResponseCommand(CDS3_Reader *r, uint32_t code, uint32_t) {
    const uint16_t answer = CDS3_read16(r);
    CDS3_traceCommand(code, "EditBoxResponseCommand");
    // The answers 0 and 2 close the edit box; any other puts the original text back and opens it
    // again.
    CDS3_editBoxControl(answer == 0 || answer == 2 ? 0 : 2, 0, 0, 0, 0, SRC_KIND_CO, nullptr);
}

// ---- Native controls -------------------------------------------------------------------------------------

namespace {
constexpr char kBrowser[] = "_3S.NativeControls.Webbrowser";
constexpr char kNavigate[] = "_3S.NativeControls.Webbrowser.Navigate";

bool isPictureName(const char *text) {
    for (const char *ext : {".jpg", ".jpeg", ".gif", ".png", ".svg"})
        if (STR_endsWithNoCase(text, ext)) return true;
    return false;
}
} // namespace

void CDS3_createNativeControlCommand(CDS3_Reader *r, uint32_t code, uint32_t) {
    CDS3_traceCommand(code, "CreateNativeControlCommand");
    const uint32_t index = CDS3_read32(r);
    char type[256];
    CDS3_readString8(r, type, sizeof type);
    const int16_t x = CDS3_readCoord(r), y = CDS3_readCoord(r), w = CDS3_readCoord(r), h = CDS3_readCoord(r);
    // Other control types and indexes beyond the ten slots are passed over without a trace in the
    // session.
    if (r->overrun || index >= 10 || !STR_equal(type, kBrowser)) return;
    CDS3_NativeControl &c = S().native[index];
    // The slot is reset first, so a picture left from an earlier control with this index does not
    // show in the new one.
    c = CDS3_NativeControl{};
    c.x = x, c.y = y, c.width = w, c.height = h;
}

void CDS3_callNativeControlCommand(CDS3_Reader *r, uint32_t code, uint32_t) {
    CDS3_traceCommand(code, "CallNativeControlCommand");
    const uint32_t index = CDS3_read32(r);
    CDS3_read32(r);
    char method[256];
    CDS3_readString8(r, method, sizeof method);
    const uint32_t flags = CDS3_read32(r);
    const uint32_t count = CDS3_read16(r);
    // Each argument has a type, a size and a value. The value must be consumed in its exact width
    // or the next argument would be read from the wrong place, which is why a type without a case
    // ends the command.
    for (uint32_t i = 0; i < count && !r->overrun; ++i) {
        const uint32_t type = CDS3_read32(r), size = CDS3_read32(r);
        char text[256];
        text[0] = 0;
        switch (type) {
        case 0: case 1: case 2: case 6: case 10: CDS3_read8(r); break;
        case 3: case 7: case 11: CDS3_read16(r); break;
        case 4: case 8: case 12: case 14: CDS3_read32(r); break;
        case 15: CDS3_read32(r), CDS3_read32(r); break;
        case 16: {
            // The bytes are taken straight from the record without moving the reader, so the size
            // is first held to what is left, and CDS3_skip then passes over them.
            const uint32_t n = std::min(size, CDS3_remaining(r));
            std::string raw(reinterpret_cast<const char *>(r->data + r->pos), n);
            STR_copyUtf8(text, raw.c_str(), sizeof text);
            CDS3_skip(r, n);
            break;
        }
        case 17: {
            // size characters of UTF-16
            std::string utf8;
            const uint32_t n = std::min(size, CDS3_remaining(r) / 2);
            for (uint32_t k = 0; k < n; ++k) {
                char enc[4];
                const uint16_t unit = CDS3_read16(r);
                // A zero would end the text early when it is copied as a C string, so it is left
                // out.
                if (unit == 0) continue;
                // Units are encoded one at a time, so half of a surrogate pair has no character of
                // its own and becomes U+FFFD.
                utf8.append(enc, size_t(STR_utf8Encode(unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit, enc)));
            }
            STR_copyUtf8(text, utf8.c_str(), sizeof text);
            break;
        }
        case 9:
            LOG_error(0, "CDS3: CallNativeControlCommand type LINT not supported", nullptr);
            return; // its bytes have no known width: the record ends here
        case 5: case 13:
            LOG_error(0, "CDS3: CallNativeControlCommand type LWORD/ULINT not supported", nullptr);
            return;
        default:
            LOG_error(0, "CDS3: CallNativeControlCommand type not supported", nullptr);
            return;
        }
        // Of all the calls only Navigate with a picture's name has an effect. If several arguments
        // qualify, the last one stays.
        if ((type == 16 || type == 17) && index < 10 && STR_equal(method, kNavigate) && isPictureName(text))
            STR_copy(S().native[index].picture, text, sizeof S().native[index].picture);
    }
    if (flags & 2) CDS3_read32(r), CDS3_read32(r);
}

void CDS3_showNativeControlCommand(CDS3_Reader *r, uint32_t code, uint32_t) {
    CDS3_traceCommand(code, "ShowNativeControlCommand");
    const uint32_t index = CDS3_read32(r), flags = CDS3_read32(r);
    // Flag 4 hides the control even when flag 1 asks for it to be shown.
    if (index < 10) S().native[index].visible = (flags & 1) && !(flags & 4);
}

void CDS3_drawNativeControls() {
    // These pictures are drawn without the clip list of the painting under way, which is put back
    // afterwards.
    LST_List *saved = GW_setClipList(nullptr);
    for (const CDS3_NativeControl &c : S().native)
        if (c.visible && c.picture[0]) IMG_drawFile(c.picture, c.x, c.y, 0, 0, 0, 0, 0, 0.0);
    GW_setClipList(saved);
}

// ---- Other commands -------------------------------------------------------------------------------------

void CDS3_setVisualizationNameCommand(CDS3_Reader *r, uint32_t code, uint32_t) {
    char name[256];
    CDS3_readString8(r, name, sizeof name);
    CDS3_traceCommand(code, "SetVisualizationNameCommand");
    char current[CO_VALUE_SIZE];
    // The name is compared first, so the host is not told again about the page it already shows.
    if (CO_readValue("@CURRENT_PAGE", current) && STR_equal(current, name)) return;
    CO_writeValue("@CURRENT_PAGE", name);
    VM_notifyViewChanged(name); // the host hears of the visualisation the server changed to
}

namespace {

// "host[:port]" of an http(s) URL with the port its scheme implies; false for other URLs.
bool hostOf(const char *url, std::string *host, int *port) {
    const bool https = STR_startsWithNoCase("https://", url);
    URL_Authority parts;
    if ((!https && !STR_startsWithNoCase("http://", url)) || !URL_splitAuthority(url, &parts)) return false;
    std::string_view rest(url + parts.host, parts.hostEnd - parts.host);
    *port = https ? 443 : 80;
    size_t colon = rest.rfind(':');
    // A colon inside the brackets of an IPv6 address is not a port: in "[::1]:8080" the last colon
    // gives port 8080, while in "[::1]" a bracket follows it and the scheme's port stays.
    if (colon != std::string_view::npos && rest.find(']', colon) == std::string_view::npos) {
        *port = std::atoi(std::string(rest.substr(colon + 1)).c_str());
        rest = rest.substr(0, colon);
    }
    *host = std::string(rest);
    return !host->empty();
}

// The controller that shows the visualisation may send the viewer to its own pages; any other
// address goes to the host for confirmation, as the page's own URL jumps do.
void openServerUrl(const char *url) {
    std::string host, target;
    int port = 0, targetPort = 0;
    const bool own = hostOf(url, &host, &port) && hostOf(VM_getTargetUrl(), &target, &targetPort) &&
                     STR_equalNoCase(host.c_str(), target.c_str()) && port == targetPort;
    if (own) VM_markHostUrl();
    VM_openUrl(url);
}

} // namespace

void CDS3_executeCommand(CDS3_Reader *r, uint32_t code, uint32_t size) {
    const uint16_t kind = CDS3_read16(r);
    char text[1024];
    CDS3_readString8(r, text, sizeof text);
    // A record longer than the first text holds a second kind and text, which replace it.
    if (size >= r->pos - r->start + 2) {
        // The second kind is read just to get to the text behind it; the first kind still decides
        // below.
        CDS3_read16(r);
        CDS3_readString8(r, text, sizeof text);
    }
    CDS3_traceCommand(code, "ExecuteCommand");
    // Kind 4 with a text opens a URL; other kinds are read without effect.
    if (kind == 4 && text[0]) openServerUrl(text);
}

void CDS3_ignoredCommand(CDS3_Reader *, uint32_t code, uint32_t) {
    // The arguments are not read here; the name serves the trace.
    const char *name = code == 14 || code == 15 ? "DrawTooltipCommand"
                       : code == 20             ? "ExecuteClientProgramCommand"
                       : code == 24             ? "SetCursorCommand"
                       : code == 21 || code == 22 ? "OpenFileDialogCommand"
                                                  : "SkipCommand";
    CDS3_traceCommand(code, name);
}

void CDS3_unknownCommand(CDS3_Reader *, uint32_t code, uint32_t) {
    static uint32_t previous = 0xFFFFFFFF;
    static int logged = 0;
    CDS3_traceCommand(code, "UNKNOWN COMMAND");
    // A code that repeats back to back is logged once, and all unknown codes together at most 100
    // times while the program runs, so a stream of them does not flood the log.
    if (code != previous && logged < 100) {
        ++logged;
        // The cap keeps codes above the int range from being printed as negative numbers.
        LOG_printInt(0, "CDS3: unknown command: %d\n", int(std::min<uint32_t>(code, 0x7FFFFFFF)));
    }
    previous = code;
}
