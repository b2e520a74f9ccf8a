/*
 * Polls the last ended round on each tick and passes each new round once to the conflict watch,
 * turning its events into log lines.
 */
#include "ui/logic/event_watch.h"

CEventWatch::CEventWatch(EVENT_WATCH_SERVICES_T services, CConflictWatch::OPTIONS_T options)
    : m_services(std::move(services)), m_watch(std::move(options)) {}

std::vector<std::wstring> CEventWatch::OnTick() {
    std::vector<std::wstring> added;
    std::shared_ptr<const ENDED_ROUND_T> round = m_services.lastRound ? m_services.lastRound() : nullptr;
    // Comparing pointers means one round object is never fed twice, however many ticks pass before
    // the next one ends.
    if (!round || round == m_last) return added;
    m_last = round;
    for (const WATCH_EVENT_T& event : m_watch.OnRound(round->round, round->contested, round->time)) {
        added.push_back(WatchEventText(event));
        m_lines.push_back(added.back());
        if (m_lines.size() > MAX_LINES) m_lines.pop_front();
    }
    return added;
}
