/* The shared test support works on this host, emulated or not. */
#include "test/orvex_test.h"

#include <gtest/gtest-spi.h>

namespace {

// Only FreshProcessIsAnotherProcessWhoseChangesStayThere touches it: parent and child each count
// it from 0 to 1 before the call, and the child's 7 never reaches the parent.
int g_counter = 0;   /* a static the fresh process must see at its start value */

}  // namespace

// Both cases raise -17 naming x.dat. With kEndError the code and file name are cleared afterwards;
// with kKeepRecord they stay for the test to read.
TEST(Support, RaisedGivesTheCodeAndEndsTheErrorOrKeepsItsRecord)
{
    struct Case {
        const char *name;
        otest::RaiseRecord after;
        int code;               /* exc_vars.code afterwards */
        const char *fName;      /* exc_vars.fName afterwards */
    };
    const Case kCases[] = {
        {"end", otest::kEndError, 0, nullptr},
        {"keep", otest::kKeepRecord, -17, "x.dat"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(otest::raised([] { _excRaiseIo(-17, "x.dat"); }, c.after), -17);
        EXPECT_EQ(exc_vars.code, c.code);
        EXPECT_STREQ(exc_vars.fName, c.fName);
        EXPECT_EQ(exc_vars.innermost, nullptr);
        // Ends each case's error by hand, so the next case and later tests do not start from a
        // kept record.
        excDefExit(&exc_vars, nullptr);
    }
    // A body that returns gives 0, because raised wraps it to return 0 and reports the code only
    // when wasRaised is set.
    EXPECT_EQ(otest::raised([] {}), 0);

    // Starts true so the next check shows that resultOrRaised resets it.
    bool wasRaised = true;
    EXPECT_EQ(otest::resultOrRaised([] { return 5; }, &wasRaised), 5);
    EXPECT_FALSE(wasRaised);
    // The raise jumps out before + 1 runs, so the result is the raised -5, not -4.
    EXPECT_EQ(otest::resultOrRaised([] { return _excRaise(-5) + 1; }, &wasRaised), -5);
    EXPECT_TRUE(wasRaised);
    EXPECT_EQ(exc_vars.code, 0);
}

TEST(Support, RecorderLetsTheRaiserGoOn)
{
    otest::RaiseRecorder rec;
    // Under the recorder the hook records the raise and returns, so _excRaise gives its code back
    // to the caller instead of jumping.
    EXPECT_EQ(_excRaise(-2), -2);
    ASSERT_EQ(otest::raiseLog().size(), 1u);
    EXPECT_EQ(otest::raiseLog()[0].code, -2);
}

TEST(Support, DataFolderHoldsThisSource)
{
    // With ORVEX_TEST_DATA unset, dataDir falls back to ".", and this finds the file only when run
    // from the source folder.
    EXPECT_TRUE(otest::fileExists(otest::dataPath("support_test.cpp")));
}

TEST(Support, AMissingHostToolFailsInsteadOfSkipping)
{
    EXPECT_TRUE(otest::hostTool("sh"));
    EXPECT_TRUE(otest::hostTool("/bin/sh"));
    // EXPECT_NONFATAL_FAILURE catches hostTool's ADD_FAILURE, so the missing tool fails only
    // inside this check.
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(otest::hostTool("orvex-no-such-tool")), "orvex-no-such-tool is missing");
}

class SupportScratch : public otest::ScratchTest {};

TEST_F(SupportScratch, FilesRoundTripInAnEmptyFolder)
{
    EXPECT_FALSE(otest::fileExists("a.bin"));
    // The length argument keeps the embedded NUL; the NUL and CR LF show that bytes come back
    // unchanged.
    std::string bytes("a\0b\r\n", 5);
    otest::writeFile("a.bin", bytes);
    EXPECT_EQ(otest::readFile("a.bin"), bytes);
}

TEST_F(SupportScratch, FreshProcessWorksInTheParentsFolder)
{
    otest::writeFile("from_parent", "p");
    // The child starts in this scratch folder. Its SetUp sees that the folder's leaf matches the
    // test and reuses it without emptying it, so from_parent is still there.
    otest::inFreshProcess([this] {
        EXPECT_EQ(otest::readFile("from_parent"), "p");
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        EXPECT_EQ(std::string(cwd), scratch_);
        otest::writeFile("from_child", "c");
    });
    // The child's file is visible once it has exited; the parent's TearDown removes the folder.
    EXPECT_EQ(otest::readFile("from_child"), "c");
}

TEST(Support, FreshProcessIsAnotherProcessWhoseChangesStayThere)
{
    /* The test body runs again in the child up to the call: the first setting wins. */
    setenv("SUPPORT_PARENT_PID", std::to_string(getpid()).c_str(), 0);
    g_counter++;
    otest::inFreshProcess([] {
        // The child reran setenv with overwrite 0 over the inherited value, so it still holds the
        // parent's pid.
        EXPECT_NE(std::to_string(getpid()), getenv("SUPPORT_PARENT_PID"));
        EXPECT_EQ(g_counter, 1);
        g_counter = 7;
    });
    EXPECT_EQ(g_counter, 1);
}

