#pragma once

#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "tests/ansible/ansible_env.h"

// scripts/sites-lab for a test or a benchmark: building sites in network
// namespaces, each with an SSH server, fennickctl and fennick-devsim on its
// own device segment, and ansible-playbook run in the office namespace with
// the source tree's collection. Up brings it up, the destructor removes it.

// Empty when the sites lab can run here; otherwise why not.
inline std::string WhyNoSitesLab() {
    if (geteuid() != 0) return "the sites lab needs root (network namespaces, sshd)";
    const std::string ansible = WhyNoAnsible();
    if (!ansible.empty()) return ansible;
    if (access("/usr/sbin/sshd", X_OK) != 0)
        return "no /usr/sbin/sshd here (openssh-server; scripts/setup installs it)";
    if (RunShell("command -v ip >/dev/null").code != 0) return "no ip (iproute2) here";
    return "";
}

// One site's line of a play's recap.
struct RECAP_T {
    int ok = -1, changed = -1, unreachable = -1, failed = -1;
};

// The recap's counts per host.
inline std::map<std::string, RECAP_T> ParseRecap(const std::string& output) {
    std::map<std::string, RECAP_T> recap;
    const size_t start = output.rfind("PLAY RECAP");
    if (start == std::string::npos) return recap;
    const std::regex line(R"((\S+)\s*:\s*ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+failed=(\d+))");
    const std::string tail = output.substr(start);
    for (auto it = std::sregex_iterator(tail.begin(), tail.end(), line); it != std::sregex_iterator(); ++it) {
        recap[(*it)[1]] = {std::stoi((*it)[2]), std::stoi((*it)[3]), std::stoi((*it)[4]), std::stoi((*it)[5])};
    }
    return recap;
}

class CSitesLab {
public:
    CSitesLab() = default;
    ~CSitesLab() { Down(); }
    CSitesLab(const CSitesLab&) = delete;
    CSitesLab& operator=(const CSitesLab&) = delete;

    // `sites` sites of `devices` simulated devices each; false (with `why`) when it could not.
    bool Up(const std::string& prefix, int sites, int devices, const std::string& bin, std::string& why) {
        m_name = prefix + std::to_string(getpid() % 100000);
        const ShellRun up = RunShell(Script() + " up " + m_name + " --sites " + std::to_string(sites) + " --devices " +
                                     std::to_string(devices) + " --bin " + ShellWord(bin));
        if (up.code != 0) {
            why = up.out;
            m_name.clear();
            return false;
        }
        std::stringstream lines(up.out);
        for (std::string line; std::getline(lines, line);) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos) m_values[line.substr(0, eq)] = line.substr(eq + 1);
        }
        m_sites = sites;
        return true;
    }
    void Down() {
        if (m_name.empty()) return;
        RunShell(Script() + " down " + m_name);
        m_name.clear();
    }

    std::string Value(const std::string& key) const {
        const auto found = m_values.find(key);
        return found == m_values.end() ? "" : found->second;
    }
    std::filesystem::path Dir() const { return Value("SITES_DIR"); }
    std::filesystem::path Inventory() const { return Dir() / "inventory"; }
    std::filesystem::path StatePath(int site) const { return Value("SITE" + std::to_string(site) + "_STATE"); }
    nlohmann::json State(int site) const { return nlohmann::json::parse(ReadText(StatePath(site))); }
    int Sites() const { return m_sites; }

    bool StopSsh(int site) { return RunShell(Script() + " ssh-stop " + m_name + " " + std::to_string(site)).code == 0; }

    // ansible-playbook in the office, with the lab's inventory and `extra` arguments.
    ShellRun Playbook(const CAnsibleHome& home, const std::string& playbook, const std::string& extra = "",
                      const std::string& env = "") const {
        return RunShell("cd " + ShellWord(Dir().string()) + " && ip netns exec " + Value("SITES_OFFICE_NS") + " " +
                        home.Env() + "ANSIBLE_CONFIG=" + ShellWord((Dir() / "ansible.cfg").string()) + " " + env +
                        " ansible-playbook -i " + ShellWord((Inventory() / "hosts.yml").string()) + " " +
                        ShellWord(playbook) + " " + extra);
    }

private:
    static std::string Script() { return std::string(FENNICK_SOURCE_DIR) + "/scripts/sites-lab"; }

    std::string m_name;
    int m_sites = 0;
    std::map<std::string, std::string> m_values;
};
