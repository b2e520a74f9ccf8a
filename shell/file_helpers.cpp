/*
 * Finds the executable's folder, or a folder set by OverrideModulePath, and reads user-named files
 * whole under a byte limit. GetModulePath checks the override under a mutex before it reads
 * /proc/self/exe, and GetModuleFilePath builds on it. ReadUserFile checks the path with stat,
 * opens it without blocking, checks the open descriptor again with fstat, and then reads in a loop
 * whose buffer grows but never past maxBytes + 1.
 */
#include "shell/file_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>

#include "shell/text_helpers.h"

namespace {

// Guards g_overridePath so OverrideModulePath and GetModulePath never touch it at the same time.
std::mutex g_overrideLock;
std::wstring g_overridePath;

}  // namespace

void OverrideModulePath(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(g_overrideLock);
    g_overridePath = path;
}

std::wstring GetModulePath() {
    {
        std::lock_guard<std::mutex> lock(g_overrideLock);
        if (!g_overridePath.empty()) return g_overridePath;
    }
    // readlink does not terminate its result, so the length it returns bounds the text, and
    // PATH_MAX keeps it one byte short of the buffer.
    char buffer[PATH_MAX + 1] = {};
    const ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (length <= 0) return L"";
    const std::wstring path = Utf8ToWideString(std::string(buffer, static_cast<size_t>(length)));
    // The folder is everything before the last '/': "/opt/app/run" gives "/opt/app".
    const size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos) return L"";
    return path.substr(0, slash);
}

std::wstring GetModuleFilePath(const std::wstring& name) { return GetModulePath() + L"/" + name; }

bool FileExists(const std::wstring& path) {
    struct stat info {};
    return stat(WideToUtf8String(path).c_str(), &info) == 0;
}

USER_FILE_T ReadUserFile(const std::string& path, size_t maxBytes) {
    USER_FILE_T file;
    auto failed = [&](int error) {
        file.outcome = USER_FILE_T::Outcome::CannotRead;
        file.error = error;
        return file;
    };
    auto notRegular = [&](mode_t mode) {
        file.outcome = USER_FILE_T::Outcome::NotRegular;
        file.mode = mode;
        return file;
    };
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return failed(errno);
    if (!S_ISREG(info.st_mode)) return notRegular(info.st_mode);
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return failed(errno);
    struct FD_CLOSER_T {
        int fd;
        ~FD_CLOSER_T() { close(fd); }
    } closer{fd};
    if (fstat(fd, &info) != 0) return failed(errno);
    if (!S_ISREG(info.st_mode)) return notRegular(info.st_mode);
    // Outcome is preset to TooLarge so each size-limit return below reports it without setting it
    // again.
    file.outcome = USER_FILE_T::Outcome::TooLarge;
    if (static_cast<uint64_t>(info.st_size) > maxBytes) return file;
    // One byte beyond the stat size lets a read show that the file grew. The buffer then doubles,
    // capped at maxBytes + 1, and filling that cap means too large: with maxBytes 100 and size 10
    // it goes 11, 22, 44, 88, 101, then returns TooLarge.
    std::string bytes(static_cast<size_t>(info.st_size) + 1, '\0');
    size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (bytes.size() > maxBytes) return file;
            bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
        }
        const ssize_t got = read(fd, bytes.data() + used, bytes.size() - used);
        // A read interrupted by a signal is retried, and a read of zero bytes marks the end of the
        // file.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failed(errno);
        if (got == 0) break;
        used += static_cast<size_t>(got);
    }
    bytes.resize(used);
    file.outcome = USER_FILE_T::Outcome::Read;
    file.bytes = std::move(bytes);
    return file;
}
