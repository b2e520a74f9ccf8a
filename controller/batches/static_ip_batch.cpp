#include "controller/batches/static_ip_batch.h"

#include <chrono>
#include <cwchar>
#include <cwctype>

#include "controller/batches/batch_runner.h"
#include "controller/core/control.h"
#include "controller/commands/device_settings.h"
#include "controller/plans/plan_check.h"
#include "shell/address_helpers.h"
#include "shell/log.h"

namespace {

std::wstring ValueOf(const std::map<std::wstring, std::wstring>& report, const wchar_t* key) {
    const auto found = report.find(key);
    return found == report.end() ? L"" : found->second;
}

// Whether a report answers the collection request: it carries a Type key and
// the status keys the configuration step builds from. A device that has no
// secondary DNS may leave that key out (it is then configured empty), so the
// answer is judged by its keys, not by how many items it has; a key sent with
// an empty value counts as present.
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
const wchar_t* TypeKeyOfReport(const std::map<std::wstring, std::wstring>& report) {
    return report.count(KEY_LAN_TYPE) != 0 ? KEY_LAN_TYPE : KEY_WLAN_TYPE;
}

}  // namespace

const wchar_t* CStaticIpBatch::StateText(RowState state) {
    switch (state) {
    case STATE_SUCCESS:
        return L"Success";
    case STATE_FAILED:
        return L"Failed";
    case STATE_UNCONFIRMED:
        return L"Not confirmed";
    case STATE_UNCHANGED:
        return L"Unchanged";
    case STATE_CONFIGURING:
        break;
    }
    return L"Configuring";
}

CStaticIpBatch::CStaticIpBatch(std::vector<DEVICE_ITEM_T> devices, StateCallback onStateChanged)
    : CStaticIpBatch(std::move(devices), {}, std::move(onStateChanged)) {}

CStaticIpBatch::CStaticIpBatch(std::vector<DEVICE_ITEM_T> devices, std::vector<SETTINGS_T> planned,
                               StateCallback onStateChanged)
    : m_devices(std::move(devices)),
      m_onStateChanged(std::move(onStateChanged)),
      m_states(m_devices.size(), STATE_CONFIGURING),
      m_sent(m_devices.size()),
      m_intended(m_devices.size()),
      m_collected(m_devices.size()),
      m_wouldSend(m_devices.size()),
      m_resend(m_devices.size(), false),
      m_refuted(m_devices.size(), false),
      m_collecting(m_devices.size()),
      m_configuring(m_devices.size()),
      m_confirming(m_devices.size()),
      m_ackWait(m_devices.size(), 0),
      m_planned(std::move(planned)),
      m_heardAtNewAddress(m_devices.size(), false),
      m_confirmed(m_devices.size()) {
    // The first row of each MAC, ignoring case, for the report lookups.
    for (size_t row = 0; row < m_devices.size(); ++row) m_rowByMac.emplace(NormalizeMac(m_devices[row].MAC), row);
    CControl::GetInstance()->RegisterNotify(this);
}

CStaticIpBatch::~CStaticIpBatch() {
    CControl::GetInstance()->UnregisterNotify(this);
    for (CRequestTable::Id id : m_ackWait) {
        if (id != 0) CControl::GetInstance()->Requests().Remove(id);
    }
}

std::chrono::milliseconds CStaticIpBatch::CollectionTime() const {
    return std::chrono::milliseconds(static_cast<long>(m_collectionTicks) * COLLECTION_PERIOD_MS);
}

std::chrono::milliseconds CStaticIpBatch::ConfirmationTime() const {
    return std::chrono::milliseconds(static_cast<long>(m_confirmationTicks) * CONFIRMATION_PERIOD_MS);
}

void CStaticIpBatch::Start() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_reports.clear();
    }
    RepeatCollectionRequests();
}

void CStaticIpBatch::RepeatCollectionRequests() {
    const auto now = CollectionTime();
    std::vector<size_t> due;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (size_t row = 0; row < m_devices.size(); ++row) {
            if (m_collecting[row].Due(now) && m_reports.find(m_devices[row].MAC) == m_reports.end()) due.push_back(row);
        }
    }
    for (size_t row : due) {
        const DEVICE_ITEM_T& device = m_devices[row];
        CONFIG_ITEM_LIST keys;
        BuildRequestKeyList(device, keys);
        for (int mode : ModesForAttempt(device.MAC, m_collecting[row].Sent())) {
            CControl::GetInstance()->SendRequestConfigMsg(device, keys, mode);
        }
        m_collecting[row].NoteSent(now);
    }
}

