/*
 * Keeps a SQLite journal of runs and of the network changes each run sent, and creates the
 * inventory's tables through the same schema steps. Open makes a private folder and file, sets
 * WAL, full sync and foreign keys, applies each missing migration in its own transaction, and then
 * starts one worker thread that owns the connection. All database work is a Task queued through
 * Post, which returns at once, or through Call, which waits for the task to finish. Tasks
 * therefore run one at a time, in the order they were queued. The destructor lets the worker drain
 * the queue before the connection is closed.
 */
#include "controller/records/journal.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "controller/records/sqlite_statement.h"
#include "shell/log.h"
#include "shell/text_helpers.h"

namespace {

// The origin named in this file's log messages.
constexpr const wchar_t* ORIGIN = L"CJournal";

// Each step brings the schema from version i to i + 1. Later versions append
// here; a step is never changed once released.
const char* const MIGRATIONS[] = {
    // 0 -> 1: runs and the changes they sent.
    "CREATE TABLE runs("
    " id INTEGER PRIMARY KEY,"
    " kind TEXT NOT NULL,"
    " program TEXT NOT NULL,"
    " pid INTEGER NOT NULL,"
    " adapters TEXT NOT NULL,"
    " started TEXT NOT NULL,"
    " finished TEXT,"
    " reverts INTEGER REFERENCES runs(id));"
    "CREATE TABLE changes("
    " id INTEGER PRIMARY KEY,"
    " run INTEGER NOT NULL REFERENCES runs(id),"
    " position INTEGER NOT NULL,"
    " time TEXT NOT NULL,"
    " adapter TEXT NOT NULL,"
    " mac TEXT NOT NULL, work_mac TEXT NOT NULL, ip TEXT NOT NULL, model TEXT NOT NULL, room TEXT NOT NULL,"
    " action TEXT NOT NULL,"
    " before_type TEXT, before_ip TEXT, before_gateway TEXT, before_mask TEXT, before_dns1 TEXT, before_dns2 TEXT,"
    " sent_type TEXT, sent_ip TEXT, sent_gateway TEXT, sent_mask TEXT, sent_dns1 TEXT, sent_dns2 TEXT,"
    " result TEXT NOT NULL,"
    " result_time TEXT,"
    " detail TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX changes_of_run ON changes(run, position);",
    // 1 -> 2: the inventory of devices heard (controller/records/inventory.cpp).
    // One row per device, written only when something about it changed;
    // each change of a recorded field is a row of device_changes.
    "CREATE TABLE devices("
    " mac TEXT PRIMARY KEY,"
    " adapter TEXT NOT NULL,"
    " first_seen TEXT,"
    " last_seen TEXT,"
    " ip TEXT NOT NULL, work_mac TEXT NOT NULL, model TEXT NOT NULL, room TEXT NOT NULL, firmware TEXT NOT NULL,"
    " missing INTEGER NOT NULL DEFAULT 0,"
    " imported TEXT) WITHOUT ROWID;"
    "CREATE TABLE device_changes("
    " id INTEGER PRIMARY KEY,"
    " mac TEXT NOT NULL REFERENCES devices(mac),"
    " time TEXT NOT NULL,"
    " field TEXT NOT NULL,"
    " old TEXT NOT NULL,"
    " new TEXT NOT NULL);"
    "CREATE INDEX device_changes_by_time ON device_changes(time);"
    "CREATE INDEX device_changes_of_device ON device_changes(mac, id);",
    // 2 -> 3: how many complete discoveries in a row did not hear a device
    // (it is missing only after several), kept across programs.
    "ALTER TABLE devices ADD COLUMN unheard_rounds INTEGER NOT NULL DEFAULT 0;",
};
// The static_assert ties the step count to SCHEMA_VERSION, so adding a step without raising the
// version, or the reverse, fails to compile.
constexpr int MIGRATION_COUNT = static_cast<int>(sizeof(MIGRATIONS) / sizeof(MIGRATIONS[0]));
static_assert(MIGRATION_COUNT == CJournal::SCHEMA_VERSION);

bool Exec(sqlite3* db, const char* sql) { return ExecSql(db, sql); }

int UserVersion(sqlite3* db) {
    CStatement version(db, "PRAGMA user_version");
    return version.Ok() && version.Step() == SQLITE_ROW ? static_cast<int>(version.Int(0)) : -1;
}

// Makes every missing folder of `path` with mode 0700; the last one is narrowed to 0700.
bool MakePrivateFolder(const std::string& path, std::string& why) {
    // The search starts at index 1 to skip the leading root slash. Each prefix is created in turn:
    // "/a/b/c" tries "/a", "/a/b" and then "/a/b/c". EEXIST is accepted, so existing ancestors
    // keep their modes.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            why = "cannot create " + part + ": " + strerror(errno);
            return false;
        }
        if (slash == std::string::npos) break;
    }
    struct stat info {};
    // lstat does not follow a final symlink, so a link to a folder fails S_ISDIR. The folder must
    // also belong to the current user.
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
        why = path + " is not a folder of this user";
        return false;
    }
    // Only the last folder is narrowed, and only when group or other bits are set.
    if ((info.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
        why = "cannot make " + path + " private: " + strerror(errno);
        return false;
    }
    return true;
}

