/*
 * Implements the inbound gate over two bounded maps keyed by the source MAC. Classify runs on the
 * receive thread and NoteOutcome on the worker; both take m_lock and set the map capacities on
 * first use after construction or SetLimits. A Refused outcome counts toward suppression, while an
 * Opened one clears the failures and marks the source vetted.
 */
#include "controller/core/inbound_gate.h"

#include "protocol/msg_packet.h"

namespace {

// Packs the six bytes big-endian into the low 48 bits, e.g. 01:00:5E:08:08:01 gives
// 0x01005E080801, so distinct MACs give distinct keys.
uint64_t MacKey(const uint8_t mac[6]) {
    uint64_t key = 0;
    for (int i = 0; i < 6; ++i) key = (key << 8) | mac[i];
    return key;
}

}  // namespace

void CInboundGate::ApplyCapacities() {
    // Capacities are applied lazily, so a gate that never gets SetLimits still uses the default
    // limits.
    if (m_capacitiesSet) return;
    m_failing.SetCapacity(m_limits.failingSources);
    m_vetted.SetCapacity(m_limits.vettedSources);
    m_capacitiesSet = true;
}

InboundLane CInboundGate::Classify(const uint8_t sourceMac[6], int messageId) {
    // Discovery answers return before the lock and are never counted as suppressed.
    if (messageId == MSG_DISCOVER_ACK) return InboundLane::Vetted;
    const uint64_t key = MacKey(sourceMac);
    std::lock_guard<std::mutex> lock(m_lock);
    ApplyCapacities();
    // A lookup in a two-generation map may move the entry into the current generation. Suppression
    // ends once the clock reaches suppressedUntil.
    if (const FAILING_T* failing = m_failing.Find(key); failing != nullptr && failing->suppressedUntil > Now()) {
        m_suppressed.fetch_add(1, std::memory_order_relaxed);
        return InboundLane::Suppressed;
    }
    return m_vetted.Find(key) != nullptr ? InboundLane::Vetted : InboundLane::Unvetted;
}

void CInboundGate::NoteOutcome(const uint8_t sourceMac[6], InboundOutcome outcome) {
    if (outcome == InboundOutcome::Neutral) return;
    const uint64_t key = MacKey(sourceMac);
    std::lock_guard<std::mutex> lock(m_lock);
    ApplyCapacities();
    if (outcome == InboundOutcome::Opened) {
        m_failing.Erase(key);
        // Get creates the vetted entry when it is missing.
        m_vetted.Get(key) = true;
        return;
    }
    FAILING_T& failing = m_failing.Get(key);
    // The count stops at the threshold. With 8 and 2000 ms, the eighth failure at t pauses the
    // source until t+2000, and a failure at t+2500 pauses it until t+4500.
    if (failing.failures < m_limits.failuresToSuppress) ++failing.failures;
    // Once at the threshold, every further failure starts a new pause.
    if (failing.failures >= m_limits.failuresToSuppress) failing.suppressedUntil = Now() + m_limits.suppressFor;
}

void CInboundGate::SetLimits(const INBOUND_GATE_LIMITS_T& limits) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_limits = limits;
    // The maps are emptied so the new capacities apply from scratch; the counters are kept.
    m_failing.Clear();
    m_vetted.Clear();
    m_capacitiesSet = false;
}

void CInboundGate::SetClock(std::function<Clock::time_point()> clock) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_clock = std::move(clock);
}

void CInboundGate::Reset() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_failing.Clear();
    m_vetted.Clear();
    // Limits and capacities stay as they were; only the remembered sources and counters go.
    m_suppressed = 0;
    m_refusedUnvetted = 0;
}
