#include <chrono>

#include "cli_session.h"
#include "commands.h"
#include "device_finder.h"
#include "device_json.h"

int RunDiscover(const CommonOptions& common, CliIo& io) {
    CCliSession session;
    if (!session.Start(io, common.interfaceName)) return EXIT_FAILED;
    std::vector<DEVICE_ITEM_T> devices = Discover(std::chrono::milliseconds(static_cast<long>(common.seconds * 1000)));
    SortByIp(devices);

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
