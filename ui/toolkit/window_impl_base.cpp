/*
 * Puts a WindowImplBase into a Qt widget and runs its life from creation to teardown. Create
 * builds the skin into a CWindowHost, wires the paint manager, adds an optional shadow or overlay
 * tracking, then calls InitWindow and may show the window. CWindowHost passes close requests,
 * default keys, activation and the first show to its owner. As a filter of the controls' events it
 * also turns left presses in the caption or sizebox borders into system moves and resizes. Closing
 * goes from Close through HandleCloseRequest, which asks OnClose and then either ends the
 * ShowModal loop or queues DestroyWindow.
 */
#include "ui/toolkit/window_impl_base.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "shell/log.h"
#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/list_ui.h"
#include "ui/toolkit/modal_hooks.h"
#include "ui/toolkit/wnd_shadow.h"

namespace {

// Only these keys are offered to ResponseDefaultKeyEvent; every other key takes the normal Qt
// path.
bool IsDefaultKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Pause;
}

// Controls the user works with; a press on anything else in the caption drags.
bool IsInteractive(const QWidget* control) {
    // Walks from the control up to, but not including, its window, so a label inside a button
    // counts as the button.
    for (const QWidget* w = control; w && !w->isWindow(); w = w->parentWidget()) {
        if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
            qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractScrollArea*>(w) ||
            qobject_cast<const CListElementUI*>(w)) {
            return true;
        }
    }
    return false;
}

// Reads one of four comma-separated numbers: for "4,30,4,4", index 1 gives 30. Text without
// exactly four parts gives 0 for every index, and a part that is not a number gives 0 as well.
int EdgeOf(const QString& rectText, int index) {
    const QStringList parts = rectText.split(u',');
    return parts.size() == 4 ? parts.at(index).trimmed().toInt() : 0;
}

}  // namespace

// The Qt window behind a WindowImplBase: routes close, keys, activation, the
// first show and caption drags to it.
class CWindowHost : public QWidget {
public:
    CWindowHost(WindowImplBase* owner, QWidget* parent, Qt::WindowFlags flags)
        : QWidget(parent, flags), m_owner(owner) {}

    // Called by DestroyWindow before the host is deleted. Afterwards every handler here finds
    // m_owner null and falls back to plain Qt behaviour: close is accepted and no events are
    // filtered.
    void Detach() { m_owner = nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override {
        // A refusal from OnClose keeps the window open by ignoring the event.
        if (m_owner && !m_owner->HandleCloseRequest()) {
            event->ignore();
            return;
        }
        event->accept();
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (m_owner && IsDefaultKey(event->key()) && m_owner->ResponseDefaultKeyEvent(event->key())) {
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }

    void changeEvent(QEvent* event) override {
        // Reports both gaining and losing activation.
        if (event->type() == QEvent::ActivationChange && m_owner) m_owner->OnActivate(isActiveWindow());
        QWidget::changeEvent(event);
    }

    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        // Runs once per host, so hiding and showing the window again does not send windowinit a
        // second time.
        if (!m_shown && m_owner) {
            m_shown = true;
            m_owner->HandleFirstShow();
        }
    }

    // Filters the controls' events, and for an overlay also the events of the parent widget it
    // covers.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_owner) return false;
        // The parent's events only drive the overlay's size; returning false leaves them to the
        // parent.
        if (watched == parentWidget() && !isWindow()) {
            // An overlay follows the size of what it covers.
            if (event->type() == QEvent::Resize) setGeometry(parentWidget()->contentsRect());
            return false;
        }
        switch (event->type()) {
        case QEvent::KeyPress:
        // ShortcutOverride is claimed as well as KeyPress, so a default key is taken before any
        // shortcut can use it.
        case QEvent::ShortcutOverride: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (IsDefaultKey(key->key()) && m_owner->ResponseDefaultKeyEvent(key->key())) {
                key->accept();
                return true;
            }
            return false;
        }
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            auto* control = qobject_cast<QWidget*>(watched);
            if (mouse->button() != Qt::LeftButton || !control) return false;
            // Resize borders are tested before the caption, so a press in a sizebox border that
            // lies inside the caption resizes rather than drags.
            if (TryResize(mouse->globalPosition().toPoint())) return true;
            if (m_owner->InCaption(control, mouse->globalPosition().toPoint()) && windowHandle()) {
                windowHandle()->startSystemMove();
                return true;
            }
            return false;
        }
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            auto* control = qobject_cast<QWidget*>(watched);
            // Only main windows maximize or restore on a caption double click.
            if (m_owner->m_kind == UI_WND_MAIN && control &&
                m_owner->InCaption(control, mouse->globalPosition().toPoint())) {
                isMaximized() ? showNormal() : showMaximized();
                return true;
            }
            return false;
        }
        default:
            return false;
        }
    }

