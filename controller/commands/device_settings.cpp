/*
 * Names the configuration keys of a device's address settings and builds the item lists for
 * requesting and updating them. It also parses report items into a key map and then into current
 * settings, and checks address texts from a form. The three tables below and the status keys are
 * indexed by AddressField, so they must keep its order: IP, gateway, mask, primary DNS, secondary
 * DNS.
 */
#include "controller/commands/device_settings.h"

#include <cstring>

#include "shell/ipv4_address.h"
#include "shell/text_helpers.h"

namespace {

constexpr const wchar_t* STATIC_KEY_NAMES[FIELD_COUNT] = {L"StaticIP", L"DefaultGateway", L"SubnetMask", L"PrimaryDNS",
                                                          L"SecondaryDNS"};
constexpr const wchar_t* STATUS_KEYS[FIELD_COUNT] = {KEY_STATUS_IP, KEY_STATUS_GATEWAY, KEY_STATUS_NETMASK,
                                                     KEY_STATUS_DNS1, KEY_STATUS_DNS2};
constexpr const wchar_t* INVALID_MESSAGES[FIELD_COUNT] = {L"Invalid IP Address.", L"Invalid Gateway.",
                                                          L"Invalid Subnet Mask.", L"Invalid Primary DNS.",
                                                          L"Invalid Secondary DNS."};

// An empty text is valid only where the caller allows it; any other text must parse as an IPv4
// address.
bool AddressTextValid(const std::wstring& text, bool emptyValid) {
    if (text.empty()) return emptyValid;
    return Ipv4Address::Parse(text).has_value();
}

}  // namespace

// The texts are compared exactly, so MACs that differ only in letter case or separators count as
// wireless.
bool UsesWiredInterface(const DEVICE_ITEM_T& device) { return device.MAC == device.WorkMAC; }

std::wstring TypeKey(const DEVICE_ITEM_T& device) { return UsesWiredInterface(device) ? KEY_LAN_TYPE : KEY_WLAN_TYPE; }

std::wstring NetworkKey(const DEVICE_ITEM_T& device, const wchar_t* name) {
    return std::wstring(UsesWiredInterface(device) ? L"Config.Network.LAN." : L"Config.Network.WLAN.") + name;
}

void BuildRequestKeyList(const DEVICE_ITEM_T& device, CONFIG_ITEM_LIST out) {
    // Every slot is cleared first, so unused slots start with NUL, as DeviceHolds expects.
    memset(out, 0, sizeof(CONFIG_ITEM_LIST));
    AddConfigKey(out, TypeKey(device).c_str(), nullptr);
    for (const wchar_t* key : STATUS_KEYS) AddConfigKey(out, key, nullptr);
}

std::map<std::wstring, std::wstring> ParseReportItems(const std::vector<std::wstring>& items) {
    std::map<std::wstring, std::wstring> report;
    for (const std::wstring& item : items) {
        const std::vector<std::wstring> pieces = SplitText(item, L"=");
        if (pieces.size() < 2) continue;
        // SplitText drops empty pieces, so "=v" and "k=" give one piece; make
        // sure the first piece really is the key (the item starts with it).
        if (item.compare(0, pieces[0].size(), pieces[0]) != 0 || item[pieces[0].size()] != L'=') continue;
        report[pieces[0]] = pieces[1];
    }
    return report;
}

int FirstInvalidField(const ADDRESS_INPUT_T fields[FIELD_COUNT]) {
    for (int i = 0; i < FIELD_COUNT; ++i) {
        if (!fields[i].present || !fields[i].enabled) continue;
        // Only the secondary DNS may be empty. The first present, enabled field that fails decides
        // the result.
        if (!AddressTextValid(fields[i].text, i == FIELD_DNS2)) return i;
    }
    return -1;
}

std::wstring CheckInputValid(const ADDRESS_INPUT_T fields[FIELD_COUNT]) {
    const int invalid = FirstInvalidField(fields);
    return invalid < 0 ? L"" : INVALID_MESSAGES[invalid];
}

int BuildUpdateItems(const DEVICE_ITEM_T& device, bool dhcp, const ADDRESS_INPUT_T fields[FIELD_COUNT],
                     CONFIG_ITEM_LIST out) {
    memset(out, 0, sizeof(CONFIG_ITEM_LIST));
    // In DHCP mode only the Type item is sent, and AddConfigItem's result is returned unchanged.
    if (dhcp) return AddConfigItem(out, TypeKey(device).c_str(), TYPE_DHCP);
    if (AddConfigItem(out, TypeKey(device).c_str(), TYPE_STATIC) != 0) return -1;
    for (int i = 0; i < FIELD_COUNT; ++i) {
        // A missing field is still written with an empty value, which DeviceHolds then leaves
        // uncompared.
        const std::wstring value = fields[i].present ? fields[i].text : L"";
        if (AddConfigItem(out, NetworkKey(device, STATIC_KEY_NAMES[i]).c_str(), value.c_str()) != 0) return -1;
    }
    return 0;
}

NETWORK_SETTINGS_T SettingsFromReport(const std::map<std::wstring, std::wstring>& report) {
    NETWORK_SETTINGS_T settings;
    // The LAN key wins when both are present, whatever the interface.
    auto type = report.find(KEY_LAN_TYPE);
    if (type == report.end()) type = report.find(KEY_WLAN_TYPE);
    if (type != report.end()) {
        settings.typeValue = type->second;
        settings.dhcp = type->second == TYPE_DHCP;
    }
    for (int i = 0; i < FIELD_COUNT; ++i) {
        const auto value = report.find(STATUS_KEYS[i]);
        // A status key absent from the report leaves its value empty.
        if (value != report.end()) settings.values[i] = value->second;
    }
    return settings;
}
