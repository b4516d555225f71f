/*
 * Exercises program start-up from the outside: prgArgInit's configuration files, response files,
 * environment references, quoting, expansion limits, option letters and wildcards; then option
 * tables, the header writer, prgExec with redirections, module handles, and exeRdHdr against
 * objdump and hand-built files. Each test runs through the Prg fixture, which works in a scratch
 * folder and resets the shared prg_glob state before and after, since the start-up functions read
 * and write that global. Args is how the tests call prgArgInit: it builds a NULL-terminated argv,
 * turns a failure into a single "#code" entry and checks that prg_glob mirrors the result.
 */
#include "runtime/prg/prg_internal.h"
#include "runtime/exc/exc.h"
#include "platform/plat_file.h"
#include "platform/plat_proc.h"
#include "test/orvex_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <list>
#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Strs;

// Taken once, before any test changes it, so that Reset can put the default option prefix back.
const char *const kDefaultPrefix = prg_glob.optPrefix;

/* Each test in a folder of its own, with the start-up state cleared. */
class Prg : public otest::ScratchTest {
protected:
    void SetUp() override
    {
        otest::ScratchTest::SetUp();
        Reset();
    }
    void TearDown() override
    {
        Reset();
        otest::ScratchTest::TearDown();
    }
    static void Reset()
    {
        // prgExit drops what start-up cached. The option counts and the allowed and valued letter
        // sets are cleared by hand.
        prgExit();
        memset(prg_glob.opt, 0, sizeof prg_glob.opt);
        prg_glob.optAllowed = NULL;
        prg_glob.optValued = NULL;
        prg_glob.optPrefix = kDefaultPrefix;
    }
    static void Write(const char *name, const std::string &text) { otest::writeFile(name, text); }
    /* prgArgInit on the given words; the new vector, or the code as "#code". */
    static Strs Args(const Strs &words, int flags)
    {
        /* the arguments stay valid: the vector built points into them */
        static std::list<Strs> keep;
        // std::list never moves its elements, so the strings keep their addresses for the rest of
        // the run, however many calls follow.
        keep.push_back(words);
        Strs &in = keep.back();
        std::vector<char *> v;
        for (auto &s : in)
            v.push_back(s.data());
        // argv ends in a null pointer, as the one given to main does.
        v.push_back(nullptr);
        int argc = (int)in.size();
        char **argv = v.data();
        int r = prgArgInit(&argc, &argv, flags);
        if (r)
            return {"#" + std::to_string(r)};
        Strs out;
        for (int i = 0; i < argc; i++)
            out.push_back(argv[i]);
        EXPECT_EQ(argv[argc], nullptr);
        EXPECT_EQ(prg_glob.argc, argc);
        EXPECT_EQ(prg_glob.argv, argv);
        return out;
    }
};

TEST_F(Prg, ConfigurationFileComesFirst)
{
    // For program prog.exe, PROG.cfg in the current folder is read first. Its CRLF lines are
    // split, a line starting with ';' is dropped, and its words go between argv[0] and the given
    // arguments. The reported name is upper case without its extension, and the folder is empty.
    Write("PROG.cfg", "-x\r\n;comment\r\nfile1\r\n");
    EXPECT_EQ(Args({"prog.exe", "a"}, PRG_RESP), (Strs{"prog.exe", "-x", "file1", "a"}));
    EXPECT_EQ(prg_glob.opt['x'], 1);
    EXPECT_STREQ(prgName(), "PROG");
    EXPECT_STREQ(prgDir(), "");
    EXPECT_STREQ(exc_vars.prgName, "PROG");
    /* the configuration file given again is skipped */
    Reset();
    // An explicit @ reference to the same configuration, in other letter case, is not read a
    // second time.
    EXPECT_EQ(Args({"prog", "@prog.CFG", "b"}, PRG_RESP), (Strs{"prog", "-x", "file1", "b"}));
    /* without flag bit 1 nothing is read */
    Reset();
    EXPECT_EQ(Args({"prog.exe", "a"}, 0), (Strs{"prog.exe", "a"}));
}

