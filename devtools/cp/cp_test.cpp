/* The preprocessor over texts: the reader, macros, output lines and markers,
   directives, conditionals, #if expressions, includes, diagnostics and limits. */
#include "devtools/cp/cp_test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace cptest;

namespace {

/* The characters the reader gives for a text (comments, splices, form feeds). */
std::string readerChars(const std::string &text)
{
    // The loop stops when cpRd yields 0, so the returned string holds only what the reader passed
    // on. finish must follow, because it clears cp_vars.inited for the next run (see
    // FatalErrorResumesTheRecoveryPoint).
    start(text);
    std::string s;
    for (int c; (c = cpRd()) != 0;)
        s += (char)c;
    finish();
    return s;
}

// One row of a table-driven output check: a label for the failure trace, the input text, and the
// exact expected output.
struct OutCase {
    const char *what;
    const char *input;
    const char *out;
};

// Each case runs with no include files and the given option bits. The output must match byte for
// byte, and raised must be 0, meaning no fatal error was raised. Error counts are not checked
// here.
void expectOutputs(const OutCase *cases, size_t n, uint32_t opts = 0)
{
    for (size_t i = 0; i < n; i++) {
        const OutCase &c = cases[i];
        // Tags every failure in this iteration with the case label, so a failing row in a long
        // table can be found.
        SCOPED_TRACE(c.what);
        Result r = run(c.input, {}, opts);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.raised, 0);
    }
}

/* ---------------------------------------------------------------- the reader */

TEST(Cp, ReaderRemovesCommentsAndSplices)
{
    static const struct {
        const char *in, *chars;
    } kCases[] = {
        { "a/**/b", "a b" },                /* a comment between words is a blank */
        { "a/*x*/ b", "a b" },              /* before a blank it vanishes */
        { "a // c\nd", "a \nd" },           /* a line comment leaves the newline */
        { "a/*1\n2*/\nb", "a\nb" },
        { "x\\\ny", "xy" },                 /* a splice joins the lines */
        { "x\\y", "x\\y" },
        { "a\fb\vc", "a b c" },
        { "p/q", "p/q" },
        { "\"/*\"", "\"" },                 /* the reader alone knows no literals */
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(readerChars(c.in), c.chars);
    }
}

TEST(Cp, UnterminatedCommentIsAnErrorAtTheEnd)
{
    Result r = run("a /* b\nc\n");
    EXPECT_EQ(r.out, "a\n");
    EXPECT_EQ(r.errors, 1);
    EXPECT_TRUE(r.has(CP_ERROR, "EOF in comment"));
}

TEST(Cp, NulBytesOfTheInputAreDropped)
{
    // The length argument 6 is needed so the embedded NUL is part of the input; the pointer-only
    // constructor would stop at it. The output "ab" shows the NUL is removed without leaving a
    // blank.
    Result r = run(std::string("a\0b\nc\n", 6));
    EXPECT_EQ(r.out, "ab\nc\n");
}

/* ---------------------------------------------------------------- text lines */

TEST(Cp, TextLinesKeepTheirShape)
{
    // A leading tab pads to column 8, while a tab between words shrinks to one blank. In the last
    // row L and e are macros, yet 100L, 1e+e and 0x1e pass unchanged, so even the e after the sign
    // in 1e+e is read as part of the number.
    static const OutCase kCases[] = {
        { "indent tab to column 8", "\tx\n", "        x\n" },
        { "tab between words", "a\tb\n", "a b\n" },
        { "spaces between words stay", "a   b\n", "a   b\n" },
        { "blank lines go", "a\n\n\nb\n", "a\nb\n" },
        { "literals as they stand", "x = \"a /* b */ c\" 'd';\n", "x = \"a /* b */ c\" 'd';\n" },
        { "escaped quote in literal", "\"a\\\"b\"\n", "\"a\\\"b\"\n" },
        { "last line without line end", "a\nb", "a\nb\n" },
        { "numbers are not names", "#define L 5\n#define e 6\n100L 1e+e 0x1e\n", "100L 1e+e 0x1e\n" },
    };
    expectOutputs(kCases, sizeof kCases / sizeof kCases[0]);
}

TEST(Cp, UnterminatedLiteralIsAnErrorUnlessAllowed)
{
    // By default the open quote is kept in the output as written, with one error counted.
    Result r = run("a \"bc\nd\n");
    EXPECT_EQ(r.out, "a \"bc\nd\n");
    EXPECT_EQ(r.errors, 1);
    EXPECT_TRUE(r.has(CP_ERROR, "Unterminated string"));
    cp_no_quote_err = 1;
    start("a \"bc\nd\n");
    cp_no_quote_err = 1;
    // otest::raised runs the call and returns any raised code, and finish(code) folds that code
    // into the Result. Here no error may be counted.
    int code = otest::raised([] { cpExecAll(); });
    r = finish(code);
    // Reset so later runs get the default error again.
    cp_no_quote_err = 0;
    EXPECT_EQ(r.out, "a \"bc\nd\n");
    EXPECT_EQ(r.errors, 0);
}

TEST(Cp, NewlinesMayStandInLiteralsWithTheOption)
{
    // With CP_OPT_JOV a literal may hold a raw newline without an error. The option also makes JOV
    // expand to 1, while without it JOV stays a plain name.
    Result r = run("s = \"a\nb\";\n", {}, CP_OPT_JOV);
    EXPECT_EQ(r.out, "s = \"a\nb\";\n");
    EXPECT_EQ(r.errors, 0);
    r = run("JOV\n", {}, CP_OPT_JOV);
    EXPECT_EQ(r.out, "1\n");
    r = run("JOV\n");
    EXPECT_EQ(r.out, "JOV\n");
}

/* ---------------------------------------------------------------- macros */

