/*
 * Tests the wildcard matcher and tree builder of dir.h in three ways: against fixed tables,
 * against glibc fnmatch on random input, and against a small directory tree made in a scratch
 * folder. The DtrTree fixture builds folders, empty files and a symlink that points back up. Tests
 * then run dtrBuildArr, dtrBuild and dtrWalk on that tree. They read the collected names through
 * Names and the order of hook calls through the globals g_seen and g_stopAfter. Last, the DOS
 * error map and the current directory and disk helpers are checked.
 */
#include "runtime/dir/dir.h"

#include "test/orvex_test.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fnmatch.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Each case gives the expected dtrMatch result, 0 or ERR_OUT_OF_RANGE. Some worked cases: "*.*"
// matches "makefile" only with DTR_DOS, and under DTR_DOS "*." takes "ab" but not "a.b". Without
// DTR_ESC, "a|*b" treats '|' literally and '*' takes "x". "abc*\\" with DTR_STAR_END ends the
// match at the name's end. A lone "[" is a literal. Under DTR_SEP_WILD only a dot at the very
// start of the name stays protected.
TEST(DtrMatch, OwnRules)
{
    struct Case {
        const char *name, *pattern;
        uint32_t flags;
        int want;
    } const kCases[] = {
        {"readme.txt", "*.TXT", 0, 0},
        {"readme.txt", "*.TXT", DTR_CASE, ERR_OUT_OF_RANGE},
        {".profile", "*", 0, ERR_OUT_OF_RANGE},
        {".profile", "*", DTR_DOTS, 0},
        {"dir\\.x", "dir\\*", 0, ERR_OUT_OF_RANGE},
        {"dir\\.x", "dir\\*", DTR_SEP_WILD, 0},    /* a leading dot only at the start then */
        {".x", "*x", DTR_SEP_WILD, ERR_OUT_OF_RANGE},
        {".", "*.", 0, ERR_OUT_OF_RANGE},
        {"dir\\file", "dir*", 0, ERR_OUT_OF_RANGE},
        {"dir\\file", "dir*", DTR_SEP_WILD, 0},
        {"dir\\file", "dir*", DTR_LEAD_DIR, 0},
        {"dir:file", "dir?file", 0, ERR_OUT_OF_RANGE},
        {"dir/file", "dir[/]file", 0, ERR_OUT_OF_RANGE},
        {"c:dir\\file", "c:*\\f*", 0, 0},
        {"makefile", "*.*", DTR_DOS, 0},
        {"makefile", "*.*", 0, ERR_OUT_OF_RANGE},
        {"a.b", "*.", DTR_DOS, ERR_OUT_OF_RANGE},
        {"ab", "*.", DTR_DOS, 0},
        {"a|b", "a||b", DTR_ESC, 0},
        {"a*b", "a|*b", DTR_ESC, 0},
        {"axb", "a|*b", DTR_ESC, ERR_OUT_OF_RANGE},
        {"a|xb", "a|*b", 0, 0},
        {"ab", "a**b", 0, 0},
        {"abc", "abc*\\", DTR_STAR_END, 0},
        {"abcdef", "abc*\\", DTR_STAR_END, 0},
        {"abc", "abc*\\", 0, ERR_OUT_OF_RANGE},
        {"b", "[a-c]", 0, 0},
        {"B", "[a-c]", 0, 0},
        {"B", "[a-c]", DTR_CASE, ERR_OUT_OF_RANGE},
        {"d", "[!a-c]", 0, 0},
        {"d", "[^a-c]", 0, 0},
        {"]", "[]]", 0, 0},
        {"[", "[", 0, 0},
        {"-", "[a-]", 0, 0},
    };
    // SCOPED_TRACE labels any failure with the name and pattern of its case.
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
        EXPECT_EQ(dtrMatch(c.name, c.pattern, c.flags), c.want);
    }
}

