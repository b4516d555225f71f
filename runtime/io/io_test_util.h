/* Test helpers of the file modules: a folder per test (the tests of a program
   run in parallel in one working directory) and a recorder of raises. */
#ifndef IO_TEST_UTIL_H
#define IO_TEST_UTIL_H

#include "runtime/exc/exc.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace iotest {

inline std::string slurp(const char *path)
{
    std::string s;
    FILE *f = fopen(path, "rb");
    if (!f)
        return "<none>";
    int c;
    while ((c = fgetc(f)) != EOF)
        s += (char)c;
    fclose(f);
    return s;
}

inline void spit(const char *path, const std::string &text)
{
    FILE *f = fopen(path, "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

struct Raised {
    int code;
    int severity;
    std::string text;
    std::string fName;
};

inline std::vector<Raised> &raised()
{
    static std::vector<Raised> r;
    return r;
}

/* Handler hook that records each raise and lets the raiser go on. */
inline void recordRaise()
{
    raised().push_back({exc_vars.code, exc_vars.severity, exc_vars.text ? exc_vars.text : "",
                        exc_vars.fName ? exc_vars.fName : ""});
}

class DirTest : public testing::Test {
protected:
    std::string dir_;
    void (*savedHandler_)(void);
    void SetUp() override
    {
        dir_ = std::string("t_") + testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
               "_" + testing::UnitTest::GetInstance()->current_test_info()->name();
        system(("rm -rf " + dir_ + " && mkdir -p " + dir_).c_str());
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        raised().clear();
        savedHandler_ = exc_vars.handler;
        exc_vars.handler = recordRaise;
        exc_vars.flags = 0;
        exc_vars.code = 0;
    }
    void TearDown() override
    {
        exc_vars.handler = savedHandler_;
        exc_vars.code = 0;
        ASSERT_EQ(chdir(".."), 0);
        system(("chmod -R u+w " + dir_ + " 2>/dev/null; rm -rf " + dir_).c_str());
    }
};

} // namespace iotest

#endif
