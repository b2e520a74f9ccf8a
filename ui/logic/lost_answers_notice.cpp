#include "ui/logic/lost_answers_notice.h"

#include "controller/discovery/loss_text.h"

namespace {

// The counters only grow; a smaller total means they were started anew
// (the capture reopened), which is no loss of its own.
uint64_t Grown(uint64_t now, uint64_t before) { return now > before ? now - before : 0; }

}  // namespace

std::wstring CLostAnswersNotice::OnTick(const LOSS_COUNTS_T& totals) {
    const LOSS_COUNTS_T lost{Grown(totals.captureDropped, m_last.captureDropped),
                             Grown(totals.queueRefused, m_last.queueRefused)};
    m_last = totals;
    if (lost.captureDropped + lost.queueRefused > 0) {
        if (m_ticksLeft == 0) m_shown = {};
        m_shown.captureDropped += lost.captureDropped;
        m_shown.queueRefused += lost.queueRefused;
        m_ticksLeft = HOLD_TICKS;
    } else if (m_ticksLeft > 0) {
        --m_ticksLeft;
    }
    if (m_ticksLeft == 0) return {};
    return LossText(m_shown.captureDropped, m_shown.queueRefused) + L": the list may be incomplete";
}
