// Hyphenation and justification: every rule row in both code pages (texts and
// patterns go through iconv), prefixes, the widening of gaps, and the paragraph
// engine's quotes, hard spaces, rejoined words and over-long words.
#include "console/adj/adj.h"
#include "console/adj/adj_internal.h"

#include "runtime/exc/err.h"
#include "test/orvex_test.h"

#include <iconv.h>

#include <random>
#include <string>
#include <vector>

namespace {

const char *const kPages[2] = {"CP866", "CP1251"};

// Converts s from the encoding named by from to the one named by to with a fresh iconv descriptor
// on each call. If the open fails, the failure is recorded and the result is an empty string. If
// the conversion itself fails, the failure is recorded and the bytes written so far are kept.
std::string conv(const char *to, const char *from, const std::string &s)
{
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, (iconv_t)-1) << from << " -> " << to;
    if (cd == (iconv_t)-1)
        return "";
    // Four output bytes per input byte plus four leaves room for any single-byte page to UTF-8
    // expansion. For example, 3 input bytes get a 16-byte buffer; if 2 bytes are written, ol ends
    // at 14.
    std::string out(s.size() * 4 + 4, '\0');
    char *ip = const_cast<char *>(s.data()), *op = &out[0];
    size_t il = s.size(), ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    EXPECT_NE(r, (size_t)-1) << s;
    // ol counts the unused tail, so cutting it off leaves exactly the converted bytes (16 - 14 = 2
    // in the example above).
    out.resize(out.size() - ol);
    return out;
}

/* UTF-8 text into a page and back. */
std::string enc(int page, const std::string &utf8) { return conv(kPages[page], "UTF-8", utf8); }
// The inverse of enc, so that table patterns and output lines can be compared with the UTF-8
// literals in the tests.
std::string dec(int page, const std::string &bytes) { return conv("UTF-8", kPages[page], bytes); }

class AdjTest : public testing::Test {
protected:
    // The global settings are copied when each test object is built and put back in TearDown, so
    // flags set by one test never reach the next.
    adjGlobTy saved_ = adj_glob;
    void TearDown() override { adj_glob = saved_; }
    void usePage(int page, uint32_t flags = ADJ_HYPHENATE | ADJ_COMPRESS | ADJ_REJOIN)
    {
        // The page index selects the code page: index 0 is CP866 and adds no bit, index 1 is
        // CP1251 and adds ADJ_CP1251.
        adj_glob.flags = flags | (page ? ADJ_CP1251 : 0);
    }
};

// One expected rule row: the table it lives in, its pattern, its result code, and a word whose
// break only that row should decide.
struct RowCase {
    adjTblId tbl;
    const char *pattern;    // the row as written, in UTF-8
    int res;
    const char *text;       // '|' marks the break
    bool only1251;
};

// The 1251-only rows are the two punctuation rows of ADJ_T_VOW_BEFORE; the test expects CP866 to
// have no such rows.
const RowCase kRows[] = {
    {ADJ_T_VOW_BEFORE, "Vу-", 1, "пау|к", false},
    {ADJ_T_VOW_BEFORE, "V-ст", 2, "ко|стер", false},
    {ADJ_T_VOW_BEFORE, "V-пр", 2, "на|прасно", false},
    {ADJ_T_VOW_BEFORE, "V-[гк]р", 2, "ма|кро", false},
    {ADJ_T_VOW_BEFORE, "V-CC", 1, "ма|сло", false},
    {ADJ_T_VOW_BEFORE, "у-гол", 1, "ту|гол", false},
    {ADJ_T_VOW_BEFORE, "ре-х", 1, "пре|ход", false},
    {ADJ_T_VOW_BEFORE, "[.!([{:?'*+=/<>|\\\\\"@]-L", 1, "(|a", true},
    {ADJ_T_VOW_BEFORE, "L-[.!)}:?'*+=/<>|\\\\\"@]", 1, "a|)", true},
    {ADJ_T_VOW_AFTER, "ъ-V", 2, "подъ|езд", false},
    {ADJ_T_VOW_AFTER, "-угол", 2, "тре|угол", false},
    {ADJ_T_VOW_2, "ос-тиD", 2, "пос|ти", false},
    {ADJ_T_VOW_2, "ох-ра", 1, "мох|ра", false},
    {ADJ_T_VOW_2, "Vс-т", 1, "мас|та", false},
    {ADJ_T_VOW_2, "Vк-р", 1, "мак|ра", false},
    {ADJ_T_VOW_2, "V[пг]-р", 1, "ап|рель", false},
    {ADJ_T_VOW_2, "Vр-х", 1, "вер|хом", false},
    {ADJ_T_VOW_2, "Vп-лос", 1, "уп|лость", false},
    {ADJ_T_VOW_2, "Vн-кц", 1, "фун|кция", false},
    {ADJ_T_VOW_3, "VXс-кV", 1, "омс|ка", false},
    {ADJ_T_VOW_3, "Vхг-рV", 1, "ахг|ра", false},
    {ADJ_T_VOW_3, "Vзв-рV", 1, "озв|рат", false},
    {ADJ_T_VOW_3, "VYZ-XV", 2, "акт|рис", false},
    {ADJ_T_PUNCT, "X.-X.", 1, "ж.|b.", false},
    {ADJ_T_PUNCT, ".-L", 1, "ж.|b", false},
    {ADJ_T_PUNCT, "L- LD", 1, "a| b.", false},
    {ADJ_T_PUNCT, "L -LD", 1, "a |b.", false},
    {ADJ_T_PUNCT, "D-D", 1, "ж |(", false},
    {ADJ_T_PUNCT, "-X\"", 1, "ж|ж\"", false},
};

