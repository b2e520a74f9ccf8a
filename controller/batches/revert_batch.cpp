#include "controller/batches/revert_batch.h"

#include <chrono>
#include <cwctype>
#include <set>

#include "controller/batches/batch_runner.h"
#include "controller/core/control.h"
#include "controller/plans/plan_check.h"
#include "shell/address_helpers.h"
#include "shell/log.h"
#include "shell/text_helpers.h"

namespace {

bool SameValue(const std::wstring& a, const std::wstring& b) { return (a.empty() && b.empty()) || SameAddress(a, b); }

// A report that answers the read-back: a Type key and the current addresses.
bool IsFullReport(const std::map<std::wstring, std::wstring>& report) {
    return (report.count(KEY_LAN_TYPE) || report.count(KEY_WLAN_TYPE)) && report.count(KEY_STATUS_IP);
}

}  // namespace

bool HoldsSettings(const NETWORK_SETTINGS_T& now, const NETWORK_SETTINGS_T& sent) {
    if (now.typeValue != sent.typeValue) return false;
    if (sent.typeValue != TYPE_STATIC) return true;
    for (int f = 0; f < FIELD_COUNT; ++f) {
        if (!SameValue(now.values[f], sent.values[f])) return false;
    }
    return true;
}

std::vector<REVERT_ROW_T> PlanRevert(const std::vector<JOURNAL_CHANGE_T>& changes,
                                     const std::vector<DEVICE_ITEM_T>& found,
                                     std::vector<std::pair<JOURNAL_CHANGE_T, std::wstring>>& skipped) {
    // The last change of each device decides what it holds after the run.
    std::map<std::string, size_t> last;
    for (size_t i = 0; i < changes.size(); ++i)
        last[WideToUtf8String(NormalizeMac(Utf8ToWideString(changes[i].mac)))] = i;
    std::vector<REVERT_ROW_T> rows;
    std::set<size_t> seen;
    for (size_t i = 0; i < changes.size(); ++i) {
        const JOURNAL_CHANGE_T& change = changes[i];
        const std::wstring mac = Utf8ToWideString(change.mac);
        if (last[WideToUtf8String(NormalizeMac(mac))] != i) continue;
        std::wstring why;
        if (change.action == ACTION_REBOOT) {
            why = L"a reboot cannot be undone";
        } else if (change.action == ACTION_RESET) {
            why = L"a factory reset cannot be undone";
        } else if (change.result == RESULT_NOT_SENT) {
            why = L"the change was never sent";
        } else if (!change.sent) {
            why = L"what the run sent is not known";
        } else if (!change.before ||
                   (change.before->typeValue != TYPE_DHCP && change.before->typeValue != TYPE_STATIC)) {
            why = L"its settings before the run are not known";
        }
        const DEVICE_ITEM_T* device = nullptr;
        for (const DEVICE_ITEM_T& d : found) {
            if (NormalizeMac(d.MAC) == NormalizeMac(mac)) device = &d;
        }
        if (why.empty() && device == nullptr) why = L"it did not answer discovery";
        if (!why.empty()) {
            skipped.emplace_back(change, why);
            continue;
        }
        rows.push_back({*device, *change.sent, *change.before});
    }
    return rows;
}

const wchar_t* CRevertBatch::StateText(RowState state) {
    switch (state) {
    case STATE_SUCCESS:
        return L"Success";
    case STATE_FAILED:
        return L"Failed";
    case STATE_SKIPPED:
        return L"Skipped";
    case STATE_CONFIGURING:
        break;
    }
    return L"Configuring";
}

