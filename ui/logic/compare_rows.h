#pragma once

#include <cstdint>
#include <string>

#include "controller/core/device_item.h"

// Sort states of the list's two sort buttons.
constexpr int SORT_NONE = 0;
constexpr int SORT_ASCENDING = 1;
constexpr int SORT_DESCENDING = 2;

// Order of two devices in the list: negative when a goes first. With the IP
// sort on, valid addresses compare as numbers; then, with the model sort on,
// model names without regard to case; the MAC address (ascending, without
// regard to case) decides the rest, so rows with distinct MACs never tie.
int CompareDevices(const DEVICE_ITEM_T& a, const DEVICE_ITEM_T& b, int ipSort, int modelSort);

// The same order from what a row computes once per device rather than once
// per comparison: whether its IP is valid and its number. The key refers to
// the device's texts, so it lives no longer than the device.
struct SORT_KEY_T {
    bool ipValid = false;
    uint32_t ip = 0;
    const std::wstring* model = nullptr;
    const std::wstring* mac = nullptr;
};
SORT_KEY_T MakeSortKey(const DEVICE_ITEM_T& device);
int CompareSortKeys(const SORT_KEY_T& a, const SORT_KEY_T& b, int ipSort, int modelSort);

// The state a sort button takes when clicked: 1 and 2 alternate.
int NextSortState(int current);
// The icon of a sort state, as a background image description ("" for an
// unknown state).
const wchar_t* SortIconDescription(int state);
