// Trend graph painter (class IGraphicP): a rectangle with a coordinate system (an X axis of
// numbers or time, a value axis, grid, ticks, labels and titles) whose content comes from its
// data record: a trend view, a curve text, point arrays read from process values, or a
// recorder that plots each new value. This module holds the object, its repaint records, the
// coordinate mapping every content uses, and the frame, grid and labels.
#pragma once

#include "engine/painter_lists.h"

#include <cstdint>
#include <string>

struct EM_TrendView;
struct IG_CurveData;
struct GW_Image;

struct IG_Axis {
    char title[40];
    double minimum, maximum, step;
};

// Bits of IG_Object::flags.
constexpr uint32_t IG_REVERSE = 1u << 0, IG_FRESH = 1u << 1, IG_FULL_VGRID = 1u << 2, IG_FULL_HGRID = 1u << 3,
                   IG_XGRID = 1u << 4, IG_YGRID = 1u << 5, IG_XAXIS = 1u << 6, IG_YAXIS = 1u << 7,
                   IG_XLABELS = 1u << 8, IG_GRID_BITS = IG_FULL_VGRID | IG_FULL_HGRID | IG_XGRID | IG_YGRID;
inline int IG_valueAxes(uint32_t flags) { return static_cast<int>((flags >> 9) & 3); }

struct IG_Object {
    MP_PainterHead head;
    int16_t home[4];
    int64_t left, right;    // time axis ends (seconds)
    double xLeft, xRight;   // X axis ends as numbers
    double yMin, yMax;      // value axis ends
    double xScale, yScale;  // pixels per unit
    double xSpan, ySpan;
    uint32_t textColour;
    uint8_t textAlpha;
    uint32_t flags;
    const char *numberFormat;
    char xTitle[40];
    double xLabelStart, xLabelEnd, xLabelStep;
    IG_Axis axes[4];
    double xTickStep, yTickStep, valueLabelStep;
    int32_t markerStack;
    int32_t redrawDivisor, redrawCount;
    double lastX, lastY, xOffset;
    EM_TrendView *trendView;
    IG_CurveData *curveData;
    GW_Image *doubleBuffer; // heap 1; its pixels are released on destroy
    int32_t syncCounter;
    // The line attributes of the current drawing (curve texts draw with them).
    uint32_t lineColour;
    uint8_t lineAlpha;
    int32_t lineStyle, lineWidth;
    uint32_t background; // background colour of the current drawing
    uint8_t reloadData;  // the redraw pacing asks for the point data again
    uint8_t topLevelFile; // a curve file is being interpreted
    int32_t depth;        // nesting of curve texts interpreted from containers and values
    uint64_t signature;   // what the trend view showed at the last drawing
};

inline IG_Object *IG_of(OB_Object *ob) { return reinterpret_cast<IG_Object *>(ob); }

OB_Object *IG_loadPainter(RES_Handle h, OB_Object *templ);
int16_t IGraphicP_onMessage(int16_t id, int32_t message, int32_t argument, void *data);
void IG_initObject(IG_Object *g);
void IG_draw(OB_Object *ob, int full);

// ---- Coordinates -------------------------------------------------------------------------------
void IG_setXRange(OB_Object *ob, double left, double right);
void IG_setTimeRange(OB_Object *ob, int64_t left, int64_t right); // swapped in reverse direction
void IG_setValueRange(OB_Object *ob, double min, double max);
int32_t IG_plotWidth(OB_Object *ob);
int32_t IG_plotHeight(OB_Object *ob);
void IG_toPixel(OB_Object *ob, double x, double y, int32_t *px, int32_t *py);
void IG_timeToPixel(OB_Object *ob, int64_t time, double y, int32_t *px, int32_t *py);
int32_t IG_labelWidth();  // W: 36 scaled horizontally
int32_t IG_labelHeight(); // H: 26 scaled vertically
int32_t IG_lineHeight(OB_Object *ob);
// A line from (x1, y1) to (x2, y2) in pixels with the current line attributes, clipped to the
// object's rectangle.
void IG_drawLine(OB_Object *ob, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The label text of a value by the object's number format ("%lG" without one).
void IG_formatValue(OB_Object *ob, char *out, int size, double value);
int IG_formatDigits(OB_Object *ob); // digits 2..8 of an NDIGIT or METRIC format, else 0

// ---- Content (curve_text.cpp) -------------------------------------------------------------------
int IG_isTrendSource(const char *name); // a container that names a trend view
void IG_showSource(OB_Object *ob, int full, int kind, const char *text);
void IG_repaintContent(OB_Object *ob, int full, int kind, const char *text);
// Interprets a curve text; `trusted` is 0 for texts that came from values or files, which may
// not write values.
void IG_runCurveText(OB_Object *ob, const char *text, int trusted);
int IG_runCurveFile(OB_Object *ob, const char *name);
// The value of a container or process value; null when it has none, or when it held curve text
// ("#!crv"), which is then interpreted from the start of the graph.
const char *IG_runCurveSource(OB_Object *ob, int kind, const char *name);
// A curve file's text (up to 1 MB): from the RAM disk only, or as a resource; 1, 0 not opened.
int IG_readCurveFile(const char *name, std::string &text, int ramDisk);
void IG_runFileText(OB_Object *ob, const std::string &text); // as a curve file: writes nothing
void IG_recordPoint(OB_Object *ob, const char *text);

// ---- Point arrays and the synchronised curve mode (point_arrays.cpp) -----------------------------
constexpr const char *IG_LOCAL_STREAM = "@IG_LOCALSTREAM_INDCO.";
// The point-array step of a local-stream container: reads the arrays when due and writes them as
// the curve file "<data name>.crv" on the RAM disk. 1 while the object has active curve data.
int IG_loadCurveData(OB_Object *ob, const char *dataName);
void IG_redrawLocalStream(OB_Object *ob);            // interprets the curve file
int IG_hasLocalStream(OB_Object *ob);                 // 1 with active curve data
// One element name of an array operand: "@CO_IGINDEX@" becomes the index, digits before
// "+@COFF_IGINDEX@" are added to it; other names stay as they are. 1, or 0 when out is too small.
int IG_arrayName(const char *pattern, int index, char *out, int size);
// A "BO_..._INDCO.n" container: with double buffering on, draws its curve file into the
// off-screen picture when the synchronisation counter moved and copies the picture into the view.
void IG_runSyncMode(OB_Object *ob, const char *name, const char *fileName);
void IG_registerSyncPoint(OB_Object *ob);             // page opening: the counter's process value
void IG_releaseBuffers(OB_Object *ob);                // destroy: the off-screen picture's pixels