private:
    // Distances are measured inward from the host's contents rectangle. With sizebox "4,4,4,4", a
    // press 2 pixels from the left edge and 2 from the top gives LeftEdge|TopEdge, a corner
    // resize.
    bool TryResize(const QPoint& globalPos) {
        if (m_owner->m_kind != UI_WND_MAIN || isMaximized() || !windowHandle()) return false;
        const QString sizebox = GetCustomAttribute(m_owner->m_pm.GetRoot(), QStringLiteral("sizebox"));
        if (sizebox.isEmpty()) return false;
        const QPoint p = mapFromGlobal(globalPos);
        const QRect r = contentsRect();
        Qt::Edges edges;
        if (p.x() < r.left() + EdgeOf(sizebox, 0)) edges |= Qt::LeftEdge;
        if (p.y() < r.top() + EdgeOf(sizebox, 1)) edges |= Qt::TopEdge;
        if (p.x() > r.right() - EdgeOf(sizebox, 2)) edges |= Qt::RightEdge;
        if (p.y() > r.bottom() - EdgeOf(sizebox, 3)) edges |= Qt::BottomEdge;
        // False when no border was hit or the platform refuses a system resize; the press then
        // goes on to the caption test.
        return edges && windowHandle()->startSystemResize(edges);
    }

    WindowImplBase* m_owner;
    bool m_shown = false;
};

WindowImplBase::WindowImplBase() = default;

// Not final, so destroying the object never calls OnFinalMessage.
WindowImplBase::~WindowImplBase() { DestroyWindow(false); }

QString WindowImplBase::GetSkinFolder() const { return ::GetSkinFolder(); }

QWidget* WindowImplBase::CreateControl(const QString&, QWidget*) { return nullptr; }

void WindowImplBase::Notify(TNotifyUI& msg) {
    // NotifyPump gets the first look; only clicks it leaves unhandled reach OnClick.
    if (NotifyPump(msg)) return;
    if (msg.sType == QLatin1String(DUI_MSGTYPE_CLICK)) OnClick(msg);
}

void WindowImplBase::OnClick(TNotifyUI& msg) {
    const QString name = msg.pSender ? msg.pSender->objectName() : QString();
    // With no host the window is already gone and the buttons do nothing; closebtn closes with
    // code 1.
    if (!m_host) return;
    if (name == QLatin1String("closebtn")) {
        Close(1);
    } else if (name == QLatin1String("minbtn")) {
        m_host->showMinimized();
    } else if (name == QLatin1String("maxbtn")) {
        m_host->showMaximized();
    } else if (name == QLatin1String("restorebtn")) {
        m_host->showNormal();
    }
}

// Default hooks: no default key is handled, every close is allowed, and activation is ignored.
bool WindowImplBase::ResponseDefaultKeyEvent(int) { return false; }

bool WindowImplBase::OnClose(int) { return true; }

void WindowImplBase::OnActivate(bool) {}