// Binds the six columns of one settings record from `first` on (NULL when unknown).
void BindSettings(CStatement& statement, int first, const std::optional<NETWORK_SETTINGS_T>& settings) {
    // NULL in the type column is what ReadSettings reads back as unknown. The loop covers the type
    // column plus FIELD_COUNT value columns.
    if (!settings) {
        for (int i = 0; i <= FIELD_COUNT; ++i) statement.BindNull(first + i);
        return;
    }
    statement.Bind(first, WideToUtf8String(settings->typeValue));
    for (int f = 0; f < FIELD_COUNT; ++f) statement.Bind(first + 1 + f, WideToUtf8String(settings->values[f]));
}

// Only the type column is tested for NULL. `dhcp` is derived from the type, not stored.
std::optional<NETWORK_SETTINGS_T> ReadSettings(const CStatement& statement, int first) {
    if (statement.IsNull(first)) return std::nullopt;
    NETWORK_SETTINGS_T settings;
    settings.typeValue = Utf8ToWideString(statement.Text(first));
    settings.dhcp = settings.typeValue == TYPE_DHCP;
    for (int f = 0; f < FIELD_COUNT; ++f) settings.values[f] = Utf8ToWideString(statement.Text(first + 1 + f));
    return settings;
}

// Ends with a space so callers can append WHERE and GROUP BY. The LEFT JOIN keeps runs with no
// changes, whose COUNT is 0. Each SUM adds the 0 or 1 of a comparison, so it counts matching rows,
// and 'unconfirmed' counts as pending.
constexpr const char* RUN_COLUMNS =
    "SELECT r.id, r.kind, r.program, r.pid, r.adapters, r.started, r.finished, r.reverts,"
    " COUNT(c.id), SUM(c.result = 'success'), SUM(c.result IN ('failed', 'not-sent')), SUM(c.result IN ('pending', "
    "'unconfirmed'))"
    " FROM runs r LEFT JOIN changes c ON c.run = r.id ";

// The column indices follow the SELECT order of RUN_COLUMNS.
JOURNAL_RUN_T ReadRun(const CStatement& row) {
    JOURNAL_RUN_T run;
    run.id = row.Int(0);
    run.kind = row.Text(1);
    run.program = row.Text(2);
    run.pid = row.Int(3);
    run.adapters = row.Text(4);
    run.started = row.Text(5);
    run.finished = row.Text(6);
    run.reverts = row.Int(7);
    run.devices = row.Int(8);
    run.succeeded = row.Int(9);
    run.failed = row.Int(10);
    run.pending = row.Int(11);
    return run;
}

}  // namespace

// Produces UTC time as "%Y-%m-%dT%H:%M:%S" followed by ".mmmZ". The seconds and milliseconds come
// from the same time point, so they agree. The 40-byte buffer holds the 19 date-time characters
// plus the 5-character suffix.
std::string JournalTimeNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    char text[40];
    const size_t length = strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &utc);
    snprintf(text + length, sizeof(text) - length, ".%03dZ", static_cast<int>(millis));
    return text;
}

