#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// What the lab benchmarks share: finding scripts/lab and stepping the calling
// thread into one of a lab's namespaces.

// FENNICK_LAB_SCRIPT, else scripts/lab found upwards from the executable's folder.
inline std::string FindLabScript() {
    if (const char* path = getenv("FENNICK_LAB_SCRIPT")) return path;
    char exe[4096] = {};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return "";
    std::string dir = exe;
    while (!dir.empty()) {
        dir.resize(dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/'));
        if (access((dir + "/scripts/lab").c_str(), X_OK) == 0) return dir + "/scripts/lab";
    }
    return "";
}

// The data and settings folders the programs a lab bench starts use: one of
// the bench's own, so their journal and inventory (made-up devices of a
// flood among them) never land in the user's, and every run starts empty.
inline std::string BenchDataFolder(const std::string& lab) { return "/tmp/fennick-bench-" + lab; }

// Brings lab `name` up with `script`, its wire losing `lossPercent` of the
// frames each way (0: the plain lab), and points the data and settings
// folders of every program started from now on into BenchDataFolder(name);
// false when it could not.
inline bool LabUp(const std::string& script, const std::string& name, int lossPercent = 0) {
    const std::string folder = BenchDataFolder(name);
    if (system(("rm -rf " + folder + " && mkdir -p -m 700 " + folder + "/data " + folder + "/config").c_str()) != 0) {
        return false;
    }
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    const std::string loss = lossPercent > 0 ? " --loss " + std::to_string(lossPercent) : "";
    return system((script + " up " + name + loss + " >/dev/null").c_str()) == 0;
}

// Removes lab `name` (and every process in it) and its data folder; says so
// when it could not.
inline void LabDown(const std::string& script, const std::string& name) {
    if (name.empty()) return;
    if (system((script + " down " + name + " >/dev/null 2>&1").c_str()) != 0) {
        fprintf(stderr, "could not remove lab %s\n", name.c_str());
    }
    if (system(("rm -rf " + BenchDataFolder(name)).c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", name.c_str());
}

// Moves the calling thread into network namespace `ns` (/run/netns/ns).
inline bool EnterNamespace(const std::string& ns) {
    const int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return ok;
}