/* Each row decides its own case, in both code pages; a 1251-only row does not
   exist in 866. */
TEST_F(AdjTest, EveryRuleRowDecidesItsCase)
{
    for (int page = 0; page < 2; page++) {
        usePage(page);
        for (const auto &c : kRows) {
            SCOPED_TRACE(std::string(kPages[page]) + " " + c.pattern);
            std::string t = c.text;
            int pos = (int)t.find('|');
            // The halves are encoded separately so that before.size() is the byte offset of the
            // break in the joined text. For example, "пау|к" gives a 3-byte head, so the break is
            // at offset 3.
            std::string before = enc(page, t.substr(0, pos)), after = enc(page, t.substr(pos + 1));
            std::string text = before + after;
            const adjTbl *tbl = adjTable(page, c.tbl);
            // The last argument is false only for the punctuation table.
            int i = adjRuleAt(tbl, text.c_str(), (int)before.size(), c.tbl != ADJ_T_PUNCT);
            if (c.only1251 && page == 0) {
                // In CP866 no row may match a 1251-only case.
                EXPECT_EQ(i, -1);
                continue;
            }
            ASSERT_GE(i, 0);
            // The matched row's bytes are decoded back to UTF-8, so the test checks that the table
            // holds exactly the pattern as written.
            EXPECT_EQ(dec(page, tbl->rules[i].pat), c.pattern);
            EXPECT_EQ(tbl->rules[i].res, c.res);
        }
    }
    // The two-row difference between the pages equals the two only1251 rows in kRows.
    EXPECT_EQ(adjTable(0, ADJ_T_VOW_BEFORE)->n, 7);
    EXPECT_EQ(adjTable(1, ADJ_T_VOW_BEFORE)->n, 9);
}

/* Equal letters around the break fail the Y and Z row; the tables' defaults. */
TEST_F(AdjTest, DefaultsAndTheChoiceOfTable)
{
    // tbl is the table adjChooseTbl should pick, or -1 when none applies. allowed is the expected
    // answer of _adjIsHyphen at the same break.
    struct Case {
        const char *text;
        int tbl;            // chosen table, -1 none
        int allowed;        // _adjIsHyphen
    } cases[] = {
        {"ма|ма", ADJ_T_VOW_BEFORE, 1},     // default 2
        {"ма|сло", ADJ_T_VOW_BEFORE, 0},
        {"ко|стер", ADJ_T_VOW_BEFORE, 1},
        {"кн|ига", ADJ_T_VOW_AFTER, 0},     // default 1
        {"тре|угол", ADJ_T_VOW_BEFORE, 1},
        {"мас|та", ADJ_T_VOW_2, 0},
        {"пар|та", ADJ_T_VOW_2, 1},         // default 2
        {"анн|ка", ADJ_T_VOW_3, 0},         // Y = Z: default 1
        {"акт|рис", ADJ_T_VOW_3, 1},
        {"вст|рст", -1, 0},
        {"ма|й", ADJ_T_VOW_BEFORE, 0},      // й may not begin a line part
        {"ма|ь", ADJ_T_VOW_BEFORE, 0},
    };
    for (int page = 0; page < 2; page++) {
        usePage(page);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(kPages[page]) + " " + c.text);
            std::string t = c.text;
            int pos = (int)t.find('|');
            std::string before = enc(page, t.substr(0, pos));
            std::string text = before + enc(page, t.substr(pos + 1));
            // Both calls get the same encoded text and byte offset, so table choice and the final
            // decision are checked together.
            EXPECT_EQ(adjChooseTbl(text.c_str(), (int)before.size()), c.tbl);
            EXPECT_EQ(_adjIsHyphen(text.c_str(), (int)before.size()), c.allowed);
        }
    }
}

