#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "controller/core/device_item.h"

// Whether a device is listed: it has a MAC, its model equals the filter value
// without regard to case (an empty filter passes all), and the search text
// (already in upper case; empty passes all) is part of the upper-case MAC,
// IP, model, firmware or room number.
bool PassesListFilter(const DEVICE_ITEM_T& device, const std::wstring& filter, const std::wstring& searchUpper);

// The rows the list shows now, as the refresh needs to see them.
class IDeviceRows {
public:
    virtual ~IDeviceRows() = default;
    // Position of the first row, in list order, whose MAC equals the given
    // one without regard to case; -1 when none.
    virtual int FindRowByMac(const std::wstring& mac) const = 0;
    virtual const DEVICE_ITEM_T& RowDevice(int position) const = 0;
};

// What one refresh does to the list. Rows are never removed and keep their
// places; a row is updated only when one of its six texts differs.
struct REFRESH_PLAN_T {
    // (row position, snapshot index): the row takes that device.
    std::vector<std::pair<int, size_t>> updates;
    // Snapshot indexes of devices that get a new row, appended in this order.
    std::vector<size_t> adds;
};

// Walks the snapshot in order. A device finds its row by MAC without regard
// to case, first match, among the rows listed and the rows this refresh adds,
// so a second entry of the same MAC in other case updates the first one's row.
REFRESH_PLAN_T PlanRefresh(const std::vector<DEVICE_ITEM_T>& snapshot, const IDeviceRows& rows,
                           const std::wstring& filter, const std::wstring& searchUpper);
