/*
 * Checks that the module path is the running executable's folder, taken from /proc/self/exe, and
 * that file names are joined onto it with a slash.
 */
#include "shell/file_helpers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "shell/text_helpers.h"

TEST(FileHelpersTest, ModulePathIsTheExecutablesFolder) {
    char buffer[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", buffer, sizeof buffer - 1), 0);
    std::string exe(buffer);
    const std::wstring expected = Utf8ToWideString(exe.substr(0, exe.rfind('/')));
    EXPECT_EQ(GetModulePath(), expected);
    EXPECT_EQ(GetModuleFilePath(L"config/ModelName.ini"), expected + L"/config/ModelName.ini");
    EXPECT_TRUE(FileExists(GetModulePath()));
    EXPECT_FALSE(FileExists(GetModuleFilePath(L"no-such-file")));

    // While an override is set, file paths are built on the given folder instead.
    OverrideModulePath(L"/tmp");
    EXPECT_EQ(GetModuleFilePath(L"x"), L"/tmp/x");
    // An empty override returns to the executable's own folder.
    OverrideModulePath(L"");
    EXPECT_EQ(GetModulePath(), expected);
}
