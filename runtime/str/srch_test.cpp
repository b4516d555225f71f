/*
 * Tests the search functions through tables of cases, each named with SCOPED_TRACE. The Srch
 * fixture swaps exc_vars.handler for recordRaise, so each warning or fatal report is stored as
 * text and severity in g_warn and g_sev, and control returns to the function under test; reports
 * can then be compared as values, and TearDown restores the handler and clears the code. Literal
 * cases run twice, once into a new block and once into a caller's buffer.
 */
#include "runtime/str/srch.h"
#include "runtime/exc/exc.h"
#include "runtime/mem/mem.h"

#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_warn;
std::vector<int> g_sev;

void recordRaise()
{
    // A raise without text is recorded as an empty string, keeping the two vectors aligned.
    g_warn.push_back(exc_vars.text ? exc_vars.text : "");
    g_sev.push_back(exc_vars.severity);
}

/* Raises are recorded and return to the raiser. */
class Srch : public testing::Test {
protected:
    void (*saved_)(void);
    void SetUp() override
    {
        g_warn.clear();
        g_sev.clear();
        // The handler is restored in TearDown, so the swap stays within one test.
        saved_ = exc_vars.handler;
        exc_vars.handler = recordRaise;
        exc_vars.flags = 0;
    }
    void TearDown() override
    {
        exc_vars.handler = saved_;
        // Clears any code left by a raise, so it does not reach the next test.
        exc_vars.code = 0;
    }
};

TEST_F(Srch, RangeScanners)
{
    // The embedded NULs show which scanners stop at a terminator: strmNumEndP returns it, while
    // strmNumBegP and strmWordEndP give NULL before any hit.
    char num[] = "123\0x";
    char word[] = "abc\0 d";
    char blank[] = "abc d";
    const char *r = "  ,;ab";
    EXPECT_EQ(strmNumEndP(num, num + 5), num + 3);
    EXPECT_EQ(strmNumEndP(num, num + 3), nullptr);
    EXPECT_EQ(strmNumBegP(word, word + 6), nullptr);
    EXPECT_EQ(strmNumBegP(r, r + 6), nullptr);
    EXPECT_EQ(strmWordEndP(word, word + 6), nullptr);
    EXPECT_EQ(strmWordEndP(blank, blank + 5), blank + 3);
    EXPECT_EQ(strmWordBegP(r, r + 6), r + 2);
    // strmWordBegP passes both the NUL and the blank.
    EXPECT_EQ(strmWordBegP(word + 3, word + 6), word + 5);
    EXPECT_EQ(strmChBegP(r, r + 6, 'a'), r + 4);
    EXPECT_EQ(strmChBegP(r, r + 4, 'a'), nullptr);
    EXPECT_EQ(strmChEndP(r, r + 6, ' '), r + 2);
    EXPECT_EQ(strmChEndP(r, r + 2, ' '), nullptr);
    EXPECT_EQ(strmChsBegP(r, r + 6, ";,"), r + 2);
    EXPECT_EQ(strmChsBegP(r, r + 6, ""), nullptr);
    EXPECT_EQ(strmChsBegP(r, r, ","), nullptr);
    EXPECT_EQ(strmChsEndP(r, r + 6, " ,;"), r + 4);
    // An empty set answers at the first position, but an empty range still gives NULL.
    EXPECT_EQ(strmChsEndP(r, r + 6, ""), r);
    EXPECT_EQ(strmChsEndP(r, r, ""), nullptr);
    EXPECT_EQ(strmChsEndP(r, r + 4, " ,;"), nullptr);
    EXPECT_EQ(strmStrBegP(r, r + 6, ";ab"), r + 3);
    // The match ends exactly at the range end.
    EXPECT_EQ(strmStrEndP(r, r + 6, ";ab"), r + 6);
    EXPECT_EQ(strmStrBegP(r, r + 5, ";ab"), nullptr);
    // A search text longer than the range is never compared.
    EXPECT_EQ(strmStrBegP(r, r + 2, "abcdef"), nullptr);
    for (auto f : {strmNumBegP, strmNumEndP, strmWordBegP, strmWordEndP})
        EXPECT_EQ(f(nullptr, r), nullptr);
    EXPECT_EQ(strmChBegP(nullptr, r, 'a'), nullptr);
    EXPECT_EQ(strmStrBegP(nullptr, r, "a"), nullptr);
}

