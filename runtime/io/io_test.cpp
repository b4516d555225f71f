/*
 * Tests of the io module: the mode-word translations ioMdStr and ioMdBin, checked against tables,
 * the installed read, write and print drivers, file existence and times, the temporary-folder
 * lookup, file copying and its failures, the include stack, and Windows-style paths in mixed case
 * through the h and f families. File tests run on the recording scratch fixture. The mode tests
 * change io_vars.flags, the global binary default, on each case and set it back to 0 afterwards so
 * that later tests see text mode.
 */
#include "runtime/io/io.h"
#include "runtime/io/h.h"
#include "runtime/f/f.h"

#include "test/orvex_test.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <string>


namespace {

class Io : public otest::RecordingScratchTest {};

TEST(IoMode, StdioModeStrings)
{
    // Each case pairs a mode word with the binary-default bit. Write (0x2) gives "wt" with the bit
    // clear and "wb" with it set, while read (0x1) stays "rt" either way. 0x0 and 0x3 give "rt"
    // and "wt". Append alone (0x8) gives "at", but append with write (0xA) gives "wt". The update
    // bit adds "+", as in 0x14 giving "r+b".
    struct Case { int mode, binDefault; const char *want; } kCases[] = {
        {0x2, 0, "wt"}, {0x2, 1, "wb"}, {0x1, 0, "rt"}, {0x1, 1, "rt"}, {0x82, 0, "wt"}, {0x82, 1, "wb"},
        {0x14, 0, "r+b"}, {0x18, 0, "a+t"}, {0x8, 0, "at"}, {0x0, 0, "rt"}, {0x3, 0, "wt"}, {0x5, 0, "rb"},
        {0x12, 0, "w+t"}, {0xA, 0, "wt"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mode << " bin " << c.binDefault);
        io_vars.flags = (uint8_t)c.binDefault;
        EXPECT_STREQ(ioMdStr(c.mode), c.want);
    }
    io_vars.flags = 0;
}

TEST(IoMode, OpenFlags)
{
    // The expected words are IO_O_ flags. 0x84 (create|binary) gives 0x8102, which is
    // BINARY|CREAT|RDWR, so a mode with neither read nor write bit opens read-write, as 0x0 giving
    // 0x4002 also shows. With the default set, read (0x1) stays text (0x4000) but create|read
    // (0x81) becomes binary (0x8100).
    struct Case { int mode, binDefault, want; } kCases[] = {
        {0x84, 0, 0x8102}, {0x1, 0, 0x4000}, {0x2, 0, 0x4001}, {0x2, 1, 0x8001}, {0x3, 0, 0x4002},
        {0x0, 0, 0x4002}, {0x1, 1, 0x4000}, {0x81, 1, 0x8100}, {0x8 | 0x2, 0, 0x4009},
        {0x800 | 0x80 | 0x2 | 0x4, 0, 0x8301}, {0x5, 0, 0x8000},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mode << " bin " << c.binDefault);
        io_vars.flags = (uint8_t)c.binDefault;
        EXPECT_EQ(ioMdBin(c.mode), c.want);
    }
    io_vars.flags = 0;
}

