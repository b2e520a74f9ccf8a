// Where SystemSetting.ini is read and written, decided by real folders and
// permissions. Each case runs in a child process with its own environment
// and, when the test runs as root, as an ordinary user (nobody), so folder
// permissions apply as they do for a user of an installed package.
#include "transport/net_settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "shell/file_helpers.h"
#include "shell/ini_file.h"
#include "shell/text_helpers.h"

namespace fs = std::filesystem;

namespace {

// The user and group a root-run test switches to for User cases, so that folder permission bits
// hold for the child as they do for an ordinary user.
constexpr uid_t NOBODY = 65534;

// Who picks the identity the child process runs as; Root cases keep uid and gid 0.
enum class Who { User, Root };
// ExpectedFolder turns each Place into a path under the case folder.
enum class Place { ProgramConfig, Xdg, HomeConfig };

// One row of the table: how Prepare lays out folders and environment, and what resolving, reading
// and writing must then produce.
struct CASE_T {
    const char* what;
    Who who;
    mode_t configMode;       // 0: no config/ folder at all
    bool configOwnedByRoot;  // else owned by the user of the case
    bool xdgSet;             // XDG_CONFIG_HOME = <case>/xdg
    const char* xdgValue;    // used when !xdgSet (nullptr: unset)
    bool userFileExists;     // a SystemSetting.ini in the expected user folder beforehand
    // Mode of <case>/home, applied after any user file is planted there; 0500 stops the user from
    // making .config inside it, which is how the failing-write case is built.
    mode_t homeMode;
    // The Place whose folder must hold SystemSetting.ini; Prepare also plants the user's file
    // there when userFileExists is set.
    Place expected;
    // True means WriteNetSetting must return 0 and the new IP must be readable back; false means
    // -1 and nothing readable.
    bool writeSucceeds;
};

// What the child reports, parsed by RunAs from its newline-separated output in the order the child
// wrote it.
struct OUTCOME_T {
    std::string path;
    // Whether the settings folder existed after the path was resolved but before anything was
    // written.
    bool folderBeforeWrite = false;
    std::string readIp;
    int writeResult = 0;
    std::string ipAfterWrite;
    // Permission bits of the settings folder after the write, or 0 when stat failed.
    mode_t folderMode = 0;
};

// Everything before the last slash, so "/a/b/SystemSetting.ini" gives "/a/b"; with no slash, rfind
// gives npos and the whole string comes back.
std::string FolderOf(const std::string& file) { return file.substr(0, file.rfind('/')); }

// Masks with 07777 so results compare directly with values such as 0700; a failed stat also yields
// 0.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class NetSettingsLocationTest : public ::testing::Test {
protected:
    // mkdtemp replaces the X's in place and makes the folder 0700; opening it to 0755 lets nobody
    // reach its case folders when the test runs as root.
    void SetUp() override {
        char pattern[] = "/tmp/fennick-settings-location-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_base = pattern;
        chmod(m_base.c_str(), 0755);
    }
    // The error_code overloads keep teardown from throwing, even when m_base is gone or a folder
    // cannot be read.
    void TearDown() override {
        // Folders made read-only for a case must be opened again before removal.
        std::error_code ignored;
        // increment(ignored) ends the walk on an unreadable folder instead of throwing.
        for (auto it = fs::recursive_directory_iterator(m_base, ignored); it != fs::recursive_directory_iterator();
             it.increment(ignored)) {
            if (it->is_directory(ignored)) chmod(it->path().c_str(), 0700);
        }
        fs::remove_all(m_base, ignored);
    }

    // Checks the effective uid, the one permission checks use.
    static bool IsRoot() { return geteuid() == 0; }
    // The user a case runs as: nobody when the test is root, else the test's own user.
    static uid_t CaseUser(Who who) { return who == Who::Root ? 0 : (IsRoot() ? NOBODY : getuid()); }
    // Mirrors CaseUser for the group, so the child's group matches the owner group Prepare gives
    // the folders.
    static gid_t CaseGroup(Who who) { return who == Who::Root ? 0 : (IsRoot() ? NOBODY : getgid()); }