bool CStaticIpBatch::OnCollectionTick() {
    ++m_collectionTicks;
    bool ended = m_collectionTicks > COLLECTION_TICKS;
    if (!ended) {
        std::lock_guard<std::mutex> lock(m_lock);
        ended = true;
        for (const DEVICE_ITEM_T& device : m_devices) {
            if (m_reports.find(device.MAC) == m_reports.end()) {
                ended = false;
                break;
            }
        }
    }
    if (!ended) {
        RepeatCollectionRequests();
        return false;
    }
    SendConfigurations();
    return true;
}

void CStaticIpBatch::StartConfigurationLocked(size_t row, const CONFIG_ITEM_LIST items) {
    const DEVICE_ITEM_T& device = m_devices[row];
    // Entered before the first send, so an acknowledgement handled at once is not missed.
    m_ackWait[row] = CControl::GetInstance()->Requests().Add(ReplyKind::UpdateAck, device.MAC);
    for (int mode : ModesForAttempt(device.MAC, 0)) CControl::GetInstance()->SendUpdateConfigMsg(device, items, mode);
    m_configuring[row].NoteSent(std::chrono::milliseconds(0));
}

void CStaticIpBatch::SendConfiguration(size_t row, int attempt) {
    std::optional<SETTINGS_T> sent;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        sent = m_sent[row];
        m_refuted[row] = false;  // what it said before this send is out of date
    }
    if (!sent) return;
    ADDRESS_INPUT_T fields[FIELD_COUNT];
    for (int f = 0; f < FIELD_COUNT; ++f) fields[f].text = (*sent)[f];
    CONFIG_ITEM_LIST items;
    // It was built from these values once, so it builds the same again.
    if (BuildUpdateItems(m_devices[row], false, fields, items) != 0) return;
    for (int mode : ModesForAttempt(m_devices[row].MAC, attempt)) {
        CControl::GetInstance()->SendUpdateConfigMsg(m_devices[row], items, mode);
    }
}

std::vector<std::optional<CStaticIpBatch::SETTINGS_T>> CStaticIpBatch::ValuesToSend() {
    std::vector<std::optional<SETTINGS_T>> settings(m_devices.size());
    std::vector<std::pair<size_t, RowState>> changes;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (size_t row = 0; row < m_devices.size(); ++row) {
            const auto report = m_reports.find(m_devices[row].MAC);
            if (report == m_reports.end()) continue;
            const NETWORK_SETTINGS_T current = SettingsFromReport(report->second);
            SETTINGS_T values;
            if (m_planned.empty()) {
                // The device keeps the address it was discovered under; the
                // rest is what it reports using now.
                for (int f = 0; f < FIELD_COUNT; ++f) values[f] = current.values[f];
                values[FIELD_IP] = m_devices[row].IP;
            } else {
                for (int f = 0; f < FIELD_COUNT; ++f) {
                    const std::wstring& planned = row < m_planned.size() ? m_planned[row][f] : L"";
                    values[f] = planned.empty() ? current.values[f] : planned;
                }
                if (values[FIELD_IP].empty()) values[FIELD_IP] = m_devices[row].IP;
            }
            m_collected[row] = current;
            m_wouldSend[row] = values;
            // Checked with the others all the same: a plan's check weighs every device's values.
            settings[row] = values;
            if (m_leaveUnchanged && Holds(current, values) && SetStateLocked(row, STATE_UNCHANGED)) {
                changes.emplace_back(row, STATE_UNCHANGED);
            }
        }
    }
    NotifyChanges(changes);
    return settings;
}