TEST_F(AdjTest, CharacterSetsInBothPages)
{
    for (int page = 0; page < 2; page++) {
        usePage(page);
        SCOPED_TRACE(kPages[page]);
        for (const char *v : {"а", "о", "е", "и", "у", "я", "ю", "э", "ы", "А", "О", "Ы"})
            EXPECT_TRUE(_adjIsVow((unsigned char)enc(page, v)[0])) << v;
        for (const char *v : {"ё", "б", "й", "ь", "a"})
            EXPECT_FALSE(_adjIsVow((unsigned char)enc(page, v)[0])) << v;
        for (const char *s : {"й", " ь", "ъ", "Ы", ".", ")", "\"", "-"})
            EXPECT_TRUE(_adjIsNotFirst(enc(page, s).c_str())) << s;
        for (const char *s : {"а", "  ь", "(", "x", ""})
            EXPECT_FALSE(_adjIsNotFirst(enc(page, s).c_str())) << s;
        // Quote and underscore are the engine's own marks, not delimiters; the apostrophe is a
        // delimiter.
        for (int c : {' ', ',', '\t', '@', '|', '-', '\''})
            EXPECT_TRUE(_adjIsDel(c)) << c;
        for (int c : {'_', '`', '"', 'a'})
            EXPECT_FALSE(_adjIsDel(c)) << c;
    }
}

/* Prefixes give the breaks of last resort when the rules find none. */
TEST_F(AdjTest, PrefixBreaks)
{
    // width is the room available on the line, hyphen is the expected adjHasHyphen result, and
    // head is the text before the returned cut.
    struct Case {
        const char *text;
        int width, hyphen;
        const char *head;   // the text before the cut
    } cases[] = {
        {"разобрать", 4, 1, "ра"},        // a vowel after раз moves the break back
        {"разбить", 4, 1, "раз"},
        {"изумить", 3, 0, ""},            // из before a vowel: no break
        {"прибор", 4, 1, "при"},
        {"перевод", 4, 1, "пе"},          // the inner offset of пере
        {"неизвестный", 3, 1, "не"},      // не as the last resort
        {"неизвестный", 5, 1, "неиз"},
        {"разобрать", 7, 1, "разоб"},     // the rules when they allow one
    };
    for (int page = 0; page < 2; page++) {
        usePage(page);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(kPages[page]) + " " + c.text + " " + std::to_string(c.width));
            std::string text = enc(page, c.text);
            // An empty expected head requires the call to set pos to 0 when it refuses a break. A
            // pos left at -1 becomes npos in substr and would keep the whole word.
            int pos = -1;
            EXPECT_EQ(adjHasHyphen(text.c_str(), c.width, &pos), c.hyphen);
            EXPECT_EQ(dec(page, text.substr(0, pos)), c.head);
        }
    }
}

