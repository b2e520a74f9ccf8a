/*
 * Keeps the controller's single acknowledgement wait and its list of report observers.
 * SetWaitMacAndCrc arms the wait for one device key. SaveAckMsg stores an acknowledgement only for
 * that key, and GetAckMsg copies it out only after that; all three run under the queue lock.
 * Report notifications turn the fixed config slots into texts and pass them to each registered
 * observer while the observer lock is held.
 */
#include <cstring>

#include "controller/control.h"
#include "protocol/msg_records.h"
#include "shell/log.h"

void CControl::SetWaitMacAndCrc(const std::wstring& mac, uint16_t crc) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_waitMac = mac;
    m_waitCrc = crc;
    // Marks the wait as unanswered, so GetAckMsg refuses until SaveAckMsg stores an answer for
    // this MAC.
    m_ackPending = 1;
    LogInfo(L"%s:set wait mac is: %s, wait crc is: %d", L"CControl::SetWaitMacAndCrc", m_waitMac.c_str(),
            static_cast<int>(m_waitCrc));
}

int CControl::SaveAckMsg(const std::wstring& key, const ACK_MSG_T* ack) {
    if (ack == nullptr) return -1;
    std::lock_guard<std::mutex> lock(m_queueLock);
    // An acknowledgement for any key other than the armed one is ignored and leaves the pending
    // mark set.
    if (key != m_waitMac) return -1;
    memcpy(m_ackBuffer.get(), ack, sizeof(ACK_MSG_T));
    m_ackPending = 0;
    return 0;
}

int CControl::GetAckMsg(ACK_MSG_T* out) {
    if (out == nullptr) return -1;
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (m_ackPending != 0) return -1;
    memcpy(out, m_ackBuffer.get(), sizeof(ACK_MSG_T));
    return 0;
}

void CControl::SetAckCallback(AckCallback callback) {
    AckCallback previous;
    {
        std::lock_guard<std::mutex> lock(m_callbackLock);
        previous = std::move(m_ackCallback);
        m_ackCallback = std::move(callback);
    }
    // `previous` is destroyed here, outside the lock.
}

bool CControl::RegisterNotify(IControlNotify* notify) {
    if (notify == nullptr) return false;
    std::lock_guard<std::mutex> lock(m_notifyLock);
    for (IControlNotify* existing : m_observers) {
        // A pointer already registered is refused, so each observer is called once per report.
        if (existing == notify) return false;
    }
    m_observers.push_back(notify);
    return true;
}

bool CControl::UnregisterNotify(IControlNotify* notify) {
    std::lock_guard<std::mutex> lock(m_notifyLock);
    for (auto it = m_observers.begin(); it != m_observers.end(); ++it) {
        if (*it == notify) {
            m_observers.erase(it);
            return true;
        }
    }
    return false;
}

int CControl::NotifyReportConfig(const std::wstring& key, const wchar_t* ip, int port, const CONFIG_MSG_T* config) {
    if (ip == nullptr || config == nullptr) return -1;
    std::vector<std::wstring> items;
    for (int i = 0; i < CONFIG_ITEM_COUNT; ++i) {
        const wchar_t* slot = config->module.szItem[i];
        // A slot is a terminated text of at most 95 characters; an empty one is skipped.
        if (slot[0] != L'\0') items.emplace_back(slot, wcsnlen(slot, CONFIG_ITEM_CHARS));
    }
    // Observers run with m_notifyLock held, and that mutex is not recursive, so OnReportConfig
    // must not call RegisterNotify or UnregisterNotify.
    std::lock_guard<std::mutex> lock(m_notifyLock);
    for (IControlNotify* observer : m_observers) {
        if (observer != nullptr) observer->OnReportConfig(key, ip, port, &items);
    }
    return 0;
}