// XDG_DATA_HOME is used only when it is absolute; otherwise HOME is used. With neither, the empty
// result makes Open report that there is no folder.
std::string CJournal::DefaultPath() {
    const char* data = getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return std::string(data) + "/fennick/journal.db";
    const char* home = getenv("HOME");
    if (home == nullptr || home[0] != '/') return "";
    return std::string(home) + "/.local/share/fennick/journal.db";
}

// The thread is joinable only after a successful Open. The stop flag is set under the lock so that
// Serve's wait predicate cannot miss it.
CJournal::~CJournal() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();  // writes what is queued, then closes the database
}

// A journal that is already open reports success and is not reopened, even for a different path.
std::string CJournal::Open(const std::string& path) {
    if (IsOpen()) return "";
    if (path.empty()) return "no folder for the journal (HOME is not set)";
    std::string why;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakePrivateFolder(path.substr(0, slash), why)) return why;
    // Created here with mode 0600; SQLite gives its WAL and shared-memory files the same mode.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return "cannot open " + path + ": " + strerror(errno);
    // O_NOFOLLOW refuses a symlink at the file itself. fchmod also narrows a file that already
    // existed with a wider mode. The descriptor is closed at once because SQLite opens the file by
    // its path.
    const bool narrowed = fchmod(fd, 0600) == 0;
    close(fd);
    if (!narrowed) return "cannot make " + path + " private: " + strerror(errno);

    sqlite3* db = nullptr;
    // NOMUTEX fits because, after Open, only the worker thread uses the connection. On failure
    // `db` may still hold a handle, which must be closed.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        why = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return why;
    }
    // Other programs of ours may write at the same time (on other adapters): wait for them.
    sqlite3_busy_timeout(db, 10000);
    const int version = UserVersion(db);
    bool ok = version >= 0 && Exec(db, "PRAGMA journal_mode=WAL") && Exec(db, "PRAGMA synchronous=FULL") &&
              Exec(db, "PRAGMA foreign_keys=ON");
    if (!ok) {
        why = path + " is not a journal this program can use: " + sqlite3_errmsg(db);
    } else if (version > SCHEMA_VERSION) {
        ok = false;
        why = path + " was written by a newer version of this program (schema " + std::to_string(version) + ")";
    }
    // Steps run from the stored version: a file at version 1 runs steps 1 and 2 and ends at 3. A
    // failed step is rolled back and stops the loop.
    for (int step = version; ok && step < SCHEMA_VERSION; ++step) {
        // Each step and its version number in one transaction: a crash leaves the old or the new schema.
        const std::string sql = std::string("BEGIN IMMEDIATE;") + MIGRATIONS[step] +
                                "PRAGMA user_version=" + std::to_string(step + 1) + ";COMMIT;";
        ok = Exec(db, sql.c_str());
        if (!ok) {
            Exec(db, "ROLLBACK");
            why = "cannot bring " + path + " up to date: " + sqlite3_errmsg(db);
        }
    }
    // On failure the connection is closed and no thread is started.
    if (!ok) {
        sqlite3_close(db);
        LogError(L"%s::Open: %hs", ORIGIN, why.c_str());
        return why;
    }
    // The connection and stop flag are set before the thread starts, so Serve sees them.
    m_path = path;
    m_db = db;
    m_stop = false;
    m_thread = std::thread([this] { Serve(); });
    return "";
}

// The loop leaves only once stop is set and the queue is empty, so every task posted before
// destruction still runs. Each task runs outside the lock, so posting threads do not wait on SQL.
void CJournal::Serve() {
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
            if (m_tasks.empty()) break;  // stopping, and everything is written
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task(m_db);
    }
    sqlite3_close(m_db);
    m_db = nullptr;
}

