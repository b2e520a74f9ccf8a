#include "controller/records/inventory.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "controller/records/inventory_import.h"
#include "shell/text_helpers.h"

namespace {

using namespace std::chrono_literals;

const InventoryClock::time_point T0 = *ParseInventoryTime("2026-12-13T10:00:00Z");

DEVICE_ITEM_T Device(const wchar_t* mac, const wchar_t* ip, const wchar_t* room, const wchar_t* fw = L"1.0") {
    return DEVICE_ITEM_T{ip, mac, mac, L"DS-1", room, fw};
}

class InventoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/fennick-inventory-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        m_path = m_folder + "/fennick/journal.db";
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // What another program reading the file sees, bypassing the inventory's memory.
    struct STORED_T {
        std::string lastSeen;
        bool missing = false;
    };
    std::map<std::string, STORED_T> Stored() const {
        std::map<std::string, STORED_T> rows;
        sqlite3* db = nullptr;
        sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT mac, last_seen, missing FROM devices", -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* seen = sqlite3_column_text(stmt, 1);
            rows[reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))] = {
                seen ? reinterpret_cast<const char*>(seen) : "", sqlite3_column_int(stmt, 2) != 0};
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return rows;
    }

    std::string m_folder;
    std::string m_path;
};

std::string At(std::chrono::seconds offset) { return InventoryTimeText(T0 + offset); }

}  // namespace

// One discovery after another, and what the file holds after each: a new
// device, an unchanged one (nothing written, its last-seen time held back),
// an IP and a room changed, a device missing after three complete rounds in
// a row without it (an incomplete one, or one on another adapter, does not
// count), and back again.
TEST_F(InventoryTest, RecordsOnlyWhatChangedRoundByRound) {
    const DEVICE_ITEM_T a = Device(L"02:aa:00:00:00:01", L"192.0.2.10", L"1-1-101");
    const DEVICE_ITEM_T b = Device(L"02AA00000002", L"192.0.2.11", L"1-1-102");
    DEVICE_ITEM_T aMoved = a;
    aMoved.IP = L"192.0.2.50";
    DEVICE_ITEM_T bRenamed = b;
    bRenamed.DeviceID = L"1-1-202";
    struct Step {
        const char* what;
        int second;
        bool complete;
        const char* adapter;
        std::vector<DEVICE_ITEM_T> heard;
        std::vector<std::vector<std::string>> changes;  // mac, field, old, new
        int aStored, bStored;                           // last-seen in the file (seconds after T0)
        bool aMissing, bMissing;
    } steps[] = {
        {"new devices", 0, true, "veth0", {a, b}, {}, 0, 0, false, false},
        {"unchanged: nothing written", 5, true, "veth0", {a, b}, {}, 0, 0, false, false},
        {"IP changed",
         10,
         true,
         "veth0",
         {aMoved, b},
         {{"02AA00000001", "ip", "192.0.2.10", "192.0.2.50"}},
         10,
         0,
         false,
         false},
        {"room changed",
         15,
         true,
         "veth0",
         {aMoved, bRenamed},
         {{"02AA00000002", "room", "1-1-102", "1-1-202"}},
         10,
         15,
         false,
         false},
        {"an incomplete round misses nobody", 20, false, "veth0", {aMoved}, {}, 10, 15, false, false},
        {"another adapter's round misses nobody here", 25, true, "veth1", {}, {}, 10, 15, false, false},
        {"one complete round unheard is no missing device yet", 30, true, "veth0", {aMoved}, {}, 10, 15, false, false},
        {"nor are two", 31, true, "veth0", {aMoved}, {}, 10, 15, false, false},
        {"missing after the third",
         32,
         true,
         "veth0",
         {aMoved},
         {{"02AA00000002", "presence", "present", "missing"}},
         10,
         15,
         false,
         true},
        {"came back",
         35,
         true,
         "veth0",
         {aMoved, bRenamed},
         {{"02AA00000002", "presence", "missing", "present"}},
         10,
         35,
         false,
         false},
        {"a minute on: last seen written", 75, true, "veth0", {aMoved, bRenamed}, {}, 75, 35, false, false},
    };
    CInventory inventory;
    ASSERT_EQ(inventory.Open(m_path), "");
    size_t changesBefore = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        INVENTORY_ROUND_T round;
        round.time = T0 + std::chrono::seconds(step.second);
        round.adapters = {step.adapter};
        round.complete = step.complete;
        round.devices = std::make_shared<const std::vector<DEVICE_ITEM_T>>(step.heard);
        inventory.RecordRound(std::move(round));
        inventory.Flush();

        const std::vector<INVENTORY_CHANGE_T> changes = inventory.ListChanges();
        ASSERT_EQ(changes.size(), changesBefore + step.changes.size());
        for (size_t i = 0; i < step.changes.size(); ++i) {
            const INVENTORY_CHANGE_T& c = changes[changesBefore + i];
            EXPECT_EQ((std::vector<std::string>{c.mac, c.field, c.oldValue, c.newValue}), step.changes[i]);
            EXPECT_EQ(c.time, At(std::chrono::seconds(step.second)));
        }
        changesBefore = changes.size();
        auto stored = Stored();
        ASSERT_EQ(stored.size(), 2u);
        EXPECT_EQ(stored["02AA00000001"].lastSeen, At(std::chrono::seconds(step.aStored)));
        EXPECT_EQ(stored["02AA00000002"].lastSeen, At(std::chrono::seconds(step.bStored)));
        EXPECT_EQ(stored["02AA00000001"].missing, step.aMissing);
        EXPECT_EQ(stored["02AA00000002"].missing, step.bMissing);
        EXPECT_EQ(inventory.MissingDevices()->size(), step.bMissing ? 1u : 0u);
    }

    // Listing writes what was held back first: the true last-seen times.
    const std::vector<INVENTORY_DEVICE_T> devices = inventory.ListDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1].lastSeen, At(75s));
    EXPECT_EQ(devices[1].firstSeen, At(0s));
    EXPECT_EQ(devices[1].room, "1-1-202");
    EXPECT_EQ(devices[0].ip, "192.0.2.50");
    EXPECT_EQ(devices[0].adapter, "veth0");
    EXPECT_EQ(inventory.ListChanges(At(30s)).size(), 2u);  // from a time on
}

