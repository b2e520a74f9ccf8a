#pragma once

#include <map>
#include <string>
#include <vector>

#include "controller/core/device_item.h"
#include "protocol/config_items.h"

// The configuration keys of one device's address settings, and the rules that
// the device view, the command-line tool and the static address batch share.

// A device is on its wired interface when its MAC and WorkMAC are equal texts;
// its address keys then use the LAN form, otherwise the WLAN form.
bool UsesWiredInterface(const DEVICE_ITEM_T& device);
std::wstring TypeKey(const DEVICE_ITEM_T& device);
// "Config.Network.<LAN|WLAN>.<name>", name e.g. "StaticIP".
std::wstring NetworkKey(const DEVICE_ITEM_T& device, const wchar_t* name);

constexpr const wchar_t* KEY_LAN_TYPE = L"Config.Network.LAN.Type";
constexpr const wchar_t* KEY_WLAN_TYPE = L"Config.Network.WLAN.Type";
constexpr const wchar_t* KEY_STATUS_IP = L"Config.Status.IP";
constexpr const wchar_t* KEY_STATUS_GATEWAY = L"Config.Status.Gateway";
constexpr const wchar_t* KEY_STATUS_NETMASK = L"Config.Status.Netmask";
constexpr const wchar_t* KEY_STATUS_DNS1 = L"Config.Status.PrimaryDNS";
constexpr const wchar_t* KEY_STATUS_DNS2 = L"Config.Status.SecondaryDNS";
constexpr const wchar_t* TYPE_DHCP = L"0";
constexpr const wchar_t* TYPE_STATIC = L"2";

// The Type key and the five current-status keys, without values.
void BuildRequestKeyList(const DEVICE_ITEM_T& device, CONFIG_ITEM_LIST out);

// key -> value from report items "key=value"; items without a non-empty key
// and value are skipped, a value is cut at a further "=", later items win.
std::map<std::wstring, std::wstring> ParseReportItems(const std::vector<std::wstring>& items);

// The five address fields in the order they are checked and written.
enum AddressField { FIELD_IP = 0, FIELD_GATEWAY, FIELD_MASK, FIELD_DNS1, FIELD_DNS2, FIELD_COUNT };

struct ADDRESS_INPUT_T {
    std::wstring text;
    bool present = true;  // the control exists
    bool enabled = true;  // disabled fields (DHCP mode) are not checked
};

// "" when every present, enabled field is valid; otherwise the message of the
// first invalid one ("Invalid IP Address.", ...). An empty secondary DNS is valid.
[[nodiscard]] std::wstring CheckInputValid(const ADDRESS_INPUT_T fields[FIELD_COUNT]);
// The same check: the first invalid field, or -1 when all are valid (a form
// focuses that field).
[[nodiscard]] int FirstInvalidField(const ADDRESS_INPUT_T fields[FIELD_COUNT]);

// The update's item list: the Type key "0" in DHCP mode; otherwise Type "2"
// and the five static keys with the field texts (empty for a missing field).
// -1 when an item does not fit its slot (nothing is sent then).
[[nodiscard]] int BuildUpdateItems(const DEVICE_ITEM_T& device, bool dhcp, const ADDRESS_INPUT_T fields[FIELD_COUNT],
                                   CONFIG_ITEM_LIST out);

// The current settings a device reports, read from its Type and status keys.
struct NETWORK_SETTINGS_T {
    bool dhcp = false;
    std::wstring typeValue;  // as reported; "" when neither Type key came
    std::wstring values[FIELD_COUNT];
};
NETWORK_SETTINGS_T SettingsFromReport(const std::map<std::wstring, std::wstring>& report);