// When the journal is not open, the task is dropped without running.
void CJournal::Post(Task task) {
    if (!IsOpen()) return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

// The queued lambda holds references to `task` and `done`. They stay valid because Call blocks
// until `set_value`. When the journal is not open, nothing runs and callers return their defaults,
// such as -1 or an empty list.
void CJournal::Call(const Task& task) {
    if (!IsOpen()) return;
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    Post([&task, &done](sqlite3* db) {
        task(db);
        done.set_value();
    });
    finished.wait();
}

// The queue runs in order, so waiting on an empty task means every task posted earlier has
// finished.
void CJournal::Flush() {
    Call([](sqlite3*) {});
}

// `reverts` is bound only when positive, and NULL otherwise. The result is -1 when the journal is
// closed or the insert fails.
int64_t CJournal::BeginRun(const std::string& kind, const std::string& program, const std::string& adapters,
                           int64_t reverts) {
    int64_t id = -1;
    Call([&](sqlite3* db) {
        CStatement insert(db,
                          "INSERT INTO runs(kind, program, pid, adapters, started, reverts) VALUES(?, ?, ?, ?, ?, ?)");
        if (!insert.Ok()) return;
        insert.Bind(1, kind);
        insert.Bind(2, program);
        insert.Bind(3, static_cast<int64_t>(getpid()));
        insert.Bind(4, adapters);
        insert.Bind(5, JournalTimeNow());
        if (reverts > 0) {
            insert.Bind(6, reverts);
        } else {
            insert.BindNull(6);
        }
        if (insert.Step() == SQLITE_DONE) {
            id = sqlite3_last_insert_rowid(db);
        } else {
            LogError(L"%s::BeginRun: %hs", ORIGIN, sqlite3_errmsg(db));
        }
    });
    return id;
}

// All changes go in one IMMEDIATE transaction, each recorded with a pending result. Changes
// without a time share one `now`. If any insert or the commit fails, everything is rolled back and
// the ids come back empty. Otherwise the ids match `changes` one for one, in order.
std::vector<int64_t> CJournal::RecordChanges(const std::vector<JOURNAL_CHANGE_T>& changes) {
    std::vector<int64_t> ids;
    Call([&](sqlite3* db) {
        if (!Exec(db, "BEGIN IMMEDIATE")) return;
        {
            CStatement insert(db,
                              "INSERT INTO changes(run, position, time, adapter, mac, work_mac, ip, model, room, "
                              "action, before_type, before_ip, before_gateway, before_mask, before_dns1, before_dns2, "
                              "sent_type, sent_ip, sent_gateway, sent_mask, sent_dns1, sent_dns2, result) "
                              "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            const std::string now = JournalTimeNow();
            for (const JOURNAL_CHANGE_T& change : changes) {
                if (!insert.Ok()) break;
                insert.Bind(1, change.run);
                insert.Bind(2, change.position);
                insert.Bind(3, change.time.empty() ? now : change.time);
                insert.Bind(4, change.adapter);
                insert.Bind(5, change.mac);
                insert.Bind(6, change.workMac);
                insert.Bind(7, change.ip);
                insert.Bind(8, change.model);
                insert.Bind(9, change.room);
                insert.Bind(10, change.action);
                BindSettings(insert, 11, change.before);
                BindSettings(insert, 17, change.sent);
                insert.Bind(23, std::string(RESULT_PENDING));
                if (insert.Step() != SQLITE_DONE) break;
                ids.push_back(sqlite3_last_insert_rowid(db));
                insert.Reset();
            }
        }
        if (ids.size() != changes.size() || !Exec(db, "COMMIT")) {
            LogError(L"%s::RecordChanges: %hs", ORIGIN, sqlite3_errmsg(db));
            Exec(db, "ROLLBACK");
            ids.clear();
        }
    });
    return ids;
}

// The time is taken at the call, so a queue delay does not shift result_time. The arguments are
// captured by value because the posted task outlives this call.
void CJournal::CompleteChange(int64_t id, const std::string& result, const std::string& detail) {
    const std::string time = JournalTimeNow();
    Post([id, result, detail, time](sqlite3* db) {
        CStatement update(db, "UPDATE changes SET result = ?, result_time = ?, detail = ? WHERE id = ?");
        if (!update.Ok()) return;
        update.Bind(1, result);
        update.Bind(2, time);
        update.Bind(3, detail);
        update.Bind(4, id);
        if (update.Step() != SQLITE_DONE) LogError(L"%s::CompleteChange: %hs", ORIGIN, sqlite3_errmsg(db));
    });
}

// Uses Call, so the finish time is written before this returns.
void CJournal::FinishRun(int64_t run) {
    Call([run](sqlite3* db) {
        CStatement update(db, "UPDATE runs SET finished = ? WHERE id = ?");
        if (!update.Ok()) return;
        update.Bind(1, JournalTimeNow());
        update.Bind(2, run);
        if (update.Step() != SQLITE_DONE) LogError(L"%s::FinishRun: %hs", ORIGIN, sqlite3_errmsg(db));
    });
}

// Newest runs first.
std::vector<JOURNAL_RUN_T> CJournal::ListRuns() {
    std::vector<JOURNAL_RUN_T> runs;
    Call([&](sqlite3* db) {
        CStatement select(db, (std::string(RUN_COLUMNS) + "GROUP BY r.id ORDER BY r.id DESC").c_str());
        while (select.Ok() && select.Step() == SQLITE_ROW) runs.push_back(ReadRun(select));
    });
    return runs;
}

// Returns nullopt when no run has that id or the journal is closed.
std::optional<JOURNAL_RUN_T> CJournal::GetRun(int64_t id) {
    std::optional<JOURNAL_RUN_T> run;
    Call([&](sqlite3* db) {
        CStatement select(db, (std::string(RUN_COLUMNS) + "WHERE r.id = ? GROUP BY r.id").c_str());
        if (!select.Ok()) return;
        select.Bind(1, id);
        if (select.Step() == SQLITE_ROW) run = ReadRun(select);
    });
    return run;
}

// Rows come in the order the run listed its changes, with id breaking ties.
std::vector<JOURNAL_CHANGE_T> CJournal::ListChanges(int64_t run) {
    std::vector<JOURNAL_CHANGE_T> changes;
    Call([&](sqlite3* db) {
        CStatement select(db,
                          "SELECT id, run, position, time, adapter, mac, work_mac, ip, model, room, action, "
                          "before_type, before_ip, before_gateway, before_mask, before_dns1, before_dns2, "
                          "sent_type, sent_ip, sent_gateway, sent_mask, sent_dns1, sent_dns2, result, "
                          "result_time, detail FROM changes WHERE run = ? ORDER BY position, id");
        if (!select.Ok()) return;
        select.Bind(1, run);
        while (select.Step() == SQLITE_ROW) {
            JOURNAL_CHANGE_T change;
            change.id = select.Int(0);
            change.run = select.Int(1);
            change.position = select.Int(2);
            change.time = select.Text(3);
            change.adapter = select.Text(4);
            change.mac = select.Text(5);
            change.workMac = select.Text(6);
            change.ip = select.Text(7);
            change.model = select.Text(8);
            change.room = select.Text(9);
            change.action = select.Text(10);
            change.before = ReadSettings(select, 11);
            change.sent = ReadSettings(select, 17);
            change.result = select.Text(23);
            change.resultTime = select.Text(24);
            change.detail = select.Text(25);
            changes.push_back(std::move(change));
        }
    });
    return changes;
}

std::string JournalSettingsText(const std::optional<NETWORK_SETTINGS_T>& settings) {
    if (!settings) return "unknown";
    const NETWORK_SETTINGS_T& s = *settings;
    if (s.typeValue == TYPE_DHCP) return "dhcp";
    auto text = [](const std::wstring& value) { return WideToUtf8String(value); };
    std::string line = s.typeValue == TYPE_STATIC ? "static" : "type " + text(s.typeValue);
    line += " " + text(s.values[FIELD_IP]) + "/" + text(s.values[FIELD_MASK]);
    line += " gw " + text(s.values[FIELD_GATEWAY]);
    line += " dns " + text(s.values[FIELD_DNS1]);
    if (!s.values[FIELD_DNS2].empty()) line += " " + text(s.values[FIELD_DNS2]);
    return line;
}
