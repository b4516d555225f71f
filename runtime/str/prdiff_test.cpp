/* The printing engine against glibc snprintf on generated formats.
 *
 * Where the engine's format language deliberately differs, the expected text is
 * derived from glibc's own output:
 *  - a precision also raises the width of every field to itself; for integers
 *    it is only that (blank padded unless the 0 flag);
 *  - # on hexadecimal prints upper-case digits after a lower-case "0x";
 *  - # on octal 0 prints "00" (not generated; covered by the engine's own cases);
 *  - the 0 flag pads strings and characters with zeros as well;
 *  - a precision repeats a character;
 *  - exponents always have three digits;
 *  - an exact tie rounds away from zero (glibc: to even);
 *  - %g keeps n+1 significant digits in its E style and picks the style from the
 *    exponent of that rounding; %.0g is not raised to one digit;
 *  - subnormals print "subn" and signalling NaNs "nans" (not generated; covered
 *    by the double printer's own cases).
 */
#include "runtime/str/pr.h"
#include "runtime/str/num.h"
#include "runtime/exc/exc.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <fenv.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Formats with the host vsnprintf into one static buffer shared by all calls and copies out the n
// characters it reports.
std::string cfmt(const char *fmt, ...)
{
    static char buf[16384];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return std::string(buf, n);
}

/* glibc's %e / %f of av >= 0, with exact ties rounded away from zero. */
std::string glibcDbl(double av, char conv, int n, bool alt)
{
    // Printing 1100 digits exposes everything past the n kept digits, so an exact half can be
    // detected.
    std::string exact = cfmt(conv == 'e' ? "%.1100e" : "%.1100f", av);
    std::string d = exact;
    if (conv == 'e') {
        // In E style the point at index 1 is erased and the first n+1 digits are skipped: 2.5 at n
        // 0 goes from "2.500..." to "2500..." to "500...".
        d = exact.substr(0, exact.find('e'));
        d.erase(1, 1);
        d = d.substr(n + 1);
    } else {
        d = d.substr(d.find('.') + 1 + n);
    }
    // A tie is a 5 followed only by zeros; glibc prints 2.5 at n 0 as "2", the engine as "3".
    bool tie = !d.empty() && d[0] == '5' && d.find_first_not_of('0', 1) == std::string::npos;
    std::string f = std::string("%") + (alt ? "#" : "") + ".*" + conv;
    if (!tie)
        return cfmt(f.c_str(), n, av);
    // glibc's printf follows the current rounding mode, and for the non-negative av required here,
    // upward means away from zero.
    fesetround(FE_UPWARD);
    std::string s = cfmt(f.c_str(), n, av);
    fesetround(FE_TONEAREST);
    return s;
}

// Drops trailing mantissa zeros and then a bare point, keeping the exponent: "1.2500e+05" becomes
// "1.25e+05" and "3.000" becomes "3"; "100" has no point and stays.
void stripZeros(std::string &s)
{
    size_t e = s.find('e');
    std::string tail = e == std::string::npos ? "" : s.substr(e);
    std::string m = s.substr(0, e);
    if (m.find('.') != std::string::npos) {
        while (m.back() == '0')
            m.pop_back();
        if (m.back() == '.')
            m.pop_back();
    }
    s = m + tail;
}

// Widens a two-digit exponent such as "e+05" to "e+005"; "e+308" stays.
void threeDigitExp(std::string &s)
{
    size_t e = s.find('e');
    if (e != std::string::npos && s.size() - e == 4)
        s.insert(e + 2, "0");
}

std::string dblBody(double av, char conv, int prec, bool alt)
{
    bool upper = isupper((unsigned char)conv);
    char lc = (char)tolower((unsigned char)conv);
    int n = prec < 0 ? 6 : prec;
    std::string s;
    if (isinf(av))
        s = "inf";
    else if (isnan(av))
        s = "nan";
    else if (lc == 'e')
        s = glibcDbl(av, 'e', n, alt);
    else if (lc == 'f')
        s = glibcDbl(av, 'f', n, alt);
    else {
        // For %g, e is the decimal exponent plus one after rounding to n+1 significant digits;
        // zero keeps e at 0 and takes the F style.
        int e = 0;
        if (av != 0) {
            std::string t = glibcDbl(av, 'e', n, false);
            e = atoi(t.c_str() + t.find('e') + 1) + 1;
        }
        // 123456 at n 6 gives e 6 and "%.0f", so "123456"; 9999999 gives e 7 and the E style; %.0g
        // of 1 gives e 1, above 0, so "1e+00".
        if (e < -3 || e > n)
            s = glibcDbl(av, 'e', n, alt);
        else
            s = glibcDbl(av, 'f', n - e, alt);
        if (!alt)
            stripZeros(s);
    }
    // Must run before upper-casing, since it looks for a lower-case 'e'.
    threeDigitExp(s);
    if (upper)
        for (auto &c : s)
            c = (char)toupper((unsigned char)c);
    return s;
}