// False when a host already exists, an overlay has no parent, the skin fails to build, or
// InitWindow closes the window.
bool WindowImplBase::Create(QWidget* parent, const QString& title, UiWindowKind kind, bool visible) {
    if (m_host) return false;
    m_parent = parent;
    m_kind = kind;
    m_closed = false;
    // Only an overlay gets a Qt parent; every other kind is a top-level widget.
    QWidget* qtParent = nullptr;
    Qt::WindowFlags flags;
    switch (kind) {
    case UI_WND_MAIN:
        flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinMaxButtonsHint | Qt::WindowSystemMenuHint;
        break;
    case UI_WND_DIALOG:
        flags = Qt::Dialog | Qt::FramelessWindowHint;
        break;
    case UI_WND_POPUP:
        flags = Qt::Popup | Qt::FramelessWindowHint;
        break;
    case UI_WND_OVERLAY:
        if (!parent) return false;
        qtParent = parent;
        flags = Qt::Widget;
        break;
    }
    // Owned windows are not Qt children of their owner: a disabled owner
    // would disable them too.
    auto* host = new CWindowHost(this, qtParent, flags);
    m_host = host;
    host->setObjectName(GetWindowClassName());
    host->setWindowTitle(title);
    // Qt never deletes the host on close; DestroyWindow does.
    host->setAttribute(Qt::WA_DeleteOnClose, false);
    // Routes the controls' events through the host's eventFilter, which caption drags, resizing
    // and default keys need.
    m_pm.SetControlEventFilter(host);

    CDialogBuilder builder;
    QWidget* root = builder.Create(GetSkinFile(), this, nullptr, host);
    if (!root) {
        LogError(L"%s: cannot build %s", L"WindowImplBase::Create", GetSkinFile().toStdWString().c_str());
        // m_host is cleared before the delete, so the half-built window cannot be used.
        m_host = nullptr;
        delete host;
        return false;
    }
    // A window without a title of its own is called what its skin shows as
    // its title: window lists and screen readers name it so.
    if (title.isEmpty() && kind != UI_WND_OVERLAY) {
        if (auto* shown = root->findChild<QLabel*>(QStringLiteral("label_title")); shown && !shown->text().isEmpty()) {
            host->setWindowTitle(shown->text());
        }
    }
    // Taken before the root goes into a layout, which may resize it; it stays the content size for
    // the steps below.
    const QSize layoutSize = root->size();
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(root);
    m_pm.Init(host, root);
    m_pm.AddNotifier(this);

    if (kind != UI_WND_OVERLAY) {
        const int shadowSize = GetCustomAttribute(root, QStringLiteral("shadowsize")).toInt();
        if (shadowSize > 0) {
            const QString darkness = GetCustomAttribute(root, QStringLiteral("shadowdarkness"));
            // Darkness is 60 when the attribute is missing, the colour comes from the shadowcolor
            // text, and the horizontal offset is always 0.
            AttachShadow(shadowSize, darkness.isEmpty() ? 60 : darkness.toInt(),
                         QColor(GetCustomAttribute(root, QStringLiteral("shadowcolor"))), 0,
                         GetCustomAttribute(root, QStringLiteral("shadowoffset")).toInt());
        }
        // Sized so the content area keeps the layout's size, with the host's contents margins
        // around it.
        host->resize(layoutSize.grownBy(host->contentsMargins()));
    } else {
        // The content of what it covers: a window's shadow stays uncovered.
        host->setGeometry(parent->contentsRect());
        // Lets eventFilter resize the overlay whenever its parent is resized.
        parent->installEventFilter(host);
        host->raise();
    }

    InitWindow();
    if (!m_host) return false;  // InitWindow may close the window at once

    // Wrapped texts set by InitWindow may need more height than the layout file gave.
    if (kind == UI_WND_DIALOG && root->layout()) {
        QLayout* rootLayout = root->layout();
        rootLayout->activate();
        const int width = layoutSize.width();
        // With a layout 300 wide and 200 high and texts that need 240 at that width, the host
        // grows to 240 plus margins. A smaller need never shrinks it.
        const int needed = rootLayout->hasHeightForWidth() ? rootLayout->totalHeightForWidth(width)
                                                           : rootLayout->totalSizeHint().height();
        if (needed > layoutSize.height()) {
            host->resize(QSize(width, needed).grownBy(host->contentsMargins()));
        }
    }
    if (visible) ShowWindow(true, true);
    return true;
}

bool WindowImplBase::AttachShadow(int size, int darkness, const QColor& color, int xOffset, int yOffset) {
    // Refused for a missing host, a second shadow, an overlay, or a window already shown (see
    // ShowWindow).
    if (!m_host || m_shadow || m_kind == UI_WND_OVERLAY || m_host->isVisible()) return false;
    auto shadow = std::make_unique<CWndShadow>();
    shadow->SetSize(size);
    shadow->SetDarkness(darkness);
    shadow->SetColor(color);
    shadow->SetPosition(xOffset, yOffset);
    if (!shadow->Create(m_host)) return false;
    // Grows the host so the shadow's margins surround the unchanged content.
    m_host->resize(m_host->size().grownBy(shadow->GetMargins()));
    m_shadow = std::move(shadow);
    return true;
}

// Centres on the parent's rectangle while the parent's window is shown. Otherwise it centres on
// the available area of the host's screen, or of the primary screen.
void WindowImplBase::CenterWindow() {
    if (!m_host || m_kind == UI_WND_OVERLAY) return;
    QRect reference;
    QScreen* screen = nullptr;
    if (m_parent && !m_parent->window()->isHidden()) {
        reference = QRect(m_parent->mapToGlobal(QPoint(0, 0)), m_parent->size());
        screen = m_parent->screen();
    }
    if (!screen) screen = m_host->screen() ? m_host->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    if (reference.isEmpty()) reference = available;
    QRect frame(QPoint(0, 0), m_host->size());
    frame.moveCenter(reference.center());
    if (!available.isEmpty()) {
        // Keep the content on the screen even when the parent is partly off it.
        const QMargins m = m_host->contentsMargins();
        const QRect content = frame.marginsRemoved(m);
        int dx = 0, dy = 0;
        // With available right 1919 and content right 2000, dx is -81; if that pushes the left
        // edge off the screen, the left edge wins.
        if (content.right() > available.right()) dx = available.right() - content.right();
        if (content.left() + dx < available.left()) dx = available.left() - content.left();
        if (content.bottom() > available.bottom()) dy = available.bottom() - content.bottom();
        if (content.top() + dy < available.top()) dy = available.top() - content.top();
        frame.translate(dx, dy);
    }
    m_host->move(frame.topLeft());
}

