/*
 * Runs the string module through GoogleTest, mostly as tables of cases, each labelled with
 * SCOPED_TRACE. Sentinel fills ('#', 'x', 0xFFFF) placed before a call show how far each function
 * wrote, and `exact` blocks let the address sanitizer catch reads past a terminator. The
 * allocation tests swap the memory manager's atom allocator through NoMemory and check the error
 * raised with otest::raised. The last two tests sweep lengths and alignments for strCopy's word
 * loops, and compare strStripAll's one-pass path with its bounded form.
 */
#include "runtime/str/str.h"
#include "runtime/str/str_internal.h"
#include "runtime/exc/exc.h"
#include "runtime/mem/mem.h"

#include "test/orvex_test.h"

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace {

/* A heap copy whose terminator is the block's last byte, so reading past it is caught
   by the address sanitizer. */
std::unique_ptr<char[]> exact(const std::string &s) {
    // The block holds exactly the characters plus the terminator, so the terminator is its last
    // byte.
    std::unique_ptr<char[]> p(new char[s.size() + 1]);
    memcpy(p.get(), s.c_str(), s.size() + 1);
    return p;
}

} // namespace

TEST(Str, CopyEnds) {
    char buf[16] = "zzzz";
    // A NULL source leaves an empty string, and dst is also that string's terminator address.
    EXPECT_EQ(buf, strCopy(buf, nullptr));
    EXPECT_STREQ("", buf);
    EXPECT_EQ(buf + 3, strCopy(buf, "abc"));
    EXPECT_STREQ("abc", buf);
    EXPECT_EQ(nullptr, strCopy(nullptr, "abc"));
    strCopy(buf, "abcdef");
    // dst below src takes the forward-copy path on an overlapping string.
    strCopy(buf, buf + 2);  /* moves left within one string */
    EXPECT_STREQ("cdef", buf);
}

