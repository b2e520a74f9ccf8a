/*
 * Keeps the rows of a device chooser, one row per MAC address compared without case, each with a
 * stable id and a ticked flag. Refresh merges a scan snapshot into the rows, appending new devices
 * and updating changed ones, and reports the added, changed and reordered ids. Refresh never
 * removes rows; Clear does. m_byLowerMac and m_byId map keys to positions in m_rows and must be
 * rebuilt whenever rows move. The sort clicks only mark the order dirty, so rows are sorted on the
 * next Refresh, which may be given an empty snapshot to do just that.
 */
#include "ui/set_static_ip_selection.h"

#include <algorithm>
#include <cwctype>

#include "shell/address_helpers.h"

namespace {

// Folds case so MACs that differ only in letter case share one key in m_byLowerMac.
std::wstring Lower(const std::wstring& text) {
    std::wstring lower = text;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    return lower;
}

// A dotted quad that passed IsValidIp, most significant byte first.
uint32_t IpNumber(const std::wstring& text) {
    uint32_t value = 0;
    uint32_t part = 0;
    for (wchar_t c : text) {
        if (c == L'.') {
            value = (value << 8) | (part & 0xFF);
            part = 0;
        } else {
            part = part * 10 + static_cast<uint32_t>(c - L'0');
        }
    }
    return (value << 8) | (part & 0xFF);
}

// Case-insensitive lexical comparison, in which a string that is a prefix of the other sorts
// first.
int CompareNoCase(const std::wstring& a, const std::wstring& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const wchar_t ca = static_cast<wchar_t>(std::towlower(a[i]));
        const wchar_t cb = static_cast<wchar_t>(std::towlower(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Any state other than SORT_ASCENDING reverses the sign.
int Directed(int sign, int state) { return state == SORT_ASCENDING ? sign : -sign; }

// IP (numeric) while the IP sort is on, then model while the model sort is
// on, then MAC ascending: a total order for rows with distinct MACs.
int CompareRows(const DEVICE_ITEM_T& a, const DEVICE_ITEM_T& b, int ipSort, int modelSort) {
    // A row whose IP fails IsValidIp skips the IP key and falls through to the later keys.
    if (ipSort > SORT_NONE && IsValidIp(a.IP.c_str()) && IsValidIp(b.IP.c_str())) {
        const uint32_t ipA = IpNumber(a.IP);
        const uint32_t ipB = IpNumber(b.IP);
        if (ipA != ipB) return Directed(ipA < ipB ? -1 : 1, ipSort);
    }
    if (modelSort > SORT_NONE) {
        const int byModel = CompareNoCase(a.Model, b.Model);
        if (byModel != 0) return Directed(byModel, modelSort);
    }
    return CompareNoCase(a.MAC, b.MAC);
}

}  // namespace

SELECTION_REFRESH_T CSetStaticIPSelection::Refresh(const std::vector<DEVICE_ITEM_T>& snapshot, bool tickNew) {
    SELECTION_REFRESH_T result;
    for (const DEVICE_ITEM_T& device : snapshot) {
        // Rows without a MAC have no key and are dropped.
        if (device.MAC.empty()) continue;
        const std::wstring key = Lower(device.MAC);
        const auto found = m_byLowerMac.find(key);
        if (found != m_byLowerMac.end()) {
            STATIC_IP_ROW_T& row = m_rows[found->second];
            // An equal device leaves the row untouched and unreported, so only real changes mark
            // the order dirty.
            if (!(row.device == device)) {
                row.device = device;
                result.changed.push_back(row.id);
                m_orderDirty = true;
            }
            // A MAC seen twice in one snapshot updates the same row, and the later entry wins.
            continue;
        }
        STATIC_IP_ROW_T row;
        row.id = m_nextId++;
        row.device = device;
        row.ticked = tickNew;
        // m_tickedCount must always equal the number of ticked rows; SetTicked and SetAllTicked
        // keep it so.
        if (tickNew) ++m_tickedCount;
        // Both maps record the position the row is about to take at the end of m_rows.
        m_byLowerMac.emplace(key, m_rows.size());
        m_byId.emplace(row.id, m_rows.size());
        result.added.push_back(row.id);
        m_rows.push_back(std::move(row));
        m_orderDirty = true;
    }
    // Without an active sort the rows stay in arrival order and m_orderDirty stays set.
    if (m_orderDirty && (m_ipSort != SORT_NONE || m_modelSort != SORT_NONE)) Sort(result);
    return result;
}

void CSetStaticIPSelection::Sort(SELECTION_REFRESH_T& result) {
    m_orderDirty = false;
    std::vector<uint64_t> before;
    before.reserve(m_rows.size());
    for (const STATIC_IP_ROW_T& row : m_rows) before.push_back(row.id);
    const int ip = m_ipSort;
    const int model = m_modelSort;
    // stable_sort keeps rows that compare equal in their previous order.
    std::stable_sort(m_rows.begin(), m_rows.end(), [ip, model](const STATIC_IP_ROW_T& a, const STATIC_IP_ROW_T& b) {
        return CompareRows(a.device, b.device, ip, model) < 0;
    });
    // New rows were appended: any difference from that order is a move.
    for (size_t i = 0; i < m_rows.size() && !result.reordered; ++i) result.reordered = m_rows[i].id != before[i];
    // Sorting moved rows, so every stored position is stale until the maps are rebuilt.
    Reindex();
}

void CSetStaticIPSelection::Reindex() {
    m_byLowerMac.clear();
    m_byId.clear();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        m_byLowerMac.emplace(Lower(m_rows[i].device.MAC), i);
        m_byId.emplace(m_rows[i].id, i);
    }
}

// m_nextId and the sort states survive, so ids are not reused after a Clear.
void CSetStaticIPSelection::Clear() {
    m_rows.clear();
    m_byLowerMac.clear();
    m_byId.clear();
    m_tickedCount = 0;
    m_orderDirty = false;
}

void CSetStaticIPSelection::ClickIpSort() {
    // Turning one sort on turns the other off. The first click sorts ascending and later clicks
    // flip the direction; nothing moves until the next Refresh.
    m_ipSort = m_ipSort == SORT_ASCENDING ? SORT_DESCENDING : SORT_ASCENDING;
    m_modelSort = SORT_NONE;
    m_orderDirty = true;
}

void CSetStaticIPSelection::ClickModelSort() {
    m_modelSort = m_modelSort == SORT_ASCENDING ? SORT_DESCENDING : SORT_ASCENDING;
    m_ipSort = SORT_NONE;
    m_orderDirty = true;
}

bool CSetStaticIPSelection::SetTicked(uint64_t id, bool ticked) {
    const auto found = m_byId.find(id);
    // Unknown ids are refused, and an unchanged tick leaves the count alone.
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

void CSetStaticIPSelection::SetAllTicked(bool ticked) {
    for (STATIC_IP_ROW_T& row : m_rows) row.ticked = ticked;
    m_tickedCount = ticked ? m_rows.size() : 0;
}

std::vector<DEVICE_ITEM_T> CSetStaticIPSelection::Chosen() const {
    std::vector<DEVICE_ITEM_T> chosen;
    for (const STATIC_IP_ROW_T& row : m_rows) {
        // Chosen devices come in the current row order.
        if (row.ticked) chosen.push_back(row.device);
    }
    return chosen;
}

const STATIC_IP_ROW_T* CSetStaticIPSelection::Find(uint64_t id) const {
    const auto found = m_byId.find(id);
    // The pointer is into m_rows and is invalid after any Refresh that adds or sorts rows.
    return found == m_byId.end() ? nullptr : &m_rows[found->second];
}

long CSetStaticIPSelection::PositionOf(uint64_t id) const {
    const auto found = m_byId.find(id);
    // -1 for an unknown id, otherwise the row's position in the current order.
    return found == m_byId.end() ? -1 : static_cast<long>(found->second);
}
