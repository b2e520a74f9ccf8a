/*
 * Works out where the settings file lives and prepares its folder. ResolveSettingsFolder tries, in
 * order, the program folder's config/ when it is writable, then $XDG_CONFIG_HOME and then $HOME,
 * each only when absolute. GetSettingsFilePath supplies this process's values, asks the user
 * database for the home folder when HOME is unusable, and falls back to the program folder when
 * nothing resolves. PrepareSettingsFolder is meant to run before the first write: it creates each
 * missing parent with mode 0700.
 */
#include "shell/settings_location.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/file_helpers.h"
#include "shell/log.h"
#include "shell/text_helpers.h"

namespace {

constexpr const wchar_t* ORIGIN = L"PrepareSettingsFolder";

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// Writable for this user, and writable for somebody by its mode (see the header).
bool IsWritableFolder(const std::string& folder) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    // The mode test comes before access() so that a folder with no write bit at all is rejected
    // even for root, whom access() would allow.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    return access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string HomeFromUserDatabase() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the limit is indeterminate, and a 16384-byte buffer is used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // getpwuid_r returns 0 with `found` null when the user has no entry, which also yields "".
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return "";
    return found->pw_dir != nullptr ? found->pw_dir : "";
}

}  // namespace

std::string ResolveSettingsFolder(const std::string& programFolder, const char* xdgConfigHome, const char* home) {
    const std::string programConfig = programFolder + "/config";
    // An empty program folder is skipped, since it would otherwise test "/config" at the file
    // system root.
    if (!programFolder.empty() && IsWritableFolder(programConfig)) return programConfig;
    if (IsAbsolute(xdgConfigHome)) return std::string(xdgConfigHome) + "/fennick";
    if (IsAbsolute(home)) return std::string(home) + "/.config/fennick";
    return "";
}

std::wstring GetSettingsFilePath(const std::wstring& name) {
    const char* home = getenv("HOME");
    // `home` may point into `fromDatabase` below, so that string must live until
    // ResolveSettingsFolder has run.
    const std::string fromDatabase = IsAbsolute(home) ? "" : HomeFromUserDatabase();
    if (!fromDatabase.empty()) home = fromDatabase.c_str();
    std::string folder = ResolveSettingsFolder(WideToUtf8String(GetModulePath()), getenv("XDG_CONFIG_HOME"), home);
    // With no folder to name, the program folder's file is read (and a write fails there, logged by the writer).
    if (folder.empty()) folder = WideToUtf8String(GetModulePath()) + "/config";
    return Utf8ToWideString(folder) + L"/" + name;
}

int PrepareSettingsFolder(const std::wstring& path) {
    const std::string file = WideToUtf8String(path);
    const size_t slash = file.rfind('/');
    // A path with no slash, or a file directly under "/" such as "/x" (rfind gives 0), has no
    // folder to make and counts as success.
    if (slash == std::string::npos || slash == 0) return 0;
    const std::string folder = file.substr(0, slash);
    struct stat info {};
    // An existing entry that is not a folder cannot become one, so it returns -1 without trying
    // mkdir.
    if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : -1;
    // Each missing component from the top down, so every folder made here is private.
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string part = folder.substr(0, end);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            LogError(L"%s: cannot create %hs: %hs", ORIGIN, part.c_str(), strerror(errno));
            return -1;
        }
        if (end == std::string::npos) break;
    }
    // The final stat confirms the folder exists, even when the last mkdir ended with EEXIST.
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? 0 : -1;
}
