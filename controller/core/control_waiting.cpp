/*
 * Keeps the list of observers and passes reported device configurations on to them. Registering,
 * unregistering and notifying all hold m_notifyLock, and observers are called with it held, so an
 * observer must not register or unregister from inside OnReportConfig.
 */
#include <cstring>

#include "controller/core/control.h"
#include "protocol/msg_records.h"
#include "shell/log.h"

// Null and already-listed observers are rejected with false, so each observer appears at most
// once.
bool CControl::RegisterNotify(IControlNotify* notify) {
    if (notify == nullptr) return false;
    std::lock_guard<std::mutex> lock(m_notifyLock);
    for (IControlNotify* existing : m_observers) {
        if (existing == notify) return false;
    }
    m_observers.push_back(notify);
    return true;
}

// Removes the single matching entry; returns false when it is absent, null included, since null is
// never registered.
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

// Returns -1 for a null ip or config, otherwise 0, even when no observer is listed.
int CControl::NotifyReportConfig(const std::wstring& key, const wchar_t* ip, int port, const CONFIG_MSG_T* config) {
    if (ip == nullptr || config == nullptr) return -1;
    std::vector<std::wstring> items;
    for (int i = 0; i < CONFIG_ITEM_COUNT; ++i) {
        const wchar_t* slot = config->module.szItem[i];
        // A slot is a terminated text of at most 95 characters; an empty one is skipped.
        if (slot[0] != L'\0') items.emplace_back(slot, wcsnlen(slot, CONFIG_ITEM_CHARS));
    }
    // `items` is local to this call, so observers may use the pointer only during OnReportConfig.
    std::lock_guard<std::mutex> lock(m_notifyLock);
    for (IControlNotify* observer : m_observers) {
        if (observer != nullptr) observer->OnReportConfig(key, ip, port, &items);
    }
    return 0;
}
