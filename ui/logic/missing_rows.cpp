/*
 * Builds the greyed rows for devices the inventory holds as missing, and plans which of those rows
 * the list adds or removes. PlanMissingRows collects the MACs the registry's devices answer with.
 * It then takes the missing devices that pass the list filter and do not answer, and compares them
 * with the inventory rows shown now. IndexMissingDevices maps a MAC back to its missing device.
 */
#include "ui/logic/missing_rows.h"

#include <unordered_set>

#include "shell/address_helpers.h"
#include "shell/text_helpers.h"
#include "ui/logic/refresh_plan.h"

namespace {

std::wstring W(const std::string& text) { return Utf8ToWideString(text); }

}  // namespace

DEVICE_ITEM_T MissingRowDevice(const INVENTORY_DEVICE_T& device) {
    return DEVICE_ITEM_T{W(device.ip),    W(device.mac),  W(device.workMac),
                         W(device.model), W(device.room), W(device.firmware)};
}

std::wstring LastSeenText(const INVENTORY_DEVICE_T& device) {
    // substr(11, 5) reads up to index 15, so 16 characters is the least that holds both the date
    // and the time; anything shorter counts as never seen.
    if (device.lastSeen.size() < 16) return L"imported, not seen here yet";
    // "2026-12-13T10:05:30.123Z" -> "2026-12-13 10:05"
    return L"last seen " + W(device.lastSeen.substr(0, 10)) + L" " + W(device.lastSeen.substr(11, 5)) + L" UTC";
}

MISSING_ROWS_PLAN_T PlanMissingRows(const std::vector<INVENTORY_DEVICE_T>& missing, bool show,
                                    const std::vector<DEVICE_ITEM_T>& live, const std::vector<std::wstring>& shown,
                                    const std::wstring& filter, const std::wstring& searchUpper) {
    MISSING_ROWS_PLAN_T plan;
    std::unordered_set<std::wstring> answering;
    for (const DEVICE_ITEM_T& device : live) answering.insert(NormalizeMac(device.MAC));
    std::unordered_set<std::wstring> wanted;
    std::vector<size_t> wantedIndexes;
    if (show) {
        for (size_t i = 0; i < missing.size(); ++i) {
            const DEVICE_ITEM_T device = MissingRowDevice(missing[i]);
            if (answering.count(device.MAC) != 0 || !PassesListFilter(device, filter, searchUpper)) continue;
            // Only the first missing entry of a MAC is planned; a later duplicate is skipped, so
            // adds never holds one MAC twice.
            if (wanted.insert(device.MAC).second) wantedIndexes.push_back(i);
        }
    }
    std::unordered_set<std::wstring> kept;
    // With show false nothing is wanted, so every shown row is removed.
    for (const std::wstring& mac : shown) {
        if (wanted.count(mac) != 0) {
            kept.insert(mac);
        } else {
            plan.removes.push_back(mac);
        }
    }
    for (size_t i : wantedIndexes) {
        if (kept.count(W(missing[i].mac)) == 0) plan.adds.push_back(i);
    }
    return plan;
}

std::unordered_map<std::wstring, size_t> IndexMissingDevices(const std::vector<INVENTORY_DEVICE_T>& missing) {
    std::unordered_map<std::wstring, size_t> index;
    // emplace keeps the first index of a MAC, which is the same entry PlanMissingRows plans.
    for (size_t i = 0; i < missing.size(); ++i) index.emplace(W(missing[i].mac), i);
    return index;
}
