/*
 * Keeps the device inventory in SQLite through a CJournal connection that owns its own thread.
 * RecordRound and FlushLastSeen queue their work with Post; ListDevices, ListChanges and Import
 * wait for theirs with Call. Every write goes through Decide, which works in this order: open an
 * immediate transaction, reload the in-memory CInventoryCache if another connection wrote, let the
 * cache decide what changed, write those rows and change records, then commit. Queued closures
 * hold the shared STATE_T, so it outlives them. The missing-device list is republished as an
 * immutable snapshot behind a mutex, so other threads read it without waiting for the database.
 */
#include "controller/records/inventory.h"

#include <sqlite3.h>

#include "controller/records/sqlite_statement.h"
#include "shell/log.h"

namespace {

constexpr const wchar_t* ORIGIN = L"CInventory";
// The column order must match ReadDevice's indexes and the upsert's twelve placeholders; change
// all three together.
constexpr const char* DEVICE_COLUMNS =
    "mac, adapter, first_seen, last_seen, ip, work_mac, model, room, firmware, missing, imported, unheard_rounds";

// Empty text is stored as SQL NULL rather than as an empty string.
void BindOptional(CStatement& statement, int index, const std::string& text) {
    if (text.empty()) {
        statement.BindNull(index);
    } else {
        statement.Bind(index, text);
    }
}

// Reads columns by position in DEVICE_COLUMNS order; any nonzero value in column 9 means missing.
INVENTORY_DEVICE_T ReadDevice(const CStatement& row) {
    INVENTORY_DEVICE_T device;
    device.mac = row.Text(0);
    device.adapter = row.Text(1);
    device.firstSeen = row.Text(2);
    device.lastSeen = row.Text(3);
    device.ip = row.Text(4);
    device.workMac = row.Text(5);
    device.model = row.Text(6);
    device.room = row.Text(7);
    device.firmware = row.Text(8);
    device.missing = row.Int(9) != 0;
    device.imported = row.Text(10);
    device.unheardRounds = static_cast<int>(row.Int(11));
    return device;
}

// SQLite's data_version changes when another connection commits, not when this connection does. It
// returns -1 when the value cannot be read.
int64_t DataVersion(sqlite3* db) {
    CStatement version(db, "PRAGMA data_version");
    return version.Ok() && version.Step() == SQLITE_ROW ? version.Int(0) : -1;
}

}  // namespace

// The cache fields are touched only on the database thread; the missing snapshot and its revision
// are guarded by the mutex.
struct CInventory::STATE_T {
    // The owning thread's alone.
    CInventoryCache cache;
    bool loaded = false;
    int64_t dataVersion = -1;
    // Read by any thread.
    mutable std::mutex lock;
    // It starts as an empty list, so MissingDevices never hands out a null pointer.
    std::shared_ptr<const std::vector<INVENTORY_DEVICE_T>> missing =
        std::make_shared<std::vector<INVENTORY_DEVICE_T>>();
    uint64_t missingRevision = 0;
};

