/*
 * Holds the inventory rows in memory, keyed by MAC, and decides which rows and change records each
 * round, import or flush must write. ApplyRound compares each heard device once per handed-over
 * list (Compare), marks it heard (Heard), and after a complete round counts unheard rounds until a
 * device becomes missing. Last-seen times advance in memory every round but are written only when
 * the row is rewritten anyway or INVENTORY_LAST_SEEN_PERIOD has passed since the stored value.
 * storedLastSeen tracks what the file holds, and Written updates it after a commit. Times are
 * exchanged as fixed UTC text with milliseconds.
 */
#include "controller/records/inventory_cache.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "shell/address_helpers.h"
#include "shell/text_helpers.h"

namespace {

std::string Utf8(const std::wstring& text) { return WideToUtf8String(text); }

// Entries are keyed by NormalizeMac's form of the MAC, as UTF-8.
std::string Key(const DEVICE_ITEM_T& device) { return Utf8(NormalizeMac(device.MAC)); }

std::string Join(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ",") + name;
    return joined;
}

// A device heard on one of these adapters (or known from a file only) was looked for.
bool Covers(const std::vector<std::string>& adapters, const std::string& recorded) {
    if (recorded.empty()) return true;
    size_t start = 0;
    for (;;) {
        const size_t comma = recorded.find(',', start);
        const std::string name = recorded.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (std::find(adapters.begin(), adapters.end(), name) != adapters.end()) return true;
        if (comma == std::string::npos) return false;
        start = comma + 1;
    }
}

// Digits at `text[at]`, exactly `count` of them.
bool Digits(const std::string& text, size_t at, size_t count, int& value) {
    // Fails when fewer than count characters remain or when any of them is not a digit; value may
    // be partly set on failure.
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

// Splits milliseconds since the epoch into whole seconds for the date and time and a three-digit,
// zero-padded fraction. For example, ...123 ms ends in ".123Z". For four-digit years every text
// has the same width, so the texts sort like the times.
std::string InventoryTimeText(InventoryClock::time_point time) {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    char text[40];
    const size_t length = strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &utc);
    snprintf(text + length, sizeof(text) - length, ".%03dZ", static_cast<int>(millis % 1000));
    return text;
}

// "2026-12-13", "2026-12-13T10:05", "2026-12-13 10:05:30", with seconds'
// fractions of up to three digits and a trailing "Z"; always UTC.
std::optional<InventoryClock::time_point> ParseInventoryTime(const std::string& input) {
    std::string text = input;
    // A trailing Z or z is dropped first; every later part must then sit at its fixed position.
    if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.pop_back();
    struct tm parts {};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    if (!Digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !Digits(text, 5, 2, month) ||
        text[7] != '-' || !Digits(text, 8, 2, day)) {
        return std::nullopt;
    }
    size_t at = 10;
    // A time part is optional. Once it starts, the separator must be T, t or a space, and both
    // hours and minutes are required; the check on at + 3 makes sure the colon exists.
    if (at < text.size()) {
        if ((text[at] != 'T' && text[at] != 't' && text[at] != ' ') || !Digits(text, at + 1, 2, hour) ||
            at + 3 >= text.size() || text[at + 3] != ':' || !Digits(text, at + 4, 2, minute)) {
            return std::nullopt;
        }
        at += 6;
        if (at < text.size()) {
            if (text[at] != ':' || !Digits(text, at + 1, 2, second)) return std::nullopt;
            at += 3;
            if (at < text.size()) {
                // count is the number of characters after the dot. For example, ".5" gives count 1
                // and millis 5, which is multiplied by 10 twice to give 500.
                const size_t count = text.size() - at - 1;
                if (text[at] != '.' || count < 1 || count > 3 || !Digits(text, at + 1, count, millis)) {
                    return std::nullopt;
                }
                for (size_t i = count; i < 3; ++i) millis *= 10;
            }
        }
    }
    // A second of 60 is let through, and timegm carries it into the next minute. Day 31 is
    // accepted here for every month and is checked after normalisation.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // timegm reads the fields as UTC and normalises any overflow back into parts; the day check
    // below relies on that.
    const std::time_t seconds = timegm(&parts);
    if (parts.tm_mday != day) return std::nullopt;  // 31 February and the like
    return InventoryClock::from_time_t(seconds) + std::chrono::milliseconds(millis);
}

// The in-memory and stored last-seen times both start from the file's text, and unparseable text
// leaves both empty. A repeated MAC replaces the earlier entry.
void CInventoryCache::Load(INVENTORY_DEVICE_T row) {
    ENTRY_T entry;
    entry.lastSeen = ParseInventoryTime(row.lastSeen);
    entry.storedLastSeen = entry.lastSeen;
    std::string key = row.mac;
    entry.row = std::move(row);
    m_entries[key] = std::move(entry);
}

// Only MACs present in both caches are touched, and each keeps the later time. Entries found only
// in `earlier` are not carried over.
void CInventoryCache::KeepNewerLastSeen(const CInventoryCache& earlier) {
    for (auto& [mac, entry] : m_entries) {
        const auto old = earlier.m_entries.find(mac);
        if (old == earlier.m_entries.end() || !old->second.lastSeen) continue;
        if (!entry.lastSeen || *old->second.lastSeen > *entry.lastSeen) entry.lastSeen = old->second.lastSeen;
    }
}