TEST_F(Prg, ConfigurationBesideTheProgram)
{
    ASSERT_EQ(mkdir("bin.d", 0755), 0);
    Write("bin.d/tool.cfg", "-q\n");
    // Only the last extension is dropped from the name (TOOL.X), the folder keeps its trailing
    // separator, and the configuration is found there as tool.cfg.
    EXPECT_EQ(Args({"bin.d/tool.x.exe", "z"}, PRG_RESP), (Strs{"bin.d/tool.x.exe", "-q", "z"}));
    EXPECT_STREQ(prgName(), "TOOL.X");
    EXPECT_STREQ(prgDir(), "bin.d/");
}

TEST_F(Prg, ResponseTextsAndQuoting)
{
    // Traced: quotes group "a b"; \" gives a quote; ';' comments only at the very start of a line,
    // so the indented line becomes words while the next line, unbalanced quote and all, is
    // dropped; four backslashes before a quote halve to two and the quote opens "q r"; a backslash
    // before another character stays; the 0x1a byte ends the text, so "ignored" never appears.
    Write("resp", "\"a b\" c\\\"d\n  ;not a comment\n;a comment \"x\n\\\\\\\\\"q r\" e\\f \x1a ignored");
    setenv("PRG_TEST_ENV", "-e  from_env", 1);
    struct Case {
        const char *name;
        Strs in;
        Strs want;
    } const kCases[] = {
        {"file", {"p", "@resp"}, {"p", "a b", "c\"d", ";not", "a", "comment", "\\\\q r", "e\\f"}},
        {"environment", {"p", "x", "@PRG_TEST_ENV", "y"}, {"p", "x", "-e", "from_env", "y"}},
        {"missing", {"p", "@no_such_file"}, {"#-17"}},
        {"plain @", {"p", "@"}, {"p", "@"}},
    };
    // An environment reference gives the variable's words, with the double space collapsed. A
    // missing file fails with the code shown, and a lone '@' is kept as a word.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Args(c.in, PRG_RESP), c.want);
    }
    unsetenv("PRG_TEST_ENV");
}

TEST_F(Prg, NestedAndSelfReferringResponses)
{
    // The inner file's words replace its reference in place, between the outer file's words.
    Write("outer", "1 @inner 4");
    Write("inner", "2 3");
    EXPECT_EQ(Args({"p", "@outer"}, PRG_RESP), (Strs{"p", "1", "2", "3", "4"}));
    Write("self", "x @self");
    // A file that names itself fails instead of expanding without end.
    EXPECT_EQ(Args({"p", "@self"}, PRG_RESP), (Strs{"#-254"}));
}

/* References that multiply at every level are cut off by the total work, not only
   by the depth: each case ends at once (the child has a time limit). */
TEST_F(Prg, ResponseReferencesThatMultiplyEndAtOnce)
{
    // Runs in a child process with a 60-second alarm, so a case that does not stop ends that child
    // rather than hanging the whole run.
    otest::inFreshProcess([] {
        alarm(60);
        // Three references per level, followed to the depth of 16, would mean 3^16 = 43,046,721
        // expansions. The reference and byte totals from prg_internal.h are what make each case
        // fail quickly.
        Write("r", "@r @r @r");
        Write("a", "@a @b");
        Write("b", "@b @a");
        // Each read is 1 MiB, so the 16 MiB byte total is reached after about sixteen reads, even
        // though the file names itself only twice.
        Write("big", std::string(1 << 20, 'x') + " @big @big");
        // No reference is needed here: running as "prog" reads PROG.cfg by itself.
        Write("PROG.cfg", "@PROG.cfg @PROG.cfg @PROG.cfg");
        setenv("PRG_TEST_E", "@PRG_TEST_E @PRG_TEST_E @PRG_TEST_E", 1);
        struct Case {
            const char *name;
            Strs in;
        } const kCases[] = {
            {"file naming itself thrice", {"p", "@r"}},
            {"two files naming each other", {"p", "@a"}},
            {"large file naming itself twice", {"p", "@big"}},
            {"environment variable naming itself", {"p", "@PRG_TEST_E"}},
            {"configuration file naming itself", {"prog", "x"}},
        };
        for (const auto &c : kCases) {
            SCOPED_TRACE(c.name);
            Reset();
            EXPECT_EQ(Args(c.in, PRG_RESP), (Strs{"#" + std::to_string(ERR_STACK_OVERFLOW)}));
        }
        /* what stays below the limits still works */
        Reset();
        // PROG.cfg is rewritten because the version above names itself and is read on every run as
        // "prog".
        Write("PROG.cfg", "-k");
        Write("ten", "1 2 3 4 5 6 7 8 9 10");
        // The count is 22: "prog", "-k" from the configuration, and ten words from each of the two
        // references.
        EXPECT_EQ(Args({"prog", "@ten", "@ten"}, PRG_RESP).size(), 22u);
        unsetenv("PRG_TEST_E");
    });
}

