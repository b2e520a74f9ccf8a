#include "controller/batches/batch_engine.h"

#include <cwchar>
#include <thread>

#include "controller/core/control.h"
#include "controller/plans/plan_check.h"
#include "shell/address_helpers.h"
#include "shell/log.h"

namespace {

std::wstring ValueOf(const CBatchEngine::REPORT_T& report, const wchar_t* key) {
    const auto found = report.find(key);
    return found == report.end() ? L"" : found->second;
}

// Whether a report answers the collection request: it carries a Type key and
// the status keys the settings are built from. A device that has no
// secondary DNS may leave that key out (it then counts as empty), so the
// answer is judged by its keys, not by how many items it has; a key sent with
// an empty value counts as present (the items, not the parsed report, which
// leaves such items out).
bool IsCollectionReport(const std::vector<std::wstring>& items) {
    auto carries = [&items](const wchar_t* key) {
        const size_t length = wcslen(key);
        for (const std::wstring& item : items) {
            if (item.size() > length && item.compare(0, length, key) == 0 && item[length] == L'=') return true;
        }
        return false;
    };
    return (carries(KEY_LAN_TYPE) || carries(KEY_WLAN_TYPE)) && carries(KEY_STATUS_IP) && carries(KEY_STATUS_GATEWAY) &&
           carries(KEY_STATUS_NETMASK) && carries(KEY_STATUS_DNS1);
}

// The Type key a report carries: the wired one when it has both.
const wchar_t* TypeKeyOfReport(const CBatchEngine::REPORT_T& report) {
    return report.count(KEY_LAN_TYPE) != 0 ? KEY_LAN_TYPE : KEY_WLAN_TYPE;
}

// Two address values are the same when both are empty or both name one address.
bool SameValue(const std::wstring& a, const std::wstring& b) { return (a.empty() && b.empty()) || SameAddress(a, b); }

// Where the row's settings move it: the static address sent, when it is another one.
std::wstring MovedTo(const DEVICE_ITEM_T& device, const CBatchEngine::TARGET_T& target) {
    if (target.settings.typeValue != TYPE_STATIC) return L"";
    const std::wstring& ip = target.settings.values[FIELD_IP];
    return ip.empty() || SameAddress(ip, device.IP) ? L"" : ip;
}

const wchar_t* const WHY_NO_REPORT = L"it did not report its settings; nothing was sent";
const wchar_t* const WHY_REFUSED = L"the batch was refused before anything was sent";
const wchar_t* const WHY_NOT_RECORDED = L"the journal could not record it; nothing was sent";
const wchar_t* const WHY_SILENT = L"it did not report the settings sent in time";
const wchar_t* const WHY_REFUTED = L"it reported that it does not hold the settings sent";

}  // namespace

const wchar_t* CBatchEngine::StateText(RowState state) {
    switch (state) {
    case STATE_SUCCESS:
        return L"Success";
    case STATE_FAILED:
        return L"Failed";
    case STATE_UNCONFIRMED:
        return L"Not confirmed";
    case STATE_UNCHANGED:
        return L"Unchanged";
    case STATE_SKIPPED:
        return L"Skipped";
    case STATE_CONFIGURING:
        break;
    }
    return L"Configuring";
}

CBatchEngine::CBatchEngine(CControl& control, std::vector<DEVICE_ITEM_T> devices, std::unique_ptr<IKind> kind,
                           Confirmation confirmation, StateCallback onStateChanged)
    : m_control(control),
      m_devices(std::move(devices)),
      m_kind(std::move(kind)),
      m_confirmation(confirmation),
      m_onStateChanged(std::move(onStateChanged)),
      m_rows(m_devices.size()) {
    for (size_t row = 0; row < m_devices.size(); ++row) m_rowByMac.emplace(NormalizeMac(m_devices[row].MAC), row);
    m_control.RegisterNotify(this);
}

CBatchEngine::~CBatchEngine() {
    m_control.UnregisterNotify(this);
    for (const ROW_T& row : m_rows) {
        if (row.ackWait != 0) m_control.Requests().Remove(row.ackWait);
    }
}

