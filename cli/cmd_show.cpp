/*
 * Prints one device's network settings. It starts a CLI session on the chosen adapter, finds the
 * device from the argument through discovery, and asks it for its settings report, waiting at most
 * five seconds. The report is turned into NETWORK_SETTINGS_T and printed either as one JSON object
 * (the device's JSON plus interface, mode, type and the current values) or as a SETTING/VALUE
 * table. Each failure on the way prints why and returns EXIT_FAILED.
 */
#include <chrono>
#include <map>

#include "cli_session.h"
#include "commands.h"
#include "controller/commands/device_settings.h"
#include "controller/commands/settings_reader.h"
#include "device_finder.h"
#include "device_json.h"

namespace {

constexpr auto REPORT_TIMEOUT = std::chrono::seconds(5);
// Both arrays follow the order of settings.values, so index i gives the same value its JSON key
// and its table label.
constexpr const char* FIELD_NAMES[FIELD_COUNT] = {"ip", "gateway", "mask", "dns1", "dns2"};
constexpr const char* FIELD_LABELS[FIELD_COUNT] = {"IP address", "Gateway", "Subnet mask", "Primary DNS",
                                                   "Secondary DNS"};

}  // namespace

int RunShow(const CommonOptions& common, const std::string& deviceArg, CliIo& io) {
    CCliSession session;
    if (!session.Start(io, common.interfaceName)) return EXIT_FAILED;
    // Seconds become whole milliseconds, for example 3.0 gives 3000 ms and 0.0015 gives 1 ms.
    const auto device = FindDevice(deviceArg, std::chrono::milliseconds(static_cast<long>(common.seconds * 1000)));
    if (!device) {
        io.Error("no device " + deviceArg + " answered discovery");
        return EXIT_FAILED;
    }
    std::map<std::wstring, std::wstring> report;
    if (!ReadDeviceSettings(*device, report, REPORT_TIMEOUT)) {
        io.Error("device " + deviceArg + " did not report its settings");
        return EXIT_FAILED;
    }
    const NETWORK_SETTINGS_T settings = SettingsFromReport(report);
    // The interface comes from the discovered device item, not from the settings report.
    const std::string interfaceName = UsesWiredInterface(*device) ? "LAN" : "WLAN";
    // Only "0" and "2" are modes the tool knows; any other Type is shown as reported.
    const std::string type = Narrow(settings.typeValue);
    const bool isStatic = settings.typeValue == TYPE_STATIC;
    // The DHCP flag wins over Type. A device that is neither DHCP nor static is "unknown" in JSON,
    // while the table shows its raw Type if it reported one.
    const std::string mode = settings.dhcp ? "dhcp" : isStatic ? "static" : "unknown";
    if (common.json) {
        nlohmann::json json = DeviceToJson(*device);
        json["interface"] = interfaceName;
        json["mode"] = mode;
        json["type"] = type;
        for (int i = 0; i < FIELD_COUNT; ++i) json["current"][FIELD_NAMES[i]] = Narrow(settings.values[i]);
        io.out << JsonText(json) << '\n';
        return EXIT_OK;
    }
    std::vector<std::vector<std::string>> rows = {
        {"Device", Narrow(device->MAC) + " (" + Narrow(device->Model) + ", room " + Narrow(device->DeviceID) + ")"},
        {"Interface", interfaceName},
        {"Mode", settings.dhcp  ? "DHCP"
                 : isStatic     ? "static"
                 : type.empty() ? "unknown"
                                : type},
    };
    for (int i = 0; i < FIELD_COUNT; ++i) rows.push_back({FIELD_LABELS[i], Narrow(settings.values[i])});
    PrintTable(io.out, {"SETTING", "VALUE"}, rows);
    return EXIT_OK;
}
