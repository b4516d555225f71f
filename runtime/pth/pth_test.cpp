/*
 * Table-driven checks of the path helpers: splitting and merging with all three separators, null
 * arguments, extension patterns, the pointers pthExt and pthNameExt return, separator conversion,
 * and the cut of over-long input to PTH_MAX - 1 characters.
 */
#include "runtime/pth/pth.h"

#include <gtest/gtest.h>
#include <string.h>
#include <string>

namespace {

TEST(Pth, Split)
{
    struct Case { const char *path, *dir, *name, *ext; } kCases[] = {
        {"c:\\dir\\file.txt", "c:\\dir\\", "file", ".txt"},
        {"file", "", "file", ""},
        {"c:\\my.dir\\file", "c:\\", "my", ".dir\\file"},
        {"a/b/c.tar.gz", "a/b/", "c.tar", ".gz"},
        {"c:name.e", "c:", "name", ".e"},
        {"dir\\", "dir\\", "", ""},
        {".cfg", "", "", ".cfg"},
        {"", "", "", ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.path);
        char dir[PTH_MAX], name[PTH_MAX], ext[PTH_MAX];
        // dir is prefilled with 'x' so that an empty expected folder proves the output was
        // actually written.
        memset(dir, 'x', sizeof dir);
        pthSplit(c.path, dir, name, ext);
        EXPECT_STREQ(dir, c.dir);
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(ext, c.ext);
        char only[PTH_MAX];
        // Null outputs are skipped, and the name alone still comes out the same.
        pthSplit(c.path, nullptr, only, nullptr);
        EXPECT_STREQ(only, c.name);
    }
}

TEST(Pth, Merge)
{
    struct Case { const char *dir, *name, *ext, *want; } kCases[] = {
        {"c:\\dir", "file", ".txt", "c:\\dir\\file.txt"},
        {"c:", "file", ".txt", "c:file.txt"},
        {"c:\\dir\\", "file", ".txt", "c:\\dir\\file.txt"},
        {"a/", "b", nullptr, "a/b"},
        {"", "file", ".txt", "file.txt"},
        {nullptr, nullptr, ".e", ".e"},
        {"d", nullptr, nullptr, "d\\"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.want);
        char out[PTH_MAX];
        EXPECT_EQ(pthMerge(out, c.dir, c.name, c.ext), out);
        EXPECT_STREQ(out, c.want);
    }
    EXPECT_EQ(pthMerge(nullptr, "a", "b", "c"), nullptr);

    /* The directory may be the destination itself. */
    char buf[PTH_MAX] = "c:\\dir";
    // The folder is the destination itself, and its "c:" case must not gain a backslash.
    EXPECT_STREQ(pthMerge(buf, buf, "file", ".txt"), "c:\\dir\\file.txt");
    strcpy(buf, "c:");
    EXPECT_STREQ(pthMerge(buf, buf, "f", nullptr), "c:f");
}

TEST(Pth, NullPathsAreLeftAlone)
{
    char buf[PTH_MAX];
    EXPECT_EQ(pthExt(nullptr), nullptr);
    EXPECT_EQ(pthNameExt(nullptr), nullptr);
    EXPECT_EQ(pthAddExt(nullptr, ".c"), nullptr);
    EXPECT_EQ(pthChgExt(nullptr, ".c"), nullptr);
    EXPECT_EQ(pthSepToDos(nullptr), nullptr);
    EXPECT_EQ(pthSepToUnix(nullptr), nullptr);
    // A null source is treated as empty.
    EXPECT_STREQ(pthAddSep(buf, nullptr), "");
    EXPECT_EQ(pthAddSep(nullptr, "a"), nullptr);
}

TEST(Pth, ChangeAndAddExtension)
{
    // For ".c*", the '.' and 'c' are copied, then '*' at index 2 copies old[2] ('x') only, because
    // the pattern is 3 long.
    struct Case { const char *path, *pattern, *want; } kCases[] = {
        {"a.txt", ".b?k", "a.bxk"},
        {"a.txt", ".?????", "a.txt$$"},
        {"a.txt", ".*", "a.t"},
        {"a.txt", ".*****", "a.txt"},
        {"a.txt", ".c*", "a.cx"},
        {"a.txt", nullptr, "a"},
        {"a", ".??", "a.$$"},
        {"a", ".cfg", "a.cfg"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string(c.path) + " " + (c.pattern ? c.pattern : "NULL"));
        char buf[PTH_MAX];
        strcpy(buf, c.path);
        EXPECT_EQ(pthChgExt(buf, c.pattern), buf);
        EXPECT_STREQ(buf, c.want);
    }
    struct Add { const char *path, *ext, *want; } kAdds[] = {
        {"prog", ".cfg", "prog.cfg"},
        {"prog.exe", ".cfg", "prog.exe"},
        {"dir.d\\prog", ".cfg", "dir.d\\prog"},
    };
    for (const auto &c : kAdds) {
        SCOPED_TRACE(c.path);
        char buf[PTH_MAX];
        strcpy(buf, c.path);
        EXPECT_STREQ(pthAddExt(buf, c.ext), c.want);
    }
}

TEST(Pth, PointersAndSeparators)
{
    const char *p = "a.b.c";
    EXPECT_STREQ(pthExt(p), ".c");
    const char *noExt = "abc";
    EXPECT_EQ(pthExt(noExt), noExt + 3);
    const char *q = "c:\\d/e:f.g";
    // The ':' at index 6 is the last separator, so the name starts at index 7.
    EXPECT_EQ(pthNameExt(q), q + 7);
    EXPECT_EQ(pthNameExt(noExt), noExt);

    char buf[PTH_MAX];
    struct Sep { const char *src, *want; } kSeps[] = {
        {"c:\\dir", "c:\\dir\\"}, {"c:", "c:"}, {"a/", "a/"}, {"", ""}, {"x", "x\\"},
    };
    for (const auto &c : kSeps) {
        SCOPED_TRACE(c.src);
        EXPECT_STREQ(pthAddSep(buf, c.src), c.want);
    }
    strcpy(buf, "a/b\\c/d");
    EXPECT_STREQ(pthSepToDos(buf), "a\\b\\c\\d");
    EXPECT_STREQ(pthSepToUnix(buf), "a/b/c/d");
}

/* Paths longer than a component buffer are cut to PTH_MAX - 1 characters. */
TEST(Pth, LongPathsTruncate)
{
    std::string dir(300, 'd'), name(300, 'n');
    // The path is 300 + 1 + 300 + 4 = 605 characters.
    std::string path = dir + "\\" + name + ".ext";
    // Heap buffers of exactly PTH_MAX bytes, so any write past the limit leaves its allocation.
    char *d = new char[PTH_MAX], *n = new char[PTH_MAX], *e = new char[PTH_MAX];
    pthSplit(path.c_str(), d, n, e);
    // The folder of 301 characters and the name of 300 are both cut to 259, while the short
    // extension survives whole.
    EXPECT_EQ(strlen(d), (size_t)PTH_MAX - 1);
    EXPECT_EQ(strlen(n), (size_t)PTH_MAX - 1);
    EXPECT_STREQ(e, ".ext");

    char *m = new char[PTH_MAX];
    // The folder alone fills all 259 characters, leaving no room for the separator, name or
    // extension.
    pthMerge(m, dir.c_str(), name.c_str(), ".ext");
    EXPECT_EQ(strlen(m), (size_t)PTH_MAX - 1);
    pthAddSep(m, dir.c_str());
    EXPECT_EQ(strlen(m), (size_t)PTH_MAX - 1);

    // 257 characters plus ".cfg" would be 261, so only ".c" fits, reaching 259.
    std::string fill(PTH_MAX - 3, 'f');
    strcpy(m, fill.c_str());
    pthAddExt(m, ".cfg");
    EXPECT_EQ(std::string(m), fill + ".c");
    strcpy(m, (fill + ".a").c_str());
    // Room after the 257-character base is 2, so both patterns keep just ".a".
    pthChgExt(m, ".*****");
    EXPECT_EQ(std::string(m), fill + ".a");
    pthChgExt(m, ".?????");
    EXPECT_EQ(std::string(m), fill + ".a");
    delete[] d; delete[] n; delete[] e; delete[] m;
}

} // namespace