TEST_F(Io, DriversInstallAndRoute)
{
    // The current copies start with the descriptor read routine and with a write Seek. The shipped
    // descriptor write record has neither Tell nor Seek.
    EXPECT_EQ(io_rd_vars.RdRec, io_hio_rd.RdRec);
    EXPECT_NE(io_wr_vars.Seek, nullptr);
    EXPECT_EQ(io_hio_wr.Seek, nullptr);
    EXPECT_EQ(io_hio_wr.Tell, nullptr);
    EXPECT_EQ(io_fio_wr.caps, 0x3Fu);
    EXPECT_EQ(io_hio_wr.caps, 0x2Fu);

    // The same ten-byte file is read through both read drivers, opened by an upper-case name.
    otest::writeFile("d.txt", "0123456789");
    struct Case { const char *name; const ioRdDrvTy *drv; } kCases[] = {
        {"descriptors", &io_hio_rd}, {"streams", &io_fio_rd},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ioRdInit(c.drv), 0);
        EXPECT_EQ(io_vars.rd, c.drv);
        ioHTy h = ioRdOpenMd("D.TXT", IO_MD_RD | IO_MD_BIN);
        // A handle counts as opened only when it is none of 0, -1 and ERR_OPEN.
        ASSERT_FALSE(h == 0 || h == -1 || h == ERR_OPEN);
        char buf[8] = {0};
        // The descriptor driver answers the new offset 3 and the stream driver the C runtime's 0.
        // Either way the next four bytes are "3456" and the position after them is 7.
        EXPECT_EQ(ioRdSeek(h, 3, SEEK_SET), c.drv == &io_hio_rd ? 3 : 0);
        EXPECT_EQ(ioRdRec(h, buf, 4), 4);
        EXPECT_STREQ(buf, "3456");
        EXPECT_EQ(ioRdTell(h), 7);
        EXPECT_EQ(ioRdIsTty(h), 0);
        EXPECT_EQ(ioRdClose(h), 0);
    }
    // Installing NULL clears io_vars.rd and answers 0, but the current copy keeps the last record
    // installed, here the stream driver.
    EXPECT_EQ(ioRdInit(nullptr), 0);
    EXPECT_EQ(io_vars.rd, nullptr);
    EXPECT_EQ(io_rd_vars.RdRec, io_fio_rd.RdRec);   /* a NULL record changes nothing else */
    ioRdInit(&io_hio_rd);

    /* Write drivers, through their slots as clients call them. */
    const ioWrDrvTy *kWr[] = {&io_fio_wr, &io_hio_wr};
    // Each write driver is used only through the io_wr_vars slots. WrRec is checked only for a
    // positive result because the transfer's result differs between the drivers.
    for (const ioWrDrvTy *w : kWr) {
        ioWrInit(w);
        ioHTy h = io_wr_vars.Create("Out.bin");
        ASSERT_FALSE(h == 0 || h == -1 || h == ERR_OPEN);
        EXPECT_GE(io_wr_vars.WrRec(h, "abc", 3), 1);
        EXPECT_EQ(io_wr_vars.Flush(h), 0);
        EXPECT_EQ(io_wr_vars.Close(h), 0);
        EXPECT_EQ(otest::readFile("Out.bin"), "abc");
    }
    // Installing the descriptor record brings its NULL Seek into the current copy.
    ioWrInit(&io_hio_wr);
    EXPECT_EQ(io_wr_vars.Seek, nullptr);
}

TEST_F(Io, PrintDriver)
{
    FILE *out = fopen("pr.txt", "w+");
    ASSERT_NE(out, nullptr);
    // The test record starts as a copy of the shipped stream print driver, with both streams
    // pointed at one file. The file therefore holds "5-x" (3 characters) followed by "!" (1), in
    // call order.
    ioPrDrvTy rec = io_fio_pr;
    rec.out = out;
    rec.err = out;
    ASSERT_EQ(ioPrInit(&rec), 0);
    // io_vars.pr keeps the address of the caller's record, so the test reinstalls io_fio_pr before
    // rec goes out of scope.
    EXPECT_EQ(io_vars.pr, &rec);
    EXPECT_EQ(ioPrStd("%d-%s", 5, "x"), 3);
    EXPECT_EQ(ioPrErr("!"), 1);
    EXPECT_EQ(ioPrStdFlush(), 0);
    EXPECT_EQ(ioPrErrFlush(), 0);
    fclose(out);
    EXPECT_EQ(otest::readFile("pr.txt"), "5-x!");
    ASSERT_EQ(ioPrInit(&io_fio_pr), 0);
    EXPECT_EQ(io_fio_pr.out, stdout);
    EXPECT_EQ(io_pr_vars.err, stderr);
}

TEST_F(Io, ExistAndTimes)
{
    otest::writeFile("f.txt", "x");
    mkdir("Dir", 0755);
    // Lookup ignores case: "F.TXT" finds f.txt and "dir" finds Dir. Folders count as existing.
    // ioFTime answers -1 for a missing file.
    EXPECT_EQ(ioExist("F.TXT"), 1);
    EXPECT_EQ(ioExist("dir"), 1);
    EXPECT_EQ(ioExist("nothing"), 0);
    EXPECT_EQ(ioSetFTime("f.txt", 1234567890), 0);
    EXPECT_EQ(ioFTime("F.txt"), (time_t)1234567890);
    EXPECT_EQ(ioFTime("nothing"), (time_t)-1);
}

