#pragma once

#include <nlohmann/json.hpp>

#include "controller/core/control.h"
#include "controller/core/device_item.h"

#include <map>
#include <ostream>
#include <vector>

nlohmann::json DeviceToJson(const DEVICE_ITEM_T& device);

// Writes `devices` as a JSON array, the same text as the array's dump(2) at
// nesting level `depth` would be, one device at a time: ten thousand devices
// never stand in memory as one JSON tree and one text.
// A device more than one host answers for carries "contested": its claims
// (latest first), each {"workMac", "ip"}.
using CONTESTED_MAP_T = std::map<std::wstring, std::vector<CControl::DEVICE_CLAIM_T>>;
void WriteDeviceListJson(std::ostream& out, const std::vector<DEVICE_ITEM_T>& devices, int depth,
                         const CONTESTED_MAP_T& contested = {});