// The rounds a device went unheard are kept in the file: the discoveries of
// separate commands add up, and a device heard in between starts again.
TEST_F(InventoryTest, UnheardRoundsAddUpAcrossProgramsUntilTheDeviceIsMissing) {
    const DEVICE_ITEM_T a = Device(L"02AA00000001", L"192.0.2.10", L"101");
    const DEVICE_ITEM_T b = Device(L"02AA00000002", L"192.0.2.11", L"102");
    // One program's run: one round with `heard`, then the inventory closes.
    auto run = [&](int second, std::vector<DEVICE_ITEM_T> heard) {
        CInventory inventory;
        EXPECT_EQ(inventory.Open(m_path), "");
        INVENTORY_ROUND_T round;
        round.time = T0 + std::chrono::seconds(second);
        round.adapters = {"veth0"};
        round.complete = true;
        round.devices = std::make_shared<const std::vector<DEVICE_ITEM_T>>(std::move(heard));
        inventory.RecordRound(std::move(round));
        inventory.Flush();
        return inventory.MissingDevices()->size();
    };
    EXPECT_EQ(run(0, {a, b}), 0u);
    EXPECT_EQ(run(10, {a}), 0u);
    EXPECT_EQ(run(20, {a}), 0u);
    EXPECT_EQ(run(30, {a, b}), 0u);  // heard again: it starts over
    EXPECT_EQ(run(40, {a}), 0u);
    EXPECT_EQ(run(50, {a}), 0u);
    EXPECT_EQ(run(60, {a}), 1u);
    EXPECT_TRUE(Stored()["02AA00000002"].missing);
    EXPECT_FALSE(Stored()["02AA00000001"].missing);
}

