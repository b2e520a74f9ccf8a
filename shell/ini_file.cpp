#include "shell/ini_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

// The packaged SimpleIni.h keeps its definitions behind SI_IMPLEMENTATION;
// only the narrow (UTF-8) variant is used, so no converter library is needed.
#define SI_IMPLEMENTATION
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include "shell/log.h"
#include "shell/text_helpers.h"

namespace {

enum class LoadResult { Loaded, Missing, Failed };

// Case-insensitive names (CSimpleIniA), UTF-8, duplicate keys kept (a
// whole-section read returns them all), no multi-line values; quoted values
// are unquoted as the profile functions do.
struct IniDocument : CSimpleIniA {
    IniDocument() : CSimpleIniA(true, true, false) {
        SetQuotes(true);
        SetSpaces(false);
    }
};

// Anything bigger is not a settings file; reading it could exhaust memory.
constexpr off_t MAX_FILE_BYTES = 1 << 20;
constexpr int MAX_LINK_DEPTH = 16;

// Reads `path` only when it is a regular file of at most MAX_FILE_BYTES. The
// open never blocks (a FIFO in its place), and the size is checked on the
// opened file itself, so no special file is ever read.
LoadResult LoadIni(const std::string& path, CSimpleIniA& ini) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return LoadResult::Missing;
        LogError(L"%s: %hs cannot be opened: %hs", L"LoadIni", path.c_str(), strerror(errno));
        return LoadResult::Failed;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MAX_FILE_BYTES) {
        LogError(L"%s: %hs is not a regular file of at most %d bytes; it is not read.", L"LoadIni", path.c_str(),
                 static_cast<int>(MAX_FILE_BYTES));
        close(fd);
        return LoadResult::Failed;
    }
    std::string data;
    char buffer[16384];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        data.append(buffer, static_cast<size_t>(n));
        // The file may grow after fstat.
        if (data.size() > static_cast<size_t>(MAX_FILE_BYTES)) {
            ok = false;
            break;
        }
    }
    close(fd);
    if (!ok) {
        LogError(L"%s: %hs could not be read whole.", L"LoadIni", path.c_str());
        return LoadResult::Failed;
    }
    try {
        return ini.LoadData(data) < 0 ? LoadResult::Failed : LoadResult::Loaded;
    } catch (const std::exception&) {
        return LoadResult::Failed;  // out of memory inside the parser
    }
}

// The file a write must replace: a symbolic link stays a link, and the file
// it leads to is replaced. "" when the links go round in circles.
std::string ResolveLinks(std::string path) {
    for (int depth = 0; depth < MAX_LINK_DEPTH; ++depth) {
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0) return path;  // not a link (or missing): the path itself
        std::string next(target, static_cast<size_t>(n));
        if (next.front() != '/') {
            const size_t slash = path.rfind('/');
            if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        }
        path = next;
    }
    return "";
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool HasLineBreak(const std::wstring& text) { return text.find_first_of(L"\r\n") != std::wstring::npos; }

bool IsUsableName(const std::wstring& name, const wchar_t* forbidden) {
    if (name.empty() || HasLineBreak(name) || name.find_first_of(forbidden) != std::wstring::npos) return false;
    // A name that starts with a comment character would be read back as a comment.
    return name.front() != L';' && name.front() != L'#';
}

