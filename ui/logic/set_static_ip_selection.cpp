/*
 * Keeps the selection dialog's rows in a vector in on-screen order, with two maps from normalised
 * MAC and from row id to a position in that vector. Refresh merges a device snapshot into the rows
 * and marks the missing ones. When the order is dirty and a sort state is on, it calls Sort, which
 * rebuilds the vector and then both maps through Reindex. Tick changes keep m_tickedCount equal to
 * the number of ticked rows, so select-all is read without a scan. The sort buttons only change
 * state and set the dirty flag; the new order appears on the next Refresh.
 */
#include "ui/logic/set_static_ip_selection.h"

#include <algorithm>
#include <cwctype>

#include "shell/address_helpers.h"
#include "ui/logic/missing_rows.h"

// Existing rows are marked before the snapshot is merged, so result.marked lists only rows that
// were there before this call; new rows are marked as they are made and reported in added instead.
SELECTION_REFRESH_T CSetStaticIPSelection::Refresh(const std::vector<DEVICE_ITEM_T>& snapshot, bool tickNew,
                                                   const std::vector<INVENTORY_DEVICE_T>& missing) {
    SELECTION_REFRESH_T result;
    const std::unordered_map<std::wstring, size_t> missingByMac = IndexMissingDevices(missing);
    // Returns true when the missing flag or the last-seen text changed, so a row that stays
    // missing but gets a newer last-seen text is reported as marked too.
    auto mark = [&](STATIC_IP_ROW_T& row) {
        const auto gone = missingByMac.find(NormalizeMac(row.device.MAC));
        const bool isMissing = gone != missingByMac.end();
        // A row that is no longer missing gets an empty last-seen text, so a device that comes
        // back loses its grey text.
        const std::wstring lastSeen = isMissing ? LastSeenText(missing[gone->second]) : L"";
        const bool changed = row.missing != isMissing || row.lastSeen != lastSeen;
        row.missing = isMissing;
        row.lastSeen = lastSeen;
        return changed;
    };
    // Rows listed before: marked afresh (a device missing now, or back).
    for (STATIC_IP_ROW_T& row : m_rows) {
        if (mark(row)) result.marked.push_back(row.id);
    }
    for (const DEVICE_ITEM_T& device : snapshot) {
        // Without a MAC a device has no key, and every such device would share the empty key.
        if (device.MAC.empty()) continue;
        const std::wstring key = NormalizeMac(device.MAC);
        const auto found = m_byMac.find(key);
        if (found != m_byMac.end()) {
            STATIC_IP_ROW_T& row = m_rows[found->second];
            // The whole device is compared, not only the sort fields, so any change of a text sets
            // the dirty flag and leads to a re-sort.
            if (!(row.device == device)) {
                row.device = device;
                result.changed.push_back(row.id);
                m_orderDirty = true;
            }
            continue;
        }
        STATIC_IP_ROW_T row;
        // Ids start at 1, and Clear does not reset m_nextId, so rows made after a clear never
        // reuse an earlier id.
        row.id = m_nextId++;
        row.device = device;
        row.ticked = tickNew;
        mark(row);
        if (tickNew) ++m_tickedCount;
        // The position is the size before push_back, which is the index the row takes.
        m_byMac.emplace(key, m_rows.size());
        m_byId.emplace(row.id, m_rows.size());
        result.added.push_back(row.id);
        m_rows.push_back(std::move(row));
        m_orderDirty = true;
    }
    // With both states SORT_NONE the rows keep their order and m_orderDirty stays set until a sort
    // state is turned on.
    if (m_orderDirty && (m_ipSort != SORT_NONE || m_modelSort != SORT_NONE)) Sort(result);
    return result;
}

