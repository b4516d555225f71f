/* Character classes, per-page case tables and the small memory routines. */
#include "runtime/str/ch.h"
#include "runtime/str/str_internal.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <wctype.h>

namespace {

// Wrapping the arrays lets the constexpr builders return tables by value.
struct Tbl8 { uint8_t v[256]; };
struct Tbl16 { uint16_t v[256]; };

/* ---- classes ---- */

struct ClsRange { uint8_t lo, hi; uint16_t bits; };

// Each range ORs its bits into every byte from lo to hi, so overlapping entries accumulate: '\n'
// ends with CH_CTL, CH_SP and CH_LF, and the blank with CH_CTL and CH_SP.
constexpr ClsRange kClsRanges[] = {
    {0x01, 0x20, CH_CTL},
    {'\t', '\n', CH_SP},
    {'\f', '\r', CH_SP},
    {' ', ' ', CH_SP},
    {'0', '9', CH_DIG | CH_HEX},
    {'A', 'F', CH_HEX},
    {'a', 'f', CH_HEX},
    {'+', '+', CH_SIGN},
    {'-', '-', CH_SIGN},
    {'A', 'Z', CH_UP | CH_LAT | CH_LET | CH_ID},
    {'a', 'z', CH_LOW | CH_LAT | CH_LET | CH_ID},
    {0x80, 0x9F, CH_UP | CH_LET},
    {0xA0, 0xAF, CH_LOW | CH_LET},
    {0xE0, 0xEF, CH_LOW | CH_LET},
    {'_', '_', CH_ID},
    {'\n', '\n', CH_LF},
};

// '+' and '-' also appear here, so they carry CH_PUNCT as well as CH_SIGN.
constexpr const char kPunct[] = "!%&()*+,-./:;<=>?[]^{|}~";

// Evaluated at compile time; bytes that no range or punctuation entry covers keep 0.
constexpr Tbl16 buildCls() {
    Tbl16 t{};
    for (const ClsRange &r : kClsRanges)
        for (int c = r.lo; c <= r.hi; c++) t.v[c] |= r.bits;
    for (const char *p = kPunct; *p; p++) t.v[(uint8_t)*p] |= CH_PUNCT;
    return t;
}

constexpr Tbl16 kCls = buildCls();

/* ---- case: pairs of an upper-case run and its lower-case run ---- */

struct CasePair { uint8_t up, upLast, low; };

// Each entry maps the run up..upLast onto the run starting at low, offset for offset: 0x85 pairs
// with 0xA5 and 0x95 with 0xE5.
constexpr CasePair kDosPairs[] = {
    {'A', 'Z', 'a'},
    {0x80, 0x8F, 0xA0},
    {0x90, 0x9F, 0xE0},
};

// Only the 0xC0-0xDF run pairs with 0xE0-0xFF, so other bytes above 0x7F keep their case.
constexpr CasePair kWinPairs[] = {
    {'A', 'Z', 'a'},
    {0xC0, 0xDF, 0xE0},
};

enum CaseDir { TO_LOW, TO_UP, SWAP };

// Starts from the identity so that every byte outside the pairs maps to itself. TO_LOW writes only
// the upper-case entries, TO_UP only the lower-case ones, and SWAP both: for {'A','Z','a'} at i=2,
// SWAP sets t['C']='c' and t['c']='C'.
template <size_t N>
constexpr Tbl8 buildCase(const CasePair (&pairs)[N], CaseDir dir) {
    Tbl8 t{};
    for (int c = 0; c < 256; c++) t.v[c] = (uint8_t)c;
    for (const CasePair &p : pairs)
        for (int i = 0; i <= p.upLast - p.up; i++) {
            uint8_t u = (uint8_t)(p.up + i), l = (uint8_t)(p.low + i);
            if (dir != TO_UP) t.v[u] = l;
            if (dir != TO_LOW) t.v[l] = u;
        }
    return t;
}

constexpr Tbl8 kDosLow = buildCase(kDosPairs, TO_LOW);
constexpr Tbl8 kDosUp = buildCase(kDosPairs, TO_UP);
constexpr Tbl8 kDosSwap = buildCase(kDosPairs, SWAP);
constexpr Tbl8 kWinLow = buildCase(kWinPairs, TO_LOW);
constexpr Tbl8 kWinUp = buildCase(kWinPairs, TO_UP);
constexpr Tbl8 kWinSwap = buildCase(kWinPairs, SWAP);

/* The case rules agree with the class bits. */
constexpr bool caseMatchesCls() {
    // A byte must carry CH_UP exactly when DOS lowering changes it, and CH_LOW exactly when DOS
    // raising does; otherwise the static_assert stops the build. The Windows tables are not
    // checked here.
    for (int c = 0; c < 256; c++) {
        bool up = kCls.v[c] & CH_UP, low = kCls.v[c] & CH_LOW;
        if (up != (kDosLow.v[c] != c) || low != (kDosUp.v[c] != c)) return false;
    }
    return true;
}
static_assert(caseMatchesCls(), "case rules and classes disagree");

} // namespace

