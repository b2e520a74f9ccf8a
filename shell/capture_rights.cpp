/*
 * Decides whether the process may capture frames, from its effective user ID or the CapEff mask in
 * /proc/self/status. It also builds the setcap advice that names its own executable.
 */
#include "shell/capture_rights.h"

#include <climits>
#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include "shell/text_helpers.h"

namespace {

constexpr int CAP_NET_ADMIN_BIT = 12;
constexpr int CAP_NET_RAW_BIT = 13;

}  // namespace

bool HasCaptureRights() {
    if (geteuid() == 0) return true;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) != 0) continue;
        // CapEff holds the effective set in hexadecimal after the 7-character prefix. Bits 12 and
        // 13 are the kernel's CAP_NET_ADMIN and CAP_NET_RAW.
        const unsigned long long effective = std::strtoull(line.c_str() + 7, nullptr, 16);
        return ((effective >> CAP_NET_RAW_BIT) & 1ULL) != 0 && ((effective >> CAP_NET_ADMIN_BIT) & 1ULL) != 0;
    }
    // A missing CapEff line or an unreadable status file counts as lacking the rights.
    return false;
}

std::wstring CaptureRightsRemedy() {
    char path[PATH_MAX] = {};
    // readlink does not terminate the text, so only the length it returns is used.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string program = length > 0 ? std::string(path, static_cast<size_t>(length)) : "the program";
    return L"Capturing network frames needs root or the capabilities cap_net_raw and cap_net_admin "
           L"(cap_net_bind_service for the log channel). Give them to the program once, as root:\n"
           L"setcap cap_net_raw,cap_net_admin,cap_net_bind_service+ep " +
           Utf8ToWideString(program) + L"\nor run it as root.";
}
