#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "controller/batches/change_recorder.h"
#include "controller/core/control_notify.h"
#include "controller/core/device_item.h"
#include "controller/commands/device_settings.h"
#include "controller/core/repeated_request.h"
#include "controller/core/request_table.h"
#include "protocol/config_items.h"

class CControl;

// A batch of settings sent to many devices at once, in three phases driven by
// the caller's ticks (a window's timers, or RunBlocking): collect each
// device's current settings (ticks of 200 ms, at most 100), send each device
// what it is to hold, then confirm that each reports holding it (ticks of
// 250 ms for 16 s). The ticks are the batch's clock: every request that waits
// for an answer (the collection request, the settings until they are
// acknowledged, the confirmation request) is repeated on the RepeatPause
// schedule, counted in ticks, until it is answered or its phase ends. The
// settings are the same each time, so a device that applied them and whose
// acknowledgement was lost is unchanged by a repeat. A row's result is
// decided only by what the device reports after its settings were sent,
// never by the acknowledgement; once acknowledged, the settings are sent
// again only when a later report shows the device does not hold them.
//
// What differs between batches (the static address batch, a plan, a revert)
// is what a row is sent, decided from what its device reported (IKind), and
// what a confirming report must show (Confirmation).
class CBatchEngine : public CControlBaseNotify {
public:
    // Failed: the device was sent nothing (it sent no report, its settings
    // were refused or do not fit), or a report after they were sent showed
    // it does not hold them and none since showed it does. Not confirmed: its settings were sent but
    // the device never reported either way before the confirmation ended: on
    // a wire that loses most answers they may well have taken effect, and
    // calling it Failed would be untrue. Unchanged: the batch leaves devices
    // alone that already hold what they would be sent (SetLeaveUnchanged),
    // and this one did: it was sent nothing. Skipped: the batch decided to
    // leave the device alone (a revert of a device that has changed since).
    enum RowState {
        STATE_CONFIGURING = 0,
        STATE_SUCCESS = 2,
        STATE_FAILED = 3,
        STATE_UNCONFIRMED = 4,
        STATE_UNCHANGED = 5,
        STATE_SKIPPED = 6
    };
    // "Configuring", "Success", "Failed", "Not confirmed", "Unchanged",
    // "Skipped": the state as every view names it.
    static const wchar_t* StateText(RowState state);
    static constexpr int COLLECTION_PERIOD_MS = 200;
    // 20 s: long enough for fifty attempts per device, so a device on a wire
    // that loses half the frames each way still reports (a planned batch is
    // refused whole when one device does not). The phase still ends as soon
    // as every device has answered; only a silent device costs it all.
    static constexpr int COLLECTION_TICKS = 100;
    // Short enough for the first repeats of the settings and the
    // confirmation request; 64 ticks make a confirmation of 16 s.
    static constexpr int CONFIRMATION_PERIOD_MS = 250;
    static constexpr int CONFIRMATION_TICKS = 64;

    // IP, gateway, mask, DNS1, DNS2 (AddressField order).
    using SETTINGS_T = std::array<std::wstring, FIELD_COUNT>;
    // Told of every row change (row index, new state); called on the thread
    // that made the change: the ticking thread or the controller's worker.
    using StateCallback = std::function<void(size_t row, RowState state)>;
    using REPORT_T = std::map<std::wstring, std::wstring>;

    // What a row is to be sent, or how it ends without being sent anything.
    struct TARGET_T {
        RowState end = STATE_CONFIGURING;  // anything else: the row ends so, and nothing is sent
        std::wstring why;                  // why it ended so (for a target: why its items would not fit)
        NETWORK_SETTINGS_T settings;       // typeValue TYPE_DHCP or TYPE_STATIC, and the five values
    };
    class IKind {
    public:
        virtual ~IKind() = default;
        // Once the collection has ended, on the ticking thread: the row's
        // target from what its device reported (null: nothing came).
        virtual TARGET_T Target(size_t row, const REPORT_T* report) = 0;
        // Every row's target at once (a plan is checked as a whole; a row
        // that is to be sent nothing has ended already); false sends nothing
        // and fails every row that would have been sent something.
        virtual bool Approve(const std::vector<TARGET_T>& targets) {
            (void)targets;
            return true;
        }
    };
    // What a confirming report must show. TypeOnly: static mode (either Type
    // key "2") is enough, and counts whenever it comes, also before anything
    // was sent (a device already static succeeds at once); the confirmation
    // asks for the Type key of the device's interface only. Settings: the
    // mode sent and, for a static one, the address, mask and gateway sent,
    // reported after they were sent; the confirmation asks for them all.
    enum class Confirmation { TypeOnly, Settings };

