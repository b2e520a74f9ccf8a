/*
 * Builds the static address batch: each device is sent a static mode, with either its discovered
 * address and currently reported values, or a per-row plan filled in from its report. CKind
 * decides each row's target when the collection ends, and can hand all targets to a configuration
 * check that approves or refuses the whole batch. Without a plan the batch confirms on static mode
 * alone; with one it confirms the settings sent.
 */
#include "controller/batches/static_ip_batch.h"

namespace {

// A key the report lacks reads as an empty value.
std::wstring ValueOf(const CBatchEngine::REPORT_T& report, const wchar_t* key) {
    const auto found = report.find(key);
    return found == report.end() ? L"" : found->second;
}

}  // namespace

// What each row is sent: its discovered address made static, or its plan.
class CStaticIpBatch::CKind : public CBatchEngine::IKind {
public:
    CKind(std::vector<DEVICE_ITEM_T> devices, std::vector<SETTINGS_T> planned)
        : m_devices(std::move(devices)), m_planned(std::move(planned)) {}

    TARGET_T Target(size_t row, const REPORT_T* report) override {
        TARGET_T target;
        target.settings.typeValue = TYPE_STATIC;
        target.why = L"a reported value does not fit its item";
        const DEVICE_ITEM_T& device = m_devices[row];
        // Without a plan, the device's discovered IP is kept, and gateway, mask and DNS come from
        // the status keys of its report.
        if (m_planned.empty()) {
            // The device keeps the address it was discovered under; the rest
            // is what it reports using now.
            target.settings.values[FIELD_IP] = device.IP;
            target.settings.values[FIELD_GATEWAY] = ValueOf(*report, KEY_STATUS_GATEWAY);
            target.settings.values[FIELD_MASK] = ValueOf(*report, KEY_STATUS_NETMASK);
            target.settings.values[FIELD_DNS1] = ValueOf(*report, KEY_STATUS_DNS1);
            target.settings.values[FIELD_DNS2] = ValueOf(*report, KEY_STATUS_DNS2);
            return target;
        }
        const NETWORK_SETTINGS_T current = SettingsFromReport(*report);
        for (int f = 0; f < FIELD_COUNT; ++f) {
            // A row past the end of the plan counts as all empty. Each empty planned field takes
            // the reported value, so a plan giving only an IP keeps the device's gateway, mask and
            // DNS servers.
            const std::wstring& planned = row < m_planned.size() ? m_planned[row][f] : L"";
            target.settings.values[f] = planned.empty() ? current.values[f] : planned;
        }
        // If neither the plan nor the report gives an IP, the discovered address is used.
        if (target.settings.values[FIELD_IP].empty()) target.settings.values[FIELD_IP] = device.IP;
        return target;
    }

    bool Approve(const std::vector<TARGET_T>& targets) override {
        // With no check set, every target is approved.
        if (!m_check) return true;
        std::vector<std::optional<SETTINGS_T>> settings(targets.size());
        for (size_t row = 0; row < targets.size(); ++row) {
            // A device left unchanged is weighed too (a plan is checked whole); it is only not sent.
            if (targets[row].end != STATE_CONFIGURING && targets[row].end != STATE_UNCHANGED) continue;
            SETTINGS_T values;
            for (int f = 0; f < FIELD_COUNT; ++f) values[f] = targets[row].settings.values[f];
            settings[row] = values;
        }
        // Rows that ended otherwise (failed, skipped) are passed as nullopt, so the check still
        // sees one entry per row.
        return m_check(settings);
    }

    // Public so that CStaticIpBatch::SetConfigurationCheck can assign it.
    ConfigurationCheck m_check;

private:
    const std::vector<DEVICE_ITEM_T> m_devices;
    const std::vector<SETTINGS_T> m_planned;
};

CStaticIpBatch::CStaticIpBatch(CControl& control, std::vector<DEVICE_ITEM_T> devices, StateCallback onStateChanged)
    : CStaticIpBatch(control, std::move(devices), {}, std::move(onStateChanged)) {}

// The confirmation follows the plan: TypeOnly without one, Settings with one.
CStaticIpBatch::CStaticIpBatch(CControl& control, std::vector<DEVICE_ITEM_T> devices, std::vector<SETTINGS_T> planned,
                               StateCallback onStateChanged)
    : CBatchEngine(control, devices, std::make_unique<CKind>(devices, planned),
                   planned.empty() ? Confirmation::TypeOnly : Confirmation::Settings, std::move(onStateChanged)) {}

// Both constructors install a CKind, so the cast matches Kind(); this must be called before Start.
void CStaticIpBatch::SetConfigurationCheck(ConfigurationCheck check) {
    static_cast<CKind&>(Kind()).m_check = std::move(check);
}
