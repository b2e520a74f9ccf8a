#include "device_json.h"

#include "cli_io.h"

nlohmann::json DeviceToJson(const DEVICE_ITEM_T& device) {
    return {{"ip", Narrow(device.IP)},       {"mac", Narrow(device.MAC)},       {"workMac", Narrow(device.WorkMAC)},
            {"model", Narrow(device.Model)}, {"room", Narrow(device.DeviceID)}, {"firmware", Narrow(device.FW)}};
}
