/*
 * A held sort is only a flag: the next sort that is let through, or the pointer leaving, clears
 * it.
 */
#include "ui/logic/sort_hold.h"

bool CSortHold::MaySort(Cause cause) {
    if (cause == Cause::Tick && m_pointerInside) {
        m_pending = true;
        return false;
    }
    // A sort that runs now also covers the one that waited.
    m_pending = false;
    return true;
}

bool CSortHold::OnPointerLeave() {
    m_pointerInside = false;
    const bool due = m_pending;
    m_pending = false;
    return due;
}
