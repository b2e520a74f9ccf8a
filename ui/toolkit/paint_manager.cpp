/*
 * Binds widget trees to a CPaintManagerUI and turns their Qt signals into named notifications.
 * Init and InitControls tag trees with the manager's address in a dynamic property. GetManager
 * finds that property by walking up the parents and checks it against the set of live managers.
 * SendNotify hands each message to FireNotifyEvent for the sender, then to the registered
 * notifiers, either at once or through the event loop. Timers keyed by control and id send their
 * notifications the same way.
 */
#include "ui/toolkit/paint_manager.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>

#include "ui/toolkit/combo_ui.h"
#include "ui/toolkit/control_ui.h"

namespace {

constexpr char kManagerProperty[] = "_fennick_pm";
constexpr char kBoundProperty[] = "_fennick_bound";
constexpr char kComboLastProperty[] = "_fennick_last_index";

// Managers alive now, so a control outliving its window finds none.
QSet<const CPaintManagerUI*>& LiveManagers() {
    static QSet<const CPaintManagerUI*> managers;
    return managers;
}

// The walk stops at the enclosing window, so a combo or spin box in an outer window does not
// count.
bool IsInsideCompound(const QWidget* control) {
    // Edits and buttons that belong to a combo or spin box are that control's parts.
    for (const QWidget* p = control->parentWidget(); p; p = p->parentWidget()) {
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p)) return true;
        if (p->isWindow()) break;
    }
    return false;
}

}  // namespace

CContainerUI::CContainerUI(QWidget* parent) : QFrame(parent) {}

void CContainerUI::Add(QWidget* control) {
    if (!control) return;
    // The first Add creates a vertical layout with zero margins and spacing; a layout the
    // container already has is used as it is.
    if (!layout()) {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
    }
    layout()->addWidget(control);
}

CPaintManagerUI::CPaintManagerUI() { LiveManagers().insert(this); }

CPaintManagerUI::~CPaintManagerUI() {
    LiveManagers().remove(this);
    RemoveAllTimers();
}

void CPaintManagerUI::Init(QWidget* window, QWidget* root) {
    m_window = window;
    m_root = root;
    // The address is stored as an integer; GetManager reads it back and checks it against
    // LiveManagers before using it.
    if (window) window->setProperty(kManagerProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    if (root) InitControls(root);
}

QWidget* CPaintManagerUI::FindControl(const QString& name) const {
    // findChild with an empty name would match any widget, hence the early return.
    if (name.isEmpty()) return nullptr;
    QWidget* top = m_window ? m_window.data() : m_root.data();
    if (!top) return nullptr;
    if (top->objectName() == name) return top;
    return top->findChild<QWidget*>(name);
}

QWidget* CPaintManagerUI::FindSubControlByName(const QWidget* parent, const QString& name) {
    if (!parent || name.isEmpty()) return nullptr;
    return parent->findChild<QWidget*>(name);
}

bool CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
    if (!notifier || std::find(m_notifiers.begin(), m_notifiers.end(), notifier) != m_notifiers.end()) return false;
    m_notifiers.push_back(notifier);
    return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
    auto it = std::find(m_notifiers.begin(), m_notifiers.end(), notifier);
    if (it == m_notifiers.end()) return false;
    m_notifiers.erase(it);
    return true;
}

void CPaintManagerUI::SendNotify(TNotifyUI& msg, bool async) {
    if (async) {
        // Queued: the message is copied and the sender is tracked by a QPointer, so a sender
        // deleted before the event loop runs drops the message.
        QPointer<QWidget> sender(msg.pSender);
        TNotifyUI copy = msg;
        QMetaObject::invokeMethod(
            this,
            [this, sender, copy]() mutable {
                if (!sender) return;
                copy.pSender = sender;
                SendNotify(copy, false);
            },
            Qt::QueuedConnection);
        return;
    }
    // The virtual window name is filled in only when the sender left it empty.
    if (msg.sVirtualWnd.isEmpty()) msg.sVirtualWnd = VirtualWndOf(msg.pSender);
    QPointer<CPaintManagerUI> self(this);
    QPointer<QWidget> sender(msg.pSender);
    if (sender) FireNotifyEvent(sender, msg);
    // The sender's handler may destroy the manager; nothing else is touched in that case.
    if (!self) return;
    // A copy: a listener may remove itself or others while handling.
    const std::vector<INotifyUI*> notifiers = m_notifiers;
    for (INotifyUI* notifier : notifiers) {
        if (!self) return;
        // Notifiers removed during this dispatch are skipped. Notifiers added during it first
        // receive the next message.
        if (std::find(m_notifiers.begin(), m_notifiers.end(), notifier) == m_notifiers.end()) continue;
        notifier->Notify(msg);
    }
}

