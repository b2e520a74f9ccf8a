#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "controller/core/device_item.h"
#include "controller/records/inventory_cache.h"
#include "ui/logic/compare_rows.h"

// What the static IP selection dialog shows and decides, without any window:
// one row per found device with its tick, in on-screen order, the two sort
// states, whether select-all is ticked and the devices OK hands on. The dialog
// applies these decisions to its controls.
//
// Every device the controller has found is listed, also one the inventory
// holds as missing (found, silent since): it is marked as the main window
// marks it, greyed with its last-seen time, and may be ticked like any other;
// the batch then decides how it ends. A batch never leaves out, unseen, a
// device the main window counts.

// One row: a device, its tick and an id that stays with the row when it moves.
struct STATIC_IP_ROW_T {
    uint64_t id = 0;
    DEVICE_ITEM_T device;
    bool ticked = false;
    bool missing = false;   // the inventory holds it as missing
    std::wstring lastSeen;  // then: "last seen ..." (LastSeenText)
};

// What a refresh did, for the dialog to apply.
struct SELECTION_REFRESH_T {
    std::vector<uint64_t> added;    // new rows, in the order they were made
    std::vector<uint64_t> changed;  // rows whose device texts changed
    std::vector<uint64_t> marked;   // existing rows that became missing or came back
    bool reordered = false;         // the on-screen order of existing rows changed
};

class CSetStaticIPSelection {
public:
    // Adds a row for every device of the snapshot not listed yet (by MAC,
    // ignoring case; devices without a MAC are skipped), ticked as `tickNew`,
    // and updates listed rows in place, keeping their ticks. Rows are never
    // removed here. Every row is marked missing while `missing` (the
    // inventory's missing devices) holds its MAC. Then sorts
    // (CompareDevices), while a sort state is on.
    SELECTION_REFRESH_T Refresh(const std::vector<DEVICE_ITEM_T>& snapshot, bool tickNew,
                                const std::vector<INVENTORY_DEVICE_T>& missing = {});

    // The refresh button: every row goes (the caller clears the registry).
    void Clear();

    // Sort buttons: the clicked key cycles 1, 2, 1, ... and the other goes
    // to 0. The order changes on the next Refresh.
    void ClickIpSort();
    void ClickModelSort();
    int IpSort() const { return m_ipSort; }
    int ModelSort() const { return m_modelSort; }

    // Ticks; false for an unknown row.
    bool SetTicked(uint64_t id, bool ticked);
    void SetAllTicked(bool ticked);
    // What select-all shows: false for an empty list, else whether every row is ticked.
    bool IsAllSelected() const { return !m_rows.empty() && m_tickedCount == m_rows.size(); }
    size_t TickedCount() const { return m_tickedCount; }

    // The ticked rows' devices in on-screen order (empty: nothing chosen).
    std::vector<DEVICE_ITEM_T> Chosen() const;

    size_t Count() const { return m_rows.size(); }
    const std::vector<STATIC_IP_ROW_T>& Rows() const { return m_rows; }
    // The row with that id, or null.
    const STATIC_IP_ROW_T* Find(uint64_t id) const;
    // On-screen position of a row, -1 when unknown.
    long PositionOf(uint64_t id) const;

private:
    void Sort(SELECTION_REFRESH_T& result);
    void Reindex();

    std::vector<STATIC_IP_ROW_T> m_rows;               // on-screen order
    std::unordered_map<std::wstring, size_t> m_byMac;  // position by MAC (NormalizeMac)
    std::unordered_map<uint64_t, size_t> m_byId;       // position by id
    size_t m_tickedCount = 0;
    uint64_t m_nextId = 1;
    int m_ipSort = SORT_ASCENDING;
    int m_modelSort = SORT_NONE;
    bool m_orderDirty = false;  // rows added or changed, or a sort state changed, since the last sort
};
