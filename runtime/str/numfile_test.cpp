/* Floating-point text on file streams: the printers and the number readers. */
#include "runtime/f/f.h"
#include "runtime/str/mth.h"
#include "runtime/str/num.h"
#include "runtime/str/pr_internal.h"

#include "test/orvex_test.h"

#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <string.h>
#include <string>


namespace {

class NumFile : public otest::RecordingScratchTest {};

// Runs fPrDblA with a va_list built here, so every printing case can also go through the list form
// and must give the same text and result as fPrDbl.
int prViaA(fStrmTy s, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = fPrDblA(s, fmt, ap);
    va_end(ap);
    return r;
}

// The standard-output counterpart of prViaA, around fStdPrDblA.
int stdPrViaA(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = fStdPrDblA(fmt, ap);
    va_end(ap);
    return r;
}

/* What is left of the stream, read to its end. */
std::string rest(fStrmTy s)
{
    std::string r;
    char buf[64];
    int n;
    // Reads 64-byte records until fRdRec returns 0 or less; the readers' tests use it to see
    // exactly what a number read left unread, line feeds included.
    while ((n = fRdRec(s, buf, sizeof buf)) > 0)
        r.append(buf, n);
    return r;
}

TEST_F(NumFile, PrintersInstallTheDoublePrinter)
{
    struct Case {
        const char *name;
        const char *fmt;
        double v;
        const char *want;
    };
    // The expected texts use three-digit exponents ("e+004"), and %06f on infinity pads with
    // blanks rather than zeros.
    const Case kCases[] = {
        {"fixed", "%f", 1.5, "1.500000"},
        {"carry out of the first digit", "%.0f", 0.5, "1"},
        {"exponent style", "%e", 12345.678, "1.234568e+004"},
        {"upper-case zero", "%E", 0.0, "0.000000E+000"},
        {"general, seven digits", "%g", 1234567.0, "1.234567e+006"},
        {"general with #", "%#g", 1.0, "1.00000"},
        {"no zero fill for infinity", "%06f", INFINITY, "   inf"},
        {"text around, line feed kept", "x=%8.3f;\n", -2.0, "x=  -2.000;\n"},
        {"three-digit exponent", "%.2e", 1e-300, "1.00e-300"},
    };
    // Every case runs twice, once through fPrDbl and once through the va_list form, with the same
    // expected file contents.
    for (int viaA = 0; viaA < 2; viaA++)
        for (const auto &c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (viaA ? " (A form)" : ""));
            // prDblSet(nullptr) puts back _prNoDbl, which fails every e/E/f/g/G conversion, so
            // these cases pass only if the file printers install a working double printer
            // themselves.
            prDblSet(nullptr);
            fStrmTy s = fCreate("p.txt");
            // fCreate reports failure as (fStrmTy)-1, while fOpen below is checked against
            // nullptr.
            ASSERT_NE(s, (fStrmTy)-1);
            EXPECT_EQ(viaA ? prViaA(s, c.fmt, c.v) : fPrDbl(s, c.fmt, c.v), 0);
            fClose(s);
            EXPECT_EQ(otest::readFile("p.txt"), c.want);
        }
}

TEST_F(NumFile, PrinterResults)
{
    fStrmTy s = fCreate("p.txt");
    /* a code pending before the call comes back, the text is still written */
    exc_vars.code = ERR_STR_TOO_LONG;
    // The code already pending is what comes back instead of 0, yet "2.3|" is still written; 2.25
    // at one decimal shows as 2.3.
    EXPECT_EQ(fPrDbl(s, "%.1f|", 2.25), ERR_STR_TOO_LONG);
    exc_vars.code = 0;
    // The lone '%' at the end of the format is a format error, but "3.0" before it has already
    // gone out, as the expected file "2.3|3.0" shows.
    EXPECT_EQ(fPrDbl(s, "%.1f%", 3.0), ERR_FORMAT);
    exc_vars.code = 0;
    fClose(s);
    EXPECT_EQ(otest::readFile("p.txt"), "2.3|3.0");
    EXPECT_EQ(fPrDbl((fStrmTy)-1, "%f", 1.0), ERR_BAD_ARG);
}

