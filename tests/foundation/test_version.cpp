/*
 * Checks the engine name, a dotted version and an 11-character build date.
 */
#include "foundation/version.h"

#include <gtest/gtest.h>
#include <cstring>

TEST(Version, TextsAreFilled) {
    EXPECT_STREQ(VER_engineName(), "Quillpane");
    EXPECT_NE(std::strchr(VER_versionText(), '.'), nullptr);
    EXPECT_EQ(std::strlen(VER_buildDate()), 11u);
}
