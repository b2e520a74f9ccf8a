#include "controller/records/journal.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "controller/records/change_session.h"
#include "controller/batches/revert_batch.h"

namespace {

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array
        // rather than a string literal.
        char folder[] = "/tmp/fennick-journal-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        // Only the first test creates data/fennick itself; the others rely on Open creating the
        // missing directories.
        m_path = m_folder + "/data/fennick/journal.db";
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    static int UserVersion(const std::string& path) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
        const int version = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return version;
    }

    // Builds settings whose DHCP flag is set only for type "0"; mask, gateway and DNS1 are fixed,
    // so two results differ only in type and IP.
    static NETWORK_SETTINGS_T Settings(const wchar_t* type, const wchar_t* ip) {
        NETWORK_SETTINGS_T s;
        s.typeValue = type;
        s.dhcp = s.typeValue == L"0";
        s.values[FIELD_IP] = ip;
        s.values[FIELD_MASK] = L"255.255.255.0";
        s.values[FIELD_GATEWAY] = L"192.0.2.1";
        s.values[FIELD_DNS1] = L"192.0.2.53";
        return s;
    }

    std::string m_folder;
    std::string m_path;
};

}  // namespace

TEST_F(JournalTest, EmptyFileIsMigratedAndANewerSchemaIsRefused) {
    std::filesystem::create_directories(m_folder + "/data/fennick");
    std::ofstream(m_path).close();  // an empty file, as a crash at creation leaves it
    // The file starts as 0644, so the later check for 0600 shows that Open tightens the mode of a
    // file that already exists.
    chmod(m_path.c_str(), 0644);
    {
        CJournal journal;
        ASSERT_EQ(journal.Open(m_path), "");
        EXPECT_TRUE(journal.ListRuns().empty());
    }
    // The empty file counts as a new database: every migration step ran and the version now equals
    // SCHEMA_VERSION.
    EXPECT_EQ(UserVersion(m_path), CJournal::SCHEMA_VERSION);
    struct stat info {};
    ASSERT_EQ(stat(m_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((m_folder + "/data/fennick").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Opening again keeps the version (no step runs twice).
    {
        CJournal journal;
        ASSERT_EQ(journal.Open(m_path), "");
    }
    EXPECT_EQ(UserVersion(m_path), CJournal::SCHEMA_VERSION);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_path.c_str(), &db), SQLITE_OK);
    // Writes version 99 behind CJournal's back; Open must refuse it with a "newer version" error
    // and stay closed.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    CJournal newer;
    EXPECT_NE(newer.Open(m_path).find("newer version"), std::string::npos);
    EXPECT_FALSE(newer.IsOpen());

    // Not a database at all.
    const std::string junk = m_folder + "/junk.db";
    // Plain text in place of a database; Open must report an error instead of treating it as
    // empty.
    std::ofstream(junk) << "this is not a database, just some text long enough to be read as a header........";
    CJournal broken;
    EXPECT_FALSE(broken.Open(junk).empty());
}

TEST_F(JournalTest, ChangesAreWrittenBeforeSendingAndCompletedFromAnyThread) {
    CJournal journal;
    ASSERT_EQ(journal.Open(m_path), "");
    // A run id must be positive; changes point to it through their run field.
    const int64_t run = journal.BeginRun("static-ip", "fennickctl", "veth0");
    ASSERT_GT(run, 0);
    std::vector<JOURNAL_CHANGE_T> changes(40);
    for (size_t i = 0; i < changes.size(); ++i) {
        changes[i].run = run;
        changes[i].position = static_cast<int64_t>(i);
        changes[i].mac = "02AA000000" + std::to_string(10 + i);
        changes[i].before = Settings(L"0", L"192.0.2.10");
        changes[i].sent = Settings(L"2", L"192.0.2.10");
    }
    // Change 0 has no known prior settings; the reader must get it back as an empty optional, not
    // as default settings.
    changes[0].before.reset();  // not known
    const std::vector<int64_t> ids = journal.RecordChanges(changes);
    ASSERT_EQ(ids.size(), changes.size());

    // Recorded rows are visible to another connection (another process) before any result.
    {
        // A second CJournal on the same file stands in for another process, so RecordChanges must
        // have committed before returning; the run has no finish time until FinishRun.
        CJournal reader;
        ASSERT_EQ(reader.Open(m_path), "");
        const auto listed = reader.ListChanges(run);
        ASSERT_EQ(listed.size(), changes.size());
        EXPECT_EQ(listed[1].result, RESULT_PENDING);
        EXPECT_FALSE(listed[0].before.has_value());
        ASSERT_TRUE(listed[1].sent.has_value());
        EXPECT_EQ(listed[1].sent->typeValue, L"2");
        EXPECT_EQ(listed[1].sent->values[FIELD_MASK], L"255.255.255.0");
        EXPECT_EQ(reader.GetRun(run)->finished, "");
    }

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Thread t completes ids t, t+4, t+8 and so on, so each id is completed exactly once.
        // Every index divisible by 3 fails: 0, 3, …, 39 is 14 failures, leaving 26 successes out
        // of 40.
        threads.emplace_back([&, t] {
            for (size_t i = static_cast<size_t>(t); i < ids.size(); i += 4) {
                journal.CompleteChange(ids[i], i % 3 == 0 ? RESULT_FAILED : RESULT_SUCCESS, "");
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    journal.FinishRun(run);
    // The write-ahead log holds what was written; it is as private as the database.
    struct stat wal {};
    // The -wal file still exists while the journal is open, and it must carry the same 0600 mode
    // as the database.
    ASSERT_EQ(stat((m_path + "-wal").c_str(), &wal), 0);
    EXPECT_EQ(wal.st_mode & 0777, 0600u);
    const auto summary = journal.GetRun(run);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->devices, 40);
    EXPECT_EQ(summary->failed, 14);
    EXPECT_EQ(summary->succeeded, 26);
    EXPECT_EQ(summary->pending, 0);
    EXPECT_NE(summary->finished, "");
    // An id no run has yields no summary rather than an empty one.
    EXPECT_FALSE(journal.GetRun(run + 1).has_value());
}

TEST_F(JournalTest, RevertTakesTheLastChangeOfEachDeviceAndSkipsWhatCannotGoBack) {
    // Only settings changes get a sent value; a reboot change carries none.
    auto change = [&](const char* mac, const char* action, std::optional<NETWORK_SETTINGS_T> before,
                      const char* result = RESULT_SUCCESS) {
        JOURNAL_CHANGE_T c;
        c.mac = mac;
        c.action = action;
        c.before = before;
        if (std::string(action) == ACTION_SETTINGS) c.sent = Settings(L"2", L"192.0.2.99");
        c.result = result;
        return c;
    };
    const std::vector<JOURNAL_CHANGE_T> changes = {
        change("02AA00000001", ACTION_SETTINGS, Settings(L"0", L"192.0.2.10")),
        change("02aa00000001", ACTION_SETTINGS, Settings(L"2", L"192.0.2.11")),  // the last one wins
        change("02AA00000002", ACTION_REBOOT, std::nullopt),
        change("02AA00000003", ACTION_SETTINGS, std::nullopt),
        change("02AA00000004", ACTION_SETTINGS, Settings(L"1", L"192.0.2.12")),
        change("02AA00000005", ACTION_SETTINGS, Settings(L"0", L"192.0.2.13"), RESULT_NOT_SENT),
        change("02AA00000006", ACTION_SETTINGS, Settings(L"0", L"192.0.2.14"), RESULT_PENDING),
        change("02AA00000007", ACTION_SETTINGS, Settings(L"0", L"192.0.2.15")),
        change("02AA00000008", ACTION_SETTINGS, Settings(L"0", L"192.0.2.16"), RESULT_UNCONFIRMED),
    };
    // 02AA00000007 is left out of discovery, so its change is skipped even though it succeeded and
    // has known settings.
    std::vector<DEVICE_ITEM_T> found;
    for (const char* mac : {"02AA00000001", "02AA00000002", "02AA00000003", "02AA00000004", "02AA00000005",
                            "02AA00000006", "02AA00000008"}) {
        DEVICE_ITEM_T d;
        // Widens the 12 ASCII characters one by one into the wide MAC that devices carry.
        d.MAC = std::wstring(mac, mac + 12);
        d.WorkMAC = d.MAC;
        found.push_back(d);
    }
    std::vector<std::pair<JOURNAL_CHANGE_T, std::wstring>> skipped;
    // Rows follow the order of the changes. Pending and unconfirmed changes are still reverted,
    // because reading the device back decides whether anything changed.
    const auto rows = PlanRevert(changes, found, skipped);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].device.MAC, L"02AA00000001");
    EXPECT_EQ(rows[0].target.values[FIELD_IP], L"192.0.2.11");
    EXPECT_EQ(rows[1].device.MAC, L"02AA00000006");  // pending: the read-back decides
    EXPECT_EQ(rows[2].device.MAC, L"02AA00000008");  // unconfirmed: likewise
    std::map<std::string, std::wstring> why;
    for (const auto& [c, text] : skipped) why[c.mac] = text;
    EXPECT_EQ(why["02AA00000002"], L"a reboot cannot be undone");
    EXPECT_EQ(why["02AA00000003"], L"its settings before the run are not known");
    EXPECT_EQ(why["02AA00000004"], L"its settings before the run are not known");
    EXPECT_EQ(why["02AA00000005"], L"the change was never sent");
    EXPECT_EQ(why["02AA00000007"], L"it did not answer discovery");

    // What a device holds now against what the run set.
    NETWORK_SETTINGS_T now = Settings(L"2", L"192.0.2.99");
    // HoldsSettings compares the fields a device reports; an extra DNS2 or a different type means
    // the run's settings are no longer held.
    EXPECT_TRUE(HoldsSettings(now, Settings(L"2", L"192.0.2.99")));
    now.values[FIELD_DNS2] = L"192.0.2.54";
    EXPECT_FALSE(HoldsSettings(now, Settings(L"2", L"192.0.2.99")));
    EXPECT_FALSE(HoldsSettings(Settings(L"0", L"192.0.2.99"), Settings(L"2", L"192.0.2.99")));
    // A target of type "0" with an empty IP is held by a device with any IP.
    EXPECT_TRUE(HoldsSettings(Settings(L"0", L"192.0.2.50"), Settings(L"0", L"")));
}
