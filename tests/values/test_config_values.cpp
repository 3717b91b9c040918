// Configuration values: names and keys, the file in both forms, the control variables, the
// passwords, and a save that fails and is tried again.
#include "values/config_values.h"

#include "foundation/heaps.h"
#include "foundation/platform_system.h"
#include "foundation/settings.h"
#include "foundation/strings.h"
#include "test_env.h"
#include "values/containers.h"
#include "values/sysvars.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

class ConfigValues : public ::testing::Test {
  protected:
    std::string dir = qpt::testDir() + "/conf/";
    void SetUp() override {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        useFile("panel.ini", "");
    }
    void TearDown() override {
        QP_Settings.config_file[0] = 0;
    }
    // The file's text, then an engine reset that loads it into fresh items.
    void useFile(const std::string &name, const std::string &text) {
        if (!text.empty()) {
            ASSERT_TRUE(qpt::writeFile(dir + name, text));
        }
        STR_copy(QP_Settings.config_file, (dir + name).c_str(), sizeof QP_Settings.config_file);
        MU_clearHeap2();
        CO_forgetStore();
        CO_resetStore();
    }
    static std::string read(const char *name) {
        const char *v = CONF_readValue(name);
        return v ? v : "<null>";
    }
};

TEST_F(ConfigValues, FileFormsRoundTrip) {
    for (const char *name : {"panel.ini", "panel.CSV"}) {
        const char sep = std::string(name).find(".CSV") != std::string::npos ? ';' : '=';
        const std::string s(1, sep);
        useFile(name, "# comment\r\nQP_Config.Panel" + s + "north\r\nx\nQP_Config.Empty" + s + "\nQP_Config_Counter" + s +
                          "7\n#EOF\n");
        EXPECT_EQ(read("QP_Config.PANEL"), "north") << name;
        EXPECT_EQ(read("QP_Config.Empty"), "");
        EXPECT_EQ(read("QP_Config_Counter"), "7") << "a control variable read from the file";
        EXPECT_EQ(read("QP_Config.Fresh"), "") << "a first read creates an empty item";
        EXPECT_EQ(CONF_onWrite("QP_Config_Under", "u"), 1);
        EXPECT_EQ(read("QP_Config.Under"), "u") << "the dotted form finds it";
        ASSERT_EQ(CONF_save(), 1);
        const std::string file = qpt::readFile(dir + name);
        EXPECT_EQ(file.rfind("# Quillpane Config\n#\n", 0), 0u) << file;
        EXPECT_NE(file.find("QP_Config.Panel" + s + "north\n"), std::string::npos) << file;
        EXPECT_NE(file.find("QP_Config.Fresh" + s + "\n"), std::string::npos) << file;
        EXPECT_NE(file.find("QP_Config.Start.URL" + s + "http://127.0.0.1/\n"), std::string::npos) << file;
        EXPECT_EQ(file.find("QP_Config_"), std::string::npos) << "underscore names are not saved";
        EXPECT_EQ(file.substr(file.size() - 5), "#EOF\n");
        // Loading the saved file reproduces the items.
        useFile(name, "");
        EXPECT_EQ(read("QP_Config.Panel"), "north");
        EXPECT_EQ(read("QP_Config.Fresh"), "");
    }
    // A file that names itself to be loaded ends after a few rounds.
    useFile("loop.ini", "QP_Config_LoadFile=" + dir + "loop.ini\nQP_Config.Loop=1\n");
    EXPECT_EQ(read("QP_Config.Loop"), "1");
}