TEST(IoTmp, TmpDir)
{
    // The first variable set among TMP, TEMP and TMPDIR wins, then the caller's default, then ".".
    // Trailing slashes and backslashes are dropped, but a lone "/" stays. For example, TEMP
    // "/var/t//" wins over TMPDIR and "d" and gives "/var/t".
    struct Case { const char *tmp, *temp, *tmpdir, *def, *want; } kCases[] = {
        {"C:\\TEMP\\", nullptr, nullptr, nullptr, "C:\\TEMP"},
        {nullptr, nullptr, nullptr, nullptr, "."},
        {nullptr, "/var/t//", "/x", "d", "/var/t"},
        {nullptr, nullptr, "/x/", "d", "/x"},
        {nullptr, nullptr, nullptr, "def\\/", "def"},
        {"/", nullptr, nullptr, nullptr, "/"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.want);
        const char *names[] = {"TMP", "TEMP", "TMPDIR"};
        const char *vals[] = {c.tmp, c.temp, c.tmpdir};
        for (int i = 0; i < 3; i++) {
            if (vals[i])
                setenv(names[i], vals[i], 1);
            else
                unsetenv(names[i]);
        }
        // The default is copied into a writable buffer so that the check after the call shows the
        // trimming left the caller's text as it was.
        char def[16] = "";
        if (c.def)
            strcpy(def, c.def);
        EXPECT_STREQ(ioTmpDir(c.def ? def : nullptr), c.want);
        /* Neither the environment nor the caller's default is edited. */
        if (c.tmp) {
            EXPECT_STREQ(getenv("TMP"), c.tmp);
        }
        if (c.temp) {
            EXPECT_STREQ(getenv("TEMP"), c.temp);
        }
        if (c.def) {
            EXPECT_STREQ(def, c.def);
        }
    }
    // The variables are cleared so that later tests do not inherit them.
    unsetenv("TMP");
    unsetenv("TEMP");
    unsetenv("TMPDIR");
}

TEST_F(Io, CopyFiles)
{
    otest::writeFile("a.txt", "hello");
    // Without append the target is replaced. With append the source goes on the end, and appending
    // to a missing file creates it. The source name may differ in case.
    EXPECT_EQ(_ioCopy("a.txt", "b.txt", 0), 0);
    EXPECT_EQ(otest::readFile("b.txt"), "hello");
    EXPECT_EQ(_ioCopy("A.TXT", "b.txt", 1), 0);
    EXPECT_EQ(otest::readFile("b.txt"), "hellohello");
    EXPECT_EQ(_ioCopy("a.txt", "new.txt", 1), 0);
    EXPECT_EQ(otest::readFile("new.txt"), "hello");
    EXPECT_EQ(_ioCopy("a.txt", "b.txt", 0), 0);
    EXPECT_EQ(otest::readFile("b.txt"), "hello");

    mkdir("out", 0755);
    mkdir("sub", 0755);
    otest::writeFile("sub/c.txt", "sub file");
    // A folder as target, with or without a trailing slash or backslash and in another case,
    // receives a file with the source's bare name. This holds even for a source given as a
    // backslash path.
    struct Case { const char *src, *dst, *made; } kCases[] = {
        {"a.txt", "out", "out/a.txt"},
        {"a.txt", "OUT\\", "out/a.txt"},
        {"sub\\c.txt", "out/", "out/c.txt"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dst);
        unlink(c.made);
        EXPECT_EQ(_ioCopy(c.src, c.dst, 0), 0);
        EXPECT_EQ(otest::readFile(c.made), otest::readFile(c.src[0] == 's' ? "sub/c.txt" : "a.txt"));
    }

    // The values wrap modulo 256 and include zero bytes, so the copy must be byte for byte.
    std::string big(100000, 'z');
    for (size_t i = 0; i < big.size(); i++)
        big[i] = (char)(i * 7);
    otest::writeFile("big.bin", big);
    EXPECT_EQ(_ioCopy("big.bin", "big2.bin", 0), 0);
    EXPECT_EQ(otest::readFile("big2.bin"), big);
}

TEST_F(Io, CopyFailures)
{
    otest::writeFile("a.txt", "hello");
    // A missing source fails with ERR_OPEN before any target is made. A target in a missing folder
    // fails with ERR_CREATE when replacing and ERR_OPEN when appending.
    EXPECT_EQ(_ioCopy("missing", "x.txt", 0), ERR_OPEN);
    EXPECT_EQ(access("x.txt", F_OK), -1);
    EXPECT_EQ(_ioCopy("a.txt", "nodir/x.txt", 0), ERR_CREATE);
    EXPECT_EQ(_ioCopy("a.txt", "nodir/x.txt", 1), ERR_OPEN);

    /* Onto itself: refused, the file keeps its contents. */
    EXPECT_EQ(_ioCopy("a.txt", "A.txt", 0), ERR_CREATE);
    // Appending a file onto itself fails with ERR_OPEN rather than ERR_CREATE.
    EXPECT_EQ(_ioCopy("a.txt", "a.txt", 1), ERR_OPEN);
    EXPECT_EQ(otest::readFile("a.txt"), "hello");

    /* A directory as the source cannot be read: the copy fails with -19. */
    mkdir("srcdir", 0755);
    otest::writeFile("old.txt", "old contents");
    EXPECT_EQ(_ioCopy("srcdir", "old.txt", 1), ERR_READ);
    EXPECT_EQ(otest::readFile("old.txt"), "old contents");   /* appending never loses the old file */
    EXPECT_EQ(_ioCopy("srcdir", "fresh.txt", 1), ERR_READ);
    EXPECT_EQ(access("fresh.txt", F_OK), -1);      /* what the copy created goes again */
    // Without append, the failed read removes the target even though it existed before the copy.
    EXPECT_EQ(_ioCopy("srcdir", "old.txt", 0), ERR_READ);
    EXPECT_EQ(access("old.txt", F_OK), -1);
}