TEST_F(Prg, OptionLetters)
{
    // Options are counted, not removed, so the vector comes back unchanged. A bare letter records
    // 1 and a letter followed by '-' records 2. '/' is no prefix by default.
    EXPECT_EQ(Args({"p", "-ab-", "/c+", "plain"}, 0), (Strs{"p", "-ab-", "/c+", "plain"}));
    EXPECT_EQ(prg_glob.opt['a'], 1);
    EXPECT_EQ(prg_glob.opt['b'], 2);
    EXPECT_EQ(prg_glob.opt['c'], 0);    /* a path here, not an option */
    Reset();
    prg_glob.optPrefix = "-/";          /* a program may take '/' as well */
    EXPECT_EQ(Args({"p", "/c+", "-d"}, 0), (Strs{"p", "/c+", "-d"}));
    EXPECT_EQ(prg_glob.opt['c'], 1);
    EXPECT_EQ(prg_glob.opt['d'], 1);
    Reset();
    // A letter outside optAllowed fails.
    prg_glob.optAllowed = "a";
    EXPECT_EQ(Args({"p", "-b"}, 0), (Strs{"#-63"}));
    Reset();
    // A non-ASCII letter fails even with no allowed set.
    EXPECT_EQ(Args({"p", "-\xe4"}, 0), (Strs{"#-63"}));

    Reset();
    // With 'o' valued, "-o" takes the next word as its value, so "*.none" is not treated as a
    // pattern (a pattern matching nothing would be dropped). "-ofile" carries its value attached.
    prg_glob.optValued = "o";
    EXPECT_EQ(Args({"p", "-o", "*.none", "-ofile", "x"}, PRG_WILD), (Strs{"p", "-o", "*.none", "-ofile", "x"}));
    EXPECT_EQ(prg_glob.opt['o'], 1);
    // prgArgStr walks the non-option words, argv[0] and the value of -o included, while prgArgOpt
    // walks the options without their prefix.
    EXPECT_EQ(prgArgStr(), std::string("p"));
    EXPECT_EQ(prgArgOpt(), std::string("o"));
    EXPECT_EQ(prgArgStr(), std::string("*.none"));
    EXPECT_EQ(prgArgOpt(), std::string("ofile"));
    EXPECT_EQ(prgArgOpt(), nullptr);
    EXPECT_EQ(prgArgStr(), nullptr);
}

