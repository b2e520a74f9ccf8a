#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "controller/core/device_item.h"

// Asks one device for its address mode and current addresses and waits for
// its report; the request is repeated while no report has come (see
// RepeatPause). The report as key -> value; false when none came in time or
// the request could not be sent.
bool ReadDeviceSettings(const DEVICE_ITEM_T& device, std::map<std::wstring, std::wstring>& report,
                        std::chrono::milliseconds deadline);

// The same for many devices, asked side by side in groups (so a large site
// neither fills the request table nor sends its requests in one burst); each
// group waits at most `deadline`. The reports in the devices' order, nullopt
// for a device that sent none.
std::vector<std::optional<std::map<std::wstring, std::wstring>>> ReadDevicesSettings(
    const std::vector<DEVICE_ITEM_T>& devices, std::chrono::milliseconds deadline);
