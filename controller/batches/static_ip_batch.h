#pragma once

#include <array>
#include <chrono>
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
#include "controller/core/repeated_request.h"
#include "controller/core/request_table.h"
#include "protocol/config_items.h"

// Turns the current addresses of many devices into static settings in one
// batch, in three phases: collect each device's current settings (ticks of
// 200 ms, at most 100), send each device its static configuration, then
// confirm that each reports static mode (ticks of 250 ms for 16 s). The
// ticks come from the caller (the progress dialog's timers, or RunBlocking),
// and they are the batch's clock: every request that waits for an answer
// (the collection request, the configuration until it is acknowledged, the
// confirmation request) is repeated on the RepeatPause schedule, counted in
// ticks, until it is answered or its phase ends. The configuration is the
// same each time, so a device that applied it and whose acknowledgement was
// lost is unchanged by a repeat; a row's result is decided only by what the
// device reports after it was sent, never by the acknowledgement. Once
// acknowledged, the configuration is sent again only when a later report
// shows the device does not hold it.
//
// Given planned settings, the batch writes those instead of the current
// address: an empty planned value keeps what the device reports using now.
// Such a row succeeds only once the device, after its configuration was
// sent, reports static mode with the planned IP, mask and gateway; the
// confirmation asks it at its new address (and at its old one until it has
// been heard from the new one).
class CStaticIpBatch : public CControlBaseNotify {
public:
    // Failed: the device was sent nothing (it sent no report, or its
    // configuration was refused), or its last report after the last send
    // showed it does not hold what was sent. Not confirmed: its configuration
    // was sent but the device never reported either way before the
    // confirmation ended: on a wire that loses most answers it may well have
    // taken effect, and calling it Failed would be untrue. Unchanged: the
    // batch leaves devices alone that already hold what they would be sent
    // (SetLeaveUnchanged), and this one did: it was sent nothing.
    enum RowState {
        STATE_CONFIGURING = 0,
        STATE_SUCCESS = 2,
        STATE_FAILED = 3,
        STATE_UNCONFIRMED = 4,
        STATE_UNCHANGED = 5
    };
    // "Configuring", "Success", "Failed", "Not confirmed", "Unchanged": the state as every view names it.
    static const wchar_t* StateText(RowState state);
    static constexpr int COLLECTION_PERIOD_MS = 200;
    // 20 s: long enough for fifty attempts per device, so a device on a wire
    // that loses half the frames each way still reports (a planned batch is
    // refused whole when one device does not). The phase still ends as soon
    // as every device has answered; only a silent device costs it all.
    static constexpr int COLLECTION_TICKS = 100;
    // Short enough for the first repeats of the configuration and the
    // confirmation request; 64 ticks keep the confirmation's 16 s.
    static constexpr int CONFIRMATION_PERIOD_MS = 250;
    static constexpr int CONFIRMATION_TICKS = 64;

    // Told of every row change (row index, new state); called on the thread
    // that made the change: the ticking thread or the controller's worker.
    using StateCallback = std::function<void(size_t row, RowState state)>;

    CStaticIpBatch(std::vector<DEVICE_ITEM_T> devices, StateCallback onStateChanged);

    // IP, gateway, mask, DNS1, DNS2 (AddressField order).
    using SETTINGS_T = std::array<std::wstring, FIELD_COUNT>;
    // planned[i] is for devices[i]; an empty value keeps the reported one.
    CStaticIpBatch(std::vector<DEVICE_ITEM_T> devices, std::vector<SETTINGS_T> planned, StateCallback onStateChanged);
    // Called on the ticking thread when the collection has ended, with what
    // each row would be sent (empty for a device that sent no report; a row
    // left unchanged has its values too). False sends nothing and fails every
    // row that is not left unchanged (a dry run ends here).
    using ConfigurationCheck = std::function<bool(const std::vector<std::optional<SETTINGS_T>>& settings)>;
    void SetConfigurationCheck(ConfigurationCheck check) { m_check = std::move(check); }
    // Told of every configuration before it is sent and of every row's
    // result (the journal); a configuration it cannot record is not sent and
    // its row fails. Set before Start; it must outlive the batch.
    void SetRecorder(IChangeRecorder* recorder) { m_recorder = recorder; }
    // Planned batches: what the row's device reported once it succeeded.
    std::optional<SETTINGS_T> Confirmed(size_t row);
    // A device that reports static mode with exactly the values it would be
    // sent is sent nothing and ends Unchanged (nor is it recorded), so running
    // the same batch twice changes nothing the second time. Set before Start.
    void SetLeaveUnchanged(bool leave) { m_leaveUnchanged = leave; }
    // Once the collection has ended: what the row's device reported then
    // (empty: it did not report), and what it was or would have been sent
    // (empty: it did not report, or its values could not be built).
    std::optional<NETWORK_SETTINGS_T> Collected(size_t row);
    std::optional<SETTINGS_T> WouldSend(size_t row);
    // Whether a device that reported `reported` already holds `values`:
    // static mode and the same address, gateway, mask and DNS servers.
    static bool Holds(const NETWORK_SETTINGS_T& reported, const SETTINGS_T& values);
    ~CStaticIpBatch() override;
    CStaticIpBatch(const CStaticIpBatch&) = delete;
    CStaticIpBatch& operator=(const CStaticIpBatch&) = delete;