    // Lays out <case>/program/config, <case>/home and <case>/xdg as the case says.
    std::string Prepare(const CASE_T& c, int index) {
        // Each case gets its own case<index> folder, so no case sees another's files.
        const std::string root = m_base + "/case" + std::to_string(index);
        const uid_t uid = CaseUser(c.who);
        const gid_t gid = CaseGroup(c.who);
        // The empty entry creates the case folder itself; all four get 0755 so nobody can pass
        // through them once ownership changes.
        for (const char* sub : {"", "/program", "/home", "/xdg"}) {
            fs::create_directories(root + sub);
            chmod((root + sub).c_str(), 0755);
        }
        const std::string config = root + "/program/config";
        // With configMode 0, config/ and its file are never made, so the program-folder candidate
        // does not exist.
        if (c.configMode != 0) {
            fs::create_directories(config);
            // The program folder's own file, which must not be read when the file lives elsewhere.
            std::ofstream(config + "/SystemSetting.ini") << "[NET_CONN_SETTING]\nIP=198.51.100.1\n";
        }
        // Planted after the program file with a different IP, so the IP read back tells which file
        // was used.
        if (c.userFileExists) {
            const std::string folder = ExpectedFolder(c, root);
            fs::create_directories(folder);
            std::ofstream(folder + "/SystemSetting.ini") << "[NET_CONN_SETTING]\nIP=203.0.113.9\n";
        }
        // Ownership changes only as root; otherwise everything stays the test user's, which is why
        // cases that need root-owned folders are skipped.
        if (IsRoot()) {
            for (const auto& entry : fs::recursive_directory_iterator(root)) {
                // A prefix test, true for config/ itself and everything beneath it.
                const bool inConfig = entry.path().string().rfind(config, 0) == 0;
                const bool rootOwned = inConfig && c.configOwnedByRoot;
                // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in
                // functions returning void.
                EXPECT_EQ(lchown(entry.path().c_str(), rootOwned ? 0 : uid, rootOwned ? 0 : gid), 0);
            }
            // The directory iterator never yields its starting folder, so the case folder is
            // chowned on its own.
            EXPECT_EQ(lchown(root.c_str(), uid, gid), 0);
        }
        // Modes come last because files and folders had to be created inside these folders while
        // they were still writable.
        if (c.configMode != 0) chmod(config.c_str(), c.configMode);
        chmod((root + "/home").c_str(), c.homeMode);
        // The case user owns xdg/, so 0700 still lets it create fennick/ there.
        chmod((root + "/xdg").c_str(), 0700);
        return root;
    }

    // Used both by Prepare to plant the user's file and by the test to check the path the child
    // resolved.
    static std::string ExpectedFolder(const CASE_T& c, const std::string& root) {
        switch (c.expected) {
        case Place::ProgramConfig:
            return root + "/program/config";
        case Place::Xdg:
            return root + "/xdg/fennick";
        case Place::HomeConfig:
            return root + "/home/.config/fennick";
        }
        return "";
    }

    // Resolves, reads and writes the settings in a child process as the case's user.
    static OUTCOME_T RunAs(const CASE_T& c, const std::string& root) {
        // The child reports through a pipe because expectations recorded in a forked child never
        // reach the parent's test results.
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const uid_t uid = CaseUser(c.who);
            // The identity is switched only when needed; supplementary groups and the gid go
            // first, since after setuid to nobody the process may no longer change them. Exit
            // status 3 marks that failure.
            if (geteuid() != uid) {
                if (setgroups(0, nullptr) != 0 || setgid(CaseGroup(c.who)) != 0 || setuid(uid) != 0) _exit(3);
            }
            // The environment is changed only in the child, so the parent's stays the same from
            // case to case.
            setenv("HOME", (root + "/home").c_str(), 1);
            if (c.xdgSet) {
                setenv("XDG_CONFIG_HOME", (root + "/xdg").c_str(), 1);
            } else if (c.xdgValue != nullptr) {
                setenv("XDG_CONFIG_HOME", c.xdgValue, 1);
            } else {
                unsetenv("XDG_CONFIG_HOME");
            }
            // Makes <case>/program the program folder, so its config/ is the program-folder
            // candidate.
            OverrideModulePath(Utf8ToWideString(root + "/program"));
            const std::string path = WideToUtf8String(GetNetSettingPath());
            std::ostringstream out;
            // The folder's existence is printed as 1 or 0 and the IP is read before any write; the
            // parent parses these lines in this same order.
            out << path << '\n' << fs::exists(FolderOf(path)) << '\n' << WideToUtf8String(ReadNetSetting().IP) << '\n';
            out << WriteNetSetting({L"eth0", L"eth0", L"192.0.2.7"}) << '\n';
            // Read straight from the resolved file, independently of ReadNetSetting, to show what
            // the write stored.
            out << WideToUtf8String(ReadIniString(Utf8ToWideString(path), L"NET_CONN_SETTING", L"IP", L"", 100))
                << '\n';
            out << ModeOf(FolderOf(path)) << '\n';
            const std::string text = out.str();
            const bool written = write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
            // _exit skips atexit handlers and the parent's copied test state; status 4 marks a
            // short pipe write.
            _exit(written ? 0 : 4);
        }
        // The parent closes its write end so that read sees end-of-file once the child exits.
        close(fds[1]);
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        // The pipe is drained before waiting, so a child with a lot of output cannot block on a
        // full pipe while the parent waits.
        waitpid(pid, &status, 0);
        // A non-zero status is 3 for a failed identity switch, 4 for a short write, or a signal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        OUTCOME_T outcome;
        std::istringstream in(text);
        std::string line;
        std::getline(in, outcome.path);
        std::getline(in, line);
        outcome.folderBeforeWrite = line == "1";
        std::getline(in, outcome.readIp);
        std::getline(in, line);
        // -99 marks a line the child never wrote, so it can match neither 0 nor -1.
        outcome.writeResult = line.empty() ? -99 : std::stoi(line);
        std::getline(in, outcome.ipAfterWrite);
        std::getline(in, line);
        outcome.folderMode = line.empty() ? 0 : static_cast<mode_t>(std::stoul(line));
        return outcome;
    }

    std::string m_base;
};

