// TEQ pages come from controllers and outside editors: feed the reader arbitrary bytes, and
// seed pages with bytes changed at places the input chooses, so that painters, lists and
// conditions are reached without a corpus folder.
#include "engine/gestures.h"
#include "engine/objects.h"
#include "engine/painter_factory.h"
#include "engine/painter_lists.h"
#include "engine/teq_reader.h"
#include "foundation/heaps.h"
#include "values/process_points.h"
#include "tests/support/page_objects.h"
#include "tests/support/page_stream.h"
#include "tests/support/teq_bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// A painter class like the tests' one: loads its lists, nothing else.
int16_t fuzzPainterNotify(int16_t id, int32_t msg, int32_t arg, void *data) {
    ACT_List *l = OB_listOf(OB_getObj(id));
    if (msg == OB_MSG_DRAW && l) {
        for (int i = 0; i < l->actionCount; i++)
            OB_evalCondition(&l->actions[i].cond);
        RP_evalVisibility(OB_getObj(id), l->repaints, l->repaintCount);
    }
    return OB_defaultNotify(id, msg, arg, data);
}

OB_Object *loadFuzzPainter(RES_Handle h, OB_Object *templ) {
    return qpt::loadListsPainter(h, templ, fuzzPainterNotify);
}

using Bytes = qpt::TeqBytes;

std::vector<std::string> makeSeeds() {
    std::vector<std::string> seeds;
    Bytes minimal;
    minimal.v(105).b(22).b(1).b(2).b(3).b(35).b(255);
    seeds.push_back(minimal.s);

    Bytes painters;
    painters.v(105).b(16).pt(800, 600).b(6).b(9).b(8).b(7).b(31).b(2).b(32).v(0x13).v(12).sstr("Arial");
    painters.b(23).v(0x01 | 0x08 | 0x02).pt(10, 20).pt(30, 40).str("QpFuzzRectP").v(60);
    painters.v(0x45).v(0).v(1).v(0); // lists header with extension
    painters.v(2).v(1).v(1).v(2).op(5, "@FOCUS").op(3, "1").v(1).op(3, "E").leaf(4, "a", "3"); // action
    painters.v(2).v(0).v(2).op(1, "PPO").op(3, "x").v(0).v(0).v(COND_AND); // tree condition
    painters.v(0).v(1).leaf(1, "b", "1").v(0).v(2).v(3).v(COND_NOT).v(0).v(1).leaf(11, "c", "C");
    painters.v(2).v(0x40).v(2).v(8).v(4).b(0).b(0).b(0).b(1).v(11).v(4).b(0).b(0).b(1).b(0).v(52).op(3, "5");
    painters.v(0).v(1).v(0).b(11).b(1).b(2).b(3);
    painters.v(1).v(0).str("F1");
    painters.b(20).pt(0, 0).pt(1, 1).b(0).b(0).b(0).b(0).b(0).b(0).b(0).b(0).pt(0, 0).pt(1, 1).b(21);
    painters.b(27).b(1).str("Back.teq").b(35).b(255);
    seeds.push_back(painters.s);

    Bytes old;
    old.v(104).b(23).pt(1, 2).pt(3, 4).b(0).v(12).v(0).b(0).b(0).b(0).b(3).b(1).b(2).b(3).b(22).b(4).b(5).b(
        6);
    seeds.push_back(old.s);

    // The shape painters: a line, an oval with a pie and draw commands in a loop, a polygon
    // with a drag record, a polyline and a plain polyline.
    Bytes shapes;
    shapes.v(105).b(16).pt(400, 300).b(31).b(2);
    shapes.b(23).v(0x01).pt(10, 10).pt(40, 20).v(2).v(5).v(0).v(0).v(1).v(0).v(47).op(3, "2").v(0).pt(10, 30);
    shapes.b(23).v(0x01).pt(50, 10).pt(60, 40).v(7).v(5).v(0).v(4);
    shapes.v(0).v(2).v(53).op(5, "i").op(3, "").v(2).op(3, "0").op(3, "3");
    shapes.v(0).v(2).v(52).op(3, "Draw_Arc").op(3, "").v(6).op(3, "50").op(3, "50").op(5, "i").op(3, "").op(3, "90")
        .op(3, "-90");
    shapes.v(0).v(2).v(14).op(5, "i").op(3, "1").v(0);
    shapes.v(0).v(2).v(54).op(3, "").op(3, "").v(0);
    shapes.v(3).v(0).v(34).op(3, "90").v(0).v(47).op(3, "4").v(0).v(56).op(3, "30").v(0);
    shapes.b(23).v(0x01).pt(100, 100).pt(50, 50).v(8).v(5).v(0).v(1);
    shapes.v(0).v(3).v(46).op(5, "v").op(3, "").v(5).op(3, "0").op(3, "9").op(3, "0").op(3, "1").op(3, "10");
    shapes.v(1).v(0).v(54).op(3, "7").v(0).v(3).pt(100, 100).pt(150, 100).pt(100, 150);
    shapes.b(23).v(0x01).pt(200, 10).pt(50, 50).v(13).v(5).v(0).v(0).v(1).v(0).v(56).op(3, "45").v(0).v(2).pt(200, 10)
        .pt(250, 60);
    shapes.b(23).v(0x09).pt(10, 200).pt(50, 50).str("DefaultPolylineP").v(2).pt(10, 200).pt(60, 250);
    shapes.b(35).b(255);
    seeds.push_back(shapes.s);

    Bytes v99;
    v99.v(99).b(23).pt(1, 2).pt(3, 4).sstr("XMoireP").sstr("").b(0).b(0).b(0).b(2).b(0xAA).b(0xBB);
    v99.b(11).sstr("Arial").b(1).b(12).b(27).b(0).sstr("Front.teq");
    seeds.push_back(v99.s);
    return seeds;
}

void readPage(const uint8_t *data, size_t size) {
    // As the engine clears a view: the process-point list and the gesture records go with heap 1.
    GST_init();
    PPO_clearList();
    MU_initHeap1();
    OB_clearLayerBase();
    OB_resetTable();
    TEQ_setScale(1.0f, 0);
    VM_setLayerMode(VM_LAYER_MAIN);
    RES_Handle h = qpt::openPageStream(data, size);
    TEQ_loadFile(h);
    MEMS_close(h);
    for (int i = 0; i < OB_getCount(); i++)
        OB_notify(static_cast<uint16_t>(i), OB_MSG_DRAW, 0, nullptr);
    VM_loadLayers();
    VM_clearLayers();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::vector<std::string> seeds = makeSeeds();
    static bool registered = MP_setLoader("QpFuzzRectP", loadFuzzPainter);
    (void)registered;
    readPage(data, size);
    if (size == 0) return 0;
    // First byte: the seed page; then pairs of (position, byte) written over it; a pair with
    // position 255 cuts the page there.
    std::string page = seeds[data[0] % seeds.size()];
    for (size_t i = 1; i + 1 < size; i += 2) {
        if (data[i] == 255) {
            page.resize(data[i + 1] % (page.size() + 1));
            continue;
        }
        if (!page.empty()) page[data[i] % page.size()] = static_cast<char>(data[i + 1]);
    }
    readPage(reinterpret_cast<const uint8_t *>(page.data()), page.size());
    return 0;
}
