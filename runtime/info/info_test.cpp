/* The system kind from the version the platform reports. */
#include "runtime/info/info.h"
#include "platform/plat_os.h"

#include <gtest/gtest.h>

TEST(Info, OsTypeFromTheVersion)
{
    // Each version goes through infoOsType: bit 31 set gives 0x1000A; otherwise a low byte under 4
    // gives 10, as with 0x04000003; anything else gives 0x2000A.
    struct Os { uint32_t version, want; } kOs[] = {
        {0x0A280105, 0x2000A}, {0x05650004, 0x2000A}, {0x04000003, 10}, {0xC0000A04, 0x1000A},
    };
    for (const auto &c : kOs) {
        platOsSetVersion(c.version);
        EXPECT_EQ(infoOsType(), c.want) << std::hex << c.version;
    }
    platOsSetVersion(PLAT_OS_DEFAULT_VERSION);
    EXPECT_EQ(infoOsType(), 0x2000Au);
}