TEST_F(AdjTest, JustificationWidensTheRightGaps)
{
    // Each case is justified in place and compared with the expected line.
    struct Case {
        const char *in;
        int width;
        const char *out;
    } cases[] = {
        {"a b c", 7, "a  b  c"},
        {"a b c d", 9, "a  b  c d"},        // the rightmost gap gets the smaller share
        {"a b c   ", 7, "a  b  c"},
        {"a. b c", 8, "a. b   c"},          // not after a full stop
        {"a - b c", 9, "a - b   c"},        // not next to a hyphen
        {"a) b c", 8, "a) b   c"},
        {"`a b` c d", 7, "a b c d"},
        {"`a b` c d", 9, "a b  c  d"},      // the quoted stretch keeps its gap
        {"a_b c", 6, "a b  c"},             // the hard space is no gap
        {"  a b", 6, "  a  b"},             // indentation stays
        {"@x1a b", 7, "@x1a  b"},
        {"abc", 6, "abc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        // 64 bytes leave room for the widest expected output; adjStrAdjust writes into this buffer
        // and returns it.
        char buf[64];
        strcpy(buf, c.in);
        EXPECT_STREQ(adjStrAdjust(buf, c.width), c.out);
    }
    char buf[16] = "a`b`_c";
    // Only backquotes before position 2 are removed, so of "a`b`_c" only the first goes. The
    // length drops from 6 to 5, and the later backquote and underscore stay.
    EXPECT_EQ(adjDeQuote(buf, 6, 2), 5);    // only up to position 2
    EXPECT_STREQ(buf, "ab`_c");
    // With -1 and a length of 3, the expected result is the first three bytes, backquote included.
    EXPECT_EQ(adjDeQuote(buf, 3, -1), 3);
    EXPECT_STREQ(buf, "ab`");
}

// The lines from the most recent run of the engine, in arrival order; it is cleared before each
// run.
std::vector<std::string> g_out;
int collect(const char *line, int n)
{
    // The engine numbers lines from 1. This check fails if a line is skipped or repeated.
    EXPECT_EQ(n, (int)g_out.size() + 1);
    g_out.push_back(line);
    return 0;
}
int stopAtTwo(const char *line, int n)
{
    (void)line;
    // A non-zero return from the callback stops the engine at the second line.
    return n == 2 ? -77 : 0;
}

TEST_F(AdjTest, ParagraphsKeepQuotesAndHardSpacesTogether)
{
    struct Case {
        const char *name;
        const char *text;
        int width;
        uint32_t flags;
        std::vector<std::string> lines;
        // err is the exc_vars.code expected after the run; 0 means no error.
        int err;
    } cases[] = {
        {"short text", "a `b` c_d", 20, 7, {"a b c d"}, 0},
        {"hard space", "aaaa bb_cc dd", 8, 7, {"aaaa", "bb cc dd"}, 0},
        {"quoted stretch moves whole", "aa `bb cc` dd", 7, 7, {"aa", "bb cc", "dd"}, 0},
        {"word longer than the width", "aaaaaaaaaaaa bb", 5, 7, {"aaaaaaaaaaaa", "bb"}, ERR_STR_TOO_LONG},
        {"justified lines", "aa bb cc dd ee", 8, 7, {"aa bb cc", "dd ee"}, 0},
        {"widened", "aa b cc dd", 6, 7, {"aa   b", "cc dd"}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        adj_glob.flags = c.flags;
        g_out.clear();
        // The return value is the number of lines handed to the callback.
        EXPECT_EQ(adjStrHyphen(c.text, c.width, collect), (int)c.lines.size());
        EXPECT_EQ(g_out, c.lines);
        // exc_vars.code is global and is reset after each case so that it cannot carry over.
        // ERR_STR_TOO_LONG comes with a word that is passed whole even though it is wider than the
        // line.
        EXPECT_EQ(exc_vars.code, c.err);
        exc_vars.code = 0;
    }
    g_out.clear();
    // When the callback stops the run, the test expects ERR_NO_MEM as the return value and the
    // callback's own -77 in exc_vars.code.
    EXPECT_EQ(adjStrHyphen("aa bb cc dd ee ff", 5, stopAtTwo), ERR_NO_MEM);
    EXPECT_EQ(exc_vars.code, -77);
    exc_vars.code = 0;
}

TEST_F(AdjTest, PiecesJoinAndRejoinHyphenatedWords)
{
    for (int page = 0; page < 2; page++) {
        SCOPED_TRACE(kPages[page]);
        struct Case {
            std::vector<std::string> pieces;
            uint32_t flags;
            std::string out;
        } cases[] = {
            {{"сло-", "во"}, ADJ_REJOIN, "слово"},
            {{"сло-", "во"}, ADJ_COMPRESS, "сло- во"},
            {{"a  b", "(c", "d"}, ADJ_COMPRESS, "a b (c d"},
            {{"a  b", "(", "d"}, 0, "a  b (d"},
            {{"  a   b"}, ADJ_COMPRESS, "  a b"},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.out);
            usePage(page, c.flags);
            // The encoded strings live in enc8 so that the pointers collected in v stay valid;
            // enc8 must not change after v is filled.
            std::vector<std::string> enc8;
            for (const auto &p : c.pieces)
                enc8.push_back(enc(page, p));
            std::vector<const char *> v;
            for (const auto &p : enc8)
                v.push_back(p.c_str());
            // adjTxtHyphen reads pieces until a null pointer.
            v.push_back(nullptr);
            g_out.clear();
            EXPECT_EQ(adjTxtHyphen(v.data(), 40, collect), 1);
            ASSERT_EQ(g_out.size(), 1u);
            EXPECT_EQ(dec(page, g_out[0]), c.out);
        }
    }
}

/* A Russian paragraph in both pages: every line but the last fills the width,
   none passes it, and undoing the hyphens gives the words back; without flag
   0x1 no word is split. */
TEST_F(AdjTest, RussianParagraphFillsTheWidth)
{
    const std::string text =
        "Разработчики платформы предусмотрели перенос слов по правилам русского языка, "
        "выравнивание строк по ширине и защиту цитат от переноса. Неизвестные приставки "
        "обрабатываются отдельно, а предварительное форматирование сохраняется.";
    for (int page = 0; page < 2; page++) {
        for (uint32_t flags : {7u, 6u}) {
            for (int width : {12, 20, 33}) {
                SCOPED_TRACE(std::string(kPages[page]) + " flags " + std::to_string(flags) + " width " +
                             std::to_string(width));
                usePage(page, flags);
                g_out.clear();
                std::string in = enc(page, text);
                ASSERT_GT(adjStrHyphen(in.c_str(), width, collect), 1);
                std::string words;
                int hyphens = 0;
                for (size_t i = 0; i < g_out.size(); i++) {
                    std::string l = dec(page, g_out[i]);
                    // n is in bytes of the encoded line, which equals characters in these
                    // single-byte pages.
                    int n = (int)g_out[i].size();
                    if (g_out[i].find(' ') != std::string::npos) {
                        // Only a line with no space, a single word, may be wider than the line
                        // width.
                        EXPECT_LE(n, width) << l;   // only a lone word may pass the width
                    }
                    bool gap = false;
                    for (int k = 1; k + 1 < n; k++)
                        gap |= g_out[i][k] == ' ' && !strchr(".)-+ ", g_out[i][k - 1]) && g_out[i][k + 1] != '-';
                    if (i + 1 < g_out.size() && gap) {
                        EXPECT_EQ(n, width) << l;
                    }
                    // A line ending in '-' right after a letter carries the head of a split word.
                    // Dropping the hyphen and adding no space rejoins it with the next line, so
                    // "перено-" followed by "са" gives "переноса".
                    bool split = l.size() > 1 && l.back() == '-' && l[l.size() - 2] != ' ';
                    hyphens += split;
                    if (split)
                        l.pop_back();
                    words += l + (split ? "" : " ");
                }
                std::string norm;
                // Runs of spaces collapse to one and leading spaces go, which undoes widening and
                // line breaks before the text is compared with the source.
                for (char ch : words)
                    if (ch != ' ' || (!norm.empty() && norm.back() != ' '))
                        norm += ch;
                while (!norm.empty() && norm.back() == ' ')
                    norm.pop_back();
                EXPECT_EQ(norm, text);
                if (flags & ADJ_HYPHENATE) {
                    EXPECT_GT(hyphens, 0);
                } else {
                    EXPECT_EQ(hyphens, 0);
                }
            }
        }
    }
}

/* Random bytes of both pages with quotes, hard spaces and marks: no line is
   empty, only over-long words or quoted stretches pass the width, and every
   visible character comes out once, in order. */
TEST_F(AdjTest, RandomTextKeepsEveryCharacter)
{
    // A fixed seed makes every run draw the same 300 texts.
    std::mt19937 rng(23);
    // Backquote, underscore, hyphen and space appear twice each, so each is drawn twice as often
    // as the single punctuation marks.
    const char extra[] = "``__--  ,.()\"!?";
    auto visible = [](const std::string &s) {
        std::string v;
        for (unsigned char c : s)
            if (c > 0x20 && c != '`' && c != '_' && c != '-')
                v += (char)c;
        return v;
    };
    for (int round = 0; round < 300; round++) {
        SCOPED_TRACE(round);
        std::string text;
        int n = (int)(rng() % 200);
        for (int i = 0; i < n; i++) {
            // k below 4 (40%) draws a high byte 0x80-0xff, 4 to 6 (30%) a Latin lowercase letter,
            // and the rest a mark from extra.
            unsigned k = rng() % 10;
            text += k < 4 ? (char)(0x80 + rng() % 0x80) : k < 7 ? (char)('a' + rng() % 26)
                                                                 : extra[rng() % (sizeof extra - 1)];
        }
        // Random values 0-15 try every mix of the low four flag bits.
        adj_glob.flags = rng() % 16;
        // Widths run from 1 to 30, so one-column lines are tested too.
        int width = 1 + (int)(rng() % 30);
        g_out.clear();
        int r = adjStrHyphen(text.c_str(), width, collect);
        ASSERT_EQ(r, (int)g_out.size());
        std::string all;
        for (const auto &l : g_out) {
            EXPECT_FALSE(l.empty());
            // A line wider than the width must leave ERR_STR_TOO_LONG behind.
            if ((int)l.size() > width) {
                EXPECT_EQ(exc_vars.code, ERR_STR_TOO_LONG) << l;
            }
            all += l;
        }
        EXPECT_EQ(visible(all), visible(text));
        exc_vars.code = 0;
    }
}

}  // namespace
