/*
 * Tests the engine's token scanner, fthScanTok, and the word readers built on it, each against an
 * engine started fresh by the fixture. Most tests feed input by pointing fth_glob's input buffer
 * at a C string, with a length far past its end. A scanned token comes back as a header word
 * followed by its bytes: the header's FTH_N_LEN bits give the byte count, and an empty token marks
 * the end of input. fth_scan_end reports the character that closed the last token. The refill
 * tests instead install a run-time refill hook that hands a static buffer a few bytes at a time.
 */
#include "jov/fth/fth_test_env.h"
#include "runtime/exc/err.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace fthtest;
using Toks = std::vector<std::string>;

namespace {

class FthScan : public testing::Test {
protected:
    // start() returns 0 on success; the ASSERT stops the test if the engine did not start.
    void SetUp() override { ASSERT_EQ(start(), 0); }
    void TearDown() override
    {
        // Clears the input pointers before the engine is stopped, so no pointer to this test's
        // text stays in the globals.
        fth_glob.inBuf = fth_glob.inLineBuf = nullptr;
        stop();
    }

    void input(const char *text)
    {
        // The scanner reads the text in place; the cast only drops const.
        fth_glob.inBuf = (char *)text;
        // A length far beyond any test text, so the length check never cuts a scan short.
        fth_glob.inLen = 0x7FFFFFFF;
        fth_glob.inPos = 0;
        // Keeps an end of input reached by an earlier scan from carrying over to this text.
        fth_glob.flags &= ~FTH_F_END_IN;
    }

    // Bits of tok[0] above FTH_N_LEN can carry other values (see WordReader), so only the masked
    // bits are the length.
    static std::string text(const uint32_t *tok) { return std::string((const char *)(tok + 1), tok[0] & FTH_N_LEN); }

    /* All tokens the scanner cuts with a blank delimiter. */
    Toks scanAll(const char *t)
    {
        input(t);
        Toks out;
        // The cap of 100 ends the loop even if the scanner never returns an empty token.
        for (int i = 0; i < 100; i++) {
            uint32_t *tok = fthScanTok(' ', 0);
            if ((tok[0] & FTH_N_LEN) == 0)
                break;
            out.push_back(text(tok));
        }
        return out;
    }
};

} // namespace

// The longest operator wins ("a<<=b" gives "<<="). "->" is not an operator, so "x->y" yields "-"
// and ">". A number does not take a dot, so "12.5" is three tokens.
TEST_F(FthScan, OperatorsPunctuationAndWords)
{
    struct Case {
        const char *text;
        Toks toks;
    };
    static const Case kCases[] = {
        { "a+=b", { "a", "+=", "b" } },
        { "x->y", { "x", "-", ">", "y" } },
        { "a<<=b", { "a", "<<=", "b" } },
        { "p::=q::r:-s:=t:u", { "p", "::=", "q", "::", "r", ":-", "s", ":=", "t", ":", "u" } },
        { "&& &= & || |= | ++ += + -- -= -", { "&&", "&=", "&", "||", "|=", "|", "++", "+=", "+", "--", "-=", "-" } },
        { "... .. . == =, =", { "...", "..", ".", "==", "=,", "=" } },
        { "<<= << <- <= < >>= >> >- >= >< >", { "<<=", "<<", "<-", "<=", "<", ">>=", ">>", ">-", ">=", "><", ">" } },
        { "@@ @ *= ** * /= /* // / != !", { "@@", "@", "*=", "**", "*", "/=", "/*", "//", "/", "!=", "!" } },
        { "f(a,b);{x[1]}~#", { "f", "(", "a", ",", "b", ")", ";", "{", "x", "[", "1", "]", "}", "~", "#" } },
        { "\tfoo\r\n  bar_9  ", { "foo", "bar_9" } },
        { "x.y", { "x", ".", "y" } },
        { "12.5", { "12", ".", "5" } },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(scanAll(c.text), c.toks);
    }
}

