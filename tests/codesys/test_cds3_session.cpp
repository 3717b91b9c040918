// CODESYS V3 session: the pointer queue keeps events in the order they came, and the
// visualisation's configuration files fill the start page's parameters.
#include "codesys/cds3_internal.h"
#include "comm/html_list.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> queued() {
    const CDS3_Session &s = CDS3_session();
    std::vector<std::string> out;
    for (int i = 0; i < s.pointerCount; ++i) {
        const CDS3_PointerEvent &e = s.pointer[(s.pointerHead + i) % CDS3_POINTER_QUEUE];
        out.push_back(std::string(e.kind == 0 ? "down " : e.kind == 1 ? "up " : "move ") + std::to_string(e.x) + "," +
                      std::to_string(e.y));
    }
    return out;
}

TEST(Cds3Session, PointerEventsKeepTheirOrderAndAReleaseIsNeverDropped) {
    CDS3_Session &s = CDS3_session();
    s = CDS3_Session{};
    CDS3_queueMouseEvent(0, 1, 1);
    EXPECT_TRUE(queued().empty()) << "nothing is queued before registration";
    s.registered = 1;
    CDS3_queueMouseEvent(0, 5, 5);
    CDS3_queueMouseEvent(2, 6, 6);
    CDS3_queueMouseEvent(2, 7, 7); // moves in a row keep the last position
    CDS3_queueMouseEvent(1, 7, 7);
    CDS3_queueMouseEvent(2, 8, 8); // a move after the release does not take its place
    EXPECT_EQ(queued(), (std::vector<std::string>{"down 5,5", "move 7,7", "up 7,7", "move 8,8"}));

    // A full queue drops moves first: a release still gets in.
    s.pointerCount = 0;
    for (int i = 0; i < CDS3_POINTER_QUEUE; ++i) CDS3_queueMouseEvent(i % 2 ? 0 : 2, i, i);
    CDS3_queueMouseEvent(2, 999, 999);
    EXPECT_EQ(queued().back(), "down 63,63") << "a move into a full queue is dropped";
    CDS3_queueMouseEvent(1, 500, 500);
    const auto q = queued();
    ASSERT_EQ(int(q.size()), CDS3_POINTER_QUEUE);
    EXPECT_EQ(q.back(), "up 500,500");
    EXPECT_EQ(q[0], "down 1,1") << "the oldest move made room";
    s = CDS3_Session{};
}

TEST(Cds3Session, ConfigurationFilesFillTheStartPageParameters) {
    HL_reset();
    HL_setInUse(1);
    EXPECT_EQ(CDS3_readJsonConfig("main.htm"), 0) << "neither file exists";
    ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/webvisu_js.cfg.json",
                               "{\n\"StartVisu\" : \"Visu1\",\n\"UPDATERATE\": 200,\"bestFit\":false\n}\n"));
    EXPECT_EQ(CDS3_readJsonConfig("main.htm"), 1);
    EXPECT_STREQ(HL_value("MainTEQName"), "Visu1");
    EXPECT_STREQ(HL_value("Period"), "200");
    EXPECT_STREQ(HL_value("BESTFIT"), "false");
    // The page's own file comes first.
    ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/main.cfg.json", "{ \"UpdateRate\": 150, \"Application\": \"App2\" }"));
    HL_reset();
    HL_setInUse(1);
    EXPECT_EQ(CDS3_readJsonConfig("main.htm"), 0) << "no start visualisation named";
    EXPECT_STREQ(HL_value("Period"), "150");
    EXPECT_STREQ(HL_value("APPLICATION"), "App2");
    HL_reset();
}

} // namespace