void CPaintManagerUI::SendNotify(QWidget* control, const QString& type, quintptr wParam, quintptr lParam, bool async) {
    TNotifyUI msg;
    msg.sType = type;
    msg.pSender = control;
    msg.wParam = wParam;
    msg.lParam = lParam;
    SendNotify(msg, async);
}

bool CPaintManagerUI::SetTimer(QWidget* control, int id, int elapseMs) {
    if (!control || elapseMs < 0) return false;
    const auto key = std::make_pair(control, id);
    auto it = m_timers.find(key);
    // The same control and id restart the existing timer with the new interval instead of adding a
    // second one.
    if (it != m_timers.end()) {
        it->second->start(elapseMs);
        return true;
    }
    auto* timer = new QTimer(this);
    QPointer<QWidget> target(control);
    // control is also captured as a raw pointer, because once the control is destroyed only the
    // raw value still matches the key in m_timers.
    connect(timer, &QTimer::timeout, this, [this, target, control, id]() {
        if (!target) {
            KillTimer(control, id);
            return;
        }
        SendNotify(target, QString::fromLatin1(DUI_MSGTYPE_TIMER), static_cast<quintptr>(id));
    });
    connect(control, &QObject::destroyed, timer, [this, control, id]() { KillTimer(control, id); });
    m_timers[key] = timer;
    timer->start(elapseMs);
    return true;
}

bool CPaintManagerUI::KillTimer(QWidget* control, int id) {
    auto it = m_timers.find(std::make_pair(control, id));
    if (it == m_timers.end()) return false;
    QTimer* timer = it->second;
    m_timers.erase(it);
    timer->stop();
    timer->deleteLater();  // may be inside its own timeout
    return true;
}

void CPaintManagerUI::KillTimer(QWidget* control) {
    // Ids are collected first because KillTimer erases from m_timers, which would break a loop
    // over it.
    std::vector<int> ids;
    for (const auto& [key, timer] : m_timers) {
        if (key.first == control) ids.push_back(key.second);
    }
    for (int id : ids) KillTimer(control, id);
}

void CPaintManagerUI::RemoveAllTimers() {
    for (auto& [key, timer] : m_timers) {
        timer->stop();
        timer->deleteLater();
    }
    m_timers.clear();
}

QFont CPaintManagerUI::GetFont(int index) const {
    QFont base = m_root ? m_root->font() : QApplication::font();
    // An index of 0 or below, or having no root, means the base font: the root's font, else the
    // application's.
    if (index <= 0 || !m_root) return base;
    const QString fontDescription = GetCustomAttribute(m_root, QStringLiteral("font%1").arg(index)).trimmed();
    if (fontDescription.isEmpty()) return base;
    // Example: font2 = "12,bold" gives the base font at 12 points, bold, and "12" alone gives it
    // at 12 points, not bold. Other descriptions go to QFont::fromString, falling back to the base
    // font if that fails.
    const QStringList parts = fontDescription.split(u',');
    bool ok = false;
    const double points = parts.first().trimmed().toDouble(&ok);
    if (ok && points > 0) {
        QFont font = base;
        font.setPointSizeF(points);
        font.setBold(parts.size() > 1 && parts.at(1).trimmed() == QLatin1String("bold"));
        return font;
    }
    QFont font;
    return font.fromString(fontDescription) ? font : base;
}

int CPaintManagerUI::MeasureTextWidth(const QString& text, int fontIndex) const {
    return QFontMetrics(GetFont(fontIndex)).horizontalAdvance(text);
}