TEST_F(Prg, WildcardsExpand)
{
    ASSERT_EQ(mkdir("d", 0755), 0);
    ASSERT_EQ(mkdir("d/sub", 0755), 0);
    Write("d/one.c", "");
    Write("d/two.c", "");
    Write("d/sub/three.c", "");
    Write("d/read.me", "");
    // A pattern that matches nothing disappears, and a name without wildcards stays exactly as
    // given, backslash included. Results are sorted because folder order is not fixed.
    Strs got = Args({"p", "d/*.c", "d/*.zz", "d\\read.me"}, PRG_WILD);
    std::sort(got.begin() + 1, got.end());
    EXPECT_EQ(got, (Strs{"p", "d/one.c", "d/two.c", "d\\read.me"}));
    Reset();
    // PRG_WILD_DEEP also searches subfolders, joining their matches onto the subfolder name with
    // "\\".
    got = Args({"p", "d/*"}, PRG_WILD | PRG_WILD_DEEP);
    std::sort(got.begin() + 1, got.end());
    EXPECT_EQ(got, (Strs{"p", "d/one.c", "d/read.me", "d/sub\\three.c", "d/two.c"}));
    Reset();
    // PRG_WILD_DIRS also lists the folder d/sub itself: 6 = p, four files and that folder.
    got = Args({"p", "d/*"}, PRG_WILD | PRG_WILD_DEEP | PRG_WILD_DIRS);
    EXPECT_EQ(got.size(), 6u);

    /* an absolute pattern is a path, not a run of option letters */
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    std::string abs = std::string(cwd) + "/d/*.c";
    Reset();
    // The pattern starts with '/', yet no option letter is recorded from it.
    got = Args({"p", abs}, PRG_WILD);
    std::sort(got.begin() + 1, got.end());
    EXPECT_EQ(got, (Strs{"p", std::string(cwd) + "/d/one.c", std::string(cwd) + "/d/two.c"}));
    EXPECT_EQ(prg_glob.opt['d'], 0);
}

TEST_F(Prg, OptionTable)
{
    // The start values differ from what the table should store, so each expectation shows a write.
    // noGiven staying 0 shows that an entry not named is left alone.
    int verbose = -1, vGiven = 0, level = 0, lGiven = 0, noGiven = 0;
    const char *out = nullptr;
    uint8_t fast = 7;
    const prgOptTy tbl[] = {
        {"verbose", 116, &vGiven, &verbose},
        {"level", 0x80 | 4, &lGiven, &level},
        {"out", 0x80 | 20, nullptr, &out},
        {"fast", 113, nullptr, &fast},
        {"never", 116, &noGiven, nullptr},
        {nullptr, 0, nullptr, nullptr},
    };
    // "plain" is no option and is skipped. "-verb-" names verbose by its first letters and stores
    // 0. "-level" takes "42" from the next word. "-out" takes "file.txt" from the rest of its own
    // word. "-fa" names fast and stores 1.
    const char *argv[] = {"p", "plain", "-verb-", "-level", "42", "-outfile.txt", "-fa", nullptr};
    // 7 is the number of words before the terminating null.
    prgOptTblSet(7, (char **)argv, tbl);
    EXPECT_EQ(vGiven, 1);
    EXPECT_EQ(verbose, 0);
    EXPECT_EQ(lGiven, 1);
    EXPECT_EQ(level, 42);
    EXPECT_STREQ(out, "file.txt");
    EXPECT_EQ(fast, 1);
    EXPECT_EQ(noGiven, 0);
}

int g_helpCalls;
int Help(const char *s)
{
    g_helpCalls++;
    // Returns 77 only for an empty string. The call count shows that Help ran exactly once across
    // both header calls.
    return s && !*s ? 77 : -1;
}

