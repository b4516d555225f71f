/*
 * Checks the default word and its clear top bit, then that setting a word returns the previous
 * one; the default is put back afterwards.
 */
#include "platform/plat_os.h"

#include <gtest/gtest.h>

TEST(PlatOs, ReportsTheSetVersion)
{
    EXPECT_EQ(platOsVersion(), (uint32_t)PLAT_OS_DEFAULT_VERSION);
    EXPECT_EQ(platOsVersion() & 0x80000000u, 0u);
    EXPECT_EQ(platOsSetVersion(0xC0000A04u), (uint32_t)PLAT_OS_DEFAULT_VERSION);
    EXPECT_EQ(platOsVersion(), 0xC0000A04u);
    platOsSetVersion(PLAT_OS_DEFAULT_VERSION);
}
