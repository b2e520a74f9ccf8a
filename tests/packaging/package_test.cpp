// The Debian package as dpkg sees it: its files (dpkg-deb -c) and its control
// data (dpkg-deb -I). scripts/package builds it; without it the test skips.
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

struct ENTRY_T {
    std::string mode;    // as tar lists it, e.g. "-rwxr-xr-x"
    std::string target;  // of a link
};

// Standard output of a command, and whether it ended with 0.
bool RunCommand(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class PackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(m_deb)) GTEST_SKIP() << "no " << m_deb << " (scripts/package builds it)";
        std::string ignored;
        if (!RunCommand("command -v dpkg-deb", ignored)) GTEST_SKIP() << "no dpkg-deb on this system";
    }

    // "./usr/bin/fennick" -> mode and link target, from dpkg-deb -c.
    std::map<std::string, ENTRY_T> Files() const {
        std::string listing;
        EXPECT_TRUE(RunCommand("dpkg-deb -c '" + m_deb + "'", listing));
        std::map<std::string, ENTRY_T> files;
        std::istringstream lines(listing);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string mode, owner, size, date, time, path, arrow, target;
            fields >> mode >> owner >> size >> date >> time >> path >> arrow >> target;
            if (path.size() > 1 && path.back() == '/') path.pop_back();
            files[path] = {mode, arrow == "->" ? target : ""};
        }
        return files;
    }

    std::string Info(const std::string& what = "") const {
        std::string info;
        EXPECT_TRUE(RunCommand("dpkg-deb -I '" + m_deb + "' " + what, info));
        return info;
    }

    // One file's content from the package (gunzipped when its name ends in .gz).
    std::string Content(const std::string& path) const {
        std::string content;
        const std::string unzip = path.size() > 3 && path.substr(path.size() - 3) == ".gz" ? " | gzip -dc" : "";
        EXPECT_TRUE(RunCommand("dpkg-deb --fsys-tarfile '" + m_deb + "' | tar -xOf - '" + path + "'" + unzip, content))
            << path;
        return content;
    }

    const std::string m_deb = FENNICK_PACKAGE_FILE;
};

TEST_F(PackageTest, FilesAreTheProgramFolderLinksAndDesktopPlaces) {
    const std::map<std::string, ENTRY_T> files = Files();
    const std::string programs[] = {"fennick", "fennickctl", "fennick-logview", "fennick-devsim"};
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        ASSERT_TRUE(files.count("./usr/lib/fennick/" + program));
        EXPECT_EQ(files.at("./usr/lib/fennick/" + program).mode, "-rwxr-xr-x");
        ASSERT_TRUE(files.count("./usr/bin/" + program));
        EXPECT_EQ(files.at("./usr/bin/" + program).mode[0], 'l');
        EXPECT_EQ(files.at("./usr/bin/" + program).target, "../lib/fennick/" + program);
    }
    const char* data[] = {
        "./usr/lib/fennick/config/ModelName.ini",
        "./usr/lib/fennick/skin/NetWorkDlg.ui",
        "./usr/lib/fennick/skin/style.qss",
        "./usr/lib/fennick/skin/img/icon.png",
        "./usr/lib/fennick/Tools-Install/install-pcap.sh",
        "./usr/share/applications/org.example.fennick.desktop",
        "./usr/share/metainfo/org.example.fennick.metainfo.xml",
        "./usr/share/icons/hicolor/256x256/apps/fennick.png",
        "./usr/share/man/man1/fennick.1.gz",
        "./usr/share/man/man1/fennickctl.1.gz",
        "./usr/share/man/man1/fennick-logview.1.gz",
        "./usr/share/man/man1/fennick-devsim.1.gz",
        "./usr/share/bash-completion/completions/fennickctl",
        "./usr/share/doc/fennick/copyright",
        "./usr/share/doc/fennick/changelog.gz",
        "./usr/share/lintian/overrides/fennick",
    };
    for (const char* path : data) EXPECT_TRUE(files.count(path)) << path;
    // No user may write the installed config/, so settings go to each user's folder.
    ASSERT_TRUE(files.count("./usr/lib/fennick/config"));
    EXPECT_EQ(files.at("./usr/lib/fennick/config").mode, "dr-xr-xr-x");

    for (const auto& [path, entry] : files) {
        // Everything under /usr; no settings file of a build, no tests or benchmarks.
        EXPECT_TRUE(path == "." || path == "./usr" || path.rfind("./usr/", 0) == 0) << path;
        EXPECT_EQ(path.find("SystemSetting.ini"), std::string::npos) << path;
        EXPECT_EQ(path.find("_test"), std::string::npos) << path;
        EXPECT_EQ(path.find("_bench"), std::string::npos) << path;
    }
}

