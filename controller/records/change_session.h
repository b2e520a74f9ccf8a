#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "controller/batches/change_recorder.h"
#include "controller/records/journal.h"
#include "shell/adapter_lock.h"

// The names of the adapters the transport sends on now (valid after its Init).
std::vector<std::string> BoundAdapterNames();

// What every operation that changes devices holds while it runs: the lock of
// each adapter it sends on (taken before the first change is sent) and its
// run in the journal, which records every change before it is sent.
class CChangeSession : public IChangeRecorder {
public:
    enum class Status {
        Ready,
        Busy,           // another program holds an adapter: nothing may be sent
        LockFailed,     // the adapter lock could not be taken at all
        JournalFailed,  // the journal cannot be opened or written
    };

    // `program` names this process to a refused one ("fennickctl", "fennick");
    // `kind` names the run (set, reboot, reset, static-ip, apply, revert).
    CChangeSession(std::string program, std::string kind, int64_t reverts = 0);
    ~CChangeSession() override;
    CChangeSession(const CChangeSession&) = delete;
    CChangeSession& operator=(const CChangeSession&) = delete;

    // Takes the adapter locks (BoundAdapterNames, or `adapters` when given)
    // and opens the journal (`journalPath`, or CJournal::DefaultPath()).
    Status Start(std::optional<std::vector<std::string>> adapters = std::nullopt, const std::string& journalPath = "");
    // Why Start did not return Ready, for the user ("... nothing was sent").
    const std::string& Message() const { return m_message; }

    // The run's number, written on first use; -1 when it cannot be written.
    // With create false: 0 while nothing has been recorded.
    int64_t RunId(bool create = true);
    CJournal& Journal() { return m_journal; }

    // IChangeRecorder, for batches.
    bool Sending(const std::vector<CHANGE_T>& changes) override;
    void Finished(size_t row, Result result) override;

    // One command to one device: records it as row `row` before it is sent;
    // false when it could not be recorded (then it must not be sent).
    bool SendingCommand(size_t row, const DEVICE_ITEM_T& device, const char* action,
                        const std::optional<NETWORK_SETTINGS_T>& before, const std::optional<NETWORK_SETTINGS_T>& sent);
    void Complete(size_t row, const char* result, const std::string& detail = "");

    // Marks the run finished (also done on destruction) and lets go of the locks.
    void Finish();

private:
    bool Record(const std::vector<JOURNAL_CHANGE_T>& changes, const std::vector<size_t>& rows);
    JOURNAL_CHANGE_T ChangeOf(size_t row, const DEVICE_ITEM_T& device, const char* action);

    const std::string m_program;
    const std::string m_kind;
    const int64_t m_reverts;
    std::string m_adapters;
    std::string m_message;
    CAdapterLock m_lock;
    CJournal m_journal;
    std::mutex m_rowsLock;  // m_runId and m_ids: the worker completes rows
    int64_t m_runId = 0;
    std::map<size_t, int64_t> m_ids;
    bool m_finished = false;
};