TEST_F(Srch, SearchesInStrings)
{
    const char *s = "a,b;c";
    // The last member of the set in s is the ';' at index 3.
    EXPECT_EQ(strRPBrk(s, ",;"), s + 3);
    EXPECT_EQ(strRPBrk(s, "xyz"), nullptr);
    EXPECT_EQ(strRPBrk("", ","), nullptr);
    EXPECT_EQ(strRPBrk(nullptr, ","), nullptr);
    EXPECT_EQ(strUpChPos("abcDe"), 3);
    EXPECT_EQ(strUpChPos("ab\x85"), 2);   /* Cyrillic capital in code page 866 */
    EXPECT_EQ(strUpChPos("ab\xA5"), -1);  /* its small letter */
    EXPECT_EQ(strDigUpChPos("ab7C"), 2);
    EXPECT_EQ(strDigUpChPos("abc"), -1);
    EXPECT_EQ(strNotChPos("---x", '-'), 3);
    EXPECT_EQ(strNotChPos("---", '-'), -1);
    EXPECT_EQ(strNotChPos("", '-'), -1);
    EXPECT_EQ(strDiffPos("abc", "abc"), -1);
    EXPECT_EQ(strDiffPos("abc", "abd"), 2);
    // A prefix differs from the longer string at its terminator.
    EXPECT_EQ(strDiffPos("abc", "ab"), 2);
    EXPECT_EQ(strDiffPos("ab", "abc"), 2);
}

TEST_F(Srch, Match)
{
    // The 64-byte text under many stars must fail, and "*?" fails on empty text because '?' needs
    // one byte.
    struct Case { const char *pattern, *s; int want; } kCases[] = {
        {"a*c", "abc", 1}, {"a*c", "ac", 1}, {"a*c", "abcd", 0},
        {"?", "", 0}, {"?", "x", 1}, {"*", "", 1}, {"", "", 1}, {"", "a", 0},
        {"\\*", "*", 1}, {"\\*", "a", 0}, {"a\\", "a\\", 1}, {"\\?", "x", 0},
        {"*.txt", "dir.d/file.txt", 1}, {"*.txt", "file.TXT", 0},
        {"a*b*c*d", "aXbYcZd", 1}, {"a*b*c*d", "aXbYcZ", 0},
        {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0},
        {"**x", "abx", 1}, {"a?c", "abc", 1}, {"a?c", "ac", 0}, {"*?", "", 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.s);
        EXPECT_EQ(strMatch(c.pattern, c.s), c.want);
    }
}

TEST_F(Srch, ReplaceInRange)
{
    char out[64];
    const char *src = "a--b--c";
    EXPECT_EQ(strmRplStrAll(out, src, src + 7, "--", "+"), 0);
    EXPECT_STREQ(out, "a+b+c");
    // A NULL replacement deletes the match, leaving "ab" from "a--b".
    EXPECT_EQ(strmRplStrAll(out, src, src + 4, "--", nullptr), 0);
    EXPECT_STREQ(out, "ab");
    // "a-" holds no whole "--", so it is copied unchanged and ERR_OUT_OF_RANGE is returned.
    EXPECT_EQ(strmRplStrAll(out, src, src + 2, "--", "+"), ERR_OUT_OF_RANGE);
    EXPECT_STREQ(out, "a-");
    EXPECT_EQ(strmRplStrAll(out, src, src, "--", "+"), ERR_OUT_OF_RANGE);
    EXPECT_STREQ(out, "");
    // Matches are taken left to right without overlap: "aa", then a lone "a".
    EXPECT_EQ(strmRplStrAll(out, "aaa", (const char *)"aaa" + 3, "aa", "b"), 0);
    EXPECT_STREQ(out, "ba");
}