TEST(Str, CopiesThroughTables) {
    struct Case {
        const char *name;
        char *(*fn)(char *, const char *);
        std::string src, want;
    };
    const Case kCases[] = {
        {"low", strCopyLow, "AbZ\x80\x9F\xF0", "abz\xA0\xEF\xF0"},
        {"up", strCopyUp, "abz\xA5\xE5\xF1", "ABZ\x85\x95\xF1"},
        {"dos", strCopyDos, "A\xC0\xFF\xA8\xB9", "A\x80\xEF\xF0\xFC"},
        {"win", strCopyWin, "A\x80\xEF\xC5\xF0", "A\xC0\xFF+\xB8"},
        {"uplow", strCopyUpLow, "aB1\xC0", "Ab1\xC0"},
        {"null src", strCopyLow, "", ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        char buf[32];
        // An empty src is passed as NULL, so the "null src" case shares this table.
        EXPECT_EQ(buf, c.fn(buf, c.src.empty() ? nullptr : c.src.c_str()));
        EXPECT_EQ(c.want, std::string(buf));
    }
    char s[] = "MiXeD\x80";
    // The same buffer is lowered and then raised again, so 0x80 goes to 0xA0 and back.
    EXPECT_STREQ("mixed\xA0", strToLow(s));
    EXPECT_STREQ("MIXED\x80", strToUp(s));
    char t[] = "abcdef";
    EXPECT_EQ(t, strNToUp(t, 3));
    EXPECT_STREQ("ABCdef", t);
    char u[] = "ab\0cd";
    // 'c' lies past the NUL, so it keeps its case even though n covers it.
    strNToUp(u, 5);     /* stops at the NUL */
    EXPECT_EQ('c', u[3]);
    strNToLow(t, 2);
    EXPECT_STREQ("abCdef", t);
}

TEST(Str, WideStrings) {
    const uint16_t w2[] = {'h', 0x0441, 0};
    char n[8];
    memset(n, 'x', sizeof n);
    EXPECT_EQ(n, strNCpyFromWStr(n, w2, 5));
    // 0x0441 keeps its low byte 0x41; the rest of the 5 bytes are zero-padded and bytes past n
    // stay 'x'.
    EXPECT_EQ(std::string("h\x41\0\0\0xxx", 8), std::string(n, 8));
    memset(n, 'x', sizeof n);
    // With n 1 the single unit fills dst, so no terminator is written.
    strNCpyFromWStr(n, w2, 1);
    EXPECT_EQ(std::string("hxxxxxxx", 8), std::string(n, 8));
    strCpyFromWStr(n, w2);
    EXPECT_STREQ("h\x41", n);

    uint16_t w[8];
    EXPECT_EQ(w, wstrCpyFromStr(w, "a\xE0"));
    EXPECT_EQ(0x00E0, w[1]);
    EXPECT_EQ(2, wstrLen(w));
    EXPECT_EQ(0, wstrLen(nullptr));
    uint16_t v[8];
    wstrCpy(v, w2);
    EXPECT_EQ(0x0441, v[1]);
    EXPECT_EQ(0, v[2]);
    for (auto &x : v) x = 0xFFFF;
    // Two units are copied and v[2], v[3] are zero-padded; v[4] past n stays untouched.
    wstrNCpy(v, w2, 4);
    EXPECT_EQ(0, v[3]);
    EXPECT_EQ(0xFFFF, v[4]);
    for (auto &x : v) x = 0xFFFF;
    // n 2 stops before "abc" ends, so no terminator is written and v[2] keeps the sentinel.
    wstrNCpyFromStr(v, "abc", 2);
    EXPECT_EQ('b', v[1]);
    EXPECT_EQ(0xFFFF, v[2]);
}

TEST(Str, Lengths) {
    EXPECT_EQ(0, strLength(nullptr));
    EXPECT_EQ(3, strLength("abc"));
    EXPECT_EQ(4, strKeyLen("abc"));
    EXPECT_EQ(260, strBufMaxLen());
    EXPECT_EQ(_str_vars.buf, strBufP());
    // unCh starts at -1 from _str_vars' initializer, meaning no pushed-back character.
    EXPECT_EQ(-1, _str_vars.unCh);
}

TEST(Str, Tabs) {
    struct Calc { std::string s; int n, want; };
    // With n 0 a tab counts one column, and "abcd\t" jumps from 4 to the next stop at 8.
    const Calc kCalc[] = {{"\tx", 8, 9}, {"\tx", 0, 2}, {"ab\tc", 4, 5}, {"abcd\t", 4, 8}, {"", 4, 0}};
    for (const auto &c : kCalc) {
        SCOPED_TRACE(c.s + "/" + std::to_string(c.n));
        EXPECT_EQ(c.want, strCalcTab(c.s.c_str(), c.n));
    }

    struct DeTab { const char *name; std::string src; int n, size; std::string want; };
    const DeTab kDeTab[] = {
        {"x tab y", "x\ty", 4, 100, "x   y"},
        {"two tabs", "\t\tz", 3, 100, "      z"},
        {"stop 1", "ab\tc", 0, 100, "ab c"},
        {"cut text", "abcdefgh", 4, 5, "abcd"},
        {"tab reaching the limit ends", "x\ty", 8, 9, "x"},
        {"tab below the limit", "x\ty", 4, 9, "x   y"},
        {"size 1", "abc", 4, 1, ""},
    };
    for (const auto &c : kDeTab) {
        SCOPED_TRACE(c.name);
        char buf[128];
        memset(buf, '#', sizeof buf);
        // A size of 100 marks the cases that go through the unbounded strDeTab.
        char *end = c.size == 100 ? strDeTab(buf, c.src.c_str(), c.n) : strNDeTab(buf, c.src.c_str(), c.n, c.size);
        EXPECT_EQ(c.want, std::string(buf));
        EXPECT_EQ(buf + c.want.size(), end);
        if (c.size != 100) {
            // The sentinel at buf[size] shows nothing is written past size bytes.
            EXPECT_EQ('#', buf[c.size]);
        }
    }

    struct EnTab { const char *name; std::string src; int n; std::string want; };
    const EnTab kEnTab[] = {
        {"eight blanks", "        x", 4, "\t\tx"},
        {"x and three blanks", "x   y", 4, "x\ty"},
        {"single blank stays", "abc d", 4, "abc d"},
        {"blanks before a tab go", "a  \tb", 4, "a\tb"},
        {"short run kept", "a  b", 4, "a  b"},
        {"trailing blanks", "ab  ", 4, "ab\t"},
        {"trailing short", "a ", 4, "a "},
    };
    for (const auto &c : kEnTab) {
        SCOPED_TRACE(c.name);
        std::string s = c.src;
        EXPECT_EQ(s.data(), strEnTab(s.data(), c.n));
        EXPECT_EQ(c.want, std::string(s.c_str()));
    }
}

TEST(Str, Stripping) {
    const char *s = " \t\x01 ab cd  ";
    EXPECT_STREQ("ab cd  ", strStripBeg(s));
    // s + 4 is 'a', so the scan stops at the blank before "cd".
    EXPECT_STREQ(" cd  ", strSkipToSpace(s + 4));
    EXPECT_EQ(nullptr, strStripBeg(nullptr));
    EXPECT_EQ(nullptr, strSkipToSpace(nullptr));
    EXPECT_EQ(nullptr, strStripEnd(nullptr));
    char e[] = "ab \x01\t";
    EXPECT_STREQ("ab", strStripEnd(e));
    char buf[64];
    EXPECT_EQ(buf, strStrip(buf, s));
    EXPECT_STREQ("ab cd", buf);
    EXPECT_EQ(_str_vars.buf, strStrip(nullptr, "  q  "));
    EXPECT_STREQ("q", _str_vars.buf);
    EXPECT_STREQ("", strStrip(buf, nullptr));

    struct NStrip { const char *name; std::string src; size_t n; std::string want; };
    const NStrip kNStrip[] = {
        {"whole", "  ab c  ", 8, "ab c"},
        {"nul among trailing", std::string("  ab\0 x", 7), 5, "ab"},
        {"cut short", "  abcdef", 5, "abc"},
        {"leading stop at nul", std::string(" \0ab", 4), 4, std::string("\0ab", 3)},
        {"all blank", "    ", 4, ""},
    };
    for (const auto &c : kNStrip) {
        SCOPED_TRACE(c.name);
        char out[64];
        memset(out, '#', sizeof out);
        strNStrip(out, c.src.data(), c.n);
        EXPECT_EQ(c.want, std::string(out, c.want.size()));
        // The expected bytes may hold an embedded NUL, so the test compares by length and then
        // checks the terminator after them.
        EXPECT_EQ(0, out[c.want.size()]);
    }

    struct All { const char *name; std::string src; size_t n; std::string want; };
    const All kAll[] = {
        {"part example", " a  b\t( c ) ,", (size_t)-1, "a b (c),"},
        {"newlines", "x\n\n y\r\nz", (size_t)-1, "x y z"},
        {"control kept", "a\x01" "b", (size_t)-1, "a\x01" "b"},
        {"control after run skipped", "a \x01" "b", (size_t)-1, "a b"},
        {"trailing", "a  ", (size_t)-1, "a"},
        {"bounded read", " a  b  c", 5, "a b"},
        {"nothing", "   ", (size_t)-1, ""},
    };
    for (const auto &c : kAll) {
        SCOPED_TRACE(c.name);
        char out[64];
        if (c.n == (size_t)-1) strStripAll(out, c.src.c_str());
        else strNStripAll(out, c.src.c_str(), c.n);
        EXPECT_EQ(c.want, std::string(out));
    }
    std::string inplace = "  p   q  ";
    // The caller's own buffer with no count takes the one-pass path, here writing over its own
    // source.
    strStripAll(inplace.data(), inplace.c_str());
    EXPECT_STREQ("p q", inplace.c_str());
}

TEST(Str, Center) {
    struct Case { std::string src; int width, ret; std::string want; };
    const Case kCases[] = {
        {"ab", 7, 2, "  ab"}, {"ab", 3, ERR_STR_TOO_LONG, "ab"}, {" ab ", 4, 0, "ab"}, {"ab", 8, 2, "  ab"}, {"", 5, 2, "  "},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.src + "/" + std::to_string(c.width));
        char out[64];
        EXPECT_EQ(c.ret, strCenter(out, c.src.c_str(), c.width));
        EXPECT_EQ(c.want, std::string(out));
    }
}