TEST(Cp, MacroExpansionCases)
{
    // Notable rows: empty operands of ## leave the other operand alone, c(,) yields nothing, and
    // separate expansions are kept apart by a blank ("x y"). A parameter inside quotes is
    // replaced, but a quoted argument does not add a second pair of quotes. The main text's
    // __FILE__ is an empty quoted name, and __LINE__ counts blank lines (7). Bytes above 0x7F pass
    // through definitions and calls unchanged.
    static const OutCase kCases[] = {
        { "stringizing", "#define f(x) #x\nf(a b)\n", "\"a b\"\n" },
        { "stringizing inside a call", "#define S(x) #x\n#define A(x) f(S(x))\nA(y)\n", "f(\"y\")\n" },
        { "stringizing ends at its operand", "#define R(a) g(#a)\nR(n)\n", "g(\"n\")\n" },
        { "stringizing an argument over lines", "#define S(x) #x\nS(a\nb)\n", "\"a b\"\n" },
        { "pasting a number", "#define g(x) x ## 1\ng(a)\n", "a1\n" },
        { "pasting names", "#define c(a,b) a##b\nc(x , y)\n", "xy\n" },
        { "pasting with an empty operand", "#define c(a,b) a ## b\nc(x,)c(,y)[c(,)]\n", "x y[]\n" },
        { "parameter in a literal", "#define s(x) \"x\"\ns(abc)\n", "\"abc\"\n" },
        { "literal argument keeps one pair", "#define s(x) \"x\"\ns(\"abc\")\n", "\"abc\"\n" },
        { "name without arguments", "#define h(x) x\nh;\n", "h;\n" },
        { "self reference expands once", "#define foo a foo b\nfoo\n", "a foo b\n" },
        { "self reference in a call", "#define f(x) f(x+1)\nf(f(0))\n", "f(f(0+1)+1)\n" },
        { "nested calls", "#define f(x) g(x)*2\n#define g(y) (y)\nf(f(1))\n", "((1)*2)*2\n" },
        { "commas and parentheses in arguments", "#define f(a,b) [a|b]\nf((1,2),\"x,y\")\n", "[(1,2)|\"x,y\"]\n" },
        { "arguments over lines", "#define f(a,b) a+b\nf(1,\n2)\n", "1+2\n" },
        { "call over lines", "#define f(a) <a>\nf\n(1)\n", "<1>\n" },
        { "line and file", "\n\n\n\n\n\n__LINE__ __FILE__\n", "7 \"\"\n" },
        { "predefined", "i80x86 MSDOS _WIN32\n", "1 1 1\n" },
        { "undef", "#define A 1\n#undef A\nA\n", "A\n" },
        { "redefinition", "#define A 1\n#define A 2\nA\n", "2\n" },
        { "expansions apart stay apart", "#define f(x) x\nf(a)b\n", "a b\n" },
        { "name passed on before a directive", "#define f(x) x\nf\n#define Z 1\nZ\n", "f\n1\n" },
        { "source bytes of the encoding", "#define D \"\xB0\xC8\xCF\xD0\"\n#define E(x) \xB1 x\nD E(1)\n",
          "\"\xB0\xC8\xCF\xD0\" \xB1 1\n" },
    };
    expectOutputs(kCases, sizeof kCases / sizeof kCases[0]);
}

TEST(Cp, RedefinitionWarnsOnlyWhenTheTextDiffers)
{
    // Neither differing runs of blanks nor renamed parameters (f(x) x versus f(y) y) count as a
    // different definition, so no warning is given.
    Result r = run("#define A (1 + 2)\n#define A (1  +  2)\n#define f(x) x\n#define f(y) y\n");
    EXPECT_TRUE(r.texts(CP_WARNING).empty());
    r = run("#define A 1\n#define A 2\n");
    ASSERT_EQ(r.texts(CP_WARNING).size(), 1u);
    // Shows the full diagnostic form: the tool name, the line of the second definition, the level,
    // then the message.
    EXPECT_EQ(r.texts(CP_WARNING)[0], "cpp: line 2, Warning: Redefining defined variable \"A\"");
}

// Calls that do not match the parameter count only warn. A missing argument becomes empty (f(1)
// gives "1"), an extra one is dropped, and a name with parameters but no "(" is written unchanged.
TEST(Cp, CallsThatDoNotFitWarn)
{
    static const struct {
        const char *in, *out, *warning;
    } kCases[] = {
        { "#define h(x) x\nh;\n", "h;\n", "Macro \"h\" needs arguments" },
        { "#define f(a,b) a b\nf(1)\n", "1\n", "Wrong number of macro arguments for \"f\"" },
        { "#define f(a) a\nf(1,2)\n", "1\n", "Wrong number of macro arguments for \"f\"" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.in);
        Result r = run(c.in);
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(r.has(CP_WARNING, c.warning));
        EXPECT_EQ(r.errors, 0);
    }
}

TEST(Cp, EmptyArgumentsCount)
{
    // Each omitted argument, including the only one of g(), counts as an empty argument. z()
    // matches its zero-parameter definition and gives z, and no diagnostic of any kind is
    // produced.
    Result r = run("#define f(a,b) [a|b]\n#define g(x) <x>\n#define z() z\nf(1,) f(,) g() f(,2) z()\n");
    EXPECT_EQ(r.out, "[1|] [|] <> [|2] z\n");
    EXPECT_TRUE(r.diags.empty()) << r.diags[0].second;
}

TEST(Cp, DefineSyntaxErrorsLeaveTheOldDefinition)
{
    // Three bad #define lines give three errors. A keeps its earlier body 7, and B is never
    // defined, so it stays a plain name.
    Result r = run("#define A 7\n#define A(x y) x\n#define 3 x\n#define B(,) 1\nA B\n");
    EXPECT_EQ(r.out, "7 B\n");
    EXPECT_EQ(r.errors, 3);
    EXPECT_EQ(r.texts(CP_ERROR)[0], "cpp: line 2, Error: #define syntax error");
}