TEST_F(Srch, ReplaceInString)
{
    // The flags are STR_RPL_ALL 1, STR_RPL_FOLD 2 and STR_RPL_WORD 4, and rc is the output length.
    // Under "all words" the "a" of "ab" is not a word; with "_" as the only delimiter, only the
    // first "a" is.
    struct Case { const char *name, *src, *find, *repl; int flags; const char *delims; int rc; const char *out; } kCases[] = {
        {"whole word", "cat", "cat", "dog", 4, nullptr, 3, "dog"},
        {"inside a word", "concat", "cat", "dog", 4, nullptr, ERR_OUT_OF_RANGE, "concat"},
        {"folded", "CAT", "cat", "dog", 4 | 2, nullptr, 3, "dog"},
        {"not folded", "CAT", "cat", "dog", 4, nullptr, ERR_OUT_OF_RANGE, "CAT"},
        {"first only", "a-a-a", "a", "b", 0, nullptr, 5, "b-a-a"},
        {"all", "a-a-a", "a", "b", 1, nullptr, 5, "b-b-b"},
        {"all words", "a-a-ab a", "a", "xy", 1 | 4, nullptr, 11, "xy-xy-ab xy"},
        {"own delimiters", "a_a-a", "a", "b", 1 | 4, "_", 5, "b_a-a"},
        {"word after delimiter start", "x,,y", ",y", "Z", 4, nullptr, 3, "x,Z"},
        {"empty source", "", "a", "b", 1, nullptr, ERR_OUT_OF_RANGE, ""},
        {"null replacement", "abcabc", "b", nullptr, 1, nullptr, 4, "acac"},
        {"restart after a failed candidate", "aab", "ab", "X", 0, nullptr, 2, "aX"},
        {"word must end at a delimiter", "cats cat", "cat", "dog", 4, nullptr, 8, "cats dog"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        char out[64];
        EXPECT_EQ(strRplStr(out, sizeof out, c.src, c.find, c.repl, c.flags, c.delims), c.rc);
        EXPECT_STREQ(out, c.out);
    }
}

TEST_F(Srch, ReplaceNeverPassesTheBuffer)
{
    /* "b-b-b" needs 6 bytes with its terminator. */
    char *out = new char[6];
    // Five bytes plus the terminator fill the buffer exactly.
    EXPECT_EQ(strRplStr(out, 6, "a-a-a", "a", "b", 1, nullptr), 5);
    EXPECT_STREQ(out, "b-b-b");
    delete[] out;
    out = new char[5];
    // With one byte short, the copy stops after four bytes.
    EXPECT_EQ(strRplStr(out, 5, "a-a-a", "a", "b", 1, nullptr), ERR_BUF_TOO_SMALL);
    EXPECT_EQ(strlen(out), 4u);
    // The first replacement already does not fit, so out stays empty.
    EXPECT_EQ(strRplStr(out, 5, "a", "a", "longer", 1, nullptr), ERR_BUF_TOO_SMALL);
    EXPECT_STREQ(out, "");
    delete[] out;
    char one[1];
    // An empty replacement fits a one-byte buffer and gives length 0.
    EXPECT_EQ(strRplStr(one, 1, "a", "a", "", 1, nullptr), 0);
    EXPECT_STREQ(one, "");
}

// rest is the length left at *pcur afterwards; warn holds the recorded texts in order.
struct LitCase {
    const char *name;
    const char *text;   /* after the opening quote */
    int quote, concat;
    const char *want;
    int rest;           /* characters left after *pcur */
    std::vector<std::string> warn;
};

TEST_F(Srch, Literals)
{
    const LitCase kCases[] = {
        {"plain", "abc\" x", '"', 0, "abc", 1, {}},
        {"joined", "ab\"  \"cd\";", '"', 1, "abcd", 1, {}},
        {"not joined without concat", "ab\"  \"cd\"", '"', 0, "ab", 4, {}},
        {"escapes", "a\\n\\t\\\\\\\"\"", '"', 0, "a\n\t\\\"", 0, {}},
        {"missing close", "abc", '"', 0, "abc", 0, {"missing closing quote '\"'\r\n"}},
        {"line feed ends", "ab\ncd\"", '"', 0, "ab", 4, {"missing closing quote '\"'\r\n"}},
        {"backslash newline ends", "ab\\\ncd", '"', 0, "ab", 3, {"missing closing quote '\"'\r\n"}},
        {"one character", "a'", '\'', 0, "a", 0, {"missing '"}},
        {"two characters", "ab'", '\'', 0, "ab", 0, {}},
        {"three characters", "abc'", '\'', 0, "abc", 0,
         {"excess characters in multibyte character literal `abc' ignored"}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        for (int own = 0; own < 2; own++) {
            g_warn.clear();
            std::string text = c.text;
            char *cur = text.data();
            char buf[64];
            // With own 0 a new block is returned and freed with _memFree; with own 1 the result
            // must be buf itself.
            char *r = strLitStr(own ? buf : nullptr, &cur, c.quote, c.concat);
            ASSERT_NE(r, nullptr);
            EXPECT_STREQ(r, c.want);
            EXPECT_EQ(strlen(cur), (size_t)c.rest);
            EXPECT_EQ(g_warn, c.warn);
            if (own)
                EXPECT_EQ(r, buf);
            else
                _memFree(r);
        }
    }
}

TEST_F(Srch, LongLiteralGrowsItsBlock)
{
    // 1000 bytes make the block grow many times past its first 128; *pcur ends on the terminator
    // after the quote.
    std::string text(1000, 'x');
    text += "\"";
    char *cur = text.data();
    char *r = strLitStr(nullptr, &cur, '"', 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r), std::string(1000, 'x'));
    EXPECT_EQ(*cur, 0);
    _memFree(r);
}

TEST_F(Srch, Escapes)
{
    // used is the number of bytes consumed after the backslash; only the low three bits of the
    // severity are compared.
    struct Case { const char *name, *text; int quote, want, used; const char *warn; int severity; } kCases[] = {
        {"octal", "101", '"', 65, 3, nullptr, 0},
        {"short octal", "7x", '"', 7, 1, nullptr, 0},
        {"octal overflow", "777", '"', 0xFF, 3, "Overflow in octal escape sequence", EXC_WARN},
        {"hex", "x41", '"', 65, 3, nullptr, 0},
        {"hex overflow", "x141", '"', 0x41, 4, "Overflow in hexadecimal escape sequence", EXC_WARN},
        {"long hex", "x123456789", '"', 0x89, 10, "Overflow in hexadecimal escape sequence", EXC_WARN},
        {"hex without digits", "xg", '"', 0, 2, "Bad hexadecimal escape sequence `\\xg'", EXC_FATAL},
        {"hex before the quote", "x\"", '"', 0, 1, "Bad hexadecimal escape sequence `\\x\"'", EXC_FATAL},
        {"hex before a control", "x\n", '"', 255, 1, "Bad hexadecimal escape sequence", EXC_FATAL},
        {"hex at the end", "x", '"', 255, 1, "Bad hexadecimal escape sequence", EXC_FATAL},
        {"bell", "a", '"', 7, 1, nullptr, 0},
        {"vertical tab", "v", '"', 11, 1, nullptr, 0},
        {"question", "?", '"', '?', 1, nullptr, 0},
        {"quote", "'", '"', '\'', 1, nullptr, 0},
        {"unknown printable", "q", '"', 'q', 1, "unrecognized character escape sequence `\\q'", EXC_WARN},
        {"unknown other", "\x01", '"', 1, 1, "unrecognized character escape sequence\r\n", EXC_WARN},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        g_warn.clear();
        g_sev.clear();
        std::string text = c.text;
        char *cur = text.data();
        EXPECT_EQ(strEscCh(&cur, c.quote), c.want);
        // In "hex before the quote" only the x is consumed, so the quote remains for the literal
        // reader.
        EXPECT_EQ(cur - text.data(), c.used);
        if (c.warn) {
            ASSERT_EQ(g_warn.size(), 1u);
            EXPECT_EQ(g_warn[0], c.warn);
            EXPECT_EQ(g_sev[0] & 7, c.severity);
        } else
            EXPECT_TRUE(g_warn.empty());
    }
}

} // namespace
