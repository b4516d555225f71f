/* The preprocessor beside gcc's (gcc -E -undef -nostdinc, a host program): macro
   cases, generated #if expressions, line markers and a corpus of installed
   headers. Where this preprocessor's rules differ from ISO C the cases say so. */
#include "devtools/cp/cp_test_env.h"

#include <gtest/gtest.h>

#include <inttypes.h>
#include <random>
#include <set>
#include <sstream>

using namespace cptest;

namespace {

/* The sanitizers under the emulator are slow: there the generated and corpus
   tests take a part of their cases. */
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSlow = 1;
#else
// Without AddressSanitizer the generated and corpus tests run their full counts and the final
// coverage checks.
constexpr int kSlow = 0;
#endif

class CpGcc : public otest::ScratchTest {
};

/* ---------------------------------------------------------------- macro cases */

struct MacroCase {
    const char *what;
    const char *text;
    const char *ours;       /* null: the same tokens as gcc's; else ours, which differ */
};

// Each case runs through gcc and through ours. A case whose ours is null must give gcc's tokens
// with no errors. A case with ours set must give exactly those tokens and still differ from gcc,
// so a difference gcc stops showing fails the test.
const MacroCase kMacroCases[] = {
    { "object-like", "#define A 1\nA", nullptr },
    { "object-like chain", "#define A B\n#define B 2\nA + B", nullptr },
    { "function-like", "#define f(x) (x+1)\nf(2)", nullptr },
    { "nested calls", "#define f(x) g(x)*2\n#define g(y) (y)\nf(f(1))", nullptr },
    { "parentheses and commas in arguments", "#define f(a,b) [a|b]\nf((1,2),(3))", nullptr },
    { "literals with commas in arguments", "#define f(a,b) a b\nf(\"a,b\", ',')", nullptr },
    { "stringizing", "#define s(x) #x\ns(a b) s() s(  a + b  )", nullptr },
    { "stringizing beside other tokens", "#define R(a) g(#a) + #a\nR(n)", nullptr },
    { "stringizing an argument over lines", "#define s(x) #x\ns(a\nb)", nullptr },
    { "stringizing inside a call", "#define S(x) #x\n#define CALL(x) g(S(x))\nCALL(y)", nullptr },
    { "pasting", "#define c(a,b) a##b\nc(x,y) c( x , y ) c(x,) c(,y) c(,)", nullptr },
    { "pasting with spaces in the body", "#define c(a,b) a  ##  b\nc(p,q)", nullptr },
    { "pasting numbers", "#define c(a,b) a ## b\nc(1,2) c(x,1) c(1,x) c(0x,1f)", nullptr },
    { "pasting three", "#define c3(a,b,c) a##b##c\nc3(x,y,z) c3(,,z) c3(x,,)", nullptr },
    { "pasting a literal suffix", "#define L(c) c ## UL\nL(5)", nullptr },
    { "pasted name expands", "#define xy 42\n#define c(a,b) a##b\nc(x,y)", nullptr },
    { "recursion stops at the own name", "#define foo foo + 1\nfoo", nullptr },
    { "recursion in a call", "#define f(x) f(x+1)\nf(0) f(f(0))", nullptr },
    { "name of a function-like macro alone", "#define h(x) x\nh; int h = 2;", nullptr },
    { "call over lines", "#define f(a) <a>\nf\n(1)", nullptr },
    { "arguments over lines", "#define f(a,b) a+b\nf(1,\n2)", nullptr },
    { "undef", "#define A 1\n#undef A\nA", nullptr },
    { "identical redefinition", "#define A (1)\n#define A (1)\nA", nullptr },
    { "redefinition", "#define A 1\n#define A 2\nA", nullptr },
    { "empty macro", "#define E\n#define f(x) [x]\nf(E) E+E", nullptr },
    { "macro giving a comma", "#define C ,\n#define two(a,b) a b\ntwo(C,x)", nullptr },
    { "object-like naming a function-like one", "#define f(x) x*2\n#define g f\ng(3)", nullptr },
    { "call giving a name to call", "#define f(x) g\n#define g(y) y+1\nf(0)(5)", nullptr },
    { "literal in a body", "#define s(x) x \"#\" 'q'\ns(1)", nullptr },
    { "nested parentheses", "#define f(x) (x)\nf(((a)))", nullptr },
    { "many arguments", "#define m(a,b,c,d,e) e d c b a\nm(1,2,3,4,5)", nullptr },
    { "expansions apart", "#define f(x) x\nf(a)b", nullptr },
    { "comments in calls", "#define f(a,b) a|b\nf(1 /* , */, 2) // f(3,4)", nullptr },
    /* The differences: */
    { "arguments expand only when the body is read again, so # meets them as written",
      "#define str(x) #x\n#define xstr(x) str(x)\n#define V 3\nxstr(V)", "\"V\"" },
    { "a parameter alone in a literal is replaced", "#define s(x) \"x\"\ns(abc) s(\"q\")", "\"abc\" \"q\"" },
    { "the right operand of ## goes through macro expansion", "#define Y z\n#define c(a,b) a##b\nc(x,Y)", "xz" },
    { "a cycle of names is an error at the depth limit and expands to nothing",
      "#define a b\n#define b a\n[a]", "[]" },
    { "# copies its argument's blanks", "#define s(x) #x\ns(a   b)", "\"a   b\"" },
    { "# puts a literal argument between quotes as it stands", "#define s(x) #x\ns(\"q\")", "\"\"q\"\"" },
    { "# is an operator in an object-like body too", "#define H # x\nH", "\"x\"" },
};

TEST_F(CpGcc, MacroCasesMatchGccOrDifferAsListed)
{
    /* one gcc run over a file per case; a last line marks each file's end */
    const size_t n = sizeof kMacroCases / sizeof kMacroCases[0];
    // The marker is an identifier no case defines, so it passes through gcc unchanged and splits
    // the combined output into one piece per case.
    static const char kEnd[] = "@@end@@";
    std::vector<std::string> names;
    for (size_t i = 0; i < n; i++) {
        names.push_back("m" + std::to_string(i) + ".c");
        otest::writeFile(names.back(), std::string(kMacroCases[i].text) + "\n" + kEnd + "\n");
    }
    // gccArgs gets the first file and the rest are appended, so one host run covers every case;
    // the split below expects their outputs in order.
    std::vector<std::string> args = gccArgs(names[0], {});
    args.insert(args.end(), names.begin() + 1, names.end());
    std::string all;
    ASSERT_EQ(runHost(args, &all, nullptr), 0);
    std::vector<std::string> theirs;
    // Each piece runs from just after one marker to the next. sizeof counts the terminating zero,
    // hence the -1, and text after the last marker is dropped.
    for (size_t at = 0, end; (end = all.find(kEnd, at)) != std::string::npos; at = end + sizeof kEnd - 1)
        theirs.push_back(all.substr(at, end - at));
    ASSERT_EQ(theirs.size(), n);
    for (size_t i = 0; i < n; i++) {
        const MacroCase &c = kMacroCases[i];
        SCOPED_TRACE(c.what);
        // Ours runs each case alone, without the marker, and must not raise.
        Result r = run(std::string(c.text) + "\n");
        ASSERT_EQ(r.raised, 0);
        // Both outputs are compared as token lists from tokens(), so spacing and line layout do
        // not matter.
        std::vector<std::string> ours = tokens(r.out), gccs = tokens(theirs[i]);
        if (!c.ours) {
            EXPECT_EQ(tokenDiff(ours, gccs), "") << "ours: " << r.out;
            EXPECT_EQ(r.errors, 0);
        } else {
            EXPECT_EQ(ours, tokens(c.ours)) << "ours: " << r.out;
            EXPECT_NE(ours, gccs) << "gcc now agrees: the listed difference is gone";
        }
    }
}

/* ---------------------------------------------------------------- #if expressions */

/* A generated expression: its text and its value as gcc computes it (64-bit,
   signed or unsigned as C types it), kept only where every value fits the 32 bits
   this preprocessor computes in. */
struct Val {
    // Holds the value for either type; an unsigned value is kept as its non-negative number.
    int64_t s;      /* the value, for either type */
    bool uns;
};

struct Gen {
    std::mt19937 rng;
    // Cleared by the caller before each expression, and set false by any step whose result 32 bits
    // cannot reproduce.
    bool ok;            /* all values fit */
    // Set only for a division or modulo by zero that is evaluated, not one in a skipped operand.
    bool divZero;       /* a division by zero is evaluated */