// Returns -1 without a host. A modal answer hook, when one is set, is asked once the loop runs and
// may close the dialog with its answer.
int WindowImplBase::ShowModal() {
    if (!m_host) return -1;
    if (!m_closed) {
        m_host->setWindowModality(Qt::ApplicationModal);
        ShowWindow(true, true);
        QEventLoop loop;
        m_loop = &loop;
        if (GetModalAnswerHook()) {
            QTimer::singleShot(0, m_host, [this]() {
                const ModalAnswerHook& current = GetModalAnswerHook();
                if (!current || m_closed) return;
                if (const std::optional<int> answer = current(*this)) Close(*answer);
            });
        }
        // A window that was closed while being shown skips the loop.
        if (!m_closed) loop.exec(QEventLoop::DialogExec);
        m_loop = nullptr;
    }
    // The code recorded by HandleCloseRequest; the window is then destroyed as final.
    const int code = m_closeCode;
    DestroyWindow(true);
    return code;
}

void WindowImplBase::Close(int code) {
    if (!m_host || m_closed) return;
    // The pending code is valid only during close(), so HandleCloseRequest can tell a call to
    // Close from a system close, which gets UI_SYSTEM_CLOSE_CODE.
    m_pendingCode = code;
    m_hasPendingCode = true;
    m_host->close();
    m_hasPendingCode = false;
}

bool WindowImplBase::HandleCloseRequest() {
    // An already closed window lets any repeated close event through.
    if (m_closed) return true;
    const int code = m_hasPendingCode ? m_pendingCode : UI_SYSTEM_CLOSE_CODE;
    if (!OnClose(code)) return false;
    m_closeCode = code;
    m_closed = true;
    if (m_loop) {
        // In a modal loop, ShowModal does the destroying once exec returns.
        m_loop->exit(code);
    } else if (m_host) {
        // Not from inside the handler that asked to close: it may still use the window's controls.
        QMetaObject::invokeMethod(
            m_host, [this]() { DestroyWindow(true); }, Qt::QueuedConnection);
    }
    return true;
}

void WindowImplBase::HandleFirstShow() {
    if (QWidget* root = m_pm.GetRoot()) m_pm.SendNotify(root, QString::fromLatin1(DUI_MSGTYPE_WINDOWINIT));
}

void WindowImplBase::ShowWindow(bool show, bool takeFocus) {
    if (!m_host) return;
    if (show && m_kind != UI_WND_OVERLAY && !m_host->windowHandle()) {
        // The native window exists from here on (a shadow must be attached before);
        // the window manager keeps it above its owner.
        m_host->winId();
        // A transient parent is set only when the owner's window has a native window.
        if (m_parent && m_parent->window()->windowHandle() && m_host->windowHandle()) {
            m_host->windowHandle()->setTransientParent(m_parent->window()->windowHandle());
        }
    }
    m_host->setVisible(show);
    if (!show) return;
    m_host->raise();
    // Overlays never take activation.
    if (takeFocus && m_kind != UI_WND_OVERLAY) m_host->activateWindow();
}

QWidget* WindowImplBase::GetHWND() const { return m_host; }

void WindowImplBase::SetContentGeometry(const QRect& rect) {
    if (!m_host) return;
    // rect is the content area; the host's margins are added so the content lands exactly on rect.
    m_host->setGeometry(rect.marginsAdded(m_host->contentsMargins()));
}

void WindowImplBase::DestroyWindow(bool final) {
    if (!m_host) return;
    CWindowHost* host = m_host;
    // Cleared first, so a nested DestroyWindow returns at once. Detach then stops events raised
    // during teardown from reaching this object.
    m_host = nullptr;
    host->Detach();
    m_pm.RemoveAllTimers();
    FireDestroyEvents(host);
    m_pm.RemoveNotifier(this);
    delete host;
    m_shadow.reset();
    // Only final teardowns (ShowModal, a queued close) call OnFinalMessage.
    if (final) OnFinalMessage();
}

bool WindowImplBase::InCaption(QWidget* control, const QPoint& globalPos) const {
    QWidget* root = m_pm.GetRoot();
    if (!root || m_kind == UI_WND_OVERLAY || IsInteractive(control)) return false;
    const QString caption = GetCustomAttribute(root, QStringLiteral("caption"));
    // caption reads "left,top,right,height", measured from the root's top-left corner: "0,0,0,30"
    // makes the top 30 pixels of the full width the caption. Interactive controls never count as
    // caption.
    const int height = EdgeOf(caption, 3);
    if (height <= 0) return false;
    const QPoint p = root->mapFromGlobal(globalPos);
    return p.y() >= EdgeOf(caption, 1) && p.y() < height && p.x() >= EdgeOf(caption, 0) &&
           p.x() < root->width() - EdgeOf(caption, 2);
}