CRevertBatch::CRevertBatch(std::vector<REVERT_ROW_T> rows, IChangeRecorder* recorder, StateCallback onStateChanged)
    : m_rows(std::move(rows)),
      m_recorder(recorder),
      m_onStateChanged(std::move(onStateChanged)),
      m_readBack(m_rows.size()),
      m_states(m_rows.size(), STATE_CONFIGURING),
      m_why(m_rows.size()),
      m_sent(m_rows.size(), false) {
    for (size_t row = 0; row < m_rows.size(); ++row) m_rowByMac.emplace(NormalizeMac(m_rows[row].device.MAC), row);
    CControl::GetInstance()->RegisterNotify(this);
}

CRevertBatch::~CRevertBatch() { CControl::GetInstance()->UnregisterNotify(this); }

void CRevertBatch::Ask(size_t row) {
    const REVERT_ROW_T& r = m_rows[row];
    CONFIG_ITEM_LIST keys;
    BuildRequestKeyList(r.device, keys);
    CControl::GetInstance()->SendRequestConfigMsg(r.device, keys);
    bool sent = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        sent = m_sent[row];
    }
    if (!sent) return;
    // Once sent back, the device may answer from the address it goes back to.
    const std::wstring& back = r.target.values[FIELD_IP];
    if (!back.empty() && !SameAddress(back, r.device.IP)) {
        DEVICE_ITEM_T moved = r.device;
        moved.IP = back;
        CControl::GetInstance()->SendRequestConfigMsg(moved, keys);
    }
}

void CRevertBatch::Start() {
    for (size_t row = 0; row < m_rows.size(); ++row) Ask(row);
}

bool CRevertBatch::OnCollectionTick() {
    ++m_collectionTicks;
    bool ended = m_collectionTicks > COLLECTION_TICKS;
    std::vector<size_t> missing;
    if (!ended) {
        std::lock_guard<std::mutex> lock(m_lock);
        for (size_t row = 0; row < m_rows.size(); ++row) {
            if (!m_readBack[row]) missing.push_back(row);
        }
        ended = missing.empty();
    }
    if (ended) {
        SendReverts();
        return true;
    }
    if (m_collectionTicks % ASK_AGAIN_TICKS == 0) {
        for (size_t row : missing) Ask(row);
    }
    return false;
}

void CRevertBatch::SendReverts() {
    std::vector<std::pair<size_t, RowState>> changes;
    struct OUTGOING_T {
        size_t row;
        CONFIG_ITEM_LIST items;
    };
    std::vector<OUTGOING_T> outgoing;
    std::vector<IChangeRecorder::CHANGE_T> records;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (size_t row = 0; row < m_rows.size(); ++row) {
            const REVERT_ROW_T& r = m_rows[row];
            if (!m_readBack[row]) {
                if (SetStateLocked(row, STATE_FAILED, L"it did not report its settings; nothing was sent")) {
                    changes.emplace_back(row, STATE_FAILED);
                }
                continue;
            }
            if (!HoldsSettings(*m_readBack[row], r.sent)) {
                if (SetStateLocked(row, STATE_SKIPPED, L"it no longer holds what the run set")) {
                    changes.emplace_back(row, STATE_SKIPPED);
                }
                continue;
            }
            ADDRESS_INPUT_T fields[FIELD_COUNT];
            for (int f = 0; f < FIELD_COUNT; ++f) fields[f].text = r.target.values[f];
            OUTGOING_T& next = outgoing.emplace_back();
            next.row = row;
            if (BuildUpdateItems(r.device, r.target.typeValue == TYPE_DHCP, fields, next.items) != 0) {
                outgoing.pop_back();
                if (SetStateLocked(row, STATE_FAILED, L"its earlier settings do not fit the configuration items")) {
                    changes.emplace_back(row, STATE_FAILED);
                }
                continue;
            }
            records.push_back({row, r.device, m_readBack[row], SettingsFromItems(r.device, next.items)});
        }
    }
    // Recorded before anything is sent; nothing is sent when that fails.
    const bool recorded = m_recorder == nullptr || m_recorder->Sending(records);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const OUTGOING_T& out : outgoing) {
            if (!recorded) {
                if (SetStateLocked(out.row, STATE_FAILED, L"the journal could not record it; nothing was sent")) {
                    changes.emplace_back(out.row, STATE_FAILED);
                }
                continue;
            }
            m_sent[out.row] = true;
        }
    }
    if (recorded) {
        for (const OUTGOING_T& out : outgoing) {
            CControl::GetInstance()->SendUpdateConfigMsg(m_rows[out.row].device, out.items);
        }
    }
    Notify(changes);
}

