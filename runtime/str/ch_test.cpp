/*
 * Checks the character classes, case tables and code-page conversions against literal expectations
 * and against the C library's iconv and wide-character case functions. Helpers push single bytes
 * through iconv, between the two pages or between a page and UCS-4. Utf8Locale switches LC_CTYPE
 * to C.UTF-8 for its lifetime and falls back to a fixed Cyrillic case map when that locale cannot
 * be set. Tests that need the IBM866 and CP1251 converters return early, after a recorded failure,
 * when haveIconv cannot open them.
 */
#include "runtime/str/ch.h"
#include "runtime/str/str_internal.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <locale.h>
#include <string.h>
#include <wctype.h>

#include <map>
#include <string>
#include <vector>

namespace {

/* One byte through iconv; -1 when the target page has no such character. */
int iconvByte(const char *to, const char *from, unsigned char c) {
    // Gives -2 when the converter cannot be opened, and -1 when the conversion fails or yields
    // anything but exactly one byte.
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1) return -2;
    char in[1] = {(char)c}, out[8];
    char *ip = in, *op = out;
    size_t il = 1, ol = sizeof out;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    return r == (size_t)-1 || op - out != 1 ? -1 : (unsigned char)out[0];
}

/* Unicode of a byte of a page, through iconv. */
uint32_t decode(const char *page, unsigned char c) {
    iconv_t cd = iconv_open("UCS-4LE", page);
    char in[1] = {(char)c};
    uint32_t w = 0;
    char *ip = in, *op = (char *)&w;
    size_t il = 1, ol = 4;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // 0xFFFFFFFF marks a byte the page cannot decode; the caller skips such bytes.
    return r == (size_t)-1 ? 0xFFFFFFFF : w;
}

// Gives -1 when the page has no such character or needs more than one byte for it.
int encode(const char *page, uint32_t w) {
    iconv_t cd = iconv_open(page, "UCS-4LE");
    char out[4], *ip = (char *)&w, *op = out;
    size_t il = 4, ol = sizeof out;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    return r == (size_t)-1 || op - out != 1 ? -1 : (unsigned char)out[0];
}

/* The C library's code-page converters (libc6:i386, which the set-up installs);
   their absence fails the test. */
bool haveIconv() {
    iconv_t a = iconv_open("CP1251", "IBM866"), b = iconv_open("UCS-4LE", "CP1251");
    bool ok = a != (iconv_t)-1 && b != (iconv_t)-1;
    if (a != (iconv_t)-1) iconv_close(a);
    if (b != (iconv_t)-1) iconv_close(b);
    if (!ok) ADD_FAILURE() << "iconv lacks IBM866 or CP1251: run tools/setup-debian";
    return ok;
}

/* Unicode case of the Cyrillic block when no UTF-8 locale is installed. */
uint32_t cyrCase(uint32_t w, bool up) {
    // Used only when C.UTF-8 is unavailable: shifts the two lower-case Cyrillic runs by 0x20 and
    // 0x50, maps one extra single pair, and handles the Latin letters; other code points come back
    // unchanged.
    if (up) {
        if (w >= 0x430 && w <= 0x44F) return w - 0x20;
        if (w >= 0x450 && w <= 0x45F) return w - 0x50;
        if (w == 0x491) return 0x490;
        if (w >= 'a' && w <= 'z') return w - 0x20;
    } else {
        if (w >= 0x410 && w <= 0x42F) return w + 0x20;
        if (w >= 0x400 && w <= 0x40F) return w + 0x50;
        if (w == 0x490) return 0x491;
        if (w >= 'A' && w <= 'Z') return w + 0x20;
    }
    return w;
}

// Saves the LC_CTYPE name on construction and restores it on destruction, so the locale change
// does not leak into later tests.
struct Utf8Locale {
    std::string old;
    bool ok;
    Utf8Locale() : old(setlocale(LC_CTYPE, nullptr)), ok(setlocale(LC_CTYPE, "C.UTF-8") != nullptr) {}
    ~Utf8Locale() { setlocale(LC_CTYPE, old.c_str()); }
    uint32_t map(uint32_t w, bool up) const {
        if (!ok) return cyrCase(w, up);
        return up ? towupper(w) : towlower(w);
    }
};

} // namespace