void CBatchEngine::Ask(size_t row, int attempt, bool confirming) {
    const DEVICE_ITEM_T& device = m_devices[row];
    CONFIG_ITEM_LIST keys = {};
    std::wstring movedTo;
    bool heardThere = false;
    if (confirming) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_rows[row].sent) movedTo = MovedTo(device, *m_rows[row].sent);
        heardThere = m_rows[row].heardAtTarget;
    }
    if (confirming && m_confirmation == Confirmation::TypeOnly) {
        // The Type key of the interface it was configured on: asking a
        // wireless device for its wired Type would never show what was written.
        AddConfigKey(keys, TypeKey(device).c_str(), nullptr);
    } else {
        BuildRequestKeyList(device, keys);
    }
    DEVICE_ITEM_T moved = device;
    moved.IP = movedTo;
    for (int mode : ModesForAttempt(device.MAC, attempt)) {
        if (!movedTo.empty()) m_control.SendRequestConfigMsg(moved, keys, mode);
        // Until it answers from its new address, the device may still be at its old one.
        if (movedTo.empty() || !heardThere) m_control.SendRequestConfigMsg(device, keys, mode);
    }
}

void CBatchEngine::Start() { RepeatCollectionRequests(); }

void CBatchEngine::RepeatCollectionRequests() {
    const auto now = std::chrono::milliseconds(static_cast<long>(m_collectionTicks) * COLLECTION_PERIOD_MS);
    std::vector<size_t> due;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (size_t row = 0; row < m_rows.size(); ++row) {
            if (!m_rows[row].collected && m_rows[row].collecting.Due(now)) due.push_back(row);
        }
    }
    for (size_t row : due) {
        Ask(row, m_rows[row].collecting.Sent(), false);
        m_rows[row].collecting.NoteSent(now);
    }
}

bool CBatchEngine::OnCollectionTick() {
    ++m_collectionTicks;
    bool ended = m_collectionTicks > COLLECTION_TICKS;
    if (!ended) {
        std::lock_guard<std::mutex> lock(m_lock);
        ended = true;
        for (const ROW_T& row : m_rows) ended = ended && row.collected.has_value();
    }
    if (!ended) {
        RepeatCollectionRequests();
        return false;
    }
    SendSettings();
    return true;
}

