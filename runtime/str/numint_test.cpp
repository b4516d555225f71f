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
        int pos = 3, fl = 0;
        mth_vars = 0;
        EXPECT_EQ(c.fn(&pos, &fl), 0u);
        EXPECT_EQ(pos, 0);
        EXPECT_EQ(fl & (NUM_FL_ERR | NUM_FL_END_LN), NUM_FL_ERR | NUM_FL_END_LN);
        EXPECT_EQ(mth_vars, ERR_OUT_OF_RANGE);
    }
    EXPECT_EQ(strToInt(nullptr), 0);
    EXPECT_EQ(strToWo32(nullptr, 10, nullptr), 0u);
    char *end = (char *)"x";
    EXPECT_EQ(_strToWo32(nullptr, 0, &end), 0u);
    EXPECT_EQ(end, nullptr);
    uint64_t r = 9;
    EXPECT_EQ(*_strToWo64(nullptr, 10, nullptr, &r), 0u);
}

TEST(NumIntNull, StringSourceWithoutCursor)
{
    _str_vars.inCur = nullptr;
    _str_vars.unCh = -1;
    EXPECT_EQ(_strGetCh(nullptr), -1);
    int fl = 0;
    mth_vars = 0;
    EXPECT_EQ(_strToBin32(nullptr, _strGetCh, _strUnGetCh, 10, &fl), 0u);
    EXPECT_TRUE(fl & NUM_FL_ERR);
    EXPECT_EQ(mth_vars, ERR_OUT_OF_RANGE);
    _str_vars.unCh = -1;
}
