// The HTTP file commander's readers of the controller's listings: only plain names reach a pane,
// and a tree listing leads nowhere but below the local copy of the folder.
#include "hmi/file_commander.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FileListings, PaneTakesPlainNamesFoldersFirst) {
    using namespace std::string_literals;
    const std::string reply = "a.csv\r\n/Logs\r\n..\r\n/..\r\n.\r\nsub/x.txt\r\nb\\c\r\n\r\n/\r\n"
                              "hidden\0/../../etc/passwd\r\n/Recipes\nlast"s;
    EXPECT_EQ(HFT_paneListing(reply), "/Logs\n/Recipes\na.csv\nlast\n");
}

TEST(FileListings, TreeLinesMapBelowTheLocalFolderOrNowhere) {
    using namespace std::string_literals;
    const struct {
        std::string line, local;
    } cases[] = {
        {"/data/Recipes/a.rcp", "/copy/a.rcp"},
        {"/data/Recipes/2024/b.rcp", "/copy/2024/b.rcp"},
        {"/data/Recipes", ""},
        {"/data/Recipes/", ""},
        {"/data/RecipesX/a", ""},
        {"/data/Other/a", ""},
        {"/data/Recipes/../../etc/passwd", ""},
        {"/data/Recipes/./a", ""},
        {"/data/Recipes//a", ""},
        {"/data/Recipes/a\\..\\b", ""},
        {"/data/Recipes/a\0/../../x"s, ""},
        {"data/Recipes/a", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(HFT_treeTarget("/data/Recipes", "/copy", c.line), c.local) << c.line;
}

} // namespace
