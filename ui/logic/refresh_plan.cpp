/*
 * Plans one refresh of the device list from a registry snapshot without touching the list. Each
 * entry that passes the filter either updates the row already showing its MAC or joins the rows to
 * add. A later entry for the same row or added MAC replaces the earlier one, and a last pass drops
 * updates that would leave a row as it was.
 */
#include "ui/logic/refresh_plan.h"

#include <algorithm>
#include <unordered_map>

#include "ui/logic/text_fold.h"

bool PassesListFilter(const DEVICE_ITEM_T& device, const std::wstring& filter, const std::wstring& searchUpper) {
    if (device.MAC.empty()) return false;
    if (!filter.empty() && !EqualsNoCase(filter, device.Model)) return false;
    if (searchUpper.empty()) return true;
    for (const std::wstring* field : {&device.MAC, &device.IP, &device.Model, &device.FW, &device.DeviceID}) {
        // Only the field side is folded here, so the caller must pass the search already in upper
        // case.
        if (ToUpperAscii(*field).find(searchUpper) != std::wstring::npos) return true;
    }
    return false;
}

REFRESH_PLAN_T PlanRefresh(const std::vector<DEVICE_ITEM_T>& snapshot, const IDeviceRows& rows,
                           const std::wstring& filter, const std::wstring& searchUpper) {
    REFRESH_PLAN_T plan;
    // What each touched row shows after the entries seen so far.
    std::unordered_map<int, size_t> rowContent;
    // Rows this refresh adds, by MAC in upper case: slot in plan.adds.
    std::unordered_map<std::wstring, size_t> added;
    for (size_t i = 0; i < snapshot.size(); ++i) {
        const DEVICE_ITEM_T& device = snapshot[i];
        if (!PassesListFilter(device, filter, searchUpper)) continue;
        const int position = rows.FindRowByMac(device.MAC);
        if (position >= 0) {
            auto it = rowContent.find(position);
            // The entry is compared with what the row will show after earlier entries, so an entry
            // equal to the previous one for this row changes nothing.
            const DEVICE_ITEM_T& shown = it == rowContent.end() ? rows.RowDevice(position) : snapshot[it->second];
            if (!(shown == device)) rowContent[position] = i;
            continue;
        }
        std::wstring key = ToUpperAscii(device.MAC);
        auto slot = added.find(key);
        if (slot != added.end()) {
            plan.adds[slot->second] = i;
            continue;
        }
        added.emplace(std::move(key), plan.adds.size());
        plan.adds.push_back(i);
    }
    for (const auto& [position, index] : rowContent) {
        // A row changed and changed back shows what it showed: nothing to do.
        if (!(rows.RowDevice(position) == snapshot[index])) plan.updates.emplace_back(position, index);
    }
    // rowContent has no order; sorting puts the updates in row order.
    std::sort(plan.updates.begin(), plan.updates.end());
    return plan;
}