TEST_F(ConfigValues, NamesAndValuesAreBounded) {
    EXPECT_EQ(CONF_readValue("QP_Config"), nullptr) << "too short for a key";
    EXPECT_EQ(CONF_readValue("QP_Config."), nullptr);
    EXPECT_EQ(CONF_readValue("QP_ConfigXPanel"), nullptr) << "no separator";
    EXPECT_EQ(CONF_onWrite("QP_ConfigXPanel", "1"), 0);
    // Items are cut to their key's size: 256 for the start URL, 40 for credentials, else 32.
    const std::string longText(400, 'a');
    CONF_onWrite("QP_Config.Start.URL", longText.c_str());
    CONF_onWrite("QP_Config.WWW_user", longText.c_str());
    CONF_onWrite("QP_Config.Other", longText.c_str());
    EXPECT_EQ(read("QP_Config.Start.URL").size(), 256u);
    EXPECT_EQ(read("QP_Config.WWW_user").size(), 40u);
    EXPECT_EQ(read("QP_Config.Other").size(), 32u);
    // The start timeout takes only a decimal number of 0 or more.
    for (const char *bad : {"abc", "-3", "12x", ""}) {
        CONF_onWrite("QP_Config.Start.Timeout", bad);
        EXPECT_EQ(read("QP_Config.Start.Timeout"), "10") << bad;
    }
    CONF_onWrite("QP_Config.Start.Timeout", "4");
    EXPECT_EQ(read("QP_Config.Start.Timeout"), "4");
    CONF_setReady(1);
    EXPECT_EQ(read("QP_Config_Counter"), "4") << "the countdown starts at the timeout";
    CONF_setReady(0);
    EXPECT_EQ(read("QP_Config_Counter"), "-10");
}

TEST_F(ConfigValues, PasswordsReadAsSetAndReachTheCredentials) {
    CFG_setCredentials(0, "", "");
    CONF_onWrite("QP_Config_Ready", "1"); // the credentials flag: the keys set the engine's pair
    EXPECT_EQ(read("QP_Config.WWW_pass"), "0");
    CONF_onWrite("QP_Config.WWW_user", "op");
    CONF_onWrite("QP_Config.WWW_pass", "s3cret");
    EXPECT_EQ(read("QP_Config.WWW_pass"), "1");
    char user[40], pass[40];
    CFG_copyCredentials(0, user, pass);
    EXPECT_STREQ(user, "op");
    EXPECT_STREQ(pass, "s3cret");
    char copy[40];
    EXPECT_EQ(CONF_copyItem("WWW_pass", copy, sizeof copy), 1) << "other modules read the text itself";
    EXPECT_STREQ(copy, "s3cret");
    ASSERT_EQ(CONF_save(), 1);
    struct stat st {};
    ASSERT_EQ(stat((dir + "panel.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    CFG_setCredentials(0, "", "");
}

TEST_F(ConfigValues, BacklightGoesOffAfterItsTimeout) {
    SYS_publishVariables();
    auto backlight = [] {
        char out[CO_VALUE_SIZE] = "";
        CO_readValue("QP_Backlight", out);
        return std::string(out);
    };
    CO_writeValue("QP_Backlight", "1");
    CONF_checkBacklightTimeout(2);
    EXPECT_EQ(backlight(), "1") << "no time-out configured";
    CONF_onWrite("QP_Config.LCD.BLITimeout", "2");
    CONF_checkBacklightTimeout(1);
    EXPECT_EQ(backlight(), "1");
    CONF_checkBacklightTimeout(2);
    EXPECT_EQ(backlight(), "0");
    CO_writeValue("QP_Backlight", "1");
}

// A save that fails leaves the request and the change marked: the next cycle saves.
TEST_F(ConfigValues, FailedSaveIsTriedAgain) {
    CONF_onWrite("QP_Config.Panel", "south");
    CONF_onWrite("QP_Config_Save", "2"); // a save request above 1 marks the items changed
    EXPECT_EQ(read("QP_Config_Modified"), "1");
    // A folder where the temporary file must go makes the save fail, even for root.
    std::filesystem::create_directories(dir + "panel.ini.tmp/x");
    CONF_service();
    EXPECT_EQ(read("QP_Config_Modified"), "1");
    EXPECT_EQ(read("QP_Config_Save"), "2");
    std::filesystem::remove_all(dir + "panel.ini.tmp");
    CONF_service();
    EXPECT_EQ(read("QP_Config_Modified"), "0");
    EXPECT_NE(qpt::readFile(dir + "panel.ini").find("QP_Config.Panel=south\n"), std::string::npos);
}

} // namespace
