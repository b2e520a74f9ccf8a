#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controller/records/change_session.h"
#include "controller/records/journal.h"
#include "controller/batches/revert_batch.h"

// What the History window shows and does, without any window: the journal's
// runs (newest first) with their devices, and the revert of one run, driven
// by the window's timers. The revert holds the adapter lock and is a run of
// the journal itself, like every operation that changes devices.
class CHistory {
public:
    // The cells of one run row and one device row, in column order.
    struct RUN_CELLS_T {
        std::wstring run, started, kind, devices, results, state;
    };
    struct CHANGE_CELLS_T {
        std::wstring mac, room, ip, action, before, sent, result;
    };

    // "" when the journal opened; otherwise why not (the window says so).
    std::wstring Open(const std::string& path = "");

    // Reads the runs again; the selection stays on the same run when it is still listed.
    void Reload();
    size_t RunCount() const { return m_runs.size(); }
    const JOURNAL_RUN_T& Run(size_t index) const { return m_runs[index]; }
    RUN_CELLS_T RunCells(size_t index) const;

    // Selects a run by its index in the list (-1: none) and reads its devices.
    void SelectRun(long index);
    long SelectedRun() const { return m_selected; }
    size_t ChangeCount() const { return m_changes.size(); }
    CHANGE_CELLS_T ChangeCells(size_t index) const;
    // One line about the selected run ("" when none is selected).
    std::wstring SelectedRunText() const;

    // Whether the selected run has a change that could be sent back
    // (a settings change that was sent).
    bool CanRevert() const;
    std::wstring RevertQuestion() const;

    // Starts the revert of the selected run against the devices found now.
    // "" when it runs; otherwise why it cannot (another program is changing
    // devices, the journal, nothing to send back), and nothing was sent.
    std::wstring StartRevert(const std::vector<DEVICE_ITEM_T>& found);
    bool IsReverting() const { return m_revert != nullptr; }
    // The timers of a running revert: true when the read-back has ended / when it is over.
    bool OnCollectionTick();
    bool OnConfirmationTick();
    // Progress while it runs; the outcome once over.
    std::wstring RevertText() const;
    // Ends the revert (finishing its run and letting go of the lock); its outcome.
    std::wstring FinishRevert();

private:
    std::unique_ptr<CJournal> m_journal;
    std::string m_path;
    std::vector<JOURNAL_RUN_T> m_runs;
    std::vector<JOURNAL_CHANGE_T> m_changes;
    long m_selected = -1;

    struct REVERT_T {
        int64_t reverts = 0;
        std::unique_ptr<CChangeSession> changes;
        std::vector<std::pair<JOURNAL_CHANGE_T, std::wstring>> skipped;
        std::unique_ptr<CRevertBatch> batch;
        bool confirming = false;
    };
    std::unique_ptr<REVERT_T> m_revert;
};
