#include "ui/main/lost_answers_notice.h"

std::wstring CLostAnswersNotice::OnTick(uint64_t totalDropped) {
    // The counters only grow; a smaller total means they were started anew
    // (the capture reopened), which is no loss of its own.
    const uint64_t lost = totalDropped > m_lastTotal ? totalDropped - m_lastTotal : 0;
    m_lastTotal = totalDropped;
    if (lost > 0) {
        m_lostShown = m_ticksLeft > 0 ? m_lostShown + lost : lost;
        m_ticksLeft = HOLD_TICKS;
    } else if (m_ticksLeft > 0) {
        --m_ticksLeft;
    }
    if (m_ticksLeft == 0) return {};
    return std::to_wstring(m_lostShown) + (m_lostShown == 1 ? L" answer" : L" answers") +
           L" lost: the list may be incomplete";
}
