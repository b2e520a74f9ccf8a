#pragma once

#include <string>

// The user's adapter choice in SystemSetting.ini, section NET_CONN_SETTING.
constexpr const wchar_t* NET_SETTING_FILE_NAME = L"SystemSetting.ini";
constexpr const wchar_t* NET_SETTING_SECTION = L"NET_CONN_SETTING";
constexpr size_t NET_INTERFACE_MAX_CHARS = 127;
constexpr size_t NET_ADAPTER_NAME_MAX_CHARS = 519;
constexpr size_t NET_IP_MAX_CHARS = 2047;

struct NET_SETTING_T {
    std::wstring Interface;    // chosen interface, or "All"
    std::wstring AdapterName;  // name every used capture device must carry, or "All"
    std::wstring IP;           // address text(s) of the chosen adapter
};

// SystemSetting.ini in the program folder's config/, or in the user's
// configuration folder when config/ is not writable (shell/settings_location.h).
std::wstring GetNetSettingPath();
// A missing file or key reads as empty; longer values are cut to the maximum lengths.
NET_SETTING_T ReadNetSetting();
// Writes the three keys in one atomic replace of the file, creating the user's
// settings folder on the first write. 0, or -1 when the write failed.
[[nodiscard]] int WriteNetSetting(const NET_SETTING_T& setting);
