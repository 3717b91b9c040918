// SVG pictures: a small subset of SVG (groups, paths and basic shapes, paint, transforms,
// the view box, linear and radial gradients) parsed from the XML tree and rendered
// through the vector canvas into a picture record: colours into its bitmap, coverage
// into its alpha plane (format 3). Everything of one load lives in the util heap,
// which every load and measure clears first.
#pragma once

#include <cstdint>

struct GW_PictureRef;
struct SVGDOM_Node;
struct SVGDOM_String;
struct CANVAS_Path;
struct CANVAS_Screen;
struct CANVAS_Surface;
struct TXT_Face;

struct SVG_Stop {
    float offset;    // 0 to 1
    uint32_t colour; // 0xAARRGGBB
    float opacity;   // 0 to 1
};

// A gradient as read from its element and fitted to one path.
struct SVG_Gradient {
    int32_t kind;                 // 0 linear, 1 radial
    uint32_t stopCount;           // 0 to 10
    SVGDOM_String *x1s, *y1s, *x2s, *y2s, *cxs, *cys, *rs, *fxs, *fys; // attribute texts
    float x1, y1, x2, y2;         // linear end points, gradient units
    float cx, cy, r, fx, fy;      // radial centre, radius and focus, gradient units
    SVG_Stop stops[10];
    int32_t userSpace;            // gradientUnits="userSpaceOnUse"
    float transform[6];           // gradientTransform
    float pixel[6];               // picture pixel -> gradient units (the bounding box's 0 to 1, or user units)
    float focusX, focusY;         // fx - cx, fy - cy
    // Span state: the stop interval of the previous pixel.
    int32_t lower, upper;
    float lowerOffset, upperOffset;
    int32_t upperRed, upperGreen, upperBlue, upperAlpha;
    int32_t lowerRed, lowerGreen, lowerBlue, lowerAlpha;
    float dx, dy, length2;        // linear: x2 - x1, y2 - y1 and the squared length
};

// One drawn path (or text run), in document order, in picture pixels.
struct SVG_Shape {
    float *path;                  // commands: 0 move x y, 1 close, 2 line x y, 3 cubic x1 y1 x2 y2 x y
    uint32_t pathLength;          // floats
    char *text;                   // text shapes only
    float textX, textY;
    uint32_t fillColour;          // 0xAARRGGBB
    int32_t fillKind;             // 0 colour, 1 none, 2 linear, 3 radial gradient
    int32_t fillRule;             // 0 nonzero, 1 even-odd
    SVG_Gradient fillGradient;
    uint32_t strokeColour;
    int32_t strokeKind;           // 1 none; a stroke is always drawn in its colour
    float strokeWidth;            // pixels
    float fillOpacity;
    float matrix[6];
    int32_t lineCap;              // as the state's; closed subpaths have none
    float textSize;               // text shapes: the font size in pixels
};

struct SVG_Diagram {
    int32_t width, height;        // the root's size in user units, truncated
    SVG_Shape *shapes;
    uint32_t shapeCount;
    uint32_t shapeCapacity;
    int16_t errorLine;            // -1 when an element error was recorded
    const char *errorMessage;
};

// Indices into the attribute and element names made once per parse.
enum SVG_Name : int32_t {
    SVGN_svg, SVGN_viewBox, SVGN_display, SVGN_a, SVGN_d, SVGN_g, SVGN_r, SVGN_x, SVGN_y, SVGN_cx, SVGN_cy,
    SVGN_rx, SVGN_ry, SVGN_x1, SVGN_y1, SVGN_x2, SVGN_y2, SVGN_fx, SVGN_fy, SVGN_path, SVGN_points, SVGN_width,
    SVGN_height, SVGN_rect, SVGN_circle, SVGN_ellipse, SVGN_line, SVGN_polyline, SVGN_polygon, SVGN_text,
    SVGN_tspan, SVGN_fill, SVGN_opacity, SVGN_fillOpacity, SVGN_fillRule, SVGN_stroke, SVGN_style,
    SVGN_transform, SVGN_linearGradient, SVGN_radialGradient, SVGN_href, SVGN_stop, SVGN_offset,
    SVGN_gradientUnits, SVGN_gradientTransform, SVGN_userSpaceOnUse, SVGN_strokeWidth, SVGN_strokeOpacity,
    SVGN_stopColor, SVGN_stopOpacity, SVGN_0pc, SVGN_50pc, SVGN_100pc, SVGN_id, SVGN_xlinkHref, SVGN_fontSize,
    SVGN_textAnchor, SVGN_strokeLinecap, SVGN_count
};

// Passed by value to every element parser: what an element changes holds for it and
// its descendants only.
struct SVG_ParseState {
    SVG_Diagram *diagram;
    SVGDOM_Node *document;
    float targetWidth, targetHeight; // picture size: reference of percentages and the view box
    float matrix[6];                 // user units -> picture pixels
    uint32_t fillColour;
    int32_t fillKind, fillRule;
    uint32_t strokeColour;
    int32_t strokeKind;
    float fillOpacity;
    float strokeWidth;               // user units
    float opacity;                   // the element's and its groups' "opacity", multiplied
    int32_t lineCap;                 // "stroke-linecap": 0 round, 1 butt (the default), 2 square
    float fontSize;                  // user units
    int32_t textAnchor;              // 0 start, 1 middle, 2 end
    float textX, textY;              // user units: where a run of text without a position starts
    SVG_Gradient fillGradient, strokeGradient;
    SVGDOM_String **names;           // SVG_Name order
    int32_t depth;                   // nesting of groups
};

