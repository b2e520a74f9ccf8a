#pragma once

#include <nlohmann/json.hpp>

#include "controller/device_item.h"

#include <ostream>
#include <vector>

nlohmann::json DeviceToJson(const DEVICE_ITEM_T& device);

// Writes `devices` as a JSON array, the same text as the array's dump(2) at
// nesting level `depth` would be, one device at a time: ten thousand devices
// never stand in memory as one JSON tree and one text.
void WriteDeviceListJson(std::ostream& out, const std::vector<DEVICE_ITEM_T>& devices, int depth);