/* Every function that writes into the shared buffer stops at its size. */
TEST(Str, SharedBufferIsBounded) {
    std::string big(1000, 'w');
    // The blank lies well past 259 characters, so every form gives the same 259 'w' bytes.
    big[500] = ' ';
    struct Case { const char *name; char *(*fn)(const std::string &); };
    const Case kCases[] = {
        {"strip", [](const std::string &s) { return strStrip(nullptr, s.c_str()); }},
        {"nstrip", [](const std::string &s) { return strNStrip(nullptr, s.c_str(), s.size()); }},
        {"strip all", [](const std::string &s) { return strStripAll(nullptr, s.c_str()); }},
        {"nstrip all", [](const std::string &s) { return strNStripAll(nullptr, s.c_str(), s.size()); }},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_str_vars.buf, c.fn(big));
        EXPECT_EQ(259u, strlen(_str_vars.buf));
        // zero follows buf, so it still being 0 shows the terminator stayed inside buf.
        EXPECT_EQ(0, _str_vars.zero);
    }
    // The padding asked for, (5000 - 4) / 2, is capped to 259 - 3 so the text still fits.
    EXPECT_EQ(259 - 3, strCenter(nullptr, "abc", 5000));
    EXPECT_EQ(259u, strlen(_str_vars.buf));
    EXPECT_EQ(0, _str_vars.zero);
}

