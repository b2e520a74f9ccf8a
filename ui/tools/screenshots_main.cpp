// Renders the skin's windows to PNG files for review:
// fennick-screenshots <output folder>. Each window runs as the program runs
// it; the modal-answer hook takes the picture and closes it. Offscreen, the
// windows are drawn on a plain backdrop; on a display (xvfb-run), the
// picture is taken from the screen.
#include <cstdio>
#include <functional>
#include <optional>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include "ui/about_dlg.h"
#include "ui/message_box_dlg.h"
#include "ui/toolkit/modal_hooks.h"
#include "ui/toolkit/window_impl_base.h"

namespace {

// A quiet desktop behind the windows, so their shadows show.
const QColor kBackdrop(0xE6, 0xEA, 0xF0);
constexpr int kPadding = 24;

QPixmap OnBackdrop(const QList<QWidget*>& windows) {
    QRect area;
    for (QWidget* w : windows) area |= w->frameGeometry();
    area.adjust(-kPadding, -kPadding, kPadding, kPadding);
    const qreal dpr = windows.first()->devicePixelRatioF();
    QPixmap canvas(area.size() * dpr);
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(kBackdrop);
    QPainter painter(&canvas);
    for (QWidget* w : windows) painter.drawPixmap(w->pos() - area.topLeft(), w->grab());
    return canvas;
}

// On a real display (xvfb-run), the screen as it shows the windows.
QPixmap FromScreen(const QList<QWidget*>& windows) {
    QRect area;
    for (QWidget* w : windows) area |= w->frameGeometry();
    area.adjust(-kPadding, -kPadding, kPadding, kPadding);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 400) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return windows.first()->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

QPixmap Picture(const QList<QWidget*>& windows) {
    return QGuiApplication::platformName() == QLatin1String("offscreen") ? OnBackdrop(windows) : FromScreen(windows);
}

bool Save(const QPixmap& picture, const QString& folder, const QString& name) {
    const QString path = folder + '/' + name;
    if (!picture.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Runs show() with a hook that saves the modal window it opens (over extra
// windows behind it, if any) and closes it with code 2.
bool Capture(const QString& folder, const QString& name, const std::function<void()>& show,
             const QList<QWidget*>& behind = {}) {
    bool saved = false;
    SetModalAnswerHook([&](WindowImplBase& window) -> std::optional<int> {
        QList<QWidget*> windows = behind;
        windows.append(window.GetHWND());
        saved = Save(Picture(windows), folder, name);
        return 2;
    });
    show();
    SetModalAnswerHook(nullptr);
    return saved;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) return 1;

    bool ok = true;
    ok &= Capture(folder, QStringLiteral("message_box_ok.png"), [] {
        ShowMessageBox(nullptr, QStringLiteral("Export"), QStringLiteral("Exporting succeeded."), MB_OK);
    });
    ok &= Capture(folder, QStringLiteral("message_box_ok_cancel.png"), [] {
        ShowMessageBox(nullptr, QStringLiteral("Confirmation"),
                       QStringLiteral("If you change the network interface card, Fennick will automatically restart."),
                       MB_OKCANCEL);
    });
    ok &= Capture(folder, QStringLiteral("message_box_yes_no.png"), [] {
        ShowMessageBox(nullptr, QStringLiteral("Update"),
                       QStringLiteral("Are you sure you want to update this device?"), MB_YESNO);
    });
    ok &= Capture(folder, QStringLiteral("message_box_long_text.png"), [] {
        ShowMessageBox(nullptr, QStringLiteral("Confirmation"),
                       QStringLiteral("The configuration is not completed. Are you sure you want to close the pop-up "
                                      "window? Devices that were already sent their settings keep them."),
                       MB_YESNO);
    });
    ok &= Capture(folder, QStringLiteral("about.png"), [] {
        CAboutDlg about(nullptr);
        about.DoModal();
    });

    // A box over a window it masks: the about box stands in for the parent.
    CAboutDlg parent(nullptr);
    if (parent.Create(nullptr, QString(), UI_WND_DIALOG, true)) {
        parent.CenterWindow();
        QWidget* parentWindow = parent.GetHWND();
        ok &= Capture(folder, QStringLiteral("mask_over_parent.png"),
                      [parentWindow] {
                          ShowMessageBox(parentWindow, QStringLiteral("Confirmation"),
                                         QStringLiteral("This file already exists, are you sure you want to cover it?"),
                                         MB_YESNO);
                      },
                      {parentWindow});
    } else {
        ok = false;
    }
    return ok ? 0 : 1;
}