    explicit Gen(uint32_t seed) : rng(seed) {}

    // Picks 0 to n-1 by taking the generator's output modulo n.
    int pick(int n) { return (int)(rng() % (uint32_t)n); }

    // Unsigned values must lie in 0..0xFFFFFFFF and signed ones in the int32_t range, the ranges
    // the evaluator's 32 bits hold.
    static bool fits(const Val &v)
    {
        return v.uns ? v.s >= 0 && v.s <= 0xFFFFFFFFll : v.s >= INT32_MIN && v.s <= INT32_MAX;
    }

    /* Converts both to their common type; false when a negative value would turn
       into a 64-bit unsigned one. */
    bool common(Val &a, Val &b)
    {
        // If either side is unsigned both become unsigned. gcc would turn a negative value into a
        // 64-bit unsigned one, like 2^64-1 for -1, which 32 bits cannot match, so that case is
        // refused.
        bool u = a.uns || b.uns;
        if (u && (a.s < 0 || b.s < 0))
            return false;
        a.uns = b.uns = u;
        return true;
    }

    // Records an out-of-range value in ok and passes the value on unchanged.
    Val check(Val v)
    {
        if (!fits(v))
            ok = false;
        return v;
    }

    std::string literal(Val &v)
    {
        static const char *const kDefs[] = { "D1", "D2", "U1" };
        static const char *const kMacros[] = { "M1", "M2", "M3", "NOT_DEFINED" };
        static const int64_t kMacroVals[] = { 7, -2, 100000, 0 };
        char buf[64];
        // Of twelve outcomes: small decimals 3, a full 32-bit number 1, octal 1, a character
        // constant 1, defined 2, a macro name 2, and a decimal below 100000 2.
        switch (pick(12)) {
        case 0:
        case 1:
        case 2:
            v = Val{ pick(20), false };
            snprintf(buf, sizeof buf, "%d", (int)v.s);
            return buf;
        case 3: {
            uint32_t x = rng();
            bool u = x > 0x7FFFFFFFu || pick(3) == 0;
            v = Val{ (int64_t)x, u };
            // Written in decimal or hex. A u or U suffix is written exactly when u is set, and u
            // is forced above 0x7FFFFFFF, so gcc types every such literal unsigned too.
            snprintf(buf, sizeof buf, pick(2) ? "%" PRIu32 "%s" : "0x%" PRIX32 "%s", x, u ? (pick(2) ? "u" : "U") : "");
            return buf;
        }
        case 4:
            v = Val{ pick(64), pick(2) == 0 };
            // An octal literal with its leading 0, such as "077" for 63, unsigned with a "u" half
            // the time.
            snprintf(buf, sizeof buf, "0%o%s", (unsigned)v.s, v.uns ? "u" : "");
            return buf;
        case 5: {
            static const struct {
                const char *text;
                int value;
            } kChars[] = { { "'a'", 'a' }, { "'\\n'", 10 }, { "'\\x41'", 65 }, { "'\\101'", 65 }, { "'\\0'", 0 },
                           { "'ab'", 24930 }, { "'\\t'", 9 }, { "' '", 32 } };
            // The recorded values follow the evaluator: 'ab' is 97*256+98 = 24930, and '\x41' and
            // '\101' are both 65.
            int k = pick(8);
            v = Val{ kChars[k].value, false };
            return kChars[k].text;
        }
        case 6:
        case 7: {
            int k = pick(3);
            // The test file's prelude defines D1 and D2 (D2 as 0, still defined) but not U1, so k
            // < 2 is exactly defined's value.
            v = Val{ k < 2, false };
            return pick(2) ? std::string("defined ") + kDefs[k] : std::string("defined(") + kDefs[k] + ")";
        }
        case 8:
        case 9: {
            int k = pick(4);
            // M2 expands to (3-5), hence -2. NOT_DEFINED is no macro and so reads as 0.
            v = Val{ kMacroVals[k], false };
            return kMacros[k];
        }
        default:
            v = Val{ pick(100000), false };
            snprintf(buf, sizeof buf, "%d", (int)v.s);
            return buf;
        }
    }

