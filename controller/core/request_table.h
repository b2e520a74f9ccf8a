#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "controller/core/request_clock.h"
#include "protocol/msg_records.h"

// What an outstanding request waits for, and so how its answer is matched:
// configuration reports and update acknowledgements by the device key of
// their sender, authentication answers by the identifier the request carried.
// An acknowledgement's MsgID and MsgCRC play no part: devices do not fill
// them in a way that tells two updates apart.
// BootUp: a device's start-up message (it carries nothing; only its arrival
// from the device counts).
enum class ReplyKind { Report, UpdateAck, Authentication, BootUp };

// One answer as the worker parsed it; only the part of its kind is filled.
struct REPLY_T {
    std::vector<std::wstring> items;  // a report's key=value items, in slot order
    ACK_MSG_T ack{};
    COMMON_ACK_T auth{};
};

// The requests that wait for an answer, many at once: each is entered before
// its first frame leaves (so an answer handled at once is not missed), is
// answered by the first reply of its kind and key, and is removed by its
// owner. A reply of another kind never answers it, and a reply that answers
// nothing is dropped and counted. Any thread; the worker delivers.
class CRequestTable {
public:
    using Id = uint64_t;  // 0 is no request
    using TimePoint = CRequestClock::TimePoint;
    // A bound on what callers may hold outstanding at once; Add refuses more.
    static constexpr size_t MAX_OUTSTANDING = 1u << 16;

    // The clock every wait uses (null: the steady clock).
    void SetClock(CRequestClock* clock);
    CRequestClock& Clock();
    TimePoint Now() { return Clock().Now(); }

    // 0 when the table is full.
    [[nodiscard]] Id Add(ReplyKind kind, const std::wstring& key);
    void Remove(Id id);
    // Worker: answers every unanswered request of this kind and key; false
    // when none was waiting (the reply is dropped).
    bool Deliver(ReplyKind kind, const std::wstring& key, const REPLY_T& reply);

    bool IsAnswered(Id id);
    std::optional<REPLY_T> ReplyOf(Id id);
    // Blocks until every one of `ids` is answered (true) or `until` passes.
    bool WaitAll(const std::vector<Id>& ids, TimePoint until);

    size_t Outstanding();
    // Replies that matched no unanswered request (late, duplicate or unasked).
    uint64_t Unmatched() const { return m_unmatched.load(std::memory_order_relaxed); }

private:
    struct ENTRY_T {
        ReplyKind kind;
        std::wstring key;
        bool answered = false;
        REPLY_T reply;
    };
    using KEY_T = std::pair<ReplyKind, std::wstring>;
    bool AllAnsweredLocked(const std::vector<Id>& ids) const;

    std::atomic<CRequestClock*> m_clock{nullptr};
    std::mutex m_lock;  // guards the entries and the index
    std::condition_variable m_answered;
    Id m_nextId = 1;
    std::unordered_map<Id, ENTRY_T> m_entries;
    std::map<KEY_T, std::vector<Id>> m_waiting;  // unanswered entries by kind and key
    std::atomic<uint64_t> m_unmatched{0};
};