    // Registers with `control` for its reports until destroyed.
    CBatchEngine(CControl& control, std::vector<DEVICE_ITEM_T> devices, std::unique_ptr<IKind> kind,
                 Confirmation confirmation, StateCallback onStateChanged);
    ~CBatchEngine() override;
    CBatchEngine(const CBatchEngine&) = delete;
    CBatchEngine& operator=(const CBatchEngine&) = delete;

    // Told of every row's settings before they are sent and of every row's
    // result (the journal); settings it cannot record are not sent and their
    // rows fail. Set before Start; it must outlive the batch.
    void SetRecorder(IChangeRecorder* recorder) { m_recorder = recorder; }
    // A device that reports holding exactly what it would be sent is sent
    // nothing and ends Unchanged (nor is it recorded), so running the same
    // batch twice changes nothing the second time; until the collection has
    // ended a report shows no success. Set before Start.
    void SetLeaveUnchanged(bool leave) { m_leaveUnchanged = leave; }
    // Whether a device that reported `reported` already holds `values`:
    // static mode and the same address, gateway, mask and DNS servers.
    static bool Holds(const NETWORK_SETTINGS_T& reported, const SETTINGS_T& values);

    // Sends every device the collection request.
    void Start();
    // One collection tick (repeats the requests not answered yet); true when
    // the collection has ended (the settings have then been sent and
    // confirmation ticks are due).
    bool OnCollectionTick();
    // One confirmation tick (repeats what is due); true on the 65th, when
    // every unfinished row ends: Not confirmed when it was sent its settings
    // and never reported against them, Failed otherwise.
    bool OnConfirmationTick();
    // Every phase with real pauses; ends early once every row is finished.
    // `stop` is polled between ticks.
    void RunBlocking(const std::function<bool()>& stop = nullptr);

    void OnReportConfig(std::wstring mac, std::wstring ip, int port, const std::vector<std::wstring>* items) override;

    const std::vector<DEVICE_ITEM_T>& Devices() const { return m_devices; }
    RowState State(size_t row);
    // Why a row ended as it did when it did not succeed ("" otherwise).
    std::wstring Why(size_t row);
    bool AllFinished();
    // Confirmation::Settings: what the row's device reported when it confirmed its settings.
    std::optional<SETTINGS_T> Confirmed(size_t row);
    // Once the collection has ended: what the row's device reported then
    // (empty: it did not report), and what it was or would have been sent
    // (empty: it did not report, or the batch decided to send it nothing).
    std::optional<NETWORK_SETTINGS_T> Collected(size_t row);
    std::optional<SETTINGS_T> WouldSend(size_t row);

protected:
    // Set before Start, on the ticking thread.
    IKind& Kind() { return *m_kind; }

private:
    struct ROW_T;
    enum class Verdict { Holds, DoesNotHold, Unknown };
    Verdict Judge(const ROW_T& row, const REPORT_T& report) const;
    void Ask(size_t row, int attempt, bool confirming);
    void RepeatCollectionRequests();
    void SendSettings();
    // Sends the row's settings (its target, as items) in the forms of `attempt`.
    void SendUpdate(size_t row, const TARGET_T& target, int attempt);
    void RepeatConfirmationRequests();
    // Under m_lock; returns whether the state changed (finished rows never change).
    bool SetStateLocked(size_t row, RowState state, std::wstring why);
    void NotifyChanges(const std::vector<std::pair<size_t, RowState>>& changes);
    static IChangeRecorder::Result ResultOf(RowState state);
    long FindRow(const std::wstring& mac) const;

    CControl& m_control;
    const std::vector<DEVICE_ITEM_T> m_devices;
    const std::unique_ptr<IKind> m_kind;
    const Confirmation m_confirmation;
    const StateCallback m_onStateChanged;
    IChangeRecorder* m_recorder = nullptr;
    bool m_leaveUnchanged = false;
    std::unordered_map<std::wstring, size_t> m_rowByMac;  // the first row of each MAC (NormalizeMac)
    int m_collectionTicks = 0;
    int m_confirmationTicks = 0;

    struct ROW_T {
        // Under m_lock (the worker writes them).
        RowState state = STATE_CONFIGURING;
        std::wstring why;
        std::optional<REPORT_T> collected;  // the latest answer to the collection, before anything was sent
        std::optional<TARGET_T> sent;       // what was sent; set once its frames have left
        bool refuted = false;               // a report since it was sent showed it does not hold it
        bool resend = false;                // acknowledged, yet refuted: send it again
        bool heardAtTarget = false;         // a report came from the address it was sent
        std::optional<SETTINGS_T> confirmed;
        // Set once when the collection ends.
        std::optional<NETWORK_SETTINGS_T> collectedSettings;
        std::optional<SETTINGS_T> wouldSend;
        // The ticking thread's own: its repeat schedules and its entry in the
        // controller's request table for the acknowledgement.
        CRepeatSchedule collecting, configuring, confirming;
        CRequestTable::Id ackWait = 0;
    };
    std::mutex m_lock;
    std::vector<ROW_T> m_rows;
};