void CStaticIpBatch::SendConfigurations() {
    const std::vector<std::optional<SETTINGS_T>> settings = ValuesToSend();
    // The check may take a while (it can probe the network); reports keep
    // arriving meanwhile, but what is sent is exactly what was checked.
    const bool approved = !m_check || m_check(settings);

    std::vector<std::pair<size_t, RowState>> changes;
    {
        // Held for the whole pass, so no report is stored while lists are built and sent.
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<OUTGOING_T> outgoing;
        std::vector<IChangeRecorder::CHANGE_T> records;
        for (size_t row = 0; row < m_devices.size(); ++row) {
            if (m_states[row] == STATE_UNCHANGED) continue;
            OUTGOING_T& next = outgoing.emplace_back();
            next.row = row;
            bool built = approved && settings[row].has_value();
            if (built) {
                ADDRESS_INPUT_T fields[FIELD_COUNT];
                for (int f = 0; f < FIELD_COUNT; ++f) fields[f].text = (*settings[row])[f];
                built = BuildUpdateItems(m_devices[row], false, fields, next.items) == 0;
                // Never sends a cut item.
                if (!built) {
                    LogError(L"%s: configuration of %s not sent: a value does not fit its item.",
                             L"CStaticIpBatch::SendConfigurations", m_devices[row].MAC.c_str());
                }
            }
            if (!built) {
                outgoing.pop_back();
                if (SetStateLocked(row, STATE_FAILED)) changes.emplace_back(row, STATE_FAILED);
                continue;
            }
            // A device whose identity is in doubt gets nothing (the controller
            // refuses to send it settings) and fails now, not by time-out.
            if (!CControl::GetInstance()->IdentityProblem(m_devices[row]).empty()) {
                outgoing.pop_back();
                if (SetStateLocked(row, STATE_FAILED)) changes.emplace_back(row, STATE_FAILED);
                continue;
            }
            m_intended[row] = settings[row];
            records.push_back({row, m_devices[row], m_collected[row], SettingsFromItems(m_devices[row], next.items)});
        }
        SendRecorded(outgoing, records, changes);
        m_configured = true;
    }
    NotifyChanges(changes);
}

bool CStaticIpBatch::Holds(const NETWORK_SETTINGS_T& reported, const SETTINGS_T& values) {
    if (reported.dhcp || reported.typeValue != TYPE_STATIC) return false;
    for (int f = 0; f < FIELD_COUNT; ++f) {
        const std::wstring& now = reported.values[f];
        if (now.empty() != values[f].empty()) return false;
        if (!now.empty() && !SameAddress(now, values[f])) return false;
    }
    return true;
}

std::optional<NETWORK_SETTINGS_T> CStaticIpBatch::Collected(size_t row) {
    std::lock_guard<std::mutex> lock(m_lock);
    return row < m_collected.size() ? m_collected[row] : std::nullopt;
}

std::optional<CStaticIpBatch::SETTINGS_T> CStaticIpBatch::WouldSend(size_t row) {
    std::lock_guard<std::mutex> lock(m_lock);
    return row < m_wouldSend.size() ? m_wouldSend[row] : std::nullopt;
}

void CStaticIpBatch::SendRecorded(std::vector<OUTGOING_T>& outgoing,
                                  const std::vector<IChangeRecorder::CHANGE_T>& records,
                                  std::vector<std::pair<size_t, RowState>>& changes) {
    // Recorded before anything is sent, so a crash leaves every sent change known.
    if (m_recorder != nullptr && !m_recorder->Sending(records)) {
        for (const OUTGOING_T& out : outgoing) {
            if (SetStateLocked(out.row, STATE_FAILED)) changes.emplace_back(out.row, STATE_FAILED);
        }
        return;
    }
    for (const OUTGOING_T& out : outgoing) {
        m_sent[out.row] = m_intended[out.row];
        StartConfigurationLocked(out.row, out.items);
        // A device that reported static mode before it was sent anything has
        // its result already; its record gets it now.
        if (m_recorder != nullptr && m_states[out.row] != STATE_CONFIGURING) {
            m_recorder->Finished(out.row, ResultOf(m_states[out.row]));
        }
    }
}

bool CStaticIpBatch::OnConfirmationTick() {
    ++m_confirmationTicks;
    if (m_confirmationTicks > CONFIRMATION_TICKS) {
        std::vector<std::pair<size_t, RowState>> changes;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            for (size_t row = 0; row < m_states.size(); ++row) {
                // Its last word, after the last send, was that it does not
                // hold what was sent: failed. Silent since: not known.
                const RowState end = m_sent[row] && !m_refuted[row] ? STATE_UNCONFIRMED : STATE_FAILED;
                if (SetStateLocked(row, end)) changes.emplace_back(row, end);
            }
        }
        NotifyChanges(changes);
        return true;
    }
    RepeatConfirmationRequests();
    return false;
}