// Returns null for a new device when adding is not allowed or the cap is reached; the cap case is
// counted in notRecorded. A new entry starts with first and last seen at the round's time and with
// heardIn set, so Heard treats it as done for this round. For a known entry, each tracked field
// that differs gets a change record and sets rewrite. A differing work MAC is updated without a
// change record.
CInventoryCache::ENTRY_T* CInventoryCache::Compare(const DEVICE_ITEM_T& device, bool mayAdd,
                                                   const INVENTORY_ROUND_T& round, const std::string& time,
                                                   INVENTORY_WRITES_T& writes, bool& rewrite) {
    const std::string key = Key(device);
    auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        if (!mayAdd) return nullptr;
        if (m_entries.size() >= INVENTORY_DEVICE_CAP) {
            ++writes.notRecorded;
            return nullptr;
        }
        ENTRY_T entry;
        entry.row = {key,
                     Join(round.adapters),
                     time,
                     time,
                     Utf8(device.IP),
                     Utf8(device.WorkMAC),
                     Utf8(device.Model),
                     Utf8(device.DeviceID),
                     Utf8(device.FW),
                     false,
                     ""};
        entry.lastSeen = round.time;
        entry.heardIn = m_round;
        writes.inserts.push_back(key);
        return &m_entries.emplace(key, std::move(entry)).first->second;
    }
    INVENTORY_DEVICE_T& row = found->second.row;
    auto compare = [&](const char* field, std::string& stored, const std::wstring& heard) {
        std::string now = Utf8(heard);
        if (now == stored) return;
        writes.changes.push_back({key, time, field, stored, now});
        stored = std::move(now);
        rewrite = true;
    };
    compare(INVENTORY_FIELD_IP, row.ip, device.IP);
    compare(INVENTORY_FIELD_MODEL, row.model, device.Model);
    compare(INVENTORY_FIELD_ROOM, row.room, device.DeviceID);
    compare(INVENTORY_FIELD_FIRMWARE, row.firmware, device.FW);
    const std::string workMac = Utf8(device.WorkMAC);
    if (workMac != row.workMac) {
        row.workMac = workMac;
        rewrite = true;
    }
    return &found->second;
}

// An entry already marked this round only queues an update when Compare found changes. Otherwise
// it clears the unheard count, turns missing into present with a change record, adopts a non-empty
// adapter list and fills first seen for a file-only device. It is queued for writing when anything
// changed or the time has moved a full period past the stored one. With a one-minute period and a
// stored time t, a hearing at t+30 s writes nothing, while one at t+65 s rewrites the row.
void CInventoryCache::Heard(ENTRY_T& entry, const INVENTORY_ROUND_T& round, const std::string& time,
                            INVENTORY_WRITES_T& writes, bool rewrite) {
    INVENTORY_DEVICE_T& row = entry.row;
    if (entry.heardIn == m_round) {  // new this round, or listed twice
        if (rewrite) writes.updates.push_back(row.mac);
        return;
    }
    entry.heardIn = m_round;
    if (row.unheardRounds != 0) {
        row.unheardRounds = 0;
        rewrite = true;
    }
    if (row.missing) {
        writes.changes.push_back({row.mac, time, INVENTORY_FIELD_PRESENCE, "missing", "present"});
        row.missing = false;
        writes.presenceChanged = true;
        rewrite = true;
    }
    const std::string adapters = Join(round.adapters);
    if (row.adapter != adapters && !adapters.empty()) {
        row.adapter = adapters;
        rewrite = true;
    }
    if (row.firstSeen.empty()) {  // known from a file, heard for the first time
        row.firstSeen = time;
        rewrite = true;
    }
    // Last seen only moves forward; a round with an older time leaves it as it is.
    if (!entry.lastSeen || round.time > *entry.lastSeen) entry.lastSeen = round.time;
    if (!entry.storedLastSeen || *entry.lastSeen - *entry.storedLastSeen >= INVENTORY_LAST_SEEN_PERIOD) rewrite = true;
    if (rewrite) {
        row.lastSeen = InventoryTimeText(*entry.lastSeen);
        writes.updates.push_back(row.mac);
    }
}

