/*
 * Decides, without any window, how a configuration report changes the device view's DHCP box and
 * five address edits, and builds the page address and identity line the view shows. Edits are
 * matched to report keys through STATUS_KEYS, in the order of the edits array.
 */
#include "ui/logic/device_info_form.h"

#include "shell/address_helpers.h"
#include "shell/ipv4_address.h"

namespace {

constexpr const wchar_t* STATUS_KEYS[FIELD_COUNT] = {KEY_STATUS_IP, KEY_STATUS_GATEWAY, KEY_STATUS_NETMASK,
                                                     KEY_STATUS_DNS1, KEY_STATUS_DNS2};

}  // namespace

bool IsDhcpBoxUntouched(bool selected, const std::wstring& lastReported) {
    // E.g. a last-reported TYPE_DHCP with the box selected, or any other value with it cleared,
    // reads as untouched.
    return selected == (lastReported == TYPE_DHCP);
}

INFO_REPORT_DECISION_T DecideConfigReport(const INFO_FORM_T& form, const std::map<std::wstring, std::wstring>& report) {
    INFO_REPORT_DECISION_T decision;
    if (form.dhcpPresent) {
        const NETWORK_SETTINGS_T reported = SettingsFromReport(report);
        if (IsDhcpBoxUntouched(form.dhcpSelected, form.dhcpLastReported)) decision.dhcpSelected = reported.dhcp;
        // The last-reported type moves only when the report carries a type key, even when the box
        // keeps the user's choice.
        if (report.count(KEY_LAN_TYPE) || report.count(KEY_WLAN_TYPE)) decision.dhcpLastReported = reported.typeValue;
    }
    for (int i = 0; i < FIELD_COUNT; ++i) {
        const INFO_EDIT_T& edit = form.edits[i];
        const auto value = report.find(STATUS_KEYS[i]);
        if (!edit.present || value == report.end()) continue;
        // Only text still equal to its last-reported value is replaced, so a value the user typed
        // survives the report.
        if (edit.text == edit.lastReported && edit.text != value->second) decision.text[i] = value->second;
        decision.lastReported[i] = value->second;
        if (i == FIELD_IP) decision.heldIp = value->second;
    }
    return decision;
}

std::wstring DeviceWebPageUrl(const std::wstring& lastReportedIp) {
    if (!Ipv4Address::Parse(lastReportedIp)) return L"";
    return L"http://" + lastReportedIp + L"/";
}

std::wstring DeviceIdentityLine(const DEVICE_ITEM_T& device) {
    std::wstring line = device.MAC.empty() ? std::wstring() : MacForDisplay(device.MAC);
    const auto add = [&line](const std::wstring& part) {
        if (part.empty()) return;
        line += (line.empty() ? L"" : L" \u00B7 ") + part;
    };
    add(device.Model);
    if (!device.DeviceID.empty()) add(L"Room\u00A0" + device.DeviceID);  // a line break never parts the two
    return line;
}
