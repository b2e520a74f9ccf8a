#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controller/records/inventory_cache.h"
#include "controller/records/journal.h"

struct sqlite3;

// The inventory: every device a discovery heard, in the journal's database
// (its own tables, from schema version 2). Its MAC, first and last seen, the
// adapters it was heard on, its current IP, model, room and firmware, each
// change of those with its time, and whether it is missing (known, but not
// heard by the last discovery that looked for it).
//
// Discoveries hand their rounds over and go on: the database's owning thread
// compares each round with what it holds in memory and writes only what
// changed, in one transaction per round (a device's last-seen time at most
// once a minute while nothing else about it changes).
class CInventory {
public:
    CInventory();
    ~CInventory();  // writes the last-seen times held back, then closes
    CInventory(const CInventory&) = delete;
    CInventory& operator=(const CInventory&) = delete;

    // Opens (or creates) the database, CJournal::DefaultPath() when `path` is
    // empty. "" on success, otherwise why not.
    std::string Open(const std::string& path = "");
    bool IsOpen() const { return m_db.IsOpen(); }
    const std::string& Path() const { return m_db.Path(); }

    // Queued: the caller never waits on the disk.
    void RecordRound(INVENTORY_ROUND_T round);
    // Queued: writes every last-seen time held back.
    void FlushLastSeen();
    // Waits until everything queued has been written.
    void Flush() { m_db.Flush(); }

    // Sorted by MAC.
    std::vector<INVENTORY_DEVICE_T> ListDevices();
    // Changes at or after `since` (an inventory time text; "" for all), oldest first.
    std::vector<INVENTORY_CHANGE_T> ListChanges(const std::string& since = "");

    struct IMPORT_RESULT_T {
        bool ok = false;
        size_t added = 0;
        size_t known = 0;     // already in the inventory, kept as they are
        size_t notAdded = 0;  // new, but the inventory holds its most (INVENTORY_DEVICE_CAP)
        std::string error;
    };
    // Adds the devices of a file that are not known yet, all in one
    // transaction (nothing when it fails).
    IMPORT_RESULT_T Import(const std::vector<INVENTORY_DEVICE_T>& rows, InventoryClock::time_point time);

    // The missing devices as of the last round written, sorted by MAC; never
    // waits for the database (a window reads it on its timer).
    std::shared_ptr<const std::vector<INVENTORY_DEVICE_T>> MissingDevices() const;
    // Grows whenever MissingDevices changes.
    uint64_t MissingRevision() const;

private:
    struct STATE_T;
    static void Publish(STATE_T& state);
    // One decision on the owning thread: the cache brought up to date, the
    // decision, its writes and the commit. False (rolled back, the cache read
    // again next time) when anything failed.
    static bool Decide(sqlite3* db, STATE_T& state, const std::function<INVENTORY_WRITES_T(CInventoryCache&)>& decide);

    CJournal m_db;  // the connection and its owning thread
    std::shared_ptr<STATE_T> m_state;
};
