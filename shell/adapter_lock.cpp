/*
 * Lets only one process at a time change devices on each network adapter, using one flock'd file
 * per adapter. Take sorts and de-duplicates the names, then opens and locks each file without
 * waiting. It writes the holder's program and PID into each file, and the descriptors stay in
 * m_fds until Release or the destructor closes them. A refused caller reads the holder back
 * through ReadHolder and DescribeHolder. Take first drops anything held from an earlier call and
 * releases everything on any failure, so it ends holding all the locks or none.
 */
#include "shell/adapter_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "shell/log.h"
#include "shell/runtime_folder.h"

namespace {

constexpr const wchar_t* ORIGIN = L"CAdapterLock::Take";

// "fennickctl 1234" -> "fennickctl (PID 1234)"; anything else as it stands.
std::string DescribeHolder(const std::string& holder) {
    // The text counts as "name PID" only when something follows the last space and all of it is
    // digits: "tool 12a" and "tool " come back unchanged.
    const size_t space = holder.rfind(' ');
    if (holder.empty()) return "another process";
    if (space == std::string::npos || space + 1 == holder.size() ||
        holder.find_first_not_of("0123456789", space + 1) != std::string::npos) {
        return holder;
    }
    return holder.substr(0, space) + " (PID " + holder.substr(space + 1) + ")";
}

}  // namespace

CAdapterLock::~CAdapterLock() { Release(); }

void CAdapterLock::Release() {
    for (int fd : m_fds) close(fd);  // closing the last descriptor lets go of the flock
    m_fds.clear();
}

std::string CAdapterLock::LockPath(const std::string& folder, const std::string& adapter) {
    // Any other character becomes '_', so "eth0:1" locks "adapter-eth0_1.lock", and names that
    // differ only in such characters share one lock.
    std::string name = adapter;
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        if (!plain) c = '_';
    }
    return folder + "/adapter-" + name + ".lock";
}

std::string CAdapterLock::ReadHolder(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return "";
    char text[256] = {};
    const ssize_t n = read(fd, text, sizeof(text) - 1);
    close(fd);
    // At most 255 bytes are read. The trailing newline that Take writes, and any NUL padding, are
    // stripped below.
    if (n <= 0) return "";
    std::string holder(text, static_cast<size_t>(n));
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\0')) holder.pop_back();
    return holder;
}

CAdapterLock::Result CAdapterLock::Take(const std::vector<std::string>& adapters, const std::string& program,
                                        std::string& why) {
    const std::string folder = GetRuntimeFolder();
    if (folder.empty()) {
        why = "no private runtime folder for the adapter lock";
        return Result::Unavailable;
    }
    return Take(folder, adapters, program, why);
}

CAdapterLock::Result CAdapterLock::Take(const std::string& folder, const std::vector<std::string>& adapters,
                                        const std::string& program, std::string& why) {
    // A second Take on the same object first lets go of the adapters locked by the first.
    Release();
    std::vector<std::string> names = adapters;
    // A fixed name order means two processes that both want {A, B} contend on A first. Then one of
    // them gets both locks, rather than each taking one and refusing the other.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    const std::string holder = program + " " + std::to_string(getpid()) + "\n";
    for (const std::string& name : names) {
        const std::string path = LockPath(folder, name);
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            why = "cannot open the adapter lock " + path + ": " + strerror(errno);
            LogError(L"%s: %hs", ORIGIN, why.c_str());
            Release();
            return Result::Unavailable;
        }
        // flock locks belong to the open file, so another descriptor on the same file, even in
        // this process, is refused too.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(fd);
            Release();
            // EWOULDBLOCK is the one error that means another holder. Any other error is reported
            // as a failure to lock rather than as a busy adapter.
            if (error != EWOULDBLOCK) {
                why = "cannot lock " + path + ": " + strerror(error);
                LogError(L"%s: %hs", ORIGIN, why.c_str());
                return Result::Unavailable;
            }
            why = DescribeHolder(ReadHolder(path)) + " is changing devices on adapter " + name;
            return Result::Held;
        }
        // Only the holder writes the file, so a refused process reads whole text.
        if (ftruncate(fd, 0) != 0 ||
            pwrite(fd, holder.data(), holder.size(), 0) != static_cast<ssize_t>(holder.size())) {
            LogError(L"%s: cannot write the holder into %hs: %hs", ORIGIN, path.c_str(), strerror(errno));
        }
        m_fds.push_back(fd);
    }
    return Result::Taken;
}
