#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controller/commands/device_settings.h"

struct sqlite3;

// The journal: every change sent to a device, recorded before it is sent and
// completed once its result is known, grouped in runs (one command, one batch).
// One SQLite database per user (WAL mode, schema version in user_version,
// forward migrations), written by one thread that owns the connection; every
// caller hands its work to that thread. Passwords never reach it: no record
// here has a field for one.

// Results of a change.
inline constexpr const char* RESULT_PENDING = "pending";  // sent, no result yet (or the program died)
inline constexpr const char* RESULT_SUCCESS = "success";
inline constexpr const char* RESULT_FAILED = "failed";
inline constexpr const char* RESULT_NOT_SENT = "not-sent";  // recorded, but nothing left the computer
// Sent, but the device never reported whether it holds what was sent (a wire
// that lost the answers): it may or may not have taken effect.
inline constexpr const char* RESULT_UNCONFIRMED = "unconfirmed";

// What a change does.
inline constexpr const char* ACTION_SETTINGS = "settings";
inline constexpr const char* ACTION_REBOOT = "reboot";
inline constexpr const char* ACTION_RESET = "reset";

struct JOURNAL_RUN_T {
    int64_t id = 0;
    std::string kind;  // set, reboot, reset, static-ip, apply, revert
    std::string program;
    int64_t pid = 0;
    std::string adapters;  // the adapters the run sent on, comma-separated
    std::string started;   // UTC, ISO 8601
    std::string finished;  // "" while running, or when the program died
    int64_t reverts = 0;   // the run this one reverts; 0 for none
    // Counted over its changes.
    int64_t devices = 0, succeeded = 0, failed = 0, pending = 0;
};

struct JOURNAL_CHANGE_T {
    int64_t id = 0;
    int64_t run = 0;
    int64_t position = 0;  // the row of the run
    std::string time;      // when it was recorded, just before it was sent
    std::string adapter;
    std::string mac, workMac, ip, model, room;
    std::string action = ACTION_SETTINGS;
    // Settings of a settings change (typeValue "" and no values: unknown).
    std::optional<NETWORK_SETTINGS_T> before;
    std::optional<NETWORK_SETTINGS_T> sent;
    std::string result = RESULT_PENDING;
    std::string resultTime;
    std::string detail;
};

class CJournal {
public:
    static constexpr int SCHEMA_VERSION = 3;

    CJournal() = default;
    ~CJournal();
    CJournal(const CJournal&) = delete;
    CJournal& operator=(const CJournal&) = delete;

    // $XDG_DATA_HOME/fennick/journal.db; ~/.local/share/fennick/journal.db
    // when XDG_DATA_HOME is unset or not absolute; "" without a home folder.
    static std::string DefaultPath();
    // Opens or creates the database (its folder 0700, the file 0600) and
    // brings its schema up to date. "" on success, otherwise why not.
    std::string Open(const std::string& path);
    bool IsOpen() const { return m_thread.joinable(); }
    const std::string& Path() const { return m_path; }

    // A new run; its id, or -1 when it could not be written.
    int64_t BeginRun(const std::string& kind, const std::string& program, const std::string& adapters,
                     int64_t reverts = 0);
    // Writes the changes (their run, position and settings), in one
    // transaction, before they are sent. Their ids, or empty when they could
    // not be written (then nothing may be sent).
    std::vector<int64_t> RecordChanges(const std::vector<JOURNAL_CHANGE_T>& changes);
    // The result of a change; queued, so any thread may call it without waiting on the disk.
    void CompleteChange(int64_t id, const std::string& result, const std::string& detail = "");
    // Marks the run finished once everything queued before has been written.
    void FinishRun(int64_t run);
    // Waits until everything queued has been written.
    void Flush();

    // Newest first.
    std::vector<JOURNAL_RUN_T> ListRuns();
    std::optional<JOURNAL_RUN_T> GetRun(int64_t id);
    std::vector<JOURNAL_CHANGE_T> ListChanges(int64_t run);

private:
    // The inventory of devices heard keeps its tables in this database and
    // hands its work to the same owning thread.
    friend class CInventory;
    using Task = std::function<void(sqlite3*)>;
    void Post(Task task);
    void Call(const Task& task);  // runs on the owning thread and waits for it
    void Serve();

    std::string m_path;
    sqlite3* m_db = nullptr;  // touched only by m_thread
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    bool m_stop = false;
    std::thread m_thread;
};

// Now in UTC, ISO 8601 with milliseconds ("2026-12-13T11:42:46.123Z").
std::string JournalTimeNow();

// Settings as one line: "dhcp", "static IP/MASK gw GATEWAY dns DNS1 [DNS2]",
// "type T ..." for another mode, or "unknown".
std::string JournalSettingsText(const std::optional<NETWORK_SETTINGS_T>& settings);