// Left justification beats the 0 flag; zeros go after the sign and blanks before it, so "-", "5"
// and width 4 give "-005" or "  -5".
std::string pad(const std::string &sign, const std::string &body, int w, bool left, bool zero)
{
    int n = w - (int)(sign.size() + body.size());
    if (n <= 0)
        return sign + body;
    if (left)
        return sign + body + std::string(n, ' ');
    if (zero)
        return sign + std::string(n, '0') + body;
    return std::string(n, ' ') + sign + body;
}

struct Gen {
    // The fixed seed makes every run generate the same cases.
    std::mt19937 rng{20240611};
    uint32_t u(uint32_t n) { return rng() % n; }
    bool one(uint32_t n) { return u(n) == 0; }

    double dbl()
    {
        // Three draws in eight (cases 5 to 7) are raw bit patterns.
        switch (u(8)) {
        case 0: return (double)(int)(u(2000001)) - 1000000.0;
        case 1: return (double)(int)u(100000) / pow(10.0, (double)u(8));        /* decimal-looking */
        // These values have few fraction bits, so many sit exactly halfway between printed digits,
        // such as 5·2^-1 = 2.5.
        case 2: return ldexp((double)(int)(u(4096)) - 2048, -(int)u(12));      /* exact ties */
        case 3: return one(2) ? 0.0 : -0.0;
        case 4: {
            switch (u(4)) {
            case 0: return INFINITY;
            case 1: return -INFINITY;
            case 2: return NAN;
            default: return -NAN;
            }
        }
        default: {
            uint64_t b = ((uint64_t)rng() << 32) | rng();
            double d;
            memcpy(&d, &b, 8);
            // Exponent fields 0 and 0x7FF become 1/3, which keeps subnormals and signalling NaNs
            // out of the cases.
            int ex = (int)(b >> 52 & 0x7FF);
            if (ex == 0 || ex == 0x7FF)
                return 1.0 / 3.0;
            return d;
        }
        }
    }
};

// The longest string has 40 bytes, the largest precision drawn for a string.
const char *const kStrings[] = {"", "a", "ab", " lead", "trail ", "hello, world",
                                "\x80\xA0\xE0 cyr", "0123456789012345678901234567890123456789"};

struct Built {
    std::string fmt;
    std::vector<uint32_t> slots;
    std::string want;
};

// The low word goes first.
void push64(std::vector<uint32_t> &s, uint64_t v)
{
    s.push_back((uint32_t)v);
    s.push_back((uint32_t)(v >> 32));
}

