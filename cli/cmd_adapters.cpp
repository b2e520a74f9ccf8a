/*
 * Lists the system's adapters together with the saved adapter choice and the settings file's path,
 * either as one JSON document or as a table. Each adapter is marked chosen by AdapterChosen given
 * the saved Interface and AdapterName, the same rule the transport uses. --interface is refused
 * with EXIT_USAGE before anything is printed.
 */
#include "commands.h"
#include "transport/adapter_list.h"
#include "transport/net_settings.h"

#include <nlohmann/json.hpp>

int RunAdapters(const CommonOptions& common, CliIo& io) {
    const NET_SETTING_T saved = ReadNetSetting();
    const std::vector<SYSTEM_ADAPTER_T> adapters = EnumerateSystemAdapters();
    // Formats the six bytes as uppercase hex pairs joined by colons, for example
    // "00:1A:2B:3C:4D:5E". That is 17 characters plus the terminator, so it fits text[18].
    auto macText = [](const uint8_t mac[6]) {
        char text[18];
        snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
        return std::string(text);
    };
    auto chosen = [&](const SYSTEM_ADAPTER_T& adapter) {
        // Exactly as the transport chooses the adapters it opens.
        return AdapterChosen(Widen(adapter.name), saved.Interface, saved.AdapterName);
    };
    if (!common.interfaceName.empty()) {
        io.Error("adapters lists every adapter; --interface does not apply");
        return EXIT_USAGE;
    }
    if (common.json) {
        nlohmann::json json;
        json["saved"] = {{"interface", Narrow(saved.Interface)},
                         {"adapterName", Narrow(saved.AdapterName)},
                         {"ip", Narrow(saved.IP)}};
        json["settingsFile"] = Narrow(GetNetSettingPath());
        json["adapters"] = nlohmann::json::array();
        for (const SYSTEM_ADAPTER_T& a : adapters) {
            json["adapters"].push_back({{"name", a.name},
                                        {"description", a.description},
                                        {"mac", macText(a.mac)},
                                        {"ips", a.ips},
                                        {"chosen", chosen(a)}});
        }
        // JsonText escapes any terminal-unsafe characters in the adapters' names and descriptions.
        io.out << JsonText(json) << '\n';
        return EXIT_OK;
    }
    std::vector<std::vector<std::string>> rows;
    for (const SYSTEM_ADAPTER_T& a : adapters) {
        std::string ips;
        for (const std::string& ip : a.ips) ips += (ips.empty() ? "" : ",") + ip;
        rows.push_back({chosen(a) ? "*" : "", a.name, macText(a.mac), ips, a.description});
    }
    PrintTable(io.out, {"", "NAME", "MAC", "IPV4", "DESCRIPTION"}, rows);
    // "none" is shown only when both saved fields are empty. Otherwise the saved texts are escaped
    // here, since PrintTable escapes only table cells.
    io.out << "saved choice: "
           << (saved.Interface.empty() && saved.AdapterName.empty()
                   ? std::string("none (every adapter is used)")
                   : TerminalText(Narrow(saved.Interface)) + " (" + TerminalText(Narrow(saved.AdapterName)) + ")")
           << '\n';
    io.out << "settings file: " << TerminalText(Narrow(GetNetSettingPath())) << '\n';
    return EXIT_OK;
}