void CStaticIpBatch::RepeatConfirmationRequests() {
    const auto now = ConfirmationTime();
    CRequestTable& table = CControl::GetInstance()->Requests();
    std::vector<size_t> unfinished;
    std::vector<bool> resend;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (size_t row = 0; row < m_states.size(); ++row) {
            if (m_states[row] != STATE_CONFIGURING || !m_sent[row]) continue;
            unfinished.push_back(row);
            resend.push_back(m_resend[row]);
            m_resend[row] = false;
        }
    }
    for (size_t i = 0; i < unfinished.size(); ++i) {
        const size_t row = unfinished[i];
        CRepeatSchedule& configuring = m_configuring[row];
        if (resend[i] && m_ackWait[row] != 0 && table.IsAnswered(m_ackWait[row])) {
            // The device answered, yet does not hold what was sent: wait for a
            // fresh acknowledgement and send it again now.
            table.Remove(m_ackWait[row]);
            m_ackWait[row] = table.Add(ReplyKind::UpdateAck, m_devices[row].MAC);
            configuring.Reset();
        }
        if (m_ackWait[row] != 0 && !table.IsAnswered(m_ackWait[row]) && configuring.Due(now)) {
            SendConfiguration(row, configuring.Sent());
            configuring.NoteSent(now);
        }
        CRepeatSchedule& confirming = m_confirming[row];
        if (!confirming.Due(now)) continue;
        const int attempt = confirming.Sent();
        confirming.NoteSent(now);
        if (!m_planned.empty()) {
            AskPlannedRow(row, attempt);
            continue;
        }
        // Each device is asked for the Type key of the interface it was
        // configured on; asking a wireless device for its wired Type would
        // never show the static mode just written.
        CONFIG_ITEM_LIST keys = {};
        AddConfigKey(keys, TypeKey(m_devices[row]).c_str(), nullptr);
        for (int mode : ModesForAttempt(m_devices[row].MAC, attempt)) {
            CControl::GetInstance()->SendRequestConfigMsg(m_devices[row], keys, mode);
        }
    }
}

void CStaticIpBatch::OnReportConfig(std::wstring mac, std::wstring ip, int, const std::vector<std::wstring>* items) {
    if (items == nullptr || items->empty()) return;
    const std::map<std::wstring, std::wstring> report = ParseReportItems(*items);
    if (!m_planned.empty()) {
        OnPlannedReport(mac, ip, report);
        if (IsCollectionReport(*items)) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_reports[mac] = report;
        }
        return;
    }
    std::vector<std::pair<size_t, RowState>> changes;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const long row = FindRowIgnoringCase(mac);
        const bool isStatic =
            ValueOf(report, KEY_LAN_TYPE) == TYPE_STATIC || ValueOf(report, KEY_WLAN_TYPE) == TYPE_STATIC;
        // A batch that leaves static devices alone decides them when the
        // collection ends; until then a static report is only collected.
        if (isStatic && !(m_leaveUnchanged && !m_configured)) {
            if (row < 0 || m_states[static_cast<size_t>(row)] != STATE_CONFIGURING) return;
            SetStateLocked(static_cast<size_t>(row), STATE_SUCCESS);
            changes.emplace_back(static_cast<size_t>(row), STATE_SUCCESS);
        } else if (row >= 0 && !ValueOf(report, TypeKeyOfReport(report)).empty() && m_sent[static_cast<size_t>(row)]) {
            // Configured, yet not static: what was sent has not taken effect.
            m_resend[static_cast<size_t>(row)] = true;
            m_refuted[static_cast<size_t>(row)] = true;
        }
        if (IsCollectionReport(*items)) m_reports[mac] = report;
    }
    NotifyChanges(changes);
}

CStaticIpBatch::RowState CStaticIpBatch::State(size_t row) {
    std::lock_guard<std::mutex> lock(m_lock);
    return row < m_states.size() ? m_states[row] : STATE_FAILED;
}

bool CStaticIpBatch::AllFinished() {
    std::lock_guard<std::mutex> lock(m_lock);
    for (RowState state : m_states) {
        if (state == STATE_CONFIGURING) return false;
    }
    return true;
}

