/*
 * Table-driven checks of engine words, each row interpreted on a fresh stack and compared with its
 * expected stack, bottom to top, and its return code. The rows cover stack shuffling, cell and
 * sized fetches and stores, double-width multiply and divide with their overflow errors, and typed
 * access through the fth_rt.hasType hook, which the last test replaces with a double.
 */
#include "jov/fth/fth_test_env.h"

#include <gtest/gtest.h>

using namespace fthtest;
using Stack = std::vector<int32_t>;

namespace {

class FthWords : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(start(), 0); }
    void TearDown() override { stop(); }
};

struct Case {
    const char *text;
    Stack result;
    int rc;
};

void runCases(const Case *cases, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.text);
        fthStkReset();
        EXPECT_EQ(fthInterpret(c.text), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(stack(), c.result);
        } else {
            EXPECT_TRUE(stack().empty());   /* the reset after an error empties the stack */
        }
    }
}

// On little-endian x86 the first cell's lowest byte is 0x44 and its lowest half is 0x3344, which
// are what C@ and W@ read from it.
int32_t s_cells[4] = { 0x11223344, 0x55667788, 0, 0 };
int32_t s_null = 0;
int32_t s_ptr = 0;

} // namespace

TEST_F(FthWords, StackWords)
{
    /* the return-stack words act on their caller's return stack: inside a word */
    ASSERT_EQ(define("rstk", "Top >R 1 2 3 R> StkDiff"), 0);
    // Roll moves the item n cells below the top onto the top, so 7 8 9 2 Roll gives 8 9 7, and 0
    // or a negative n changes nothing; rstk ends with 3, the cells pushed between >R and R>.
    static const Case kCases[] = {
        { "1 2 Nip", { 2 }, 0 },
        { "1 2 3 Rot", { 2, 3, 1 }, 0 },
        { "1 2 3 RevRot", { 3, 1, 2 }, 0 },
        { "1 2 StkLDup", { 1, 2, 1, 2 }, 0 },
        { "1 2 3 4 StkLOver", { 1, 2, 3, 4, 1, 2 }, 0 },
        { "1 2 3 4 StkLSwap", { 3, 4, 1, 2 }, 0 },
        { "7 8 1 Roll", { 8, 7 }, 0 },
        { "7 8 9 2 Roll", { 8, 9, 7 }, 0 },
        { "6 7 8 9 3 Roll", { 7, 8, 9, 6 }, 0 },
        { "7 8 0 Roll", { 7, 8 }, 0 },
        { "7 8 -2 Roll", { 7, 8 }, 0 },
        { "5 6 7 2 DropN", { 5 }, 0 },
        { "5 0 DropN", { 5 }, 0 },
        { "StkDepth", { 0 }, 0 },
        { "9 9 9 StkDepth", { 9, 9, 9, 3 }, 0 },
        { "rstk", { 1, 2, 3, 3 }, 0 },
        { "4 Top StkSetTop", { 4 }, 0 },
        { "CELL -CELL", { 4, -4 }, 0 },
        { "Nop Pop Push $IUABS $LUABS $PUABS", {}, 0 },
        { "RTop RTop $I_NEG $I_ADD", { 0 }, 0 },
    };
    runCases(kCases, sizeof kCases / sizeof kCases[0]);
}

TEST_F(FthWords, FetchAndStore)
{
    char text[256];
    memset(s_cells + 2, 0, 8);
    s_ptr = (int32_t)(intptr_t)s_cells;
    struct Row {
        const char *fmt;
        Stack result;
        int rc;
    };
    // %u becomes s_cells, or &s_ptr in the @@ row; address 0 fetches as 0 without an error, and L@
    // leaves the first cell on top of the second.
    static const Row kRows[] = {
        { "0 @ 0 C@ 0 W@", { 0, 0, 0 }, 0 },
        { "%u @", { 0x11223344 }, 0 },
        { "%u C@ %u W@", { 0x44, 0x3344 }, 0 },
        { "%u @@", { 0x11223344 }, 0 },          /* %u = &s_ptr */
        { "0 L@", { 0, 0 }, 0 },
        { "%u L@", { 0x55667788, 0x11223344 }, 0 },
        { "65536 W16!", {}, FTH_E_NULL },
        { "3 0 W08!", {}, FTH_E_NULL },
    };
    const uint32_t cells = (uint32_t)(intptr_t)s_cells, ptr = (uint32_t)(intptr_t)&s_ptr;
    for (const auto &r : kRows) {
        SCOPED_TRACE(r.fmt);
        uint32_t a = strstr(r.fmt, "@@") ? ptr : cells;
        snprintf(text, sizeof text, r.fmt, a, a);
        fthStkReset();
        EXPECT_EQ(fthInterpret(text), r.rc);
        if (!r.rc) {
            EXPECT_EQ(stack(), r.result);
        }
    }
    /* @@ of an address holding 0 */
    fthStkReset();
    snprintf(text, sizeof text, "%u @@", (uint32_t)(intptr_t)&s_null);
    ASSERT_EQ(fthInterpret(text), 0);
    EXPECT_EQ(stack(), Stack{ 0 });

    uint8_t buf[16] = {};
    uint32_t b = (uint32_t)(intptr_t)buf;
    fthStkReset();
    // 74565 is 0x12345, so W16! keeps 0x2345; W08! of 511 keeps 0xFF and leaves buf[1] at 0; W64!
    // stores the top cell 10 at the lower address and 9 above it.
    snprintf(text, sizeof text, "511 %u W08! 74565 %u W16! 7 %u W32! 9 10 %u W64!", b, b + 2, b + 4, b + 8);
    ASSERT_EQ(fthInterpret(text), 0);
    EXPECT_TRUE(stack().empty());
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(buf[1], 0);
    EXPECT_EQ(*(uint16_t *)(buf + 2), 0x2345);
    EXPECT_EQ(*(uint32_t *)(buf + 4), 7u);
    EXPECT_EQ(*(uint32_t *)(buf + 8), 10u);    /* low cell (top) at a */
    EXPECT_EQ(*(uint32_t *)(buf + 12), 9u);
}

