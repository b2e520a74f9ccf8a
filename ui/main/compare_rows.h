#pragma once

#include "controller/device_item.h"

// Sort states of the list's two sort buttons.
constexpr int SORT_NONE = 0;
constexpr int SORT_ASCENDING = 1;
constexpr int SORT_DESCENDING = 2;

// Order of two devices in the list: negative when a goes first. With the IP
// sort on, valid addresses compare as numbers; then, with the model sort on,
// model names without regard to case; the MAC address (ascending, without
// regard to case) decides the rest, so rows with distinct MACs never tie.
int CompareDevices(const DEVICE_ITEM_T& a, const DEVICE_ITEM_T& b, int ipSort, int modelSort);

// The state a sort button takes when clicked: 1 and 2 alternate.
int NextSortState(int current);
// The icon of a sort state, as a background image description ("" for an
// unknown state).
const wchar_t* SortIconDescription(int state);
