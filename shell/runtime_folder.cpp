/*
 * Chooses the per-user folder for run-time files. $XDG_RUNTIME_DIR is taken only when it is
 * absolute and names a folder owned by the user that neither group nor others may write. Otherwise
 * a per-user folder under the fallback base is made or reused, provided it is a real folder owned
 * by the user; any group or other permission on it is removed. GetRuntimeFolder feeds this
 * process's environment and user in.
 */
#include "shell/runtime_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/log.h"
#include "shell/text_helpers.h"

namespace {

constexpr const wchar_t* ORIGIN = L"ResolveRuntimeFolder";

bool IsPrivateFolder(const struct stat& info, uid_t uid) {
    // Only write bits matter here; read or search access for others does not disqualify the
    // folder.
    return S_ISDIR(info.st_mode) && info.st_uid == uid && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string UsableFallback(const std::string& base, uid_t uid) {
    const std::string folder = base + "/fennick-" + std::to_string(uid);
    // EEXIST is accepted because an existing entry is checked through the descriptor below.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        LogError(L"%s: cannot create %hs: %hs", ORIGIN, folder.c_str(), strerror(errno));
        return "";
    }
    // Opened without following a link, so the checks and the mode change hit
    // the folder itself and not what someone put in its place.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        LogError(L"%s: cannot open %hs: %hs", ORIGIN, folder.c_str(), strerror(errno));
        return "";
    }
    struct stat info {};
    bool usable = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid;
    // The mode changes only when any group or other bit is set: 0755 becomes 0700, while 0700 or
    // 0500 stays as it is.
    if (usable && (info.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) usable = false;
    close(fd);
    if (!usable) LogError(L"%s: %hs is not a private folder of user %u", ORIGIN, folder.c_str(), uid);
    return usable ? folder : "";
}

}  // namespace

std::string ResolveRuntimeFolder(const char* xdgRuntimeDir, const std::string& fallbackBase, uid_t uid) {
    if (xdgRuntimeDir != nullptr && xdgRuntimeDir[0] == '/') {
        struct stat info {};
        if (stat(xdgRuntimeDir, &info) == 0 && IsPrivateFolder(info, uid)) return xdgRuntimeDir;
    }
    return UsableFallback(fallbackBase, uid);
}

std::string GetRuntimeFolder() { return ResolveRuntimeFolder(getenv("XDG_RUNTIME_DIR"), "/tmp", getuid()); }