void CBatchEngine::SendSettings() {
    std::vector<std::optional<REPORT_T>> collected(m_rows.size());
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (size_t row = 0; row < m_rows.size(); ++row) collected[row] = m_rows[row].collected;
    }
    // Decided without the lock: reports keep arriving meanwhile (a plan's
    // check may probe the network), but what is sent is what was decided.
    std::vector<TARGET_T> targets(m_rows.size());
    for (size_t row = 0; row < m_rows.size(); ++row) {
        if (collected[row]) {
            targets[row] = m_kind->Target(row, &*collected[row]);
        } else {
            targets[row].end = STATE_FAILED;
            targets[row].why = WHY_NO_REPORT;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (size_t row = 0; row < m_rows.size(); ++row) {
            if (!collected[row]) continue;
            const NETWORK_SETTINGS_T reported = SettingsFromReport(*collected[row]);
            m_rows[row].collectedSettings = reported;
            TARGET_T& target = targets[row];
            if (target.end != STATE_CONFIGURING) continue;
            SETTINGS_T values;
            for (int f = 0; f < FIELD_COUNT; ++f) values[f] = target.settings.values[f];
            m_rows[row].wouldSend = values;
            // Already there: left alone.
            const bool holds = target.settings.typeValue == TYPE_STATIC
                                   ? Holds(reported, values)
                                   : reported.typeValue == target.settings.typeValue;
            if (m_leaveUnchanged && holds) {
                target.end = STATE_UNCHANGED;
                target.why = L"it already holds these settings";
            }
        }
    }
    const bool approved = m_kind->Approve(targets);

    std::vector<std::pair<size_t, RowState>> changes;
    std::vector<size_t> outgoing;
    std::vector<IChangeRecorder::CHANGE_T> records;
    for (size_t row = 0; row < m_rows.size(); ++row) {
        const DEVICE_ITEM_T& device = m_devices[row];
        TARGET_T& target = targets[row];
        if (target.end == STATE_CONFIGURING && !approved) {
            target.end = STATE_FAILED;
            target.why = WHY_REFUSED;
        }
        CONFIG_ITEM_LIST items = {};
        if (target.end == STATE_CONFIGURING) {
            ADDRESS_INPUT_T fields[FIELD_COUNT];
            for (int f = 0; f < FIELD_COUNT; ++f) fields[f].text = target.settings.values[f];
            if (BuildUpdateItems(device, target.settings.typeValue == TYPE_DHCP, fields, items) != 0) {
                // Never sends a cut item.
                LogError(L"%s: configuration of %s not sent: a value does not fit its item.",
                         L"CBatchEngine::SendSettings", device.MAC.c_str());
                target.end = STATE_FAILED;
            }
        }
        if (target.end == STATE_CONFIGURING) {
            // A device whose identity is in doubt gets nothing (the controller
            // refuses to send it settings) and fails now, not by time-out.
            const std::wstring problem = m_control.IdentityProblem(device);
            if (!problem.empty()) {
                target.end = STATE_FAILED;
                target.why = problem;
            }
        }
        if (target.end != STATE_CONFIGURING) {
            std::lock_guard<std::mutex> lock(m_lock);
            if (SetStateLocked(row, target.end, target.why)) changes.emplace_back(row, target.end);
            continue;
        }
        outgoing.push_back(row);
        std::optional<NETWORK_SETTINGS_T> before;
        if (collected[row]) before = SettingsFromReport(*collected[row]);
        records.push_back({row, device, before, SettingsFromItems(device, items)});
    }
    // Recorded before anything is sent, so a crash leaves every sent change known.
    if (m_recorder != nullptr && !outgoing.empty() && !m_recorder->Sending(records)) {
        std::lock_guard<std::mutex> lock(m_lock);
        for (size_t row : outgoing) {
            if (SetStateLocked(row, STATE_FAILED, WHY_NOT_RECORDED)) changes.emplace_back(row, STATE_FAILED);
        }
        outgoing.clear();
    }
    for (size_t row : outgoing) {
        ROW_T& r = m_rows[row];
        // Entered before the first send, so an acknowledgement handled at once is not missed.
        r.ackWait = m_control.Requests().Add(ReplyKind::UpdateAck, m_devices[row].MAC);
        SendUpdate(row, targets[row], 0);
        r.configuring.NoteSent(std::chrono::milliseconds(0));
        RowState already = STATE_CONFIGURING;
        {
            // Only reports from now on say whether the device holds what was sent.
            std::lock_guard<std::mutex> lock(m_lock);
            r.sent = targets[row];
            already = r.state;
        }
        // A device that reported its result before it was sent anything (a
        // device already static) has it already; its record gets it now.
        if (m_recorder != nullptr && already != STATE_CONFIGURING) m_recorder->Finished(row, ResultOf(already));
    }
    NotifyChanges(changes);
}

void CBatchEngine::SendUpdate(size_t row, const TARGET_T& target, int attempt) {
    const DEVICE_ITEM_T& device = m_devices[row];
    ADDRESS_INPUT_T fields[FIELD_COUNT];
    for (int f = 0; f < FIELD_COUNT; ++f) fields[f].text = target.settings.values[f];
    CONFIG_ITEM_LIST items = {};
    if (BuildUpdateItems(device, target.settings.typeValue == TYPE_DHCP, fields, items) != 0) return;
    for (int mode : ModesForAttempt(device.MAC, attempt)) m_control.SendUpdateConfigMsg(device, items, mode);
}

bool CBatchEngine::OnConfirmationTick() {
    ++m_confirmationTicks;
    if (m_confirmationTicks <= CONFIRMATION_TICKS) {
        RepeatConfirmationRequests();
        return false;
    }
    std::vector<std::pair<size_t, RowState>> changes;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (size_t row = 0; row < m_rows.size(); ++row) {
            const ROW_T& r = m_rows[row];
            // Its last word, after the last send, was that it does not hold
            // what was sent: failed. Silent since: not known.
            const bool unknown = r.sent && !r.refuted;
            const RowState end = unknown ? STATE_UNCONFIRMED : STATE_FAILED;
            if (SetStateLocked(row, end, unknown ? WHY_SILENT : WHY_REFUTED)) changes.emplace_back(row, end);
        }
    }
    NotifyChanges(changes);
    return true;
}

