// The desktop's value table: its file, the special names and the function service.
#include "desktop/local_values.h"
#include "foundation/platform_files.h"
#include "foundation/settings.h"
#include "test_env.h"
#include "values/containers.h"
#include "values/dataserv.h"
#include "values/sysvars.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

class LocalValues : public ::testing::Test {
  protected:
    void SetUp() override {
        SYS_setWorkingDir(qpt::testDir().c_str());
        CO_resetStore();
    }
    void load(const std::string &text) {
        ASSERT_TRUE(qpt::writeFile(qpt::testDir() + "/init_ppo.ini", text));
        LDS_initTables();
    }
    std::string get(const char *name) {
        char out[LDS_VALUE_SIZE] = "";
        LDS_get(name, out);
        return out;
    }
    // A read as the web server makes it, on a thread marked as its own.
    std::string webRead(const char *name) {
        std::string value;
        std::thread t([&] {
            SYS_markWebServerThread();
            char out[LDS_VALUE_SIZE] = "";
            LDS_readValue(out, name);
            value = out;
        });
        t.join();
        return value;
    }
    std::string result() {
        char out[LDS_RESULT_SIZE];
        return LDS_readNamed("QPLib.GetFncResult", out, sizeof out) ? out : "(none)";
    }
    void params(std::initializer_list<std::pair<const char *, const char *>> slots) {
        for (const auto &s : slots)
            ASSERT_EQ(LDS_writeNamed("127.0.0.1", s.second, s.first), 1) << s.first;
    }
};

TEST_F(LocalValues, TheFileFillsTheTable) {
    load("\xEF\xBB\xBF# a comment\r\nSpeed=12\r\n\r\nName=A=B\r\nno equals sign\n");
    EXPECT_EQ(LDS_count(), 2);
    EXPECT_EQ(get("speed"), "12") << "names are found without regard to case";
    EXPECT_EQ(get("Name"), "A=B") << "split at the first '='";
    // A broken mark is a value line as it stands, without the comment test.
    load("\xEF#x=1\nY=2\n");
    EXPECT_EQ(LDS_count(), 2);
    load(std::string("\xFF\xFEX=1\n"));
    EXPECT_EQ(LDS_count(), 0) << "UTF-16 is refused";
    EXPECT_EQ(get("X"), "0");
}

TEST_F(LocalValues, UnknownNamesAnswerZeroAndOnlyTheEngineAddsThem) {
    load("A=1\n");
    EXPECT_EQ(webRead("FromBrowser"), "0");
    EXPECT_EQ(LDS_count(), 1) << "a web read added a name";
    EXPECT_EQ(get("FromPage"), "0");
    EXPECT_EQ(LDS_count(), 2);
    EXPECT_EQ(std::string(LDS_readValueRotating("A")), "1");
    // Long values are cut to 255 characters.
    LDS_set("Long", std::string(300, 'x').c_str());
    EXPECT_EQ(get("Long").size(), 255u);
    // The table holds a bounded number of names: beyond it nothing is kept, reads still answer.
    for (int i = LDS_count(); i < LDS_MAX_ENTRIES + 5; ++i)
        LDS_set(("N" + std::to_string(i)).c_str(), "v");
    EXPECT_EQ(LDS_count(), LDS_MAX_ENTRIES);
    EXPECT_EQ(get("Beyond"), "0");
    EXPECT_EQ(LDS_count(), LDS_MAX_ENTRIES);
}

TEST_F(LocalValues, TheTouchSwitchFollowsOnlyTheMachineItself) {
    load("");
    LDS_registerServer();
    SV_setTouchDisabled(0);
    EXTDS_writeVal("QP_DisableTouch", "1", "192.0.2.7");
    EXPECT_EQ(SV_touchDisabled(), 0) << "another machine cannot switch touch input off";
    EXTDS_writeVal("QP_DisableTouch", "1", "127.0.0.1");
    EXPECT_EQ(SV_touchDisabled(), 1);
    char out[256];
    EXTDS_readVal("QP_DisableTouch", out);
    EXPECT_STREQ(out, "1");
    SV_setTouchDisabled(0);
    EXTDS_setServer(nullptr);
}

TEST_F(LocalValues, FunctionsAnswerAnItemList) {
    load("");
    params({{"Param_0", "add"}, {"Param_2", "2"}, {"Param_3", "40"}});
    const std::string sum = result();
    EXPECT_NE(sum.find("<item_list_size>1</item_list_size>"), std::string::npos) << sum;
    EXPECT_NE(sum.find("<i><n></n><v>42</v></i>"), std::string::npos) << sum;

    params({{"Param_0", "mult"}, {"Param_2", "6"}, {"Param_3", "7"}, {"Param_4", "a<b&c"}});
    EXPECT_NE(result().find("<n>a&lt;b&amp;c</n><v>42</v>"), std::string::npos) << "names and values are escaped";

    // WriteContainer with a text in Param_5 and nothing above it: two items.
    params({{"Param_0", "WriteContainer"}, {"Param_2", "Box"}, {"Param_3", "7"}, {"Param_4", "written"}, {"Param_5", "value"}});
    const std::string written = result();
    EXPECT_NE(written.find("<item_list_size>2</item_list_size>"), std::string::npos) << written;
    EXPECT_NE(written.find("<i><n>written</n><v>1</v></i><i><n>value</n><v>7</v></i>"), std::string::npos) << written;
    char box[256];
    CO_readValue("Box", box);
    EXPECT_STREQ(box, "7");

    params({{"Param_0", "ReadContainer"}, {"Param_2", "Box"}});
    EXPECT_NE(result().find("<v>7</v>"), std::string::npos);

    params({{"Param_0", "nothing"}});
    EXPECT_EQ(result(), "(none)") << "an unknown function has no reply";
    EXPECT_EQ(LDS_writeNamed("127.0.0.1", "x", "Param_12"), 0) << "slots 0 to 9";
    EXPECT_EQ(LDS_writeNamed("127.0.0.1", std::string(256, 'x').c_str(), "Param_3"), 0) << "a slot holds 255";
    // Without a connection a parameter name is an ordinary table value.
    EXPECT_EQ(LDS_writeNamed(nullptr, "add", "Param_0"), 1);
    EXPECT_EQ(get("Param_0"), "add");
}

} // namespace