void CStaticIpBatch::RunBlocking(const std::function<bool()>& stop) { RunBatchBlocking(*this, stop); }

IChangeRecorder::Result CStaticIpBatch::ResultOf(RowState state) {
    switch (state) {
    case STATE_SUCCESS:
        return IChangeRecorder::Result::Succeeded;
    case STATE_UNCONFIRMED:
        return IChangeRecorder::Result::Unconfirmed;
    default:
        return IChangeRecorder::Result::Failed;
    }
}

bool CStaticIpBatch::SetStateLocked(size_t row, RowState state) {
    if (m_states[row] != STATE_CONFIGURING) return false;
    m_states[row] = state;
    return true;
}

void CStaticIpBatch::NotifyChanges(const std::vector<std::pair<size_t, RowState>>& changes) {
    if (m_recorder != nullptr) {
        for (const auto& [row, state] : changes) {
            if (state != STATE_UNCHANGED) m_recorder->Finished(row, ResultOf(state));
        }
    }
    if (!m_onStateChanged) return;
    for (const auto& [row, state] : changes) m_onStateChanged(row, state);
}

long CStaticIpBatch::FindRowIgnoringCase(const std::wstring& mac) const {
    const auto found = m_rowByMac.find(NormalizeMac(mac));
    return found == m_rowByMac.end() ? -1 : static_cast<long>(found->second);
}

void CStaticIpBatch::AskPlannedRow(size_t row, int attempt) {
    std::optional<SETTINGS_T> sent;
    bool heard = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        sent = m_sent[row];
        heard = m_heardAtNewAddress[row];
    }
    if (!sent) return;
    CONFIG_ITEM_LIST keys;
    BuildRequestKeyList(m_devices[row], keys);
    DEVICE_ITEM_T moved = m_devices[row];
    moved.IP = (*sent)[FIELD_IP];
    for (int mode : ModesForAttempt(moved.MAC, attempt)) {
        CControl::GetInstance()->SendRequestConfigMsg(moved, keys, mode);
        // Until it answers from its new address, the device may still be at its old one.
        if (!heard && moved.IP != m_devices[row].IP) {
            CControl::GetInstance()->SendRequestConfigMsg(m_devices[row], keys, mode);
        }
    }
}

void CStaticIpBatch::OnPlannedReport(const std::wstring& mac, const std::wstring& ip,
                                     const std::map<std::wstring, std::wstring>& report) {
    const long found = FindRowIgnoringCase(mac);
    if (found < 0) return;
    const size_t row = static_cast<size_t>(found);
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Only what a device reports after it was sent its plan counts: it may
        // have been static already, at its old address.
        if (!m_configured || !m_sent[row] || m_states[row] != STATE_CONFIGURING) return;
        const SETTINGS_T& sent = *m_sent[row];
        if (SameAddress(ip, sent[FIELD_IP])) m_heardAtNewAddress[row] = true;
        if (ValueOf(report, KEY_LAN_TYPE) != TYPE_STATIC && ValueOf(report, KEY_WLAN_TYPE) != TYPE_STATIC) {
            // Not static: what was sent has not taken effect (yet).
            if (!ValueOf(report, TypeKeyOfReport(report)).empty()) m_resend[row] = m_refuted[row] = true;
            return;
        }
        const NETWORK_SETTINGS_T reported = SettingsFromReport(report);
        for (int f : {FIELD_IP, FIELD_MASK, FIELD_GATEWAY}) {
            if (!SameAddress(reported.values[f], sent[f])) {
                m_resend[row] = m_refuted[row] = true;
                return;
            }
        }
        SETTINGS_T confirmed;
        for (int f = 0; f < FIELD_COUNT; ++f) confirmed[f] = reported.values[f];
        m_confirmed[row] = confirmed;
        changed = SetStateLocked(row, STATE_SUCCESS);
    }
    if (changed) NotifyChanges({{row, STATE_SUCCESS}});
}

std::optional<CStaticIpBatch::SETTINGS_T> CStaticIpBatch::Confirmed(size_t row) {
    std::lock_guard<std::mutex> lock(m_lock);
    return row < m_confirmed.size() ? m_confirmed[row] : std::nullopt;
}