// Each mode pairs DTR flags with the fnmatch flags that should behave alike. The default is
// case-insensitive, with separators and leading dots protected. Each DTR flag drops one of those
// protections or adds FNM_LEADING_DIR.
TEST(DtrMatch, AgreesWithFnmatch)
{
    /* no '\\' or ':' (our separators), no '|' (our escape), '/' the common separator */
    const char nameChars[] = "abAB./-x";
    // A fixed seed makes every run draw the same sequence, so a reported failing name and pattern
    // can be reproduced.
    std::mt19937 rng(2024);
    auto pick = [&](const char *set) { return set[rng() % strlen(set)]; };
    struct Mode {
        uint32_t ours;
        int theirs;
    } const kModes[] = {
        {0, FNM_PATHNAME | FNM_PERIOD | FNM_CASEFOLD},
        {DTR_CASE, FNM_PATHNAME | FNM_PERIOD},
        {DTR_SEP_WILD, FNM_PERIOD | FNM_CASEFOLD},
        {DTR_DOTS, FNM_PATHNAME | FNM_CASEFOLD},
        {DTR_LEAD_DIR, FNM_PATHNAME | FNM_PERIOD | FNM_CASEFOLD | FNM_LEADING_DIR},
        {DTR_SEP_WILD | DTR_DOTS | DTR_CASE, 0},
    };
    int matches = 0, total = 0;
    // 20000 random pairs, each tried in all six modes: 120000 comparisons in all.
    for (int k = 0; k < 20000; k++) {
        std::string name, pat;
        // rng() % 7 starts i at 0..6 and the loop runs i + 1 times, so names have 1 to 7
        // characters; patterns get 1 to 6 items the same way.
        for (int i = rng() % 7; i >= 0; i--)
            name += pick(nameChars);
        for (int i = rng() % 6; i >= 0; i--) {
            switch (rng() % 8) {
            case 0: pat += '*'; break;
            case 1: pat += '?'; break;
            // A bracket expression: sometimes negated with '!' or '^', holding one or two items,
            // each sometimes a range such as "a-B".
            case 2: {
                pat += '[';
                if (rng() % 3 == 0)
                    pat += pick("!^");
                for (int j = rng() % 2; j >= 0; j--) {
                    pat += pick("abAB.x-");
                    if (rng() % 3 == 0) {
                        pat += '-';
                        pat += pick("abBx");
                    }
                }
                pat += ']';
                break;
            }
            default:
                /* often a character of the name, so that matches happen */
                pat += name.empty() || rng() % 2 ? pick(nameChars) : name[rng() % name.size()];
            }
        }
        // The dot replacement edits name itself, so the modes after the first one in the same
        // iteration see the edited name as well.
        for (const auto &m : kModes) {
            /* glibc's FNM_PERIOD also refuses some dots that are not leading (after
               "*?"): with it, dots stand only where they lead */
            if (m.theirs & FNM_PERIOD)
                for (size_t i = 1; i < name.size(); i++)
                    if (name[i] == '.' && !((m.theirs & FNM_PATHNAME) && name[i - 1] == '/'))
                        name[i] = 'x';
            // FNM_NOESCAPE stops fnmatch from treating '\\' as an escape, as dtrMatch does without
            // DTR_ESC. Any nonzero fnmatch result maps to the no-match code.
            int want = fnmatch(pat.c_str(), name.c_str(), m.theirs | FNM_NOESCAPE) == 0 ? 0 : ERR_OUT_OF_RANGE;
            int got = dtrMatch(name.c_str(), pat.c_str(), m.ours);
            // ASSERT ends the test at the first disagreement and prints the inputs, instead of
            // flooding the log with thousands of failures.
            ASSERT_EQ(got, want) << "name " << name << " pattern " << pat << " flags " << m.ours;
            matches += got == 0;
            total++;
        }
    }
    // Requires more than 5% matches, here over 6000 of the 120000, so that agreement is not only
    // on failures.
    EXPECT_GT(matches, total / 20);
}

// "ab]" and "a[b" hold no complete bracket and count as plain text. With DTR_ESC, '|' hides the
// next character: "a|*" gives 0, while "a|?b*" still gives 1 from its trailing '*'.
TEST(DtrMatch, HasMeta)
{
    struct Case {
        const char *text;
        uint32_t flags;
        int want;
    } const kCases[] = {{"abc", 0, 0},       {"a*c", 0, 1},      {"a?", 0, 1},       {"[ab]", 0, 1},
                        {"ab]", 0, 0},       {"a[b", 0, 0},      {"a|*", DTR_ESC, 0}, {"a|*", 0, 1},
                        {"a|?b*", DTR_ESC, 1}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dtrHasMeta(c.text, c.flags), c.want);
    }
}

/* A tree in the test's own folder:
     src/b.c src/a.c src/A2.C src/notes.txt src/sub/deep.c src/sub/deeper/x.c src/sub/loop -> ..
     lib/one/k.c lib/two/k.c lib/two/m.h */
class DtrTree : public otest::ScratchTest {
protected:
    // Directories are made before the files inside them. The link src/sub/loop points to "..",
    // which is src, and so forms a cycle for the descent tests.
    void SetUp() override
    {
        otest::ScratchTest::SetUp();
        for (const char *d : {"src", "src/sub", "src/sub/deeper", "lib", "lib/one", "lib/two"})
            ASSERT_EQ(mkdir(d, 0755), 0);
        for (const char *f : {"src/b.c", "src/a.c", "src/A2.C", "src/notes.txt", "src/sub/deep.c",
                              "src/sub/deeper/x.c", "lib/one/k.c", "lib/two/k.c", "lib/two/m.h"})
            otest::writeFile(f, "");
        ASSERT_EQ(symlink("..", "src/sub/loop"), 0);
    }
    // Also checks that the array is NULL-terminated at nNames. When names is NULL the check
    // compares NULL with NULL, so an empty result passes.
    static std::vector<std::string> Names(const dtrTy &t)
    {
        std::vector<std::string> v;
        for (int i = 0; i < t.nNames; i++)
            v.push_back(t.names[i]);
        EXPECT_EQ(t.names ? t.names[t.nNames] : nullptr, nullptr);
        return v;
    }
};

