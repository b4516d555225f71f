#include "engine/io/exc.h"

#include "test/orvex_test.h"

#include <thread>

namespace {

/* Run only in a child process: an engine exception escapes a thread. */
TEST(HardExcChild, DISABLED_ExceptionEscapesAThread)
{
    std::thread([] { throw zelt::Exc(__FILE__, __LINE__, "test::Thread. Escaped with %d.", 42); }).join();
}

class HardExc : public otest::ScratchTest {};

TEST_F(HardExc, EscapedExceptionIsReportedWithItsText)
{
    // The child inherits a standard error that goes to a file.
    fflush(stderr);
    int saved = dup(2);
    int fd = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    dup2(fd, 2);
    close(fd);
    pid_t pid = otest::spawnBuilt(otest::selfPath(), {"--gtest_filter=HardExcChild.DISABLED_ExceptionEscapesAThread",
                                                      "--gtest_also_run_disabled_tests"});
    dup2(saved, 2);
    close(saved);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(otest::waitExit(pid), 128 + SIGABRT);
    std::string err = otest::readFile("err.txt");
    EXPECT_NE(err.find("Exception: test::Thread. Escaped with 42.\n"), std::string::npos) << err;
}

}  // namespace