// A round that changes nothing commits nothing another reader could see, and
// last-seen times held back are written when the inventory closes.
TEST_F(InventoryTest, UnchangedRoundsLeaveTheFileAloneUntilClose) {
    const auto list = std::make_shared<const std::vector<DEVICE_ITEM_T>>(
        std::vector<DEVICE_ITEM_T>{Device(L"02AA00000001", L"192.0.2.10", L"101")});
    auto round = [&](int second) {
        INVENTORY_ROUND_T r;
        r.time = T0 + std::chrono::seconds(second);
        r.adapters = {"veth0"};
        r.complete = true;
        r.devices = list;
        return r;
    };
    {
        CInventory inventory;
        ASSERT_EQ(inventory.Open(m_path), "");
        inventory.RecordRound(round(0));
        inventory.Flush();
        sqlite3* reader = nullptr;
        ASSERT_EQ(sqlite3_open_v2(m_path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        auto version = [&] {
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(reader, "PRAGMA data_version", -1, &stmt, nullptr);
            sqlite3_step(stmt);
            const int value = sqlite3_column_int(stmt, 0);
            sqlite3_finalize(stmt);
            return value;
        };
        const int before = version();
        for (int second = 5; second < 60; second += 5) inventory.RecordRound(round(second));
        inventory.Flush();
        EXPECT_EQ(version(), before);
        sqlite3_close(reader);
        EXPECT_EQ(Stored()["02AA00000001"].lastSeen, At(0s));
    }
    EXPECT_EQ(Stored()["02AA00000001"].lastSeen, At(55s));
}

// The inventory holds at most as many devices as the device list: one more
// new device is counted, not kept, while known ones are still updated.
TEST(InventoryCacheTest, NewDevicesBeyondTheCapAreCountedNotKept) {
    CInventoryCache cache;
    auto devices = std::make_shared<std::vector<DEVICE_ITEM_T>>();
    for (size_t i = 0; i < INVENTORY_DEVICE_CAP; ++i) {
        const std::wstring mac = FormatText(L"02AA%08zX", i);
        devices->push_back(DEVICE_ITEM_T{L"192.0.2.1", mac, mac, L"DS-1", L"101", L"1.0"});
    }
    INVENTORY_ROUND_T first{T0, {"veth0"}, true, devices, {}, {}};
    INVENTORY_WRITES_T writes = cache.ApplyRound(first);
    EXPECT_EQ(writes.inserts.size(), INVENTORY_DEVICE_CAP);
    EXPECT_EQ(writes.notRecorded, 0u);
    cache.Written(writes);

    auto next = std::make_shared<std::vector<DEVICE_ITEM_T>>(*devices);
    next->front().IP = L"192.0.2.2";
    next->push_back(DEVICE_ITEM_T{L"192.0.2.3", L"02BB00000001", L"02BB00000001", L"DS-1", L"102", L"1.0"});
    writes = cache.ApplyRound(INVENTORY_ROUND_T{T0 + 1s, {"veth0"}, true, next, {}, {}});
    EXPECT_TRUE(writes.inserts.empty());
    EXPECT_EQ(writes.notRecorded, 1u);
    EXPECT_EQ(cache.Entry("02BB00000001"), nullptr);
    ASSERT_EQ(writes.changes.size(), 1u);
    EXPECT_EQ(writes.changes[0].newValue, "192.0.2.2");
}

// A device that answered only one request (as each of a flood's made-up
// devices does) is not added; one known already is updated all the same.
TEST(InventoryCacheTest, OnlyDevicesThatAnsweredMoreThanOneRequestAreAdded) {
    CInventoryCache cache;
    auto devices = std::make_shared<std::vector<DEVICE_ITEM_T>>(
        std::vector<DEVICE_ITEM_T>{Device(L"02AA00000001", L"192.0.2.10", L"101")});
    INVENTORY_WRITES_T writes = cache.ApplyRound(INVENTORY_ROUND_T{T0, {"veth0"}, false, devices, {true}, {true}});
    cache.Written(writes);
    ASSERT_NE(cache.Entry("02AA00000001"), nullptr);

    auto next = std::make_shared<std::vector<DEVICE_ITEM_T>>(std::vector<DEVICE_ITEM_T>{
        Device(L"02AA00000001", L"192.0.2.11", L"101"), Device(L"02BB00000001", L"192.0.2.12", L"102")});
    writes = cache.ApplyRound(INVENTORY_ROUND_T{T0 + 1s, {"veth0"}, false, next, {true, true}, {false, false}});
    cache.Written(writes);
    EXPECT_TRUE(writes.inserts.empty());
    EXPECT_EQ(writes.notRecorded, 0u);  // held back, not refused
    ASSERT_EQ(writes.changes.size(), 1u);
    EXPECT_EQ(writes.changes[0].newValue, "192.0.2.11");
    EXPECT_EQ(cache.Entry("02BB00000001"), nullptr);

    // The same list again, the new device heard a second time: now it is added.
    writes = cache.ApplyRound(INVENTORY_ROUND_T{T0 + 2s, {"veth0"}, false, next, {true, true}, {true, true}});
    EXPECT_EQ(writes.inserts, std::vector<std::string>{"02BB00000001"});
}

// A list the main window exported and a NetBox export load; a bad file is
// refused whole, with its line, and the inventory is left as it was.
TEST_F(InventoryTest, ImportsAnExportedListInOneTransaction) {
    CInventory inventory;
    ASSERT_EQ(inventory.Open(m_path), "");
    const std::string exported =
        "ID,\"IP\",\"MAC\",\"MODEL\",\"ROOM\",\"FIRMWARE\"\r\n"
        "1,\"192.0.2.10\",\"02AA00000001\",\"DS-1\",\"'=1-1-101\",\"V1.2\"\r\n"
        "2,\"192.0.2.11\",\"02:aa:00:00:00:02\",\"DS-2\",\"Lobby, east\",\"V1.3\"\r\n";
    const INVENTORY_IMPORT_T file = ReadInventoryImport(exported);
    ASSERT_EQ(file.error, "");
    ASSERT_EQ(file.rows.size(), 2u);
    EXPECT_EQ(file.rows[0].room, "=1-1-101");  // the export's formula guard taken off again
    EXPECT_EQ(file.rows[1].mac, "02AA00000002");
    const auto result = inventory.Import(file.rows, T0);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.added, 2u);

    const INVENTORY_IMPORT_T netbox = ReadInventoryImport(
        "Name,Status,Site,Device Type,MAC Address,Primary IPv4,cf_firmware\n"
        "door-101,Active,HQ,DS-1,02-AA-00-00-00-01,192.0.2.99/24,V9\n"
        "door-103,Active,HQ,DS-1,02-AA-00-00-00-03,192.0.2.12/24,V1.2\n");
    ASSERT_EQ(netbox.error, "");
    EXPECT_EQ(netbox.rows[1].ip, "192.0.2.12");
    EXPECT_EQ(netbox.rows[1].room, "door-103");
    const auto second = inventory.Import(netbox.rows, T0 + 1h);
    EXPECT_EQ(second.added, 1u);
    EXPECT_EQ(second.known, 1u);  // what the inventory holds is kept as it is
    const auto devices = inventory.ListDevices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].ip, "192.0.2.10");
    EXPECT_EQ(devices[2].firmware, "V1.2");
    EXPECT_EQ(devices[2].imported, At(3600s));
    EXPECT_EQ(devices[2].lastSeen, "");

    struct Bad {
        std::string text;
        const char* error;
    } bad[] = {
        {"IP,ROOM\n192.0.2.1,101\n", "line 1: no MAC column"},
        {"MAC,IP\n02AA00000009,192.0.2.1\n02AA0000000,192.0.2.2\n", "line 3: '02AA0000000' is no MAC address"},
        {"MAC,IP\n02AA00000009,192.0.2.1\n\"02AA00000009\",192.0.2.2\n",
         "line 3: the MAC address 02AA00000009 is also on line 2"},
        {"MAC,IP\n02AA00000009,192.0.2.300\n", "line 2: '192.0.2.300' is no IPv4 address"},
        {"MAC,IP\n02AA00000009,\"192.0.2.1\n", "line 2: a quoted field is never closed"},
        {"MAC,IP\n02AA00000009,\xff\n", "line 2: bytes that are not UTF-8"},
        {"MAC,MAC\n", "line 1: the column MAC is given twice"},
        {"MAC,IP\n", "the file lists no devices"},
    };
    for (const Bad& b : bad) {
        const INVENTORY_IMPORT_T refused = ReadInventoryImport(b.text);
        EXPECT_EQ(refused.error.rfind(b.error, 0), 0u) << refused.error;
        EXPECT_TRUE(refused.rows.empty());
    }
    EXPECT_EQ(inventory.ListDevices().size(), 3u);
}