// A writer killed between naming its finished file and the rename leaves
// "<file>.<pid>.<n>.tmp"; the next write removes those of processes that are gone.
void RemoveStaleTemporaryFiles(const std::string& path) {
    const std::string folder = FolderOf(path);
    const size_t slash = path.rfind('/');
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".tmp") != 0) {
            continue;
        }
        const long pid = strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) unlink((folder + "/" + name).c_str());
    }
    closedir(dir);
}

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes `data` beside `path` and renames it over `path`, then syncs the
// folder so the rename itself survives a power cut. The new content is
// written to an unnamed file first and only linked under a temporary name
// once complete, so a process killed while writing leaves nothing behind;
// a failed write removes its temporary file.
int ReplaceFile(const std::string& path, const std::string& data) {
    struct stat st {};
    const mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    const std::string folder = FolderOf(path);
    std::string temp = path + ".XXXXXX";
    bool linked = false;
    int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        // File systems without unnamed files: a named temporary file from the start.
        fd = mkstemp(temp.data());
        if (fd < 0) return -1;
        linked = true;
    }
    bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, data) && fsync(fd) == 0;
    if (ok && !linked) {
        // Complete and synced: only now does the unnamed file get a name.
        const std::string fdPath = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; ok && !linked && attempt < 100; ++attempt) {
            temp = path + "." + std::to_string(getpid()) + "." + std::to_string(attempt) + ".tmp";
            if (linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                linked = true;
            } else if (errno != EEXIST) {
                ok = false;
            }
        }
        ok = ok && linked;
    }
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        if (linked) unlink(temp.c_str());
        return -1;
    }
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return 0;
}

// Read-modify-write of a file must not interleave with another write in this process.
std::mutex g_writeLock;

}  // namespace

std::wstring ReadIniString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                           const std::wstring& defaultValue, size_t maxChars) {
    IniDocument ini;
    std::wstring value = defaultValue;
    if (LoadIni(WideToUtf8String(path), ini) == LoadResult::Loaded) {
        const char* found = ini.GetValue(WideToUtf8String(section).c_str(), WideToUtf8String(key).c_str(), nullptr);
        if (found != nullptr) value = Utf8ToWideString(found);
    }
    if (value.size() > maxChars) value.resize(maxChars);
    return value;
}

std::vector<std::wstring> ReadIniSection(const std::wstring& path, const std::wstring& section, size_t maxChars) {
    std::vector<std::wstring> lines;
    IniDocument ini;
    if (LoadIni(WideToUtf8String(path), ini) != LoadResult::Loaded) return lines;
    const CSimpleIniA::TKeyVal* entries = ini.GetSection(WideToUtf8String(section).c_str());
    if (entries == nullptr) return lines;

    std::vector<std::pair<int, std::wstring>> ordered;
    ordered.reserve(entries->size());
    for (const auto& [entry, value] : *entries) {
        ordered.emplace_back(entry.nOrder, Utf8ToWideString(std::string(entry.pItem) + "=" + value));
    }
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    size_t used = 1;  // the terminator that ends the list
    for (auto& [order, line] : ordered) {
        if (used + line.size() + 1 > maxChars) break;
        used += line.size() + 1;
        lines.push_back(std::move(line));
    }
    return lines;
}

int WriteIniString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                   const std::wstring& value) {
    return WriteIniStrings(path, section, {{key, value}});
}

int WriteIniStrings(const std::wstring& path, const std::wstring& section,
                    const std::vector<std::pair<std::wstring, std::wstring>>& entries) {
    if (!IsUsableName(section, L"[]")) return -1;
    for (const auto& [key, value] : entries) {
        if (!IsUsableName(key, L"=[") || HasLineBreak(value)) return -1;
    }
    const std::string narrowPath = ResolveLinks(WideToUtf8String(path));
    if (narrowPath.empty()) return -1;

    try {
        std::lock_guard<std::mutex> lock(g_writeLock);
        IniDocument ini;
        // An existing file that cannot be read is left alone rather than replaced.
        if (LoadIni(narrowPath, ini) == LoadResult::Failed) return -1;
        RemoveStaleTemporaryFiles(narrowPath);
        for (const auto& [key, value] : entries) {
            if (ini.SetValue(WideToUtf8String(section).c_str(), WideToUtf8String(key).c_str(),
                             WideToUtf8String(value).c_str(), nullptr, true) < 0) {
                return -1;
            }
        }
        std::string data;
        if (ini.Save(data) < 0) return -1;
        return ReplaceFile(narrowPath, data);
    } catch (const std::exception&) {
        return -1;  // out of memory inside the INI library
    }
}