    /* A subexpression's text with the precedence of its outermost operator (C's
       levels: 15 a primary, 14 unary, 13 multiplicative ... 4 "||", 3 "?:"). */
    struct Text {
        std::string s;
        int prec;
    };

    static std::string wrap(const Text &t, bool paren) { return paren ? "(" + t.s + ")" : t.s; }

    /* An expression of at most depth levels, written with the parentheses that C's
       precedence needs and no others (and some more at random); skip: it is not
       evaluated. */
    Text expr(int depth, Val &v, bool skip)
    {
        Text t = node(depth, v, skip);
        // One non-primary in ten gets extra parentheses, which makes it a primary (15) for its
        // parent.
        if (t.prec < 15 && pick(10) == 0)
            t = Text{ "(" + t.s + ")", 15 };
        return t;
    }

    Text node(int depth, Val &v, bool skip)
    {
        // Depth 0 ends the recursion; above it, one node in four is still a literal.
        if (depth == 0 || pick(4) == 0)
            return Text{ literal(v), 15 };
        // kind 0–3 is unary, 4–5 conditional and 6–23 binary, so binary operators take three
        // quarters of the inner nodes.
        int kind = pick(24);
        if (kind < 4) {
            static const char *const kUnary[] = { "-", "+", "~", "!" };
            Val a;
            Text ta = expr(depth - 1, a, skip);
            // The operand is parenthesized only when it binds more loosely than unary, as in "- (1
            // + 2)"; "- - 3" and "- !x" need none.
            std::string s = std::string(kUnary[kind]) + " " + wrap(ta, ta.prec < 14);
            switch (kind) {
            // gcc negates and complements an unsigned value in 64 bits, which 32 bits cannot
            // match, so those results are kept only where skipped.
            case 0: v = Val{ -a.s, a.uns }; if (a.uns && a.s) ok = ok && skip; break;
            case 1: v = a; break;
            case 2: v = Val{ ~a.s, a.uns }; if (a.uns) ok = ok && skip; break;
            case 3: v = Val{ !a.s, false }; break;
            }
            // Values of skipped operands are not range-checked, since the result does not depend
            // on them.
            if (!skip)
                check(v);
            return Text{ s, 14 };
        }
        if (kind < 6) {
            Val c, a, b;
            // The then branch is skipped when the condition is 0, and the else branch when it is
            // not.
            Text tc = expr(depth - 1, c, skip);
            Text ta = expr(depth - 1, a, skip || !c.s);
            Text tb = expr(depth - 1, b, skip || c.s);
            // The result takes the common type of both branches, including the one not taken. A
            // negative branch next to an unsigned one therefore drops the expression.
            if (!common(a, b))
                ok = false;
            v = c.s ? a : b;
            // The condition needs parentheses only when it is itself a conditional. The else
            // branch never does, since nothing here binds more loosely than "?:", and the middle
            // operand is bounded by "?" and ":".
            return Text{ wrap(tc, tc.prec <= 3) + " ? " + ta.s + " : " + wrap(tb, tb.prec < 3), 3 };
        }
        static const struct {
            const char *text;
            int prec;
        } kOps[] = { { "*", 13 },  { "/", 13 },  { "%", 13 }, { "+", 12 }, { "-", 12 },  { "<<", 11 },
                     { ">>", 11 }, { "<", 10 },  { ">", 10 }, { "<=", 10 }, { ">=", 10 }, { "==", 9 },
                     { "!=", 9 },  { "&", 8 },   { "^", 7 },  { "|", 6 },  { "&&", 5 },  { "||", 4 } };
        // The code below refers to kOps by index: 0–2 multiplicative, 3–4 additive, 5–6 shifts,
        // 7–10 relational, 11–12 equality, 13 &, 14 ^, 15 |, 16 && and 17 ||.
        int op = pick(18);
        int prec = kOps[op].prec;
        Val a, b;
        Text ta = expr(depth - 1, a, skip);
        // The right side of && after a zero left operand, or of || after a nonzero one, is
        // unevaluated.
        bool rskip = skip || (op == 16 && !a.s) || (op == 17 && a.s);
        Text tb;
        // Two shifts in three get a literal count of 0–31, so most counts are in range.
        if ((op == 5 || op == 6) && pick(3)) {
            b = Val{ pick(32), false };
            tb = Text{ std::to_string(b.s), 15 };
        } else {
            tb = expr(depth - 1, b, rskip);
        }
        // The left operand is parenthesized when it binds more loosely, the right when it binds
        // more loosely or equally. So "a - (b - c)" keeps its parentheses while "(a - b) - c" is
        // written "a - b - c".
        Text t{ wrap(ta, ta.prec < prec) + " " + kOps[op].text + " " + wrap(tb, tb.prec <= prec), prec };
        if (op >= 16) {
            // && and || give 0 or 1, always in range, so no check is needed.
            v = Val{ op == 16 ? (a.s && b.s) : (a.s || b.s), false };
            return t;
        }
        if (op == 5 || op == 6) {
            // The evaluator takes the count modulo 32 while gcc does not, so a count outside 0–31
            // drops the expression even when skipped.
            if (b.s < 0 || b.s > 31)
                ok = false;
            if (op == 5) {
                // Left-shifting a negative value is kept only where skipped.
                if (a.s < 0)
                    ok = ok && skip;
                // Computed through uint64_t, so bits beyond 32 stay visible to check: a signed 1
                // << 31 is 2^31, which does not fit, and the expression is dropped.
                v = Val{ (int64_t)((uint64_t)a.s << (b.s & 31)), a.uns };
            } else {
                v = Val{ a.s >> (b.s & 31), a.uns };
            }
            if (!skip)
                check(v);
            return t;
        }
        Val x = a, y = b;
        // After common, x and y carry the result type. A refused conversion drops the expression
        // only where it is evaluated.
        if (!common(x, y) && !skip)
            ok = false;
        // ux and uy equal the values whenever the type is unsigned, since common refused negatives
        // there.
        uint64_t ux = (uint64_t)x.s, uy = (uint64_t)y.s;
        switch (op) {
        case 0: v = Val{ x.s * y.s, x.uns }; break;
        case 1:
        case 2:
            // The result 0 is what the evaluator substitutes. Only an evaluated division sets
            // divZero, since the evaluator silences the warning under skip flags.
            if (y.s == 0) {
                if (!skip)
                    divZero = true;
                v = Val{ 0, x.uns };
            } else if (x.uns) {
                v = Val{ (int64_t)(op == 1 ? ux / uy : ux % uy), true };
            } else {
                // Signed division truncates toward zero here as in the evaluator, so -7 / 2 is -3
                // and -7 % 2 is -1.
                v = Val{ op == 1 ? x.s / y.s : x.s % y.s, false };
            }
            break;
        case 3: v = Val{ x.s + y.s, x.uns }; break;
        case 4: v = Val{ x.s - y.s, x.uns }; break;
        case 7: v = Val{ x.uns ? ux < uy : x.s < y.s, false }; break;
        case 8: v = Val{ x.uns ? ux > uy : x.s > y.s, false }; break;
        case 9: v = Val{ x.uns ? ux <= uy : x.s <= y.s, false }; break;
        case 10: v = Val{ x.uns ? ux >= uy : x.s >= y.s, false }; break;
        case 11: v = Val{ x.s == y.s, false }; break;
        case 12: v = Val{ x.s != y.s, false }; break;
        case 13: v = Val{ x.s & y.s, x.uns }; break;
        case 14: v = Val{ x.s ^ y.s, x.uns }; break;
        case 15: v = Val{ x.s | y.s, x.uns }; break;
        }
        if (!skip)
            check(v);
        return t;
    }
};

TEST_F(CpGcc, GeneratedIfExpressionsGetGccsVerdicts)
{
    // How many expressions to generate: 12000 normally, 2000 under the sanitizer.
    const int kWanted = kSlow ? 2000 : 12000;
    // A fixed seed gives the same expressions on every run.
    Gen g(20240611);
    // These six prelude lines supply the names literal() uses; kPrelude must equal their count.
    std::string file = "#define D1\n#define D2 0\n#define M1 7\n#define M2 (3-5)\n#define M3 100000\n#define NONE\n";
    const int kPrelude = 6;
    std::vector<std::string> exprs;
    std::vector<bool> divZero;
    while ((int)exprs.size() < kWanted) {
        g.ok = true;
        g.divZero = false;
        Val v;
        // Each expression is nested 1 to 5 levels deep and is thrown away if any evaluated value
        // leaves the 32-bit ranges.
        std::string e = g.expr(1 + g.pick(5), v, false).s;
        if (!g.ok)
            continue;
        // Only one in eight expressions with a division by zero is kept.
        if (g.divZero && g.pick(8))
            continue;   /* a few with a division by zero are enough */
        /* the model's value is part of the test: gcc confirms it, ours must match */
        if (!g.divZero) {
            char val[40];
            // The model's value becomes a literal: 7u for unsigned, (-5) for a negative one.
            // INT32_MIN is written as a difference because 2147483648 alone is above 0x7FFFFFFF
            // and so unsigned to the evaluator.
            if (v.uns)
                snprintf(val, sizeof val, "%" PRId64 "u", v.s);
            else if (v.s == INT32_MIN)
                snprintf(val, sizeof val, "(-2147483647 - 1)");
            else if (v.s < 0)
                snprintf(val, sizeof val, "(-%" PRId64 ")", -v.s);
            else
                snprintf(val, sizeof val, "%" PRId64, v.s);
            e = "(" + e + ") == " + val;
        }
        exprs.push_back(e);
        divZero.push_back(g.divZero);
        // Each expression adds five lines, so the #if of expression i is on line kPrelude + 1 + 5i
        // of x.c.
        file += "#if " + e + "\nT\n#else\nF\n#endif\n";
    }
    otest::writeFile("x.c", file);
    std::string err;
    /* gcc puts a diagnostic at the line of the #if, not in a macro's definition */
    std::string theirs = gcc("x.c", { "-ftrack-macro-expansion=0" }, &err);
    // Ours runs on the same text that gcc read from x.c.
    Result r = run(file);
    ASSERT_EQ(r.raised, 0);

    /* the divisions by zero each side reports, by expression */
    std::set<int> gccZero, ourZero;
    std::istringstream es(err);
    for (std::string line; std::getline(es, line);) {
        int ln;
        if (line.find("division by zero in #if") != std::string::npos && sscanf(line.c_str(), "x.c:%d:", &ln) == 1)
            gccZero.insert((ln - kPrelude - 1) / 5);
    }
    for (const auto &d : r.diags) {
        int ln;
        // Our diagnostics carry the line as "cpp: line N,", which maps to expressions the same
        // way.
        if (d.second.find("by zero in #if") != std::string::npos && sscanf(d.second.c_str(), "cpp: line %d,", &ln) == 1)
            ourZero.insert((ln - kPrelude - 1) / 5);
    }
    std::istringstream gs(theirs), os(r.out);
    std::string gv, ov;
    int compared = 0, zeros = 0;
    // One output line per #if is read from each side, in order.
    for (size_t i = 0; i < exprs.size(); i++) {
        std::getline(gs, gv);
        std::getline(os, ov);
        SCOPED_TRACE(exprs[i]);
        // gcc reporting a division by zero exactly where the model found one confirms the model.
        EXPECT_EQ(gccZero.count(i), divZero[i] ? 1u : 0u) << "the generator's model is wrong";
        EXPECT_EQ(ourZero.count(i), gccZero.count(i)) << "division by zero reported differently";
        if (divZero[i]) {
            zeros++;
            continue;
        }
        // gcc printing T confirms the model's value, and ours must print the same.
        EXPECT_EQ(gv, "T") << "the generator's model is wrong";
        EXPECT_EQ(ov, gv);
        compared++;
    }
    // At most a sixth of the expressions may go uncompared, and at least one must divide by zero.
    EXPECT_GE(compared, kSlow ? 1500 : 10000);
    EXPECT_GT(zeros, 0);
    EXPECT_EQ(r.errors, 0) << (r.texts(CP_ERROR).empty() ? "" : r.texts(CP_ERROR)[0]);
}

/* ---------------------------------------------------------------- line markers */

/* For each output token, the file and line that the markers of an output give it
   (main is the name gcc gives the first file; ours gives it ""). */
std::vector<std::string> placed(const std::string &out, const std::string &main)
{
    std::vector<std::string> v;
    std::istringstream in(out);
    std::string file = main, line;
    long n = 1;
    while (std::getline(in, line)) {
        // A marker line "# N "file"" sets the next text line's number to N and the file to the
        // quoted name, with empty quotes meaning main.
        if (line.size() > 2 && line[0] == '#' && line[1] == ' ' && isdigit((unsigned char)line[2])) {
            char *end;
            n = strtol(line.c_str() + 2, &end, 10);
            const char *q = strchr(end, '"');
            if (q) {
                const char *e = strchr(q + 1, '"');
                // Without a closing quote the name is empty, which also falls back to main.
                file = std::string(q + 1, e ? e - q - 1 : 0);
                if (file.empty())
                    file = main;
            }
            continue;
        }
        // Every other line, blank ones included, advances the line number, and its tokens are
        // tagged file:line:token, as in "main.c:4:int".
        for (const std::string &t : tokens(line))
            v.push_back(file + ":" + std::to_string(n) + ":" + t);
        n++;
    }
    return v;
}

TEST_F(CpGcc, LineMarkersPlaceTokensAsGccDoes)
{
    ASSERT_EQ(mkdir("inc", 0755), 0);
    // h.h holds a comment over lines, runs of blank lines and a skipped #if 0 block, each of which
    // either side may render as blank lines or as a new marker.
    otest::writeFile("inc/h.h", "\n/* a\n   comment */\nint h1;\n\n\n\n\n\n\nint h2;\n#if 0\n\n\n\n\n\n#endif\nint h3;\n");
    otest::writeFile("inc/g.h", "#include \"h.h\"\nint g;\n");
    // main covers a comment over lines, two declarations on one line, an include found only
    // through inc, a continued definition, a macro call, #ifdef/#else, a run of blank lines and a
    // #line that switches to other.c at 200.
    std::string main =
        "int a;\n\n\nint b; /* x\n\n y */\nint c; /* z */ int c2;\n#include <g.h>\n#define LONG 1 + \\\n 2\nint d = LONG;\n#define M(x) x + 1\n"
        "int e = M(2);\n#ifdef NOPE\nno\n#else\nint f;\n#endif\n\n\n\n\n\n\n\n\nint g2;\n#line 200 \"other.c\"\nint l;\n";
    otest::writeFile("main.c", main);
    std::string theirs = gcc("main.c", { "-Iinc" }, nullptr, true);
    std::map<std::string, std::string> files = { { "inc/h.h", otest::readFile("inc/h.h") },
                                                 { "inc/g.h", otest::readFile("inc/g.h") } };
    // Ours gets the headers' text as read from disk, "inc/" as its include directory and
    // CP_OPT_LINES for markers.
    Result r = run(main, files, CP_OPT_LINES, { "inc/" });
    ASSERT_EQ(r.raised, 0);
    std::vector<std::string> gccPlaces;
    // gcc's tokens placed in <built-in> or <command-line> have no counterpart in ours and are
    // dropped.
    for (const std::string &p : placed(theirs, "main.c"))
        if (p.find("<built-in>") == std::string::npos && p.find("<command-line>") == std::string::npos)
            gccPlaces.push_back(p);
    // Only each token's file and line are compared, so the two sides may choose differently
    // between a marker and blank lines.
    EXPECT_EQ(tokenDiff(placed(r.out, "main.c"), gccPlaces), "") << r.out << "\n----\n" << theirs;
}

/* ---------------------------------------------------------------- the header corpus */

/* Where the corpus output differs from gcc's, and why: tokens of ours (the last
   one only by its beginning, with prefix set) stand where gcc has others. */
const struct {
    // Our side of a difference, as blank-separated tokens.
    const char *ours;
    const char *theirs;
    // With prefix set, the last token of ours need only begin with the listed text, and its rest
    // is carried over to gcc's last token.
    bool prefix;
    // Shown when the difference no longer occurs in the corpus.
    const char *why;
} kCorpusDifferences[] = {
    { "\"__USER_LABEL_PREFIX__\"", "\"\"", false,
      "# meets an argument as written: __ASMNAME2 hands __USER_LABEL_PREFIX__ to __STRING unexpanded" },
    { "Elf__ELF_NATIVE_CLASS_", "Elf32_", true,
      "## meets an argument as written: _ElfW hands __ELF_NATIVE_CLASS to _ElfW_1's ## unexpanded" },
    { "unsigned long z_crc_t", "unsigned z_crc_t", false,
      "#include_next is GCC's, not a directive here: glibc's <limits.h> leaves UINT_MAX to GCC's, which is not "
      "read, so zconf.h takes its unsigned long branch" },
};

// Splits at whitespace, giving the tokens of a listed difference.
std::vector<std::string> words(const char *s)
{
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string w; in >> w;)
        v.push_back(w);
    return v;
}

