// SVG loading: the file is read through the stream layer into the util heap, parsed
// into shapes and rendered through the vector canvas into the page object's picture.
#include "graphics/svg.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "foundation/heaps.h"
#include "foundation/log.h"
#include "foundation/oem.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "graphics/images.h"
#include "graphics/svg_dom.h"

namespace {

// Loads an SVG file in two independent ways: SVG_measure reads only the root's size, while
// SVG_load parses the whole tree into a diagram and renders it at the size already set in the
// picture. Both set up the util heap and the id table before they allocate or parse, then share
// openDocument, which fills a parse state with the tree and the name strings. SVG_parse registers
// gradients first and then walks the elements through SVG_parseGroup, passing the state by value
// so that settings flow down but not back up. This table is indexed by SVG_Name, so its order and
// length must match that enum.
constexpr const char *kNames[SVGN_count] = {
    "svg", "viewBox", "display", "a", "d", "g", "r", "x", "y", "cx", "cy", "rx", "ry", "x1", "y1", "x2", "y2",
    "fx", "fy", "path", "points", "width", "height", "rect", "circle", "ellipse", "line", "polyline", "polygon",
    "text", "tspan", "fill", "opacity", "fill-opacity", "fill-rule", "stroke", "style", "transform",
    "linearGradient", "radialGradient", "href", "stop", "offset", "gradientUnits", "gradientTransform",
    "userSpaceOnUse", "stroke-width", "stroke-opacity", "stop-color", "stop-opacity", "0%", "50%", "100%", "id",
    "xlink:href", "font-size", "text-anchor", "stroke-linecap"};

int g_traceCount = 0; // the whole text is logged for the first few loads only

SVGDOM_String **makeNames() {
    auto **names = static_cast<SVGDOM_String **>(MU_utilCallocN(SVGN_count, sizeof(SVGDOM_String *)));
    if (!names) return nullptr;
    // A missing table entry would be a null pointer here and break strlen, so each SVG_Name below
    // SVGN_count needs its text in kNames.
    for (int i = 0; i < SVGN_count; ++i)
        if (SVGDOM_strMake(kNames[i], std::strlen(kNames[i]), &names[i]) != 0) return nullptr;
    return names;
}

// A float of the file as an integer: truncated, NaN as 0, saturated at the int32 range.
int32_t truncated(float v) {
    if (!std::isfinite(v)) return std::isnan(v) ? 0 : (v > 0 ? INT32_MAX : INT32_MIN);
    // The constant rounds to 2147483648 as a float, so this catches everything from 2^31 up. The
    // largest float below it, 2147483520, still fits the cast; converting a value out of range
    // would be undefined.
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

int16_t to16(int32_t v) { return int16_t(v); }

// Reads the rest of an open stream of the given size into a terminated util-heap block.
char *readAll(RES_Handle h, int64_t bytes, uint32_t *size) {
    // The upper limit keeps the size within the int that RES_read takes. An empty stream, or a
    // negative size, yields null.
    if (bytes <= 0 || bytes >= INT32_MAX) return nullptr;
    auto *text = static_cast<char *>(MU_utilCalloc(size_t(bytes) + 1));
    if (!text) return nullptr;
    int got = RES_read(text, 1, int(bytes), h);
    if (got < 0) got = 0;
    // The terminator follows the bytes actually read, so a short read gives a shorter text and a
    // failed one gives an empty text with size 0, not null.
    text[got] = 0;
    *size = uint32_t(got);
    return text;
}

// The parser's start: the tree, the root element (which must be "svg") and the names.
int32_t openDocument(SVG_ParseState *state, char *text, uint32_t size, SVGDOM_Node **root) {
    // Returns 0 on success, 2 when parsing or building the names fails, and 3 when the root is
    // another element. On success the caller holds the root and must release it.
    SVGDOM_Parser *parser = nullptr;
    if (SVGDOM_createParser(&parser) != 0 || SVGDOM_parseChunk(parser, text, size) != 0) return 2;
    if (SVGDOM_documentElement(parser->document, root) != 0) return 2;
    SVGDOM_String *name = nullptr;
    if (SVGDOM_nodeName(*root, &name) != 0) return 2;
    const bool isSvg = strcasecmp(SVGDOM_strText(name), "svg") == 0;
    SVGDOM_strRelease(name);
    if (!isSvg) return 3;
    state->document = parser->document;
    state->names = makeNames();
    return state->names ? 0 : 2;
}

} // namespace

SVG_Diagram *SVG_newDiagram() { return static_cast<SVG_Diagram *>(MU_utilCalloc(sizeof(SVG_Diagram))); }

// Absent attributes keep the defaults: the origin for the position and the target size for width
// and height. Each length is parsed against the target extent of its own axis.
void SVG_parsePosition(SVGDOM_Node *element, const SVG_ParseState *state, float *x, float *y, float *w, float *h) {
    *x = 0, *y = 0, *w = state->targetWidth, *h = state->targetHeight;
    struct {
        SVG_Name name;
        float *out;
        float reference;
    } const fields[] = {{SVGN_x, x, state->targetWidth},
                        {SVGN_y, y, state->targetHeight},
                        {SVGN_width, w, state->targetWidth},
                        {SVGN_height, h, state->targetHeight}};
    for (const auto &f : fields) {
        SVGDOM_String *s = SVG_attribute(element, state, f.name);
        if (s) *f.out = SVG_parseLength(s, f.reference);
        SVGDOM_strRelease(s);
    }
}

namespace {

// Gradients are found by id wherever they stand: in "defs", in groups, before or after their
// use. Every gradient element of the document is registered before any shape is read.
void registerGradients(SVGDOM_Node *element, const SVG_ParseState &state, int depth) {
    // Bounds the recursion independently of SVG_parseGroup; gradients below this depth stay
    // unregistered.
    if (depth > SVG_MAX_GROUP_DEPTH) return;
    SVGDOM_Node *child = nullptr;
    SVGDOM_firstChild(element, &child);
    while (child) {
        // Starts at a value other than 0, the type handled as an element, so a node whose type
        // cannot be read is passed over.
        int32_t type = 6;
        SVGDOM_nodeType(child, &type);
        SVGDOM_String *name = nullptr;
        if (type == 0 && SVGDOM_nodeName(child, &name) == 0) {
            if (SVGDOM_strCaseEquals(name, state.names[SVGN_linearGradient]) ||
                SVGDOM_strCaseEquals(name, state.names[SVGN_radialGradient])) {
                SVGDOM_String *id = SVG_attribute(child, &state, SVGN_id);
                if (id) SVGDOM_registerId(SVGDOM_strText(id), child);
                SVGDOM_strRelease(id);
            } else {
                // Descends into every element that is not a gradient, including those
                // SVG_parseGroup has no parser for, such as "defs".
                registerGradients(child, state, depth + 1);
            }
        }
        SVGDOM_strRelease(name);
        // The sibling is fetched while the child is still held, because the child is the starting
        // point for finding it.
        SVGDOM_Node *next = nullptr;
        SVGDOM_nextSibling(child, &next);
        SVGDOM_nodeRelease(child);
        child = next;
    }
}

} // namespace

int32_t SVG_parse(SVG_Diagram *d, char *text, uint32_t size, const char *, float targetW, float targetH) {
    SVG_ParseState state{};
    state.diagram = d;
    state.targetWidth = targetW;
    state.targetHeight = targetH;
    SVGDOM_Node *root = nullptr;
    int32_t rc = openDocument(&state, text, size, &root);
    if (rc != 0) return rc;
    float x, y, w, h;
    SVG_parsePosition(root, &state, &x, &y, &w, &h);
    // The diagram records the file's own size; the drawing scale is kept apart in the matrix. A
    // root 200 wide on a target 100 wide gives width 200 and matrix[0] = 0.5.
    d->width = truncated(w);
    d->height = truncated(h);
    // The root's width and height are scaled onto the picture.
    state.matrix[0] = w != 0 ? targetW / w : 0;
    state.matrix[3] = h != 0 ? targetH / h : 0;
    // Starting values for whatever the file leaves unset; an element that sets its own changes
    // only its copy of the state.
    state.fillColour = 0xff000000u;
    state.strokeKind = 1;
    state.fillOpacity = 1.0f;
    state.strokeWidth = 1.0f;
    state.opacity = 1.0f;
    state.lineCap = 1;
    state.fontSize = 12.0f;
    SVG_resetGradient(&state.fillGradient, &state);
    SVG_resetGradient(&state.strokeGradient, &state);
    // Must precede SVG_parseGroup, so that a shape can refer to a gradient defined later in the
    // file.
    registerGradients(root, state, 0);
    rc = SVG_parseGroup(root, state);
    SVGDOM_nodeRelease(root);
    return rc;
}

int32_t SVG_parseSize(SVG_Diagram *d, char *text, uint32_t size, float *width, float *height) {
    // The target size stays zero here, so a root without width or height measures as 0, and
    // lengths are parsed against a reference of 0. No shapes are read.
    SVG_ParseState state{};
    state.diagram = d;
    SVGDOM_Node *root = nullptr;
    int32_t rc = openDocument(&state, text, size, &root);
    if (rc != 0) return rc;
    float x, y;
    SVG_parsePosition(root, &state, &x, &y, width, height);
    SVGDOM_nodeRelease(root);
    return 0;
}

int32_t SVG_parseGroup(SVGDOM_Node *element, SVG_ParseState state) {
    // Nesting is bounded so that a hostile file cannot exhaust the stack.
    if (++state.depth > SVG_MAX_GROUP_DEPTH) return SVG_elementError(&state, "svg: groups nested too deeply");
    // A hidden element drops its whole subtree but counts as success, so its siblings are still
    // read.
    if (SVG_isHidden(element, &state)) return 0;
    SVG_parsePaint(element, &state);
    if (SVGDOM_String *vb = SVG_attribute(element, &state, SVGN_viewBox)) {
        float v[4];
        const char *t = SVGDOM_strText(vb);
        // The comma form is tried first and the blank-separated form then rescans from the start.
        // Text matching neither, such as "0 0, 100 50", leaves the matrix alone. With "10 20 200
        // 100" on a 100 by 100 target, the scales become 0.5 and 1 and the offsets drop by 5 and
        // 20, so the point (10, 20) lands on the old offset. The scales replace those derived from
        // the root's width and height.
        if (std::sscanf(t, "%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3]) == 4 ||
            std::sscanf(t, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) == 4) {
            // Stretched over the whole picture, without regard to the aspect ratio.
            state.matrix[0] = state.targetWidth / v[2];
            state.matrix[3] = state.targetHeight / v[3];
            state.matrix[4] -= state.matrix[0] * v[0];
            state.matrix[5] -= state.matrix[3] * v[1];
        }
        SVGDOM_strRelease(vb);
    }
    // Comes after the viewBox, which overwrites the scales and would otherwise discard those set
    // by the transform.
    SVG_parseTransformAttr(element, &state);

    using Parser = int32_t (*)(SVGDOM_Node *, SVG_ParseState);
    struct Entry {
        SVG_Name name;
        Parser parse;
    };
    // Elements not listed are skipped with all their children and raise no error. Lambdas without
    // captures convert to the plain function pointer, which lets polyline and polygon share one
    // parser, told apart by the last argument.
    static constexpr Entry kParsers[] = {
        {SVGN_svg, SVG_parseGroup},       {SVGN_g, SVG_parseGroup},         {SVGN_a, SVG_parseGroup},
        {SVGN_path, SVG_parsePath},       {SVGN_rect, SVG_parseRect},       {SVGN_circle, SVG_parseCircle},
        {SVGN_ellipse, SVG_parseEllipse}, {SVGN_line, SVG_parseLine},       {SVGN_text, SVG_parseText},
        {SVGN_polyline, [](SVGDOM_Node *e, SVG_ParseState s) { return SVG_parsePoly(e, s, 0); }},
        {SVGN_polygon, [](SVGDOM_Node *e, SVG_ParseState s) { return SVG_parsePoly(e, s, 1); }},
    };
    SVGDOM_Node *child = nullptr;
    SVGDOM_firstChild(element, &child);
    int32_t rc = 0;
    while (child && rc == 0) {
        int32_t type = 6;
        SVGDOM_nodeType(child, &type);
        if (type == 0) {
            SVGDOM_String *name = nullptr;
            if (SVGDOM_nodeName(child, &name) != 0) {
                rc = 2;
                break;
            }
            for (const Entry &e : kParsers)
                if (SVGDOM_strCaseEquals(name, state.names[e.name])) {
                    // The child gets its own copy of the state, so a transform or paint inside it
                    // cannot leak to the next sibling. A nonzero result ends the loop and is
                    // returned up through all enclosing groups.
                    rc = e.parse(child, state);
                    break;
                }
            SVGDOM_strRelease(name);
        }
        SVGDOM_Node *next = nullptr;
        SVGDOM_nextSibling(child, &next);
        SVGDOM_nodeRelease(child);
        child = next;
    }
    // Covers the early exits: after a failed name the current child is still held, and after a
    // failed parser the loop has already moved on to the next one.
    SVGDOM_nodeRelease(child);
    return rc;
}

// Returns -1 when the file cannot be opened, is empty or no diagram can be allocated, 1 when
// reading, parsing or rendering fails, and 0 on success. The picture's width and height must be
// set beforehand, as they are the target size.
int32_t SVG_load(GW_PictureRef *picture) {
    if (!picture || !picture->name) return -1;
    RES_Handle h = RES_open(picture->name, "r");
    if (h == -1) return -1;
    const int64_t bytes = RES_size(h);
    if (bytes <= 0) {
        RES_close(h);
        return -1;
    }
    MU_initUtilHeap();
    SVGDOM_createIdTable();
    SVG_Diagram *d = SVG_newDiagram();
    if (!d) {
        RES_close(h);
        return -1;
    }
    uint32_t size = 0;
    char *text = readAll(h, bytes, &size);
    RES_close(h);
    bool ok = text != nullptr;
    const unsigned flags = OEM_debugFlags();
    // Printing the text as a string relies on the terminator readAll adds.
    if (ok && QP_Settings.debug_level > 2 && (flags & 0x8000) && g_traceCount < 10) {
        ++g_traceCount;
        LOG_printStr(0, "SVG [%s]\n", text);
    }
    // Pictures beyond the canvas's fixed-point range are refused.
    const int32_t w = picture->width, ht = picture->height;
    // From here each step runs only if the previous ones succeeded, so a refused size is never
    // parsed and a failed parse is never rendered.
    ok = ok && w > 0 && ht > 0 && w <= SVG_MAX_PICTURE && ht <= SVG_MAX_PICTURE;
    ok = ok && SVG_parse(d, text, size, "svg", float(w), float(ht)) == 0;
    ok = ok && SVG_render(d, picture) == 0;
    if (ok && (QP_Settings.debug_level > 1 || (flags & 0x8000))) {
        LOG_printInt(0, "SVG: %d", d->width);
        LOG_printInt(0, " x %d", d->height);
        LOG_printInt(0, ", shapes: %u", int(d->shapeCount));
        LOG_printInt(0, ", %u bytes\n", int(size));
    }
    if (!ok) {
        // This one message stands for every failure after the diagram is allocated, including a
        // refused picture size or a root that is not "svg".
        LOG_error(0, "SVG: Not enough memory to convert image %s\n", picture->name);
        return 1;
    }
    return 0;
}

// Returns 1 on success and 0 on failure, unlike SVG_load, where 0 is success. The outputs are
// written only on success, and either may be null.
int32_t SVG_measure(const char *name, int16_t *width, int16_t *height) {
    if (!name) return 0;
    MU_initUtilHeap();
    SVGDOM_createIdTable();
    SVG_Diagram *d = SVG_newDiagram();
    if (!d) return 0;
    RES_Handle h = RES_open(name, "r");
    if (h == -1) return 0;
    uint32_t size = 0;
    char *text = readAll(h, RES_size(h), &size);
    // A controller's file keeps its copy for the load that follows the measure, which then
    // reads the copy rather than fetching the file a second time.
    RES_closeKeep(h);
    if (!text) return 0;
    float w = 0, ht = 0;
    if (SVG_parseSize(d, text, size, &w, &ht) != 0) return 0;
    if (width) *width = to16(truncated(w));
    if (height) *height = to16(truncated(ht));
    return 1;
}
