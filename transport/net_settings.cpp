#include "transport/net_settings.h"

#include "shell/ini_file.h"
#include "shell/settings_location.h"

std::wstring GetNetSettingPath() { return GetSettingsFilePath(NET_SETTING_FILE_NAME); }

NET_SETTING_T ReadNetSetting() {
    const std::wstring path = GetNetSettingPath();
    NET_SETTING_T setting;
    setting.Interface = ReadIniString(path, NET_SETTING_SECTION, L"Interface", L"", NET_INTERFACE_MAX_CHARS);
    setting.AdapterName = ReadIniString(path, NET_SETTING_SECTION, L"AdapterName", L"", NET_ADAPTER_NAME_MAX_CHARS);
    setting.IP = ReadIniString(path, NET_SETTING_SECTION, L"IP", L"", NET_IP_MAX_CHARS);
    return setting;
}

int WriteNetSetting(const NET_SETTING_T& setting) {
    // One replace of the file: the three keys never end up half old, half new.
    // The user's settings folder is created on the first write.
    const std::wstring path = GetNetSettingPath();
    if (PrepareSettingsFolder(path) != 0) return -1;
    return WriteIniStrings(
        path, NET_SETTING_SECTION,
        {{L"Interface", setting.Interface}, {L"AdapterName", setting.AdapterName}, {L"IP", setting.IP}});
}
