// The recent documents: what the list keeps (no secret, absolute paths), its order, its length,
// and the registry values it is kept in.
#include "desktop/recent_files.h"
#include "foundation/registry.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

std::string kept(const char *document) {
    char out[1024];
    MRU_keptForm(document, out, sizeof out);
    return out;
}

TEST(RecentFiles, AddressesKeepNoSecretAndFilesTheirWholePath) {
    const std::string cwd = std::filesystem::current_path().string();
    const struct {
        const char *document;
        std::string kept; // "" when not kept
    } cases[] = {
        {"http://plc/Start.html", "http://plc/Start.html"},
        {"https://op:s3cret@plc:8443/visu.html", "https://op@plc:8443/visu.html"},
        {"http://op@plc/a@b.html", "http://op@plc/a@b.html"}, // no password to leave out
        {"vnc://panel:5901/24/s3cret", "vnc://panel:5901/24"},
        {"http://plc/Start.html?user=op&pwd=s3cret", ""}, // a password in the query
        {"http://plc/Start.html?page=2", "http://plc/Start.html?page=2"},
        {"/srv/panel/Start.htm", "/srv/panel/Start.htm"},
        {"panel/../Start.html", cwd + "/Start.html"},
        {"link.URL", cwd + "/link.URL"},
        {"notes.txt", ""}, // opens nothing
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kept(c.document), c.kept) << c.document;
}

TEST(RecentFiles, NewestFirstTenAtMostKeptInTheRegistry) {
    REG_setProgram("Quillpane");
    MRU_load();
    EXPECT_EQ(MRU_count(), 0);
    for (int i = 1; i <= 12; ++i)
        ASSERT_EQ(MRU_add(("http://plc" + std::to_string(i) + "/Start.html").c_str()), 1);
    EXPECT_EQ(MRU_add("notes.txt"), 0);
    ASSERT_EQ(MRU_count(), MRU_SIZE);
    EXPECT_STREQ(MRU_entry(0), "http://plc12/Start.html");
    EXPECT_STREQ(MRU_entry(9), "http://plc3/Start.html");
    EXPECT_EQ(MRU_entry(10), nullptr);
    // Opened again: it moves to the top, once.
    ASSERT_EQ(MRU_add("http://plc5/Start.html"), 1);
    EXPECT_STREQ(MRU_entry(0), "http://plc5/Start.html");
    EXPECT_STREQ(MRU_entry(1), "http://plc12/Start.html");
    EXPECT_EQ(MRU_count(), MRU_SIZE);

    // The class library's section and names: "File1" is the newest.
    char value[256];
    ASSERT_GT(REG_readString(MRU_SECTION, "File1", value, sizeof value), 0);
    EXPECT_STREQ(value, "http://plc5/Start.html");
    ASSERT_GT(REG_readString(MRU_SECTION, "File10", value, sizeof value), 0);
    EXPECT_STREQ(value, "http://plc3/Start.html");
    EXPECT_LT(REG_readString(MRU_SECTION, "File11", value, sizeof value), 0);
    MRU_load(); // as the next start reads it
    ASSERT_EQ(MRU_count(), MRU_SIZE);
    EXPECT_STREQ(MRU_entry(0), "http://plc5/Start.html");

    // The menu's labels: numbered mnemonics, underscores kept as text, long ones shortened.
    char label[256];
    MRU_label(0, label, sizeof label);
    EXPECT_STREQ(label, "_1 http://plc5/Start.html");
    MRU_label(9, label, sizeof label);
    EXPECT_STREQ(label, "1_0 http://plc3/Start.html");
    ASSERT_EQ(MRU_add("/srv/my_panel/a_very_long_folder_name_for_the_project/and_another_one/Start.html"), 1);
    MRU_label(0, label, sizeof label);
    EXPECT_EQ(std::string(label).rfind("_1 /srv/my__panel/", 0), 0u) << label;
    EXPECT_NE(std::string(label).find("..."), std::string::npos) << label;
    EXPECT_NE(std::string(label).find("Start.html"), std::string::npos) << label;
}

} // namespace