TEST_F(PackageTest, ControlDataHasComputedDependenciesAndTheCapabilityStep) {
    const std::string info = Info();
    EXPECT_NE(info.find("Package: fennick\n"), std::string::npos) << info;
    EXPECT_NE(info.find(std::string("Version: ") + FENNICK_PACKAGE_VERSION + "\n"), std::string::npos) << info;

    const size_t start = info.find(" Depends: ");
    ASSERT_NE(start, std::string::npos) << info;
    const std::string depends = info.substr(start, info.find('\n', start) - start);
    // Computed from the programs' shared libraries, with the versions they need.
    const char* libraries[] = {"libc6 (>= ",          "libpcap0.8 (>= ", "libssl3 (>= ",   "libtinyxml2-",
                               "libqt6widgets6 (>= ", "libqt6gui6 (>= ", "libstdc++6 (>= "};
    for (const char* library : libraries) EXPECT_NE(depends.find(library), std::string::npos) << library << depends;
    EXPECT_NE(depends.find("libcap2-bin"), std::string::npos) << depends;

    const std::string postinst = Info("postinst");
    EXPECT_NE(postinst.find("setcap cap_net_raw,cap_net_admin,cap_net_bind_service+ep"), std::string::npos) << postinst;
    EXPECT_NE(postinst.find("for program in fennick fennickctl;"), std::string::npos) << postinst;
}

// The release records a Debian user and a software centre read name the version
// the package is built as: the changelog's newest entry and the AppStream
// metadata's newest release (both written by hand, so a new version needs both).
TEST_F(PackageTest, ChangelogAndAppStreamReleaseNameThePackageVersion) {
    const std::string version = FENNICK_PACKAGE_VERSION;
    const std::string changelog = Content("./usr/share/doc/fennick/changelog.gz");
    EXPECT_EQ(changelog.substr(0, changelog.find('\n')), "fennick (" + version + ") unstable; urgency=medium");

    const std::string metainfo = Content("./usr/share/metainfo/org.example.fennick.metainfo.xml");
    const std::string newest = "<release version=\"" + version + "\"";
    const size_t release = metainfo.find("<release ");
    ASSERT_NE(release, std::string::npos) << metainfo;
    EXPECT_EQ(metainfo.substr(release, newest.size()), newest);
    // The desktop entry the metadata launches is the one installed.
    EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">org.example.fennick.desktop</launchable>"),
              std::string::npos);
}

}  // namespace

// The Ansible collection lies where Debian's ansible-core looks for
// collections, and Ansible finds every module of it there: the package's
// tree is unpacked and ansible-doc pointed at its collection folder.
TEST_F(PackageTest, TheAnsibleCollectionIsWhereDebiansAnsibleFindsIt) {
    const std::map<std::string, ENTRY_T> files = Files();
    const std::string root = "./usr/share/ansible/collections/ansible_collections/fennick/site/";
    const char* collection[] = {"galaxy.yml",
                                "meta/runtime.yml",
                                "plugins/module_utils/fennickctl.py",
                                "plugins/doc_fragments/fennickctl.py",
                                "plugins/action/plan.py",
                                "plugins/action/export.py",
                                "roles/commission/tasks/main.yml",
                                "roles/commission/meta/argument_specs.yml"};
    for (const char* path : collection) EXPECT_TRUE(files.count(root + path)) << path;
    const std::string modules[] = {"facts", "static_ip", "plan", "revert", "export"};
    for (const std::string& module : modules) {
        ASSERT_TRUE(files.count(root + "plugins/modules/" + module + ".py")) << module;
        EXPECT_EQ(files.at(root + "plugins/modules/" + module + ".py").mode, "-rw-r--r--") << module;
    }
    EXPECT_TRUE(files.count("./usr/share/doc/fennick/examples/many-sites/commission.yml"));
    for (const auto& [path, entry] : files) EXPECT_EQ(path.find("__pycache__"), std::string::npos) << path;

    const std::string info = Info();
    const size_t suggests = info.find(" Suggests: ");
    ASSERT_NE(suggests, std::string::npos) << info;
    EXPECT_NE(info.substr(suggests, info.find('\n', suggests) - suggests).find("ansible-core"), std::string::npos);

    std::string ignored;
    if (!RunCommand("command -v ansible-doc", ignored)) GTEST_SKIP() << "no ansible-doc here (ansible-core)";
    const fs::path tree = fs::temp_directory_path() / ("fennick-package-tree-" + std::to_string(getpid()));
    fs::create_directories(tree / "home");
    ASSERT_TRUE(RunCommand("dpkg-deb -x '" + m_deb + "' '" + tree.string() + "'", ignored));
    std::string listed;
    EXPECT_TRUE(RunCommand("HOME='" + (tree / "home").string() + "' ANSIBLE_COLLECTIONS_PATH='" +
                               (tree / "usr/share/ansible/collections").string() + "' ansible-doc -l fennick.site 2>&1",
                           listed))
        << listed;
    for (const std::string& module : modules) {
        EXPECT_NE(listed.find("fennick.site." + module + " "), std::string::npos) << module << "\n" << listed;
    }
    fs::remove_all(tree);
}
