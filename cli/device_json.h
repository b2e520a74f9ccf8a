#pragma once

#include <nlohmann/json.hpp>

#include "controller/device_item.h"

nlohmann::json DeviceToJson(const DEVICE_ITEM_T& device);
