/*
 * Exercises the find-first/find-next search, file identity and current-directory calls against a
 * scratch tree with files of known names, sizes and permissions. The PlatFind fixture builds the
 * tree before each test. Its Names helper runs a whole search (first call, next until failure,
 * then close), so each pattern case reads as a list of names. Names other than "." and ".." are
 * compared as sets, since the order of directory entries is not fixed.
 */
#include "platform/plat_find.h"

#include "test/orvex_test.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

namespace {

class PlatFind : public otest::ScratchTest {
protected:
    void SetUp() override
    {
        otest::ScratchTest::SetUp();
        root_ = scratch_;
        ASSERT_EQ(mkdir((root_ + "/Sub").c_str(), 0755), 0);
        Write("a.TXT", "hello");
        Write("b.txt", "");
        Write("noext", "123");
        Write(".hidden", "h");
        Write("Sub/deep.c", "int x;");
        // With write permission removed, noext is expected to report the read-only attribute in
        // AttributesTimesAndSizes.
        ASSERT_EQ(chmod((root_ + "/noext").c_str(), 0444), 0);
    }
    void Write(const char *name, const char *text) { otest::writeFile(root_ + "/" + name, text); }
    /* Every name found for the pattern, in order; "!" when nothing. */
    std::vector<std::string> Names(const std::string &pattern)
    {
        std::vector<std::string> v;
        platFindTy d;
        int h = platFindFirst(pattern.c_str(), &d);
        // "!" cannot be a real entry name in this tree, so it marks a pattern with no match, or a
        // missing directory, without a separate flag.
        if (h < 0)
            return {"!"};
        do
            v.push_back(d.name);
        while (platFindNext(h, &d) == 0);
        EXPECT_EQ(platFindClose(h), 0);
        return v;
    }
    std::string root_;
};

TEST_F(PlatFind, PatternsAndOrder)
{
    // A backslash separator must work as well as a slash. "*.*" must also match names without a
    // dot, such as noext.
    auto all = Names(root_ + "\\*.*");
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0], ".");
    EXPECT_EQ(all[1], "..");
    EXPECT_EQ(std::set<std::string>(all.begin() + 2, all.end()),
              (std::set<std::string>{"a.TXT", "b.txt", "noext", ".hidden", "Sub"}));
    struct Case {
        const char *pattern;
        std::set<std::string> want;
    } const kCases[] = {
        {"/*.txt", {"a.TXT", "b.txt"}},
        {"/?.t*", {"a.TXT", "b.txt"}},
        {"/*e*t", {"noext"}},
        {"/sub", {"Sub"}},
        {"/NOEXT", {"noext"}},
        {"/sub/DEEP.C", {"deep.c"}},
        {"\\SUB\\*.c", {"deep.c"}},
        {"/Sub/*.c", {"deep.c"}},
        {"/zz*", {"!"}},
        {"/missing/*.*", {"!"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.pattern);
        auto v = Names(root_ + c.pattern);
        EXPECT_EQ(std::set<std::string>(v.begin(), v.end()), c.want);
    }
}

TEST_F(PlatFind, AttributesTimesAndSizes)
{
    struct Case {
        const char *name;
        uint32_t attrib;
        uint32_t size;
    } const kCases[] = {
        {"a.TXT", PLAT_FA_ARCH, 5},
        {"noext", PLAT_FA_ARCH | PLAT_FA_RDONLY, 3},
        {".hidden", PLAT_FA_ARCH | PLAT_FA_HIDDEN, 1},
        {"Sub", PLAT_FA_DIR, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        platFindTy d;
        int h = platFindFirst((root_ + "/" + c.name).c_str(), &d);
        ASSERT_GE(h, 0);
        EXPECT_EQ(d.attrib, c.attrib);
        // Only the file cases have their size compared; the directory's size is left unchecked.
        if (!(c.attrib & PLAT_FA_DIR)) {
            EXPECT_EQ(d.size, c.size);
        }
        struct stat st;
        ASSERT_EQ(stat((root_ + "/" + c.name).c_str(), &st), 0);
        // The search's write time must equal stat's modification time cut to 32 bits.
        EXPECT_EQ(d.timeWrite, (int32_t)st.st_mtime);
        // A pattern without wildcards names one entry. "." and ".." are not listed for it, so the
        // first match is the entry itself and the next call ends the search.
        EXPECT_EQ(platFindNext(h, &d), -1);
        platFindClose(h);
    }
}

TEST_F(PlatFind, HandlesAndErrors)
{
    platFindTy d;
    errno = 0;
    EXPECT_EQ(platFindFirst((root_ + "/nothing/*.*").c_str(), &d), -1);
    EXPECT_EQ(errno, ENOENT);
    // Handles that were never issued, and negative ones, are refused with -1.
    EXPECT_EQ(platFindClose(12345), -1);
    EXPECT_EQ(platFindNext(-1, &d), -1);
    // Two searches may be open at once and get distinct handles. A handle that is already closed
    // is refused when closed again.
    int h1 = platFindFirst((root_ + "/*").c_str(), &d);
    int h2 = platFindFirst((root_ + "/*").c_str(), &d);
    ASSERT_GE(h1, 0);
    ASSERT_GE(h2, 0);
    EXPECT_NE(h1, h2);
    EXPECT_EQ(platFindClose(h1), 0);
    EXPECT_EQ(platFindClose(h1), -1);
    EXPECT_EQ(platFindClose(h2), 0);
}

TEST_F(PlatFind, FileIdentityFollowsLinks)
{
    ASSERT_EQ(symlink((root_ + "/Sub").c_str(), (root_ + "/link").c_str()), 0);
    uint64_t a, b, c;
    // The backslash form and the symlink must both resolve to Sub's identity, and the parent
    // directory's identity must differ.
    ASSERT_EQ(platFileId((root_ + "\\Sub").c_str(), &a), 0);
    ASSERT_EQ(platFileId((root_ + "/link").c_str(), &b), 0);
    ASSERT_EQ(platFileId(root_.c_str(), &c), 0);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(platFileId((root_ + "/none").c_str(), &a), -1);
}

}  // namespace

TEST(PlatDir, CurrentDirectoryChanges)
{
    char was[4096], now[4096];
    ASSERT_EQ(platGetCwd(was, sizeof was), 0);
    // "\\tmp" checks that backslashes in a path passed to chdir are taken as separators;
    // platGetCwd then reports the slash form.
    ASSERT_EQ(platChDir("\\tmp"), 0);
    ASSERT_EQ(platGetCwd(now, sizeof now), 0);
    EXPECT_STREQ(now, "/tmp");
    // A two-byte buffer cannot hold "/tmp" and its terminator, so the call fails.
    EXPECT_EQ(platGetCwd(now, 2), -1);
    EXPECT_EQ(platChDir("/no/such/dir"), -1);
    // Restores the directory saved at the start, so later tests run in the same working directory.
    ASSERT_EQ(platChDir(was), 0);
}