TEST_F(NumFile, StandardOutput)
{
    for (int viaA = 0; viaA < 2; viaA++) {
        prDblSet(nullptr);
        testing::internal::CaptureStdout();
        // Both forms print 2.5 at three decimals and 1e-5 under %g, which drops trailing zeros and
        // keeps the three-digit exponent.
        int r = viaA ? stdPrViaA("[%.3f|%g]", 2.5, 1e-5) : fStdPrDbl("[%.3f|%g]", 2.5, 1e-5);
        // Flushes the standard stream so that the captured text is complete when it is read back.
        _fStdFlush();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[2.500|1e-005]");
        EXPECT_EQ(r, 0);
    }
}

TEST_F(NumFile, ReadOneNumber)
{
    struct Case {
        const char *name;
        const char *text;
        double d;
        int dRet;
        float f;
        int fRet;
        const char *rest;
    };
    // Each case gives the double and the float outcome separately, and rest is what must stay
    // unread. A failed read stores 0 yet still consumes what it scanned: "1e+x" leaves only "x".
    // Overflow stores plus or minus DBL_MAX or FLT_MAX with ERR_NUM_OVERFLOW, and the float can
    // overflow while the double does not (3.4028236e38). A value below the smallest float reads as
    // 0 with no error.
    const Case kCases[] = {
        {"plain", "1.5", 1.5, 0, 1.5f, 0, ""},
        {"blanks, sign, exponent; the end stays", "  \t-2.25e3;x", -2250, 0, -2250, 0, ";x"},
        {"line feed stays unread", "+7\nnext", 7, 0, 7, 0, "\nnext"},
        {"no digits", "abc", 0, ERR_OUT_OF_RANGE, 0, ERR_OUT_OF_RANGE, "abc"},
        {"empty file", "", 0, ERR_OUT_OF_RANGE, 0, ERR_OUT_OF_RANGE, ""},
        {"exponent without digits", "1e+x", 0, ERR_OUT_OF_RANGE, 0, ERR_OUT_OF_RANGE, "x"},
        {"overflow", "1e999 2", DBL_MAX, ERR_NUM_OVERFLOW, FLT_MAX, ERR_NUM_OVERFLOW, " 2"},
        {"negative overflow", "-1e999", -DBL_MAX, ERR_NUM_OVERFLOW, -FLT_MAX, ERR_NUM_OVERFLOW, ""},
        {"past the largest float", "3.4028236e38", 3.4028236e38, 0, FLT_MAX, ERR_NUM_OVERFLOW, ""},
        {"negative past the largest float", "-1e39", -1e39, 0, -FLT_MAX, ERR_NUM_OVERFLOW, ""},
        {"largest float", "3.4028235e38", 3.4028235e38, 0, FLT_MAX, 0, ""},
        {"below the smallest float", "1e-50", 1e-50, 0, 0.0f, 0, ""},
        {"smallest float", "1.4e-45", 1.4e-45, 0, 1.4e-45f, 0, ""},
        /* just above the midpoint of 1 and the next float: as a double it is the
           midpoint itself, which rounds to 1 (the float is the double rounded) */
        {"float rounds the double", "1.00000005960464477550", 1.000000059604644775390625, 0, 1.0f, 0, ""},
        {"float rounds the double, small", "7.038531e-26", 7.038531e-26, 0, 0x1.5c87fcp-84f, 0, ""},  /* 0x15ae43fe */
        {"long mantissa", "0.10000000000000000555111512312578270211815834045410156250001x", 0.1, 0, 0.1f, 0, "x"},
    };
    for (int flt = 0; flt < 2; flt++)
        for (const auto &c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (flt ? " (float)" : ""));
            otest::writeFile("n.txt", c.text);
            fStrmTy s = fOpen("n.txt");
            ASSERT_NE(s, nullptr);
            mth_vars = 99;
            if (flt) {
                // The value starts at -1, so each case shows that the reader always stores, 0
                // included on failure.
                float v = -1;
                EXPECT_EQ(fRdToFlt(s, &v), c.fRet);
                EXPECT_EQ(v, c.f);
            } else {
                double v = -1;
                EXPECT_EQ(fRdToDbl(s, &v), c.dRet);
                EXPECT_EQ(v, c.d);
            }
            EXPECT_EQ(rest(s), c.rest);
            fClose(s);
        }
}

