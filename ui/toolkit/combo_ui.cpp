/*
 * A QComboBox that turns changes of its current entry into "itemselect" notifications through the
 * window's paint manager, and its opening into "dropdown". m_lastIndex remembers the previous
 * index so each notification can carry it. Any path that changes the selection with signals
 * blocked must update m_lastIndex itself. The drop-box look is read from custom attributes set on
 * the widget.
 */
#include "ui/toolkit/combo_ui.h"

#include <QSignalBlocker>

#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/paint_manager.h"

CComboUI::CComboUI(QWidget* parent) : QComboBox(parent) {
    connect(this, &QComboBox::currentIndexChanged, this, &CComboUI::OnCurrentIndexChanged);
}

int CComboUI::Add(const QString& text, const QString& value) {
    // Blocked so that appending raises no "itemselect".
    const QSignalBlocker blocker(this);
    const int previous = currentIndex();
    addItem(text, value);
    // QComboBox selects the first entry on its own; the selection stays as it was.
    if (currentIndex() != previous) setCurrentIndex(previous);
    return count() - 1;
}

void CComboUI::RemoveAll() {
    const QSignalBlocker blocker(this);
    clear();
    // The index change from clear was not signalled, so the remembered index is reset by hand.
    m_lastIndex = -1;
}

QString CComboUI::GetItemValue(int index) const {
    const QVariant value = itemData(index);
    return value.isValid() ? value.toString() : QString();
}

bool CComboUI::SelectItem(int index, bool takeFocus, bool triggerEvent) {
    // -1 is accepted and clears the selection; any other out-of-range index returns false.
    if (index < -1 || index >= count()) return false;
    if (takeFocus) setFocus();
    if (index == currentIndex()) return true;
    if (triggerEvent) {
        setCurrentIndex(index);
    } else {
        const QSignalBlocker blocker(this);
        setCurrentIndex(index);
        // Without this, the next notification would report a stale previous index.
        m_lastIndex = index;
    }
    return true;
}

int CComboUI::FindValue(const QString& value) const {
    for (int i = 0; i < count(); ++i) {
        if (GetItemValue(i) == value) return i;
    }
    return -1;
}

bool CComboUI::Activate() {
    if (!isEnabled() || !isVisible()) return false;
    // Calls the base class because this class's showPopup calls Activate, so calling it here would
    // recurse.
    QComboBox::showPopup();
    if (CPaintManagerUI* manager = CPaintManagerUI::GetManager(this)) {
        manager->SendNotify(this, QString::fromLatin1(DUI_MSGTYPE_DROPDOWN));
    }
    return true;
}

void CComboUI::showPopup() { Activate(); }

QSize CComboUI::GetDropBoxSize() const {
    const QStringList parts = GetCustomAttribute(this, QStringLiteral("dropboxsize")).split(u',');
    // Anything but exactly two comma-separated parts gives 0 by 150, and a part that is not a
    // number gives 0.
    if (parts.size() != 2) return QSize(0, 150);
    return QSize(parts.at(0).trimmed().toInt(), parts.at(1).trimmed().toInt());
}

int CComboUI::GetDropBoxSpacing() const { return GetCustomAttribute(this, QStringLiteral("dropboxspacing")).toInt(); }

int CComboUI::GetDropBoxShadowSize() const {
    return GetCustomAttribute(this, QStringLiteral("dropboxshadowsize")).toInt();
}

int CComboUI::GetDropBoxShadowDarkness() const {
    const QString text = GetCustomAttribute(this, QStringLiteral("dropboxshadowdarkness"));
    // An absent value gives 60, and values are clamped, so "300" gives 255.
    return text.isEmpty() ? 60 : qBound(0, text.toInt(), 255);
}

QColor CComboUI::GetDropBoxShadowColor() const {
    const QColor color(GetCustomAttribute(this, QStringLiteral("dropboxshadowcolor")));
    return color.isValid() ? color : QColor(Qt::black);
}

void CComboUI::OnCurrentIndexChanged(int index) {
    const int previous = m_lastIndex;
    m_lastIndex = index;
    if (CPaintManagerUI* manager = CPaintManagerUI::GetManager(this)) {
        manager->SendNotify(this, QString::fromLatin1(DUI_MSGTYPE_ITEMSELECT), static_cast<quintptr>(index),
                            static_cast<quintptr>(previous));
    }
}
