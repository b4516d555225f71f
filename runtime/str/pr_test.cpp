/*
 * Checks the formatting engine end to end by passing hand-built argument lists, arrays of 32-bit
 * slots cast to va_list, and comparing the emitted text and the error code left in exc_vars.code.
 * Most cases go through prSlots, which prints every format twice, once through the character sink
 * and once through the buffer sink, and requires both to agree. The fixture resets the engine's
 * shared state (command bits, output column, conversion hook and double printer) before and after
 * each test, because those settings outlive a single print. Separate tests drive the argument
 * walker, the digit writers and the sign helper directly.
 */
#include "runtime/str/pr.h"
#include "runtime/str/pr_internal.h"
#include "runtime/str/num.h"
#include "runtime/exc/exc.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

// Capture sink: characters past the 8192-byte buffer are dropped, so n never exceeds its size.
struct Out {
    char buf[8192];
    int n;
};

int putCh(void *o, int c)
{
    Out *p = (Out *)o;
    if (p->n < (int)sizeof p->buf)
        p->buf[p->n++] = (char)c;
    return 0;
}

/* Prints through the put-character sink and through the buffer sink; both must
   agree, and the result must be the number of characters emitted. */
std::string prSlots(uint32_t kind, const char *fmt, std::vector<uint32_t> slots, int *code = nullptr)
{
    // Appends four zero slots, so a conversion that reads more slots than a case lists finds zeros
    // inside the vector.
    slots.resize(slots.size() + 4);
    static Out o;
    o.n = 0;
    exc_vars.code = 0;
    // The column is saved and restored before the second print so both prints start from the same
    // position, which tab expansion depends on; pos1 is the column the first print left.
    int pos = _prOutPos();
    int r = _prA(&o, putCh, fmt, kind, (va_list)slots.data());
    int c1 = exc_vars.code;
    EXPECT_EQ(r, o.n);
    EXPECT_EQ(_prNBytes(), r);
    int pos1 = _prSetOutPos(pos);
    static char buf[8192];
    exc_vars.code = 0;
    int r2 = _prStrA(buf, sizeof buf, fmt, kind, (va_list)slots.data());
    EXPECT_EQ(r2, r);
    EXPECT_EQ(exc_vars.code, c1);
    EXPECT_EQ(_prOutPos(), pos1);
    // The buffer holds text only up to its first zero byte and at most 8191 characters, so it is
    // compared with that prefix of the sink's output.
    EXPECT_EQ(std::string(buf), std::string(o.buf, o.n).substr(0, strlen(buf)));
    if (code)
        *code = c1;
    exc_vars.code = 0;
    return std::string(o.buf, o.n);
}

// A pointer argument takes one 32-bit slot, like an int.
uint32_t P(const void *p) { return (uint32_t)p; }

struct Fixture : ::testing::Test {
    void SetUp() override
    {
        _prSetCmd(0);
        _prSetOutPos(0);
        _prFmtFncSet(nullptr, nullptr);
        // mthInit puts the double printer back; NoDoublePrinter removes it.
        mthInit();
    }
    void TearDown() override
    {
        _prSetCmd(0);
        _prFmtFncSet(nullptr, nullptr);
        exc_vars.code = 0;
    }
};

using PrEngine = Fixture;

const uint64_t kMinus1 = (uint64_t)-1;
const uint64_t kTwo40 = 1ULL << 40;
const char *const kNullStr = nullptr;
const char *const kXyz = "xyz";
// A whole 32-bit word holding 'q', for conversions that read a character through a pointer.
const uint32_t kQ = 'q';

struct Case {
    const char *name;
    uint32_t kind;
    const char *fmt;
    std::vector<uint32_t> slots;
    const char *want;
    int code;
};

