/*
 * Checks that platSpawnWait returns a child's exit code and gives -1 for a missing program or a
 * killed child, and that platStdRedirect and platStdRestore send standard output, ours and a
 * child's, into a file and back.
 */
#include "platform/plat_spawn.h"

#include "test/orvex_test.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

TEST(PlatSpawn, RunsAndWaits)
{
    char *ok[] = {(char *)"sh", (char *)"-c", (char *)"exit 7", NULL};
    EXPECT_EQ(platSpawnWait("sh", ok), 7);
    char *none[] = {(char *)"no-such-program-x", NULL};
    EXPECT_EQ(platSpawnWait("no-such-program-x", none), -1);
    // The shell kills itself with signal 9, so it never exits normally and the result is -1.
    char *sig[] = {(char *)"/bin/sh", (char *)"-c", (char *)"kill -9 $$", NULL};
    EXPECT_EQ(platSpawnWait("/bin/sh", sig), -1);
}

TEST(PlatSpawn, RedirectsAndRestoresStandardOutput)
{
    unlink("spawn_out.txt");
    int saved = platStdRedirect(1, "spawn_out.txt", "w");
    ASSERT_GE(saved, 0);
    char *echo[] = {(char *)"echo", (char *)"first", NULL};
    EXPECT_EQ(platSpawnWait("echo", echo), 0);
    printf("from us\n");
    EXPECT_EQ(platStdRestore(1, saved), 0);
    // Mode "a" appends, so the second echo lands after what the file already holds instead of
    // truncating it.
    saved = platStdRedirect(1, "spawn_out.txt", "a");
    ASSERT_GE(saved, 0);
    EXPECT_EQ(platSpawnWait("echo", echo), 0);
    EXPECT_EQ(platStdRestore(1, saved), 0);
    printf("back on the old output\n");
    fflush(stdout);
    EXPECT_EQ(otest::readFile("spawn_out.txt"), "first\nfrom us\nfirst\n");
    EXPECT_EQ(platStdRedirect(1, "no/such/dir/x", "w"), -1);
    EXPECT_EQ(platStdRedirect(0, "no-such-input", "r"), -1);
}

}  // namespace
