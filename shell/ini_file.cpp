#include "shell/ini_file.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

// The packaged SimpleIni.h keeps its definitions behind SI_IMPLEMENTATION;
// only the narrow (UTF-8) variant is used, so no converter library is needed.
#define SI_IMPLEMENTATION
#define SI_NO_CONVERSION
#include <SimpleIni.h>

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

LoadResult LoadIni(const std::string& path, CSimpleIniA& ini) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        struct stat st {};
        return (stat(path.c_str(), &st) != 0 && errno == ENOENT) ? LoadResult::Missing : LoadResult::Failed;
    }
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return LoadResult::Failed;
    return ini.LoadData(data) < 0 ? LoadResult::Failed : LoadResult::Loaded;
}

bool HasLineBreak(const std::wstring& text) { return text.find_first_of(L"\r\n") != std::wstring::npos; }

bool IsUsableName(const std::wstring& name, const wchar_t* forbidden) {
    if (name.empty() || HasLineBreak(name) || name.find_first_of(forbidden) != std::wstring::npos) return false;
    // A name that starts with a comment character would be read back as a comment.
    return name.front() != L';' && name.front() != L'#';
}

// Writes `data` beside `path` and renames it over `path`.
int ReplaceFile(const std::string& path, const std::string& data) {
    struct stat st {};
    const mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return -1;
    size_t done = 0;
    bool ok = fchmod(fd, mode) == 0;
    while (ok && done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok ? 0 : -1;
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
    if (!IsUsableName(section, L"[]") || !IsUsableName(key, L"=[") || HasLineBreak(value)) return -1;
    const std::string narrowPath = WideToUtf8String(path);
    if (narrowPath.empty()) return -1;

    std::lock_guard<std::mutex> lock(g_writeLock);
    IniDocument ini;
    // An existing file that cannot be read is left alone rather than replaced.
    if (LoadIni(narrowPath, ini) == LoadResult::Failed) return -1;
    if (ini.SetValue(WideToUtf8String(section).c_str(), WideToUtf8String(key).c_str(), WideToUtf8String(value).c_str(),
                     nullptr, true) < 0) {
        return -1;
    }
    std::string data;
    if (ini.Save(data) < 0) return -1;
    return ReplaceFile(narrowPath, data);
}
