#include "device_json.h"

#include "cli_io.h"
#include "shell/address_helpers.h"

nlohmann::json DeviceToJson(const DEVICE_ITEM_T& device) {
    return {{"ip", Narrow(device.IP)},
            {"mac", Narrow(MacForDisplay(device.MAC))},
            {"workMac", Narrow(MacForDisplay(device.WorkMAC))},
            {"model", Narrow(device.Model)},
            {"room", Narrow(device.DeviceID)},
            {"firmware", Narrow(device.FW)}};
}

void WriteDeviceListJson(std::ostream& out, const std::vector<DEVICE_ITEM_T>& devices, int depth) {
    if (devices.empty()) {
        out << "[]";
        return;
    }
    const std::string inner(static_cast<size_t>(depth + 1) * 2, ' ');
    out << "[\n";
    for (size_t i = 0; i < devices.size(); ++i) {
        const std::string object = DeviceToJson(devices[i]).dump(2);
        out << inner;
        for (const char c : object) {
            out << c;
            if (c == '\n') out << inner;
        }
        out << (i + 1 < devices.size() ? ",\n" : "\n");
    }
    out << std::string(static_cast<size_t>(depth) * 2, ' ') << ']';
}
