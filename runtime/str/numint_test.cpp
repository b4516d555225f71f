/*
 * Tests the integer parsers at their edges. Every entry listed here, given null text, must treat
 * it as the empty string: value 0, position 0, no-digits error and end-of-line flag. The short-cut
 * decimal path in strToInt32 and strToInt must agree with the full parser on value, end position
 * and mth_vars. The cases cover signs, blanks, line ends, octal and hex prefixes, overflow near 32
 * bits, a start position inside the text, a radix of 16 and a byte above 0x7F.
 */
#include "runtime/str/num.h"
#include "runtime/exc/err.h"
#include "runtime/str/str.h"
#include "runtime/str/mth.h"

#include <gtest/gtest.h>

/* A missing text reads as the empty one: no digits, nothing dereferenced. */
TEST(NumIntNull, ParsersTakeNoText)
{
    struct Case {
        const char *name;
        uint64_t (*fn)(int *pos, int *fl);
    };
    const Case kCases[] = {
        {"strToInt32Fl", [](int *pos, int *fl) { return (uint64_t)(uint32_t)strToInt32Fl(nullptr, 0, pos, fl); }},
        {"strToWo32Fl", [](int *pos, int *fl) { return (uint64_t)strToWo32Fl(nullptr, 10, pos, fl); }},
        {"strToInt64Fl", [](int *pos, int *fl) {
             int64_t r = 5;
             return (uint64_t)*strToInt64Fl(nullptr, 0, pos, fl, &r);
         }},
        {"strToWo64Fl", [](int *pos, int *fl) {
             uint64_t r = 5;
             return *strToWo64Fl(nullptr, 16, pos, fl, &r);
         }},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // pos starts at 3 to show that null text resets it to 0 rather than leaving it alone.
        int pos = 3, fl = 0;
        mth_vars = 0;
        EXPECT_EQ(c.fn(&pos, &fl), 0u);
        EXPECT_EQ(pos, 0);
        // The end of the text counts as a line end, so END_LN joins the error flag.
        EXPECT_EQ(fl & (NUM_FL_ERR | NUM_FL_END_LN), NUM_FL_ERR | NUM_FL_END_LN);
        EXPECT_EQ(mth_vars, ERR_OUT_OF_RANGE);
    }
    EXPECT_EQ(strToInt(nullptr), 0);
    EXPECT_EQ(strToWo32(nullptr, 10, nullptr), 0u);
    char *end = (char *)"x";
    EXPECT_EQ(_strToWo32(nullptr, 0, &end), 0u);
    // The light parser stores the null text back as the end.
    EXPECT_EQ(end, nullptr);
    uint64_t r = 9;
    EXPECT_EQ(*_strToWo64(nullptr, 10, nullptr, &r), 0u);
}

TEST(NumIntNull, StringSourceWithoutCursor)
{
    _str_vars.inCur = nullptr;
    _str_vars.unCh = -1;
    // With no cursor and nothing pushed back, the getter reports the end.
    EXPECT_EQ(_strGetCh(nullptr), -1);
    int fl = 0;
    mth_vars = 0;
    EXPECT_EQ(_strToBin32(nullptr, _strGetCh, _strUnGetCh, 10, &fl), 0u);
    EXPECT_TRUE(fl & NUM_FL_ERR);
    EXPECT_EQ(mth_vars, ERR_OUT_OF_RANGE);
    // Clears any pushed-back character so that later tests start with none.
    _str_vars.unCh = -1;
}

/* strToInt32 and strToInt take a short cut for short decimal numbers: they must
   agree with the full parser (strToInt32Fl) on value, end position and error. */
TEST(NumIntQuick, AgreesWithTheFullParser)
{
    struct Case {
        const char *text;
        int radix, pos;
    };
    const Case kCases[] = {
        {"0", 10, 0},           {"7", 0, 0},           {"-12", 10, 0},        {"+34x", 10, 0},
        {" \t 56\n9", 10, 0},    {"78\r", 0, 0},        {"123456789", 10, 0},  {"1234567890", 10, 0},
        {"-999999999 ", 10, 0}, {"4294967295", 10, 0}, {"4294967296", 10, 0}, {"99999999999", 0, 0},
        {"017", 0, 0},          {"0x1F", 0, 0},        {"- 5", 10, 0},        {"", 10, 0},
        {"ab 42,", 10, 3},      {"\x01\x20-7", 10, 0}, {"12", 16, 0},         {"9\xFF", 10, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        int posA = c.pos, posB = c.pos, fl = 0;
        // The same value is planted before each call; success writes nothing, so both calls must
        // leave it, and any error both must store.
        mth_vars = 12345;
        int32_t a = strToInt32(c.text, c.radix, &posA);
        int errA = mth_vars;
        mth_vars = 12345;
        int32_t b = strToInt32Fl(c.text, c.radix, &posB, &fl);
        EXPECT_EQ(a, b);
        EXPECT_EQ(posA, posB);
        EXPECT_EQ(errA, mth_vars);
        if (c.radix == 0 && c.pos == 0) {
            EXPECT_EQ(strToInt(c.text), b);
        }
    }
}