TEST(Ch, ClassTableMembers) {
    struct Case { const char *name; uint16_t bit; std::vector<std::pair<int, int>> ranges; };
    // Each case lists the inclusive ranges where the bit must be set; every other byte must lack
    // it.
    const Case kCases[] = {
        {"ctl", CH_CTL, {{0x01, 0x20}}},
        {"space", CH_SP, {{9, 10}, {12, 13}, {32, 32}}},
        {"digit", CH_DIG, {{'0', '9'}}},
        {"hex", CH_HEX, {{'0', '9'}, {'A', 'F'}, {'a', 'f'}}},
        {"sign", CH_SIGN, {{'+', '+'}, {'-', '-'}}},
        {"upper", CH_UP, {{'A', 'Z'}, {0x80, 0x9F}}},
        {"lower", CH_LOW, {{'a', 'z'}, {0xA0, 0xAF}, {0xE0, 0xEF}}},
        {"latin", CH_LAT, {{'A', 'Z'}, {'a', 'z'}}},
        {"letter", CH_LET, {{'A', 'Z'}, {'a', 'z'}, {0x80, 0xAF}, {0xE0, 0xEF}}},
        {"ident", CH_ID, {{'A', 'Z'}, {'a', 'z'}, {'_', '_'}}},
        {"lf", CH_LF, {{10, 10}}},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.name);
        for (int c = 0; c < 256; c++) {
            bool in = false;
            for (auto [lo, hi] : k.ranges) in |= c >= lo && c <= hi;
            EXPECT_EQ(in, (str_glob.cls[c] & k.bit) != 0) << "char " << c;
        }
    }
    const std::string punct = "!%&()*+,-./:;<=>?[]^{|}~";
    for (int c = 0; c < 256; c++)
        EXPECT_EQ(c && punct.find((char)c) != std::string::npos, (str_glob.cls[c] & CH_PUNCT) != 0) << c;
    // Sample bytes that belong to no class at all.
    for (int c : {0, 0x7F, 0xB0, 0xDF, 0xF0, 0xFF}) EXPECT_EQ(0, str_glob.cls[c]) << c;
    EXPECT_EQ(str_glob.lowTbl, ch_dos_low_tbl);
}

TEST(Ch, ClassFunctions) {
    struct Case { const char *name; int (ORVEX_FASTCALL *fn)(unsigned char); unsigned char c; int want; };
    // The Latin and letter tests expect the bit values that chIsLat and chIsLet return, not 1.
    const Case kCases[] = {
        {"bl nul", chIsBl, 0, 0}, {"bl blank", chIsBl, 0x20, 1}, {"bl !", chIsBl, 0x21, 0},
        {"bl 1", chIsBl, 0x01, 1}, {"sp vt", chIsSp, 0x0B, 0}, {"sp ff", chIsSp, 0x0C, 1},
        {"sp cr", chIsSp, '\r', 1}, {"dig 9", chIsDig, '9', 1}, {"dig a", chIsDig, 'a', 0},
        {"hex f", chIsHex, 'f', 1}, {"hex G", chIsHex, 'G', 0}, {"lat z", chIsLat, 'z', CH_LAT},
        {"lat cyr", chIsLat, 0x80, 0}, {"let cyr", chIsLet, 0xEF, CH_LET}, {"let yo", chIsLet, 0xF0, 0},
        {"low a0", chIsLow, 0xA0, 1}, {"low b0", chIsLow, 0xB0, 0}, {"up 9f", chIsUp, 0x9F, 1},
        {"up a", chIsUp, 'a', 0}, {"dec 7", chToDec, '7', 7}, {"dec x", chToDec, 'x', -1},
        {"hex F", chToHex, 'F', 15}, {"hex b", chToHex, 'b', 11}, {"hex 0", chToHex, '0', 0},
        {"hex g", chToHex, 'g', -1}, {"hex /", chToHex, '/', -1},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.want, k.fn(k.c));
    }
}