void CSetStaticIPSelection::Sort(SELECTION_REFRESH_T& result) {
    m_orderDirty = false;
    // The ids in their old order, compared against the new order to set result.reordered.
    std::vector<uint64_t> before;
    before.reserve(m_rows.size());
    for (const STATIC_IP_ROW_T& row : m_rows) before.push_back(row.id);
    // Keys computed once per row, not once per comparison.
    std::vector<SORT_KEY_T> keys;
    keys.reserve(m_rows.size());
    for (const STATIC_IP_ROW_T& row : m_rows) keys.push_back(MakeSortKey(row.device));
    std::vector<size_t> order(m_rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    const int ip = m_ipSort;
    const int model = m_modelSort;
    // The sort runs on indices and is stable, so rows whose keys compare equal keep their old
    // relative order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return CompareSortKeys(keys[a], keys[b], ip, model) < 0; });
    std::vector<STATIC_IP_ROW_T> sorted;
    sorted.reserve(m_rows.size());
    for (size_t i : order) sorted.push_back(std::move(m_rows[i]));
    m_rows = std::move(sorted);
    // New rows were appended: any difference from that order is a move.
    for (size_t i = 0; i < m_rows.size() && !result.reordered; ++i) result.reordered = m_rows[i].id != before[i];
    // Every position may have moved, so both maps must be rebuilt, or lookups by MAC or id would
    // return the wrong rows.
    Reindex();
}

void CSetStaticIPSelection::Reindex() {
    m_byMac.clear();
    m_byId.clear();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        m_byMac.emplace(NormalizeMac(m_rows[i].device.MAC), i);
        m_byId.emplace(m_rows[i].id, i);
    }
}

// Sort states and m_nextId are kept; only the rows and their counts go.
void CSetStaticIPSelection::Clear() {
    m_rows.clear();
    m_byMac.clear();
    m_byId.clear();
    m_tickedCount = 0;
    m_orderDirty = false;
}

// The order is not changed here; only the dirty flag is set, for the next Refresh.
void CSetStaticIPSelection::ClickIpSort() {
    m_ipSort = NextSortState(m_ipSort);
    m_modelSort = SORT_NONE;
    m_orderDirty = true;
}

void CSetStaticIPSelection::ClickModelSort() {
    m_modelSort = NextSortState(m_modelSort);
    m_ipSort = SORT_NONE;
    m_orderDirty = true;
}

// Still returns true when the tick is already as asked; the count only moves on a real change, so
// repeated calls do not drift.
bool CSetStaticIPSelection::SetTicked(uint64_t id, bool ticked) {
    const auto found = m_byId.find(id);
    if (found == m_byId.end()) return false;
    STATIC_IP_ROW_T& row = m_rows[found->second];
    if (row.ticked != ticked) {
        row.ticked = ticked;
        if (ticked) {
            ++m_tickedCount;
        } else {
            --m_tickedCount;
        }
    }
    return true;
}

// The count is set outright: all rows when ticked, zero otherwise.
void CSetStaticIPSelection::SetAllTicked(bool ticked) {
    for (STATIC_IP_ROW_T& row : m_rows) row.ticked = ticked;
    m_tickedCount = ticked ? m_rows.size() : 0;
}

// The order is the one left by the last sort; a sort that is due but has not run yet is not
// applied here.
std::vector<DEVICE_ITEM_T> CSetStaticIPSelection::Chosen() const {
    std::vector<DEVICE_ITEM_T> chosen;
    for (const STATIC_IP_ROW_T& row : m_rows) {
        if (row.ticked) chosen.push_back(row.device);
    }
    return chosen;
}

// The pointer points into m_rows, so the next Refresh (push_back, Sort) or Clear can invalidate
// it.
const STATIC_IP_ROW_T* CSetStaticIPSelection::Find(uint64_t id) const {
    const auto found = m_byId.find(id);
    return found == m_byId.end() ? nullptr : &m_rows[found->second];
}

long CSetStaticIPSelection::PositionOf(uint64_t id) const {
    const auto found = m_byId.find(id);
    return found == m_byId.end() ? -1 : static_cast<long>(found->second);
}
