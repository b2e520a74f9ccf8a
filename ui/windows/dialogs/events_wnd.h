#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "ui/logic/event_watch.h"

// The Events window: while it is open, each round of the main window's
// discovery goes through the conflict watch and each event it finds is one
// line (newest last, the newest 1,000 kept).
// It is a window of its own beside the main window, which opens it and
// raises it again; closing it ends the watch. Its timer runs on the window's
// thread; nothing here is called from another thread.
class CEventsWnd : public QWidget {
    Q_OBJECT
public:
    CEventsWnd(QWidget* parent, EVENT_WATCH_SERVICES_T services, CConflictWatch::OPTIONS_T options);

    // Looks for a round ended (the timer's; tests call it directly).
    void OnTick();
    QString Text() const;
    const CEventWatch& Watch() const { return m_watch; }

private:
    CEventWatch m_watch;
    QPointer<QPlainTextEdit> m_text;
    QTimer m_timer;
};
