#include "os_cosstring.h"

#include <gtest/gtest.h>

TEST(SStrCpy, CopiesAndTruncates)
{
    char sz[4];
    SStrCpy(sz, sizeof(sz), "abc");
    EXPECT_STREQ(sz, "abc");
    SStrCpy(sz, sizeof(sz), "abcd");
    EXPECT_STREQ(sz, "abc");
}
