/*
 * Checks that a successful Show hook runs only once while a failing one is retried, and that the
 * default record is installed when none is set. It also checks that the any-key wait prints its
 * prompt and then uses the record's key-wait hook when there is one, or else the console reader.
 * The fixture copies fth_glob before each test and restores it afterwards.
 */
#include "jov/host/host.h"
#include "jov/host/host_internal.h"
#include "jov/compiler/diag_test_env.h"

#include <gtest/gtest.h>

using diagtest::console;
using diagtest::keyWaits;

namespace {

class Deb : public testing::Test {
protected:
    diagtest::Console con_;
    jovCfg saved_;
    void SetUp() override
    {
        memcpy(&saved_, &fth_glob, sizeof saved_);
        jov_deb_shown = 0;
    }
    void TearDown() override
    {
        memcpy(&fth_glob, &saved_, sizeof saved_);
        jov_deb_shown = 0;
    }
};

int g_shows, g_showResult, g_hookWaits;
int countShow()
{
    g_shows++;
    return g_showResult;
}
int hookWait()
{
    g_hookWaits++;
    return 'h';
}

} // namespace

TEST_F(Deb, TheDebuggerConsoleIsShownOnce)
{
    static jovDebConTy deb;
    deb = jov_deb_con;
    deb.Show = countShow;
    // A Show result of 0 gives 0 and then 1 with one call; -3 is returned both times because each
    // call retries.
    struct Case {
        int showResult;
        int results[2];
        int shows;
    } cases[] = { { 0, { 0, 1 }, 1 }, { -3, { -3, -3 }, 2 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.showResult);
        jov_deb_shown = 0;
        g_shows = 0;
        g_showResult = c.showResult;
        fth_glob.debCon = &deb;
        EXPECT_EQ(jovDebShow(), c.results[0]);
        EXPECT_EQ(jovDebShow(), c.results[1]);
        EXPECT_EQ(g_shows, c.shows);
    }
    fth_glob.debCon = nullptr;
    jov_deb_shown = 0;
    fth_glob.conRd = fth_glob.conWr = nullptr;
    EXPECT_EQ(jovDebShow(), -1) << "the default shows nothing without consoles";
    EXPECT_EQ(fth_glob.debCon, &jov_deb_con);
    EXPECT_EQ(jov_deb_con.color, 0x70u);
}

TEST_F(Deb, AnyKeyWaitsThroughTheHookOrTheReader)
{
    static jovDebConTy deb;
    deb = jov_deb_con;
    deb.KeyWait = hookWait;
    // The test console's reader answers 'k' and the hook answers 'h'; with no record or with the
    // default record the reader is used.
    struct Case {
        jovDebConTy *deb;
        int result, hooks, waits;
    } cases[] = { { nullptr, 'k', 0, 1 }, { &jov_deb_con, 'k', 0, 1 }, { &deb, 'h', 1, 0 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        fth_glob.debCon = c.deb;
        g_hookWaits = 0;
        keyWaits() = 0;
        console().clear();
        EXPECT_EQ(jovWaitAnyKey(), c.result);
        EXPECT_EQ(console(), "Press any key ...\n");
        EXPECT_EQ(g_hookWaits, c.hooks);
        EXPECT_EQ(keyWaits(), c.waits);
    }
    EXPECT_EQ(jovSetDlgMode(3), 0);
    EXPECT_EQ(jovSetDlgMode(0), 3);
}
