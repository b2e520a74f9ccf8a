/*
 * Tests the controller singleton's event queue: posting, draining with ProcessEvents, routing by
 * event class, the byte bound, the backlog marks and drop accounting. SetUp stops the worker
 * threads and installs a dispatch observer that records each dispatched event in a mutex-guarded
 * vector. A test can then drain the queue itself, or start the threads and wait. The onSeen hook
 * lets a test act inside a dispatch, for example by posting again or requesting a stop. Every test
 * shares one controller, so counters are compared as differences from a snapshot taken first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cwchar>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "controller/core/control.h"
#include "protocol/msg_packet.h"
#include "shell/manual_reset_event.h"
#include "tests/transport/lab.h"

namespace {

// Only the class bits are set, so the low 16 bits are free: posters put their index there, and
// Drain uses 0xFFFF as its marker.
constexpr int EVENT_TEST = 0x50000;  // a class without a handler

// One dispatch as the observer saw it: data is copied only for the test class, with param2 as its
// length, while hadData records only whether a pointer came at all.
struct Seen {
    int code;
    int param1;
    int param2;
    std::vector<uint8_t> data;
    bool hadData;
    EventRoute route;
};

// Records what the worker dispatches; the threads are stopped around each test
// so the test can drain the queue itself where order must be deterministic.
class ControlQueueTest : public ::testing::Test {
protected:
    // The order matters: stop the threads so nothing dispatches concurrently, then clear the
    // observer so leftovers from earlier tests are drained unrecorded, and only then start
    // recording.
    void SetUp() override {
        control = CControl::GetInstance();
        control->StopThreads();
        control->SetDispatchObserver(nullptr);
        Drain();
        // The observer runs on whichever thread dispatches, the worker once threads are started,
        // so recording takes the mutex; onSeen is called while it is held, so a hook must not call
        // Snapshot.
        control->SetDispatchObserver([this](int code, int p1, int p2, const uint8_t* data, EventRoute route) {
            std::lock_guard<std::mutex> lock(mutex);
            Seen s{code, p1, p2, {}, data != nullptr, route};
            // Test events that carry data must pass their length as param2, as the data test does
            // with 4; other classes, such as socket packets, are recorded without their bytes.
            if (data != nullptr && (code & EVENT_CLASS_MASK) == EVENT_TEST) s.data.assign(data, data + p2);
            seen.push_back(std::move(s));
            if (onSeen) onSeen(seen.back());
        });
    }
    // Teardown repeats SetUp's order so the next test starts with an empty queue and no observer.
    void TearDown() override {
        control->StopThreads();
        control->SetDispatchObserver(nullptr);
        Drain();
    }
    // Empties whatever is queued (a marker post guarantees ProcessEvents returns).
    void Drain() {
        control->PostEvent(EVENT_TEST | 0xFFFF, 0, 0, nullptr, 0);
        control->ProcessEvents();
    }
    // Returns a copy taken under the lock, so the test can inspect it while the worker may still
    // be appending.
    std::vector<Seen> Snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }

    CControl* control = nullptr;
    std::mutex mutex;
    std::vector<Seen> seen;
    // Optional per-test reaction, called for each recorded event inside the observer.
    std::function<void(const Seen&)> onSeen;
};

}  // namespace

// Event 99 is posted while event 1 is being dispatched, so it queues behind 2 and 3, and the same
// ProcessEvents call still reaches it: the order is 1, 2, 3, 99.
TEST_F(ControlQueueTest, EventsPostedByAHandlerComeAfterThoseAlreadyWaiting) {
    onSeen = [this](const Seen& s) {
        if (s.param1 == 1) control->PostEvent(EVENT_TEST, 99, 0, nullptr, 0);
    };
    // PostEvent returns 0 when the event is accepted.
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(control->PostEvent(EVENT_TEST, i, 0, nullptr, 0), 0);
    control->ProcessEvents();
    std::vector<int> order;
    for (const Seen& s : Snapshot()) order.push_back(s.param1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 99}));
}

TEST_F(ControlQueueTest, DataIsCopiedOnlyForAPointerAndAPositiveLength) {
    uint8_t bytes[4] = {1, 2, 3, 4};
    // The bytes are copied at post time, so the later write of 0xEE to bytes[0] must not show in
    // the first event.
    control->PostEvent(EVENT_TEST, 1, 4, bytes, 4);
    bytes[0] = 0xEE;  // the poster may reuse its buffer at once
    // A pointer with length 0, and a null pointer with length 5, must both arrive without data.
    control->PostEvent(EVENT_TEST, 2, 0, bytes, 0);
    control->PostEvent(EVENT_TEST, 3, 0, nullptr, 5);
    control->ProcessEvents();
    const std::vector<Seen> s = Snapshot();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].data, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_FALSE(s[1].hadData);
    EXPECT_FALSE(s[2].hadData);
}

TEST_F(ControlQueueTest, EventsAreRoutedByTheirClassAlone) {
    MSG_PACKET_T packet{};
    // A boot-up notice: handled by the socket handler with log lines only.
    const uint8_t header[10] = {0xBC, 0xDE, 0, 0, 0x04, 0x09, 0, 10, 0, 0};
    memcpy(packet.byMsg, header, sizeof header);
    packet.nMsgLen = 10;
    // Routing depends only on code & EVENT_CLASS_MASK: 0x10000 and 0x1FFFF both go to the timer
    // handler whatever the low bits are, and 0x50000 goes nowhere.
    control->PostEvent(0x20005, 0, 0, &packet, sizeof packet);
    control->PostEvent(0x10000, 0, 0, nullptr, 0);
    control->PostEvent(0x50000, 0, 0, nullptr, 0);
    control->PostEvent(0x1FFFF, 7, 0, nullptr, 0);
    control->ProcessEvents();
    const std::vector<Seen> s = Snapshot();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].route, EventRoute::Socket);
    EXPECT_TRUE(s[0].hadData);
    EXPECT_EQ(s[1].route, EventRoute::Timer);
    EXPECT_EQ(s[2].route, EventRoute::None);
    EXPECT_EQ(s[3].route, EventRoute::Timer);
    EXPECT_EQ(s[3].param1, 7);
}

// Four threads each post 2000 events, with the poster index in the low code bits and a running
// count in param1. Order is checked per poster only, because events from different posters may
// interleave freely.
TEST_F(ControlQueueTest, WorkerKeepsEachPostersOrderAndMissesNoWakeUp) {
    constexpr int POSTERS = 4;
    constexpr int PER_POSTER = 2000;
    CManualResetEvent allSeen;
    std::atomic<int> count{0};
    onSeen = [&](const Seen& s) {
        // The 8000th test event sets the flag; if a wake-up were missed, events would sit queued
        // and the 30-second wait would fail with the count reached.
        if ((s.code & EVENT_CLASS_MASK) == EVENT_TEST && ++count == POSTERS * PER_POSTER) allSeen.Set();
    };
    control->StartThreads();
    std::vector<std::thread> posters;
    for (int t = 0; t < POSTERS; ++t) {
        posters.emplace_back([this, t] {
            for (int i = 0; i < PER_POSTER; ++i) {
                control->PostEvent(EVENT_TEST | t, i, 0, nullptr, 0);
                if (i % 97 == 0) std::this_thread::yield();  // let the worker drain and reset in between
            }
        });
    }
    for (std::thread& p : posters) p.join();
    ASSERT_TRUE(allSeen.WaitFor(std::chrono::seconds(30))) << "events lost: " << count.load();
    control->StopThreads();

    // map::operator[] starts each poster at 0, so the first event must carry param1 0; the final
    // check for 2000 proves that none was missing or repeated.
    std::map<int, int> next;
    for (const Seen& s : Snapshot()) {
        if ((s.code & EVENT_CLASS_MASK) != EVENT_TEST) continue;  // timer events interleave
        const int poster = s.code & 0xFFFF;
        EXPECT_EQ(s.param1, next[poster]) << "poster " << poster;
        next[poster] = s.param1 + 1;
    }
    for (int t = 0; t < POSTERS; ++t) EXPECT_EQ(next[t], PER_POSTER);
}

TEST_F(ControlQueueTest, HeartbeatPostsATimerEventAtOnceAndThreadsStop) {
    CManualResetEvent timerSeen;
    onSeen = [&](const Seen& s) {
        if (s.route == EventRoute::Timer) timerSeen.Set();
    };
    // Starting the threads posts a timer event straight away, so one must be dispatched well
    // within the 10-second wait.
    control->StartThreads();
    EXPECT_TRUE(control->ThreadsRunning());
    EXPECT_TRUE(timerSeen.WaitFor(std::chrono::seconds(10)));
    control->StopThreads();
    EXPECT_FALSE(control->ThreadsRunning());
    // A post after the stop is kept for the next drain, not lost.
    control->PostEvent(EVENT_TEST, 5, 0, nullptr, 0);
    control->ProcessEvents();
    EXPECT_EQ(Snapshot().back().param1, 5);
}

// The stop token is checked between events: the stop is requested during the first dispatch, so
// event 1 finishes and 2 and 3 stay queued until a call without a token drains them in order.
TEST_F(ControlQueueTest, AStopIsSeenBetweenEventsAndTheRestStaysQueued) {
    std::stop_source stop;
    onSeen = [&](const Seen& s) {
        if (s.param1 == 1) stop.request_stop();
    };
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(control->PostEvent(EVENT_TEST, i, 0, nullptr, 0), 0);
    control->ProcessEvents(stop.get_token());
    ASSERT_EQ(Snapshot().size(), 1u);
    EXPECT_EQ(control->GetQueueStats().queuedEvents, 2u);
    control->ProcessEvents();
    const auto s = Snapshot();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1].param1, 2);
    EXPECT_EQ(s[2].param1, 3);
    EXPECT_EQ(control->GetQueueStats().queuedEvents, 0u);
}

// Each accepted event counts its data plus sizeof(EVENT_T) against QUEUE_BYTE_LIMIT; a refused
// post returns non-zero, is counted as dropped at the same cost, and leaves nothing queued.
TEST_F(ControlQueueTest, TheQueueIsBoundedInBytesAndCountsWhatItDrops) {
    const std::vector<uint8_t> big(sizeof(MSG_PACKET_T), 0xAB);
    const QUEUE_STATS_T before = control->GetQueueStats();
    int accepted = 0;
    int refused = 0;
    for (int i = 0; i < 10000; ++i) {
        if (control->PostEvent(EVENT_TEST, i, static_cast<int>(big.size()), big.data(), static_cast<int>(big.size())) ==
            0) {
            ++accepted;
        } else {
            ++refused;
        }
    }
    const QUEUE_STATS_T full = control->GetQueueStats();
    EXPECT_LE(full.queuedBytes, CControl::QUEUE_BYTE_LIMIT);
    EXPECT_EQ(full.queuedEvents, static_cast<size_t>(accepted));
    EXPECT_GT(refused, 0);
    // Refusal starts only when one more record would cross the limit, so the full queue lies
    // within one record of it.
    EXPECT_GT(full.queuedBytes + sizeof(MSG_PACKET_T) + sizeof(EVENT_T), CControl::QUEUE_BYTE_LIMIT);
    EXPECT_EQ(full.droppedEvents - before.droppedEvents, static_cast<uint64_t>(refused));
    EXPECT_EQ(full.droppedBytes - before.droppedBytes, static_cast<uint64_t>(refused) * (big.size() + sizeof(EVENT_T)));

    // Draining makes room again, and what was kept arrives whole and in order.
    control->ProcessEvents();
    const auto s = Snapshot();
    ASSERT_EQ(s.size(), static_cast<size_t>(accepted));
    EXPECT_EQ(s.front().param1, 0);
    EXPECT_EQ(s.back().param1, accepted - 1);
    EXPECT_EQ(s.back().data, big);
    EXPECT_EQ(control->GetQueueStats().queuedBytes, 0u);
    // After the drain, a record of the same size is accepted again.
    EXPECT_EQ(control->PostEvent(EVENT_TEST, 1, 0, big.data(), static_cast<int>(big.size())), 0);
}

// The queue says it is behind above its high mark and caught up below its low
// one, and only then.
TEST_F(ControlQueueTest, BehindAboveTheHighMarkUntilBelowTheLowOne) {
    std::vector<size_t> behindAt;  // queued bytes at each dispatch while behind
    onSeen = [&](const Seen&) {
        if (control->Behind()) behindAt.push_back(control->GetQueueStats().queuedBytes);
    };
    const std::vector<uint8_t> record(4096, 0x5A);
    const size_t each = record.size() + sizeof(EVENT_T);
    size_t posted = 0;
    // Posts 4096-byte records until Behind reports true; the assertion bounds the loop at one
    // record past the high mark.
    while (!control->Behind()) {
        ASSERT_EQ(control->PostEvent(EVENT_TEST, 0, 0, record.data(), static_cast<int>(record.size())), 0);
        posted += each;
        ASSERT_LE(posted, CControl::BACKLOG_HIGH_BYTES + each) << "never behind";
    }
    EXPECT_GT(posted, CControl::BACKLOG_HIGH_BYTES);
    control->ProcessEvents();
    EXPECT_FALSE(control->Behind());
    ASSERT_FALSE(behindAt.empty());
    // Still behind down to the low mark, caught up once below it.
    EXPECT_GE(behindAt.back(), CControl::BACKLOG_LOW_BYTES);
    EXPECT_LT(behindAt.back(), CControl::BACKLOG_LOW_BYTES + each);
}

TEST_F(ControlQueueTest, ARecordQueuedByItsUsedBytesArrivesWholeWithAZeroedTail) {
    // The braces zero the whole packet, so its unused tail is zero and must arrive as zero after
    // the trimmed copy.
    MSG_PACKET_T packet{};
    wcscpy(packet.szPeerIP, L"192.0.2.9");
    packet.nPeerPort = 8500;
    packet.nMsgLen = 3;
    packet.byMsg[0] = 0xBC;
    packet.byMsg[1] = 0xDE;
    packet.byMsg[2] = 7;
    std::vector<uint8_t> arrived;
    // This observer replaces the fixture's, so only the socket packet's bytes are captured here,
    // copied at full packet size.
    control->SetDispatchObserver([&](int code, int, int, const uint8_t* data, EventRoute) {
        if ((code & EVENT_CLASS_MASK) == EVENT_SOCKET && data != nullptr) arrived.assign(data, data + sizeof packet);
    });
    const QUEUE_STATS_T before = control->GetQueueStats();
    ASSERT_EQ(control->PostPacket(packet), 0);
    // Queued at the record's used size, not the whole 4 KiB area.
    EXPECT_EQ(control->GetQueueStats().queuedBytes - before.queuedBytes,
              sizeof(EVENT_T) + offsetof(MSG_PACKET_T, byMsg) + 3);
    control->ProcessEvents();
    ASSERT_EQ(arrived.size(), sizeof packet);
    EXPECT_EQ(memcmp(arrived.data(), &packet, sizeof packet), 0);
}

TEST_F(ControlQueueTest, RefusedEventsAreCountedAndLoggedByTheNextTick) {
    ASSERT_TRUE(CLogCapture::Instance().Ready());
    // A tick first logs any refusals left over from earlier tests, so the capture afterwards holds
    // only this test's message.
    control->OnTimer(0);  // what earlier tests lost is already logged
    CLogCapture::Instance().Clear();
    // Forty 1 MiB records are more than the byte limit allows, so some posts must be refused and
    // counted in GetDropCounts().queue.
    const std::vector<uint8_t> big(1 << 20, 1);
    const DROP_COUNTS_T before = control->GetDropCounts();
    uint64_t refused = 0;
    for (int i = 0; i < 40; ++i) {
        if (control->PostEvent(EVENT_TEST, i, 0, big.data(), static_cast<int>(big.size())) != 0) ++refused;
    }
    ASSERT_GT(refused, 0u);
    EXPECT_EQ(control->GetDropCounts().queue - before.queue, refused);
    control->OnTimer(0);
    // The tick reports the number of refusals since the last check, with singular or plural
    // wording to match.
    EXPECT_TRUE(CLogCapture::Instance().WaitFor(L"CControl::OnTimer: answers may be missing: " +
                                                std::to_wstring(refused) + (refused == 1 ? L" answer" : L" answers") +
                                                L" refused by the full queue since the last check."));
    // A quiet second writes nothing.
    control->ProcessEvents();
    // After a drain with no new refusals, the next tick must log nothing within the short wait.
    CLogCapture::Instance().Clear();
    control->OnTimer(0);
    EXPECT_FALSE(CLogCapture::Instance().WaitFor(L"answers may be missing", 300));
}