void CPaintManagerUI::InitControls(QWidget* root) {
    if (!root) return;
    if (root != m_window) root->setProperty(kManagerProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    BindControl(root);
    const QList<QWidget*> children = root->findChildren<QWidget*>();
    // BindControl skips controls that are already bound, so this may run again over a tree that
    // has grown.
    for (QWidget* child : children) BindControl(child);
    QList<CContainerUI*> containers;
    if (auto* self = qobject_cast<CContainerUI*>(root)) containers.append(self);
    containers += root->findChildren<CContainerUI*>();
    for (CContainerUI* container : containers) {
        if (container->IsInited()) continue;
        // The container is marked before DoInit, so a DoInit that leads back into InitControls
        // does not run this container's DoInit again.
        container->MarkInited();
        container->DoInit();
    }
}

CPaintManagerUI* CPaintManagerUI::GetManager(const QWidget* control) {
    for (const QWidget* w = control; w; w = w->parentWidget()) {
        const QVariant value = w->property(kManagerProperty);
        // The first ancestor carrying the property decides. If its manager has been destroyed, the
        // result is nullptr rather than an outer manager.
        if (!value.isValid()) continue;
        auto* manager = reinterpret_cast<CPaintManagerUI*>(value.value<quintptr>());
        return LiveManagers().contains(manager) ? manager : nullptr;
    }
    return nullptr;
}

namespace {

// Qt's clear button of an edit has neither text nor name: a screen reader
// would announce a nameless button. (Its action stays as Qt made it: a
// change of the action would show the button, and take the room of the
// placeholder text, while the edit is empty.)
void NameClearButton(QLineEdit* edit) {
    if (!edit->isClearButtonEnabled()) return;
    for (QToolButton* button : edit->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        const QAction* action = button->defaultAction();
        // The button is matched by the object name Qt gives its internal clear action. Only edits
        // whose clear button is enabled at bind time get the name.
        if (action && action->objectName() == QLatin1String("_q_qlineeditclearaction")) {
            button->setAccessibleName(QStringLiteral("Clear"));
        }
    }
}

}  // namespace

void CPaintManagerUI::BindControl(QWidget* control) {
    if (control->property(kBoundProperty).toBool()) return;
    control->setProperty(kBoundProperty, true);
    // The filter goes on every control, parts of compound controls included; only the
    // notifications below skip those parts.
    if (m_controlFilter) control->installEventFilter(m_controlFilter);
    if (IsInsideCompound(control)) return;

    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        connect(button, &QAbstractButton::clicked, this,
                [this, button]() { SendNotify(button, QString::fromLatin1(DUI_MSGTYPE_CLICK)); });
        // toggled fires on both checking and unchecking, so a user click on a checkable button
        // raises both click and selectchanged.
        connect(button, &QAbstractButton::toggled, this,
                [this, button]() { SendNotify(button, QString::fromLatin1(DUI_MSGTYPE_SELECTCHANGED)); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        NameClearButton(edit);
        // textEdited fires only for user edits, not for setText.
        connect(edit, &QLineEdit::textEdited, this,
                [this, edit]() { SendNotify(edit, QString::fromLatin1(DUI_MSGTYPE_TEXTCHANGED)); });
    } else if (auto* combo = qobject_cast<QComboBox*>(control); combo && !qobject_cast<CComboUI*>(control)) {
        // CComboUI raises its own notifications.
        combo->setProperty(kComboLastProperty, combo->currentIndex());
        // The signal gives only the new index, so the previous one is kept in a property: a change
        // from 1 to 3 sends wParam 3 and lParam 1.
        connect(combo, &QComboBox::currentIndexChanged, this, [this, combo](int index) {
            const int previous = combo->property(kComboLastProperty).toInt();
            combo->setProperty(kComboLastProperty, index);
            SendNotify(combo, QString::fromLatin1(DUI_MSGTYPE_ITEMSELECT), static_cast<quintptr>(index),
                       static_cast<quintptr>(previous));
        });
    }
}

QString CPaintManagerUI::VirtualWndOf(const QWidget* control) const {
    // The nearest non-empty virtualwnd wins. The walk stops at the manager's root or at a window,
    // so a value set above them is not inherited.
    for (const QWidget* w = control; w; w = w->parentWidget()) {
        const QString name = GetCustomAttribute(w, QStringLiteral("virtualwnd"));
        if (!name.isEmpty()) return name;
        if (w == m_root || w->isWindow()) break;
    }
    return {};
}
