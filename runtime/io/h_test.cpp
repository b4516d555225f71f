/*
 * Exercises the descriptor layer through a fixture whose raiseLog() lists every raise made during
 * the test; the tests create their files by relative name. Several cases open a file under an
 * upper-case name that was written in lower case, and expect it to be found. exc_vars.code is
 * global and sticky, so each test that sets it clears it before ending, or later transfers would
 * fail.
 */
#include "runtime/io/h.h"
#include "runtime/io/io.h"

#include "test/orvex_test.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <string>


namespace {

class H : public otest::RecordingScratchTest {};

TEST_F(H, OpenCreateClose)
{
    int fd = _hCreate("a.bin");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(_hWrRec(fd, "abcdef", 6), 6);
    // Seeking back and reading 'c' shows that the created descriptor is both readable and
    // writable.
    EXPECT_EQ(_hSeek(fd, 2, SEEK_SET), 2);
    EXPECT_EQ(_hTell(fd), 2);
    EXPECT_EQ(_hRdCh(fd), 'c');
    EXPECT_EQ(_hClose(fd), 0);

    fd = hOpenMd("A.BIN", IO_MD_RD | IO_MD_BIN);
    ASSERT_GE(fd, 0);
    char buf[8] = {0};
    EXPECT_EQ(_hRdRec(fd, buf, 8), 6);
    // Reading past the six bytes gives ERR_READ rather than 0.
    EXPECT_EQ(_hRdCh(fd), ERR_READ);            /* end of file */
    EXPECT_EQ(hClose(fd), 0);
    // None of the successful calls above raised.
    EXPECT_TRUE(otest::raiseLog().empty());

    fd = hCreateMd("c.txt", IO_MD_WR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(_hWrRec(fd, "x", 1), 1);
    hClose(fd);
    // hCreateMd always truncates, so the one byte written before is gone.
    fd = hCreateMd("C.TXT", IO_MD_WR);     /* truncates the existing file */
    hClose(fd);
    EXPECT_EQ(otest::readFile("c.txt"), "");

    // Negative descriptors are closed as no-ops, with no raise.
    EXPECT_EQ(hClose(-1), 0);
    EXPECT_EQ(_hClose(-3), 0);
    EXPECT_TRUE(otest::raiseLog().empty());
}

/* A negative count is refused, never taken as a huge unsigned one. */
TEST_F(H, BadCountsAreRefused)
{
    otest::writeFile("big.bin", std::string(64, 'b'));
    int fd = _hOpenMd("big.bin", IO_MD_RDWR | IO_MD_BIN);
    ASSERT_GE(fd, 0);
    char buf[8] = {0};
    EXPECT_EQ(_hRdRec(fd, buf, -1), -1);
    EXPECT_EQ(_hWrRec(fd, buf, -1), -1);
    EXPECT_EQ(_hRdRec(fd, nullptr, 4), -1);
    // The refused calls did not move the file position.
    EXPECT_EQ(_hTell(fd), 0);
    EXPECT_EQ(_hRdRec(fd, buf, 0), 0);
    _hClose(fd);
    EXPECT_EQ(_hStdWrStr(nullptr), 0);
    EXPECT_LT(hFindOpenMd(nullptr, IO_MD_RD), 0);
}

/* Descriptors opened without the binary bit read CR LF as LF; _hOpen is text. */
TEST_F(H, TextModeDescriptors)
{
    otest::writeFile("t.txt", "ab\r\nc\r\n");
    // All three descriptors are opened while the table is built, before the loop reads any of
    // them.
    struct Case { const char *name; int fd; const char *want; } kCases[] = {
        {"text mode", _hOpenMd("t.txt", IO_MD_RD), "ab\nc\n"},
        {"binary", _hOpenMd("t.txt", IO_MD_RD | IO_MD_BIN), "ab\r\nc\r\n"},
        {"plain open", _hOpen("t.txt"), "ab\nc\n"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.fd, 0);
        std::string got;
        int ch;
        // Reads one byte at a time until ERR_READ, which the next line checks.
        while ((ch = _hRdCh(c.fd)) >= 0)
            got += (char)ch;
        EXPECT_EQ(ch, ERR_READ);
        EXPECT_EQ(got, c.want);
        _hClose(c.fd);
    }
}

TEST_F(H, FailuresRaiseWithTheName)
{
    EXPECT_EQ(hOpenMd("none.txt", IO_MD_RD), ERR_OPEN);
    ASSERT_EQ(otest::raiseLog().size(), 1u);
    EXPECT_EQ(otest::raiseLog()[0].code, ERR_OPEN);
    EXPECT_EQ(otest::raiseLog()[0].fName, "none.txt");
    EXPECT_EQ(_hOpenMd("none.txt", IO_MD_RD), ERR_OPEN);
    EXPECT_EQ(_hOpen("none.txt"), ERR_OPEN);
    // The underscore variants failed without adding to the log.
    EXPECT_EQ(otest::raiseLog().size(), 1u);

    otest::writeFile("ro.txt", "keep");
    chmod("ro.txt", 0444);
    // Root can open read-only files for writing, so these checks are skipped under it.
    if (geteuid() != 0) {
        // The same refusal is ERR_OPEN with no raise from _hCreate, and ERR_CREATE with a raise
        // from hCreateMd.
        EXPECT_EQ(_hCreate("ro.txt"), ERR_OPEN);
        EXPECT_EQ(hCreateMd("ro.txt", IO_MD_WR), ERR_CREATE);
        ASSERT_EQ(otest::raiseLog().size(), 2u);
        EXPECT_EQ(otest::raiseLog()[1].code, ERR_CREATE);
        EXPECT_EQ(otest::raiseLog()[1].fName, "ro.txt");
        // The refused creates did not truncate the file.
        EXPECT_EQ(otest::readFile("ro.txt"), "keep");
    }
    /* Reading needs no write access. */
    int fd = _hOpen("RO.TXT");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(_hRdCh(fd), 'k');
    _hClose(fd);

    // Descriptor 999 is expected not to be open, so closing it fails.
    EXPECT_EQ(_hClose(999), ERR_CLOSE);
    EXPECT_EQ(hClose(999), ERR_CLOSE);
    EXPECT_EQ(otest::raiseLog().back().code, ERR_CLOSE);
}

TEST_F(H, PushBackAndStickyErrors)
{
    EXPECT_EQ(_hUnGetCh(0, 'x'), 'x');
    // The push-back slot ignores descriptors: a character pushed on 0 comes back from 5.
    EXPECT_EQ(_hGetCh(5), 'x');            /* descriptor 5 is never read */

    otest::writeFile("in.txt", "ab");
    int fd = _hOpenMd("in.txt", IO_MD_RD);
    EXPECT_EQ(_hGetCh(fd), 'a');
    // Any nonzero pending code blocks both _hGetCh and _hPutCh.
    exc_vars.code = ERR_DATA;                    /* a pending code stops transfers */
    EXPECT_EQ(_hGetCh(fd), -1);
    EXPECT_EQ(_hPutCh(fd, 'z'), -1);
    exc_vars.code = 0;
    EXPECT_EQ(_hGetCh(fd), 'b');
    // End of file returns ERR_READ without setting the sticky code.
    EXPECT_EQ(_hGetCh(fd), ERR_READ);           /* end of file */
    EXPECT_EQ(exc_vars.code, 0);
    EXPECT_EQ(_hPutCh(fd, 'z'), -1);       /* read-only descriptor */
    EXPECT_EQ(exc_vars.code, ERR_WRITE);
    exc_vars.code = 0;
    _hClose(fd);
    // Reading a closed descriptor sets errno, so the sticky code becomes ERR_READ.
    EXPECT_EQ(_hGetCh(fd), -1);            /* closed descriptor */
    EXPECT_EQ(exc_vars.code, ERR_READ);
    exc_vars.code = 0;
}

TEST_F(H, Printing)
{
    int fd = _hCreate("p.txt");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(hPr(fd, "%d", 5), 0);
    EXPECT_EQ(hPr(fd, "-%s-", "ab"), 0);
    _hClose(fd);
    EXPECT_EQ(otest::readFile("p.txt"), "5-ab-");
    // The return value comes from errno, while the failed character write sets ERR_WRITE as the
    // sticky code.
    EXPECT_EQ(hPr(fd, "%d", 5), ERR_BAD_ARG);      /* closed: errno 9 */
    EXPECT_EQ(exc_vars.code, ERR_WRITE);
    exc_vars.code = 0;

    testing::internal::CaptureStdout();
    EXPECT_EQ(_hStdPr("[%d]", 7), 0);
    // _hStdWrCh returns the byte count of the write, not 0.
    EXPECT_EQ(_hStdWrCh('!'), 1);
    EXPECT_EQ(_hStdWrStr("ok"), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[7]!ok");
    testing::internal::CaptureStderr();
    EXPECT_EQ(sPr("e%c", 'r'), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "er");
}

TEST_F(H, TerminalsAndSearch)
{
    EXPECT_EQ(hIsTty(-2), 1);
    int fd = _hCreate("t.txt");
    EXPECT_EQ(hIsTty(fd), 0);
    _hClose(fd);

    mkdir("x", 0755);
    mkdir("y", 0755);
    otest::writeFile("y/a.cfg", "y");
    // Entries are joined with a backslash: the empty entry gives "\A.CFG", which fails, and
    // "y\A.CFG" must reach y/a.cfg.
    fd = hFindOpenLstMd("A.CFG", "x;;y", IO_MD_RD);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(_hRdCh(fd), 'y');
    _hClose(fd);
    EXPECT_LT(hFindOpenLstMd("a.cfg", "x;z", IO_MD_RD), 0);
    // A null list fails at once.
    EXPECT_LT(hFindOpenLstMd("a.cfg", nullptr, IO_MD_RD), 0);

    std::string path = std::string(getenv("PATH") ? getenv("PATH") : "");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // This PATH uses ':' between entries; the first entry does not exist, so the file must be
    // found through the second.
    setenv("PATH", ("/nonexistent:" + std::string(cwd) + "/y").c_str(), 1);
    fd = hFindOpenMd("a.cfg", IO_MD_RD);
    EXPECT_GE(fd, 0);
    _hClose(fd);
    // The full name fails, the bare "A.cfg" is absent from the current folder, and the PATH search
    // joins the full name, so every attempt fails.
    EXPECT_LT(hFindOpenMd("nodir\\A.cfg", IO_MD_RD), 0);
    otest::writeFile("b.cfg", "b");
    // The bare name "B.cfg" matches b.cfg in the current folder.
    fd = hFindOpenMd("nodir\\B.cfg", IO_MD_RD);   /* the bare name in the current folder */
    ASSERT_GE(fd, 0);
    EXPECT_EQ(_hRdCh(fd), 'b');
    _hClose(fd);
    // PATH is restored so later tests search as before.
    setenv("PATH", path.c_str(), 1);
}

} // namespace
