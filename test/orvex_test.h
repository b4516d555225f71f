/* What many tests need: the code a raise carries, a body run in a fresh process,
   the test-data folder, whole-file read and write, a scratch folder per test and
   the host tools the set-up installs.
   Every test program's include path reaches it as "test/orvex_test.h". */
#ifndef ORVEX_TEST_H
#define ORVEX_TEST_H

#include "runtime/exc/exc.h"

#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <setjmp.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <ftw.h>
#include <functional>
#include <string>
#include <vector>

extern char **environ;

namespace otest {

/* ---------------------------------------------------------------- raises */

/* What the raise helpers do with the raise's record (code, file name, text) once
   the frame caught it: end the error as a handler does when it is done with it
   (excDefExit; the pending code is cleared after a normal return too), or keep
   the record for the test to look at. */
enum RaiseRecord { kEndError, kKeepRecord };

/* Runs body, which returns an int, under an exception frame: what body returned,
   or the code it raised with *wasRaised set. A raise jumps over body's frame: body
   keeps no C++ object with a destructor alive across a call that may raise. */
template <class F>
int resultOrRaised(F &&body, bool *wasRaised, RaiseRecord after = kEndError)
{
    excFrameTy fr;
    int code;
    *wasRaised = false;
    fr.prev = exc_vars.innermost;
    exc_vars.innermost = &fr;
    if ((code = setjmp(fr.jb)) == 0) {
        code = body();
        exc_vars.innermost = fr.prev;
        if (after == kEndError)
            exc_vars.code = 0;
    } else {
        *wasRaised = true;
        if (after == kEndError)
            excDefExit(&exc_vars, &fr);
        else
            exc_vars.innermost = fr.prev;
    }
    return code;
}

/* Runs body under an exception frame: the code it raised, or 0 when it returned. */
template <class F>
int raised(F &&body, RaiseRecord after = kEndError)
{
    bool wasRaised;
    int code = resultOrRaised([&] { body(); return 0; }, &wasRaised, after);
    return wasRaised ? code : 0;
}

/* One raise as a handler hook saw it. */
struct Raise {
    int code;
    int severity;
    std::string text;
    std::string fName;
};

inline std::vector<Raise> &raiseLog()
{
    static std::vector<Raise> log;
    return log;
}

/* Handler hook that records each raise and lets the raiser go on (install it in
   exc_vars.handler; RaiseRecorder does that for a test). */
inline void recordRaise()
{
    raiseLog().push_back({exc_vars.code, exc_vars.severity, exc_vars.text ? exc_vars.text : "",
                          exc_vars.fName ? exc_vars.fName : ""});
}

/* While alive, raises are recorded in raiseLog() and return to the raiser. */
class RaiseRecorder {
public:
    RaiseRecorder() : saved_(exc_vars.handler), savedFlags_(exc_vars.flags)
    {
        raiseLog().clear();
        exc_vars.handler = recordRaise;
        exc_vars.flags = 0;
        exc_vars.code = 0;
    }
    ~RaiseRecorder()
    {
        exc_vars.handler = saved_;
        exc_vars.flags = savedFlags_;
        exc_vars.code = 0;
    }
    RaiseRecorder(const RaiseRecorder &) = delete;
    RaiseRecorder &operator=(const RaiseRecorder &) = delete;

private:
    void (*saved_)(void);
    uint8_t savedFlags_;
};

/* ---------------------------------------------------------------- files */

/* The folder of the test's own sources and data (set by the build). */
inline std::string dataDir()
{
    const char *d = getenv("ORVEX_TEST_DATA");
    return d && *d ? d : ".";
}

inline std::string dataPath(const std::string &name) { return dataDir() + "/" + name; }

inline bool fileExists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

/* The whole file as bytes; a missing or unreadable file fails the test and gives "". */
inline std::string readFile(const std::string &path)
{
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        ADD_FAILURE() << "cannot read " << path << ": " << strerror(errno);
        return s;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

/* Writes (replaces) the whole file; a failure fails the test. */
inline void writeFile(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        ADD_FAILURE() << "cannot write " << path << ": " << strerror(errno);
        return;
    }
    if (fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        ADD_FAILURE() << "short write to " << path;
    if (fclose(f) != 0)
        ADD_FAILURE() << "cannot close " << path;
}

inline std::string readFile(const char *path) { return readFile(std::string(path)); }

/* The same for binary data kept in byte vectors. */
inline std::vector<uint8_t> readBytes(const std::string &path)
{
    std::string s = readFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

inline void writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

/* Removes a file or a whole folder tree (read-only parts too). */
inline void removeTree(const std::string &path)
{
    nftw(path.c_str(),
         [](const char *p, const struct stat *, int kind, struct FTW *) {
             if (kind == FTW_DP)
                 rmdir(p);
             else
                 unlink(p);
             return 0;
         },
         16, FTW_DEPTH | FTW_PHYS);
}

/* The current test's name as "Suite.Name". */
inline std::string testName()
{
    const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info();
    return t ? std::string(t->test_suite_name()) + "." + t->name() : std::string("none");
}

/* A fixture whose test runs in a folder of its own, made empty before and removed
   after (the tests of one program run at once in one working directory). */
class ScratchTest : public testing::Test {
protected:
    std::string scratch_;
    std::string home_;

    void SetUp() override
    {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        home_ = cwd;
        std::string leaf = "t_" + testName();
        for (char &c : leaf)
            if (c == '/' || c == '.')
                c = '_';
        // The fresh process of inFreshProcess starts in the parent's folder: it
        // works there too, and the parent cleans up.
        const char *child = getenv("ORVEX_FRESH_CHILD");
        size_t slash = home_.rfind('/');
        if (child && testName() == child && slash != std::string::npos && home_.substr(slash + 1) == leaf) {
            scratch_ = home_;
            home_.erase(slash);
            return;
        }
        scratch_ = home_ + "/" + leaf;
        removeTree(scratch_);
        ASSERT_EQ(mkdir(scratch_.c_str(), 0755), 0) << scratch_;
        ASSERT_EQ(chdir(scratch_.c_str()), 0);
    }
    void TearDown() override
    {
        ASSERT_EQ(chdir(home_.c_str()), 0);
        chmod(scratch_.c_str(), 0755);
        removeTree(scratch_);
    }
};

/* ---------------------------------------------------------------- host tools */

/* A host tool that tools/setup-debian installs, found on the PATH (or by its
   path). A missing one fails the test: it is a broken set-up, never a reason to
   skip. */
inline bool hostTool(const std::string &name)
{
    if (name.find('/') != std::string::npos) {
        if (access(name.c_str(), X_OK) == 0)
            return true;
    } else {
        const char *path = getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        size_t at = 0;
        while (at <= dirs.size()) {
            size_t colon = dirs.find(':', at);
            if (colon == std::string::npos)
                colon = dirs.size();
            std::string dir = dirs.substr(at, colon - at);
            if (access(((dir.empty() ? "." : dir) + "/" + name).c_str(), X_OK) == 0)
                return true;
            at = colon + 1;
        }
    }
    ADD_FAILURE() << name << " is missing: run tools/setup-debian";
    return false;
}

/* A scratch-folder test whose raises are recorded in raiseLog() and return to the
   raiser. */
class RecordingScratchTest : public ScratchTest {
protected:
    RaiseRecorder recorder_;
};

/* ---------------------------------------------------------------- processes */

/* The emulator that runs the build's programs (none where the host runs them); the
   build gives its words separated by '|'. */
#ifndef ORVEX_TEST_EMULATOR
#define ORVEX_TEST_EMULATOR ""
#endif
inline std::vector<std::string> emulator()
{
    std::vector<std::string> words;
    std::string s = ORVEX_TEST_EMULATOR;
    size_t at = 0;
    while (at < s.size()) {
        size_t bar = s.find('|', at);
        if (bar == std::string::npos)
            bar = s.size();
        if (bar > at)
            words.push_back(s.substr(at, bar - at));
        at = bar + 1;
    }
    return words;
}

/* Starts a program of the build (through the emulator where there is one) with
   argv[0] = path; returns the child's pid, or -1. Extra environment entries
   ("NAME=value") are added to the current environment. */
inline pid_t spawnBuilt(const std::string &path, const std::vector<std::string> &args,
                        const std::vector<std::string> &extraEnv = {})
{
    std::vector<std::string> words = emulator();
    words.push_back(path);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envs(extraEnv);
    std::vector<char *> envp;
    for (auto &e : envs)
        envp.push_back(const_cast<char *>(e.c_str()));
    for (char **e = environ; *e; e++)
        envp.push_back(*e);
    envp.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

/* Waits for a child: its exit code, 128 + the signal that ended it, or -1. */
inline int waitExit(pid_t pid)
{
    int st;
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFEXITED(st))
        return WEXITSTATUS(st);
    if (WIFSIGNALED(st))
        return 128 + WTERMSIG(st);
    return -1;
}

/* This test program's own path (qemu answers the guest program for /proc/self/exe). */
inline std::string selfPath()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "";
    buf[n] = 0;
    return buf;
}

/* Runs body in a fresh process: the test program started again (through the
   emulator where the build has one) with only the current test selected, so every
   static of the library starts afresh. The child's failures fail the test here. In
   the child, the test runs again up to the call, body runs and the child ends with
   its verdict; the code after the call runs only in the parent. */
inline void inFreshProcess(const std::function<void()> &body)
{
    const char *child = getenv("ORVEX_FRESH_CHILD");
    if (child && testName() == child) {
        body();
        fflush(stdout);
        fflush(stderr);
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    std::string self = selfPath();
    ASSERT_FALSE(self.empty());
    fflush(stdout);
    fflush(stderr);
    pid_t pid = spawnBuilt(self, {"--gtest_filter=" + testName(), "--gtest_also_run_disabled_tests"},
                           {"ORVEX_FRESH_CHILD=" + testName()});
    ASSERT_GT(pid, 0) << "cannot start " << self;
    EXPECT_EQ(waitExit(pid), 0) << "the fresh process of " << testName() << " failed (its output is above)";
}

}  // namespace otest

#endif
