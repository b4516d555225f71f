/*
 * Tests the module loader by loading the maths library, finding and calling cos, and mapping the
 * symbol back to its module's base, then checks the failures for an unknown symbol, a missing
 * module and NULL.
 */
#include "platform/plat_dl.h"

#include <gtest/gtest.h>

#include <math.h>

TEST(PlatDl, LoadsFindsAndUnloads)
{
    void *h = platDlOpen("libm.so.6");
    ASSERT_TRUE(h) << platDlError();
    void *cosAt = platDlSym(h, "cos");
    ASSERT_TRUE(cosAt);
    EXPECT_EQ(((double (*)(double))cosAt)(0.0), 1.0);
    void *base = platDlBase(h);
    ASSERT_TRUE(base);
    EXPECT_EQ(platDlBaseOf(cosAt), base);
    EXPECT_EQ(platDlSym(h, "no_such_symbol_here"), nullptr);
    EXPECT_EQ(platDlClose(h), 0);
    EXPECT_EQ(platDlClose(NULL), -1);
}

TEST(PlatDl, MissingModulesAndThisProgram)
{
    EXPECT_EQ(platDlOpen("\\no\\such\\module.dll"), nullptr);
    EXPECT_NE(platDlError(), nullptr);
    EXPECT_EQ(platDlOpen(NULL), nullptr);
    static int here;
    EXPECT_NE(platDlBaseOf(&here), nullptr);
}
