#include "ui/logic/event_watch.h"

CEventWatch::CEventWatch(EVENT_WATCH_SERVICES_T services, CConflictWatch::OPTIONS_T options)
    : m_services(std::move(services)), m_watch(std::move(options)) {}

std::vector<std::wstring> CEventWatch::OnTick() {
    std::vector<std::wstring> added;
    if (!m_started) {
        m_started = true;
        m_roundStart = m_services.discoveryRound ? m_services.discoveryRound() : 0;
    } else if (++m_ticks >= ROUND_TICKS) {
        m_ticks = 0;
        // The answers to this round's requests (numbered after its start).
        std::vector<DEVICE_ITEM_T> heard;
        if (m_services.heardSince) m_services.heardSince(m_roundStart + 1, heard);
        m_roundStart = m_services.discoveryRound ? m_services.discoveryRound() : 0;
        const WATCH_CONTESTED_T contested = m_services.contested ? m_services.contested() : WATCH_CONTESTED_T{};
        const auto now = m_services.now ? m_services.now() : std::chrono::system_clock::now();
        for (const WATCH_EVENT_T& event : m_watch.OnRound(heard, contested, now)) {
            added.push_back(WatchEventText(event));
            m_lines.push_back(added.back());
            if (m_lines.size() > MAX_LINES) m_lines.pop_front();
        }
    }
    if (m_services.discover) {
        // Devices read one form or both: one request in each.
        m_services.discover();
        m_services.discover();
    }
    return added;
}
