#pragma once

// When the device list may be put in order. A sort the user did not ask for
// (a tick brought new or changed rows) waits while the pointer is over the
// list, so that no row moves under a pointer about to click it: the click
// must open the device the user aimed at. The sort that waited runs when the
// pointer leaves. A sort the user asks for (a sort button, a list emptied and
// filled again) runs at once.
class CSortHold {
public:
    enum class Cause { Tick, User };

    // True when the list is to be sorted now; false when the sort waits.
    bool MaySort(Cause cause);
    void OnPointerEnter() { m_pointerInside = true; }
    // True when a sort waited: it is due now.
    bool OnPointerLeave();
    bool IsPending() const { return m_pending; }

private:
    bool m_pointerInside = false;
    bool m_pending = false;
};
