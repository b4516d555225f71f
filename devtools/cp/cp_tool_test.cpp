/* The command ocpp: options, files, the standard streams and exit codes, and its
   output beside gcc's on the same program. */
#include "devtools/cp/cp_test_env.h"

#include <gtest/gtest.h>

using namespace cptest;

#ifndef CP_TOOL_PATH
// Used when the build defines no CP_TOOL_PATH; the name is passed to spawnBuilt as it stands.
#define CP_TOOL_PATH "ocpp"
#endif

namespace {

class CpTool : public otest::ScratchTest {
protected:
    // Standard error of the latest tool call; each call overwrites it.
    std::string err_;

    /* Runs ocpp with args, the standard input from a file when given, the standard
       error caught in err_: the exit code. */
    int tool(const std::vector<std::string> &args, const char *stdinFile = nullptr)
    {
        // Flushes first so text the test has already buffered for stderr reaches the real stream
        // and not tool.err.
        fflush(stderr);
        // The child takes descriptors 0 and 2 as they are at spawn, so they are redirected only
        // around spawnBuilt and restored from these copies right after it.
        int savedErr = dup(2), savedIn = dup(0);
        int e = open("tool.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(e, 2);
        close(e);
        if (stdinFile) {
            int i = open(stdinFile, O_RDONLY);
            dup2(i, 0);
            close(i);
        }
        pid_t pid = otest::spawnBuilt(CP_TOOL_PATH, args);
        dup2(savedErr, 2);
        dup2(savedIn, 0);
        close(savedErr);
        close(savedIn);
        // -1 when the spawn failed.
        int code = pid > 0 ? otest::waitExit(pid) : -1;
        err_ = otest::readFile("tool.err");
        return code;
    }
};

TEST_F(CpTool, PreprocessesAProgramAsGccDoes)
{
    ASSERT_EQ(mkdir("inc", 0755), 0);
    ASSERT_EQ(mkdir("src", 0755), 0);
    otest::writeFile("inc/conf.h", "#ifndef CONF_H\n#define CONF_H\n#define SIZE(n) ((n) * WIDTH)\n#endif\n");
    otest::writeFile("src/local.h", "static int local = LEVEL;\n");
    otest::writeFile("src/main.c",
                     "#include <conf.h>\n#include <conf.h>\n#include \"local.h\"\n"
                     "#if defined(FAST) && LEVEL > 2\nint fast[SIZE(LEVEL)];\n#else\nint slow;\n#endif\n"
                     "#ifdef GONE\nint gone;\n#endif\n");
    // -DGONE then -UGONE checks that definitions apply in command-line order, so the #ifdef GONE
    // block must drop out.
    std::vector<std::string> defs = { "-DFAST", "-DLEVEL=3", "-DWIDTH=(4+1)", "-DGONE", "-UGONE" };
    std::vector<std::string> args = { "-I", "inc", "-o", "out.i" };
    args.insert(args.end(), defs.begin(), defs.end());
    args.push_back("src/main.c");
    ASSERT_EQ(tool(args), 0) << err_;
    std::vector<std::string> g = defs;
    g.push_back("-Iinc");
    std::string theirs = gcc("src/main.c", g);
    // Compares tokens rather than text, so differences in blanks and line breaks between the two
    // outputs do not count.
    EXPECT_EQ(tokenDiff(tokens(otest::readFile("out.i")), tokens(theirs)), "");
    // SIZE(LEVEL) with LEVEL=3 and WIDTH=(4+1) expands to ((3) * (4+1)).
    EXPECT_NE(otest::readFile("out.i").find("int fast[((3) * (4+1))];"), std::string::npos);
}

TEST_F(CpTool, LineMarkersNameTheFiles)
{
    otest::writeFile("a.h", "int a;\n");
    otest::writeFile("m.c", "#include \"a.h\"\nint m;\n");
    ASSERT_EQ(tool({ "-l", "-o", "out.i", "m.c" }), 0) << err_;
    // The first marker, with an empty name, belongs to the command-line prelude that includes m.c.
    EXPECT_EQ(otest::readFile("out.i"), "# 1 \"\"\n# 1 \"a.h\"\nint a;\n# 2 \"m.c\"\nint m;\n");
}

TEST_F(CpTool, ReadsTheStandardInputWithoutAFile)
{
    otest::writeFile("in.c", "#define X 5\nX __LINE__ __FILE__ Y\n");
    ASSERT_EQ(tool({ "-DY=1", "-o", "out.i" }, "in.c"), 0) << err_;
    // __LINE__ is 2 and __FILE__ is "<stdin>" because the prelude includes the standard input
    // under that name; Y is 1 from -DY=1.
    EXPECT_EQ(otest::readFile("out.i"), "5 2 \"<stdin>\" 1\n");
}

TEST_F(CpTool, ExitCodesAndDiagnostics)
{
    otest::writeFile("bad.c", "#if 1\n#undef 7\nx\n");
    // Errors give exit code 1, yet the output up to the end of input is still written.
    EXPECT_EQ(tool({ "-o", "out.i", "bad.c" }), 1);
    EXPECT_NE(err_.find("Error: Illegal #undef argument"), std::string::npos) << err_;
    EXPECT_NE(err_.find("Inside #ifdef block at end of input, depth = 1"), std::string::npos) << err_;
    EXPECT_EQ(otest::readFile("out.i"), "x\n");

    otest::writeFile("stop.c", "a\n#error no way\nb\n");
    EXPECT_EQ(tool({ "-o", "out.i", "stop.c" }), 1);
    EXPECT_NE(err_.find("Fatal error: \n#error no way\n"), std::string::npos) << err_;

    // The input file is reached through the prelude's #include, so a missing one is reported as an
    // include file.
    EXPECT_EQ(tool({ "-o", "out.i", "missing.c" }), 1);
    EXPECT_NE(err_.find("Cannot open include file \"missing.c\""), std::string::npos) << err_;

    otest::writeFile("warn.c", "#define A 1\n#define A 2\nA\n");
    EXPECT_EQ(tool({ "-o", "out.i", "warn.c" }), 0);
    EXPECT_NE(err_.find("Warning: Redefining defined variable \"A\""), std::string::npos) << err_;

    // Command-line misuse exits with 2: an unknown option, -I without its argument, and two input
    // files.
    EXPECT_EQ(tool({ "-q" }), 2);
    EXPECT_EQ(tool({ "-I" }), 2);
    EXPECT_EQ(tool({ "a.c", "b.c" }), 2);
    // An output file that cannot be created exits with 1, not 2.
    EXPECT_EQ(tool({ "-o", "no/such/dir/out.i", "warn.c" }), 1);
}

}  // namespace