// Exported copies of the compile-time tables, for callers that index them directly.
const uint8_t ch_dos_low_tbl[256] = {CH_X256(kDosLow)};
const uint8_t ch_dos_up_tbl[256] = {CH_X256(kDosUp)};
const uint8_t ch_dos_swap_tbl[256] = {CH_X256(kDosSwap)};
const uint8_t ch_win_low_tbl[256] = {CH_X256(kWinLow)};
const uint8_t ch_win_up_tbl[256] = {CH_X256(kWinUp)};
const uint8_t ch_win_swap_tbl[256] = {CH_X256(kWinSwap)};

// The string module starts on the DOS case tables and the class bits.
strGlobTy str_glob = {ch_dos_low_tbl, ch_dos_up_tbl, ch_dos_swap_tbl, {CH_X256(kCls)}};

int ORVEX_FASTCALL chIsBl(unsigned char c) { return chBlank(c); }
// The unsigned subtraction wraps bytes below '0' to large values, so one compare covers both
// bounds: '/' gives 255.
int ORVEX_FASTCALL chIsDig(unsigned char c) { return (unsigned char)(c - '0') < 10; }
int ORVEX_FASTCALL chIsHex(unsigned char c) { return (kCls.v[c] & CH_HEX) != 0; }
// chIsLat and chIsLet return the class bit itself (CH_LAT, CH_LET) rather than 1.
int ORVEX_FASTCALL chIsLat(unsigned char c) { return kCls.v[c] & CH_LAT; }
int ORVEX_FASTCALL chIsLet(unsigned char c) { return kCls.v[c] & CH_LET; }
int ORVEX_FASTCALL chIsLow(unsigned char c) { return (kCls.v[c] & CH_LOW) != 0; }
int ORVEX_FASTCALL chIsUp(unsigned char c) { return (kCls.v[c] & CH_UP) != 0; }
int ORVEX_FASTCALL chIsSp(unsigned char c) { return (kCls.v[c] & CH_SP) != 0; }

int ORVEX_FASTCALL chToDec(unsigned char c) {
    unsigned d = (unsigned char)(c - '0');
    return d < 10 ? (int)d : -1;
}

int ORVEX_FASTCALL chToHex(unsigned char c) {
    if (!(kCls.v[c] & CH_HEX)) return -1;
    // OR with 0x20 folds 'A'-'F' onto 'a'-'f': 'F' gives 'f', and 'f'-'a'+10 = 15.
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// The unprefixed case functions use the DOS tables.
int ORVEX_FASTCALL chToLow(unsigned char c) { return kDosLow.v[c]; }
int ORVEX_FASTCALL chToUp(unsigned char c) { return kDosUp.v[c]; }
int ORVEX_FASTCALL _chDosToLow(unsigned char c) { return kDosLow.v[c]; }
int ORVEX_FASTCALL _chDosToUp(unsigned char c) { return kDosUp.v[c]; }
int ORVEX_FASTCALL _chDosToUpLow(unsigned char c) { return kDosSwap.v[c]; }
int ORVEX_FASTCALL _chWinToLow(unsigned char c) { return kWinLow.v[c]; }
int ORVEX_FASTCALL _chWinToUp(unsigned char c) { return kWinUp.v[c]; }
int ORVEX_FASTCALL _chWinToUpLow(unsigned char c) { return kWinSwap.v[c]; }

/* ---- the C runtime's locale ---- */

namespace {

/* In a multibyte locale a byte above 0x7F is a character only when btowc says so. */
int mbMap(unsigned char c, wint_t (*wmap)(wint_t), int (*map)(int)) {
    // In a multibyte locale the byte is widened, mapped and narrowed again; a byte that is no
    // character, or a result that is not a single byte, comes back unchanged. Single-byte locales
    // map the byte directly.
    if (c >= 0x80 && MB_CUR_MAX > 1) {
        wint_t w = btowc(c);
        if (w == WEOF) return c;
        int r = wctob(wmap(w));
        return r == EOF ? c : (unsigned char)r;
    }
    return (unsigned char)map(c);
}

int mbIsUp(unsigned char c) {
    if (c >= 0x80 && MB_CUR_MAX > 1) {
        wint_t w = btowc(c);
        return w != WEOF && iswupper(w);
    }
    return isupper(c);
}

} // namespace

int ORVEX_FASTCALL mbChToLow(unsigned char c) { return mbMap(c, towlower, tolower); }
int ORVEX_FASTCALL mbChToUp(unsigned char c) { return mbMap(c, towupper, toupper); }
// Upper-case bytes are lowered and all others raised, so a byte with no case comes back unchanged.
int ORVEX_FASTCALL mbChToUpLow(unsigned char c) {
    return mbIsUp(c) ? mbMap(c, towlower, tolower) : mbMap(c, towupper, toupper);
}

