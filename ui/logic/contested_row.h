#pragma once

#include <string>
#include <vector>

#include "controller/core/control.h"

// What a device row shows when more than one host answers for its MAC: a
// marker beside the MAC and a tooltip naming every claimant (interface and
// address), so the user sees which device is in doubt and why commands to
// it are refused. "" for both when the device has one claimant.
std::wstring ContestedMarker(const std::vector<CControl::DEVICE_CLAIM_T>& claims);
std::wstring ContestedToolTip(const std::wstring& mac, const std::vector<CControl::DEVICE_CLAIM_T>& claims);