void CBatchEngine::RepeatConfirmationRequests() {
    const auto now = std::chrono::milliseconds(static_cast<long>(m_confirmationTicks) * CONFIRMATION_PERIOD_MS);
    CRequestTable& table = m_control.Requests();
    struct DUE_T {
        size_t row;
        TARGET_T target;
        bool resend;
    };
    std::vector<DUE_T> unfinished;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (size_t row = 0; row < m_rows.size(); ++row) {
            ROW_T& r = m_rows[row];
            if (r.state != STATE_CONFIGURING || !r.sent) continue;
            unfinished.push_back({row, *r.sent, r.resend});
            r.resend = false;
        }
    }
    for (const DUE_T& due : unfinished) {
        ROW_T& r = m_rows[due.row];
        if (due.resend && r.ackWait != 0 && table.IsAnswered(r.ackWait)) {
            // The device answered, yet does not hold what was sent: wait for a
            // fresh acknowledgement and send it again now.
            table.Remove(r.ackWait);
            r.ackWait = table.Add(ReplyKind::UpdateAck, m_devices[due.row].MAC);
            r.configuring.Reset();
        }
        if (r.ackWait != 0 && !table.IsAnswered(r.ackWait) && r.configuring.Due(now)) {
            SendUpdate(due.row, due.target, r.configuring.Sent());
            r.configuring.NoteSent(now);
        }
        if (!r.confirming.Due(now)) continue;
        Ask(due.row, r.confirming.Sent(), true);
        r.confirming.NoteSent(now);
    }
}

CBatchEngine::Verdict CBatchEngine::Judge(const ROW_T& row, const REPORT_T& report) const {
    if (m_confirmation == Confirmation::TypeOnly) {
        if (ValueOf(report, KEY_LAN_TYPE) == TYPE_STATIC || ValueOf(report, KEY_WLAN_TYPE) == TYPE_STATIC) {
            return Verdict::Holds;
        }
        return ValueOf(report, TypeKeyOfReport(report)).empty() ? Verdict::Unknown : Verdict::DoesNotHold;
    }
    if (!row.sent) return Verdict::Unknown;
    const NETWORK_SETTINGS_T reported = SettingsFromReport(report);
    if (reported.typeValue.empty()) return Verdict::Unknown;
    const NETWORK_SETTINGS_T& sent = row.sent->settings;
    if (reported.typeValue != sent.typeValue) return Verdict::DoesNotHold;
    // A DHCP device reports the addresses its server gives it: its mode says it all.
    if (sent.typeValue != TYPE_STATIC) return Verdict::Holds;
    for (int f : {FIELD_IP, FIELD_MASK, FIELD_GATEWAY}) {
        if (!SameValue(reported.values[f], sent.values[f])) return Verdict::DoesNotHold;
    }
    return Verdict::Holds;
}

void CBatchEngine::OnReportConfig(std::wstring mac, std::wstring ip, int, const std::vector<std::wstring>* items) {
    if (items == nullptr || items->empty()) return;
    const long found = FindRow(mac);
    if (found < 0) return;
    const size_t row = static_cast<size_t>(found);
    const REPORT_T report = ParseReportItems(*items);
    bool succeeded = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ROW_T& r = m_rows[row];
        if (!r.sent && IsCollectionReport(*items)) r.collected = report;
        if (r.state != STATE_CONFIGURING) return;  // a finished row never changes
        // Before anything was sent only a static mode counts, and only where
        // static mode is all that is asked of the device (and the batch does
        // not leave alone devices that hold it: it decides so when the
        // collection ends).
        if (!r.sent && (m_confirmation != Confirmation::TypeOnly || m_leaveUnchanged)) return;
        if (r.sent && SameAddress(ip, r.sent->settings.values[FIELD_IP])) r.heardAtTarget = true;
        switch (Judge(r, report)) {
        case Verdict::Holds: {
            if (m_confirmation == Confirmation::Settings) {
                SETTINGS_T confirmed;
                const NETWORK_SETTINGS_T reported = SettingsFromReport(report);
                for (int f = 0; f < FIELD_COUNT; ++f) confirmed[f] = reported.values[f];
                r.confirmed = confirmed;
            }
            succeeded = SetStateLocked(row, STATE_SUCCESS, L"");
            break;
        }
        case Verdict::DoesNotHold:
            // What was sent has not taken effect (yet): it goes again.
            if (r.sent) r.refuted = r.resend = true;
            break;
        case Verdict::Unknown:
            break;
        }
    }
    if (succeeded) NotifyChanges({{row, STATE_SUCCESS}});
}

