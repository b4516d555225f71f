// The text buffer editor: the gap buffer against a model, line edits at the
// length limit, splitting with indentation, undelete, blocks, and files (tab
// expansion against expand(1), the end-of-file byte, damaged input).
#include "console/ted/ted.h"

#include "runtime/exc/err.h"
#include "runtime/mem/mem.h"
#include "test/orvex_test.h"

#include <random>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Tests the line editor through its public calls and ted_vars, against hand-written tables, a
// vector model and the host's expand tool. Each TedTest opens a fresh text with tedOpen and
// restores ted_cfg afterwards, so a test may change the configuration freely. linesOf and joined
// read a text back, fill replaces its contents, and streamBlock and columnBlock set up a block
// before an operation. Most tests are tables of cases traced with SCOPED_TRACE; the file tests
// read and write names in the scratch directory that otest::ScratchTest provides. The cases assume
// a line maximum of 999 characters.
Lines linesOf(tedTxtTy *t)
{
    Lines v;
    for (int i = 0; i < tedTxtNStrs(t); i++)
        v.push_back(tedStr(t, i));
    return v;
}

// Each line is followed by "|", so failure messages show line boundaries, empty lines and trailing
// blanks.
std::string joined(const Lines &v)
{
    std::string s;
    for (const auto &l : v)
        s += l + "|";
    return s;
}

class TedTest : public otest::ScratchTest {
protected:
    tedTxtTy t_{};
    // Copied when the fixture is built and written back in TearDown, undoing any configuration a
    // test changed.
    tedCfgTy saved_ = ted_cfg;

    void SetUp() override
    {
        otest::ScratchTest::SetUp();
        // Shuts down state left by an earlier test before opening this one's text.
        tedExit();
        ASSERT_EQ(tedOpen(&t_), 0);
    }
    void TearDown() override
    {
        tedTblClr(&t_);
        _memFree(t_.name);
        tedExit();
        ted_cfg = saved_;
        otest::ScratchTest::TearDown();
    }
    void fill(const Lines &v)
    {
        // The text is emptied first; an ASSERT failing in this helper leaves only the helper, not
        // the test.
        tedTblFreeTxt(&t_);
        for (const auto &l : v)
            ASSERT_EQ(tedAddStr(&t_, l.c_str()), 0);
    }
    void streamBlock(int c0, int l0, int c1, int l1)
    {
        tedClrBlk();
        tedLBlkBeg(&t_, c0, l0);
        tedLBlkEnd(&t_, c1, l1);
        ASSERT_TRUE(ted_vars.blkShown);
    }
    void columnBlock(int col, int ln, int w, int h)
    {
        tedClrBlk();
        // The fields are set by hand: blkEnd holds the width and blkHeight the number of lines,
        // then _tedSetBlkVisible shows the block.
        ted_vars.colMode = 1;
        ted_vars.blkTxt = &t_;
        ted_vars.blkCol = col;
        ted_vars.blkLn = ln;
        ted_vars.blkEnd = w;
        ted_vars.blkHeight = h;
        _tedSetBlkVisible();
    }
};

TEST_F(TedTest, NewTextIsEmptyWithOneStepOfSlotsAndTheDefaultName)
{
    // A new text has one growth step of slots and none in use; tedCreate's text must match.
    EXPECT_EQ(t_.nSlots, ted_cfg.growStep);
    EXPECT_EQ(tedTxtNStrs(&t_), 0);
    EXPECT_STREQ(t_.name, "NONAME");
    EXPECT_FALSE(t_.modified);
    tedTxtTy *c = tedCreate();
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name, "NONAME");
    EXPECT_EQ(c->nSlots, ted_cfg.growStep);
    tedTblClose(c);
}

/* Random inserts, deletes and gap moves across several growth steps agree with a
   vector of strings. */