namespace {

// Brings the cache up to what the database holds, when it was never read or
// another connection (another program, a change session) wrote since. Inside
// a write transaction, so nothing else writes until it commits.
bool Refresh(sqlite3* db, CInventoryCache& cache, bool& loaded, int64_t& dataVersion, bool& reloaded) {
    const int64_t version = DataVersion(db);
    reloaded = false;
    // This connection's own commits leave data_version unchanged, so they never force a reload;
    // only the first read or another connection's commit does.
    if (loaded && version == dataVersion) return true;
    CStatement select(db, (std::string("SELECT ") + DEVICE_COLUMNS + " FROM devices").c_str());
    if (!select.Ok()) return false;
    CInventoryCache fresh;
    int step;
    while ((step = select.Step()) == SQLITE_ROW) fresh.Load(ReadDevice(select));
    if (step != SQLITE_DONE) return false;
    // Last-seen times held back here are newer than what the file says.
    if (loaded) fresh.KeepNewerLastSeen(cache);
    cache = std::move(fresh);
    loaded = true;
    dataVersion = version;
    reloaded = true;
    return true;
}

// Writes every MAC in inserts, then in updates, from the cache's current row, and then appends
// each change record. A MAC that is absent from the cache, or any failed step, returns false at
// once and leaves the rollback to the caller.
bool Write(sqlite3* db, const CInventoryCache& cache, const INVENTORY_WRITES_T& writes) {
    // One statement for new rows and rows rewritten whole; a rewrite keeps
    // the time the device was imported.
    CStatement upsert(db, (std::string("INSERT INTO devices(") + DEVICE_COLUMNS +
                           ") VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(mac) DO UPDATE SET "
                           "adapter = excluded.adapter, first_seen = excluded.first_seen, "
                           "last_seen = excluded.last_seen, ip = excluded.ip, work_mac = excluded.work_mac, "
                           "model = excluded.model, room = excluded.room, firmware = excluded.firmware, "
                           "missing = excluded.missing, unheard_rounds = excluded.unheard_rounds")
                              .c_str());
    CStatement change(db, "INSERT INTO device_changes(mac, time, field, old, new) VALUES(?, ?, ?, ?, ?)");
    if (!upsert.Ok() || !change.Ok()) return false;
    for (const std::vector<std::string>* macs : {&writes.inserts, &writes.updates}) {
        for (const std::string& mac : *macs) {
            const INVENTORY_DEVICE_T* row = cache.Entry(mac);
            if (!row) return false;
            upsert.Bind(1, row->mac);
            upsert.Bind(2, row->adapter);
            BindOptional(upsert, 3, row->firstSeen);
            BindOptional(upsert, 4, row->lastSeen);
            upsert.Bind(5, row->ip);
            upsert.Bind(6, row->workMac);
            upsert.Bind(7, row->model);
            upsert.Bind(8, row->room);
            upsert.Bind(9, row->firmware);
            upsert.Bind(10, static_cast<int64_t>(row->missing));
            BindOptional(upsert, 11, row->imported);
            upsert.Bind(12, static_cast<int64_t>(row->unheardRounds));
            if (upsert.Step() != SQLITE_DONE) return false;
            // Reset lets the prepared statement be reused. All twelve parameters are bound again
            // on every pass, so no value carries over from the previous row.
            upsert.Reset();
        }
    }
    for (const INVENTORY_CHANGE_T& c : writes.changes) {
        change.Bind(1, c.mac);
        change.Bind(2, c.time);
        change.Bind(3, c.field);
        change.Bind(4, c.oldValue);
        change.Bind(5, c.newValue);
        if (change.Step() != SQLITE_DONE) return false;
        change.Reset();
    }
    return true;
}

}  // namespace

CInventory::CInventory() : m_state(std::make_shared<STATE_T>()) {}

// Queues a final flush of last-seen times and waits for the queue to drain, so times held in
// memory reach the file before the connection closes.
CInventory::~CInventory() {
    if (!IsOpen()) return;
    FlushLastSeen();
    m_db.Flush();
}

std::string CInventory::Open(const std::string& path) {
    return m_db.Open(path.empty() ? CJournal::DefaultPath() : path);
}

// The copy is built outside the lock, and only the swap and the revision bump hold it. A reader
// that already has the old pointer keeps its snapshot.
void CInventory::Publish(STATE_T& state) {
    auto missing = std::make_shared<const std::vector<INVENTORY_DEVICE_T>>(state.cache.Missing());
    std::lock_guard<std::mutex> lock(state.lock);
    state.missing = std::move(missing);
    ++state.missingRevision;
}

// BEGIN IMMEDIATE takes the write lock at the start, so no other connection writes between
// Refresh's read and the commit. On any failure the transaction is rolled back and loaded is
// cleared, because the cache may hold changes the rollback undid; the next Decide rereads the
// whole table.
bool CInventory::Decide(sqlite3* db, STATE_T& state,
                        const std::function<INVENTORY_WRITES_T(CInventoryCache&)>& decide) {
    if (!ExecSql(db, "BEGIN IMMEDIATE")) return false;
    bool reloaded = false;
    bool ok = Refresh(db, state.cache, state.loaded, state.dataVersion, reloaded);
    INVENTORY_WRITES_T writes;
    // The decision runs only on a cache that is up to date.
    if (ok) writes = decide(state.cache);
    ok = ok && Write(db, state.cache, writes) && ExecSql(db, "COMMIT");
    if (!ok) {
        LogError(L"%s: cannot write the inventory: %hs", ORIGIN, sqlite3_errmsg(db));
        ExecSql(db, "ROLLBACK");
        state.loaded = false;
        return false;
    }
    // Only after the commit are the written last-seen times marked as stored; after a failure they
    // stay pending.
    state.cache.Written(writes);
    if (writes.notRecorded > 0) {
        LogError(L"%s: %zu new devices were not recorded: the inventory holds its most (%zu devices).", ORIGIN,
                 writes.notRecorded, INVENTORY_DEVICE_CAP);
    }
    // The snapshot is rebuilt only when the set of missing devices can have changed: after a
    // reload or a presence change.
    if (reloaded || writes.presenceChanged) Publish(state);
    return true;
}

