#include "ui/windows/common/busy_step.h"

#include <thread>

#include <QApplication>
#include <QEventLoop>
#include <QPointer>

#include "ui/windows/common/mask_panel_wnd.h"

namespace {

// The wait cursor for as long as the step runs, also when nested.
class CWaitCursor {
public:
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

}  // namespace

void RunBusyStep(QWidget* owner, const std::function<void()>& step) {
    CMaskPanelWnd mask(owner ? owner->window() : nullptr);
    mask.Show(true);
    CWaitCursor cursor;
    QEventLoop loop;
    // The step thread only posts the loop's end; it never waits for this thread.
    std::thread worker([&step, &loop] {
        step();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // No event is handled between the start of the thread and exec(), so the
    // posted quit is always seen by this loop.
    loop.exec();
    worker.join();
}
