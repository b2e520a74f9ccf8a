#include <chrono>

#include "cli_session.h"
#include "commands.h"
#include "controller/plan_check.h"
#include "device_finder.h"
#include "device_json.h"

int RunDiscover(const CommonOptions& common, CliIo& io) {
    CCliSession session;
    if (!session.Start(io, common.interfaceName)) return EXIT_FAILED;
    std::vector<DEVICE_ITEM_T> devices = Discover(std::chrono::milliseconds(static_cast<long>(common.seconds * 1000)));
    SortByIp(devices);
    // Two devices on one address answer for each other: worth knowing before any change.
    for (const auto& [ip, macs] : FindSharedAddresses(devices)) {
        std::string list;
        for (const std::wstring& mac : macs) list += (list.empty() ? "" : ", ") + Narrow(mac);
        io.Error("warning: " + std::to_string(macs.size()) + " devices share the IP address " + Narrow(ip) + ": " +
                 list);
    }

    if (common.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const DEVICE_ITEM_T& device : devices) list.push_back(DeviceToJson(device));
        io.out << list.dump(2) << '\n';
        return EXIT_OK;
    }
    std::vector<std::vector<std::string>> rows;
    for (const DEVICE_ITEM_T& d : devices) {
        rows.push_back({Narrow(d.IP), Narrow(d.MAC), Narrow(d.Model), Narrow(d.DeviceID), Narrow(d.FW)});
    }
    PrintTable(io.out, {"IP", "MAC", "MODEL", "ROOM", "FIRMWARE"}, rows);
    io.out << devices.size() << (devices.size() == 1 ? " device\n" : " devices\n");
    return EXIT_OK;
}