TEST_F(FthWords, MixedPrecision)
{
    static const Case kCases[] = {
        { "-7 2 /MOD", { -1, -3 }, 0 },
        { "7 -2 /MOD", { 1, -3 }, 0 },
        { "7 0 /MOD", {}, FTH_E_DIV0 },
        { "65536 65536 M*", { 0, 1 }, 0 },
        { "-1 1 M*", { -1, -1 }, 0 },
        { "-1 -1 UM*", { 1, -2 }, 0 },
        { "100000 100000 7 */", { 1428571428 }, 0 },
        { "100000 100000 7 */MOD", { 4, 1428571428 }, 0 },
        { "-7 3 2 */MOD", { -1, -10 }, 0 },
        { "1 2 0 */", {}, FTH_E_DIV0 },
        { "1 2 0 */MOD", {}, FTH_E_DIV0 },
        { "10 10 3 U*/MOD", { 1, 33 }, 0 },
        { "1 2 0 U*/MOD", {}, FTH_E_DIV0 },
    };
    runCases(kCases, sizeof kCases / sizeof kCases[0]);
}

TEST_F(FthWords, MixedPrecisionEdges)
{
    /* the most negative cell by -1 wraps instead of faulting */
    fthPush(0x80000000u);
    fthPush((uint32_t)-1);
    ASSERT_EQ(fthInterpret("/MOD"), 0);
    EXPECT_EQ(stack(), (Stack{ 0, (int32_t)0x80000000 }));
    /* a quotient beyond a cell raises division overflow and leaves the cells; the
       engine goes on */
    struct Q {
        int32_t x, y, z;
        const char *word;
        int rc;
        Stack result;
    };
    // INT32_MAX squared over INT32_MIN is 2^62 - 2^32 + 1 over -2^31, which truncates to -(2^31 -
    // 2) with remainder 1. 0x40000000 * 16 / 2 is 2^33 and 3 * 2^30 exceeds INT32_MAX, so both
    // raise FTH_E_DIV0, while 3 * -(2^30) / 2 fits as -3 * 2^29.
    static const Q kQ[] = {
        { INT32_MAX, 2, 1, "*/", FTH_E_DIV0, {} },
        { INT32_MIN, -1, 1, "*/MOD", FTH_E_DIV0, {} },
        { INT32_MIN, 1, -1, "*/", FTH_E_DIV0, {} },
        { 0x40000000, 16, 2, "*/", FTH_E_DIV0, {} },
        { INT32_MIN, INT32_MIN, INT32_MIN, "*/MOD", 0, { 0, INT32_MIN } },
        { INT32_MIN, 1, 1, "*/", 0, { INT32_MIN } },
        { INT32_MAX, 1, 1, "*/", 0, { INT32_MAX } },
        { INT32_MAX, 2, 2, "*/MOD", 0, { 0, INT32_MAX } },
        { INT32_MIN, 2, -2, "*/", FTH_E_DIV0, {} },
        { INT32_MIN, 2, 2, "*/MOD", 0, { 0, INT32_MIN } },
        { INT32_MAX, INT32_MAX, INT32_MIN, "*/MOD", 0, { 1, -0x7FFFFFFF + 1 } },
        { -7, 3, -2, "*/MOD", 0, { -1, 10 } },
        { 1 << 20, 1 << 20, -(1 << 10), "*/MOD", 0, { 0, -(1 << 30) } },
        { 3, 1 << 30, 1, "*/", FTH_E_DIV0, {} },
        { 3, -(1 << 30), 2, "*/MOD", 0, { 0, -3 * (1 << 29) } },
    };
    for (const auto &q : kQ) {
        SCOPED_TRACE(testing::Message() << q.x << " " << q.y << " " << q.z << " " << q.word);
        fthStkReset();
        fthPush((uint32_t)q.x);
        fthPush((uint32_t)q.y);
        fthPush((uint32_t)q.z);
        EXPECT_EQ(fthInterpret(q.word), q.rc);
        if (!q.rc) {
            EXPECT_EQ(stack(), q.result);
        }
        fthStkReset();
        ASSERT_EQ(fthInterpret("6 7 3 */"), 0);
        EXPECT_EQ(stack(), Stack{ 14 });
    }
    // U*/MOD: a divisor with its top bit set and a smaller high half divides
    struct U {
        uint32_t x, y, z;
        int rc;
        uint32_t r, q;
    };
    // In the first row the product is (2^32 - 1)(2^31 - 1), whose high cell 0x7FFFFFFE is below
    // the divisor 2^31, so the quotient 2^32 - 3 fits with remainder 1. In the other rows the high
    // cell equals the divisor, as with 2^31 * 2 = 2^32 over 1, and the quotient would need 33
    // bits.
    static const U kU[] = {
        { 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0, 1, 0xFFFFFFFD },
        { 0x80000000, 2, 1, FTH_E_DIV0, 0, 0 },           /* high half equals the divisor */
        { 0x80000000, 4, 2, FTH_E_DIV0, 0, 0 },
    };
    for (const auto &u : kU) {
        fthStkReset();
        fthPush(u.x);
        fthPush(u.y);
        fthPush(u.z);
        EXPECT_EQ(fthInterpret("U*/MOD"), u.rc);
        if (!u.rc) {
            EXPECT_EQ(stack(), (Stack{ (int32_t)u.r, (int32_t)u.q }));
        }
    }
}

