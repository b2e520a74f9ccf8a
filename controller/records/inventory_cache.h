#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "controller/core/device_item.h"

// What the inventory holds of the devices it heard, and the decisions of
// what to write after each discovery: only what changed. It knows no SQL and
// no thread; the inventory (controller/records/inventory.h) runs it on the
// database's owning thread and writes what it decides.

using InventoryClock = std::chrono::system_clock;

// A device's last-seen time is written at most this often while it keeps
// answering (and always when anything else about it changes, when it goes
// missing and when the inventory closes): a day of 5-second discoveries of
// 10,000 devices is then 1,440 writes per device instead of 17,280.
constexpr auto INVENTORY_LAST_SEEN_PERIOD = std::chrono::seconds(60);

// How many complete discovery rounds in a row a known device goes unheard
// before it is missing, in every program (the inventory, the window, watch).
// On a wire that loses a fifth of the frames each way a discovery round
// (which asks again, on their own, the known devices that did not answer)
// misses a device that is there about once in 10,000 rounds; three rounds in
// a row about once in a million million.
constexpr int MISSING_AFTER_ROUNDS = 3;

// The inventory holds at most as many devices as the device list: a device
// first heard beyond it is not recorded (counted in the writes), so a slow
// stream of made-up answers cannot grow the database, or the memory of every
// program that loads it, without end.
constexpr size_t INVENTORY_DEVICE_CAP = 65536;

// Fields whose changes are recorded, and the presence of a device.
inline constexpr const char* INVENTORY_FIELD_IP = "ip";
inline constexpr const char* INVENTORY_FIELD_MODEL = "model";
inline constexpr const char* INVENTORY_FIELD_ROOM = "room";
inline constexpr const char* INVENTORY_FIELD_FIRMWARE = "firmware";
inline constexpr const char* INVENTORY_FIELD_PRESENCE = "presence";  // "present" or "missing"

// One device of the inventory (texts UTF-8; times UTC, ISO 8601 with milliseconds).
struct INVENTORY_DEVICE_T {
    std::string mac;                  // 12 upper-case hexadecimal digits
    std::string adapter;              // the adapters of the discovery that heard it last ("" for one only imported)
    std::string firstSeen, lastSeen;  // "" for a device imported and not heard since
    std::string ip, workMac, model, room, firmware;
    bool missing = false;  // known, and not heard by the last MISSING_AFTER_ROUNDS discoveries that looked for it
    std::string imported;  // when it came in from a file; "" when first heard here
    // Complete discoveries in a row that looked for it and did not hear it
    // (kept in the file, so the rounds of separate commands add up).
    int unheardRounds = 0;
};

struct INVENTORY_CHANGE_T {
    std::string mac;
    std::string time;
    std::string field;  // INVENTORY_FIELD_*
    std::string oldValue, newValue;
};

// One discovery as the inventory records it.
struct INVENTORY_ROUND_T {
    InventoryClock::time_point time;
    std::vector<std::string> adapters;  // the adapters it listened on
    // It listened long enough (both forms of the request, and again to the
    // devices unheard) that a known device on these adapters that was not
    // heard counts one round unheard. A discovery that stopped at the first
    // answer it wanted is not complete.
    bool complete = false;
    // The devices it heard: the list, and beside it which entries were heard
    // (empty: all). A list handed over again unchanged (the same pointer) is
    // not compared field by field again.
    std::shared_ptr<const std::vector<DEVICE_ITEM_T>> devices;
    std::vector<bool> heard;
    // Beside the list: which entries answered more than one request (empty:
    // all). Only those may be new to the inventory; known ones are updated
    // either way.
    std::vector<bool> established;
};

// What one decision writes.
struct INVENTORY_WRITES_T {
    std::vector<std::string> inserts;  // new devices (their rows from Entry())
    std::vector<std::string> updates;  // rows rewritten whole
    std::vector<INVENTORY_CHANGE_T> changes;
    bool presenceChanged = false;  // the list of missing devices changed
    size_t notRecorded = 0;        // new devices left out: the inventory holds its most
    bool Empty() const { return inserts.empty() && updates.empty() && changes.empty(); }
};

// Times as the inventory stores them, and back (nullopt for any other text).
std::string InventoryTimeText(InventoryClock::time_point time);
std::optional<InventoryClock::time_point> ParseInventoryTime(const std::string& text);

class CInventoryCache {
public:
    // A row as read from the database.
    void Load(INVENTORY_DEVICE_T row);
    // Keeps the last-seen times held back in `earlier` that are newer than
    // what was just loaded (after another program wrote the database).
    void KeepNewerLastSeen(const CInventoryCache& earlier);

    INVENTORY_WRITES_T ApplyRound(const INVENTORY_ROUND_T& round);
    // Every last-seen time held back, to be written now.
    INVENTORY_WRITES_T FlushLastSeen();
    // Devices from a file that are not known yet; `known` counts the others.
    INVENTORY_WRITES_T AddImported(const std::vector<INVENTORY_DEVICE_T>& rows, InventoryClock::time_point time,
                                   size_t& known);
    // After the writes of a decision were committed: what is stored now.
    void Written(const INVENTORY_WRITES_T& writes);

    const INVENTORY_DEVICE_T* Entry(const std::string& mac) const;
    std::vector<INVENTORY_DEVICE_T> Missing() const;

private:
    struct ENTRY_T {
        INVENTORY_DEVICE_T row;  // lastSeen: the time written or to be written
        std::optional<InventoryClock::time_point> lastSeen;
        std::optional<InventoryClock::time_point> storedLastSeen;
        uint64_t heardIn = 0;  // the last round (m_round) that heard it
    };
    // The entry of a device heard, compared field by field; a new one is
    // added when `mayAdd` and there is room (null otherwise; a device left
    // out for want of room is counted in `writes`).
    ENTRY_T* Compare(const DEVICE_ITEM_T& device, bool mayAdd, const INVENTORY_ROUND_T& round, const std::string& time,
                     INVENTORY_WRITES_T& writes, bool& rewrite);
    // What hearing it changes whatever its fields: presence, adapter, times.
    void Heard(ENTRY_T& entry, const INVENTORY_ROUND_T& round, const std::string& time, INVENTORY_WRITES_T& writes,
               bool rewrite);

    // Entries are never erased (only all at once), so pointers to them stay valid.
    std::unordered_map<std::string, ENTRY_T> m_entries;
    uint64_t m_round = 0;
    // The last list compared field by field, and the entry of each of its
    // devices: a list handed over again costs no lookup per device.
    std::shared_ptr<const std::vector<DEVICE_ITEM_T>> m_lastDevices;
    std::vector<ENTRY_T*> m_lastEntries;
};