    // Empties the report store and sends every device the collection request.
    void Start();
    // One collection tick (repeats the requests not answered yet); true when
    // the collection has ended (the static configuration has then been sent
    // and confirmation ticks are due).
    bool OnCollectionTick();
    // One confirmation tick (repeats what is due); true on the 65th, when
    // every unfinished row ends: Not confirmed when it was sent its
    // configuration, Failed when not.
    bool OnConfirmationTick();

    void OnReportConfig(std::wstring mac, std::wstring ip, int port, const std::vector<std::wstring>* items) override;

    const std::vector<DEVICE_ITEM_T>& Devices() const { return m_devices; }
    RowState State(size_t row);
    bool AllFinished();

    // Runs all phases with real pauses; ends early once every row is finished.
    // `stop` is polled between ticks.
    void RunBlocking(const std::function<bool()>& stop = nullptr);

private:
    // At the end of the collection: checks, records and sends each row's configuration.
    void SendConfigurations();
    // What each row would be sent; rows that hold their values already end
    // Unchanged when the batch leaves them so.
    std::vector<std::optional<SETTINGS_T>> ValuesToSend();
    struct OUTGOING_T {
        size_t row;
        CONFIG_ITEM_LIST items;
    };
    // Records the configurations with the recorder, then sends them (under
    // m_lock); rows whose record failed become Failed and are added to `changes`.
    void SendRecorded(std::vector<OUTGOING_T>& outgoing, const std::vector<IChangeRecorder::CHANGE_T>& records,
                      std::vector<std::pair<size_t, RowState>>& changes);
    void OnPlannedReport(const std::wstring& mac, const std::wstring& ip,
                         const std::map<std::wstring, std::wstring>& report);
    void AskPlannedRow(size_t row, int attempt);
    // Sends row's configuration (m_sent[row]) again, as the same items.
    void SendConfiguration(size_t row, int attempt);
    // Enters the wait for row's acknowledgement and sends its configuration
    // the first time (under m_lock, as the configuring step).
    void StartConfigurationLocked(size_t row, const CONFIG_ITEM_LIST items);
    void RepeatCollectionRequests();
    void RepeatConfirmationRequests();
    // The batch's clock: time since the start of the phase, from the ticks.
    std::chrono::milliseconds CollectionTime() const;
    std::chrono::milliseconds ConfirmationTime() const;
    static IChangeRecorder::Result ResultOf(RowState state);
    // Under m_lock; returns whether the state changed (finished rows never change).
    bool SetStateLocked(size_t row, RowState state);
    void NotifyChanges(const std::vector<std::pair<size_t, RowState>>& changes);
    long FindRowIgnoringCase(const std::wstring& mac) const;

    const std::vector<DEVICE_ITEM_T> m_devices;
    const StateCallback m_onStateChanged;
    IChangeRecorder* m_recorder = nullptr;
    std::map<std::wstring, size_t> m_rowByMac;
    int m_collectionTicks = 0;
    int m_confirmationTicks = 0;

    // Guards the report store and the row states (the worker writes both).
    std::mutex m_lock;
    std::map<std::wstring, std::map<std::wstring, std::wstring>> m_reports;
    std::vector<RowState> m_states;

    // What each row was sent (IP, gateway, mask, DNS1, DNS2), under m_lock;
    // set once by the configuring step, so every repeat sends the same.
    std::vector<std::optional<SETTINGS_T>> m_sent;
    // Under m_lock: what the configuring step built for the row; it becomes
    // m_sent once the journal has recorded it.
    std::vector<std::optional<SETTINGS_T>> m_intended;
    // Under m_lock: set once when the collection ends.
    std::vector<std::optional<NETWORK_SETTINGS_T>> m_collected;
    std::vector<std::optional<SETTINGS_T>> m_wouldSend;
    bool m_leaveUnchanged = false;
    // Under m_lock: the row's acknowledgement came, but a later report showed
    // the device does not hold what was sent: send it again.
    std::vector<bool> m_resend;
    // Under m_lock: the row's latest report, since its configuration was last
    // sent, showed the device does not hold it.
    std::vector<bool> m_refuted;
    // The ticking thread's own: repeat schedules, and each row's entry in the
    // controller's request table for its acknowledgement (0: none).
    std::vector<CRepeatSchedule> m_collecting;
    std::vector<CRepeatSchedule> m_configuring;
    std::vector<CRepeatSchedule> m_confirming;
    std::vector<CRequestTable::Id> m_ackWait;

    // Planned batches only (m_planned empty otherwise); the rest under m_lock.
    const std::vector<SETTINGS_T> m_planned;
    ConfigurationCheck m_check;
    bool m_configured = false;
    std::vector<bool> m_heardAtNewAddress;
    std::vector<std::optional<SETTINGS_T>> m_confirmed;
};
