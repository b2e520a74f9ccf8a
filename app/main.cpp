#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QIcon>

#include "shell/notice.h"
#include "shell/single_instance.h"
#include "ui/windows/main/main_wnd.h"
#include "ui/windows/common/notice_handler.h"
#include "ui/toolkit/control_ui.h"

int main(int argc, char* argv[]) {
    // Answered before anything else, so it never reaches a running copy.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("fennick %s\n", FENNICK_VERSION_TEXT);
        return 0;
    }
    // One running copy: a second start brings the first to the front and ends here.
    if (!CheckSingleInstance()) return 0;
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Fennick"));
    // The desktop entry's name, so a desktop matches the window to its entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.fennick"));
    QApplication::setWindowIcon(QIcon(GetSkinFolder() + QStringLiteral("img/icon.png")));
    InstallNoticeHandler();

    // The main window marks itself as the running copy's at the end of its
    // init; the program ends when it closes, with a failure code when the
    // core could not start.
    int exitCode = 0;
    {
        CMainWnd window;
        window.Run();
        exitCode = window.ExitCode();
    }

    SetNoticeHook(nullptr);
    return exitCode;
}
