/*
 * Shows the Events window: a read-only, unwrapped text log fed by a CEventWatch on a repeating
 * timer. Each tick asks the watch for the lines of rounds ended since the last tick and appends
 * them to the view.
 */
#include "ui/events_wnd.h"

#include <QLabel>
#include <QVBoxLayout>

CEventsWnd::CEventsWnd(QWidget* parent, EVENT_WATCH_SERVICES_T services, CConflictWatch::OPTIONS_T options)
    : QWidget(parent, Qt::Window), m_watch(std::move(services), std::move(options)) {
    setObjectName(QStringLiteral("events_wnd"));
    setWindowTitle(QStringLiteral("Events"));
    setAccessibleName(QStringLiteral("Events"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("While this window is open the network is searched every quarter second. Shared addresses, "
                       "moved devices, factory-default and link-local addresses, missing devices and contested "
                       "identities are listed as they happen, newest last."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("text_events"));
    m_text->setAccessibleName(QStringLiteral("Events, newest last"));
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Capping the view's blocks at MAX_LINES keeps the visible log as long as the watch's own
    // deque, dropping the oldest lines first.
    m_text->setMaximumBlockCount(static_cast<int>(CEventWatch::MAX_LINES));
    layout->addWidget(m_text);
    resize(760, 360);
    connect(&m_timer, &QTimer::timeout, this, &CEventsWnd::OnTick);
    m_timer.start(CEventWatch::TICK_MS);
    // A tick right away shows a round that had already ended when the window opened, without
    // waiting for the first timeout.
    OnTick();
}

void CEventsWnd::OnTick() {
    for (const std::wstring& line : m_watch.OnTick()) {
        if (m_text) m_text->appendPlainText(QString::fromStdWString(line));
    }
}

QString CEventsWnd::Text() const { return m_text ? m_text->toPlainText() : QString(); }