/* One conversion: appends its format, slots and expected text. */
bool addConversion(Gen &g, Built &b)
{
    static const char kConv[] = "diuxXocseEfgG";
    char conv = kConv[g.u(sizeof kConv - 1)];
    bool isInt = strchr("diuxXo", conv) != nullptr;
    bool isDbl = strchr("eEfgG", conv) != nullptr;
    bool left = g.one(5), plus = g.one(5), blank = g.one(5), alt = g.one(5), zero = g.one(4);
    std::string f = "%";
    if (left) f += '-';
    if (plus) f += '+';
    if (blank) f += ' ';
    if (alt) f += '#';
    if (zero) f += '0';
    std::vector<uint32_t> sl;
    int w = 0, prec = -1;
    // Three draws in seven have no width, three a literal 1 to 30 and one a * from -30 to 30,
    // where a negative value left-justifies by its magnitude.
    switch (g.u(7)) {
    case 0: case 1: case 2: break;
    case 3: case 4: case 5:
        w = 1 + (int)g.u(30);
        f += std::to_string(w);
        break;
    default:
        w = (int)g.u(61) - 30;
        f += '*';
        sl.push_back((uint32_t)w);
        if (w < 0) {
            left = true;
            w = -w;
        }
    }
    int maxPrec = isDbl && g.one(10) ? 400 : 40;
    switch (g.u(7)) {
    case 0: case 1: case 2: break;
    case 3: case 4: case 5:
        prec = (int)g.u(maxPrec + 1);
        f += '.' + std::to_string(prec);
        break;
    default:
        // A negative * precision counts as absent.
        prec = (int)g.u(maxPrec + 4) - 3;
        f += ".*";
        sl.push_back((uint32_t)prec);
        if (prec < 0)
            prec = -1;
    }
    // The precision also raises the width, so "%5.8d" is expected with width 8.
    int wEff = prec > w ? prec : w;
    std::string want;
    if (isInt) {
        bool wide = g.one(4);
        uint64_t v;
        switch (g.u(5)) {
        case 0: v = g.u(100); break;
        case 1: v = (uint64_t)(int64_t)(int32_t)(0 - g.u(100)); break;
        case 2: v = g.one(2) ? 0x80000000u : 0x7FFFFFFFu; break;
        default: v = ((uint64_t)g.rng() << 32) | g.rng();
        }
        if (!wide)
            v = (uint32_t)v;
        // The engine prints "00" here, unlike glibc; returning false makes the caller discard the
        // case uncounted.
        if (alt && conv == 'o' && v == 0)
            return false;
        f += wide ? (g.one(2) ? "L" : "I64") : (g.one(4) ? "l" : "");
        f += conv;
        if (wide)
            push64(sl, v);
        else
            sl.push_back((uint32_t)v);
        // glibc gets no precision, because for integers the engine's precision only raises the
        // width.
        std::string cf = "%";
        if (left) cf += '-';
        if (plus) cf += '+';
        if (blank) cf += ' ';
        if (alt) cf += '#';
        if (zero) cf += '0';
        cf += std::to_string(wEff);
        // # takes upper-case digits from glibc, and then "0X" is lowered: 255 under %#x is
        // expected as "0xFF".
        char cc = alt && conv == 'x' ? 'X' : conv;
        cf += wide ? "ll" : "";
        cf += cc;
        want = wide ? cfmt(cf.c_str(), v) : cfmt(cf.c_str(), (uint32_t)v);
        if (alt && (conv == 'x' || conv == 'X')) {
            size_t at = want.find("0X");
            if (at != std::string::npos)
                want[at + 1] = 'x';
        }
    } else if (conv == 'c' || conv == 's') {
        std::string text;
        if (conv == 'c') {
            int ch = 1 + (int)g.u(255);
            if (ch == 0x1A)
                ch = 'q';
            sl.push_back((uint32_t)ch);
            text = std::string(prec < 0 ? 1 : prec > 128 ? 128 : prec, (char)ch);
        } else {
            const char *s = kStrings[g.u(sizeof kStrings / sizeof *kStrings)];
            sl.push_back((uint32_t)s);
            text = prec < 0 ? s : std::string(s).substr(0, prec);
        }
        f += conv;
        // Characters and strings take no sign, and the 0 flag pads them with zeros.
        want = pad("", text, wEff, left, zero);
    } else {
        double v = g.dbl();
        f += conv;
        uint64_t bits;
        memcpy(&bits, &v, 8);
        push64(sl, bits);
        // signbit gives -0.0 and the negative NaN a "-"; + beats blank.
        std::string sign = signbit(v) ? "-" : plus ? "+" : blank ? " " : "";
        // Infinities and NaNs pad with blanks even under the 0 flag.
        want = pad(sign, dblBody(fabs(v), conv, prec, alt), wEff, left, zero && isfinite(v));
    }
    b.fmt += f;
    b.slots.insert(b.slots.end(), sl.begin(), sl.end());
    b.want += want;
    return true;
}

void addLiteral(Gen &g, Built &b)
{
    // Up to three printable bytes; '%' would start a conversion, so it and the backslash become
    // '.'.
    int n = (int)g.u(4);
    for (int i = 0; i < n; i++) {
        char c = (char)(' ' + g.u(95));
        if (c == '%' || c == '\\')
            c = '.';
        b.fmt += c;
        b.want += c;
    }
}

struct Out {
    std::string s;
};

int putCh(void *o, int c)
{
    ((Out *)o)->s += (char)c;
    return 0;
}

TEST(PrDifferential, AgainstGlibc)
{
    mthInit();
    Gen g;
    static char buf[32768];
    int cases = 0, failures = 0;
    // Counts only accepted cases; dropped ones are regenerated.
    while (cases < 20000) {
        Built b;
        addLiteral(g, b);
        int convs = 1 + (int)g.u(3);
        bool ok = true;
        for (int i = 0; i < convs && ok; i++) {
            ok = addConversion(g, b);
            addLiteral(g, b);
        }
        if (!ok)
            continue;
        cases++;
        // Two spare zero words follow the arguments, and the final check expects vaArgP() to stop
        // at the first of them.
        b.slots.resize(b.slots.size() + 2);
        exc_vars.code = 0;
        int n = _prStrA(buf, sizeof buf, b.fmt.c_str(), 0, (va_list)b.slots.data());
        // A count that reaches the buffer size yields an empty text, which fails the comparison.
        std::string got(buf, n < (int)sizeof buf ? n : 0);
        if (got != b.want || n != (int)b.want.size() || exc_vars.code) {
            // Every failure is counted, but only the first 20 are printed.
            if (++failures <= 20)
                ADD_FAILURE() << "format \"" << b.fmt << "\"\n got  \"" << got << "\"\n want \""
                              << b.want << "\" code " << exc_vars.code;
        }
        /* the put-character sink gives the same text */
        if (cases % 16 == 0) {
            Out o;
            _prA(&o, putCh, b.fmt.c_str(), 0, (va_list)b.slots.data());
            EXPECT_EQ(o.s, got);
        }
        /* every argument consumed, no further */
        EXPECT_EQ(vaArgP(), (va_list)(b.slots.data() + b.slots.size() - 2)) << b.fmt;
    }
    exc_vars.code = 0;
    EXPECT_EQ(failures, 0);
}

} // namespace