TEST_F(TedTest, GapBufferMatchesAModel)
{
    // A step of 7 forces many regrowths during the 600 random steps.
    ted_cfg.growStep = 7;
    tedTblClr(&t_);
    // Reopened so the smaller growth step takes effect for this text.
    ASSERT_EQ(tedOpen(&t_), 0);
    std::mt19937 rng(5);
    Lines model;
    for (int step = 0; step < 600; step++) {
        // at runs from 0 to n inclusive, so inserts at the end and deletes one past the end are
        // both tried.
        int n = (int)model.size(), at = (int)(rng() % (unsigned)(n + 1));
        std::string s = "l" + std::to_string(step);
        switch (rng() % 4) {
        case 0:
        case 1:
            ASSERT_EQ(tedInsStr(&t_, at, s.c_str()), 0);
            model.insert(model.begin() + at, s);
            break;
        case 2:
            // A delete at n removes nothing and returns 0.
            ASSERT_EQ(_tedDelStr(&t_, at, 0), at < n ? 1 : 0);
            if (at < n)
                model.erase(model.begin() + at);
            break;
        default:
            // Moving the gap to at must leave it starting there.
            tedSetStr(&t_, at);
            ASSERT_EQ(t_.gapBeg, at);
        }
        ASSERT_EQ(tedTxtNStrs(&t_), (int)model.size());
        // Gap slots must all stay null after every kind of step.
        for (int i = t_.gapBeg; i < t_.gapEnd; i++)
            ASSERT_EQ(t_.lines[i], nullptr) << "gap slot " << i;
    }
    EXPECT_EQ(linesOf(&t_), model);
    EXPECT_GT(t_.nSlots, 7);
}

TEST_F(TedTest, DeletesCharactersOnlyWhenAllExist)
{
    // A delete needs all n characters to exist: col 5 with n 3 would reach index 7 of a
    // six-character line, so nothing changes and 0 comes back.
    struct Case {
        int col, n, result;
        const char *after;
    } cases[] = {
        {5, 3, 0, "abcdef"}, {5, 1, 1, "abcde"}, {1, 3, 1, "aef"}, {0, 6, 1, ""}, {6, 1, 0, "abcdef"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.col * 10 + c.n);
        fill({"abcdef"});
        EXPECT_EQ(tedDelCh(&t_, c.col, 0, c.n), c.result);
        EXPECT_STREQ(tedStr(&t_, 0), c.after);
    }
}

TEST_F(TedTest, InsertStopsBeforeTheLineLimit)
{
    struct Case {
        // result is 0 even when the insert is refused; the refusal shows only in lastErr and in
        // the unchanged line.
        int len, col, insert, result, err, newLen;
    } cases[] = {
        {998, 5, 1, 0, ERR_STR_TOO_LONG, 998},  // insert mode keeps a line below the maximum
        {997, 5, 1, 0, 0, 998},
        {998, 5, 0, 0, 0, 998},                 // overwrite inside the line
        {998, 998, 0, 0, 0, 999},               // overwrite at the end lengthens it
        {999, 999, 0, 0, ERR_STR_TOO_LONG, 999},
        {3, 10, 1, 0, 0, 11},                   // past the end: filled with blanks
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.len * 1000 + c.col);
        std::string line(c.len, 'x');
        fill({line});
        EXPECT_EQ(tedInsCh(&t_, c.col, 0, 'Q', c.insert), c.result);
        EXPECT_EQ(ted_vars.lastErr, c.err);
        std::string now = tedStr(&t_, 0);
        EXPECT_EQ((int)now.size(), c.newLen);
        if (c.err != 0) {
            EXPECT_EQ(now, line);
        } else {
            EXPECT_EQ(now[c.col], 'Q');
        }
        // len 3 with col 10 gives seven blanks at columns 3 to 9, Q at 10 and length 11.
        if (c.col > c.len) {
            EXPECT_EQ(now.substr(c.len, c.col - c.len), std::string(c.col - c.len, ' '));
        }
    }
}

