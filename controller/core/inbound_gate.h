#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

// Keeps datagrams that no key opens from crowding genuine answers out of the
// controller's queue. Asked on the receive thread before a record is queued,
// told by the worker what became of each record:
// - a source (its MAC) whose last `failuresToSuppress` payloads all failed,
//   none opening in between, is suppressed for `suppressFor`; its datagrams
//   are dropped before the queue and counted; after the pause one more
//   failure suppresses it again, one payload that opens clears it;
// - a source none of whose payloads has opened yet is "unvetted": the queue
//   gives unvetted records only a small share of its room (CControl), so a
//   flood from ever-changing sources cannot fill it either.
// Discovery answers always pass as vetted: they are what the tool asked every
// device for, they open with the one discovery key (no key search), and a
// device whose earlier messages failed must still be found. Which payloads
// open never changes: a record that reaches the worker is handled as before.
enum class InboundLane { Vetted, Unvetted, Suppressed };

// What the worker made of a record: a payload that opened, one that did not
// (or was refused), or a message that carries nothing to open.
enum class InboundOutcome { Opened, Refused, Neutral };

struct INBOUND_GATE_LIMITS_T {
    int failuresToSuppress = 8;
    std::chrono::milliseconds suppressFor{2000};
    size_t failingSources = 8192;  // sources with failures remembered (oldest forgotten first)
    size_t vettedSources = 65536;  // sources whose payloads opened, remembered
};

class CInboundGate {
public:
    using Clock = std::chrono::steady_clock;

    // Receive thread: the lane of a record from `sourceMac` carrying message
    // `messageId` (-1 when its header is unreadable). Suppressed records are counted.
    InboundLane Classify(const uint8_t sourceMac[6], int messageId);
    // Worker: the outcome of a record from `sourceMac`.
    void NoteOutcome(const uint8_t sourceMac[6], InboundOutcome outcome);
    // An unvetted record the queue had no room for.
    void CountRefusedUnvetted() { m_refusedUnvetted.fetch_add(1, std::memory_order_relaxed); }

    // Records dropped before the queue: from suppressed sources, and unvetted
    // ones beyond their share. Any thread.
    uint64_t Suppressed() const { return m_suppressed.load(std::memory_order_relaxed); }
    uint64_t RefusedUnvetted() const { return m_refusedUnvetted.load(std::memory_order_relaxed); }
    uint64_t Dropped() const { return Suppressed() + RefusedUnvetted(); }

    void SetLimits(const INBOUND_GATE_LIMITS_T& limits);
    // Time source for tests (null: the steady clock).
    void SetClock(std::function<Clock::time_point()> clock);
    // Forgets every source and zeroes the counters.
    void Reset();

private:
    // A map that forgets its oldest half when full: the entries of the
    // previous generation go when the current one fills again, so memory stays
    // bounded whatever the number of sources, and an entry in use moves forward.
    template <typename Value>
    class CTwoGenerationMap {
    public:
        void SetCapacity(size_t capacity) { m_half = capacity / 2 > 0 ? capacity / 2 : 1; }
        Value* Find(uint64_t key) {
            if (auto found = m_current.find(key); found != m_current.end()) return &found->second;
            auto old = m_previous.find(key);
            if (old == m_previous.end()) return nullptr;
            Value value = old->second;
            m_previous.erase(old);
            return &Insert(key, value);
        }
        Value& Get(uint64_t key) {
            if (Value* found = Find(key)) return *found;
            return Insert(key, Value{});
        }
        void Erase(uint64_t key) {
            m_current.erase(key);
            m_previous.erase(key);
        }
        void Clear() {
            m_current.clear();
            m_previous.clear();
        }

    private:
        Value& Insert(uint64_t key, const Value& value) {
            if (m_current.size() >= m_half) {
                m_previous = std::move(m_current);
                m_current = {};
            }
            return m_current.emplace(key, value).first->second;
        }
        size_t m_half = 1;
        std::unordered_map<uint64_t, Value> m_current;
        std::unordered_map<uint64_t, Value> m_previous;
    };

    struct FAILING_T {
        int failures = 0;
        Clock::time_point suppressedUntil{};
    };

    Clock::time_point Now() const { return m_clock ? m_clock() : Clock::now(); }
    void ApplyCapacities();

    std::mutex m_lock;  // guards everything below but the counters
    INBOUND_GATE_LIMITS_T m_limits;
    std::function<Clock::time_point()> m_clock;
    CTwoGenerationMap<FAILING_T> m_failing;
    CTwoGenerationMap<bool> m_vetted;
    bool m_capacitiesSet = false;
    std::atomic<uint64_t> m_suppressed{0};
    std::atomic<uint64_t> m_refusedUnvetted{0};
};