typedef std::vector<std::string> Strs;

// The table shows what a found path looks like. It keeps the pattern's directory spelling and
// separators but takes the entry's case from the listing ("SRC\\NOTES.TXT" gives
// "SRC\\notes.txt"). Directories end in '\\', and a pattern that ends in a separator returns
// itself. Sorting ignores case (a.c, A2.C, b.c). In the tree, "*.*" also lists entries that have
// no dot, and "." and ".." are left out without DTR_DOTS.
TEST_F(DtrTree, CollectsSorted)
{
    struct Case {
        const char *pattern;
        uint32_t flags;
        int code;
        Strs want;
    } const kCases[] = {
        {"src\\*.c", DTR_SORT, 0, {"src\\a.c", "src\\A2.C", "src\\b.c"}},
        {"src/*.c", DTR_SORT | DTR_CASE, 0, {"src/a.c", "src/b.c"}},
        {"src\\*.zz", 0, ERR_OUT_OF_RANGE, {}},
        {"nothere\\*.c", 0, ERR_OUT_OF_RANGE, {}},
        {"src\\notes.txt", 0, 0, {"src\\notes.txt"}},
        {"SRC\\NOTES.TXT", 0, 0, {"SRC\\notes.txt"}},
        {"Src\\*.TXT", 0, 0, {"Src\\notes.txt"}},
        {"src\\missing.txt", 0, ERR_OUT_OF_RANGE, {}},
        {"src\\", 0, 0, {"src\\"}},
        {"lib\\*\\k.c", DTR_SORT, 0, {"lib\\one\\k.c", "lib\\two\\k.c"}},
        {"l?b\\t*\\*", DTR_SORT, 0, {"lib\\two\\k.c", "lib\\two\\m.h"}},
        {"*", DTR_SORT, 0, {"lib\\", "src\\"}},
        {"src\\sub\\*.*", DTR_SORT, 0, {"src\\sub\\deep.c", "src\\sub\\deeper\\", "src\\sub\\loop\\"}},
    };
    // After dtrClose the tree has names NULL and nNames 0, and the next case builds into the same
    // variable again.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.pattern);
        dtrTy t;
        EXPECT_EQ(dtrBuildArr(&t, c.pattern, c.flags), c.code);
        EXPECT_EQ(Names(t), c.want);
        EXPECT_EQ(t.nFound, (int)c.want.size());
        dtrClose(&t);
        EXPECT_EQ(t.names, nullptr);
        EXPECT_EQ(t.nNames, 0);
    }
}

// g_seen records hook calls in order: directories as "dir:" plus the path, the end as "end:" plus
// nFound. NameHook returns DTR_STOP when the g_stopAfter-th name arrives; 0 never stops, because
// the size is at least 1 after the push.
std::vector<std::string> g_seen;
uint32_t g_stopAfter;

uint32_t NameHook(const char *path)
{
    g_seen.push_back(path);
    return g_seen.size() == g_stopAfter ? DTR_STOP : 0;
}

uint32_t DirHook(dtrTy *, const char *dir)
{
    g_seen.push_back(std::string("dir:") + dir);
    return 0;
}

uint32_t EndHook(dtrTy *t)
{
    g_seen.push_back("end:" + std::to_string(t->nFound));
    return 0;
}

// Three builds. "*.c" descends into no directory because none matches. "*.*" lists loop as a
// directory but does not enter it. "src\\sub\\*" enters loop once but no deeper.
TEST_F(DtrTree, DescendsAndSurvivesALinkLoop)
{
    dtrTy t;
    /* only matching directories are descended into */
    ASSERT_EQ(dtrBuildArr(&t, "src\\*.c", DTR_DESCEND | DTR_SORT), 0);
    EXPECT_EQ(Names(t), (Strs{"src\\a.c", "src\\A2.C", "src\\b.c"}));
    dtrClose(&t);
    /* every entry below src; the link back up to src is found but not entered */
    ASSERT_EQ(dtrBuildArr(&t, "src\\*.*", DTR_DESCEND | DTR_SORT), 0);
    EXPECT_EQ(Names(t), (Strs{"src\\a.c", "src\\A2.C", "src\\b.c", "src\\notes.txt", "src\\sub\\",
                              "src\\sub\\deep.c", "src\\sub\\deeper\\", "src\\sub\\deeper\\x.c",
                              "src\\sub\\loop\\"}));
    dtrClose(&t);
    /* a loop entered below the start is left at its second visit */
    ASSERT_EQ(dtrBuildArr(&t, "src\\sub\\*", DTR_DESCEND | DTR_SORT), 0);
    Strs all = Names(t);
    EXPECT_NE(std::find(all.begin(), all.end(), "src\\sub\\loop\\a.c"), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "src\\sub\\loop\\sub\\"), all.end());
    // No path passes through loop twice, so a second pass through the link is cut off.
    for (const auto &n : all)
        EXPECT_EQ(n.find("loop\\sub\\loop\\"), std::string::npos) << n;
    dtrClose(&t);
}

