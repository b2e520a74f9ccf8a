#include "cli_session.h"

#include <unistd.h>

#include "controller/control.h"
#include "shell/capture_rights.h"
#include "shell/notice.h"
#include "transport/adapter_list.h"
#include "transport/mac_proto_control.h"
#include "transport/net_settings.h"

namespace {

bool HasUsableAddress(const SYSTEM_ADAPTER_T& adapter) {
    for (const std::string& ip : adapter.ips) {
        if (ip != "0.0.0.0") return true;
    }
    return false;
}

}  // namespace

CCliSession::~CCliSession() {
    if (m_started) {
        CMacProtoControl::GetInstance()->Stop();
        CControl::GetInstance()->StopThreads();
    }
    // The hook refers to this command's streams, which end with it.
    if (m_hookInstalled) SetNoticeHook(nullptr);
}

bool CCliSession::Start(CliIo& io, const std::string& interfaceName) {
    if (!HasCaptureRights()) {
        io.Error(CaptureRightsRemedy());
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
    m_hookInstalled = true;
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
