#include "controller/static_ip_batch.h"

#include <chrono>
#include <cwchar>
#include <cwctype>
#include <thread>

#include "controller/control.h"
#include "controller/device_settings.h"
#include "shell/log.h"

namespace {

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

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

}  // namespace

CStaticIpBatch::CStaticIpBatch(std::vector<DEVICE_ITEM_T> devices, StateCallback onStateChanged)
    : m_devices(std::move(devices)),
      m_onStateChanged(std::move(onStateChanged)),
      m_states(m_devices.size(), STATE_CONFIGURING) {
    // The first row of each MAC, ignoring case, for the report lookups.
    for (size_t row = 0; row < m_devices.size(); ++row) m_rowByLowerMac.emplace(Lower(m_devices[row].MAC), row);
    CControl::GetInstance()->RegisterNotify(this);
}

CStaticIpBatch::~CStaticIpBatch() { CControl::GetInstance()->UnregisterNotify(this); }

void CStaticIpBatch::Start() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_reports.clear();
    }
    for (const DEVICE_ITEM_T& device : m_devices) {
        CONFIG_ITEM_LIST keys;
        BuildRequestKeyList(device, keys);
        CControl::GetInstance()->SendRequestConfigMsg(device, keys);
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
    if (ended) SendStaticConfiguration();
    return ended;
}

void CStaticIpBatch::SendStaticConfiguration() {
    std::vector<std::pair<size_t, RowState>> changes;
    {
        // Held for the whole pass, so no report is stored while lists are built and sent.
        std::lock_guard<std::mutex> lock(m_lock);
        for (const DEVICE_ITEM_T& device : m_devices) {
            const auto report = m_reports.find(device.MAC);
            if (report == m_reports.end()) {
                const long row = FindRowIgnoringCase(device.MAC);
                if (row >= 0 && SetStateLocked(static_cast<size_t>(row), STATE_FAILED)) {
                    changes.emplace_back(static_cast<size_t>(row), STATE_FAILED);
                }
                continue;
            }
            // The device keeps the address it was discovered under; the rest
            // is what it reports using now.
            ADDRESS_INPUT_T fields[FIELD_COUNT];
            fields[FIELD_IP].text = device.IP;
            fields[FIELD_GATEWAY].text = ValueOf(report->second, KEY_STATUS_GATEWAY);
            fields[FIELD_MASK].text = ValueOf(report->second, KEY_STATUS_NETMASK);
            fields[FIELD_DNS1].text = ValueOf(report->second, KEY_STATUS_DNS1);
            fields[FIELD_DNS2].text = ValueOf(report->second, KEY_STATUS_DNS2);
            CONFIG_ITEM_LIST items;
            if (BuildUpdateItems(device, false, fields, items) != 0) {
                // Never sends a cut item; the row fails by time-out.
                LogError(L"%s: configuration of %s not sent: a reported value does not fit its item.",
                         L"CStaticIpBatch::SendStaticConfiguration", device.MAC.c_str());
                continue;
            }
            CControl::GetInstance()->SendUpdateConfigMsg(device, items);
        }
    }
    NotifyChanges(changes);
}

bool CStaticIpBatch::OnConfirmationTick() {
    ++m_confirmationTicks;
    if (m_confirmationTicks > CONFIRMATION_TICKS) {
        std::vector<std::pair<size_t, RowState>> changes;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            for (size_t row = 0; row < m_states.size(); ++row) {
                if (SetStateLocked(row, STATE_FAILED)) changes.emplace_back(row, STATE_FAILED);
            }
        }
        NotifyChanges(changes);
        return true;
    }
    std::vector<size_t> unfinished;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (size_t row = 0; row < m_states.size(); ++row) {
            if (m_states[row] == STATE_CONFIGURING) unfinished.push_back(row);
        }
    }
    for (size_t row : unfinished) {
        // Each device is asked for the Type key of the interface it was
        // configured on; asking a wireless device for its wired Type would
        // never show the static mode just written.
        CONFIG_ITEM_LIST keys = {};
        AddConfigKey(keys, TypeKey(m_devices[row]).c_str(), nullptr);
        CControl::GetInstance()->SendRequestConfigMsg(m_devices[row], keys);
    }
    return false;
}

void CStaticIpBatch::OnReportConfig(std::wstring mac, std::wstring, int, const std::vector<std::wstring>* items) {
    if (items == nullptr || items->empty()) return;
    const std::map<std::wstring, std::wstring> report = ParseReportItems(*items);
    std::vector<std::pair<size_t, RowState>> changes;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (ValueOf(report, KEY_LAN_TYPE) == TYPE_STATIC || ValueOf(report, KEY_WLAN_TYPE) == TYPE_STATIC) {
            const long row = FindRowIgnoringCase(mac);
            if (row < 0 || m_states[static_cast<size_t>(row)] != STATE_CONFIGURING) return;
            SetStateLocked(static_cast<size_t>(row), STATE_SUCCESS);
            changes.emplace_back(static_cast<size_t>(row), STATE_SUCCESS);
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

void CStaticIpBatch::RunBlocking(const std::function<bool()>& stop) {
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

bool CStaticIpBatch::SetStateLocked(size_t row, RowState state) {
    if (m_states[row] != STATE_CONFIGURING) return false;
    m_states[row] = state;
    return true;
}

void CStaticIpBatch::NotifyChanges(const std::vector<std::pair<size_t, RowState>>& changes) {
    if (!m_onStateChanged) return;
    for (const auto& [row, state] : changes) m_onStateChanged(row, state);
}

long CStaticIpBatch::FindRowIgnoringCase(const std::wstring& mac) const {
    const auto found = m_rowByLowerMac.find(Lower(mac));
    return found == m_rowByLowerMac.end() ? -1 : static_cast<long>(found->second);
}
