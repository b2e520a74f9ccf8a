/*
 * Sends core notices to a message box. With no application object the text goes to stderr as
 * UTF-8. On the GUI thread the box opens directly; from any other thread the call is queued to the
 * GUI thread, and the caller blocks until it returns.
 */
#include "ui/windows/common/notice_handler.h"

#include <cstdio>

#include <QApplication>
#include <QThread>

#include "shell/notice.h"
#include "shell/text_helpers.h"
#include "ui/windows/dialogs/message_box_dlg.h"

void InstallNoticeHandler() {
    SetNoticeHook([](const std::wstring& caption, const std::wstring& text) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            fprintf(stderr, "%s: %s\n", WideToUtf8String(caption).c_str(), WideToUtf8String(text).c_str());
            return;
        }
        // Captures by reference, which holds because both branches finish running it before the
        // hook returns.
        auto show = [&caption, &text]() { ShowMessageBox(QApplication::activeWindow(), caption, text, MB_OK); };
        if (QThread::currentThread() == app->thread()) {
            show();
        } else {
            // The caller goes on (usually to end the process) only once the user has seen it.
            QMetaObject::invokeMethod(app, show, Qt::BlockingQueuedConnection);
        }
    });
}
