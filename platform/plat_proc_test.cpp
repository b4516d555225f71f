/*
 * Checks that the path is absolute, names the test binary and matches strlen, and that an 8-byte
 * buffer gets the first 7 bytes while the full length is still returned.
 */
#include "platform/plat_proc.h"

#include <gtest/gtest.h>
#include <string.h>
#include <stdlib.h>

TEST(PlatProc, ExePathNamesThisProgram)
{
    char buf[4096];
    int len = platExePath(buf, sizeof buf);
    ASSERT_GT(len, 0);
    EXPECT_EQ((size_t)len, strlen(buf));
    EXPECT_EQ(buf[0], '/');
    EXPECT_NE(strstr(buf, "platform_test"), nullptr) << buf;
}

TEST(PlatProc, ExePathTruncatesToBuffer)
{
    char full[4096], small[8];
    int len = platExePath(full, sizeof full);
    ASSERT_GT(len, 8);
    memset(small, 'x', sizeof small);
    EXPECT_EQ(platExePath(small, sizeof small), len);
    EXPECT_EQ(strlen(small), 7u);
    EXPECT_EQ(0, memcmp(small, full, 7));
}

static void atExitMark() { _exit(0); }

TEST(PlatProc, AtExitRunsAtExit)
{
    // The registered function calls _exit(0), so a status of 0 rather than 3 shows that it ran
    // during exit.
    EXPECT_EXIT({ platAtExit(atExitMark); exit(3); }, testing::ExitedWithCode(0), "");
}