constexpr int32_t SVG_MAX_GROUP_DEPTH = 64;
constexpr int32_t SVG_MAX_PICTURE = 2047; // canvas paths span +-2048 pixels

// ---- Loading (svg.cpp) --------------------------------------------------------------------
int32_t SVG_load(GW_PictureRef *picture);                            // 0 rendered; -1 cannot read; 1 failed
int32_t SVG_measure(const char *name, int16_t *width, int16_t *height); // 1 with the root's size, else 0
SVG_Diagram *SVG_newDiagram();
int32_t SVG_parse(SVG_Diagram *d, char *text, uint32_t size, const char *base, float targetW, float targetH); // 0, 1-4
int32_t SVG_parseSize(SVG_Diagram *d, char *text, uint32_t size, float *width, float *height); // 0, 2-4
int32_t SVG_parseGroup(SVGDOM_Node *element, SVG_ParseState state);  // 0 or a child's code
void SVG_parsePosition(SVGDOM_Node *element, const SVG_ParseState *state, float *x, float *y, float *w, float *h);

// ---- Shapes, paths and paint (svg_shapes.cpp) ------------------------------------------------
int32_t SVG_parsePath(SVGDOM_Node *element, SVG_ParseState state);    // 0; 1 memory; 4 element error
int32_t SVG_parseRect(SVGDOM_Node *element, SVG_ParseState state);
int32_t SVG_parseCircle(SVGDOM_Node *element, SVG_ParseState state);
int32_t SVG_parseEllipse(SVGDOM_Node *element, SVG_ParseState state);
int32_t SVG_parseLine(SVGDOM_Node *element, SVG_ParseState state);
int32_t SVG_parsePoly(SVGDOM_Node *element, SVG_ParseState state, int32_t closed);
int32_t SVG_parseText(SVGDOM_Node *element, SVG_ParseState state);
void SVG_parsePaint(SVGDOM_Node *element, SVG_ParseState *state);
int32_t SVG_isHidden(SVGDOM_Node *element, const SVG_ParseState *state); // "display" none, attribute or style
void SVG_parseColour(const char *text, uint32_t *colour, int32_t *kind, SVG_ParseState *state, SVG_Gradient *g);
float SVG_parseLengthText(const char *text, float reference);        // user units
float SVG_parseLength(const SVGDOM_String *s, float reference);
void SVG_parseTransform(const char *text, float *m);                 // m becomes m x (the list)
void SVG_parseTransformAttr(SVGDOM_Node *element, SVG_ParseState *state);
int32_t SVG_addPath(float *path, uint32_t length, SVG_ParseState *state); // 0; 1 no memory
SVG_Shape *SVG_addShape(SVG_ParseState *state);
void SVG_transformPath(float *path, uint32_t length, const SVG_ParseState *state);
SVGDOM_String *SVG_attribute(SVGDOM_Node *element, const SVG_ParseState *state, SVG_Name name); // or null
int32_t SVG_elementError(SVG_ParseState *state, const char *message); // records it; 4

// ---- Gradients (svg_gradients.cpp) --------------------------------------------------------------
void SVG_findGradient(const char *id, SVG_Gradient *g, SVG_ParseState *state);
void SVG_resetGradient(SVG_Gradient *g, const SVG_ParseState *state);
float SVG_parseOffset(const char *text);                              // 0 to 1, or -1
int32_t SVG_setupLinearGradient(const float *path, uint32_t length, SVG_ParseState *state, SVG_Gradient *g);
int32_t SVG_setupRadialGradient(const float *path, uint32_t length, SVG_ParseState *state, SVG_Gradient *g);
void SVG_linearSpan(uint32_t *dst, SVG_Shape *shape, SVG_Gradient *g, int32_t x0, int32_t x1, int32_t y); // x1 inclusive
void SVG_radialSpan(uint32_t *dst, SVG_Shape *shape, SVG_Gradient *g, int32_t x0, int32_t x1, int32_t y);
// The spans keep the colour table of the last gradient they painted; a new fill starts afresh.
void SVG_forgetGradientTable();
int32_t SVG_pathBounds(const float *path, uint32_t length, float *minX, float *minY, float *maxX, float *maxY);
int32_t SVG_invertMatrix(const float *m, float *inverse);             // 0 when singular (identity given)
void SVG_multiplyMatrix(float *out, const float *first, const float *second); // second applied first

// ---- Rendering into the picture (svg_render.cpp) ----------------------------------------------
int32_t SVG_render(SVG_Diagram *d, GW_PictureRef *picture);           // 0 drawn, 1 failed
int32_t SVG_drawShape(CANVAS_Surface *layer, CANVAS_Path *path, SVG_Shape *shape, int32_t w, int32_t h,
                      CANVAS_Surface *rows); // 0, 1 the canvas failed
void SVG_drawTextShape(CANVAS_Surface *layer, CANVAS_Path *path, SVG_Shape *shape);
// The engine's outline face that text is drawn in, with its em square at `pixels` (rounded; at
// least 1). Measuring at parse time and drawing take the same face.
TXT_Face *SVG_textFace(float pixels);
// The room a path shape takes: the span of its points (control points included) plus its stroke
// width (unless it has no stroke) plus 3, cut to 16 bits; 0 and (0, 0) for a shape without points.
int32_t SVG_shapeExtent(const SVG_Shape *shape, int16_t *width, int16_t *height);
