/*
 * Tests ResolveRuntimeFolder inside a fresh temporary base folder: it returns the XDG value only
 * for an absolute, private folder, otherwise base + "/fennick-" + uid, created or narrowed to mode
 * 0700, and an empty string when that fallback is a link, a plain file or another user's folder.
 */
#include "shell/runtime_folder.h"

#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class RuntimeFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/fennick-runtime-test-XXXXXX";
        // mkdtemp replaces the XXXXXX in place and creates the folder, so each test gets its own
        // base for TearDown to remove whole.
        m_base = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(m_base); }

    mode_t Mode(const std::string& path) const {
        struct stat info {};
        // lstat does not follow links, and the 07777 mask keeps permission and special bits; a
        // missing path gives 0.
        return lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
    }

    std::string m_base;
};

TEST_F(RuntimeFolderTest, PrivateXdgFolderOrAPrivateFallbackOrNothing) {
    const uid_t uid = getuid();
    const std::string fallback = m_base + "/fennick-" + std::to_string(uid);
    const std::string xdg = m_base + "/xdg";
    struct CASE_T {
        const char* what;
        std::function<void()> prepare;
        const char* xdgValue;
        std::string expected;
    } cases[] = {
        {"a private XDG folder", [&] { mkdir(xdg.c_str(), 0700); }, xdg.c_str(), xdg},
        {"a relative XDG value", [] {}, "run/user", fallback},
        {"a group-writable XDG folder",
         [&] {
             mkdir(xdg.c_str(), 0700);
             // mkdir's mode passes through the umask, which can strip group bits, so chmod sets
             // 0770 explicitly.
             chmod(xdg.c_str(), 0770);
         },
         xdg.c_str(), fallback},
        {"no XDG value: the fallback is made", [] {}, nullptr, fallback},
        {"an open fallback of the user is narrowed",
         [&] {
             mkdir(fallback.c_str(), 0700);
             chmod(fallback.c_str(), 0755);
         },
         nullptr, fallback},
        {"a fallback that is a link is refused",
         [&] {
             mkdir(xdg.c_str(), 0700);
             fs::create_directory_symlink(xdg, fallback);
         },
         nullptr, ""},
        {"a fallback that is a file is refused",
         [&] {
             FILE* f = fopen(fallback.c_str(), "w");
             fclose(f);
         },
         nullptr, ""},
    };
    for (const CASE_T& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with neither folder present, since an earlier case may have made them.
        fs::remove_all(xdg);
        fs::remove_all(fallback);
        c.prepare();
        EXPECT_EQ(ResolveRuntimeFolder(c.xdgValue, m_base, uid), c.expected);
        if (c.expected == fallback) {
            EXPECT_EQ(Mode(fallback), 0700u);
        }
    }
}

TEST_F(RuntimeFolderTest, FallbackOwnedByAnotherUserIsRefused) {
    // Giving a folder to uid 65534 needs chown rights; with uid 0 the fallback is base/fennick-0,
    // which must be rejected as foreign.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    const std::string fallback = m_base + "/fennick-0";
    ASSERT_EQ(mkdir(fallback.c_str(), 0700), 0);
    ASSERT_EQ(chown(fallback.c_str(), 65534, 65534), 0);
    EXPECT_EQ(ResolveRuntimeFolder(nullptr, m_base, 0), "");
}

}  // namespace
