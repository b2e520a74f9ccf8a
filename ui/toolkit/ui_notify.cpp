/*
 * Runs the first notify-map entry, in the order added, whose type matches and whose control name
 * is empty or equals the sender's name.
 */
#include "ui/toolkit/ui_notify.h"

#include <QWidget>

void CNotifyPump::AddNotifyEntry(const QString& type, const QString& controlName, Handler handler) {
    m_entries.push_back(Entry{type, controlName, std::move(handler)});
}

bool CNotifyPump::NotifyPump(TNotifyUI& msg) {
    // A null sender gets an empty name, so only entries meant for any control can match it.
    const QString senderName = msg.pSender ? msg.pSender->objectName() : QString();
    for (const Entry& entry : m_entries) {
        if (entry.type != msg.sType) continue;
        if (!entry.controlName.isEmpty() && entry.controlName != senderName) continue;
        // A copy: the handler may add entries or destroy the pump's owner.
        Handler handler = entry.handler;
        handler(msg);
        return true;
    }
    return false;
}