TEST(Str, FoldedComparison) {
    struct Case { const char *name; std::string a, b; int n, eq, neq; };
    const Case kCases[] = {
        {"latin", "Hello", "hELLO", 10, 1, 1},
        {"cyrillic", "\x80\x9F\xA5", "\xA0\xEF\x85", 10, 1, 1},
        {"yo has no case", "\xF0", "\xF1", 10, 0, 0},
        {"longer", "abc", "abcd", 10, 0, 0},
        {"differs after n", "abcX", "ABCY", 3, 0, 1},
        {"empty", "", "", 5, 1, 1},
        {"n zero", "a", "b", 0, 0, 1},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        auto a = exact(c.a), b = exact(c.b);
        EXPECT_EQ(c.eq, strTblIEq(a.get(), b.get()));
        EXPECT_EQ(c.neq, strTblNIEq(a.get(), b.get(), c.n));
    }
    EXPECT_EQ(0, strTblIEq(nullptr, "a"));
    EXPECT_EQ(0, strTblIEq("a", nullptr));
    EXPECT_EQ(1, strTblNIEq("a", "b", -3));
    EXPECT_EQ(1, strTblStdIEq("abc\xA0", "AbC\x80"));
    EXPECT_EQ(0, strTblStdIEq("ABC", "abc"));   /* the first string is already folded */
    EXPECT_EQ(0, strTblStdIEq("ab", "abc"));

    const uint8_t *saved = str_glob.lowTbl;
    static uint8_t identity[256];
    for (int i = 0; i < 256; i++) identity[i] = (uint8_t)i;
    // An identity table removes case folding, and the saved table is put back afterwards for the
    // later tests.
    str_glob.lowTbl = identity;     /* a program may swap the folding */
    EXPECT_EQ(0, strTblIEq("A", "a"));
    str_glob.lowTbl = saved;
    EXPECT_EQ(1, strTblIEq("A", "a"));
}

