/*
 * Turns the registry's running refused total into a notice that adds up what was refused while it
 * shows, and stays for HOLD_TICKS quiet ticks.
 */
#include "ui/logic/registry_full_notice.h"

std::wstring CRegistryFullNotice::OnTick(uint64_t totalRefused, size_t cap) {
    const uint64_t refused = totalRefused > m_lastTotal ? totalRefused - m_lastTotal : 0;
    m_lastTotal = totalRefused;
    if (refused > 0) {
        // A notice that had ended starts its count afresh.
        m_refusedShown = m_ticksLeft > 0 ? m_refusedShown + refused : refused;
        m_ticksLeft = HOLD_TICKS;
    } else if (m_ticksLeft > 0) {
        --m_ticksLeft;
    }
    if (m_ticksLeft == 0) return {};
    return std::to_wstring(m_refusedShown) + (m_refusedShown == 1 ? L" answer" : L" answers") +
           L" from further devices refused: the list is full (" + std::to_wstring(cap) + L" devices)";
}
