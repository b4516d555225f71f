/* The shared test support works on this host, emulated or not. */
#include "test/orvex_test.h"

namespace {

int g_counter = 0;   /* a static the fresh process must see at its start value */

}  // namespace

TEST(Support, RaisedGivesTheCodeAndClearsIt)
{
    EXPECT_EQ(otest::raised([] { _excRaise(-17); }), -17);
    EXPECT_EQ(exc_vars.code, 0);
    EXPECT_EQ(exc_vars.innermost, nullptr);
    EXPECT_EQ(otest::raised([] {}), 0);
}

TEST(Support, RecorderLetsTheRaiserGoOn)
{
    otest::RaiseRecorder rec;
    EXPECT_EQ(_excRaise(-2), -2);
    ASSERT_EQ(otest::raiseLog().size(), 1u);
    EXPECT_EQ(otest::raiseLog()[0].code, -2);
}

TEST(Support, DataFolderHoldsThisSource)
{
    EXPECT_TRUE(otest::fileExists(otest::dataPath("support_test.cpp")));
}

class SupportScratch : public otest::ScratchTest {};

TEST_F(SupportScratch, FilesRoundTripInAnEmptyFolder)
{
    EXPECT_FALSE(otest::fileExists("a.bin"));
    std::string bytes("a\0b\r\n", 5);
    otest::writeFile("a.bin", bytes);
    EXPECT_EQ(otest::readFile("a.bin"), bytes);
}

TEST(Support, FreshProcessIsAnotherProcessWhoseChangesStayThere)
{
    /* The test body runs again in the child up to the call: the first setting wins. */
    setenv("SUPPORT_PARENT_PID", std::to_string(getpid()).c_str(), 0);
    g_counter++;
    otest::inFreshProcess([] {
        EXPECT_NE(std::to_string(getpid()), getenv("SUPPORT_PARENT_PID"));
        EXPECT_EQ(g_counter, 1);
        g_counter = 7;
    });
    EXPECT_EQ(g_counter, 1);
}

TEST(Support, FreshProcessFailureFailsTheParent)
{
    if (getenv("ORVEX_FRESH_CHILD")) {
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