TEST_F(NetSettingsLocationTest, ProgramFolderWhenWritableElseTheUsersConfigFolder) {
    const CASE_T cases[] = {
        {"writable program folder (a build tree)", Who::User, 0755, false, true, nullptr, false, 0700,
         Place::ProgramConfig, true},
        {"read-only program folder, no user file yet", Who::User, 0555, false, true, nullptr, false, 0700, Place::Xdg,
         true},
        {"read-only program folder, the user's file exists", Who::User, 0555, false, true, nullptr, true, 0700,
         Place::Xdg, true},
        {"program folder of root (an installed package)", Who::User, 0755, true, true, nullptr, false, 0700, Place::Xdg,
         true},
        {"no program config/ folder", Who::User, 0, false, true, nullptr, false, 0700, Place::Xdg, true},
        {"no XDG_CONFIG_HOME", Who::User, 0555, false, false, nullptr, false, 0700, Place::HomeConfig, true},
        {"empty XDG_CONFIG_HOME", Who::User, 0555, false, false, "", false, 0700, Place::HomeConfig, true},
        {"relative XDG_CONFIG_HOME", Who::User, 0555, false, false, "xdg", false, 0700, Place::HomeConfig, true},
        {"no XDG_CONFIG_HOME, the user's file exists", Who::User, 0555, false, false, nullptr, true, 0700,
         Place::HomeConfig, true},
        {"the user's folder cannot be made", Who::User, 0555, false, false, nullptr, false, 0500, Place::HomeConfig,
         false},
        {"root, the build tree's config/", Who::Root, 0755, true, true, nullptr, false, 0700, Place::ProgramConfig,
         true},
        {"root, a config/ that grants nobody a write", Who::Root, 0555, true, true, nullptr, false, 0700, Place::Xdg,
         true},
    };
    // Incremented before use, so folders are named case1, case2 and so on.
    int index = 0;
    for (const CASE_T& c : cases) {
        SCOPED_TRACE(c.what);
        ++index;
        // Cases run by root, or with a folder of root's, need root to set them up.
        if ((c.who == Who::Root || c.configOwnedByRoot) && !IsRoot()) continue;
        const std::string root = Prepare(c, index);
        const OUTCOME_T outcome = RunAs(c, root);
        const std::string folder = ExpectedFolder(c, root);
        EXPECT_EQ(outcome.path, folder + "/SystemSetting.ini");
        // Naming the file creates nothing; the first write does.
        EXPECT_EQ(outcome.folderBeforeWrite, c.expected == Place::ProgramConfig || c.userFileExists);
        // The program file's IP appears only for ProgramConfig, the planted user file's only when
        // it exists, and otherwise nothing, since no file exists yet.
        const char* expectedRead = c.expected == Place::ProgramConfig ? "198.51.100.1"
                                   : c.userFileExists                 ? "203.0.113.9"
                                                                      : "";
        EXPECT_EQ(outcome.readIp, expectedRead);
        if (c.writeSucceeds) {
            EXPECT_EQ(outcome.writeResult, 0);
            EXPECT_EQ(outcome.ipAfterWrite, "192.0.2.7");
            // Checked only when the write itself created the folder; folders that already existed
            // keep the modes Prepare gave them.
            if (c.expected != Place::ProgramConfig && !c.userFileExists) {
                EXPECT_EQ(outcome.folderMode, 0700u);
            }
        } else {
            EXPECT_EQ(outcome.writeResult, -1);
            EXPECT_EQ(outcome.ipAfterWrite, "");
        }
        // The program folder's file is changed only when it is the settings file.
        if (c.configMode != 0) {
            // Read from the parent after the child exits, to show what the child left in the
            // program folder's file.
            const std::wstring programFile = Utf8ToWideString(root + "/program/config/SystemSetting.ini");
            EXPECT_EQ(ReadIniString(programFile, L"NET_CONN_SETTING", L"IP", L"", 100),
                      c.expected == Place::ProgramConfig ? L"192.0.2.7" : L"198.51.100.1");
        }
    }
}

}  // namespace
