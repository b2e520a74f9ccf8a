/*
 * Turns device items into JSON. DeviceToJson maps one item's fields to narrow text under fixed
 * keys, and WriteDeviceListJson streams a list of those objects, adding any contested claims and
 * re-indenting each object's own text so the output lines up as one array at the given depth.
 */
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

void WriteDeviceListJson(std::ostream& out, const std::vector<DEVICE_ITEM_T>& devices, int depth,
                         const CONTESTED_MAP_T& contested) {
    if (devices.empty()) {
        out << "[]";
        return;
    }
    // Each nesting level indents two spaces; depth 1 gives four spaces before every line of each
    // object.
    const std::string inner(static_cast<size_t>(depth + 1) * 2, ' ');
    out << "[\n";
    for (size_t i = 0; i < devices.size(); ++i) {
        nlohmann::json device = DeviceToJson(devices[i]);
        if (const auto claims = contested.find(devices[i].MAC); claims != contested.end()) {
            nlohmann::json list = nlohmann::json::array();
            for (const CControl::DEVICE_CLAIM_T& claim : claims->second) {
                list.push_back({{"workMac", Narrow(MacForDisplay(claim.WorkMAC))}, {"ip", Narrow(claim.IP)}});
            }
            device["contested"] = std::move(list);
        }
        const std::string object = JsonText(device);
        out << inner;
        // Copies the object's text and indents after every newline, so its inner lines sit at the
        // array's level too.
        for (const char c : object) {
            out << c;
            if (c == '\n') out << inner;
        }
        out << (i + 1 < devices.size() ? ",\n" : "\n");
    }
    out << std::string(static_cast<size_t>(depth) * 2, ' ') << ']';
}