TEST_F(FthWords, NullAddressLimitOfTheTestingStores)
{
    /* W16! to 0x10000 raises, to 0x10001 stores (within a mapped page we own) */
    EXPECT_EQ(fthInterpret("1 65536 W16!"), FTH_E_NULL);
    static uint8_t page[8];
    fthPush(0x1234);
    fthPush((uint32_t)(intptr_t)(page + 1));
    ASSERT_EQ(fthInterpret("W16!"), 0);
    EXPECT_EQ(page[1], 0x34);
    EXPECT_EQ(page[2], 0x12);
}

TEST_F(FthWords, TypedAccessFollowsTheTypeHeader)
{
    /* a test double of the run time's type test: objects carry a descriptor in front */
    static uint32_t descByte[2] = { 2, 1 }, descLong[2] = { 9, 8 }, descInline[2] = { 0x2000007, 4 },
                    descSkip[2] = { 0x1000006, 4 };
    static uint32_t objByte[2] = { (uint32_t)(intptr_t)descByte, 0x1234 };
    static uint32_t objLong[3] = { (uint32_t)(intptr_t)descLong, 0xAABBCCDD, 0x11 };
    static uint32_t objInline[2] = { (uint32_t)(intptr_t)descInline, 5 };
    static uint32_t objSkip[2] = { (uint32_t)(intptr_t)descSkip, 6 };
    static uint32_t plain = 77;
    // The double returns the descriptor word kept in front of an object when given the address
    // just past it, and 0 for any other address; the plain and 0 rows expect an ordinary cell
    // fetch then.
    fth_rt.hasType = [](uint32_t x) -> uint32_t {
        for (uint32_t *o : { objByte, objLong, objInline, objSkip })
            if (x == (uint32_t)(intptr_t)(o + 1))
                return o[0];
        return 0;
    };
    auto a = [](uint32_t *o) { return (uint32_t)(intptr_t)(o + 1); };
    struct Row {
        std::vector<uint32_t> push;
        const char *word;
        Stack result;
    };
    const Row kRows[] = {
        { { a(objByte) }, "T@", { 0x34 } },
        { { a(objLong) }, "T@", { 0x11, (int32_t)0xAABBCCDD } },
        { { (uint32_t)(intptr_t)&plain }, "T@", { 77 } },
        { { 0 }, "T@", { 0 } },
        { { a(objByte), a(objByte) }, "E@", { 0x34 } },
        { { a(objInline), 0 }, "E@", {} },
        { { 99, a(objSkip) }, "E@", { 99 } },
    };
    for (const auto &r : kRows) {
        SCOPED_TRACE(r.word);
        fthStkReset();
        for (uint32_t x : r.push)
            fthPush(x);
        ASSERT_EQ(fthInterpret(r.word), 0);
        EXPECT_EQ(stack(), r.result);
    }
    fthStkReset();
    fthPush(0x1FF);
    fthPush(a(objByte));
    fthPush(0x22);
    fthPush(0x33);
    fthPush(a(objLong));
    fthPush(42);
    fthPush((uint32_t)(intptr_t)&plain);
    // Each DYN! takes an address from the top and values below it: 42 goes into plain, 0x33 and
    // 0x22 go into objLong, and 0x1FF goes into objByte, changing only its low byte to give
    // 0x12FF.
    ASSERT_EQ(fthInterpret("DYN! DYN! DYN! $DYN_CALL"), 0);
    EXPECT_TRUE(stack().empty());
    EXPECT_EQ(objByte[1], 0x12FFu);
    EXPECT_EQ(objLong[1], 0x33u);
    EXPECT_EQ(objLong[2], 0x22u);
    EXPECT_EQ(plain, 42u);
}
