#include "cli_session.h"

#include "controller/core/control.h"
#include "shell/capture_rights.h"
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
    // Set only by a successful Start, so a session that failed or never started stops nothing.
    if (m_started) {
        CMacProtoControl::GetInstance()->Stop();
        CControl::GetInstance()->StopThreads();
    }
}

bool CCliSession::Start(CliIo& io, const std::string& interfaceName) {
    if (!HasCaptureRights()) {
        io.Error(CaptureRightsRemedy());
        return false;
    }
    if (!interfaceName.empty()) {
        bool found = false;
        for (const SYSTEM_ADAPTER_T& adapter : EnumerateSystemAdapters()) {
            // The loop runs over every adapter without breaking, and found stays true once set.
            // The name must match exactly.
            found = found || (adapter.name == interfaceName && HasUsableAddress(adapter));
        }
        if (!found) {
            io.Error("no network interface " + interfaceName + " with an IPv4 address");
            return false;
        }
        // Both fields carry the same name.
        NET_SETTING_T only;
        only.Interface = Widen(interfaceName);
        only.AdapterName = Widen(interfaceName);
        CMacProtoControl::GetInstance()->SetNetSettingOverride(only);
    }
    // A core that cannot start (no usable adapter, no log port) fails the
    // command with the core's notice, without starting the capture library's
    // installer as the GUI does.
    START_FAILURE_T failure;
    if (CControl::GetInstance()->Init(&failure) != 0) {
        io.Error(Narrow(failure.notice.caption) + ": " + Narrow(failure.notice.text));
        io.Error("check --interface, " + Narrow(GetNetSettingPath()) + " and `fennickctl adapters`");
        return false;
    }
    m_started = true;
    return true;
}