// The delimiter's low byte is the closing character. In these cases a second byte of '\\' leaves
// backslash sequences as written, and '/' turns each backslash, or doubled backslash, into '/'.
// With a blank delimiter a word ends at a quote, and that quote is reported in fth_scan_end.
TEST_F(FthScan, StringsAndEscapes)
{
    struct Case {
        const char *text;
        uint32_t delim;
        std::string tok;
        uint32_t end;
    };
    static const Case kCases[] = {
        { "a\\tb\"rest", '"', "a\tb", '"' },
        { "a\tb\"", '"', "a b", '"' },               /* a tab inside a string is a blank */
        { "\"", '"', "", '"' },                       /* empty string */
        { "  lead\"", '"', "  lead", '"' },
        { "l1\nl2\"", '"', "l1\nl2", '"' },
        { "x\\\ny\"", '"', "xy", '"' },              /* backslash at a line end joins */
        { "q\\\"q\"", '"', "q\"q", '"' },
        { "a\\nb\\rc\"", '"', "a\nb\rc", '"' },
        { "no\\tesc\"", '"' | ('\\' << 8), "no\\tesc", '"' },
        { "a\\b\\\\c\"", '"' | ('/' << 8), "a/b/c", '"' },
        { "it's", '\'', "it", '\'' },
        { "word\"tail", ' ', "word", '"' },            /* a word ends at a quote, consumed */
        { "L'x'", ' ', "L", '\'' },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        input(c.text);
        uint32_t *tok = fthScanTok(c.delim, 0);
        EXPECT_EQ(text(tok), c.tok);
        // fth_scan_end is the character that ended this scan, not the delimiter that was asked
        // for.
        EXPECT_EQ(fth_scan_end, c.end);
    }
}

TEST_F(FthScan, QuoteTokensAndLines)
{
    // The opening quote is a token of its own; the word "s" then consumes the closing quote, so no
    // token follows it.
    EXPECT_EQ(scanAll("x = \"s\""), (Toks{ "x", "=", "\"", "s" }));  /* the word takes the closing quote */
    input("s\"");
    fthScanTok(' ', 0);
    EXPECT_EQ(fth_scan_end, (uint32_t)'"');
    // Position 2 is past both "s" and the quote, which shows the quote was consumed.
    EXPECT_EQ(fth_glob.inPos, 2);
    input("one\n two");
    fthScanTok(' ', 0);
    // "one" ends before the newline, so the line flag is not set yet.
    EXPECT_FALSE(fth_glob.flags & FTH_F_LINE_SKIP);
    fthScanTok(' ', 0);
    // The second scan skips the newline before "two", which sets the flag and counts the line in
    // inLine.
    EXPECT_TRUE(fth_glob.flags & FTH_F_LINE_SKIP);
    EXPECT_EQ(fth_glob.inLine, 1);
}

// fthWord takes its delimiter from the data stack. Text that starts with the closing quote gives
// an empty token, whose address is both returned and left on the stack.
TEST_F(FthScan, NextTokenReturnsAnEmptyQuotedString)
{
    input("\"   after");
    fthPush('"');
    uint32_t *tok = (uint32_t *)fthWord();
    EXPECT_EQ(tok[0] & FTH_N_LEN, 0u);
    EXPECT_EQ(fthPop(), (uint32_t)tok);
    fthPush(' ');
    // After the empty string, the blanks before "after" are skipped by a blank-delimited read.
    EXPECT_EQ(text((uint32_t *)fthWord()), "after");
    fthDrop();
}

// fthWordRd's second argument is added into the header above the length: 0x10000000 + 11 for the
// 11 bytes of "quoted text". The quote before "quoted" does not appear in the token, and the read
// stops at the closing quote.
TEST_F(FthScan, WordReader)
{
    input("  alpha\tbeta\n\"quoted text\"rest");
    EXPECT_EQ(text(fthWordRd(' ', 0)), "alpha");
    EXPECT_EQ(text(fthWordRd(' ', 0)), "beta");
    uint32_t *q = fthWordRd('"', 0x10000000);
    EXPECT_EQ(text(q), "quoted text");
    EXPECT_EQ(q[0], 0x10000000u + 11);
    // wordEnd lies 12 bytes past the start of the token's text, one beyond its 11 bytes.
    EXPECT_EQ(fth_glob.wordEnd, (uint32_t)(q + 1) + 12);
    EXPECT_EQ(text(fthWordRd(' ', 0)), "rest");
    // At the end of input the header word is 0.
    EXPECT_EQ(fthWordRd(' ', 0)[0], 0u);
}

