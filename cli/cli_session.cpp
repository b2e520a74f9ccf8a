#include "cli_session.h"

#include <unistd.h>

#include <fstream>

#include "controller/control.h"
#include "shell/notice.h"
#include "transport/adapter_list.h"
#include "transport/mac_proto_control.h"
#include "transport/net_settings.h"

namespace {

constexpr int CAP_NET_RAW_BIT = 13;

// Frames are captured and injected at the link layer: root, or CAP_NET_RAW.
bool MayCapture() {
    if (geteuid() == 0) return true;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) != 0) continue;
        const unsigned long long effective = std::stoull(line.substr(7), nullptr, 16);
        return (effective >> CAP_NET_RAW_BIT) & 1ULL;
    }
    return false;
}

bool HasUsableAddress(const SYSTEM_ADAPTER_T& adapter) {
    for (const std::string& ip : adapter.ips) {
        if (ip != "0.0.0.0") return true;
    }
    return false;
}

}  // namespace

CCliSession::~CCliSession() {
    if (!m_started) return;
    CMacProtoControl::GetInstance()->Stop();
    CControl::GetInstance()->StopThreads();
}

bool CCliSession::Start(CliIo& io, const std::string& interfaceName) {
    if (!MayCapture()) {
        io.Error("capturing frames needs root, or the capabilities cap_net_raw,cap_net_admin on fennickctl");
        return false;
    }
    if (!interfaceName.empty()) {
        bool found = false;
        for (const SYSTEM_ADAPTER_T& adapter : EnumerateSystemAdapters()) {
            found = found || (adapter.name == interfaceName && HasUsableAddress(adapter));
        }
        if (!found) {
            io.Error("no network interface " + interfaceName + " with an IPv4 address");
            return false;
        }
        NET_SETTING_T only;
        only.Interface = Widen(interfaceName);
        only.AdapterName = Widen(interfaceName);
        CMacProtoControl::GetInstance()->SetNetSettingOverride(only);
    }
    // The core's fatal notices (no usable adapter, no log port) end the
    // program anyway; a command-line run reports them and fails at once,
    // without starting the capture library's installer as the GUI does.
    SetNoticeHook([&io](const std::wstring& caption, const std::wstring& text) {
        io.Error(Narrow(caption) + ": " + Narrow(text));
        io.Error("check --interface, " + Narrow(GetNetSettingPath()) + " and `fennickctl adapters`");
        io.err.flush();
        io.out.flush();
        _exit(EXIT_FAILED);
    });
    CControl::GetInstance()->Init();
    m_started = true;
    return true;
}
