/*
 * Checks the stream layer against real files it writes: pseudo-stream mapping, open failures and
 * the names they raise with, line and record readers in binary and text mode, number readers,
 * writers, printing, PATH and list search, seeking, and the length of the standard handler's
 * open-failure message. The fixture records each raise in otest::raiseLog with its code and file
 * name, so tests assert that plain-named calls raise exactly where expected and "_" calls never
 * do. Table cases reset fio_glob and exc_vars.code before each read, since both are shared state
 * the readers leave behind.
 */
#include "runtime/f/f.h"
#include "runtime/io/io.h"

#include "test/orvex_test.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <string>


namespace {

class F : public otest::RecordingScratchTest {};

// Same value f.cpp returns from failed mode opens.
const fStrmTy kFail = (fStrmTy)-1;

TEST_F(F, PseudoStreams)
{
    EXPECT_EQ(fOpen(""), stdin);
    EXPECT_EQ(fOpen(nullptr), stdin);
    EXPECT_EQ(fClose(stdin), 0);
    // Pseudo-stream bits are checked stdout, then stdin, then stderr, whatever the name.
    struct Case { int mode; fStrmTy want; } kOpen[] = {
        {IO_MD_STDOUT, stdout}, {IO_MD_STDIN, stdin}, {IO_MD_STDERR, stderr},
        {IO_MD_STDOUT | IO_MD_STDIN, stdout}, {IO_MD_STDIN | IO_MD_STDERR, stdin},
    };
    for (const auto &c : kOpen)
        EXPECT_EQ(fOpenMd("whatever", c.mode), c.want);
    EXPECT_EQ(fCreate(""), stdout);
    EXPECT_EQ(fCreateMd(nullptr, 0), stdout);
    EXPECT_EQ(fCreateMd("x", IO_MD_STDOUT), stdout);
    EXPECT_EQ(fCreateMd("x", IO_MD_STDERR), stderr);
    // No stream and every standard stream close as a no-op returning 0.
    for (fStrmTy s : {stdin, stdout, stderr, (fStrmTy)0, kFail})
        EXPECT_EQ(fClose(s), 0);
    EXPECT_EQ(_fClose(nullptr), 0);
    EXPECT_TRUE(otest::raiseLog().empty());
    // Only fIsTty treats -2 as a terminal.
    EXPECT_EQ(fIsTty((fStrmTy)-2), 1);
    EXPECT_EQ(_fIsTty((fStrmTy)-2), 0);
}

TEST_F(F, OpenFailuresRaiseWithTheName)
{
    // fOpen yields NULL on failure and the other three kFail; the recorded raise returns, so each
    // call comes back.
    EXPECT_EQ(fOpen("none.txt"), nullptr);
    EXPECT_EQ(fOpenMd("none.txt", IO_MD_RD), kFail);
    EXPECT_EQ(fCreate("nodir/x.txt"), kFail);
    EXPECT_EQ(fCreateMd("nodir/x.txt", IO_MD_BIN), kFail);
    struct Want { int code; const char *name; } kWant[] = {
        {ERR_OPEN, "none.txt"}, {ERR_OPEN, "none.txt"}, {ERR_CREATE, "nodir/x.txt"}, {ERR_CREATE, "nodir/x.txt"},
    };
    ASSERT_EQ(otest::raiseLog().size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(otest::raiseLog()[i].code, kWant[i].code);
        EXPECT_EQ(otest::raiseLog()[i].fName, kWant[i].name);
    }
    otest::raiseLog().clear();
    EXPECT_EQ(_fOpen("none.txt"), nullptr);
    EXPECT_EQ(_fOpenMd("none.txt", IO_MD_RD), kFail);
    EXPECT_EQ(_fCreate("nodir/x"), kFail);
    EXPECT_EQ(_fCreateMd("nodir/x", 0), kFail);
    // _fCreateMd has no empty-name mapping: create passes the empty name on and fails.
    EXPECT_EQ(_fCreateMd("", 0), kFail);      /* no pseudo stream here */
    EXPECT_TRUE(otest::raiseLog().empty());

    /* A 300-character name travels with the raise in full. */
    std::string longName(300, 'n');
    EXPECT_EQ(fOpenMd(longName.c_str(), IO_MD_RD), kFail);
    ASSERT_EQ(otest::raiseLog().size(), 1u);
    EXPECT_EQ(otest::raiseLog()[0].fName, longName);
}

TEST_F(F, ReadOnlyFilesOpenForReading)
{
    otest::writeFile("ro.txt", "line\n");
    // Without write permission the r+ open fails and openRw retries read-only; the test expects
    // the upper-case name to find the file.
    chmod("ro.txt", 0444);
    fStrmTy s = fOpen("RO.TXT");
    ASSERT_NE(s, nullptr);
    char buf[16];
    // Four bytes, "line" without its line feed.
    EXPECT_EQ(fRdStr(s, buf, sizeof buf), 4);
    EXPECT_EQ(fClose(s), 0);
    EXPECT_TRUE(otest::raiseLog().empty());
}

// rc is the expected return, got the buffer, lf the expected fio_glob, pending the expected
// exc_vars.code and rest what remains unread.
struct LineCase {
    const char *name;
    const char *text;
    int n;
    bool keepLf;
    int rc;
    const char *got;
    int lf;
    int pending;
    const char *rest;
};

TEST_F(F, LineReaders)
{
    // Binary opens keep CR LF folding out of these cases; "last line filling the buffer" meets the
    // end right after "abc" and is marked as a line without a line feed, while "one-byte buffer,
    // empty line" meets a line feed at once and counts as an empty line that just fitted.
    const LineCase kCases[] = {
        {"fits", "abc\nz", 10, false, 3, "abc", 1, 0, "z"},
        {"too long", "abc\nz", 3, false, 2, "ab", 0, ERR_STR_TOO_LONG, "z"},
        {"just fits", "abc\nz", 4, false, 3, "abc", 1, 0, "z"},
        {"last line without a line feed", "abc", 10, false, 3, "abc", 0, ERR_STR_TOO_LONG, ""},
        {"last line filling the buffer", "abc", 4, false, 3, "abc", 0, ERR_STR_TOO_LONG, ""},
        {"last line kept quietly", "abc", 10, true, 3, "abc", 0, 0, ""},
        {"ctrl-z ends the skip", "abcd\x1Az\n", 3, false, 2, "ab", 0, ERR_STR_TOO_LONG, "z\n"},
        {"empty line", "\nz", 10, false, 0, "", 1, 0, "z"},
        {"end of file", "", 10, false, -1, "", 0, 0, ""},
        {"keeps the line feed", "abc\nz", 10, true, 4, "abc\n", 1, 0, "z"},
        {"long line kept quietly", "abcdef\nz", 4, true, 3, "abc", 0, 0, "z"},
        {"nul inside", "", 10, false, 3, "a", 1, 0, ""},
        {"one-byte buffer", "ab\nz", 1, false, 0, "", 0, ERR_STR_TOO_LONG, "z"},
        {"one-byte buffer, empty line", "\nz", 1, false, 0, "", 1, 0, "z"},
        {"one-byte buffer at the end", "", 1, false, -1, "", 0, 0, ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // A line with an embedded NUL can't live in the table's C string; rc 3 counts "a", the NUL
        // and "b", while STREQ sees only "a".
        std::string text = strcmp(c.name, "nul inside") == 0 ? std::string("a\0b\nz", 5) : c.text;
        otest::writeFile("l.txt", text);
        fStrmTy s = fOpenMd("l.txt", IO_MD_RD | IO_MD_BIN);
        ASSERT_NE(s, kFail);
        char buf[16];
        // -7 exposes a reader that leaves fio_glob alone.
        fio_glob = -7;
        exc_vars.code = 0;
        int rc = c.keepLf ? fRdStrLn(s, buf, c.n) : fRdStr(s, buf, c.n);
        EXPECT_EQ(rc, c.rc);
        // Buffer and fio_glob are checked only for non-negative returns, since the end of file
        // leaves fio_glob unset.
        if (rc >= 0) {
            EXPECT_STREQ(buf, c.got);
            EXPECT_EQ(fio_glob, c.lf);
        }
        EXPECT_EQ(exc_vars.code, c.pending);
        exc_vars.code = 0;
        std::string rest;
        int ch;
        while ((ch = _fRdCh(s)) >= 0)
            rest += (char)ch;
        if (strcmp(c.name, "nul inside") != 0) {
            EXPECT_EQ(rest, c.rest);
        }
        fClose(s);
    }
    EXPECT_TRUE(otest::raiseLog().empty());
}

/* Text-mode streams read CR LF as one LF in every reader; binary ones keep it. */
TEST_F(F, TextModeStreams)
{
    struct Case {
        const char *name, *text;
        int mode;       /* -1: fOpen */
        int n;
        bool keepLf;
        int rc;
        const char *got;
        int lf, pending;
        const char *rest;
    } kCases[] = {
        {"line", "abc\r\nz", IO_MD_RD, 10, false, 3, "abc", 1, 0, "z"},
        {"line just fits", "abc\r\nz", IO_MD_RD, 4, false, 3, "abc", 1, 0, "z"},
        {"line too long", "abcd\r\nz", IO_MD_RD, 4, false, 3, "abc", 0, ERR_STR_TOO_LONG, "z"},
        {"line feed kept", "abc\r\nz", IO_MD_RD, 10, true, 4, "abc\n", 1, 0, "z"},
        {"lone CR stays", "a\rb\r\n", IO_MD_RD, 10, false, 3, "a\rb", 1, 0, ""},
        {"CR at the end", "ab\r", IO_MD_RD, 10, false, 3, "ab\r", 0, ERR_STR_TOO_LONG, ""},
        {"fOpen reads text", "abc\r\nz\r\n", -1, 10, false, 3, "abc", 1, 0, "z\n"},
        {"binary keeps CR", "abc\r\nz", IO_MD_RD | IO_MD_BIN, 10, false, 4, "abc\r", 1, 0, "z"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        otest::writeFile("t.txt", c.text);
        // fOpen takes no mode, and the "fOpen reads text" case expects text-mode folding from it.
        fStrmTy s = c.mode < 0 ? fOpen("t.txt") : fOpenMd("t.txt", c.mode);
        ASSERT_FALSE(s == kFail || s == nullptr);
        char buf[16];
        exc_vars.code = 0;
        int rc = c.keepLf ? fRdStrLn(s, buf, c.n) : fRdStr(s, buf, c.n);
        EXPECT_EQ(rc, c.rc);
        EXPECT_STREQ(buf, c.got);
        EXPECT_EQ(fio_glob, c.lf);
        EXPECT_EQ(exc_vars.code, c.pending);
        exc_vars.code = 0;
        std::string rest;
        int ch;
        while ((ch = fRdCh(s)) >= 0)
            rest += (char)ch;
        EXPECT_EQ(rest, c.rest);
        fClose(s);
    }

    /* Records are filled in full although pairs shrink; a CR at the end of a
       record looks at the next byte. */
    otest::writeFile("r.txt", "a\r\nb\r\nc\r\r\n" + std::string(5000, '\r') + "\n");
    fStrmTy s = fOpenMd("r.txt", IO_MD_RD);
    char rec[8] = {0};
    EXPECT_EQ(fRdRec(s, rec, 4), 4);
    EXPECT_EQ(std::string(rec, 4), "a\nb\n");
    EXPECT_EQ(fRdRec(s, rec, 2), 2);
    EXPECT_EQ(std::string(rec, 2), "c\r");
    EXPECT_EQ(_fRdCh(s), '\n');
    std::string tail(6000, 0);
    EXPECT_EQ(_fRdRec(s, tail.data(), (int)tail.size()), 5000);
    EXPECT_EQ(tail.substr(0, 5000), std::string(4999, '\r') + "\n");
    EXPECT_EQ(fRdRec(s, rec, 4), 0);
    fClose(s);

    // Number readers read through _fRdCh, so the byte pushed back after "12" is the folded LF.
    otest::writeFile("n.txt", "12\r\n34");
    s = fOpenMd("n.txt", IO_MD_RD);
    uint32_t v;
    EXPECT_EQ(fRdToWo32(s, &v), 0);
    EXPECT_EQ(v, 12u);
    EXPECT_EQ(_fPeekCh(s), '\n');
    EXPECT_EQ(fRdCh(s), '\n');
    EXPECT_EQ(fRdToWo32(s, &v), 0);
    EXPECT_EQ(v, 34u);
    fClose(s);
    EXPECT_TRUE(otest::raiseLog().empty());
}

TEST_F(F, CharactersAndRecords)
{
    otest::writeFile("c.txt", "xy");
    fStrmTy s = fOpenMd("c.txt", IO_MD_RD);
    EXPECT_EQ(_fPeekCh(s), 'x');
    EXPECT_EQ(fRdCh(s), 'x');
    // Any character can be pushed back, not only the one just read.
    EXPECT_EQ(_fUnRdCh(s, 'q'), 'q');
    EXPECT_EQ(fRdCh(s), 'q');
    EXPECT_EQ(fRdCh(s), 'y');
    EXPECT_EQ(fRdCh(s), -1);
    // Raw EOF is stored even though fRdCh returns -1.
    EXPECT_EQ(fio_last_ch, EOF);
    EXPECT_EQ(_fPeekCh(s), -1);
    char buf[4];
    EXPECT_EQ(fRdRec(s, buf, 4), 0);
    EXPECT_TRUE(otest::raiseLog().empty());
    fClose(s);

    /* A stream opened for writing only fails to read: the error flag. */
    s = fCreate("w.txt");
    EXPECT_EQ(_fRdCh(s), ERR_READ);
    EXPECT_EQ(_fRdRec(s, buf, 4), -1);
    EXPECT_EQ(fRdCh(s), ERR_READ);
    EXPECT_EQ(fRdStr(s, buf, 4), ERR_READ);
    EXPECT_EQ(otest::raiseLog().size(), 2u);
    EXPECT_EQ(otest::raiseLog()[0].code, ERR_READ);
    fClose(s);
}

TEST_F(F, Writers)
{
    fStrmTy s = fCreate("w.txt");
    ASSERT_NE(s, kFail);
    // fWrSLn counts one written item plus the line feed, so "ab" gives 2.
    EXPECT_EQ(fWrSLn(s, "ab"), 2);
    EXPECT_EQ(fWrCh(s, 'c'), 'c');
    EXPECT_EQ(fWrRec(s, "de", 2), 1);
    EXPECT_EQ(fWrRec(s, "", 0), 0);
    EXPECT_EQ(fWrStr(s, "f"), 1);
    const char *lines[] = {"1", "22", nullptr};
    EXPECT_EQ(fWrTxt(s, lines), 0);
    EXPECT_EQ(_fWrTxt(s, lines), 0);
    // fPr returns the pending code, 0 here.
    EXPECT_EQ(fPr(s, "<%d>", 42), 0);
    EXPECT_EQ(fClose(s), 0);
    EXPECT_EQ(otest::readFile("w.txt"), "ab\ncdef1\n22\n1\n22\n<42>");
    EXPECT_TRUE(otest::raiseLog().empty());

    otest::writeFile("r.txt", "r");
    s = fOpenMd("r.txt", IO_MD_RD);
    // A read-only stream fails every write with ERR_WRITE; the "_" calls don't raise, fWrSLn
    // raises once and fWrTxt stops after its first line's raise.
    EXPECT_EQ(_fWrRec(s, "x", 1), ERR_WRITE);
    EXPECT_EQ(_fWrStr(s, "x"), ERR_WRITE);
    EXPECT_EQ(_fWrSLn(s, "x"), ERR_WRITE);
    EXPECT_EQ(_fWrTxt(s, lines), ERR_WRITE);
    EXPECT_TRUE(otest::raiseLog().empty());
    EXPECT_EQ(fWrSLn(s, "x"), ERR_WRITE);
    EXPECT_EQ(fWrTxt(s, lines), ERR_WRITE);
    ASSERT_EQ(otest::raiseLog().size(), 2u);
    EXPECT_EQ(otest::raiseLog()[0].code, ERR_WRITE);
    fClose(s);
    // fStdPr below returns the pending code, so it must be 0.
    exc_vars.code = 0;

    testing::internal::CaptureStdout();
    EXPECT_EQ(fStdWrCh('a'), 'a');
    EXPECT_EQ(fStdWrStr("bc"), 1);
    EXPECT_EQ(_fStdWrCh('d'), 'd');
    EXPECT_EQ(_fStdWrStr("e"), 1);
    EXPECT_EQ(fStdPr("%s", "f"), 0);
    // Flushes buffered stdout before the capture is read.
    _fStdFlush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "abcdef");
}

TEST_F(F, PrintReturnsThePendingCode)
{
    fStrmTy s = fCreate("p.txt");
    // Though the write succeeds, fPr hands back the code set before it.
    exc_vars.code = ERR_DATA;
    EXPECT_EQ(fPr(s, "x"), ERR_DATA);
    exc_vars.code = 0;
    fClose(s);
}

TEST_F(F, NumberReaders)
{
    // "no digits" consumes nothing and reports ERR_OUT_OF_RANGE; "overflow" expects
    // ERR_NUM_OVERFLOW, the value of the first nine digits and all ten digits consumed; "largest
    // word" fits exactly.
    struct Case { const char *name, *text; bool sign; int rc; int64_t value; const char *rest; } kCases[] = {
        {"hex word", "0x1F;", false, 0, 31, ";"},
        {"octal word", "017 ", false, 0, 15, " "},
        {"no digits", "abc", true, ERR_OUT_OF_RANGE, 0, "abc"},
        {"signed", "  -12x", true, 0, -12, "x"},
        {"overflow", "4294967296z", false, ERR_NUM_OVERFLOW, 429496729, "z"},
        {"largest word", "4294967295", false, 0, 4294967295LL, ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        otest::writeFile("n.txt", c.text);
        fStrmTy s = fOpenMd("n.txt", IO_MD_RD);
        int rc;
        int64_t v;
        if (c.sign) {
            int32_t x;
            rc = fRdToInt32(s, &x);
            v = x;
        } else {
            uint32_t x;
            rc = fRdToWo32(s, &x);
            v = x;
        }
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(v, c.value);
        char rest[16] = {0};
        fRdRec(s, rest, sizeof rest - 1);
        EXPECT_STREQ(rest, c.rest);
        fClose(s);
    }

    // Narrowing is by cast: 300 becomes 44, -129 becomes 127, 70000 becomes 4464, each with code
    // 0; the signed 16-bit reader is decimal, so "0x10" yields 0 and stops at the x, which fRdRec
    // skips before "10" is read as 10.
    otest::writeFile("w.txt", "300 -129 70000 0x10 5000000000 -5000000000 0x1FFFFFFFF");
    fStrmTy s = fOpenMd("w.txt", IO_MD_RD);
    uint8_t b;
    int8_t i8;
    uint16_t w16;
    int16_t i16;
    int64_t i64;
    uint64_t w64;
    EXPECT_EQ(fRdToWo8(s, &b), 0);
    EXPECT_EQ(b, (uint8_t)300);
    EXPECT_EQ(fRdToInt8(s, &i8), 0);
    EXPECT_EQ(i8, (int8_t)-129);
    EXPECT_EQ(fRdToWo16(s, &w16), 0);
    EXPECT_EQ(w16, (uint16_t)70000);
    EXPECT_EQ(fRdToInt16(s, &i16), 0);
    EXPECT_EQ(i16, 0);      /* signed readers are decimal: the 0 ends at the x */
    char x = 0;
    fRdRec(s, &x, 1);
    EXPECT_EQ(x, 'x');
    EXPECT_EQ(fRdWo32(s), 10u);
    EXPECT_EQ(fRdToInt64(s, &i64), 0);
    EXPECT_EQ(i64, 5000000000LL);
    EXPECT_EQ(fRdToInt64(s, &i64), 0);
    EXPECT_EQ(i64, -5000000000LL);
    // 0x1FFFFFFFF needs more than 32 bits and fits the 64-bit reader; the next call finds only the
    // end and gets ERR_OUT_OF_RANGE.
    EXPECT_EQ(fRdToWo64(s, &w64), 0);
    EXPECT_EQ(w64, 0x1FFFFFFFFull);
    EXPECT_EQ(fRdToWo64(s, &w64), ERR_OUT_OF_RANGE);
    fClose(s);

    /* A code already pending is what the reader reports. */
    otest::writeFile("p.txt", "12");
    s = fOpenMd("p.txt", IO_MD_RD);
    // A code pending from before wins over the reader's own 0, though 12 is still stored.
    exc_vars.code = ERR_STR_TOO_LONG;
    uint32_t v;
    EXPECT_EQ(fRdToWo32(s, &v), ERR_STR_TOO_LONG);
    EXPECT_EQ(v, 12u);
    exc_vars.code = 0;
    fClose(s);
}

TEST_F(F, SearchLists)
{
    mkdir("x", 0755);
    mkdir("y", 0755);
    otest::writeFile("y/a.cfg", "y");
    // The search is expected to reach y/a.cfg past an entry lacking the file and an empty one.
    fStrmTy s = fFindOpenLstMd("a.cfg", "x;;y", IO_MD_RD);
    ASSERT_NE(s, kFail);
    EXPECT_EQ(fRdCh(s), 'y');
    fClose(s);
    EXPECT_EQ(fFindOpenLstMd("a.cfg", "x", IO_MD_RD), kFail);
    EXPECT_EQ(fFindOpenLstMd("a.cfg", nullptr, IO_MD_RD), kFail);

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    // PATH holds a missing directory and cwd/Y; the search for "A.cfg" is expected to find
    // y/a.cfg, matching names without regard to case.
    setenv("PATH", ("/nonexistent:" + std::string(cwd) + "/Y").c_str(), 1);
    s = fFindOpenMd("A.cfg", IO_MD_RD);
    ASSERT_NE(s, kFail);
    fClose(s);
    otest::writeFile("b.cfg", "b");
    // b.cfg in the current directory is expected to be found though the name carries a
    // backslash-separated directory part.
    s = fFindOpenMd("other\\dir\\b.cfg", IO_MD_RD);
    ASSERT_NE(s, kFail);
    EXPECT_EQ(fRdCh(s), 'b');
    fClose(s);
    EXPECT_EQ(fFindOpenMd("zz.cfg", IO_MD_RD), kFail);
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(otest::raiseLog().empty());
}

TEST_F(F, SeekTellFlush)
{
    // Reading right after writing on an update stream needs a seek or flush between them, which
    // the seek supplies; the tell after the flush gives the 10 bytes written.
    fStrmTy s = fCreateMd("s.bin", IO_MD_BIN | IO_MD_UPDATE);
    ASSERT_NE(s, kFail);
    EXPECT_EQ(fWrStr(s, "0123456789"), 1);
    EXPECT_EQ(_fFlush(s), 0);
    EXPECT_EQ(_fTell(s), 10);
    EXPECT_EQ(_fSeek(s, 4, SEEK_SET), 0);
    EXPECT_EQ(fRdCh(s), '4');
    EXPECT_EQ(fIsTty(s), 0);
    fClose(s);
}

} // namespace

namespace {

// Holds the text the standard handler last printed through capturePr.
std::string g_printed;
void capturePr(excVarsTy *, const char *text) { g_printed = text ? text : ""; }

/* The standard handler's message for a failed open with a very long name is cut
   to the shared buffer, never past it. */
TEST(FMessage, LongFileNameInTheMessage)
{
    // Installs the standard handler and routes its printing into g_printed; the settings are
    // undone at the end in reverse order.
    excStdInit();
    excSetPr(capturePr);
    excToggleExit(8);
    std::string longName(300, 'q');
    EXPECT_EQ(fOpenMd(longName.c_str(), IO_MD_RD), (fStrmTy)-1);
    EXPECT_EQ(msgGetErrNo(), ERR_OPEN);
    EXPECT_FALSE(g_printed.empty());
    // The 300-character name is cut so the message stays under 260 characters.
    EXPECT_LT(g_printed.size(), 260u);
    // A create under a 300-character directory name fails too, and its message is kept as short.
    EXPECT_EQ(fCreate((longName + "/x").c_str()), (fStrmTy)-1);
    EXPECT_EQ(msgGetErrNo(), ERR_CREATE);
    EXPECT_LT(g_printed.size(), 260u);
    excToggleExit(0);
    excStdExit();
}

} // namespace