TEST(Ch, CaseEdges) {
    struct Case { const char *name; int (ORVEX_FASTCALL *fn)(unsigned char); unsigned char c; int want; };
    // 0x9F lowers to 0xEF, the last of the second DOS pair; 0xF0, 0xF1 and Windows 0xB8 and 0xA8
    // lie outside every pair and stay as they are.
    const Case kCases[] = {
        {"up a5", chToUp, 0xA5, 0x85}, {"up e5", chToUp, 0xE5, 0x95}, {"low f0", chToLow, 0xF0, 0xF0},
        {"low 9f", chToLow, 0x9F, 0xEF}, {"low Q", chToLow, 'Q', 'q'}, {"up 1", chToUp, '1', '1'},
        {"win up b8", _chWinToUp, 0xB8, 0xB8}, {"win up e0", _chWinToUp, 0xE0, 0xC0},
        {"win low a8", _chWinToLow, 0xA8, 0xA8}, {"win swap df", _chWinToUpLow, 0xDF, 0xFF},
        {"win swap x", _chWinToUpLow, 'x', 'X'}, {"dos swap 80", _chDosToUpLow, 0x80, 0xA0},
        {"dos swap ef", _chDosToUpLow, 0xEF, 0x9F}, {"dos low f1", _chDosToLow, 0xF1, 0xF1},
        {"dos up f1", _chDosToUp, 0xF1, 0xF1},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.want, k.fn(k.c));
    }
}

/* The case rules agree with Unicode on the decoded letters, apart from the
   letters that the pages' rules leave without a pair. */
TEST(Ch, CaseAgreesWithUnicode) {
    if (!haveIconv()) return;
    Utf8Locale loc;
    struct Page {
        const char *name;
        int (ORVEX_FASTCALL *up)(unsigned char);
        int (ORVEX_FASTCALL *low)(unsigned char);
        int (ORVEX_FASTCALL *swap)(unsigned char);
        // An inclusive byte range that both case functions must leave unchanged, whatever Unicode
        // says.
        int pairless_lo, pairless_hi;   /* letters the rules leave alone */
    };
    const Page kPages[] = {
        {"IBM866", chToUp, chToLow, _chDosToUpLow, 0xF0, 0xF7},
        {"CP1251", _chWinToUp, _chWinToLow, _chWinToUpLow, 0x80, 0xBF},
    };
    for (const auto &p : kPages) {
        SCOPED_TRACE(p.name);
        int checked = 0;
        for (int c = 0; c < 256; c++) {
            uint32_t w = decode(p.name, (unsigned char)c);
            if (w == 0xFFFFFFFF) continue;
            // The expected case comes from mapping the decoded code point and encoding it back;
            // when the page cannot encode the result (-1), the byte itself is expected.
            int up = encode(p.name, loc.map(w, true)), low = encode(p.name, loc.map(w, false));
            if (c >= p.pairless_lo && c <= p.pairless_hi) {
                EXPECT_EQ(c, p.up(c)) << c;
                EXPECT_EQ(c, p.low(c)) << c;
                continue;
            }
            EXPECT_EQ(up < 0 ? c : up, p.up(c)) << c;
            EXPECT_EQ(low < 0 ? c : low, p.low(c)) << c;
            // Swap is expected to raise when raising changes the byte and to lower otherwise.
            int want_swap = p.up(c) != c ? p.up(c) : p.low(c);
            EXPECT_EQ(want_swap, p.swap(c)) << c;
            // Counts bytes that have a case partner.
            checked += up != c || low != c;
        }
        // 26 Latin and 32 Cyrillic letters in each case give 26+26+32+32 = 2*(26+32) per page.
        EXPECT_EQ(2 * (26 + 32), checked);
    }
}