CBatchEngine::RowState CBatchEngine::State(size_t row) {
    std::lock_guard<std::mutex> lock(m_lock);
    return row < m_rows.size() ? m_rows[row].state : STATE_FAILED;
}

std::wstring CBatchEngine::Why(size_t row) {
    std::lock_guard<std::mutex> lock(m_lock);
    return row < m_rows.size() ? m_rows[row].why : L"";
}

bool CBatchEngine::AllFinished() {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const ROW_T& row : m_rows) {
        if (row.state == STATE_CONFIGURING) return false;
    }
    return true;
}

std::optional<CBatchEngine::SETTINGS_T> CBatchEngine::Confirmed(size_t row) {
    std::lock_guard<std::mutex> lock(m_lock);
    return row < m_rows.size() ? m_rows[row].confirmed : std::nullopt;
}

std::optional<NETWORK_SETTINGS_T> CBatchEngine::Collected(size_t row) {
    std::lock_guard<std::mutex> lock(m_lock);
    return row < m_rows.size() ? m_rows[row].collectedSettings : std::nullopt;
}

std::optional<CBatchEngine::SETTINGS_T> CBatchEngine::WouldSend(size_t row) {
    std::lock_guard<std::mutex> lock(m_lock);
    return row < m_rows.size() ? m_rows[row].wouldSend : std::nullopt;
}

bool CBatchEngine::Holds(const NETWORK_SETTINGS_T& reported, const SETTINGS_T& values) {
    if (reported.dhcp || reported.typeValue != TYPE_STATIC) return false;
    for (int f = 0; f < FIELD_COUNT; ++f) {
        if (!SameValue(reported.values[f], values[f])) return false;
    }
    return true;
}

void CBatchEngine::RunBlocking(const std::function<bool()>& stop) {
    auto stopped = [&] { return stop && stop(); };
    Start();
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(COLLECTION_PERIOD_MS));
        if (stopped()) return;
    } while (!OnCollectionTick());
    while (!AllFinished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(CONFIRMATION_PERIOD_MS));
        if (stopped() || OnConfirmationTick()) return;
    }
}

IChangeRecorder::Result CBatchEngine::ResultOf(RowState state) {
    switch (state) {
    case STATE_SUCCESS:
        return IChangeRecorder::Result::Succeeded;
    case STATE_UNCONFIRMED:
        return IChangeRecorder::Result::Unconfirmed;
    default:
        return IChangeRecorder::Result::Failed;
    }
}

bool CBatchEngine::SetStateLocked(size_t row, RowState state, std::wstring why) {
    ROW_T& r = m_rows[row];
    if (r.state != STATE_CONFIGURING) return false;
    r.state = state;
    r.why = state == STATE_SUCCESS ? L"" : std::move(why);
    return true;
}

void CBatchEngine::NotifyChanges(const std::vector<std::pair<size_t, RowState>>& changes) {
    for (const auto& [row, state] : changes) {
        // Rows never recorded (failed before sending) are ignored by the
        // recorder; those left alone on purpose are not even told.
        if (m_recorder != nullptr && state != STATE_UNCHANGED && state != STATE_SKIPPED) {
            m_recorder->Finished(row, ResultOf(state));
        }
        if (m_onStateChanged) m_onStateChanged(row, state);
    }
}

long CBatchEngine::FindRow(const std::wstring& mac) const {
    const auto found = m_rowByMac.find(NormalizeMac(mac));
    return found == m_rowByMac.end() ? -1 : static_cast<long>(found->second);
}