TEST_F(NumFile, ReadToTheEnd)
{
    otest::writeFile("n.txt", "1.5 2.5\n-3e2\t4\n");
    fStrmTy s = fOpen("n.txt");
    const double kWant[] = {1.5, 2.5, -300, 4};
    for (double want : kWant) {
        double v = 0;
        EXPECT_EQ(fRdToDbl(s, &v), 0);
        EXPECT_EQ(v, want);
    }
    // After 4 only "\n" is left; each further read returns ERR_OUT_OF_RANGE and stores 0, and the
    // second call shows that the end stays the end.
    for (int i = 0; i < 2; i++) {
        double v = 1;
        EXPECT_EQ(fRdToDbl(s, &v), ERR_OUT_OF_RANGE);
        EXPECT_EQ(v, 0.0);
    }
    fClose(s);
}

TEST_F(NumFile, PendingCodeIsSticky)
{
    otest::writeFile("n.txt", "a line longer than the buffer\n42.5 7\n");
    fStrmTy s = fOpen("n.txt");
    char buf[8];
    // Seven characters and a terminator fill the 8-byte buffer; the rest of the long line is
    // skipped, since the next number read is 42.5 from the second line.
    EXPECT_EQ(fRdStr(s, buf, sizeof buf), 7);
    ASSERT_EQ(exc_vars.code, ERR_STR_TOO_LONG);
    double v = 0;
    float f = 0;
    // With a code pending, the readers still parse and store the value but return the pending
    // code, and mth_vars stays 0.
    EXPECT_EQ(fRdToDbl(s, &v), ERR_STR_TOO_LONG);
    EXPECT_EQ(v, 42.5);
    EXPECT_EQ(mth_vars, 0);
    EXPECT_EQ(fRdToFlt(s, &f), ERR_STR_TOO_LONG);
    EXPECT_EQ(f, 7.0f);
    exc_vars.code = 0;
    // Once the code is cleared, only "\n" is left, so the read reports no digits.
    EXPECT_EQ(fRdToDbl(s, &v), ERR_OUT_OF_RANGE);
    fClose(s);
}

TEST_F(NumFile, ReadFailures)
{
    /* a stream that cannot be read: the failure, not "no digits" */
    FILE *w = fopen("w.txt", "w");
    // A file opened for writing cannot be read: the readers return ERR_READ and store 0 rather
    // than reporting no digits.
    ASSERT_NE(w, nullptr);
    double v = 1;
    float f = 1;
    EXPECT_EQ(fRdToDbl(w, &v), ERR_READ);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(fRdToFlt(w, &f), ERR_READ);
    fclose(w);
    // Both nullptr and (fStrmTy)-1 count as no stream: ERR_BAD_ARG from the storing readers, while
    // fRdDbl returns 0 and sets mth_vars.
    for (fStrmTy none : {(fStrmTy) nullptr, (fStrmTy)-1}) {
        EXPECT_EQ(fRdToDbl(none, &v), ERR_BAD_ARG);
        EXPECT_EQ(fRdToFlt(none, &f), ERR_BAD_ARG);
        EXPECT_EQ(fRdDbl(none), 0.0);
        EXPECT_EQ(mth_vars, ERR_OUT_OF_RANGE);
    }
    // None of these failures may go through the raise log.
    EXPECT_TRUE(otest::raiseLog().empty());
}

TEST_F(NumFile, ValueReaders)
{
    otest::writeFile("n.txt", "0.1 -1e999 z");
    fStrmTy s = fOpen("n.txt");
    mth_vars = 99;
    EXPECT_EQ(fRdDbl(s), 0.1);
    EXPECT_EQ(mth_vars, 0);
    /* the same entry: a double, with the double's range */
    EXPECT_EQ(fRdFlt(s), -DBL_MAX);
    EXPECT_EQ(mth_vars, ERR_NUM_OVERFLOW);
    EXPECT_EQ(fRdDbl(s), 0.0);
    EXPECT_EQ(mth_vars, ERR_OUT_OF_RANGE);
    // The failed read of "z" left it as the next character.
    EXPECT_EQ(fRdCh(s), 'z');
    fClose(s);
}

} // namespace
