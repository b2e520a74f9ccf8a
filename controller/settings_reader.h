#pragma once

#include <chrono>
#include <map>
#include <string>

#include "controller/device_item.h"

// Asks one device for its address mode and current addresses and waits for
// its report; the request is repeated while no report has come (see
// RepeatPause). The report as key -> value; false when none came in time or
// the request could not be sent.
bool ReadDeviceSettings(const DEVICE_ITEM_T& device, std::map<std::wstring, std::wstring>& report,
                        std::chrono::milliseconds deadline);