/* A file buffer fed in small pieces by a test double of the run time's refill. */
TEST_F(FthScan, RefillInTheMiddleOfATokenOrOperator)
{
    static char buf[1024];
    static const char *s_src;
    static size_t s_pos, s_piece;
    // The hook treats inLen as the count of bytes already in buf. It appends at most s_piece more
    // from s_src after them, zero-terminates, and returns the new total, or 0 once the source is
    // used up.
    fth_rt.refill = []() -> int {
        size_t keep = (size_t)fth_glob.inLen;
        size_t n = strlen(s_src + s_pos);
        if (n > s_piece)
            n = s_piece;
        memcpy(buf + keep, s_src + s_pos, n);
        s_pos += n;
        buf[keep + n] = 0;
        return n ? (int)(keep + n) : 0;
    };
    struct Case {
        const char *src;
        size_t piece;
        Toks toks;
    };
    static const Case kCases[] = {
        { "alphabet <<= gamma", 3, { "alphabet", "<<=", "gamma" } },
        { "a<<=b", 2, { "a", "<<=", "b" } },
        { "x...y", 1, { "x", "...", "y" } },
        { "\"str ing\" z", 2, { "\"" } },
        { "w1 w2\nw3", 1, { "w1", "w2", "w3" } },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.src);
        s_src = c.src;
        s_pos = 0;
        s_piece = c.piece;
        // A zero length makes the first scan call the refill hook.
        fth_glob.inBuf = fth_glob.inLineBuf = buf;
        fth_glob.inLen = fth_glob.inPos = 0;
        fth_glob.inLine = 0;
        fth_glob.flags &= ~FTH_F_END_IN;
        Toks out;
        for (int i = 0; i < 20; i++) {
            uint32_t *tok = fthScanTok(' ', 0);
            if ((tok[0] & FTH_N_LEN) == 0)
                break;
            out.push_back(text(tok));
            if (out.back() == "\"") {
                EXPECT_EQ(text(fthScanTok('"', 0)), "str ing");
                out.push_back(text(fthScanTok(' ', 0)));
                EXPECT_EQ(out.back(), "z");
                out.pop_back();
            }
        }
        EXPECT_EQ(out, c.toks);
        // Every case reads its whole source, so each must end with the end-of-input flag set.
        EXPECT_TRUE(fth_glob.flags & FTH_F_END_IN);
    }
}

TEST_F(FthScan, FailedRefillRaisesIo)
{
    static char buf[64];
    // A refill that returns an error code makes the scan record FTH_E_IO as the last error, with
    // errArg checked against the value below.
    fth_rt.refill = []() -> int { return ERR_DATA; };
    fth_glob.inBuf = fth_glob.inLineBuf = buf;
    fth_glob.inLen = fth_glob.inPos = 0;
    fthScanTok(' ', 0);
    EXPECT_EQ(fth_glob.lastErr, FTH_E_IO);
    EXPECT_EQ(fth_glob.errArg, (uint32_t)-5);
}

TEST_F(FthScan, LongTokenContinuesInANewCodeArea)
{
    // The areas from SetUp's start are released before the engine is restarted with a 0x800-byte
    // code area.
    stop();
    ASSERT_EQ(start(0x800), 0);
    std::string big(0x500, 'q');
    // Only 0x200 bytes remain past HERE, less than the 0x500-byte token, so the scanner must
    // continue in a second area.
    fth_glob.here = fth_glob.chunkBase + 0x600;
    input(big.c_str());
    uint32_t *tok = fthScanTok(' ', 0);
    EXPECT_EQ(text(tok), big);
    EXPECT_EQ(fth_glob.chunkCount, 2u);
    // The token's header lies 8 bytes past the new area's base, after the two words that stop()
    // reads there: the link to the previous area and the area's size.
    EXPECT_EQ((uint32_t)tok, fth_glob.chunkBase + 8);
}