INVENTORY_WRITES_T CInventoryCache::ApplyRound(const INVENTORY_ROUND_T& round) {
    INVENTORY_WRITES_T writes;
    const std::string time = InventoryTimeText(round.time);
    // heardIn == m_round then marks the entries heard in this round.
    ++m_round;
    if (round.devices) {
        const std::vector<DEVICE_ITEM_T>& devices = *round.devices;
        // The list handed over last time is compared once; later rounds with
        // the same list only note who answered.
        const bool same = round.devices == m_lastDevices && m_lastEntries.size() == devices.size();
        if (!same) m_lastEntries.assign(devices.size(), nullptr);
        for (size_t i = 0; i < devices.size(); ++i) {
            // An empty heard list means every device answered. Otherwise only devices marked true
            // count, and indexes past the end of heard count as unheard.
            if (!round.heard.empty() && (i >= round.heard.size() || !round.heard[i])) continue;
            bool rewrite = false;
            const bool mayAdd = round.established.empty() || (i < round.established.size() && round.established[i]);
            // A device that could not be added stays null here and is tried again on later rounds
            // with the same list.
            if (!m_lastEntries[i]) m_lastEntries[i] = Compare(devices[i], mayAdd, round, time, writes, rewrite);
            if (m_lastEntries[i]) Heard(*m_lastEntries[i], round, time, writes, rewrite);
        }
        m_lastDevices = round.devices;
    }
    // Only a complete round counts devices as unheard, and only devices whose recorded adapters
    // this round covered. A file-only device is covered by every complete round.
    if (round.complete) {
        for (auto& [mac, entry] : m_entries) {
            if (entry.heardIn == m_round || entry.row.missing || !Covers(round.adapters, entry.row.adapter)) continue;
            // One round unheard may be a lost answer: missing only after as
            // many in a row as every program waits for.
            ++entry.row.unheardRounds;
            // The row is written whole: with the last-seen time held back too.
            if (entry.lastSeen) entry.row.lastSeen = InventoryTimeText(*entry.lastSeen);
            writes.updates.push_back(mac);
            // A device becomes missing only after MISSING_AFTER_ROUNDS consecutive unheard
            // complete rounds. Missing rows are skipped above, so their count stops growing.
            if (entry.row.unheardRounds < MISSING_AFTER_ROUNDS) continue;
            entry.row.missing = true;
            writes.changes.push_back({mac, time, INVENTORY_FIELD_PRESENCE, "present", "missing"});
            writes.presenceChanged = true;
        }
    }
    // A MAC can be queued more than once, for example when a device is listed twice, so each row
    // is written only once.
    std::sort(writes.updates.begin(), writes.updates.end());
    writes.updates.erase(std::unique(writes.updates.begin(), writes.updates.end()), writes.updates.end());
    return writes;
}

// Queues every entry whose in-memory last-seen time differs from the stored one; Written marks
// them stored after the commit.
INVENTORY_WRITES_T CInventoryCache::FlushLastSeen() {
    INVENTORY_WRITES_T writes;
    for (auto& [mac, entry] : m_entries) {
        if (!entry.lastSeen || entry.lastSeen == entry.storedLastSeen) continue;
        entry.row.lastSeen = InventoryTimeText(*entry.lastSeen);
        writes.updates.push_back(mac);
    }
    return writes;
}

// Imported rows lose their adapter, first and last seen and missing state, so Heard fills first
// seen the first time the device is heard. The imported field receives the import time. A MAC that
// appears twice in the file counts as known the second time, because the first occurrence is
// already in the entries.
INVENTORY_WRITES_T CInventoryCache::AddImported(const std::vector<INVENTORY_DEVICE_T>& rows,
                                                InventoryClock::time_point time, size_t& known) {
    INVENTORY_WRITES_T writes;
    known = 0;
    const std::string when = InventoryTimeText(time);
    for (const INVENTORY_DEVICE_T& row : rows) {
        if (m_entries.count(row.mac) != 0) {
            ++known;  // what this computer heard itself is newer than any file
            continue;
        }
        if (m_entries.size() >= INVENTORY_DEVICE_CAP) {
            ++writes.notRecorded;
            continue;
        }
        ENTRY_T entry;
        entry.row = row;
        entry.row.adapter.clear();
        entry.row.firstSeen.clear();
        entry.row.lastSeen.clear();
        entry.row.missing = false;
        entry.row.imported = when;
        m_entries.emplace(row.mac, std::move(entry));
        writes.inserts.push_back(row.mac);
    }
    return writes;
}

// After a commit, the stored last-seen time of every inserted or updated MAC equals its in-memory
// one; change records play no part here.
void CInventoryCache::Written(const INVENTORY_WRITES_T& writes) {
    for (const auto* list : {&writes.inserts, &writes.updates}) {
        for (const std::string& mac : *list) {
            const auto found = m_entries.find(mac);
            if (found != m_entries.end()) found->second.storedLastSeen = found->second.lastSeen;
        }
    }
}

// Returns a pointer into the entries, or null when the MAC is unknown.
const INVENTORY_DEVICE_T* CInventoryCache::Entry(const std::string& mac) const {
    const auto found = m_entries.find(mac);
    return found == m_entries.end() ? nullptr : &found->second.row;
}

// Copies the missing rows and sorts them by MAC explicitly.
std::vector<INVENTORY_DEVICE_T> CInventoryCache::Missing() const {
    std::vector<INVENTORY_DEVICE_T> missing;
    for (const auto& [mac, entry] : m_entries) {
        if (entry.row.missing) missing.push_back(entry.row);
    }
    std::sort(missing.begin(), missing.end(),
              [](const INVENTORY_DEVICE_T& a, const INVENTORY_DEVICE_T& b) { return a.mac < b.mac; });
    return missing;
}
