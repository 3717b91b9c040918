// Trend graph content: the data source's dispatch, curve texts, point arrays and the recorder.
#include "painters/trend_graph.h"

#include "engine/operands.h"
#include "foundation/strings.h"
#include "graphics/fonts.h"
#include "hmi/trends.h"

#include <cstring>

namespace {
bool isTrendSource(const char *name) {
    return STR_startsWith("@MACROActiveTrends.", name) || STR_startsWith("@MACROOFTActiveTrends.", name) ||
           STR_startsWith("@MACROOFSTActiveTrends.", name) || STR_startsWith("ROFST_Edit_INDCO.", name);
}
} // namespace

void IG_showSource(OB_Object *ob, int full, int kind, const char *text) {
    (void)full;
    if (!text) return;
    if (kind == SRC_KIND_CO && isTrendSource(text)) {
        EM_openView(ob, text);
        return;
    }
}

void IG_repaintContent(OB_Object *ob, int full, int kind, const char *text) {
    if (!text) return;
    if (kind == SRC_KIND_CO && isTrendSource(text)) EM_drawView(ob, full);
}

void IG_runCurveText(OB_Object *, const char *, int) {}
int IG_runCurveFile(OB_Object *, const char *) { return 0; }
void IG_recordPoint(OB_Object *, const char *) {}
int IG_loadCurveData(OB_Object *, const char *) { return 0; }
void IG_releaseCurveData(OB_Object *) {}
