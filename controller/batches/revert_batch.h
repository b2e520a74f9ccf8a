#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "controller/batches/change_recorder.h"
#include "controller/core/control_notify.h"
#include "controller/core/device_item.h"
#include "controller/commands/device_settings.h"
#include "controller/records/journal.h"

// Sends the devices of a journal run back to the settings they had before it.
// A device is sent back only while it still holds what the run set (read
// back first); a device that has changed since is skipped, as is one whose
// settings before the run are not known. Like the static address batch it
// works in timed phases on the caller's thread: read back (200 ms ticks, at
// most 20, asking again every second), send, confirm (1 s ticks, 15 polls).

// One device of the run to send back.
struct REVERT_ROW_T {
    DEVICE_ITEM_T device;       // as discovered now
    NETWORK_SETTINGS_T sent;    // what the run set
    NETWORK_SETTINGS_T target;  // what the device had before the run
};

// The rows of `changes` (one run) that may be sent back: the last settings
// change of each device whose settings before are known, DHCP or static.
// Every other change gets a line in `skipped` (MAC -> why). `found` are the
// devices discovered now; a device of the run not among them is skipped.
std::vector<REVERT_ROW_T> PlanRevert(const std::vector<JOURNAL_CHANGE_T>& changes,
                                     const std::vector<DEVICE_ITEM_T>& found,
                                     std::vector<std::pair<JOURNAL_CHANGE_T, std::wstring>>& skipped);

// Whether reported settings are those sent: the same mode and, for a static
// mode, the same five addresses (an empty one matches only an empty one).
bool HoldsSettings(const NETWORK_SETTINGS_T& now, const NETWORK_SETTINGS_T& sent);

class CRevertBatch : public CControlBaseNotify {
public:
    enum RowState { STATE_CONFIGURING = 0, STATE_SUCCESS = 2, STATE_FAILED = 3, STATE_SKIPPED = 4 };
    // "Configuring", "Success", "Failed", "Skipped".
    static const wchar_t* StateText(RowState state);
    static constexpr int COLLECTION_PERIOD_MS = 200;
    static constexpr int COLLECTION_TICKS = 20;
    static constexpr int ASK_AGAIN_TICKS = 5;
    static constexpr int CONFIRMATION_PERIOD_MS = 1000;
    static constexpr int CONFIRMATION_TICKS = 15;

    // Called on the thread that made the change (the ticking thread or the controller's worker).
    using StateCallback = std::function<void(size_t row, RowState state)>;

    // `recorder` (optional) is told of every change before it is sent.
    CRevertBatch(std::vector<REVERT_ROW_T> rows, IChangeRecorder* recorder, StateCallback onStateChanged);
    ~CRevertBatch() override;
    CRevertBatch(const CRevertBatch&) = delete;
    CRevertBatch& operator=(const CRevertBatch&) = delete;

    void Start();
    // True when the read-back has ended (the changes have then been sent).
    bool OnCollectionTick();
    // True on the 16th tick, when every unfinished row has failed.
    bool OnConfirmationTick();
    // All phases with real pauses; ends early once every row is finished.
    void RunBlocking(const std::function<bool()>& stop = nullptr);

    void OnReportConfig(std::wstring mac, std::wstring ip, int port, const std::vector<std::wstring>* items) override;

    size_t Count() const { return m_rows.size(); }
    const REVERT_ROW_T& Row(size_t row) const { return m_rows[row]; }
    RowState State(size_t row);
    // Why a row failed or was skipped ("" otherwise).
    std::wstring Why(size_t row);
    bool AllFinished();

private:
    void Ask(size_t row);
    void SendReverts();
    bool SetStateLocked(size_t row, RowState state, const std::wstring& why);
    void Notify(const std::vector<std::pair<size_t, RowState>>& changes);

    const std::vector<REVERT_ROW_T> m_rows;
    IChangeRecorder* const m_recorder;
    const StateCallback m_onStateChanged;
    std::map<std::wstring, size_t> m_rowByMac;
    int m_collectionTicks = 0;
    int m_confirmationTicks = 0;

    std::mutex m_lock;  // everything below: the worker writes it
    std::vector<std::optional<NETWORK_SETTINGS_T>> m_readBack;
    std::vector<RowState> m_states;
    std::vector<std::wstring> m_why;
    std::vector<bool> m_sent;
};