TEST_F(Prg, HeaderAndHelp)
{
    prgHdrTy hdr = {"Tool", "1.2", "Second", "Third", "Someone", Help};
    EXPECT_EQ(prgWrHdr(&hdr), 1);
    // Standard output is flushed before and after descriptor 1 is pointed at hdr.txt, so only the
    // second call's text lands in the file and the original descriptor is then restored.
    fflush(stdout);
    int saved = dup(1);
    int fd = open("hdr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    dup2(fd, 1);
    close(fd);
    prg_glob.opt['q'] = 2;
    prg_glob.opt['h'] = 1;
    // With q at 2 and h set, the header is still written and prgWrHdr returns what Help returned.
    int r = prgWrHdr(&hdr);
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(r, 77);
    EXPECT_EQ(g_helpCalls, 1);
    const char *name = prgName();
    // The first line is prefixed with the program name only when there is one.
    std::string want = (name ? std::string(name) + ". " : "") + "Tool. V1.2, Second.\nThird Copyright(c) Someone\n";
    EXPECT_EQ(otest::readFile("hdr.txt"), want);
}

TEST_F(Prg, ExecRedirectsAndRestores)
{
    // Flushed so that buffered test output cannot end up in a redirected file.
    fflush(stdout);
    // pwd in out.txt shows both that the redirection worked and that the child ran in the current
    // folder.
    EXPECT_EQ(prgExec("/bin/sh -c pwd >%s", "out.txt"), 0);
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_EQ(otest::readFile("out.txt"), std::string(cwd) + "\n");
    /* standard output is ours again: a child writing to it does not reach the file */
    EXPECT_EQ(prgExec("/bin/echo not-in-file"), 0);
    // "1>>" appends to the file.
    EXPECT_EQ(prgExec("/bin/echo second 1>>out.txt 2>err.txt"), 0);
    EXPECT_EQ(otest::readFile("out.txt"), std::string(cwd) + "\nsecond\n");
    Write("in.txt", "from input\n");
    EXPECT_EQ(prgExec("/bin/cat <in.txt >copy.txt"), 0);
    EXPECT_EQ(otest::readFile("copy.txt"), "from input\n");
    EXPECT_EQ(prgExec("/bin/sh -c false"), 1);
    EXPECT_EQ(prgExec("no-such-program-here"), -1);
    EXPECT_EQ(prgExec("/bin/echo a<<b >here.txt"), 0);     /* "<<" is no input redirection */
    EXPECT_EQ(otest::readFile("here.txt"), "a<<b\n");
    // The formatted line ends up longer than prgExec's buffer.
    std::string tooLong(PRG_CMD_LEN + 10, 'x');
    EXPECT_EQ(prgExec("/bin/echo %s", tooLong.c_str()), ERR_STR_TOO_LONG);
}

TEST_F(Prg, ModuleHandles)
{
    // A null name gives the program's own module, a library is found by its name, and an unknown
    // module gives null.
    EXPECT_NE(prgDllHandle(NULL), nullptr);
    EXPECT_NE(prgDllHandle("libm.so.6"), nullptr);
    EXPECT_EQ(prgDllHandle("no\\such\\module.dll"), nullptr);
    char path[4096];
    ASSERT_GT(platExePath(path, sizeof path), 0);
    // The full name is compared only for paths under 260 bytes.
    if (strlen(path) < 260) {
        EXPECT_STREQ(prgFullName(), path);
    }
    /* with no name from the arguments or the failure module: the module's */
    char *excName = exc_vars.prgName;
    // With the failure module's name cleared, prgName falls back to the executable's file name
    // without its extension and stores that same pointer in exc_vars.prgName. prgExit clears it
    // again, and the saved name is put back afterwards.
    exc_vars.prgName = NULL;
    std::string base = strrchr(path, '/') + 1;
    // Without a dot, rfind gives npos and the whole name is kept.
    base = base.substr(0, base.rfind('.'));
    const char *name = prgName();
    ASSERT_TRUE(name);
    EXPECT_EQ(std::string(name), base);
    EXPECT_EQ(exc_vars.prgName, name);
    prgExit();
    EXPECT_EQ(exc_vars.prgName, nullptr);
    exc_vars.prgName = excName;
}

/* ---- executable headers ---- */

std::string Fixture(const char *name) { return otest::dataPath(std::string("testdata/") + name); }

/* What objdump -f says of a file: its format and start address. */
bool ObjdumpF(const std::string &path, std::string *format, uint32_t *start)
{
    // objdump's error output is discarded, and its report is read line by line.
    FILE *p = popen(("objdump -f " + path + " 2>/dev/null").c_str(), "r");
    if (!p)
        return false;
    char line[512];
    bool ok = false;
    while (fgets(line, sizeof line, p)) {
        if (const char *f = strstr(line, "file format ")) {
            *format = f + 12;
            format->erase(format->find_last_not_of("\n ") + 1);
            ok = true;
        }
        if (!strncmp(line, "start address ", 14))
            *start = (uint32_t)strtoul(line + 14, NULL, 16);
    }
    pclose(p);
    // True only when a format line was seen. start is left untouched otherwise.
    return ok;
}

TEST_F(Prg, ExecutableHeadersAgreeWithObjdump)
{
    // Returns quietly when objdump is not installed.
    if (!otest::hostTool("objdump"))
        return;
    struct Case {
        const char *file;
        int kind;
        const char *sig;
        const char *format;
    } const kCases[] = {
        {"hello.exe", 2, "PE", "pei-i386"},
        {"hello.obj", 3, "\x4c\x01", "pe-i386"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.file);
        std::string path = Fixture(c.file);
        int fd = platOpen(path.c_str(), PLAT_O_RDONLY | PLAT_O_BINARY, 0);
        ASSERT_GE(fd, 0) << path;
        uint8_t hdr[64];
        exeInfoTy info;
        EXPECT_EQ(exeRdHdr(fd, hdr, &info), c.kind);
        EXPECT_EQ(info.kind, c.kind);
        // sig is compared with the little-endian word of the case's two bytes.
        EXPECT_EQ(info.sig, (uint32_t)(uint8_t)c.sig[0] | (uint32_t)(uint8_t)c.sig[1] << 8);
        // exeRdHdr leaves the file at progOffset, so the next read starts at the PE signature.
        EXPECT_EQ(platTell(fd), (long)info.progOffset);
        std::string format;
        uint32_t start = 0;
        ASSERT_TRUE(ObjdumpF(path, &format, &start));
        EXPECT_EQ(format, c.format);
        if (c.kind == 2) {
            /* the PE header: entry point RVA at +40 of the optional header, image base at +52 */
            EXPECT_EQ(info.firstWord, 0x5A4Du);
            EXPECT_EQ(info.dosHdrLen, 64);
            uint8_t pe[64];
            ASSERT_EQ(platRead(fd, pe, sizeof pe), (int)sizeof pe);
            EXPECT_EQ(memcmp(pe, "PE\0\0", 4), 0);
            uint32_t entry, base;
            // 24 = 4 bytes of "PE\0\0" plus the 20-byte COFF header, so the offsets +40 and +52
            // are counted from the signature. Image base plus entry point RVA is the start address
            // objdump reports.
            memcpy(&entry, pe + 24 + 16, 4);
            memcpy(&base, pe + 24 + 28, 4);
            EXPECT_EQ(base + entry, start);
        } else {
            // An object file has no header to skip, so its position and start address are both 0.
            EXPECT_EQ(info.progOffset, 0u);
            EXPECT_EQ(start, 0u);
        }
        platClose(fd);
    }
}

TEST_F(Prg, ExecutableHeadersOfMadeUpFiles)
{
    struct Case {
        const char *name;
        std::string bytes;
        int kind;
    } const kCases[] = {
        {"empty", "", ERR_READ},
        {"text", "hello world", 0},
        {"le", "LE" + std::string(100, 0), 2},
        {"pmw1", "PMW1" + std::string(10, 0), 2},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        Write(c.name, c.bytes);
        int fd = platOpen(c.name, PLAT_O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        exeInfoTy info;
        EXPECT_EQ(exeRdHdr(fd, NULL, &info), c.kind);
        platClose(fd);
    }
    /* a DOS stub with a COFF image behind it: 1 page of 96 bytes, 2 header paragraphs */
    std::string stub(96, 0);
    // The stub has no relocations and only 2 paragraphs, so the pointer at offset 60 is never
    // read. The file is 96 + 2 + 40 = 138 bytes, and the COFF word sits exactly where the DOS
    // image ends.
    stub[0] = 'M', stub[1] = 'Z', stub[2] = 96, stub[4] = 1, stub[8] = 2;
    stub += std::string("\x4c\x01", 2) + std::string(40, 0);
    Write("stub", stub);
    int fd = platOpen("stub", PLAT_O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    exeInfoTy info;
    EXPECT_EQ(exeRdHdr(fd, NULL, &info), 3);
    EXPECT_EQ(info.dosHdrBytes, 32u);
    EXPECT_EQ(info.dosImageLen, 64u);
    EXPECT_EQ(info.progOffset, 96u);
    EXPECT_EQ(platTell(fd), 96);
    platClose(fd);
}

}  // namespace