TEST(Cp, MutualRecursionStopsAtTheDepthLimit)
{
    // a expands to b and b back to a until the depth limit. The expansion then yields nothing,
    // which leaves the two blanks in "x  y". One error is counted, and a note names the macro
    // where the chain began.
    Result r = run("#define a b\n#define b a\nx a y\nz\n");
    EXPECT_EQ(r.out, "x  y\nz\n");
    EXPECT_EQ(r.errors, 1);
    EXPECT_TRUE(r.has(CP_ERROR, "Recursive macro definition of \""));
    EXPECT_TRUE(r.has(CP_NOTE, "(Defined by \"a\")"));
}

TEST(Cp, ManyExpansionsInOneBodyAreNoRecursion)
{
    std::string body;
    for (int i = 0; i < 1300; i++)
        body += "X ";
    // MANY holds 1300 uses of X, and Y writes its argument twice, giving 2600 ones with no error.
    // Many expansions side by side in one body do not count toward the recursion depth.
    Result r = run("#define X 1\n#define Y(a) a a\n#define MANY " + body + "\nY(MANY)\n");
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '1'), 2600);
}

TEST(Cp, IdentifiersAreLookedUpByTheirFirst127Characters)
{
    std::string def(200, 'a'), use(127, 'a');
    use += std::string(73, 'b');
    // The 200-character definition matches a use with the same first 127 characters (127 a's plus
    // 73 b's), but not a 126-character name.
    Result r = run("#define " + def + " X\n" + use + "\n" + std::string(126, 'a') + "\n");
    EXPECT_EQ(r.out, "X\n" + std::string(126, 'a') + "\n");
    std::string name(200, 'q');
    // An undefined 200-character name is written whole, not cut to 127.
    r = run(name + " " + name + "\n");
    EXPECT_EQ(r.out, name + " " + name + "\n");
}

TEST(Cp, DateIsTheDefinitionTimeInCtimeForm)
{
    Result r = run("__DATE__\n");
    // The expected size is 27: an opening quote, 24 characters in ctime form ("Www Mmm dd hh:mm:ss
    // yyyy"), a closing quote and a newline.
    ASSERT_EQ(r.out.size(), 27u) << r.out;
    EXPECT_EQ(r.out[0], '"');
    EXPECT_EQ(r.out[25], '"');
    std::string d = r.out.substr(1, 24);
    EXPECT_NE(std::string("SunMonTueWedThuFriSat").find(d.substr(0, 3)), std::string::npos) << d;
    EXPECT_NE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(d.substr(4, 3)), std::string::npos) << d;
    // Within that form, index 13 and 16 are the two colons of hh:mm:ss.
    EXPECT_EQ(d[13], ':');
    EXPECT_EQ(d[16], ':');
}

/* ---------------------------------------------------------------- limits */