TEST_F(TedTest, InsTabAndDelLnWorkOnTheWorkLine)
{
    fill({"ab", "abcdef"});
    // Three blanks go in at column 1 of "ab"; then blanks fill "a   b" up to column 8 and two more
    // follow, giving length 10.
    EXPECT_EQ(tedInsTab(&t_, 1, 0, 3), 0);
    EXPECT_STREQ(tedStr(&t_, 0), "a   b");
    EXPECT_EQ(tedInsTab(&t_, 8, 0, 2), 0);
    EXPECT_STREQ(tedStr(&t_, 0), "a   b     ");
    EXPECT_EQ(tedDelLn(&t_, 3, 1), 1);
    EXPECT_STREQ(tedStr(&t_, 1), "abc");
    EXPECT_EQ(tedDelLn(&t_, 3, 1), 0);
    ASSERT_EQ(tedFlushStr(), 0);
    EXPECT_EQ(linesOf(&t_), (Lines{"a   b", "abc"}));   // trailing blanks go on write-back
    // 990 + 9 blanks would reach 999, so the insert is refused and the line keeps 990 characters.
    fill({std::string(990, 'y')});
    EXPECT_EQ(tedInsTab(&t_, 0, 0, 9), 0);
    EXPECT_EQ(ted_vars.lastErr, ERR_STR_TOO_LONG);
    EXPECT_EQ(strlen(tedStr(&t_, 0)), 990u);
}

TEST_F(TedTest, UndeleteRestoresTheLastDeletedFirst)
{
    fill({"one", "two", "three", "four"});
    // With 1 as the last argument the deleted lines go to the undelete store; each tedUnDelStr
    // returns 1 per restored line and 0 once the store is empty.
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(_tedDelStr(&t_, 0, 1), 1);
    EXPECT_EQ(linesOf(&t_), (Lines{"four"}));
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(tedUnDelStr(&t_, 0), 1);
    EXPECT_EQ(linesOf(&t_), (Lines{"one", "two", "three", "four"}));
    EXPECT_EQ(tedUnDelStr(&t_, 0), 0);
    // With depth 2, deleting "one", "two" and "three" keeps only "two" and "three", restored
    // newest first so the order comes back.
    ted_cfg.undelDepth = 2;     // a smaller ring keeps only the newest
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(_tedDelStr(&t_, 0, 1), 1);
    EXPECT_EQ(tedUnDelStr(&t_, 0), 1);
    EXPECT_EQ(tedUnDelStr(&t_, 0), 1);
    EXPECT_EQ(tedUnDelStr(&t_, 0), 0);
    EXPECT_EQ(linesOf(&t_), (Lines{"two", "three", "four"}));
}

