// The public header compiles as C and gives a C host the same layout.
#include <gtest/gtest.h>

extern "C" int qpt_cHostCheck(void);

TEST(CHeader, CHostSeesTheSameInterface) {
    EXPECT_EQ(qpt_cHostCheck(), 1);
}