TEST(Cp, LimitsEndInTheirFatalErrors)
{
    // Rows in order: 32 parameters, 32 arguments, a 5000-character argument used twice, a
    // 40000-character argument, a body of 9000 " y" pairs (18000 characters), 32 nested #if lines,
    // a missing system header, a file that includes itself, and #error. Each row must end in
    // CP_ERR_FATAL with its own message.
    std::string params, args, big;
    for (int i = 0; i < 32; i++) {
        params += (i ? ",p" : "p") + std::to_string(i);
        args += (i ? ",a" : "a") + std::to_string(i);
    }
    big = std::string(5000, 'x');
    std::string longDef = "#define W";
    for (int i = 0; i < 9000; i++)
        longDef += " y";
    longDef += "\n";
    std::string nested;
    for (int i = 0; i < 32; i++)
        nested += "#if 1\n";
    static const char *const kSelf = "#include \"self\"\n";
    struct Case {
        std::string in;
        std::string message;
    } cases[] = {
        { "#define f(" + params + ") 1\n", "Too many arguments for macro" },
        { "#define f(x) x\nf(" + args + ")\n", "Too many arguments in macro expansion" },
        { "#define f(x) x x\nf(" + big + ")\n", "Out of space in macro \"f\" arg expansion" },
        { "#define f(x) x\nf(" + std::string(40000, 'z') + ")\n", "Macro work area overflow" },
        { longDef, "Work buf overflow:  " },
        { nested, "Too many nested #if statements" },
        { "#include <none.h>\n", "Cannot open include file \"none.h\"" },
        { kSelf, "Too many nested #include files at \"self\"" },
        { "#error stop here\n", "cpp: line 1, Fatal error: \n#error stop here\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // The "self" file is offered to every row, but only the kSelf row includes it, recursing
        // until the include depth limit.
        Result r = run(c.in, { { "self", kSelf } });
        EXPECT_EQ(r.raised, CP_ERR_FATAL);
        // On failure, prints up to 200 characters of the last diagnostic to show what was reported
        // instead.
        EXPECT_TRUE(r.has(CP_FATAL, c.message)) << (r.diags.empty() ? "" : r.diags.back().second.substr(0, 200));
    }
}

TEST(Cp, FatalErrorResumesTheRecoveryPoint)
{
    // Static, so the jump target stays valid for the whole test.
    static jmp_buf jb;
    start("#error x\n");
    cp_err_jb_p = &jb;
    exc_vars.flags |= 2;    /* the raise returns instead of jumping to a frame */
    // volatile keeps this local reliable after a longjmp returns through setjmp.
    volatile int resumed = 0;
    if (setjmp(jb) == 0)
        cpExecAll();
    else
        resumed = 1;
    // Clearing the flag, the pending code and the recovery pointer keeps this setup from leaking
    // into later runs.
    exc_vars.flags &= ~2;
    exc_vars.code = 0;
    cp_err_jb_p = nullptr;
    EXPECT_EQ(resumed, 1);
    // Jumping to the recovery point does not shut the module down; only finish clears inited.
    EXPECT_TRUE(cp_vars.inited);
    finish();
    EXPECT_FALSE(cp_vars.inited);
}

TEST(Cp, LongLinesAndIdentifiersPassWhole)
{
    std::string line;
    for (int i = 0; i < 20000; i++)
        line += "ab+";
    // A 60000-character line of short tokens passes whole, so only identifiers have a length cap.
    Result r = run(line + "\n");
    EXPECT_EQ(r.out, line + "\n");
    std::string id(20000, 'k');
    r = run(id + "\n");
    EXPECT_EQ(r.errors, 1);
    EXPECT_TRUE(r.has(CP_ERROR, "Identifier longer than 16385 characters"));
    // A 20000-character identifier gives one error, and only its first 16385 characters are
    // written.
    EXPECT_EQ(r.out, id.substr(0, 16385) + "\n");
}

/* ---------------------------------------------------------------- output lines */

TEST(Cp, LineMarkersFollowTheInput)
{
    Result r = run("", {}, CP_OPT_LINES);
    EXPECT_EQ(r.out, "# 1 \"\"\n");
    r = run("a\n\n\nb\n\n\n\n\n\n\nc\n#include \"h\"\nd\n", { { "h", "\nin\n" } }, CP_OPT_LINES);
    EXPECT_EQ(r.out, "# 1 \"\"\na\n\n\nb\n# 11\nc\n# 2 \"h\"\nin\n# 13 \"\"\nd\n");
    r = run("#line 40 \"f.c\"\nx\n#if 0\n\n#endif\ny\n", {}, CP_OPT_LINES);
    EXPECT_EQ(r.out, "# 1 \"\"\n# 40 \"f.c\"\nx\n# 44\ny\n");
}

TEST(Cp, LinesComeOneAtATimeIntoMemory)
{
    start("abcdef\nxy\r\nz\\\nw\n");
    // cpExit ends the instance that start opened, so the cpInit below starts a new one with these
    // callbacks. A second cpInit while one runs does nothing (see OptionsAndLifecycle).
    cpClrOptions(~0u);
    cpExit();
    cp_diag_hook = catchDiag;
    cpOpsTy ops = memOps();
    // cpWrChToPrg as the put callback sends output into the line store that cpRdStrToPrg reads
    // from.
    ops.put = cpWrChToPrg;
    env() = Env();
    env().input = "abcdef\n\"q\\\nr\"\nlast";
    ASSERT_EQ(cpInit(nullptr, 1, &ops), 0);
    char buf[64];
    // At most 3 characters are copied, then a terminator. The next call starts at the following
    // line, so "def" is never returned.
    EXPECT_EQ(cpRdStrToPrg(buf, 3), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(cpRdStrToPrg(buf, 63), 2);     /* a line ending in a backslash ends there */
    EXPECT_STREQ(buf, "\"q");
    EXPECT_EQ(cpRdStrToPrg(buf, 63), 2);
    EXPECT_STREQ(buf, "r\"");
    // A last line without a newline still comes back whole, with its length 4.
    EXPECT_EQ(cpRdStrToPrg(buf, 63), 4);
    EXPECT_STREQ(buf, "last");
    EXPECT_EQ(cpRdStrToPrg(buf, 63), CP_END);
    EXPECT_EQ(cpExit(), 0);
    // Restores the default diagnostic hook for later tests.
    cp_diag_hook = cpDiagStderr;
}

TEST(Cp, LineBufferGrowsForLongOutputLines)
{
    std::string body(3000, 'w');
    std::string in = "#define A " + body + "\nA A A A A A A A A A\n";
    cp_diag_hook = catchDiag;
    env() = Env();
    env().input = in;
    cpOpsTy ops = memOps();
    ops.put = cpWrChToPrg;
    ASSERT_EQ(cpInit(nullptr, 1, &ops), 0);
    // Static to keep 40000 bytes off the stack. Passing sizeof buf - 1 leaves room for the
    // terminator.
    static char buf[40000];
    int n = cpRdStrToPrg(buf, sizeof buf - 1);
    // Ten 3000-character expansions plus the nine blanks between them make 30009 characters in one
    // line.
    EXPECT_EQ(n, 3000 * 10 + 9);
    EXPECT_EQ(cpRdStrToPrg(buf, 10), CP_END);
    cpExit();
    cp_diag_hook = cpDiagStderr;
}

TEST(Cp, DefaultCallbacksUseCStreams)
{
    otest::writeFile("cp_in.c", "#include \"cp_inc.h\"\nV\n");
    otest::writeFile("cp_inc.h", "#define V 42\n");
    FILE *in = fopen("cp_in.c", "r");
    FILE *out = fopen("cp_out.txt", "w");
    ASSERT_TRUE(in && out);
    cp_diag_hook = catchDiag;
    // With no ops, the output goes to the FILE and the input handle is the FILE pointer cast to
    // int. The include is then opened from the working directory.
    ASSERT_EQ(cpInit(out, (int)(uintptr_t)in, nullptr), 0);
    EXPECT_EQ(cpExecAll(), CP_END);
    EXPECT_EQ(cpExit(), 0);
    cp_diag_hook = cpDiagStderr;
    fclose(out);
    EXPECT_EQ(otest::readFile("cp_out.txt"), "42\n");
    unlink("cp_in.c");
    unlink("cp_inc.h");
    unlink("cp_out.txt");
}

/* ---------------------------------------------------------------- options and lifecycle */

TEST(Cp, DefaultInputIsTheStandardInput)
{
    otest::writeFile("cp_stdin.c", "#define W 7\nW\n");
    fflush(stdout);
    // Fd 0 is pointed at the file, and the saved copy is restored afterward. clearerr drops any
    // end-of-file or error flag stdin already had.
    int saved = dup(0);
    int fd = open("cp_stdin.c", O_RDONLY);
    ASSERT_GE(fd, 0);
    dup2(fd, 0);
    close(fd);
    clearerr(stdin);
    FILE *out = fopen("cp_out2.txt", "w");
    cp_diag_hook = catchDiag;
    // Input handle 0 with no ops selects the standard input.
    ASSERT_EQ(cpInit(out, 0, nullptr), 0);
    cpExecAll();
    cpExit();
    cp_diag_hook = cpDiagStderr;
    fclose(out);
    dup2(saved, 0);
    close(saved);
    clearerr(stdin);
    EXPECT_EQ(otest::readFile("cp_out2.txt"), "7\n");
    unlink("cp_stdin.c");
    unlink("cp_out2.txt");
}

TEST(Cp, DiagnosticsAreCutToTheirBuffer)
{
    std::map<std::string, std::string> files;
    for (int i = 0; i < 8; i++)
        files["f" + std::to_string(i)] = "\n#include \"f" + std::to_string(i + 1) + "\" /*" + std::string(3000, 'x') + "*/\n";
    files["f8"] = std::string(3000, 'y') + "\n#undef 1\n";
    Result r = run("#include \"f0\"\n", files);
    ASSERT_EQ(r.diags.size(), 1u);
    // The text is cut to CP_DIAG_LEN - 1 characters, leaving room for a terminator, and it still
    // begins with the error, the offending line and the nearest include site.
    EXPECT_EQ(r.diags[0].second.size(), (size_t)CP_DIAG_LEN - 1);
    EXPECT_EQ(r.diags[0].second.rfind("cpp: line 2, Error: Illegal #undef argument\n#undef 1\nfrom file f7, line 2:\n", 0),
              0u);
}

TEST(Cp, OptionsAndLifecycle)
{
    cpClrOptions(~0u);
    // cpSetOptions and cpClrOptions each return the mask from before the change.
    EXPECT_EQ(cpSetOptions(CP_OPT_LINES), 0u);
    EXPECT_EQ(cpSetOptions(CP_OPT_JOV), (uint32_t)CP_OPT_LINES);
    EXPECT_EQ(cpOptions(), (uint32_t)(CP_OPT_LINES | CP_OPT_JOV));
    EXPECT_EQ(cpClrOptions(CP_OPT_LINES), (uint32_t)(CP_OPT_LINES | CP_OPT_JOV));
    EXPECT_EQ(cpOptions(), (uint32_t)CP_OPT_JOV);
    cpClrOptions(~0u);
    EXPECT_EQ(cpExit(), 0);
    // With no instance running, cpExec simply reports CP_END.
    EXPECT_EQ(cpExec(), CP_END);
    start("a\n");
    EXPECT_EQ(cpInit(nullptr, 1, &memOps()), 0);   /* a second start does nothing */
    // cpExec produces one output line per call, reporting CP_LINE, and then CP_END. The input is
    // closed once the end is reached.
    EXPECT_EQ(cpExec(), CP_LINE);
    EXPECT_EQ(cpExec(), CP_END);
    EXPECT_EQ(env().inputClosed, 1);
    Result r = finish();
    EXPECT_EQ(r.out, "a\n");
}

TEST(Cp, ExitReportsOpenBlocks)
{
    // Two open #skip blocks give a warning, and the #if with the #ifdef inside it give an error
    // that names the innermost kind. Both report depth 2, but only the error is counted.
    Result r = run("#skip\n#skip\n#if 1\n#ifdef X\n");
    EXPECT_TRUE(r.has(CP_ERROR, "Inside #ifdef block at end of input, depth = 2"));
    EXPECT_TRUE(r.has(CP_WARNING, "Inside #skip block at end of input, depth = 2"));
    EXPECT_EQ(r.errors, 1);
}

/* ---------------------------------------------------------------- diagnostics */

TEST(Cp, DiagnosticsNameTheLineAndTheLevels)
{
    Result r = run("#define Q(x) x\nQ(\"a\n)\n#include \"inc\"\n", { { "inc", "\n#undef 5\n" } });
    std::vector<std::string> all;
    for (const auto &d : r.diags)
        all.push_back(d.second);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], "cpp: line 2, Error: Unterminated string\nQ(\"a\n");
    /* the expansion holds the open literal too; it ends at the line end */
    EXPECT_EQ(all[1], "cpp: line 3, Error: Unterminated string\n)\n");
    EXPECT_EQ(all[2], "cpp: line 2, Error: Illegal #undef argument\n#undef 5\nfrom file , line 4:\n#include \"inc\"\n");
}