void CInventory::RecordRound(INVENTORY_ROUND_T round) {
    auto state = m_state;
    // The round is moved into a shared_ptr, so copying the queued closure copies only the pointer
    // and not the device list.
    auto shared = std::make_shared<INVENTORY_ROUND_T>(std::move(round));
    m_db.Post([state, shared](sqlite3* db) {
        Decide(db, *state, [&](CInventoryCache& cache) { return cache.ApplyRound(*shared); });
    });
}

void CInventory::FlushLastSeen() {
    auto state = m_state;
    m_db.Post(
        [state](sqlite3* db) { Decide(db, *state, [](CInventoryCache& cache) { return cache.FlushLastSeen(); }); });
}

// Runs on the database thread and waits for it. Pending last-seen times are flushed before the
// table is read in MAC order.
std::vector<INVENTORY_DEVICE_T> CInventory::ListDevices() {
    std::vector<INVENTORY_DEVICE_T> devices;
    auto state = m_state;
    m_db.Call([&](sqlite3* db) {
        // The last-seen times held back in memory are the true ones: written first.
        Decide(db, *state, [](CInventoryCache& cache) { return cache.FlushLastSeen(); });
        CStatement select(db, (std::string("SELECT ") + DEVICE_COLUMNS + " FROM devices ORDER BY mac").c_str());
        while (select.Ok() && select.Step() == SQLITE_ROW) devices.push_back(ReadDevice(select));
    });
    return devices;
}

// Times are compared as text. The fixed-width UTC format that InventoryTimeText writes sorts like
// the times themselves, so the default "" matches every row. Results are ordered by id.
std::vector<INVENTORY_CHANGE_T> CInventory::ListChanges(const std::string& since) {
    std::vector<INVENTORY_CHANGE_T> changes;
    m_db.Call([&](sqlite3* db) {
        CStatement select(db, "SELECT mac, time, field, old, new FROM device_changes WHERE time >= ? ORDER BY id");
        if (!select.Ok()) return;
        select.Bind(1, since);
        while (select.Step() == SQLITE_ROW) {
            changes.push_back({select.Text(0), select.Text(1), select.Text(2), select.Text(3), select.Text(4)});
        }
    });
    return changes;
}

// Refused when the database is not open. Otherwise everything happens in one Decide call: new rows
// are inserted, known MACs are counted and left unchanged, and rows beyond the cap are counted as
// not added. On failure everything is rolled back and added is reset to 0, while known and
// notAdded keep what the decision counted.
CInventory::IMPORT_RESULT_T CInventory::Import(const std::vector<INVENTORY_DEVICE_T>& rows,
                                               InventoryClock::time_point time) {
    IMPORT_RESULT_T result;
    if (!IsOpen()) {
        result.error = "the inventory is not open";
        return result;
    }
    auto state = m_state;
    m_db.Call([&](sqlite3* db) {
        result.ok = Decide(db, *state, [&](CInventoryCache& cache) {
            INVENTORY_WRITES_T writes = cache.AddImported(rows, time, result.known);
            result.added = writes.inserts.size();
            result.notAdded = writes.notRecorded;
            return writes;
        });
        if (!result.ok) {
            result.error = std::string("the inventory cannot be written: ") + sqlite3_errmsg(db);
            result.added = 0;
        }
    });
    return result;
}

// Returns a copy of the shared pointer, so the caller's list stays valid after later publishes.
std::shared_ptr<const std::vector<INVENTORY_DEVICE_T>> CInventory::MissingDevices() const {
    std::lock_guard<std::mutex> lock(m_state->lock);
    return m_state->missing;
}

// A timer can compare this number instead of comparing whole lists.
uint64_t CInventory::MissingRevision() const {
    std::lock_guard<std::mutex> lock(m_state->lock);
    return m_state->missingRevision;
}
