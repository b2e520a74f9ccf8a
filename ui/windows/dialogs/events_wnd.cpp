/*
 * Hosts a CEventWatch, built from the given services and options, in a window of its own. The
 * window shows the lines the watch produces in the text box of EventsWnd.ui or, if that layout
 * fails, in a read-only box built here. A timer at CEventWatch::TICK_MS calls OnTick, which
 * appends each line the watch returns. The box's block limit drops the oldest lines beyond
 * CEventWatch::MAX_LINES.
 */
#include "ui/windows/dialogs/events_wnd.h"

#include <QVBoxLayout>

#include "shell/log.h"
#include "ui/toolkit/dialog_builder.h"

CEventsWnd::CEventsWnd(QWidget* parent, EVENT_WATCH_SERVICES_T services, CConflictWatch::OPTIONS_T options)
    : QWidget(parent, Qt::Window), m_watch(std::move(services), std::move(options)) {
    setObjectName(QStringLiteral("events_wnd"));
    setWindowTitle(QStringLiteral("Events"));
    setAccessibleName(QStringLiteral("Events"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    CDialogBuilder builder;
    if (QWidget* content = builder.Create(QStringLiteral("EventsWnd.ui"), nullptr, nullptr, this)) {
        layout->addWidget(content);
        // m_text stays null when the layout has no text_events, which sends construction into the
        // fallback below.
        m_text = content->findChild<QPlainTextEdit*>(QStringLiteral("text_events"));
    }
    // Without its layout the window still lists the events.
    if (!m_text) {
        LogError(L"%s: the layout EventsWnd.ui did not load (%ls).", L"CEventsWnd",
                 builder.GetLastError().toStdWString().c_str());
        m_text = new QPlainTextEdit(this);
        m_text->setReadOnly(true);
        m_text->setAccessibleName(QStringLiteral("Events, newest last"));
        layout->addWidget(m_text);
    }
    // Once the count passes the limit, the oldest blocks are discarded, so the newest line stays
    // last.
    m_text->setMaximumBlockCount(static_cast<int>(CEventWatch::MAX_LINES));
    resize(760, 360);
    connect(&m_timer, &QTimer::timeout, this, &CEventsWnd::OnTick);
    m_timer.start(CEventWatch::TICK_MS);
    // Called once now so events already waiting appear without a full tick's delay.
    OnTick();
}

void CEventsWnd::OnTick() {
    for (const std::wstring& line : m_watch.OnTick()) {
        // m_text is a QPointer, so the check also covers a text box destroyed while the timer
        // still runs.
        if (m_text) m_text->appendPlainText(QString::fromStdWString(line));
    }
}

QString CEventsWnd::Text() const { return m_text ? m_text->toPlainText() : QString(); }