/* ---------------------------------------------------------------- conditionals */

TEST(Cp, ConditionalCases)
{
    // Worked values: 'ab' is 97*256+98 = 24930. Since 2^3 = 1, (1 | 2 ^ 3) = 1. The conditional
    // groups as 1 ? 0 : (1 ? 2 : 3), giving 0. -1 < 0u is false because -1 converts to 4294967295.
    // Rows whose expressions are in error, such as "(1", still take the true branch.
    static const OutCase kCases[] = {
        { "non-zero is true", "#if 2\nyes\n#endif\n", "yes\n" },
        { "undefined name is 0", "#if FOO\nno\n#endif\n", "" },
        { "defined without parentheses", "#if defined FOO || 1\nyes\n#endif\n", "yes\n" },
        { "division by zero gives 0", "#if 1/0\nno\n#endif\n", "" },
        { "short circuit", "#if 0 && 1/0\nno\n#else\nyes\n#endif\n", "yes\n" },
        { "sizeof long double is refused", "#if sizeof(long double)\nyes\n#endif\n", "yes\n" },
        { "sizeof pointer", "#if sizeof(char *) == 4 && sizeof(int (*)()) == 4\nyes\n#endif\n", "yes\n" },
        { "sizeof types", "#if sizeof(short) == 2 && sizeof(unsigned char) == 1 && sizeof(double) == 8\nyes\n#endif\n",
          "yes\n" },
        { "sizeof without a type", "#if sizeof(unsigned)\nyes\n#endif\n", "yes\n" },
        { "multi-character constant", "#if 'ab' == 24930 && '\\x41' == 65 && '\\101' == 65 && '' == 0\nyes\n#endif\n",
          "yes\n" },
        { "unbalanced parenthesis is true", "#if (1\nyes\n#endif\n", "yes\n" },
        { "unmatched closing parenthesis", "#if 1)\nyes\n#endif\n", "yes\n" },
        { "nested conditional in skipped text", "#if 0\n#ifdef X\n#else\n#endif\nno\n#else\nyes\n#endif\n", "yes\n" },
        { "elif chain", "#if 0\na\n#elif 0\nb\n#elif 1\nc\n#elif 1\nd\n#else\ne\n#endif\n", "c\n" },
        { "ifndef", "#define X\n#ifndef X\na\n#else\nb\n#endif\n", "b\n" },
        { "unary operators stack", "#if !!1 && - -1 == 1 && ~~5 == 5\nyes\n#endif\n", "yes\n" },
        { "caret binds tighter than bar", "#if (1 | 2 ^ 3) == 1\nyes\n#endif\n", "yes\n" },
        { "conditional groups to the right", "#if (1 ? 0 : 1 ? 2 : 3) == 0\nyes\n#endif\n", "yes\n" },
        { "unsigned comparison", "#if -1 < 0u || 0xFFFFFFFF < 0\nno\n#else\nyes\n#endif\n", "yes\n" },
        { "long suffixes", "#if 201710L >= 199901L && 10UL == 10 && 3ll == 3\nyes\n#endif\n", "yes\n" },
        { "macros in expressions", "#define A (2+3)\n#define F(x) x*2\n#if F(A) == 10\nyes\n#endif\n", "yes\n" },
        { "assert", "#assert 1\n#assert 0\nx\n", "x\n" },
    };
    expectOutputs(kCases, sizeof kCases / sizeof kCases[0]);
}