bool CRevertBatch::OnConfirmationTick() {
    ++m_confirmationTicks;
    std::vector<size_t> unfinished;
    std::vector<std::pair<size_t, RowState>> changes;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (size_t row = 0; row < m_rows.size(); ++row) {
            if (m_states[row] != STATE_CONFIGURING) continue;
            if (m_confirmationTicks > CONFIRMATION_TICKS) {
                if (SetStateLocked(row, STATE_FAILED, L"it did not report its earlier settings in time")) {
                    changes.emplace_back(row, STATE_FAILED);
                }
            } else {
                unfinished.push_back(row);
            }
        }
    }
    Notify(changes);
    for (size_t row : unfinished) Ask(row);
    return m_confirmationTicks > CONFIRMATION_TICKS;
}

void CRevertBatch::RunBlocking(const std::function<bool()>& stop) { RunBatchBlocking(*this, stop); }

void CRevertBatch::OnReportConfig(std::wstring mac, std::wstring, int, const std::vector<std::wstring>* items) {
    if (items == nullptr || items->empty()) return;
    const auto found = m_rowByMac.find(NormalizeMac(mac));
    if (found == m_rowByMac.end()) return;
    const size_t row = found->second;
    const std::map<std::wstring, std::wstring> report = ParseReportItems(*items);
    if (!IsFullReport(report)) return;
    const NETWORK_SETTINGS_T now = SettingsFromReport(report);
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_sent[row]) {
            m_readBack[row] = now;  // the latest report before anything is sent
            return;
        }
        // Only the mode and the address, mask and gateway it reports: a DHCP
        // device reports the addresses its server gives it.
        const NETWORK_SETTINGS_T& target = m_rows[row].target;
        bool back = now.typeValue == target.typeValue;
        if (back && target.typeValue == TYPE_STATIC) {
            for (int f : {FIELD_IP, FIELD_MASK, FIELD_GATEWAY})
                back = back && SameValue(now.values[f], target.values[f]);
        }
        changed = back && SetStateLocked(row, STATE_SUCCESS, L"");
    }
    if (changed) Notify({{row, STATE_SUCCESS}});
}

CRevertBatch::RowState CRevertBatch::State(size_t row) {
    std::lock_guard<std::mutex> lock(m_lock);
    return row < m_states.size() ? m_states[row] : STATE_FAILED;
}

std::wstring CRevertBatch::Why(size_t row) {
    std::lock_guard<std::mutex> lock(m_lock);
    return row < m_why.size() ? m_why[row] : L"";
}

bool CRevertBatch::AllFinished() {
    std::lock_guard<std::mutex> lock(m_lock);
    for (RowState state : m_states) {
        if (state == STATE_CONFIGURING) return false;
    }
    return true;
}

bool CRevertBatch::SetStateLocked(size_t row, RowState state, const std::wstring& why) {
    if (m_states[row] != STATE_CONFIGURING) return false;
    m_states[row] = state;
    m_why[row] = why;
    return true;
}

void CRevertBatch::Notify(const std::vector<std::pair<size_t, RowState>>& changes) {
    for (const auto& [row, state] : changes) {
        // Skipped rows were never sent; the recorder ignores rows it has not recorded.
        if (m_recorder != nullptr) {
            m_recorder->Finished(
                row, state == STATE_SUCCESS ? IChangeRecorder::Result::Succeeded : IChangeRecorder::Result::Failed);
        }
        if (m_onStateChanged) m_onStateChanged(row, state);
    }
}
