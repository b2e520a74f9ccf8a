#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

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

// Moves the calling thread into network namespace `ns` (/run/netns/ns).
inline bool EnterNamespace(const std::string& ns) {
    const int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return ok;
}