TEST(Str, BuildAndSplit) {
    char buf[32] = "cd";
    EXPECT_EQ(buf, strInsStr(buf, "ab"));
    EXPECT_STREQ("abcd", buf);
    EXPECT_EQ(buf, strInsStr(buf, nullptr));
    EXPECT_EQ(nullptr, strInsStr(nullptr, "x"));
    EXPECT_EQ(buf + 3, strFill(buf, 3, '*'));
    EXPECT_STREQ("***", buf);
    EXPECT_EQ(buf, strFill(buf, 0, '*'));
    EXPECT_STREQ("", buf);
    EXPECT_EQ(nullptr, strFill(nullptr, 3, '*'));

    char text[] = "a,b";
    char *cur = text;
    EXPECT_STREQ("a", strSep(&cur, ","));
    EXPECT_STREQ("b", strSep(&cur, ","));
    EXPECT_EQ(nullptr, cur);
    EXPECT_EQ(nullptr, strSep(&cur, ","));
    EXPECT_EQ(nullptr, strSep(nullptr, ","));
    char t2[] = ";x;;";
    cur = t2;
    std::vector<std::string> toks;
    while (char *tk = strSep(&cur, ";")) toks.push_back(tk);
    EXPECT_EQ((std::vector<std::string>{"", "x", "", ""}), toks);

    char src[] = "key=val;rest";
    char *c2 = src, out[32];
    EXPECT_EQ(out, strCpySep(out, &c2, "=;"));
    // strCpySep keeps the separator that ended each token.
    EXPECT_STREQ("key=", out);
    strCpySep(out, &c2, "=;");
    EXPECT_STREQ("val;", out);
    strCpySep(out, &c2, "=;");
    EXPECT_STREQ("rest", out);
    EXPECT_EQ(nullptr, c2);
    strCpySep(out, &c2, "=;");
    // A NULL cursor gives an empty string.
    EXPECT_STREQ("", out);
}

namespace {

void *failAlloc(size_t) { return nullptr; }

/* The current manager with its atom allocation failing, for one test. */
struct NoMemory {
    // Initialised before the constructor body runs, so saved holds the manager untouched; the
    // destructor restores it all.
    memMgrTy saved = mem_vars;
    NoMemory() { mem_vars.AllocAtom = failAlloc; }
    ~NoMemory() { mem_vars = saved; }
};

} // namespace

TEST(Str, Allocation) {
    char *a = strAlloc("abc"), *b = _strAlloc(""), *c = tStrAlloc("xyz");
    EXPECT_STREQ("abc", a);
    EXPECT_STREQ("", b);
    EXPECT_STREQ("xyz", c);
    EXPECT_EQ(nullptr, strAlloc(nullptr));
    EXPECT_EQ(nullptr, _strAlloc(nullptr));
    EXPECT_EQ(nullptr, tStrAlloc(nullptr));
    EXPECT_EQ(nullptr, strNAlloc(nullptr, 3));
    auto shortSrc = exact("ab");
    // The count 100 passes the end of the exact block, so _strNAlloc has to stop at the NUL.
    char *d = strNAlloc("abcdef", 3), *e = _strNAlloc(shortSrc.get(), 100);  /* nothing read past "ab" */
    EXPECT_STREQ("abc", d);
    EXPECT_STREQ("ab", e);

    char **v = (char **)memAlloc(4 * sizeof(char *));
    v[0] = a, v[1] = b, v[2] = c, v[3] = nullptr;
    // a, b and c go to txtFree inside the vector, and only d and e are freed singly.
    txtFree(v);
    txtFree(nullptr);
    _memFree(d);
    _memFree(e);

    char buf[32];
    EXPECT_EQ(buf, strCatN(buf, "ab", "", "cd", "e", nullptr));
    EXPECT_STREQ("abcde", buf);
    EXPECT_EQ(buf, strCatN(buf, nullptr));
    EXPECT_STREQ("", buf);
    char *f = strCatN(nullptr, "one", "-", "two", nullptr);
    EXPECT_STREQ("one-two", f);
    _memFree(f);
}