TEST(Cp, ExpressionDiagnostics)
{
    static const struct {
        const char *expr;
        int kind;
        const char *message;
    } kCases[] = {
        { "1/0", CP_WARNING, "divide by zero in #if, zero result assumed" },
        { "1%0", CP_WARNING, "mod by zero in #if, zero result assumed" },
        { "'ab'", CP_WARNING, "multi-byte constant 'b' isn't portable" },
        { "(1", CP_ERROR, "unbalanced paren's, op is \"end of expression\"" },
        { "1 2", CP_ERROR, "misplaced constant in #if" },
        { "1 +", CP_ERROR, "Operator end of expression in incorrect context" },
        { "1 = 1", CP_ERROR, "= not allowed in #if" },
        { "\"s\"", CP_ERROR, "Can't use a string in an #if" },
        { "1 \\ 2", CP_ERROR, "Unexpected \\ in #if" },
        { "1 , 2", CP_ERROR, "illegal character ',' in #if" },
        { "1 \x01", CP_ERROR, "illegal character (0x01) in #if" },
        { "1.5", CP_ERROR, "Illegal #if line" },
        { "defined(1)", CP_ERROR, "Bad #if ... defined() syntax" },
        { "defined(X", CP_ERROR, "Bad #if ... defined() syntax" },
        { "sizeof int", CP_ERROR, "#if ... sizeof() syntax error" },
        { "sizeof(struct)", CP_ERROR, "#if sizeof, unknown type \"struct\"" },
        { "sizeof(short long)", CP_ERROR, "#if ... sizeof: illegal type combination" },
        { "sizeof(*)", CP_ERROR, "#if sizeof() error, no type specified" },
        { "1 ? 2", CP_ERROR, "Misplaced '?' or ':', previous operator is end of expression" },
        { "(1 ? 2)", CP_ERROR, "Misplaced '?' or ':', previous operator is )" },
        { "1 : 2", CP_ERROR, "Misplaced '?' or ':', previous operator is (none)" },
    };
    // Each case puts the expression after #if. An error must count exactly once and make the
    // condition true, so "yes" is written. Warnings count no error, and the output is not checked
    // for them.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.expr);
        Result r = run(std::string("#if ") + c.expr + "\nyes\n#endif\n");
        EXPECT_TRUE(r.has(c.kind, c.message)) << (r.diags.empty() ? "(none)" : r.diags[0].second);
        EXPECT_EQ(r.errors, c.kind == CP_ERROR ? 1 : 0);
        /* an expression in error is true */
        if (c.kind == CP_ERROR) {
            EXPECT_EQ(r.out, "yes\n");
        }
    }
}