TEST(Support, FreshProcessFailureFailsTheParent)
{
    if (getenv("ORVEX_FRESH_CHILD")) {
        // In the child this failure makes inFreshProcess end it with _exit(1).
        otest::inFreshProcess([] { ADD_FAILURE() << "expected failure inside the child"; });
        return;
    }
    /* Run this same test as the child would and see it fail. */
    pid_t pid = otest::spawnBuilt(otest::selfPath(),
                                  {"--gtest_filter=" + otest::testName()},
                                  {"ORVEX_FRESH_CHILD=" + otest::testName()});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(otest::waitExit(pid), 1);
}

/* Every way of starting a program, tried directly on an i386 program of the build
   in a forked child: true when the program ran. Where the build emulates, this
   must fail as on a host that cannot run i386 programs. */
namespace {

struct StartCase {
    const char *name;
    // Each case gets both the full path for the path forms and the bare name for the PATH-search
    // forms, and uses one of them.
    int (*start)(const char *path, const char *file);   /* returns only on failure */
};

char *const *probeArgv()
{
    // Static storage keeps the writable strings alive for the exec and spawn calls that take char
    // *const[].
    static char name[] = "exec_probe";
    static char *argv[] = {name, nullptr};
    return argv;
}

int spawnAndWait(int err, pid_t pid)
{
    if (err != 0)
        return err;
    // A spawn error passes through, and a program that ran but did not exit 42 counts as ENOEXEC.
    // Only 0 matches an exec form that never returned.
    return otest::waitExit(pid) == 42 ? 0 : ENOEXEC;
}

const StartCase kStarts[] = {
    {"execv", [](const char *p, const char *) { return execv(p, probeArgv()); }},
    {"execve", [](const char *p, const char *) { return execve(p, probeArgv(), environ); }},
    {"execvp", [](const char *, const char *f) { return execvp(f, probeArgv()); }},
    {"execvpe", [](const char *, const char *f) { return execvpe(f, probeArgv(), environ); }},
    {"execl", [](const char *p, const char *) { return execl(p, "exec_probe", (char *)nullptr); }},
    {"execle", [](const char *p, const char *) { return execle(p, "exec_probe", (char *)nullptr, environ); }},
    {"execlp", [](const char *, const char *f) { return execlp(f, "exec_probe", (char *)nullptr); }},
    {"fexecve",
     [](const char *p, const char *) {
         int fd = open(p, O_RDONLY);
         return fexecve(fd, probeArgv(), environ);
     }},
    {"posix_spawn",
     [](const char *p, const char *) {
         pid_t pid = -1;
         return spawnAndWait(posix_spawn(&pid, p, nullptr, nullptr, probeArgv(), environ), pid);
     }},
    {"posix_spawnp",
     [](const char *, const char *f) {
         pid_t pid = -1;
         return spawnAndWait(posix_spawnp(&pid, f, nullptr, nullptr, probeArgv(), environ), pid);
     }},
};

}  // namespace

class SupportRefusal : public otest::ScratchTest {};

TEST_F(SupportRefusal, DirectExecutionOfAnI386ProgramWorksOnlyWithoutTheEmulator)
{
    std::string probe = ORVEX_EXEC_PROBE;
    // The probe's folder becomes the child's PATH, so the p-forms find "exec_probe" by name.
    std::string dir = probe.substr(0, probe.rfind('/'));
    bool emulated = !otest::emulator().empty();
    for (const StartCase &c : kStarts) {
        SCOPED_TRACE(c.name);
        std::string errFile = std::string(c.name) + ".err";
        // Flushing before fork keeps buffered output from being written twice by parent and child.
        fflush(stdout);
        fflush(stderr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child's stderr goes to <name>.err in the scratch folder, where the refusal
            // message is read below.
            int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            setenv("PATH", dir.c_str(), 1);
            int r = c.start(probe.c_str(), "exec_probe");
            _exit(r == 0 ? 42 : 100);
        }
        int code = otest::waitExit(pid);
        // Without an emulator every form must run the probe (42); with one, every form must be
        // refused (100).
        EXPECT_EQ(code == 42, !emulated) << "exit " << code;
#ifdef ORVEX_TEST_REFUSES_EXEC
        /* the refusal came from the preloaded library, not from this host's kernel */
        EXPECT_NE(otest::readFile(errFile).find("refuse_exec: " + (c.name[0] == 'f' ? std::string("(descriptor)") : probe)),
                  std::string::npos);
#endif
    }
    /* The same program through the emulator runs. */
    pid_t pid = otest::spawnBuilt(probe, {});
    // spawnBuilt puts the emulator's words first, so the emulator is executed and it runs the
    // probe.
    ASSERT_GT(pid, 0);
    EXPECT_EQ(otest::waitExit(pid), 42);
}