TEST(Str, AllocationFailure) {
    NoMemory nm;
    EXPECT_EQ(nullptr, _strAlloc("abc"));
    EXPECT_EQ(nullptr, _strNAlloc("abc", 2));
    struct Case { const char *name; void (*fn)(void *); };
    const Case kCases[] = {
        {"strAlloc", [](void *) { strAlloc("abc"); }},
        {"tStrAlloc", [](void *) { tStrAlloc("abc"); }},
        {"strNAlloc", [](void *) { strNAlloc("abc", 2); }},
        {"strCatN", [](void *) { strCatN(nullptr, "a", "b", nullptr); }},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The forms without a leading underscore report failure by raising ERR_NO_MEM instead of
        // returning NULL.
        EXPECT_EQ(ERR_NO_MEM, otest::raised([&] { c.fn(nullptr); }));
    }
}

/* strCopy's word loops at every alignment and length: to a block apart (before
   and after the source) and moving left within one string. */
TEST(Str, CopyAtEveryAlignment) {
    std::string text;
    // 80 bytes from '!' in steps of 7 modulo 90 stay printable, so no early terminator appears.
    for (int i = 0; i < 80; i++) text += (char)('!' + (i * 7) % 90);
    for (size_t len = 0; len <= 40; len++)
        for (size_t off = 0; off < 8; off++) {
            // Packs both loop values into one label: 1203 is length 12 at offset 3.
            SCOPED_TRACE(len * 100 + off);
            std::string want = text.substr(off, len);
            auto src = exact(std::string(off, 'x') + want);
            char lo[64], hi[64];
            // The destinations sit in arrays apart from the source, at four offsets, and the
            // source start moves through eight offsets.
            for (char *dst : {lo + off % 4, hi + 3}) {
                memset(lo, '#', sizeof lo), memset(hi, '#', sizeof hi);
                ASSERT_EQ(dst + len, strCopy(dst, src.get() + off));
                ASSERT_EQ(want, std::string(dst));
                // The sentinel after the terminator shows the word loops wrote nothing past it.
                ASSERT_EQ('#', dst[len + 1]);
            }
            std::string s = "ab" + want;
            // Copying from s + 2 to s moves left within one string, the case where stores may only
            // land on bytes already read.
            ASSERT_EQ(&s[0] + len, strCopy(&s[0], s.c_str() + 2));
            ASSERT_EQ(want, std::string(s.c_str()));
        }
}

/* The one-pass strStripAll agrees with the bounded form over random texts rich in
   blanks, controls, parentheses and commas, at every alignment, also in place. */
TEST(Str, StripAllAgreesWithTheBoundedForm) {
    // The set mixes run starts, other low bytes, 0x20, parentheses, commas and high bytes; sizeof
    // - 1 leaves out the array's terminator.
    const char kChars[] = " \t\n\r\x01\x1F\x20(),ab\xC0\xFF";
    uint32_t seed = 12345;
    for (int round = 0; round < 400; round++) {
        std::string src;
        int len = round % 60;
        for (int i = 0; i < len; i++) {
            // A fixed-seed linear congruential step makes every round reproducible.
            seed = seed * 1103515245u + 12345u;
            src += kChars[(seed >> 16) % (sizeof kChars - 1)];
        }
        SCOPED_TRACE(src);
        char want[80], got[80];
        // A finite n takes the bounded path, which serves as the reference.
        strNStripAll(want, src.c_str(), src.size());
        // A prefix of round % 4 bytes shifts the source so the word loop starts at each offset
        // within a word.
        auto in = exact(std::string(round % 4, 'z') + src);
        strStripAll(got, in.get() + round % 4);
        ASSERT_STREQ(want, got);
        std::string same = src;
        strStripAll(&same[0], same.c_str());
        ASSERT_STREQ(want, same.c_str());
    }
}