// With DTR_FILES_HOOK no directory reaches the name hook, so no name seen ends in '\\'. Each file
// follows the dir hook of its own directory. The walk opens with the start directory's hook and
// ends with the end hook.
TEST_F(DtrTree, HooksOrderAndStops)
{
    g_seen.clear();
    g_stopAfter = 0;
    EXPECT_EQ(dtrWalk("src\\sub\\*", DirHook, NameHook, EndHook, DTR_DESCEND | DTR_HOOK_AFTER | DTR_FILES_HOOK), 0);
    /* the loop link leads back to src; only the files reach the name hook */
    auto it = std::find(g_seen.begin(), g_seen.end(), "src\\sub\\deeper\\x.c");
    ASSERT_NE(it, g_seen.end());
    EXPECT_EQ(*(it - 1), "dir:src\\sub\\deeper\\");
    EXPECT_EQ(g_seen.front(), "dir:src\\sub\\");
    EXPECT_EQ(g_seen.back().rfind("end:", 0), 0u);
    for (const auto &s : g_seen) {
        if (s.rfind("dir:", 0) != 0) {
            EXPECT_NE(s.back(), '\\') << s;
        }
    }

    // Stopping after 1 and after 2 names: nFound and the number of hook calls both equal the stop
    // count, and DTR_STOP is OR-ed into t.flags. t is zero-initialized because only nameHook is
    // set by hand.
    for (uint32_t stop : {1u, 2u}) {
        SCOPED_TRACE(stop);
        g_seen.clear();
        g_stopAfter = stop;
        dtrTy t = {};
        t.nameHook = NameHook;
        EXPECT_EQ(dtrBuild(&t, "src\\*.c", DTR_COLLECT), 0);
        EXPECT_EQ(t.nFound, (int)stop);
        EXPECT_EQ(g_seen.size(), stop);
        EXPECT_TRUE(t.flags & DTR_STOP);
        dtrClose(&t);
    }
}

// _dirRdAttr lists inside its path. A directory gives 0x10 with or without a trailing separator,
// while a file or a missing path gives -1. After the last entry, further _dirRdEl calls still
// return NULL, and _dirClose accepts NULL.
TEST_F(DtrTree, Listings)
{
    EXPECT_TRUE(_dirRdAttr("src") & 0x10);
    EXPECT_TRUE(_dirRdAttr("src\\") & 0x10);
    EXPECT_EQ(_dirRdAttr("src\\a.c"), -1);
    EXPECT_EQ(_dirRdAttr("nothere"), -1);
    dirTy *d = _dirOpen("src\\sub");
    ASSERT_TRUE(d);
    std::vector<std::string> names;
    for (dirTy *e; (e = _dirRdEl(d)) != NULL;)
        names.push_back(e->name);
    EXPECT_EQ(_dirRdEl(d), nullptr);
    _dirClose(d);
    _dirClose(NULL);
    // Only the entries after "." and ".." are sorted, because the test expects those two first and
    // the order of the rest is not fixed.
    std::sort(names.begin() + 2, names.end());
    EXPECT_EQ(names, (Strs{".", "..", "deep.c", "deeper", "loop"}));
}

// dosToErrNo is checked only through the errno it leaves, against the pairs in the table.
// dosGetCurrDir must equal getcwd, and dosGetCurrDisk gives 2 here.
TEST(Dos, ErrorsAndDirectory)
{
    struct Case {
        int dos, err;
    } const kCases[] = {{0, 0},  {1, 22}, {2, 2},  {4, 24}, {5, 13},  {6, 9},   {8, 12},   {10, 7},
                        {11, 8}, {14, -1}, {17, 18}, {18, 2}, {19, -1}, {32, 13}, {33, 13}, {0x102, 2}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.dos);
        dosToErrNo(c.dos);
        EXPECT_EQ(errno, c.err);
    }
    char buf[4096], cwd[4096];
    EXPECT_EQ(dosGetCurrDir(sizeof buf, buf), 0);
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_STREQ(buf, cwd);
    EXPECT_EQ(dosGetCurrDisk(), 2);
}

}  // namespace
