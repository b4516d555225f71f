/*
 * Tests the file service in a scratch tree that is built fresh for each test. The tests cover
 * resolving backslash and mixed-case names, both relative and absolute, choosing among names that
 * differ only in case, and length limits. They also check platOpen's flag translation, streams,
 * status, times and directory changes, and the read-only attribute. Further tests check text-mode
 * CR LF reading with its held byte on files and pipes, whole transfers through a pipe, and the
 * path-list separator.
 */
#include "platform/plat_file.h"

#include "test/orvex_test.h"

#include <gtest/gtest.h>
#include <errno.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/* Each test runs in a folder of its own holding pf/Data/Sub/file.txt and pf/other. */
class PlatFile : public otest::ScratchTest {
protected:
    void SetUp() override
    {
        otest::ScratchTest::SetUp();
        // Parents come before children, since mkdir makes one level at a time.
        for (const char *d : {"pf", "pf/Data", "pf/Data/Sub", "pf/other"})
            ASSERT_EQ(mkdir(d, 0755), 0) << d;
        otest::writeFile("pf/Data/Sub/file.txt", "hello");
    }
};

TEST_F(PlatFile, ResolvesWindowsNamesInAnyCase)
{
    // rc is platFileResolve's result. Runs of separators collapse to one and a trailing one stays.
    // With -1 the existing directories are still resolved, and the rest is left as written.
    struct Case { const char *label; const char *name; const char *want; int rc; } kCases[] = {
        {"exact", "pf/Data/Sub/file.txt", "pf/Data/Sub/file.txt", 0},
        {"backslashes", "pf\\Data\\Sub\\file.txt", "pf/Data/Sub/file.txt", 0},
        {"mixed case", "pf\\DATA\\sub\\FILE.TXT", "pf/Data/Sub/file.txt", 0},
        {"doubled separators", "pf//data\\\\SUB/File.Txt", "pf/Data/Sub/file.txt", 0},
        {"trailing separator", "PF\\DATA\\", "pf/Data/", 0},
        {"missing leaf keeps its case", "pf\\DATA\\SUB\\New.Txt", "pf/Data/Sub/New.Txt", -1},
        {"missing directory", "pf\\nope\\x\\Y", "pf/nope/x/Y", -1},
        {"empty name", "", "", -1},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.label);
        char out[PLAT_PATH_MAX];
        EXPECT_EQ(platFileResolve(c.name, out, sizeof out), c.rc);
        // out is checked even on -1, because a missing entry still leaves a usable name there.
        EXPECT_STREQ(out, c.want);
    }
}