TEST(Cp, ExpressionStacksOverflowIntoErrors)
{
    // 130 open parentheses overflow the operator stack.
    std::string deep(130, '(');
    Result r = run("#if " + deep + "1\nyes\n#endif\n");
    EXPECT_TRUE(r.has(CP_ERROR, "expression stack overflow at op \"(\""));
    std::string chain = "1";
    // 300 additions in a row (1 + 300 = 301) fit, since each + is applied before the next is
    // pushed.
    for (int i = 0; i < 300; i++)
        chain += " + 1";
    r = run("#if " + chain + " == 301\nyes\n#endif\n");
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(r.out, "yes\n");
    std::string right = "0";
    // 61 conditionals nested to the right still fit. Adding 70 more (130 in all) overflows the
    // value stack.
    for (int i = 0; i < 60; i++)
        right += " ? 0 : 0";
    r = run("#if " + right + " ? 0 : 1\nyes\n#endif\n");
    EXPECT_EQ(r.errors, 0);
    EXPECT_EQ(r.out, "yes\n");
    for (int i = 0; i < 70; i++)
        right += " ? 0 : 0";
    r = run("#if " + right + "\nyes\n#endif\n");
    EXPECT_TRUE(r.has(CP_ERROR, "#if val stack overflow"));
}

TEST(Cp, ConditionalErrors)
{
    // An error is only required to appear among the diagnostics; the output is not checked here.
    static const struct {
        const char *in, *message;
    } kCases[] = {
        { "#if 1\n#else\n#else\n#endif\n", "#else may not follow #else" },
        { "#if 1\n#else\n#elif 1\n#endif\n", "#elif may not follow #else" },
        { "#else\n", "#else must be in an #if" },
        { "#elif 1\n", "#elif must be in an #if" },
        { "#endif\n", "#endif must be in an #if" },
        { "#if\n#endif\n", "#if, #ifdef, or #ifndef without an argument" },
        { "#ifdef 3\n#endif\n", "#if, #ifdef, or #ifndef without an argument" },
        { "#undef \"x\"\n", "Illegal #undef argument" },
        { "#include x\n", "#include syntax error" },
        { "#set ;\n", "illegal character ';h' in #set" },
        { "#set 5 3\n", "illegal character '5h' in #set" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.in);
        Result r = run(c.in);
        EXPECT_TRUE(r.has(CP_ERROR, c.message)) << (r.diags.empty() ? "(none)" : r.diags[0].second);
    }
}

/* ---------------------------------------------------------------- the system's directives */

TEST(Cp, SystemDirectiveCases)
{
    // #set stores the evaluated value (3*4+1 = 13). In "#set N N+1" the result 1 shows that N is
    // removed before evaluation, so N counts as 0, not 3. Inside #skip, lines lose their leading
    // blanks and are not expanded, but #define still takes effect, so the final A gives 2. #macro
    // bodies keep their line breaks.
    static const OutCase kCases[] = {
        { "set evaluates", "#set N 3*4+1\nN\n", "13\n" },
        { "set replaces its name first", "#set N 3\n#set N N+1\nN\n", "1\n" },
        { "set of an unsigned value", "#set U 0u-1\nU\n", "4294967295\n" },
        { "set of a negative value", "#set M 2-5\nM\n", "-3\n" },
        { "set with a continued line", "#set K 1 + \\\n 2\nK\n", "3\n" },
        { "set without a name", "#set\nx\n", "x\n" },
        { "skip copies lines as they stand",
          "#define A 1\n#skip\n   A  x\n #define A 2\n\tA /* c */ y\n#endskip\nA\n", "A  x\nA  y\n2\n" },
        { "skip respects conditionals", "#skip\n#if 0\nno\n#endif\nyes\n#endskip\n", "yes\n" },
        { "endskip without skip", "#endskip\n#skip\nA\n#skip\nB\n#endskip\n#endskip\n#define B 2\nB\n",
          "A\nB\n2\n" },
        { "macro over lines", "#macro M(a, b)\nx = a;\n  y = b;\n#endm\nM(1, 2) z\n", "\nx = 1;\n y = 2;\n z\n" },
        { "macro with directives", "#macro D(n)\n#define n 9\n#endm\nD(Q)\nQ\n", "\n9\n" },
        { "pragma", "#pragma once\nx\n", "#pragma once\nx\n" },
        { "line by number", "# 42 \"name\"\n__LINE__ __FILE__\n", "42 \"name\"\n" },
        { "line without name", "#line 9\n__LINE__ __FILE__\n", "9 \"\"\n" },
        { "unknown directives vanish", "#ident \"x\"\n#warning w\n# ! junk\nx\n", "x\n" },
    };
    expectOutputs(kCases, sizeof kCases / sizeof kCases[0]);
}

TEST(Cp, AssertFailureIsAnError)
{
    // Only the false assertion counts an error; a true one is silent.
    Result r = run("#assert 1 == 2\n#assert 2 == 2\n");
    EXPECT_EQ(r.errors, 1);
    EXPECT_TRUE(r.has(CP_ERROR, "Preprocessor assertion failure"));
}

/* ---------------------------------------------------------------- includes */

TEST(Cp, IncludeSearch)
{
    std::map<std::string, std::string> files = {
        { "d/main.h", "#include \"sub.h\"\n#include \"x/deep.h\"\n#include <sys.h>\n" },
        { "d/sub.h", "sub __FILE__\n" },
        { "x/deep.h", "deep\n" },
        { "inc1/sys.h", "sys1\n" },
        { "inc2/sys.h", "sys2\n" },
        { "inc2/only.h", "only2\n" },
        { "inc2/sub/in.h", "in2\n" },
    };
    // The fourth argument lists the include directories, with inc1/ given twice.
    Result r = run("#include \"d/main.h\"\n#include <only.h>\n#include \"sub.h\"\n#include <sub/in.h>\n", files, 0,
                   { "inc1/", "inc2/", "inc1/", "d/" });
    EXPECT_EQ(r.out, "sub \"d/sub.h\"\ndeep\nsys1\nonly2\nsub \"d/sub.h\"\nin2\n") << r.out;
    // Every open attempt is recorded, failed ones included. A quoted name is first tried beside
    // the including file (d/sub.h) or as given from the main text (sub.h), then in the directories
    // in order. The repeated inc1/ is not tried again, so d/sub.h follows inc2/sub.h. Angle names
    // start with the first directory.
    std::vector<std::string> expect = { "d/main.h",    "d/sub.h",    "x/deep.h",   "inc1/sys.h",      "inc1/only.h",
                                        "inc2/only.h", "sub.h",      "inc1/sub.h", "inc2/sub.h",      "d/sub.h",
                                        "inc1/sub/in.h", "inc2/sub/in.h" };
    EXPECT_EQ(env().opened, expect);
    for (const Open &o : env().open)
        EXPECT_TRUE(o.closed);
}