TEST_F(TedTest, SplitCarriesTheIndentation)
{
    // result is the number of indentation blanks given to the new line: "    abc" split after the
    // b carries 4.
    struct Case {
        const char *name;
        Lines before;
        int col, ln, autoIndent, result;
        Lines after;
    } cases[] = {
        {"after the b", {"    abc"}, 6, 0, 1, 4, {"    ab", "    c"}},
        {"at column 0", {"    abc"}, 0, 0, 1, 4, {"", "    abc"}},
        {"inside the blanks", {"    abc"}, 2, 0, 1, 2, {"  ", "    abc"}},
        {"without auto-indent", {"    abc"}, 6, 0, 0, 0, {"    ab", "c"}},
        {"blank line takes the one above", {"  x", "   "}, 2, 1, 1, 2, {"  x", "  ", "  "}},
        {"past the end of the line", {"  ab"}, 9, 0, 1, 2, {"  ab", "  "}},
        {"past the end of the text", {"a"}, 0, 3, 1, 0, {"a", "", "", ""}},
        {"rest too long for the indentation", {"        y", "  " + std::string(997, 'x')}, 2, 1, 1, 0,
         {"        y", "  ", std::string(997, 'x')}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ted_cfg.autoIndent = c.autoIndent;
        fill(c.before);
        EXPECT_EQ(tedSplitStr(&t_, c.col, c.ln), c.result);
        EXPECT_EQ(linesOf(&t_), c.after);
        EXPECT_EQ(ted_vars.lastErr, c.after.back().size() == 997 ? ERR_STR_TOO_LONG : 0);
        EXPECT_TRUE(t_.modified);
    }
}

TEST_F(TedTest, MergesRefuseLinesPastTheMaximum)
{
    fill({"ab", "cd", std::string(998, 'z')});
    // "ab" is padded to column 4 before "cd" is appended, giving "ab  cd".
    EXPECT_EQ(tedMergeNextStr(&t_, 4, 0), 1);
    EXPECT_EQ(linesOf(&t_), (Lines{"ab  cd", std::string(998, 'z')}));
    // "ab  cd" plus 998 z's exceeds the maximum, so both merge directions are refused with
    // ERR_STR_TOO_LONG.
    EXPECT_EQ(tedMergeNextStr(&t_, 0, 0), 0);
    EXPECT_EQ(ted_vars.lastErr, ERR_STR_TOO_LONG);
    EXPECT_EQ(tedMergePrevStr(&t_, 1), 0);
    EXPECT_EQ(ted_vars.lastErr, ERR_STR_TOO_LONG);
    EXPECT_EQ(tedMergeNextStr(&t_, 0, 1), 0);   // no next line: no error
    EXPECT_EQ(ted_vars.lastErr, 0);
    EXPECT_EQ(tedMergePrevStr(&t_, 0), 0);
    fill({"ab", "cd"});
    EXPECT_EQ(tedMergePrevStr(&t_, 1), 1);
    EXPECT_EQ(linesOf(&t_), (Lines{"abcd"}));
}

TEST_F(TedTest, ConvertsUpToTheEndColumn)
{
    struct Case {
        // end is the column the conversion stops before; plain is zero when the call must return
        // the buffer itself.
        int cmd, end;
        const char *in, *out;
        intptr_t plain;
    } cases[] = {
        {TED_CVT_UP, 3, "abcdef", "ABCdef", 0},
        {TED_CVT_LOW, 99, "ABCDEF", "abcdef", 0},
        {TED_CVT_WIN, 2, "\x80\xA0\x80", "\xC0\xE0\x80", 0},    // 866 to 1251 (А а)
        {TED_CVT_DOS, 1, "\xC0\xE0", "\x80\xE0", 0},
        {0x43B7, 2, "abc", "abc", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cmd);
        char buf[16];
        strcpy(buf, c.in);
        intptr_t r = tedCvtStr(buf, c.end, c.cmd);
        EXPECT_STREQ(buf, c.out);
        // The last case must return a plain number instead of the buffer and leave the text as it
        // was.
        if (c.plain)
            EXPECT_EQ(r, c.plain);
        else
            EXPECT_EQ(r, (intptr_t)buf);
    }
}

/* ---- blocks ---- */

TEST_F(TedTest, BlockEndsOutOfOrderKeepOnlyTheNewEnd)
{
    fill({"abcdef", "ghijkl", "mnopqr"});
    tedLBlkBeg(&t_, 2, 1);
    EXPECT_FALSE(ted_vars.blkShown);
    // An end before the start drops the start (blkLn -1) and keeps this end, so the block stays
    // hidden.
    tedLBlkEnd(&t_, 1, 0);    // before the start
    EXPECT_FALSE(ted_vars.blkShown);
    EXPECT_EQ(ted_vars.blkLn, -1);
    tedLBlkBeg(&t_, 0, 0);
    ASSERT_TRUE(ted_vars.blkShown);
    EXPECT_TRUE(tedInLBlk(&t_, 0, 0));
    EXPECT_FALSE(tedInLBlk(&t_, 1, 0));
    tedLBlkEnd(&t_, 3, 2);
    struct Case {
        int col, ln, in;
    } cases[] = {{0, 0, 1}, {5, 1, 1}, {2, 2, 1}, {3, 2, 0}, {0, 3, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.col * 10 + c.ln);
        EXPECT_EQ(tedInLBlk(&t_, c.col, c.ln), c.in);
    }
    tedLBlkBeg(&t_, 4, 2);    // after the end
    EXPECT_FALSE(ted_vars.blkShown);
    EXPECT_EQ(ted_vars.blkLn, 2);
    columnBlock(1, 1, 2, 2);
    EXPECT_TRUE(tedInCBlk(&t_, 2, 2));
    EXPECT_FALSE(tedInCBlk(&t_, 3, 2));
    EXPECT_FALSE(tedYInCBlk(&t_, 0));
}

TEST_F(TedTest, StreamBlockCopyMoveAndDelete)
{
    const Lines base = {"abcdef", "ghijkl", "mnopqr", "stuvwx"};
    enum Op { COPY, MOVE, DEL };
    struct Case {
        const char *name;
        Op op;
        int c0, l0, c1, l1, col, ln, result;
        Lines after;
    } cases[] = {
        {"copy inside a line", COPY, 1, 0, 3, 0, 2, 3, 0, {"abcdef", "ghijkl", "mnopqr", "stbcuvwx"}},
        {"copy over lines", COPY, 4, 0, 2, 1, 1, 2, 1, {"abcdef", "ghijkl", "mef", "ghnopqr", "stuvwx"}},
        {"copy past the line end", COPY, 0, 1, 2, 1, 8, 0, 0, {"abcdef  gh", "ghijkl", "mnopqr", "stuvwx"}},
        {"copy past the text end", COPY, 0, 0, 0, 1, 0, 5, 1,
         {"abcdef", "ghijkl", "mnopqr", "stuvwx", "", "abcdef", ""}},
        {"move down", MOVE, 2, 0, 2, 1, 0, 3, 0, {"abijkl", "mnopqr", "cdef", "ghstuvwx"}},
        {"move within its last line", MOVE, 1, 0, 3, 0, 5, 0, 0, {"adebcf", "ghijkl", "mnopqr", "stuvwx"}},
        {"move up", MOVE, 0, 2, 3, 2, 0, 0, 0, {"mnoabcdef", "ghijkl", "pqr", "stuvwx"}},
        {"delete inside a line", DEL, 1, 1, 4, 1, 0, 0, 0, {"abcdef", "gkl", "mnopqr", "stuvwx"}},
        {"delete over lines", DEL, 3, 0, 2, 2, 0, 0, 2, {"abcopqr", "stuvwx"}},
        {"delete whole lines", DEL, 0, 1, 0, 3, 0, 0, 2, {"abcdef", "stuvwx"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fill(base);
        streamBlock(c.c0, c.l0, c.c1, c.l1);
        // The block's text is taken before the operation to check that the placed block holds the
        // same text afterwards.
        tedTmpTy *tmp = _tedCopyLTmp();
        ASSERT_NE(tmp, nullptr);
        std::string text;
        for (int i = 0; i < tmp->n; i++)
            text += std::string(tmp->ln[i] + 4) + (i + 1 < tmp->n ? "\n" : "");
        _tedFreeTmp(tmp);
        int del = -1, ins = -1;
        int r = c.op == COPY ? tedCopyBlk(&t_, c.col, c.ln)
                : c.op == MOVE ? tedMoveBlk(&t_, c.col, c.ln, &del, &ins)
                               : tedDelBlk();
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(linesOf(&t_), c.after) << joined(linesOf(&t_));
        if (c.op == DEL) {
            // A deleted block leaves no block text behind.
            EXPECT_EQ(ted_vars.blkTxt, nullptr);
            continue;
        }
        if (c.op == MOVE) {
            // A move reports the same line count for its delete and its insert, the block's line
            // span.
            EXPECT_EQ(del, c.l1 - c.l0);
            EXPECT_EQ(ins, c.l1 - c.l0);
        }
        /* the placed text is the block now */
        ASSERT_EQ(ted_vars.blkTxt, &t_);
        tmp = _tedCopyLTmp();
        ASSERT_NE(tmp, nullptr);
        std::string now;
        for (int i = 0; i < tmp->n; i++)
            now += std::string(tmp->ln[i] + 4) + (i + 1 < tmp->n ? "\n" : "");
        _tedFreeTmp(tmp);
        EXPECT_EQ(now, text);
    }
}

TEST_F(TedTest, CopyPastTheMaximumIsRefusedAndMoveLosesNothing)
{
    fill({std::string(990, 'a'), "0123456789abcdef"});
    streamBlock(0, 1, 12, 1);
    EXPECT_EQ(tedCopyBlk(&t_, 5, 0), ERR_STR_TOO_LONG);
    EXPECT_EQ(strlen(tedStr(&t_, 0)), 990u);
    int del, ins;
    // The move is refused before anything is deleted, so both lines come back as they were.
    EXPECT_EQ(tedMoveBlk(&t_, 5, 0, &del, &ins), ERR_STR_TOO_LONG);
    EXPECT_EQ(linesOf(&t_), (Lines{std::string(990, 'a'), "0123456789abcdef"}));
}

TEST_F(TedTest, ColumnBlockCopyMoveAndDelete)
{
    const Lines base = {"abcdef", "gh", "mnopqr"};
    enum Op { COPY, MOVE, DEL };
    struct Case {
        const char *name;
        Op op;
        int col, ln, w, h, tcol, tln;
        Lines after;
    } cases[] = {
        {"copy into lines", COPY, 1, 0, 2, 2, 0, 1, {"abcdef", "bcgh", "h mnopqr"}},
        {"copy past the end", COPY, 2, 0, 3, 3, 4, 2, {"abcdef", "gh", "mnopcdeqr", "", "    opq"}},
        {"copy right of short lines", COPY, 0, 0, 2, 1, 4, 1, {"abcdef", "gh  ab", "mnopqr"}},
        {"move right on the same lines", MOVE, 1, 0, 2, 3, 5, 0, {"adebcf", "g  h", "mpqnor"}},
        {"delete", DEL, 1, 0, 3, 3, 0, 0, {"aef", "g", "mqr"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fill(base);
        columnBlock(c.col, c.ln, c.w, c.h);
        int del, ins;
        int r = c.op == COPY ? tedCopyBlk(&t_, c.tcol, c.tln)
                : c.op == MOVE ? tedMoveBlk(&t_, c.tcol, c.tln, &del, &ins)
                               : tedDelBlk();
        EXPECT_EQ(r, 0);
        EXPECT_EQ(linesOf(&t_), c.after) << joined(linesOf(&t_));
        if (c.op != DEL) {
            // Moving to the right on the same lines removes the block first, so it lands w columns
            // further left: col 1, width 2, target 5 ends at column 3.
            EXPECT_EQ(ted_vars.blkCol, c.op == MOVE ? c.tcol - c.w : c.tcol);
            EXPECT_EQ(ted_vars.blkLn, c.tln);
            EXPECT_EQ(ted_vars.blkHeight, c.h);
        }
    }
}

TEST_F(TedTest, BlockFollowsLineEdits)
{
    fill({"abcdef", "ghijkl", "mnopqr"});
    streamBlock(2, 0, 3, 1);
    // An insert before the start on its line moves the start column from 2 to 3.
    ASSERT_EQ(tedInsCh(&t_, 0, 0, 'X', 1), 0);     // before the start
    EXPECT_EQ(ted_vars.blkCol, 3);
    ASSERT_EQ(tedInsCh(&t_, 0, 1, 'Y', 1), 0);     // on the last line before the end
    EXPECT_EQ(ted_vars.blkEnd, 4);
    ASSERT_EQ(tedSplitStr(&t_, 1, 0), 0);          // a line above the block's start is split
    EXPECT_EQ(ted_vars.blkLn, 1);
    EXPECT_EQ(ted_vars.blkCol, 2);
    ASSERT_EQ(_tedDelStr(&t_, 0, 1), 1);
    // A deleted line is taken out of the block only through tedLBlkDelStr, while undelete below
    // shifts the block by itself.
    tedLBlkDelStr(&t_, 0, 1);
    EXPECT_EQ(ted_vars.blkLn, 0);
    ASSERT_EQ(tedUnDelStr(&t_, 0), 1);
    EXPECT_EQ(ted_vars.blkLn, 1);
    EXPECT_EQ(ted_vars.blkHeight, 2);
}

TEST_F(TedTest, ShiftSkipsTheLastLineWhenTheBlockEndsAtColumnZero)
{
    struct Case {
        const char *name;
        bool right;
        Lines before, after;
    } cases[] = {
        {"right", true, {"a", "b", "c"}, {"  a", "  b", "c"}},
        {"right skips empty lines", true, {"a", "", "c", "d"}, {"  a", "", "  c", "d"}},
        {"left", false, {"   a", " b", "  c"}, {" a", " b", "  c"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fill(c.before);
        streamBlock(0, 0, 0, (int)c.before.size() - 1);
        c.right ? tedBlkRt() : tedBlkLft();
        EXPECT_EQ(linesOf(&t_), c.after);
    }
    fill({"x", "y"});
    columnBlock(0, 0, 1, 2);
    // For this two-line column block tedBlkRt returns 2, and the block follows its text two
    // columns right.
    EXPECT_EQ(tedBlkRt(), 2);
    EXPECT_EQ(linesOf(&t_), (Lines{"  x", "  y"}));
    EXPECT_EQ(ted_vars.blkCol, 2);
}

/* ---- files ---- */

TEST_F(TedTest, SaveEndsWithALineFeedExceptAfterTheEndOfFileByte)
{
    struct Case {
        // The last case compresses blanks: eight blanks become a tab, the blanks from column 9 to
        // 16 another, and one blank stays before y at 17.
        Lines text;
        std::string file;
    } cases[] = {
        {{"one", "\x1A"}, "one\n\x1A"},
        {{"one", "two  "}, "one\ntwo\n"},
        {{"\x1A", "x"}, "\x1A\nx\n"},
        {{"a\x1A"}, "a\x1A\n"},
        {{"        x        y"}, "\tx\t y\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        fill(c.text);
        ASSERT_EQ(tedSave(&t_, "out.txt"), 0);
        EXPECT_EQ(otest::readFile("out.txt"), c.file);
        EXPECT_FALSE(t_.modified);
    }
}

TEST_F(TedTest, LoadReportsDamagedInputAndKeepsWhatFits)
{
    std::string ctl;
    // Every control character except line feed and tab, which loading would treat specially.
    for (int c = 1; c < 32; c++)
        if (c != '\n' && c != '\t')
            ctl += (char)c;
    struct Case {
        const char *name;
        std::string file;
        Lines lines;
        int err;
        // For the tab case the expanded line is cut, so only its start and length are checked.
        bool prefixOnly;    // the line starts with lines[0] and fits the maximum
    } cases[] = {
        {"line of 1200", std::string(1200, 'a') + "\nb\n", {std::string(999, 'a'), "b"}, ERR_STR_TOO_LONG},
        {"line of 999", std::string(999, 'a') + "\n", {std::string(999, 'a')}, 0},
        {"line of 1000 at the end", std::string(1000, 'a'), {std::string(999, 'a')}, ERR_STR_TOO_LONG},
        {"no final line feed", "a\nb", {"a", "b"}, 0},
        {"end-of-file byte", "a\n\x1A", {"a", "\x1A"}, 0},
        {"control characters", ctl + "\n", {ctl}, 0},
        {"empty file", "", {}, 0},
        {"tabs past the maximum", std::string(995, 'a') + "\tb\n", {std::string(995, 'a')}, ERR_STR_TOO_LONG, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        otest::writeFile("in.txt", c.file);
        // Cut lines still load successfully; the cut shows only in lastErr.
        EXPECT_EQ(tedLoad(&t_, "in.txt"), 0);
        Lines got = linesOf(&t_);
        if (c.prefixOnly) {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_LE(got[0].size(), 999u);
            EXPECT_EQ(got[0].substr(0, c.lines[0].size()), c.lines[0]);
        } else {
            EXPECT_EQ(got, c.lines);
        }
        EXPECT_EQ(ted_vars.lastErr, c.err);
        EXPECT_STREQ(t_.name, "in.txt");
        EXPECT_FALSE(t_.modified);
    }
    // A missing file still empties the text and gives it the new name.
    EXPECT_EQ(tedLoad(&t_, "missing.txt"), ERR_OPEN);
    EXPECT_EQ(tedTxtNStrs(&t_), 0);
    EXPECT_STREQ(t_.name, "missing.txt");
    // A file in a directory that doesn't exist can't be created, so the save reports ERR_CREATE.
    EXPECT_EQ(tedSave(&t_, "no/such/dir/x.txt"), ERR_CREATE);
}

/* Loading expands tabs exactly as expand -t 8 does. */
TEST_F(TedTest, LoadedTabsMatchExpand)
{
    // Quietly passes where the host has no expand tool.
    if (!otest::hostTool("expand"))
        return;
    std::mt19937 rng(11);
    std::string corpus;
    // The tab appears twice to make tabs more frequent; lines stay under 40 characters, far from
    // the maximum.
    const char alphabet[] = "ab \t\tcd\t x";
    for (int ln = 0; ln < 200; ln++) {
        int n = (int)(rng() % 40);
        for (int i = 0; i < n; i++)
            corpus += alphabet[rng() % (sizeof alphabet - 1)];
        corpus += '\n';
    }
    otest::writeFile("tabs.txt", corpus);
    // The expand output is the reference the loaded lines are compared against.
    ASSERT_EQ(system("expand -t 8 tabs.txt > expanded.txt"), 0);
    ASSERT_EQ(tedLoad(&t_, "tabs.txt"), 0);
    std::string mine;
    for (const auto &l : linesOf(&t_))
        mine += l + "\n";
    EXPECT_EQ(mine, otest::readFile("expanded.txt"));
}

TEST_F(TedTest, SaveThenLoadRoundTrips)
{
    std::mt19937 rng(3);
    Lines text;
    for (int i = 0; i < 300; i++) {
        // Up to 11 leading blanks and inner blanks exercise compression into tabs on save and
        // expansion on load.
        std::string l(rng() % 12, ' ');
        int n = (int)(rng() % 60);
        for (int k = 0; k < n; k++)
            l += (char)(rng() % 3 ? 'a' + rng() % 26 : ' ');
        // Trailing blanks are removed because saving strips them and they would not come back.
        while (!l.empty() && l.back() == ' ')
            l.pop_back();
        text.push_back(l);
    }
    fill(text);
    ASSERT_EQ(tedSave(&t_, "rt.txt"), 0);
    tedTxtTy *u = tedCreate();
    ASSERT_NE(u, nullptr);
    ASSERT_EQ(tedLoad(u, "rt.txt"), 0);
    EXPECT_EQ(ted_vars.lastErr, 0);
    EXPECT_EQ(linesOf(u), text);
    tedTblClose(u);
}

/* Random damage to a file never breaks the loader: every line fits, and a cut is
   reported. */
TEST_F(TedTest, MutatedFilesLoadSafely)
{
    std::mt19937 rng(17);
    std::string seed;
    for (int i = 0; i < 40; i++)
        seed += std::string(rng() % 30, 'a' + i % 26) + (i % 3 ? "\t" : "") + "x\n";
    for (int round = 0; round < 60; round++) {
        std::string f = seed;
        int edits = 1 + (int)(rng() % 8);
        for (int e = 0; e < edits; e++) {
            size_t at = f.empty() ? 0 : rng() % f.size();
            switch (rng() % 4) {
            // Runs of 200 to 1699 tabs or z's create lines well past the maximum.
            case 0: f.insert(at, std::string(200 + rng() % 1500, rng() % 2 ? '\t' : 'z')); break;
            case 1: if (!f.empty()) f[at] = (char)(rng() % 256); break;
            case 2: f.erase(at, rng() % 50); break;
            default: f.insert(at, 1, (char)(rng() % 32)); break;
            }
        }
        otest::writeFile("m.txt", f);
        // Whatever the damage, the load must succeed with either no error or a reported cut.
        ASSERT_EQ(tedLoad(&t_, "m.txt"), 0);
        EXPECT_TRUE(ted_vars.lastErr == 0 || ted_vars.lastErr == ERR_STR_TOO_LONG);
        for (int i = 0; i < tedTxtNStrs(&t_); i++)
            ASSERT_LE(strlen(tedStr(&t_, i)), 999u);
        // The damaged text must also save without error.
        ASSERT_EQ(tedSave(&t_, "m2.txt"), 0);
    }
}

}  // namespace
