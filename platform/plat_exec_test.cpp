/*
 * Tests executable blocks by writing a tiny function into them and calling it, covering placement
 * below the limit, zeroed pages, rewriting code in place, restoring access after mprotect, many
 * distinct low blocks, and refusal of empty and oversized requests.
 */
#include "platform/plat_exec.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

typedef int (*IntFn)(void);

/* mov eax, imm32; ret */
static void writeReturn(uint8_t *p, int32_t v)
{
    p[0] = 0xB8;
    memcpy(p + 1, &v, 4);
    p[5] = 0xC3;
}

TEST(PlatExec, BlockLiesBelowTwoGiBAndIsZeroed)
{
    const size_t size = 0x10000;
    uint8_t *p = (uint8_t *)platExecAlloc(size);
    ASSERT_NE(p, nullptr);
    EXPECT_LE((uintptr_t)p + size, (uintptr_t)PLAT_EXEC_LIMIT);
    // Samples the first byte of each 4096-byte stretch, one per page when pages are at least that
    // large.
    for (size_t i = 0; i < size; i += 4096)
        EXPECT_EQ(p[i], 0);
    EXPECT_EQ(platExecFree(p, size), 0);
}

TEST(PlatExec, WrittenCodeRunsAndCanBeRewritten)
{
    uint8_t *p = (uint8_t *)platExecAlloc(100);
    ASSERT_NE(p, nullptr);
    writeReturn(p, 42);
    EXPECT_EQ(((IntFn)p)(), 42);
    writeReturn(p, -7);
    EXPECT_EQ(((IntFn)p)(), -7);
    EXPECT_EQ(platExecFree(p, 100), 0);
}

TEST(PlatExec, ProtectRestoresWriteAndExecute)
{
    uint8_t *p = (uint8_t *)platExecAlloc(8192);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(mprotect(p, 8192, PROT_READ), 0);
    // Offset 4100 and the 10 bytes after it lie in the second page, so only that page regains
    // write and execute access before the code is written and run there.
    EXPECT_EQ(platExecProtect(p + 4100, 10), 0);
    writeReturn(p + 4100, 9);
    EXPECT_EQ(((IntFn)(p + 4100))(), 9);
    EXPECT_EQ(platExecFree(p, 8192), 0);
}

TEST(PlatExec, ManyBlocksStayLowAndDistinct)
{
    // Sixty-four blocks of 128 KiB each; each block returns its own index, so shared or
    // overlapping blocks would show up as a wrong result.
    enum { N = 64, SIZE = 0x20000 };
    uint8_t *blocks[N];
    for (int i = 0; i < N; i++) {
        blocks[i] = (uint8_t *)platExecAlloc(SIZE);
        ASSERT_NE(blocks[i], nullptr) << i;
        EXPECT_LE((uintptr_t)blocks[i] + SIZE, (uintptr_t)PLAT_EXEC_LIMIT);
        writeReturn(blocks[i], i);
    }
    for (int i = 0; i < N; i++)
        EXPECT_EQ(((IntFn)blocks[i])(), i);
    for (int i = 0; i < N; i++)
        EXPECT_EQ(platExecFree(blocks[i], SIZE), 0);
}

TEST(PlatExec, RefusesEmptyAndHugeRequests)
{
    EXPECT_EQ(platExecAlloc(0), nullptr);
    // 3 GiB exceeds half the limit, which platExecAlloc refuses before it maps anything.
    EXPECT_EQ(platExecAlloc(0xC0000000u), nullptr);
    EXPECT_EQ(platExecFree(nullptr, 10), 0);
}