TEST_F(PlatFile, ResolvesAbsoluteNames)
{
    char cwd[PLAT_PATH_MAX], name[PLAT_PATH_MAX + 32], out[PLAT_PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The working directory exists as written, so only PF and the components after it need case
    // matching; the backslash joins them.
    snprintf(name, sizeof name, "%s\\PF\\data\\SUB\\File.TXT", cwd);
    ASSERT_EQ(platFileResolve(name, out, sizeof out), 0);
    EXPECT_EQ(std::string(out), std::string(cwd) + "/pf/Data/Sub/file.txt");
}

TEST_F(PlatFile, PrefersTheExactNameAndIsDeterministicAmongFoldedOnes)
{
    otest::writeFile("pf/other/ABC", "1");
    otest::writeFile("pf/other/abc", "2");
    otest::writeFile("pf/other/Abc", "3");
    char out[PLAT_PATH_MAX];
    // An existing exact name is returned at once, before any case folding, so it wins over its
    // twins.
    ASSERT_EQ(platFileResolve("pf/other/abc", out, sizeof out), 0);
    EXPECT_STREQ(out, "pf/other/abc");
    // aBC exists in no case as written, so the smallest match by strcmp is chosen; capitals sort
    // before small letters, which gives ABC.
    ASSERT_EQ(platFileResolve("pf/other/aBC", out, sizeof out), 0);
    EXPECT_STREQ(out, "pf/other/ABC");
}

TEST_F(PlatFile, RefusesNamesThatDoNotFit)
{
    // Ten characters more than the service handles, so the first length check fails before any
    // lookup.
    std::string longName(PLAT_PATH_MAX + 10, 'a');
    char out[PLAT_PATH_MAX];
    errno = 0;
    EXPECT_EQ(platFileResolve(longName.c_str(), out, sizeof out), -2);
    EXPECT_EQ(errno, ENAMETOOLONG);
    char small[8];
    // The 20-character name cannot fit the 8-byte buffer, so the result is -2 before any lookup.
    EXPECT_EQ(platFileResolve("pf\\data\\sub\\file.txt", small, sizeof small), -2);
    EXPECT_EQ(platFileResolve(nullptr, out, sizeof out), -3);
    // resolveFor turns -2 into -1 and leaves errno at ENAMETOOLONG.
    EXPECT_EQ(platOpen(longName.c_str(), PLAT_O_RDONLY, 0), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST_F(PlatFile, OpenTranslatesTheLibraryFlags)
{
    // NEW.bin does not exist yet: the directories are matched by case and the leaf keeps its own
    // case, so the file is created as pf/Data/Sub/NEW.bin.
    int fd = platOpen("PF\\data\\Sub\\NEW.bin", PLAT_O_RDWR | PLAT_O_CREAT | PLAT_O_TRUNC | PLAT_O_BINARY, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(platWrite(fd, "abc", 3), 3);
    EXPECT_EQ(platTell(fd), 3);
    EXPECT_EQ(platSeek(fd, 1, SEEK_SET), 1);
    char buf[4] = {0};
    // From offset 1 only two bytes remain, so asking for three gives two.
    EXPECT_EQ(platRead(fd, buf, 3), 2);
    EXPECT_STREQ(buf, "bc");
    EXPECT_EQ(platClose(fd), 0);
    EXPECT_EQ(otest::readFile("pf/Data/Sub/NEW.bin"), "abc");

    // Another letter case now finds the file made above, and with append the write lands after
    // abc.
    fd = platOpen("pf/data/sub/new.BIN", PLAT_O_WRONLY | PLAT_O_APPEND, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(platWrite(fd, "de", 2), 2);
    platClose(fd);
    EXPECT_EQ(otest::readFile("pf/Data/Sub/NEW.bin"), "abcde");

    // EXCL with an existing file, reached through folded case, fails with EEXIST.
    fd = platOpen("pf/data/sub/new.bin", PLAT_O_WRONLY | PLAT_O_CREAT | PLAT_O_EXCL, 0600);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, EEXIST);

    fd = platOpen("pf/data/sub/new.bin", PLAT_O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(platWrite(fd, "x", 1), -1);
    platClose(fd);

    // The missing directory yields -1 from resolution, which platOpen still tries; open then fails
    // with ENOENT.
    EXPECT_EQ(platOpen("pf\\nope\\x", PLAT_O_RDONLY, 0), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(PlatFile, StreamsStatAndDirectoryChanges)
{
    // The t is dropped from the mode before fopen; fread returns raw bytes, and this file holds no
    // CR.
    FILE *f = platFOpen("PF\\DATA\\SUB\\FILE.TXT", "rt");
    ASSERT_NE(f, nullptr);
    char buf[16] = {0};
    EXPECT_EQ(fread(buf, 1, sizeof buf, f), 5u);
    fclose(f);
    EXPECT_STREQ(buf, "hello");

    platStatTy st;
    ASSERT_EQ(platStat("pf\\data\\SUB\\file.TXT", &st), 0);
    EXPECT_EQ(st.size, 5);
    EXPECT_FALSE(st.attr & PLAT_A_DIR);
    ASSERT_EQ(platStat("PF\\Data", &st), 0);
    EXPECT_TRUE(st.attr & PLAT_A_DIR);
    EXPECT_EQ(platStat("pf\\none", &st), -1);

    // One time sets both the access and the modification time.
    ASSERT_EQ(platSetFTime("PF/DATA/SUB/FILE.TXT", 1000000000), 0);
    ASSERT_EQ(platStat("pf/Data/Sub/file.txt", &st), 0);
    EXPECT_EQ(st.mtime, 1000000000);

    ASSERT_EQ(platMkDir("PF\\DATA\\Made"), 0);
    EXPECT_EQ(access("pf/Data/Made", F_OK), 0);
    // The target's directory exists in another case but its leaf does not, so the new name keeps
    // its written case, Moved.txt.
    ASSERT_EQ(platRename("PF\\Data\\sub\\FILE.txt", "pf\\data\\made\\Moved.txt"), 0);
    EXPECT_EQ(otest::readFile("pf/Data/Made/Moved.txt"), "hello");
    // Made still holds Moved.txt, so removing the directory fails until the file goes.
    EXPECT_EQ(platRmDir("pf\\DATA\\MADE"), -1);
    ASSERT_EQ(platRemove("PF\\data\\made\\MOVED.TXT"), 0);
    ASSERT_EQ(platRmDir("pf\\DATA\\MADE"), 0);
    EXPECT_NE(access("pf/Data/Made", F_OK), 0);
}

TEST_F(PlatFile, ReadOnlyFilesShowTheAttribute)
{
    otest::writeFile("pf/ro.txt", "r");
    chmod("pf/ro.txt", 0444);
    platStatTy st;
    ASSERT_EQ(platStat("PF/RO.TXT", &st), 0);
    // A privileged user can write despite the mode, so access succeeds and the bit stays clear;
    // the check applies only otherwise.
    if (geteuid() != 0) {
        EXPECT_TRUE(st.attr & PLAT_A_RDONLY);
    }
    chmod("pf/ro.txt", 0644);
    ASSERT_EQ(platStat("PF/RO.TXT", &st), 0);
    EXPECT_FALSE(st.attr & PLAT_A_RDONLY);
}

/* Text mode reads CR LF as LF whatever the sizes of the reads; a CR that
   ends a read waits for the next byte. Binary mode keeps every byte. */
TEST_F(PlatFile, TextModeReadsCrLfAsLf)
{
    // raw holds CR LF pairs, a CR before a CR LF, a blank line and a final lone CR. text is raw
    // with each CR that precedes an LF removed; the last CR stays because no byte follows it.
    const std::string raw = "a\r\nb\r\r\nc\r\n\r\nd\r";
    const std::string text = "a\nb\r\nc\n\nd\r";
    otest::writeFile("pf/t.txt", raw);
    // Chunks of 1, 2 and 3 make a CR end a read, which takes the held-byte path; 64 reads
    // everything at once.
    struct Case { const char *name; int flags; unsigned chunk; const std::string &want; } kCases[] = {
        {"text, bytes", PLAT_O_RDONLY | PLAT_O_TEXT, 1, text},
        {"text, pairs", PLAT_O_RDONLY | PLAT_O_TEXT, 2, text},
        {"text, threes", PLAT_O_RDONLY | PLAT_O_TEXT, 3, text},
        {"text, whole", PLAT_O_RDONLY | PLAT_O_TEXT, 64, text},
        {"binary", PLAT_O_RDONLY | PLAT_O_BINARY, 2, raw},
        {"no mode bit", PLAT_O_RDONLY, 64, raw},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        int fd = platOpen("PF\\T.TXT", c.flags, 0);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(platFdText(fd), (c.flags & PLAT_O_TEXT) ? 1 : 0);
        std::string got;
        char buf[64];
        int r;
        while ((r = platRead(fd, buf, c.chunk)) > 0) {
            // A text read never returns more than asked, even with a held byte placed in front.
            ASSERT_LE((unsigned)r, c.chunk);
            got.append(buf, (size_t)r);
        }
        EXPECT_EQ(r, 0);
        EXPECT_EQ(got, c.want);
        platClose(fd);
        // Closing clears the mode, so a later descriptor with the same number starts binary.
        EXPECT_EQ(platFdText(fd), 0);
    }
}

TEST_F(PlatFile, TextModePositionsCountTheHeldByte)
{
    otest::writeFile("pf/h.txt", "x\ryz");
    int fd = platOpen("pf/h.txt", PLAT_O_RDONLY | PLAT_O_TEXT, 0);
    ASSERT_GE(fd, 0);
    char buf[4] = {0};
    // Reading two gives x and CR; because CR ends the read, y is read ahead and held, and the real
    // offset becomes 3.
    ASSERT_EQ(platRead(fd, buf, 2), 2);        /* "x\r": the y is read ahead */
    // platTell subtracts the held byte: 3 - 1 = 2.
    EXPECT_EQ(platTell(fd), 2);
    // With a held byte SEEK_CUR is reduced by one, so offset 1 becomes 0 from position 3; the
    // result is 3 and the held y is dropped.
    EXPECT_EQ(platSeek(fd, 1, SEEK_CUR), 3);   /* past the y */
    ASSERT_EQ(platRead(fd, buf, 1), 1);
    EXPECT_EQ(buf[0], 'z');
    platClose(fd);

    /* On a pipe the byte read ahead comes with the next read. */
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], "a\rb\r", 4), 4);
    close(p[1]);
    // The stream only lends a descriptor marked as text; dup2 then places the pipe's read end
    // under that number.
    FILE *f = platFOpen("pf/h.txt", "r");      /* marks its descriptor as text */
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(platFdText(fileno(f)), 1);
    ASSERT_EQ(dup2(p[0], fileno(f)), fileno(f));
    // CR ends the read, so b is read ahead; it is not LF, so it is held.
    ASSERT_EQ(platRead(fileno(f), buf, 2), 2);  /* "a\r", the b held */
    EXPECT_EQ(platSeek(fileno(f), 0, SEEK_CUR), -1);   /* a pipe cannot seek: the b stays */
    std::string got(buf, 2);
    int r;
    while ((r = platRead(fileno(f), buf, 2)) > 0)
        got.append(buf, (size_t)r);
    // The held b comes first; the final CR meets the end of the pipe and stays. No CR precedes an
    // LF, so nothing is removed.
    EXPECT_EQ(got, "a\rb\r");
    EXPECT_EQ(platFClose(f), 0);
    close(p[0]);
    // With b in the mode the descriptor is binary.
    f = platFOpen("pf/h.txt", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(platFdText(fileno(f)), 0);
    platFClose(f);
}

TEST_F(PlatFile, WholeTransfersGoOnAfterShortOnesThroughAPipe)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    std::string big(300000, 0);         /* more than a pipe holds: the writer waits for the reader */
    for (size_t i = 0; i < big.size(); i++)
        big[i] = (char)(i * 7 + i / 251);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(p[0]);
        // The child reports through its exit status whether every byte went out.
        _exit(platWriteAll(p[1], big.data(), big.size()) == (int)big.size() ? 0 : 1);
    }
    close(p[1]);
    // Asks for 10 bytes more than are sent; platReadAll continues through partial pipe reads and
    // stops at end of file.
    std::string got(big.size() + 10, 0);
    EXPECT_EQ(platReadAll(p[0], got.data(), got.size()), (int)big.size());    /* short at the end */
    got.resize(big.size());
    EXPECT_EQ(got, big);
    EXPECT_EQ(otest::waitExit(child), 0);
    close(p[0]);
    // With the descriptor closed, both transfers fail with -1 instead of a count.
    EXPECT_EQ(platReadAll(p[0], got.data(), 1), -1);
    EXPECT_EQ(platWriteAll(p[0], got.data(), 1), -1);
}

TEST(PlatFileList, PathListSeparator)
{
    EXPECT_EQ(platPathListSep(), ':');
}

} // namespace
