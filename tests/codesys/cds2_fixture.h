// CODESYS V2 conversion fixture: a page XML converted onto the RAM disk and read back through
// the engine's TEQ reader into plain records of its objects (PLC-ID, geometry, actions,
// repaints), with helpers that write page XML.
#pragma once

#include "codesys/cds2.h"
#include "codesys/cds2_client.h"
#include "codesys/teq_writer.h"
#include "comm/html_list.h"
#include "engine/action_exec.h"
#include "engine/painter_factory.h"
#include "engine/painter_lists.h"
#include "foundation/ramdisk.h"
#include "foundation/strings.h"
#include "ram_files.h"
#include "teq_page.h"
#include "value_stores.h"
#include "values/containers.h"
#include "values/process_points.h"
#include "values/value_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qpt_cds2 {

// PLC-IDs of the writer's page objects.
constexpr int kRect = 20, kText = 26, kInput = 24, kButton = 22, kOval = 29, kPolygon = 30, kPolyline = 34,
              kEvent = 27, kImage = 25;

struct Action {
    int event, type, dstKind;
    std::string dst;
    int srcKind;
    std::string src;
    std::vector<std::string> extra;
};
struct Repaint {
    int type, kind;
    std::string text;
};
struct Obj {
    int plcId, x, y, w, h;
    uint32_t interior, outline;
    std::vector<Action> actions;
    std::vector<Repaint> repaints;

    const Repaint *repaint(int type) const {
        for (const Repaint &r : repaints)
            if (r.type == type) return &r;
        return nullptr;
    }
    bool writes(const std::string &destination) const {
        for (const Action &a : actions)
            if (a.dst == destination) return true;
        return false;
    }
};

inline std::string text(const SRC_Operand &o) {
    return o.kind == 11 || !o.text ? std::string() : std::string(o.text);
}

inline void ramFile(const char *name, const std::string &bytes) {
    ASSERT_TRUE(qpt::writeRamFile(name, bytes)) << name;
}

inline std::string ramBytes(const char *name) {
    return qpt::readRamFile(name);
}

// A page of 400 x 300 with variables and elements.
inline std::string page(const std::string &elements, const std::string &variables = "") {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visualisation>\n<size>401,301</size>\n"
           "<variablelist>\n" + variables + "</variablelist>\n" + elements + "</visualisation>\n";
}

inline std::string variable(const char *name, const char *address) {
    return std::string("<variable name=\"") + name + "\">" + address + "</variable>\n";
}

// A "simple" element: a shape, its rectangle and further properties.
inline std::string simple(const char *shape, const char *rect, const std::string &more = "") {
    return std::string("<element type=\"simple\">\n<simple-shape>") + shape + "</simple-shape>\n<rect>" + rect +
           "</rect>\n<has-inside-color>true</has-inside-color><has-frame-color>true</has-frame-color>\n" + more +
           "</element>\n";
}

inline std::string expr(const char *property, const std::string &tokens) {
    return std::string("<") + property + "><expr>" + tokens + "</expr></" + property + ">\n";
}

// A CODESYS V2 session on fresh stores and an empty RAM disk, the page writer put back after it.
class Cds2Session : public ::testing::Test {
  protected:
    void SetUp() override {
        qpt::resetValueStores();
        qpt::resetPageReader();
        TEQ_setReaderState(105);
        RA_purge(nullptr);
        HL_paramsLoaded = 1;
        CDS_createSession();
    }
    void TearDown() override {
        CDS_destroySession();
        CODESYSTEQWRITER_setPageMode(0);
        CODESYSTEQWRITER_setNameRule(nullptr);
        CODESYSTEQWRITER_setViewSize(0, 0); // the writer keeps the largest page size it has written
    }
};

class Cds2Conversion : public Cds2Session {
  protected:
    void SetUp() override {
        Cds2Session::SetUp();
        PPO_setValuesValid(1);
    }
    void TearDown() override {
        PPO_setAccessMode(VAM_HOST);
        Cds2Session::TearDown();
    }

    // Converts the page as "name.xml" and reads the page it became; the page's objects.
    std::vector<Obj> convert(const std::string &xml, const char *name = "p") {
        std::vector<Obj> objects;
        RA_delete((std::string(name) + ".teq").c_str());
        ramFile((std::string(name) + ".xml").c_str(), xml);
        char path[RA_NAME_SIZE];
        STR_copy(path, name, sizeof path);
        const int r = CDS_convertPage(path);
        EXPECT_EQ(r, 0);
        if (r != 0) return objects;
        teq = ramBytes(path);
        qpt::resetPageReader();
        TEQ_setPagePath(path);
        RES_Handle h = qpt::openPageStream(teq.data(), teq.size());
        EXPECT_EQ(TEQ_loadFile(h), 0) << "the converted page reads back whole";
        MEMS_close(h);
        for (int id = 0; id < OB_getCount(); id++) {
            OB_Object *ob = OB_getObj(id);
            if (!ob) continue;
            Obj o{ob->plcId, ob->x, ob->y, ob->width, ob->height, ob->interiorColour, ob->outlineColour, {}, {}};
            const ACT_List *l = OB_listOf(ob);
            for (int i = 0; l && i < l->actionCount; i++) {
                const ACT_Record &a = l->actions[i];
                Action x{a.event, a.type, a.dst.kind, text(a.dst), a.src.kind, text(a.src), {}};
                for (int k = 0; k < a.extraCount; k++) x.extra.push_back(text(a.extra[k]));
                o.actions.push_back(x);
            }
            for (int i = 0; l && i < l->repaintCount; i++)
                o.repaints.push_back({l->repaints[i].type, l->repaints[i].op.kind, text(l->repaints[i].op)});
            objects.push_back(o);
        }
        return objects;
    }
    std::vector<Obj> painters(const std::vector<Obj> &all, bool events = false) {
        std::vector<Obj> out;
        for (const Obj &o : all)
            if ((o.plcId == kEvent) == events) out.push_back(o);
        return out;
    }
    // Runs every event object's repaint actions, as a redraw does.
    void runEvents() {
        for (int id = 0; id < OB_getCount(); id++) {
            OB_Object *ob = OB_getObj(id);
            if (ob && ob->plcId == kEvent) OB_runActions(ob, OB_listOf(ob), REPAINT);
        }
    }
    std::string container(const std::string &name) {
        const char *v = CO_getValue(name.c_str());
        return v ? v : "";
    }
    std::string teq;
};

} // namespace qpt_cds2
