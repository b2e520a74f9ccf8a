/*
 * Starts instance_child with "hold" in a temporary folder as the running copy, then starts fennick
 * in the same folder. A plain start must exit 0 and make the running copy print "activated";
 * --version must print the version line and exit 0.
 */
#include <filesystem>

#include "tests/shell/instance_child_process.h"

#include <gtest/gtest.h>

namespace {

TEST(FennickMainTest, ASecondStartBringsTheRunningCopyForwardAndEndsWithZero) {
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array; the inner
    // block ends the CChildProcess objects before the folder is removed.
    char pattern[] = "/tmp/fennick-main-test-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    {
        CChildProcess running("instance_child", {"hold"}, folder);
        // rfind at position 0 checks only that the first line begins with "check=1".
        ASSERT_EQ(running.ReadLine().rfind("check=1", 0), 0u);
        running.Send("ready");
        ASSERT_EQ(running.ReadLine(), "ok ready");

        CChildProcess second("fennick", {}, folder);
        EXPECT_EQ(second.Wait(), 0);
        EXPECT_EQ(running.ReadLine(), "activated");
    }
    std::filesystem::remove_all(folder);
}

TEST(FennickMainTest, VersionIsPrintedWithoutTouchingTheRunningCopy) {
    char pattern[] = "/tmp/fennick-main-test-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    {
        CChildProcess running("instance_child", {"hold"}, folder);
        ASSERT_EQ(running.ReadLine().rfind("check=1", 0), 0u);
        CChildProcess version("fennick", {"--version"}, folder);
        EXPECT_EQ(version.ReadLine(), std::string("fennick ") + FENNICK_VERSION_TEXT);
        EXPECT_EQ(version.Wait(), 0);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