// A journal an earlier version wrote (schema 1, with a run in it) gains the
// inventory's tables on first open and keeps its runs.
TEST_F(InventoryTest, AJournalOfSchemaOneIsBroughtForwardWithItsRuns) {
    std::filesystem::create_directories(m_folder + "/fennick");
    {
        CJournal journal;
        ASSERT_EQ(journal.Open(m_path), "");
        ASSERT_GT(journal.BeginRun("set", "fennickctl", "veth0"), 0);
    }
    // Back to what schema 1 had: its tables, version 1.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE device_changes; DROP TABLE devices; PRAGMA user_version=1;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    CInventory inventory;
    ASSERT_EQ(inventory.Open(m_path), "");
    INVENTORY_ROUND_T round;
    round.time = T0;
    round.adapters = {"veth0"};
    round.devices = std::make_shared<const std::vector<DEVICE_ITEM_T>>(
        std::vector<DEVICE_ITEM_T>{Device(L"02AA00000001", L"192.0.2.10", L"101")});
    inventory.RecordRound(std::move(round));
    EXPECT_EQ(inventory.ListDevices().size(), 1u);
    CJournal journal;
    ASSERT_EQ(journal.Open(m_path), "");
    EXPECT_EQ(journal.ListRuns().size(), 1u);
}