/* Both conversion tables are the pages' common characters plus the listed substitutions. */
TEST(Ch, ConversionsAgreeWithIconv) {
    if (!haveIconv()) return;
    // Bytes where the DOS-to-Windows table departs from iconv; box-drawing bytes 0xB4-0xDA that
    // are not listed become '+'.
    const std::map<int, int> kDosWin = {
        {0x0F, 0xA4}, {0x14, 0xB6}, {0x15, 0xA7},
        {0xB0, '_'}, {0xB1, '_'}, {0xB2, '_'}, {0xDB, '_'}, {0xDC, '_'}, {0xDE, '_'}, {0xDF, '_'},
        {0xF6, '_'}, {0xF7, '_'}, {0xFB, '_'}, {0xFF, '_'}, {0xB3, '|'}, {0xBA, '|'},
        {0xC4, '-'}, {0xCD, '-'}, {0xDD, 0xA6}, {0xF0, 0xB8}, {0xF1, 0xB1}, {0xF9, 0xB7},
        {0xFA, 0xB7}, {0xFD, 0xB2}, {0xFE, 0xA8},
    };
    const std::map<int, int> kWinDos = {
        {0xA0, ' '}, {0xA1, 0xAD}, {0xA2, 0x9B}, {0xA3, 0x9C}, {0xA4, 0x0F}, {0xA5, 0x9D},
        {0xA6, 0xDD}, {0xA7, 0x15}, {0xA9, 'c'}, {0xAB, 0xAE}, {0xAC, 0xAA}, {0xAD, '-'},
        {0xAE, 'r'}, {0xB1, 0xF1}, {0xB2, 'I'}, {0xB3, 'i'}, {0xB4, '\''}, {0xB5, 0xE6},
        {0xB6, 0x14}, {0xBB, 0xAF}, {0xBC, 'j'}, {0xBD, 'S'}, {0xBE, 's'},
    };
    for (int c = 0; c < 256; c++) {
        SCOPED_TRACE(c);
        int want;
        if (auto it = kDosWin.find(c); it != kDosWin.end()) want = it->second;
        else if (c >= 0xB4 && c <= 0xDA) want = '+';    /* the other box-drawing characters */
        else want = iconvByte("CP1251", "IBM866", (unsigned char)c);
        EXPECT_EQ(want, _chDosToWin(c));
        // Both the function and the exported table must agree with the expectation.
        EXPECT_EQ(want, ch_dos_win_tbl[c]);

        if (auto it = kWinDos.find(c); it != kWinDos.end()) want = it->second;
        else if (c < 0xA0) want = c;                    /* 0x80-0x9F stay as they are */
        else want = iconvByte("IBM866", "CP1251", (unsigned char)c);
        EXPECT_EQ(want, _chWinToDos(c));
        EXPECT_EQ(want, ch_win_dos_tbl[c]);
    }
}

TEST(Ch, ConversionEdges) {
    // Digits, '$' and '%' must survive both directions unchanged.
    for (unsigned char c : std::string("$%0123456789")) {
        EXPECT_EQ(c, _chWinToDos(_chDosToWin(c))) << c;
        EXPECT_EQ(c, _chDosToWin(c)) << c;
    }
    EXPECT_EQ('+', _chDosToWin(0xC5));
    EXPECT_EQ(' ', _chWinToDos(0xA0));
}

TEST(Ch, LocaleCaseInCLocale) {
    struct Case { unsigned char c; int low, up, swap; };
    // In the C locale bytes above 0x7F have no case, so 0xC0 stays in all three mappings.
    const Case kCases[] = {
        {'A', 'a', 'A', 'a'}, {'z', 'z', 'Z', 'Z'}, {'5', '5', '5', '5'}, {0xC0, 0xC0, 0xC0, 0xC0},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.c);
        EXPECT_EQ(k.low, mbChToLow(k.c));
        EXPECT_EQ(k.up, mbChToUp(k.c));
        EXPECT_EQ(k.swap, mbChToUpLow(k.c));
    }
    Utf8Locale loc;   /* in UTF-8 a lone byte above 0x7F is no character */
    EXPECT_EQ(0xC0, mbChToLow(0xC0));
    // ASCII letters are still mapped in the UTF-8 locale.
    EXPECT_EQ('Q', mbChToUp('q'));
}