/* Our tokens with the listed differences put as gcc has them; uses counts them. */
std::vector<std::string> asGcc(const std::vector<std::string> &t, std::vector<int> &uses)
{
    std::vector<std::string> out;
    // At each position the listed differences are tried in order; the first that matches is
    // replaced, otherwise the token is copied as it stands.
    for (size_t i = 0; i < t.size();) {
        bool done = false;
        for (size_t k = 0; k < sizeof kCorpusDifferences / sizeof kCorpusDifferences[0] && !done; k++) {
            const auto &d = kCorpusDifferences[k];
            std::vector<std::string> o = words(d.ours), g = words(d.theirs);
            // A difference longer than the tokens left cannot match here.
            if (i + o.size() > t.size())
                continue;
            size_t j = 0;
            // j counts how many leading tokens of o, all but its last, match in a row.
            for (; j + 1 < o.size() && t[i + j] == o[j]; j++) {
            }
            const std::string &last = t[i + o.size() - 1];
            // All but the last token must match exactly, and the last one exactly or, with prefix,
            // by its beginning.
            if (j + 1 != o.size() || !(d.prefix ? last.compare(0, o.back().size(), o.back()) == 0 : last == o.back()))
                continue;
            for (size_t n = 0; n < g.size(); n++)
                out.push_back(n + 1 < g.size() || !d.prefix ? g[n] : g[n] + last.substr(o.back().size()));
            i += o.size();
            // Counts every replacement, so the test can require each listed difference to occur.
            uses[k]++;
            done = true;
        }
        if (!done)
            out.push_back(t[i++]);
    }
    return out;
}