TEST_F(PrEngine, FieldsAndFlags)
{
    // Worked cases: "%=5s" on "ab" leaves 3 blanks, 1 before and 2 after; a negative star width
    // means left-justify, a negative star precision is ignored; a 64-bit value takes two slots,
    // low word first; after the null pointer in "null through &", the later %d prints nothing too,
    // while literal text goes on.
    const Case kCases[] = {
        {"percent width", 0, "%5%", {}, "    %", 0},
        {"centre even", 0, "[%=6s]", {P("ab")}, "[  ab  ]", 0},
        {"centre odd", 0, "[%=5s]", {P("ab")}, "[ ab  ]", 0},
        {"left", 0, "[%-5d]", {42}, "[42   ]", 0},
        {"zero neg", 0, "%05d", {(uint32_t)-42}, "-0042", 0},
        {"plus", 0, "%+d", {5}, "+5", 0},
        {"blank", 0, "% d", {5}, " 5", 0},
        {"quote", 0, "%'s", {P("ab")}, "\"ab\"", 0},
        {"quote width", 0, "%\"5s", {P("ab")}, "   \"ab\"", 0},
        {"string prec", 0, "%.3s", {P("abcdef")}, "abc", 0},
        {"string prec raises width", 0, "%.5s", {P("ab")}, "   ab", 0},
        {"char repeat", 0, "%.3c", {'x'}, "xxx", 0},
        {"char eof", 0, "%c", {0x1A}, "<eof>", 0},
        {"char upper", 0, "%C", {'q'}, "Q", 0},
        {"string upper", 0, "%S", {P("abC")}, "ABC", 0},
        {"hex alt", 0, "%#x", {255}, "0xFF", 0},
        {"hex alt zero", 0, "%#x", {0}, "0", 0},
        {"octal alt", 0, "%#o", {8}, "010", 0},
        {"binary", 0, "%b", {5}, "101", 0},
        {"hex upper", 0, "%X", {0xabcdef}, "ABCDEF", 0},
        {"unsigned", 0, "%u", {0xFFFFFFFF}, "4294967295", 0},
        {"int min", 0, "%d", {0x80000000}, "-2147483648", 0},
        {"segment offset", 0, "%lp", {0x1234}, "0000:00001234", 0},
        {"pointer width", 0, "%8p", {0x1234}, "00001234", 0},
        {"pointer alt", 0, "%#P", {0xab}, "0xAB", 0},
        {"precision as width", 0, "%0.*X", {4, 10}, "000A", 0},
        {"int precision blanks", 0, "%.3d", {5}, "  5", 0},
        {"star width negative", 0, "[%*d]", {(uint32_t)-4, 7}, "[7   ]", 0},
        {"star precision negative", 0, "[%.*s]", {(uint32_t)-1, P("abc")}, "[abc]", 0},
        {"star letter", 0, "%1*", {'d', 12}, "12", 0},
        {"64 signed", 0, "%Ld", {(uint32_t)kMinus1, (uint32_t)(kMinus1 >> 32)}, "-1", 0},
        {"I64 unsigned", 0, "%I64u", {(uint32_t)kTwo40, (uint32_t)(kTwo40 >> 32)}, "1099511627776", 0},
        {"I not 64", 0, "[%Iz]", {}, "[z]", 0},
        {"64 hex after", 0, "%I64x %d", {0x89abcdef, 0x1234567, 9}, "123456789abcdef 9", 0},
        {"by address", 0, "%&d", {P(&kMinus1)}, "-1", 0},
        {"by address 64", 0, "%&Lu", {P(&kTwo40)}, "1099511627776", 0},
        {"string by address", 0, "%&s", {P(&kXyz)}, "xyz", 0},
        {"N string", 0, "%Ns", {P("pq")}, "pq", 0},
        {"size letter on a string", 0, "%Ls%d", {P("pq"), 4}, "pq4", 0},
        {"N char reads through the slot", 0, "%Nc|%d", {P(&kQ), 5}, "q|5", 0},
        {"char by address", 0, "%&C", {P(&kQ)}, "Q", 0},
        {"64 char takes two slots", 0, "%Lc%d", {'r', 0, 6}, "r6", 0},
        {"null string", 0, "%s", {0}, "NULL", 0},
        {"null through &", 0, "a%&sb%dc", {0, 5}, "abc", ERR_NULL_PTR},
        {"null string through &", 0, "%&s", {P(&kNullStr)}, "NULL", 0},
        {"end after percent", 0, "ab%", {}, "ab", ERR_FORMAT},
        {"end after width", 0, "ab%12", {}, "ab", ERR_FORMAT},
        {"end after flags", 0, "ab%-", {}, "ab", ERR_FORMAT},
        {"end after size", 0, "ab%l", {}, "ab", ERR_FORMAT},
        {"unknown letter empty", 0, "[%5y]", {}, "[     ]", 0},
    };
    // Each case checks both the text and the error code.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        int code = 0;
        EXPECT_EQ(prSlots(c.kind, c.fmt, c.slots, &code), c.want);
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(PrEngine, NoDoublePrinter)
{
    prDblSet(nullptr);
    int code;
    // Without a double printer the print stops at %f with ERR_FORMAT; the two zero slots are the
    // double argument.
    EXPECT_EQ(prSlots(0, "x%fy", {0, 0}, &code), "x");
    EXPECT_EQ(code, ERR_FORMAT);
    mthInit();
    EXPECT_EQ(prSlots(0, "x%fy", {0, 0}, &code), "x0.000000y");
    EXPECT_EQ(code, 0);
}

TEST_F(PrEngine, CountIncludesPadsAndQuotes)
{
    EXPECT_EQ(prSlots(0, "%=6s", {P("ab")}).size(), 6u);
    EXPECT_EQ(_prNBytes(), 6);
    prSlots(0, "%'s", {P("ab")});
    EXPECT_EQ(_prNBytes(), 4);
    prSlots(0, "%'5s", {P("ab")});
    // Width 5 applies to the unquoted text, so 3 blanks plus the 4 quoted characters make 7.
    EXPECT_EQ(_prNBytes(), 7);
}

TEST_F(PrEngine, Kinds)
{
    // Kind 3 sets both line-end bits and no carriage return is added; tab stops fall every 8
    // columns, e.g. "abc" then a tab gives 5 blanks, and a 10-character field then a tab gives 6.
    // With the tab bit alone, a backslash-t still becomes a tab but "\\b" stays literal.
    const Case kCases[] = {
        {"cr before lf", 2, "a\nb", {}, "a\r\nb", 0},
        {"cr lf once", 2, "a\r\nb", {}, "a\r\nb", 0},
        {"sink does line ends", 3, "a\nb", {}, "a\nb", 0},
        {"no kind", 0, "a\nb", {}, "a\nb", 0},
        {"field lf untouched", 2, "%s", {P("a\nb")}, "a\nb", 0},
        {"escapes", 4, "a\\tb\\nc\\\\d\\qe", {}, "a\tb\nc\\dqe", 0},
        {"escape at end", 4, "ab\\", {}, "ab", 0},
        {"escape newline gets cr", 6, "a\\nb", {}, "a\r\nb", 0},
        {"tab at 0", 8, "\tx", {}, "        x", 0},
        {"tab after 3", 8, "abc\tx", {}, "abc     x", 0},
        {"tab after field", 8, "%s\tx", {P("abcdefghij")}, "abcdefghij      x", 0},
        {"backslash t as tab", 8, "a\\tb", {}, "a       b", 0},
        {"escaped tab expands", 12, "a\\tb", {}, "a       b", 0},
        {"literal backslash", 8, "a\\b", {}, "a\\b", 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Reset per case, since tabs count from the current column.
        _prSetOutPos(0);
        EXPECT_EQ(prSlots(c.kind, c.fmt, c.slots), c.want);
    }
}

TEST_F(PrEngine, OutPosAndCmd)
{
    _prSetOutPos(0);
    prSlots(0, "ab\ncde%3d", {1});
    // The line feed restarts the column, leaving "cde" plus "  1", that is 6.
    EXPECT_EQ(_prOutPos(), 6);
    EXPECT_EQ(_prSetOutPos(5), 6);
    /* a tab counts from the position the caller set */
    EXPECT_EQ(prSlots(8, "\t", {}), "   ");
    // The command bits are the escape and tab bits; the next print with kind 0 still applies them,
    // so they add to each print's kind.
    EXPECT_EQ(_prSetCmd(0x0C), 0u);
    EXPECT_EQ(_prCmd(), 0x0Cu);
    _prSetOutPos(0);
    EXPECT_EQ(prSlots(0, "a\\tb", {}), "a       b");
}

TEST_F(PrEngine, CodePageConversionOnlyInFields)
{
    /* 1251 0xE0 (a) is 866 0xA0; the literal byte is not converted */
    EXPECT_EQ(prSlots(0x10, "\xE0%s", {P("\xE0")}), "\xE0\xA0");
    EXPECT_EQ(prSlots(0x20, "%s", {P("\xA0")}), "\xE0");
    // With both code-page bits set, the field is converted as with 0x10 alone.
    EXPECT_EQ(prSlots(0x30, "%s", {P("\xE0")}), "\xA0");
}

TEST_F(PrEngine, PendingCodeWinsAndStops)
{
    static Out o;
    o.n = 0;
    uint32_t slots[4] = {P("x"), 0, 0, 0};
    exc_vars.code = ERR_NO_MEM;
    _prA(&o, putCh, "a%sb", 0, (va_list)slots);
    /* the caller's code is set aside during the print and restored */
    EXPECT_EQ(std::string(o.buf, o.n), "axb");
    EXPECT_EQ(exc_vars.code, ERR_NO_MEM);
    exc_vars.code = ERR_NO_MEM;
    // The "%" would report ERR_FORMAT, yet the caller's code survives; o is not cleared, so this
    // output is appended and not checked.
    _prA(&o, putCh, "%", 0, (va_list)slots);
    EXPECT_EQ(exc_vars.code, ERR_NO_MEM);
    exc_vars.code = 0;
}

TEST_F(PrEngine, NoArgumentList)
{
    int code;
    EXPECT_EQ(prSlots(0, "a", {}, &code), "a");
    static Out o;
    o.n = 0;
    exc_vars.code = 0;
    // Called directly because prSlots never passes a null list; the literal text prints and the
    // field is empty.
    _prA(&o, putCh, "a%db", 0, nullptr);
    EXPECT_EQ(std::string(o.buf, o.n), "ab");
    EXPECT_EQ(exc_vars.code, ERR_UNEXPECTED_END);
    exc_vars.code = 0;
}

TEST_F(PrEngine, CountStore)
{
    int at = -1;
    EXPECT_EQ(prSlots(0, "abc%n%d", {P(&at), 7}), "abc7");
    EXPECT_EQ(at, 3);
    // %n ends the conversion, so the following d is literal text.
    EXPECT_EQ(prSlots(0, "abc%nd", {0}), "abcd");
    /* a size letter stores a 64-bit count through the pointer and leaves the list alone */
    int64_t at64 = -1;
    EXPECT_EQ(prSlots(0, "ab%Ln%s", {P(&at64), P("x")}), "abx");
    EXPECT_EQ(at64, 2);
    at = -1;
    EXPECT_EQ(prSlots(0, "a%Nn%s", {P(&at), P("y")}), "ay");
    EXPECT_EQ(at, 1);
}

int hookCalls;
// Shared by the Hook test, which counts calls in hookCalls.
int hookFn(prFldTy *f)
{
    hookCalls++;
    switch ((char)f->conv) {
    case 'v':
        // The field text points at buffer before each conversion, so filling buffer and length is
        // enough; the engine still applies the width.
        strcpy(f->buffer, "vee");
        f->length = 3;
        return PR_FLD_READY;
    case 'k':
        // Answering 0 lets the engine go on with the rewritten letter and flags, so 'k' prints as
        // "%#x".
        f->conv = 'x';
        f->flags |= PR_ALT;
        return 0;
    case 'q':
        // Any answer other than 0 and PR_FLD_READY stops the print and becomes the reported code.
        return ERR_FORMAT;
    }
    return 0;
}

TEST_F(PrEngine, Hook)
{
    _prFmtFncSet(hookFn, "vkq");
    hookCalls = 0;
    EXPECT_EQ(prSlots(0, "[%5v]", {}), "[  vee]");
    EXPECT_EQ(prSlots(0, "%k", {255}), "0xFF");
    int code;
    EXPECT_EQ(prSlots(0, "a%qb", {}, &code), "a");
    EXPECT_EQ(code, ERR_FORMAT);
    EXPECT_EQ(prSlots(0, "%d", {3}), "3");
    // Every prSlots call prints twice, and %d is not among the hook's letters, so three
    // conversions make 6 calls.
    EXPECT_EQ(hookCalls, 3 * 2);
    _prFmtFncSet(nullptr, "vkq");
    // A letter registered with no hook gives an empty field.
    EXPECT_EQ(prSlots(0, "[%v]", {}), "[]");
}

TEST_F(PrEngine, BufferSinkBounds)
{
    uint32_t slots[4] = {P("abcdef")};
    char buf[8];
    memset(buf, 'Z', sizeof buf);
    // n is 4, so "abc" and a terminator are stored, buf[4] is untouched, and the result is still
    // the full length 6.
    EXPECT_EQ(_prStrA(buf, 4, "%s", 0, (va_list)slots), 6);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[4], 'Z');
    EXPECT_EQ(_prStrA(buf, 4, "%s", 0, (va_list)slots), 6);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(_prStrA(nullptr, 0, "%s", 0, (va_list)slots), 6);
    buf[0] = 'Z';
    EXPECT_EQ(_prStrA(buf, 0, "%s", 0, (va_list)slots), 6);
    EXPECT_EQ(buf[0], 'Z');
    EXPECT_EQ(_prStrA(buf, 1, "%s", 0, (va_list)slots), 6);
    EXPECT_EQ(buf[0], 0);
    /* padding and the double printer's long texts are bounded too */
    EXPECT_EQ(_prStrA(buf, 8, "%300d", 0, (va_list)slots), 300);
    EXPECT_STREQ(buf, "       ");
}

/* Widths past the int range saturate; counts never overflow. */
TEST_F(PrEngine, HugeWidths)
{
    struct HCase {
        const char *name;
        const char *fmt;
        uint32_t slot0, slot1;
        int want;
        const char *text;
    };
    const HCase kCases[] = {
        {"decimal width", "%99999999999d", 7, 0, INT32_MAX, "       "},
        {"decimal precision", "%.99999999999s", P("ab"), 0, INT32_MAX, "       "},
        {"star width of the most negative int", "%*d", 0x80000000u, 7, INT32_MAX, "7      "},
        {"star width", "%*d", 0x7FFFFFFFu, 7, INT32_MAX, "       "},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        uint32_t slots[4] = {c.slot0, c.slot1, 0, 0};
        char buf[8];
        exc_vars.code = 0;
        EXPECT_EQ(_prStrA(buf, sizeof buf, c.fmt, 0, (va_list)slots), c.want);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(exc_vars.code, 0);
    }
    /* the length-only print stores nothing */
    uint32_t slots[4] = {P("abc"), P("de")};
    // 9 for the padded "abc", 1 for the bar and 2 for "de".
    EXPECT_EQ(_prStrA(nullptr, 0, "%-9s|%s", 0, (va_list)slots), 12);
}

TEST_F(PrEngine, CharRepeatClamped)
{
    std::string s = prSlots(0, "%.500c", {'z'});
    // The repeat stops at 128 characters while the width stays 500, leaving 372 blanks in front.
    EXPECT_EQ(s, std::string(372, ' ') + std::string(128, 'z'));
}

TEST_F(PrEngine, WalkerModes)
{
    int16_t h = -2;
    uint8_t b = 200;
    uint32_t slots[6] = {P(&h), P(&h), P(&b), 0, 0, 0};
    vaInit((va_list)slots);
    // PR_REF with size 2 reads two bytes through the slot's pointer and sign-extends them to -2;
    // with PR_UNSIGNED the same bytes give 0xFFFE.
    EXPECT_EQ((int32_t)vaNextArg(PR_REF | 2), -2);
    EXPECT_EQ(vaNextArg(PR_REF | 2 | PR_UNSIGNED), 0xFFFEu);
    EXPECT_EQ(vaNextArg(PR_REF | 1), 200u);
    // Each of the three reads took one slot.
    EXPECT_EQ(vaArgP(), (va_list)(slots + 3));
    // PR_ADDR returns the slot's own address, and size 8 moves the walker on by two slots.
    EXPECT_EQ(vaNextArg(8 | PR_ADDR), (uint32_t)(slots + 3));
    EXPECT_EQ(vaArgP(), (va_list)(slots + 5));
    exc_vars.code = 0;
    vaInit(nullptr);
    EXPECT_EQ(vaNextArg(0), 0u);
    EXPECT_EQ(exc_vars.code, ERR_UNEXPECTED_END);
    exc_vars.code = 0;
}

uint32_t seven() { return 7; }
// Given byte alignment, so the function address need not be aligned.
__attribute__((aligned(1))) uint32_t eight() { return 8; }

TEST_F(PrEngine, FunctionArgument)
{
    EXPECT_EQ(prSlots(0, "%^d", {P((void *)seven)}), "7");
    EXPECT_EQ(prSlots(0, "%^u", {P((void *)eight)}), "8");
    int code;
    // A null function pointer leaves the field empty and reports ERR_NULL_PTR, for the 32-bit and
    // the 64-bit form alike.
    EXPECT_EQ(prSlots(0, "[%^d]", {0}, &code), "[]");
    EXPECT_EQ(code, ERR_NULL_PTR);
    EXPECT_EQ(prSlots(0, "[%^Ld]", {0}, &code), "[]");
    EXPECT_EQ(code, ERR_NULL_PTR);
}

TEST(PrDigits, FromWo)
{
    struct DCase {
        const char *name;
        uint64_t v;
        bool wide;
        uint32_t radix, flags;
        const char *want;
    };
    // With PR_PLUS the 32-bit value reads as signed and gets a minus sign; without it, all ones
    // prints as 4294967295. PR_SEGOFS gives 4 and 8 hexadecimal digits split by a colon.
    const DCase kCases[] = {
        {"zero", 0, false, 10, 0, "0"},
        {"signed neg", (uint32_t)-45, false, 10, PR_PLUS, "-45"},
        {"unsigned max", 0xFFFFFFFF, false, 10, 0, "4294967295"},
        {"hex lower", 0xBEEF, false, 16, 0, "beef"},
        {"hex upper", 0xBEEF, false, 0x110, PR_UPPER, "BEEF"},
        {"base 36", 35, false, 36, 0, "z"},
        {"segofs", 0x1234, false, 16, PR_SEGOFS, "0000:00001234"},
        {"64 max", ~0ULL, true, 10, 0, "18446744073709551615"},
        {"64 min signed", 1ULL << 63, true, 10, PR_PLUS, "-9223372036854775808"},
        {"64 hex", 0x123456789ABCDEFULL, true, 16, PR_UPPER, "123456789ABCDEF"},
        {"64 octal", 1ULL << 63, true, 8, 0, "1000000000000000000000"},
        {"64 binary", 5, true, 2, 0, "101"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        char buf[80];
        memset(buf, 'Z', sizeof buf);
        char *s = c.wide ? _strFromWo64(buf + 70, &c.v, c.radix, c.flags)
                         : _strFromWo32(buf + 70, (uint32_t)c.v, c.radix, c.flags);
        EXPECT_STREQ(s, c.want);
        // The digits end at end-1, where the terminator sits, and end itself is never written.
        EXPECT_EQ(s + strlen(c.want), buf + 69);
        EXPECT_EQ(buf[70], 'Z');
    }
}

TEST(PrSign, GetSign)
{
    EXPECT_EQ(_prGetSign(1, PR_PLUS), '-');
    // When both are set, PR_PLUS wins over PR_BLANK.
    EXPECT_EQ(_prGetSign(0, PR_PLUS | PR_BLANK), '+');
    EXPECT_EQ(_prGetSign(0, PR_BLANK), ' ');
    // No sign character when neither flag is set and the value is not negative.
    EXPECT_EQ(_prGetSign(0, 0), 0);
}

} // namespace
