// Command tables: registering, decoding keys, key sequences and mouse regions,
// focus changes, hot functions and the names of commands.
#include "console/cmd/cmd.h"

#include "console/cio/cio.h"
#include "console/kbd/kbd.h"
#include "platform/plat_con.h"
#include "test/orvex_test.h"

namespace {

// An owner: its flag word is the third word.
struct Ob {
    // Three 32-bit words put flags at byte offset 8, which is where the decoder looks for
    // CMD_OWNER_SKIP in an owner.
    uint32_t a, b, flags;
};

// Commands for the tests, kept apart from CMD_ANY, CMD_MOU_SELF and CMD_FOCUS so that none of them
// is read as a wildcard or a focus change.
enum { CMD_A = 0x4380, CMD_B = 0x4381, CMD_C = 0x4382, CMD_D = 0x4383 };

class CmdTest : public testing::Test {
protected:
    // The tables compare owners only by address. The tests set `flags` to make an owner skipped.
    Ob one{}, two{};
    void SetUp() override { reset(); }
    void TearDown() override
    {
        // The row arrays live on each test's stack, so every node still linked must be unlinked
        // before they go. Deleting the head by its own owner and rows empties a list one node at a
        // time.
        for (cmdNodeTy **l : {&cmd_glob.sng, &cmd_glob.dbl, &cmd_glob.mou, &cmd_glob.hot})
            while (*l)
                cmdTblDel(l, (*l)->owner, (*l)->rows);
        reset();
    }
    static void reset()
    {
        // Zeroing clears active, target, pending, the hooks, pushed, flags and the mouse fields.
        // The four list heads are put back so that registered nodes are not dropped without being
        // deleted.
        cmdNodeTy *keep[4] = {cmd_glob.sng, cmd_glob.dbl, cmd_glob.mou, cmd_glob.hot};
        memset(&cmd_glob, 0, sizeof cmd_glob);
        cmd_glob.sng = keep[0];
        cmd_glob.dbl = keep[1];
        cmd_glob.mou = keep[2];
        cmd_glob.hot = keep[3];
    }
};

TEST_F(CmdTest, AKeyOfAnInactiveOwnerAsksForTheFocusFirst)
{
    // Two entries in one table, each ended by 0: CMD_A for 'a' or 'b', and CMD_B for KC_F1.
    intptr_t rows[] = {CMD_A, 'a', 'b', 0, CMD_B, KC_F1, 0, CMD_END};
    ASSERT_NE(cmdTblSngIns(&two, rows), nullptr);
    cmd_glob.active = &one;
    // 'b' belongs to `two` while `one` is active. The decode returns CMD_FOCUS and records `two`
    // as pending and 'b' as the code to decode again.
    EXPECT_EQ(cmdDecode('b'), CMD_FOCUS);
    EXPECT_EQ(cmd_glob.pending, &two);
    EXPECT_EQ(cmd_glob.focusCode, 'b');
    EXPECT_EQ(cmd_glob.cmd, CMD_FOCUS);
    // The interface makes the owner active and decodes the code again.
    cmd_glob.active = cmd_glob.pending;
    EXPECT_EQ(cmdDecode(cmd_glob.focusCode), CMD_A);
    EXPECT_EQ(cmd_glob.cmd, CMD_A);
    EXPECT_EQ(cmd_glob.key, 'b');
    EXPECT_EQ(cmd_glob.target, nullptr);        // the active owner is not noted
    // A command decodes to itself; a code no table holds passes through.
    EXPECT_EQ(cmdDecode(CMD_B), CMD_B);
    // 'z' is in no table, so it comes back unchanged and cmd is left at 0.
    EXPECT_EQ(cmdDecode('z'), 'z');
    EXPECT_EQ(cmd_glob.cmd, 0);
    EXPECT_EQ(cmdDecode(0), 0);
    // An owner that is the target already needs no focus change, and is noted once.
    cmd_glob.active = &one;
    // With `two` as the target already, KC_F1 yields CMD_B at once, without a focus change.
    cmd_glob.target = &two;
    EXPECT_EQ(cmdDecode(KC_F1), CMD_B);
}

TEST_F(CmdTest, DisabledTablesAndSkippedOwnersAreNotThere)
{
    intptr_t first[] = {CMD_A, 'x', 0, CMD_END};
    intptr_t second[] = {CMD_B, 'x', 0, CMD_END};
    cmdTblSngIns(&one, second);
    // Each insert goes to the head of the list, so `first` is searched before `second` and wins
    // for 'x'.
    cmdTblSngIns(&one, first);                  // newest first
    cmd_glob.active = &one;
    EXPECT_EQ(cmdDecode('x'), CMD_A);
    cmdSngDisable(&one);
    EXPECT_EQ(cmdDecode('x'), 'x');
    cmdSngEnable(&one);
    // With only the node of `first` disabled, the search goes on to `second` and gives CMD_B.
    cmdTblFind(cmd_glob.sng, &one, first)->flags |= CMD_NODE_DISABLED;
    EXPECT_EQ(cmdDecode('x'), CMD_B);
    // cmdSngEnable clears the flag set on that single node too, since 'x' gives CMD_A again below.
    cmdSngEnable(&one);
    one.flags = CMD_OWNER_SKIP;
    EXPECT_EQ(cmdDecode('x'), 'x');
    one.flags = 0;
    // A pending owner that is skipped is not given the focus.
    cmd_glob.pending = &two;
    two.flags = CMD_OWNER_SKIP;
    // A focus request whose pending owner is skipped is dropped: the flag is cleared and 'x'
    // decodes normally.
    cmd_glob.flags |= CMD_FL_FOCUS_REQ;
    EXPECT_EQ(cmdDecode('x'), CMD_A);
    EXPECT_EQ(cmd_glob.flags & CMD_FL_FOCUS_REQ, 0);
    two.flags = 0;
    // With the pending owner not skipped, the request wins even for a key of the active owner. 'x'
    // is kept as focusCode.
    cmd_glob.flags |= CMD_FL_FOCUS_REQ;
    EXPECT_EQ(cmdDecode('x'), CMD_FOCUS);
    EXPECT_EQ(cmd_glob.focusCode, 'x');
}

TEST_F(CmdTest, TheWildcardMatchesAnyKeyButNeverAsASecondKey)
{
    intptr_t any[] = {CMD_C, CMD_ANY, 0, CMD_END};
    cmdTblSngIns(&two, any);
    cmd_glob.active = &one;
    EXPECT_EQ(cmdDecode('q'), CMD_C);           // another owner's wildcard takes no focus
    EXPECT_EQ(cmd_glob.target, &two);

    // From here the second key of a sequence is read from the console. The records written by
    // platConWriteInput are what it gets. KBD_OPT_NO_BRK keeps kbdInit from installing its break
    // handler.
    ASSERT_EQ(platConUseScript(20, 3), 0);
    kbdSet(KBD_OPT_NO_BRK);
    // The sub-table has a wildcard row, yet 'z' gives 0 below: CMD_ANY is not matched as a second
    // key.
    intptr_t sub[] = {CMD_D, 'k', 0, CMD_A, CMD_ANY, 0, CMD_END};
    // A two-key row is the prefix followed by the sub-table's address stored in one word. The
    // header's assert ties this to 4-byte intptr_t.
    intptr_t dbl[] = {KC_CTRL | 0x0B, (intptr_t)sub, CMD_END};
    cmdTblDblIns(&one, dbl);
    struct Case {
        uint16_t ch;
        int result;
    };
    const Case cases[] = {{'k', CMD_D}, {'z', 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ch);
        platConInRecTy r[2];
        memset(r, 0, sizeof r);
        r[0].type = r[1].type = PLAT_CON_KEY;
        // A press and then a release of the same character. The press is what the read takes.
        r[0].ev.key = {1, 1, 0, 0, c.ch, 0};
        r[1].ev.key = {0, 1, 0, 0, c.ch, 0};
        platConWriteInput(r, 2);
        EXPECT_EQ(cmdDblDecode(KC_CTRL | 0x0B), c.result);
    }
    // 'k' starts no sequence, so 0 comes back and no hooks are run.
    EXPECT_EQ(cmdDblDecode('k'), 0);            // no sequence starts with it
    platConUseDefault();
}

int calls;
// Both hooks add the prefix, so one sequence adds 2 * KC_F1.
void onKey2(int prefix) { calls += prefix; }

TEST_F(CmdTest, ASecondKeyIsLookedUpInLaterTablesOfThePrefixToo)
{
    ASSERT_EQ(platConUseScript(20, 3), 0);
    kbdSet(KBD_OPT_NO_BRK);
    intptr_t subOld[] = {CMD_B, 'p', 0, CMD_END};
    intptr_t subNew[] = {CMD_A, 'n', 0, CMD_END};
    intptr_t dblOld[] = {KC_F1, (intptr_t)subOld, CMD_END};
    intptr_t dblNew[] = {KC_F1, (intptr_t)subNew, CMD_END};
    cmdTblDblIns(&one, dblOld);
    // The table of `two` is newer and is searched first. 'p' is not in subNew, so the search goes
    // on to the older table of `one` and finds CMD_B.
    cmdTblDblIns(&two, dblNew);
    cmd_glob.beforeKey2 = onKey2;
    cmd_glob.afterKey2 = onKey2;
    calls = 0;
    platConInRecTy r;
    memset(&r, 0, sizeof r);
    r.type = PLAT_CON_KEY;
    r.ev.key = {1, 1, 0, 0, 'p', 0};
    platConWriteInput(&r, 1);
    EXPECT_EQ(cmdDblDecode(KC_F1), CMD_B);
    EXPECT_EQ(calls, 2 * KC_F1);
    // With the table of `one` disabled, 'p' is bound nowhere and the sequence gives 0.
    cmdDblDisable(&one);
    platConWriteInput(&r, 1);
    EXPECT_EQ(cmdDblDecode(KC_F1), 0);
    platConUseDefault();
}

TEST_F(CmdTest, InsertingNothingAndDeletingAnOwnersTables)
{
    // NULL rows still give a node, but it is linked into no list.
    cmdNodeTy *empty = cmdTblIns(&cmd_glob.sng, &one, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(cmd_glob.sng, nullptr);           // in no list
    intptr_t a[] = {CMD_A, 'a', 0, CMD_END}, b[] = {CMD_B, 'b', 0, CMD_END}, c[] = {CMD_C, 'c', 0, CMD_END};
    cmdTblSngIns(&one, a);
    cmdTblSngIns(nullptr, b);
    cmdTblSngIns(&two, c);
    // The same rows are registered under two owners, so there are two nodes.
    cmdTblSngIns(&one, c);
    EXPECT_EQ(cmdTblFind(cmd_glob.sng, &two, a), nullptr);
    EXPECT_NE(cmdTblFind(cmd_glob.sng, &two, b), nullptr);  // ownerless tables are anyone's
    // NULL rows delete every node of `one`. The ownerless table b goes too, since a NULL owner
    // matches any owner, as the find above shows. Only the node of `two` for c is left.
    cmdTblDel(&cmd_glob.sng, &one, nullptr);
    std::vector<intptr_t *> left;
    for (cmdNodeTy *n = cmd_glob.sng; n; n = n->next)
        left.push_back(n->rows);
    ASSERT_EQ(left.size(), 1u);                 // two's table stays
    EXPECT_EQ(left[0], c);
    EXPECT_EQ(cmd_glob.sng->owner, &two);
}

TEST_F(CmdTest, TablesMadeHereAndRemoved)
{
    // Keys are taken while positive: the 0 ends the entry, and the 'z' after it is never stored.
    cmdNodeTy *n = cmdSngIns(&one, CMD_A, 'a', 'b', KC_F1, 0, 'z');
    ASSERT_NE(n, nullptr);
    const intptr_t want[] = {CMD_A, 'a', 'b', KC_F1, 0, CMD_END};
    EXPECT_EQ(memcmp(n->rows, want, sizeof want), 0);
    cmd_glob.active = &one;
    EXPECT_EQ(cmdDecode(KC_F1), CMD_A);
    EXPECT_EQ(cmdDecode('z'), 'z');
    cmdSngDel(&one, n->rows);
    EXPECT_EQ(cmd_glob.sng, nullptr);
    // Deleting with NULL rows when the list is already empty does nothing.
    cmdSngDel(&one, nullptr);                   // nothing
}

// Shifts a region 10 cells right, as a table would map its region into screen cells.
void mapper(reg16Ty *out, const reg16Ty *reg)
{
    *out = *reg;
    out->x = (int16_t)(out->x + 10);
}

TEST_F(CmdTest, MouseEventsHitRegions)
{
    reg16Ty box = {2, 1, 3, 2};
    cmdNodeTy *n = cmdMouIns(&one, CMD_A, KC_MOUSE | 0x01, &box);
    ASSERT_NE(n, nullptr);
    cmd_glob.active = &one;
    struct Case {
        int code, x, y, result;
    };
    // The hits and misses show that box covers columns 2 to 4 and rows 1 to 2. The last case is
    // inside the box but has another event, so its code passes through.
    const Case cases[] = {
        {KC_MOUSE | 0x01, 2, 1, CMD_A}, {KC_MOUSE | 0x01, 4, 2, CMD_A},
        {KC_MOUSE | 0x01, 5, 2, KC_MOUSE | 0x01}, {KC_MOUSE | 0x01, 3, 3, KC_MOUSE | 0x01},
        {KC_MOUSE | 0x10, 3, 1, KC_MOUSE | 0x10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x * 100 + c.y);
        cmd_glob.mouX = c.x;
        cmd_glob.mouY = c.y;
        EXPECT_EQ(cmdDecode(c.code), c.result);
    }
    // mouRow keeps the row of the last match. The final case matched nothing, so the row is still
    // that of `n`.
    EXPECT_EQ(cmd_glob.mouRow, n->rows);
    // A click on another owner's region asks for the focus; through a mapper.
    reg16Ty other = {0, 0, 2, 2};
    intptr_t rows[] = {CMD_B, CMD_ANY, 0, CMD_END};
    cmdNodeTy *mn = cmdTblMouIns(&two, rows);
    mn->mapper = mapper;
    // The region is written into the third word of the mouse row of `two`.
    cmdMouSetReg(&two, &other);
    EXPECT_EQ(rows[2], (intptr_t)&other);
    cmd_glob.mouX = 11;
    cmd_glob.mouY = 0;
    // x 11 falls inside `other` only after the mapper adds 10. The row of `two` accepts any event,
    // so a click there asks for the focus.
    EXPECT_EQ(cmdDecode(KC_MOUSE | 0x08), CMD_FOCUS);
    EXPECT_EQ(cmd_glob.pending, &two);
    // A single-key table may turn a code into a mouse event first.
    intptr_t tr[] = {KC_MOUSE | 0x01, KC_ENTER, 0, CMD_END};
    // This single-key row turns KC_ENTER into a mouse code. That code then hits box at (3,1) and
    // gives CMD_A.
    cmdTblSngIns(&one, tr);
    cmd_glob.mouX = 3;
    cmd_glob.mouY = 1;
    EXPECT_EQ(cmdDecode(KC_ENTER), CMD_A);
    // ... or into a command, unless mouse events skip the single-key tables.
    intptr_t tr2[] = {CMD_C, KC_MOUSE | 0x01, 0, CMD_END};
    // tr2 is newer and maps the mouse code to CMD_C before the mouse tables are looked at.
    // CMD_FL_MOU_NO_SNG skips that step, and box gives CMD_A.
    cmdTblSngIns(&one, tr2);
    EXPECT_EQ(cmdDecode(KC_MOUSE | 0x01), CMD_C);
    cmd_glob.flags |= CMD_FL_MOU_NO_SNG;
    EXPECT_EQ(cmdDecode(KC_MOUSE | 0x01), CMD_A);
    cmdMouDel(&one, n->rows);
}

int hotCalls;
void hotSetsCmd(void)
{
    hotCalls++;
    cmd_glob.cmd = CMD_D;
}
void hotNothing(void) { hotCalls++; }

TEST_F(CmdTest, HotFunctionsReplaceTheirCode)
{
    // Rows of three words: code, function, flags. The third row is disabled.
    intptr_t hot[] = {KC_F1, (intptr_t)hotSetsCmd, 0, CMD_B, (intptr_t)hotNothing, 0,
                      KC_F1 + 1, (intptr_t)hotSetsCmd, CMD_NODE_DISABLED, CMD_END};
    cmdTblHotIns(&one, hot);
    hotCalls = 0;
    // The call's result is whatever cmd_glob.cmd holds afterwards: CMD_D here, and 0 for
    // hotNothing.
    EXPECT_EQ(cmdHotFncCall(KC_F1), CMD_D);
    EXPECT_EQ(cmdHotFncCall(CMD_B), 0);         // set neither
    EXPECT_EQ(cmdHotFncCall(KC_F1 + 1), KC_F1 + 1);   // a disabled entry
    EXPECT_EQ(hotCalls, 2);
    // A find with flags 0 returns disabled rows as well.
    EXPECT_EQ(cmdHotFncFind(KC_F1 + 1, 0), (void *)hotSetsCmd);
    EXPECT_EQ(cmdHotFncFind(KC_F1 + 1, CMD_HOT_ENABLED_ROWS), nullptr);
    cmd_glob.flags |= CMD_FL_NO_HOT;
    EXPECT_EQ(cmdHotFncCall(KC_F1), KC_F1);
    cmd_glob.flags &= ~CMD_FL_NO_HOT;
    cmdTblFind(cmd_glob.hot, &one, hot)->flags |= CMD_NODE_DISABLED;
    EXPECT_EQ(cmdHotFncCall(KC_F1), KC_F1);
    EXPECT_EQ(cmdHotFncFind(KC_F1, CMD_HOT_ENABLED_NODES), nullptr);
}

TEST_F(CmdTest, ReadsGiveAPushedBackCommandFirst)
{
    ASSERT_EQ(platConUseScript(20, 3), 0);
    kbdSet(KBD_OPT_NO_BRK);
    intptr_t rows[] = {CMD_A, 'a', 0, CMD_END};
    cmdTblSngIns(&one, rows);
    cmd_glob.active = &one;
    // A pushed code is returned once, before any console input.
    cmd_glob.pushed = CMD_C;
    platConInRecTy r;
    memset(&r, 0, sizeof r);
    r.type = PLAT_CON_KEY;
    r.ev.key = {1, 1, 'A', 0x1E, 'a', 0};
    platConWriteInput(&r, 1);
    EXPECT_EQ(cmdRd(), CMD_C);
    EXPECT_EQ(cmdRd(), CMD_A);
    // cmdRd does not wait: with no input left it gives 0.
    EXPECT_EQ(cmdRd(), 0);
    cmd_glob.pushed = CMD_D;
    // cmdRdWait also returns the pushed code without reading input.
    EXPECT_EQ(cmdRdWait(), CMD_D);
    platConWriteInput(&r, 1);
    EXPECT_EQ(cmdRdWait(), CMD_A);
    platConUseDefault();
}

TEST_F(CmdTest, NamesOfCommandsJoinTheirKeys)
{
    // CMD_B has no key: the 0 comes right after it.
    intptr_t sub[] = {CMD_A, KC_CTRL | 0x02, 0, CMD_B, 0, CMD_END};
    intptr_t dbl[] = {KC_CTRL | 0x0B, (intptr_t)sub, CMD_END};
    intptr_t sng[] = {CMD_C, KC_F1 | KC_SHIFT, 'x', 0, CMD_D, 0, CMD_END};
    cmdTblDblIns(&one, dbl);
    cmdTblSngIns(&one, sng);
    cmdSngDisable(&one);                        // names come from disabled tables too
    struct Case {
        int code;
        const char *name;
    };
    const Case cases[] = {
        {CMD_A, "<Ctrl KCtrl B>"},              // two bracketed names, one pair of brackets
        {CMD_B, "<Ctrl KAlt >"},                // no second key: the command's own name ("<Alt >")
        {CMD_C, "<Shft F1>"},                   // the first key of the entry
        {CMD_D, "<Alt >"},                      // no key: the command's own name
        {0x4399, ""},                           // bound nowhere
        {KC_HOME, "<Home>"},                    // a key
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(cmdToStr(c.code), c.name);
    }
}

} // namespace
