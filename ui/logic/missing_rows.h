#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "controller/core/device_item.h"
#include "controller/records/inventory_cache.h"

// The main window's "Show missing" rows: devices the inventory knows that did
// not answer the last discovery. They are shown greyed with their last-seen
// time, may be copied from, and take part in nothing that sends (the device
// view, batches, the export); a device that answers again is a live row.

// A missing device as a row shows it.
DEVICE_ITEM_T MissingRowDevice(const INVENTORY_DEVICE_T& device);
// "last seen 2026-12-13 10:05 UTC" ("imported, not seen here yet" for a device only imported).
std::wstring LastSeenText(const INVENTORY_DEVICE_T& device);

// Rows come two ways. A device the registry lists has its ordinary row,
// greyed while the inventory holds it as missing (it answered earlier in this
// session, not lately). A missing device the registry does not list gets an
// inventory row of its own, planned here.
struct MISSING_ROWS_PLAN_T {
    // MACs (as row keys take them) of inventory rows to take away: the toggle
    // is off, the device is no longer missing or the registry lists it, or
    // the filter or search hides it. Taken away before the registry's rows
    // are refreshed, so a device listed again gets its ordinary row.
    std::vector<std::wstring> removes;
    // Indexes into the inventory's missing devices that get an inventory row.
    std::vector<size_t> adds;
};

// `shown`: the MACs of the inventory rows listed now; `live`: the registry's
// devices. `filter` and `searchUpper` as the registry's rows take them.
MISSING_ROWS_PLAN_T PlanMissingRows(const std::vector<INVENTORY_DEVICE_T>& missing, bool show,
                                    const std::vector<DEVICE_ITEM_T>& live, const std::vector<std::wstring>& shown,
                                    const std::wstring& filter, const std::wstring& searchUpper);

// The missing devices by MAC (NormalizeMac's form): index into `missing`.
std::unordered_map<std::wstring, size_t> IndexMissingDevices(const std::vector<INVENTORY_DEVICE_T>& missing);
