#include "ui/windows/common/instance_window.h"

#include <QApplication>
#include <QObject>
#include <QWidget>

#include "shell/log.h"
#include "shell/single_instance.h"

namespace {

// Lives with the main window; activation requests from the answering thread
// reach it as queued calls on the GUI thread.
class CInstanceActivator : public QObject {
public:
    CInstanceActivator(QWidget* window, CSingleInstance& instance) : QObject(window), m_instance(instance) {}

    ~CInstanceActivator() override {
        // Waits for a request being handed on; none follows.
        m_instance.SetActivateHandler(nullptr);
        if (m_instance.GetState() == INSTANCE_READY) m_instance.SetState(INSTANCE_STARTING);
    }

    void Activate() {
        auto* window = qobject_cast<QWidget*>(parent());
        if (!window) return;
        if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
        // A dialog open over the window comes up with it.
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window) {
            modal->raise();
            modal->activateWindow();
        }
    }

private:
    CSingleInstance& m_instance;
};

}  // namespace

void SetInstanceWindow(QWidget* window) { SetInstanceWindow(window, GetFennickInstance()); }

void SetInstanceWindow(QWidget* window, CSingleInstance& instance) {
    if (!window) return;
    auto* activator = new CInstanceActivator(window->window(), instance);
    instance.SetActivateHandler([activator]() {
        // The activator cannot go meanwhile: its destructor waits for this call.
        QMetaObject::invokeMethod(activator, &CInstanceActivator::Activate, Qt::QueuedConnection);
    });
    if (!instance.SetState(INSTANCE_READY)) {
        LogError(L"%s: this copy does not hold the single-instance lock", L"SetInstanceWindow");
    }
}