TEST_F(Io, WriteFailureRemovesWhatItCreated)
{
    // /dev/full opens but fails every write, which gives ERR_WRITE. The test is skipped where the
    // device is missing.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    otest::writeFile("a.txt", "hello");
    /* /dev/full is not ours to remove: the append of an existing target keeps it. */
    EXPECT_EQ(_ioCopy("a.txt", "/dev/full", 1), ERR_WRITE);
    EXPECT_EQ(access("/dev/full", F_OK), 0);
}

TEST_F(Io, IncludeStack)
{
    const char *text = "text in memory";
    // Text in memory gets fd -5 and no name. Its data is the caller's pointer itself, and the
    // entry becomes the newest.
    ioInclTy *m = _ioInclOpenMd(text, IO_MD_MEM);
    ASSERT_NE(m, (ioInclTy *)-1);
    EXPECT_EQ(m->fd, -5);
    EXPECT_EQ(m->data, text);
    EXPECT_EQ(m->name, nullptr);
    EXPECT_EQ(m->user, 0);
    EXPECT_EQ(io_incl_stk, m);

    otest::writeFile("Inc.h", "#define X 1\n");
    // A file entry keeps the name as given ("inc.H", found although the file is Inc.h), reads into
    // its own buffer and links to the older entry. Its descriptor reads all 12 bytes of the file.
    ioInclTy *f = _ioInclOpen("inc.H");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, "inc.H");
    EXPECT_GE(f->fd, 0);
    EXPECT_EQ(f->data, f->buf);
    EXPECT_EQ(io_incl_stk, f);
    EXPECT_EQ(f->next, m);
    char buf[32] = {0};
    EXPECT_EQ(_hRdRec(f->fd, buf, sizeof buf - 1), 12);

    otest::writeFile("ro.h", "r");
    chmod("ro.h", 0444);
    // Mode 0 opens a read-only file. Missing files fail with (ioInclTy *)-1 from _ioInclOpenMd and
    // with NULL from _ioInclOpen, and the stack is left unchanged.
    ioInclTy *ro = _ioInclOpenMd("ro.h", 0);
    ASSERT_NE(ro, (ioInclTy *)-1);     /* read-only files open for reading */
    EXPECT_EQ(io_incl_stk, ro);

    EXPECT_EQ(_ioInclOpenMd("missing.h", 0), (ioInclTy *)-1);
    EXPECT_EQ(_ioInclOpen("missing.h"), nullptr);
    EXPECT_EQ(io_incl_stk, ro);

    EXPECT_EQ(ioInclClose(f), 0);      /* from the middle */
    EXPECT_EQ(io_incl_stk, ro);
    EXPECT_EQ(ro->next, m);
    // Closing the rest in any order empties the stack, and closing NULL answers 0.
    EXPECT_EQ(ioInclClose(ro), 0);
    EXPECT_EQ(ioInclClose(m), 0);
    EXPECT_EQ(io_incl_stk, nullptr);
    EXPECT_EQ(ioInclClose(nullptr), 0);
}

/* A file written in one place opens with a Windows path in another case. */
TEST_F(Io, WindowsPathsInMixedCase)
{
    ASSERT_EQ(mkdir("data", 0755), 0);
    ASSERT_EQ(mkdir("data/sub", 0755), 0);
    // The file is created in lower case through the descriptor family, then opened with
    // backslashes and other cases through both the descriptor and stream families.
    int fd = _hCreate("data/sub/file.txt");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(_hWrRec(fd, "payload", 7), 7);
    EXPECT_EQ(_hClose(fd), 0);

    fd = _hOpenMd("DATA\\Sub\\FILE.TXT", IO_MD_RD);
    ASSERT_GE(fd, 0);
    char buf[16] = {0};
    EXPECT_EQ(_hRdRec(fd, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "payload");
    _hClose(fd);

    fStrmTy s = _fOpenMd("Data\\SUB\\File.Txt", IO_MD_RD);
    ASSERT_FALSE(s == (fStrmTy)-1);
    char line[16];
    EXPECT_EQ(_fRdStr(s, line, sizeof line), 7);
    EXPECT_STREQ(line, "payload");
    EXPECT_EQ(exc_vars.code, -65);     /* a last line without a line feed */
    // The code is cleared so that it does not carry over into later checks.
    exc_vars.code = 0;
    _fClose(s);
    EXPECT_EQ(ioExist("DATA\\SUB\\FILE.TXT"), 1);
}

} // namespace
