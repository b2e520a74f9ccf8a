#include "shell/file_helpers.h"

#include <climits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/text_helpers.h"

namespace {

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
    char buffer[PATH_MAX + 1] = {};
    const ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (length <= 0) return L"";
    const std::wstring path = Utf8ToWideString(std::string(buffer, static_cast<size_t>(length)));
    const size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos) return L"";
    return path.substr(0, slash);
}

std::wstring GetModuleFilePath(const std::wstring& name) { return GetModulePath() + L"/" + name; }

bool FileExists(const std::wstring& path) {
    struct stat info {};
    return stat(WideToUtf8String(path).c_str(), &info) == 0;
}