TEST_F(CpGcc, HeaderCorpusMatchesGcc)
{
    std::string list = otest::readFile(otest::dataPath("cp_corpus.txt"));
    std::vector<std::string> headers;
    std::istringstream ls(list);
    // One header per line; blank lines and lines starting with # are skipped.
    for (std::string h; std::getline(ls, h);)
        if (!h.empty() && h[0] != '#')
            headers.push_back(h);
    ASSERT_GE(headers.size(), 50u);

    /* the target: gcc's own definitions for i386, the same for both sides */
    std::string defs;
    // gcc's predefined macros for a 32-bit target, taken with -dM from an empty input.
    ASSERT_EQ(runHost({ "gcc", "-m32", "-dM", "-E", "-x", "c", "/dev/null" }, &defs, nullptr), 0);
    std::string common, oursOnly = "#undef i80x86\n#undef MSDOS\n#undef _WIN32\n";
    std::istringstream ds(defs);
    for (std::string d; std::getline(ds, d);) {
        // The __STDC__ family goes only to ours, since gcc defines those itself; every other line
        // goes to target.h, which both sides include first.
        if (d.rfind("#define __STDC__ ", 0) == 0 || d.rfind("#define __STDC_VERSION__ ", 0) == 0 ||
            d.rfind("#define __STDC_HOSTED__ ", 0) == 0 || d.rfind("#define __STDC_UTF_", 0) == 0)
            oursOnly += d + "\n";
        else
            common += d + "\n";
    }
    otest::writeFile("target.h", common);
    std::string gccInc;
    ASSERT_EQ(runHost({ "gcc", "-print-file-name=include" }, &gccInc, nullptr), 0);
    // The printed path ends in a newline, which is stripped before "/" is appended.
    while (!gccInc.empty() && gccInc.back() == '\n')
        gccInc.pop_back();
    // Both sides search these directories in this order.
    std::vector<std::string> dirs = { "/usr/include/i386-linux-gnu/", "/usr/include/", gccInc + "/" };
    // On the gcc side these -U options remove the __has_* macros, so headers testing them with
    // #ifdef or defined() find them undefined there.
    std::vector<std::string> extra = { "-U__has_include", "-U__has_include_next", "-U__has_attribute",
                                         "-U__has_cpp_attribute", "-U__has_c_attribute", "-U__has_builtin" };
    for (const std::string &d : dirs)
        extra.push_back("-I" + d);

    std::vector<int> uses(sizeof kCorpusDifferences / sizeof kCorpusDifferences[0]);
    int variadic = 0;
    std::set<std::string> files;
    // Under the sanitizer only every eighth header is used.
    size_t step = kSlow ? 8 : 1;
    for (size_t i = 0; i < headers.size(); i += step) {
        const std::string &h = headers[i];
        SCOPED_TRACE(h);
        std::string wrapper = "#include \"target.h\"\n#include <" + h + ">\n";
        otest::writeFile("w.c", wrapper);
        /* gcc runs while ours does */
        pid_t pid = spawnHost(gccArgs("w.c", extra), "w.c.gcc");
        // Ours gets the __STDC__ lines and the #undef lines ahead of the same wrapper gcc reads.
        start(oursOnly + wrapper, {}, 0, dirs, true);
        // cpExecAll runs inside otest::raised, and finish takes the code it returns.
        int code = otest::raised([] { cpExecAll(); });
        Result r = finish(code);
        std::string theirs;
        ASSERT_EQ(collectHost(pid, "w.c.gcc", &theirs, nullptr), 0);
        EXPECT_EQ(r.raised, 0) << (r.diags.empty() ? "" : r.diags.back().second);
        // Every existing file under /usr/ that ours opened counts toward the coverage check at the
        // end.
        for (const std::string &f : env().opened)
            if (f.rfind("/usr/", 0) == 0 && otest::fileExists(f))
                files.insert(f);
        // Ours, after asGcc rewrites the listed differences, must match gcc token for token.
        EXPECT_EQ(tokenDiff(asGcc(tokens(r.out), uses), tokens(theirs)), "");
        /* variadic macros are no part of this preprocessor: their definitions are
           syntax errors (none of them is used on the way here) */
        for (const auto &d : r.diags) {
            if (d.first != CP_ERROR)
                continue;
            // The text after a diagnostic's first line, up to the next line break, is taken as its
            // quoted source line. A "#define syntax error" on a line containing "..." counts as a
            // variadic definition; any other error fails the test.
            std::string where = d.second.substr(d.second.find('\n') + 1);
            where = where.substr(0, where.find('\n'));
            if (d.second.find("#define syntax error") != std::string::npos && where.find("...") != std::string::npos)
                variadic++;
            else
                ADD_FAILURE() << d.second;
        }
    }
    // Only the full run over every header checks coverage: at least 300 distinct files, some
    // variadic definition, and every listed difference used at least once.
    if (!kSlow) {
        EXPECT_GE(files.size(), 300u);
        EXPECT_GT(variadic, 0);
        for (size_t k = 0; k < uses.size(); k++)
            EXPECT_GT(uses[k], 0) << "a listed difference no longer occurs: " << kCorpusDifferences[k].why;
    }
}

}  // namespace
