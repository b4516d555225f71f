/*
 * Checks how jovCodeRoom keeps code room in the test's 0x800-byte code areas. When the current
 * area has too little left, it starts a new area, links it to the old one and ends the old code
 * with a jump to the new, so code written across the boundary still runs. A request that no area
 * can hold fails and changes nothing.
 */
#include "jov/fth/fth_test_dis.h"
#include "jov/fth/fth_test_env.h"
#include "jov/host/host.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string>

namespace {

class CodeArea : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(fthtest::start(0x800), 0); }
    void TearDown() override { fthtest::stop(); }
};

/* objdump's reading of the first instruction of code at address at. */
std::string objdumpOne(const uint8_t *code, size_t n, uint32_t at)
{
    std::vector<fthtest::Ins> all = fthtest::objdumpAt(code, n, at);
    return all.empty() ? std::string() : all[0].text;
}

} // namespace

TEST_F(CodeArea, RoomBelowTheReserveMovesToANewAreaThatTheOldOneJumpsTo)
{
    // The rows pin the boundary: with 20 asked, 20 left grows and 21 does not; with 1 asked, 6
    // left grows and 7 does not.
    struct Case {
        uint32_t left, ask;
        bool grows;
    } cases[] = {
        { 20, 20, true }, { 21, 20, false }, { 7, 1, false }, { 6, 1, true }, { 6, 6, true }, { 600, 512, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + " left, " + std::to_string(c.ask) + " asked");
        uint32_t oldBase = fth_glob.chunkBase, count = fth_glob.chunkCount;
        fth_glob.here = oldBase + 0x800 - c.left;
        uint32_t at = fth_glob.here;
        ASSERT_EQ(jovCodeRoom(c.ask), 0);
        if (!c.grows) {
            EXPECT_EQ(fth_glob.here, at);
            EXPECT_EQ(fth_glob.chunkCount, count);
            continue;
        }
        // A new area starts with two cells, the old area's base and the area size, so code begins
        // 8 bytes in; the old position now holds a 5-byte jump there.
        uint32_t base = fth_glob.chunkBase;
        EXPECT_EQ(fth_glob.chunkCount, count + 1);
        EXPECT_EQ(fth_glob.here, base + 8);
        EXPECT_EQ(fth_glob.hereCommit, base + 8);
        EXPECT_EQ(fth_glob.chunkHead, base);
        EXPECT_EQ(((const uint32_t *)base)[0], oldBase) << "the new area links the older one";
        EXPECT_EQ(((const uint32_t *)base)[1], 0x800u);
        char want[32];
        snprintf(want, sizeof want, "jmp 0x%x", base + 8);
        EXPECT_EQ(objdumpOne((const uint8_t *)at, 5, at), want);
        EXPECT_LE(fth_glob.chunkLow, base);
        EXPECT_GE(fth_glob.chunkHigh, base + 0x800);
        EXPECT_LE(fth_glob.chunkHigh, 0x80000000u) << "areas lie below 2 GiB";
    }
}

TEST_F(CodeArea, CodeRunsOnAcrossTheJump)
{
    /* mov eax,5 at the end of the old area, then the jump, then push it and return in the new */
    fth_glob.here = fth_glob.chunkBase + 0x800 - 12;
    // Five bytes are written 12 from the end, leaving 7, which is too little for the 16 asked.
    uint32_t start = fth_glob.here;
    const uint8_t movEax[] = { 0xB8, 5, 0, 0, 0 };
    memcpy((void *)fth_glob.here, movEax, 5);
    fth_glob.here += 5;
    ASSERT_EQ(jovCodeRoom(16), 0);
    const uint8_t pushRet[] = { 0x83, 0xEB, 0x04, 0x89, 0x03, 0xC3 };
    memcpy((void *)fth_glob.here, pushRet, 6);
    fth_glob.here += 6;
    fth_glob.hereCommit = fth_glob.here;
    fthExecCode(start);
    EXPECT_EQ(fthtest::stack(), std::vector<int32_t>{ 5 });
}

TEST_F(CodeArea, ARequestNoAreaCanHoldFails)
{
    // Asking for the whole area after its 8-byte header fails, while one byte less succeeds.
    uint32_t count = fth_glob.chunkCount, here = fth_glob.here;
    EXPECT_EQ(jovCodeRoom(0x800 - 8), FTH_E_DIC_FULL);
    EXPECT_EQ(fth_glob.lastErr, FTH_E_DIC_FULL);
    EXPECT_EQ(fth_glob.chunkCount, count);
    EXPECT_EQ(fth_glob.here, here);
    EXPECT_EQ(jovCodeRoom(0x800 - 9), 0);
}