TEST(Cp, IncludeNameFromAMacroAndTheRestOfItsLine)
{
    // The include name may come from a macro, and reading resumes on the line after the directive.
    Result r = run("#define H \"h\"\n#include H\nafter\n", { { "h", "in\n" } });
    EXPECT_EQ(r.out, "in\nafter\n");
}

TEST(Cp, IncludeDirectoriesAreLimited)
{
    // Ends any running instance before changing the directory list.
    cpExit();
    for (int i = 0; i < 31; i++)
        EXPECT_EQ(cpAddInclude(("dir" + std::to_string(i) + "/").c_str()), 0);
    // Adding dir3/ a second time still returns 0.
    EXPECT_EQ(cpAddInclude("dir3/"), 0);
    cp_diag_hook = catchDiag;
    env() = Env();
    // The next new directory raises CP_ERR_FATAL with its message sent to the catching hook.
    int code = otest::raised([] { cpAddInclude("one/more/"); });
    cp_diag_hook = cpDiagStderr;
    EXPECT_EQ(code, CP_ERR_FATAL);
    ASSERT_FALSE(env().diags.empty());
    EXPECT_NE(env().diags[0].second.find("Too many include directories"), std::string::npos);
    // Frees the list so later tests start with no include directories.
    cpInclFree();
}

}  // namespace

namespace {

/* ---------------------------------------------------------------- damaged input */

#if defined(__SANITIZE_ADDRESS__)
constexpr int kMutationRounds = 150;
#else
// The AddressSanitizer build runs a tenth of the rounds.
constexpr int kMutationRounds = 1500;
#endif

/* Random damage to a text that uses every feature: each run ends, with its
   output or a fatal error, and leaves the module ready for the next. */
TEST(Cp, MutatedInputEndsCleanly)
{
    // A correct text touching each feature. The header defines H as 2 only if it is not already
    // defined.
    const std::string sound =
        "#include \"h.h\"\n#define S(x) #x\n#define C(a, b) a ## b\n#define Q(x) \"x\" 'c' /* c */ // d\n"
        "#macro M(p)\n#define p 3\np + S(p)\n#endm\n#if defined(H) && (H > 1 ? 2 : 3) << 2 || sizeof(char *) == 4\n"
        "C(x, 1) C(H, y) Q(\"s\") S(a \\\n b) M(Z) Z\n#elif 'ab' / 0\n#else\n#endif\n#set N N+H*2\n"
        "#skip\n  N __LINE__ #line\n#endskip\n#assert N\n# 7 \"f\"\n#pragma x\n#undef H\n#ifdef H\n#error no\n#endif\n";
    const std::string header = "#ifndef H\n#define H 2\n#endif\nint h;\n";
    // The pool for inserted and replacing bytes. sizeof kBytes - 1 leaves out the terminating NUL.
    static const char kBytes[] = "#()\",'\\\n/*?:<>=!&|^~+-%{}0123456789abxyzHNSCQM \t\x1D\x1E\xB0\xB1\xCF\xD0";
    // A fixed seed gives the same damage on every run, so a failing round can be reproduced.
    std::mt19937 rng(7);
    int fatal = 0, ended = 0;
    for (int round = 0; round < kMutationRounds; round++) {
        std::string text = sound, h = header;
        // The main text is damaged three rounds in four (any nonzero rng() % 4), the header
        // otherwise.
        std::string &bad = rng() % 4 ? text : h;
        // Between 1 and 4 edits per round.
        for (int k = 1 + rng() % 4; k > 0; k--) {
            // at may equal the size, so an insert can land at the end. The other edits need a
            // character at at, so they check first.
            size_t at = rng() % (bad.size() + 1);
            switch (rng() % 4) {
            case 0:
                bad.insert(at, 1, kBytes[rng() % (sizeof kBytes - 1)]);
                break;
            case 1:
                if (at < bad.size())
                    bad.erase(at, 1 + rng() % 3);
                break;
            case 2:
                if (at < bad.size())
                    bad[at] = kBytes[rng() % (sizeof kBytes - 1)];
                break;
            default:
                if (at < bad.size())
                    bad[at] = (char)(bad[at] ^ (1 << rng() % 8));
                break;
            }
        }
        SCOPED_TRACE(text);
        Result r = run(text, { { "h.h", h } });
        // The only raised code allowed is CP_ERR_FATAL.
        if (r.raised) {
            EXPECT_EQ(r.raised, CP_ERR_FATAL);
            fatal++;
        } else {
            ended++;
        }
        // Damage may change the output but must never blow it up past 100000 characters.
        EXPECT_LT(r.out.size(), 100000u);
        // Whether a round ended normally or fatally, the module must be left uninitialized with no
        // current input, ready for the next run.
        EXPECT_FALSE(cp_vars.inited);
        EXPECT_EQ(cp_vars.cur, nullptr);
    }
    // Most rounds must end normally, and at least one must reach a fatal error, so the fatal paths
    // are exercised.
    EXPECT_GT(ended, kMutationRounds / 2);
    EXPECT_GT(fatal, 0);
}

}  // namespace
