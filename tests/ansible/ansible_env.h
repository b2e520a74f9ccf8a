#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

// What the Ansible collection's tests share: a private home and collection
// path for Ansible (so nothing lands in the user's ~/.ansible), and running
// a shell command line with its output kept.

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A single-quoted shell word.
inline std::string ShellWord(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct ShellRun {
    int code;
    std::string out;  // standard output and standard error, in order
};

inline ShellRun RunShell(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return {-1, ""};
    char chunk[4096];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Empty when Ansible's programs are here; otherwise why not.
inline std::string WhyNoAnsible() {
    for (const char* program : {"ansible", "ansible-playbook", "ansible-doc"}) {
        if (RunShell(std::string("command -v ") + program + " >/dev/null").code != 0) {
            return std::string("no ") + program + " here (Debian's ansible-core; scripts/setup installs it)";
        }
    }
    return "";
}

// A folder for one test's Ansible: `collections/ansible_collections/fennick/site`
// is the source tree's collection, `home` stands for the user's home.
class CAnsibleHome {
public:
    explicit CAnsibleHome(const std::string& name)
        : m_dir(std::filesystem::temp_directory_path() / ("fennick-ansible-" + name + "-" + std::to_string(getpid()))) {
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir / "collections/ansible_collections/fennick");
        std::filesystem::create_directories(m_dir / "home");
        std::filesystem::create_symlink(std::string(FENNICK_SOURCE_DIR) + "/ansible",
                                        m_dir / "collections/ansible_collections/fennick/site");
    }
    ~CAnsibleHome() { std::filesystem::remove_all(m_dir); }
    CAnsibleHome(const CAnsibleHome&) = delete;
    CAnsibleHome& operator=(const CAnsibleHome&) = delete;

    const std::filesystem::path& Dir() const { return m_dir; }
    // The environment every Ansible program of the test runs with.
    std::string Env() const {
        return "env HOME=" + ShellWord((m_dir / "home").string()) +
               " ANSIBLE_COLLECTIONS_PATH=" + ShellWord((m_dir / "collections").string()) +
               " ANSIBLE_LOCAL_TEMP=" + ShellWord((m_dir / "home/tmp").string()) +
               " ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0 ANSIBLE_RETRY_FILES_ENABLED=0 LC_ALL=C.UTF-8 ";
    }

private:
    std::filesystem::path m_dir;
};
