/*
 * Runs the controller's event queue. A heartbeat thread posts a timer event each second and the
 * transport posts each captured record, while one worker thread drains the queue and routes each
 * event by its class to OnTimer or OnSocketMsg. Posting is bounded by byte counts kept under
 * m_queueLock: a total limit, a smaller share for unvetted records, and high and low backlog
 * marks. These marks toggle m_behind and the eventfd the transport is given. Init opens the log
 * channel before any thread starts and stops the threads again if the transport fails. The timer
 * logs, each second, drops and unmatched replies that grew since the previous tick.
 */
#include "controller/core/control.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <cstring>
#include <new>
#include <utility>

#include <sys/eventfd.h>
#include <unistd.h>

#include "controller/discovery/loss_text.h"
#include "protocol/msg_header.h"
#include "protocol/msg_packet.h"
#include "protocol/msg_records.h"
#include "shell/comm_control.h"
#include "shell/log.h"
#include "transport/mac_proto_control.h"

EventRoute RouteForCode(int code) {
    // Only the class bits choose the route: code 0x20005 masked with 0xFFFF0000 gives 0x20000, a
    // socket event.
    switch (code & EVENT_CLASS_MASK) {
    case EVENT_TIMER:
        return EventRoute::Timer;
    case EVENT_SOCKET:
        return EventRoute::Socket;
    default:
        return EventRoute::None;
    }
}

CControl* CControl::GetInstance() {
    // A function-local static is initialised once even if threads race to it;
    // the object lives for the process, as the threads that use it do.
    static CControl* instance = new CControl();
    return instance;
}

// The eventfd starts at 1, so it polls readable (caught up) from the start, matching m_behind
// being false; on failure it is -1 and no pressure callback is connected.
CControl::CControl() : m_caughtUpFd(eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CControl::~CControl() { StopThreads(); }

int CControl::Init(START_FAILURE_T* failure) {
    CCommControl* log = CCommControl::GetInstance();
    if (log->Open() != 0) {
        if (failure != nullptr) *failure = {log->Channel().OpenFailure(), false};
        return -1;
    }
    // Threads start before the transport, so the worker is already draining when the first
    // captured record is posted.
    StartThreads();
    ConnectTransport();
    NO_ADAPTER_T noAdapter;
    if (CMacProtoControl::GetInstance()->Init(&noAdapter) != 0) {
        StopThreads();
        if (failure != nullptr) *failure = {noAdapter.notice, noAdapter.captureLibraryMissing};
        return -1;
    }
    LoadModelName();
    ClearDevices();
    LogInfo(L"Init successs.");
    return 0;
}

void CControl::ConnectTransport() {
    CMacProtoControl::GetInstance()->SetPacketSink([this](const MSG_PACKET_T& packet) { PostPacket(packet); });
    // Without an eventfd the transport is not given the pressure callback at all.
    if (m_caughtUpFd >= 0) {
        CMacProtoControl::GetInstance()->SetConsumerPressure([this] { return Behind(); }, m_caughtUpFd);
    }
}

namespace {

// A write adds 1 to the counter so it polls readable; the nonblocking read takes the counter back
// to 0. The queue calls this only when m_behind flips, so the counter moves between 0 and 1.
void SetEventFd(int fd, bool readable) {
    if (fd < 0) return;
    uint64_t value = 1;
    // A failed write or read only leaves the transport to its recheck.
    if (readable) {
        if (write(fd, &value, sizeof value) < 0) return;
    } else if (read(fd, &value, sizeof value) < 0) {
        return;
    }
}

}  // namespace

void CControl::StartThreads() {
    std::lock_guard<std::mutex> lock(m_threadLock);
    // A second call while either thread still exists starts nothing.
    if (m_timerThread.joinable() || m_workerThread.joinable()) return;
    m_timerThread = std::jthread([this](std::stop_token stop) { TimerThreadProc(stop); });
    m_workerThread = std::jthread([this](std::stop_token stop) { WorkThreadProc(stop); });
}

void CControl::StopThreads() {
    std::lock_guard<std::mutex> lock(m_threadLock);
    m_timerThread.request_stop();
    m_workerThread.request_stop();
    m_queueEvent.Set();  // wake the worker so it sees the stop
    if (m_timerThread.joinable()) m_timerThread.join();
    if (m_workerThread.joinable()) m_workerThread.join();
    // Empty jthreads are not joinable, so ThreadsRunning reports stopped and StartThreads may
    // start a new pair.
    m_timerThread = std::jthread();
    m_workerThread = std::jthread();
}

bool CControl::ThreadsRunning() {
    std::lock_guard<std::mutex> lock(m_threadLock);
    return m_timerThread.joinable() && m_workerThread.joinable();
}

void CControl::SetDispatchObserver(DispatchObserver observer) {
    std::lock_guard<std::mutex> lock(m_observerHookLock);
    m_dispatchObserver = std::move(observer);
}

void CControl::TimerThreadProc(std::stop_token stop) {
    std::mutex sleepLock;
    std::condition_variable_any sleeper;
    while (!stop.stop_requested()) {
        // Posts before sleeping, so the first timer event is queued as soon as the thread starts.
        PostEvent(EVENT_TIMER, 0, 0, nullptr, 0);
        std::unique_lock<std::mutex> lock(sleepLock);
        // Sleeps a second, or less when a stop is requested.
        sleeper.wait_for(lock, stop, std::chrono::milliseconds(1000), [] { return false; });
    }
}

void CControl::WorkThreadProc(std::stop_token stop) {
    while (!stop.stop_requested()) ProcessEvents(stop);
}

namespace {

// What one event costs the queue: its bytes and its record.
size_t EventBytes(size_t dataBytes) { return sizeof(EVENT_T) + dataBytes; }

}  // namespace

int CControl::ProcessEvents(std::stop_token stop) {
    // Blocks until a post has set the event; StopThreads sets it too so a waiting worker wakes and
    // sees the stop.
    m_queueEvent.Wait();
    std::unique_lock<std::mutex> lock(m_queueLock);
    while (!m_queue.empty()) {
        if (stop.stop_requested()) return 0;  // the rest stays queued
        EVENT_T event = std::move(m_queue.front());
        m_queue.pop_front();
        // Both byte counts fall by exactly what Enqueue reserved for this event, its record size
        // included.
        m_queuedBytes -= EventBytes(event.data.size());
        if (event.unvetted) m_unvettedBytes -= EventBytes(event.data.size());
        // With the marks at 2 MiB and 1 MiB, a queue that rose past 2 MiB stays behind until it
        // falls under 1 MiB; only then does the eventfd turn readable again.
        if (m_behind.load(std::memory_order_relaxed) && m_queuedBytes < BACKLOG_LOW_BYTES) {
            m_behind.store(false, std::memory_order_relaxed);
            SetEventFd(m_caughtUpFd, true);
        }
        // The lock is released during dispatch so posters are never held up by a slow handler; it
        // is taken again before the next emptiness check.
        lock.unlock();
        // A record queued by its used bytes gets its zeroed tail back here.
        if (RouteForCode(event.code) == EventRoute::Socket && !event.data.empty() &&
            event.data.size() < sizeof(MSG_PACKET_T)) {
            event.data.resize(sizeof(MSG_PACKET_T), 0);
        }
        DispatchEvent(event.code, event.param1, event.param2, event.data.empty() ? nullptr : event.data.data());
        lock.lock();
    }
    // Reset only under the lock, after finding the queue empty under it, so a
    // post between the last check and the reset cannot be lost.
    m_queueEvent.Reset();
    return 0;
}

int CControl::PostEvent(int code, int param1, int param2, const void* data, int length) {
    // A null pointer or a length of zero or less queues the event with no data.
    const size_t dataBytes = data != nullptr && length > 0 ? static_cast<size_t>(length) : 0;
    return Enqueue(code, param1, param2, data, dataBytes, false);
}

int CControl::Enqueue(int code, int param1, int param2, const void* data, size_t dataBytes, bool unvetted) {
    const size_t bytes = EventBytes(dataBytes);
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        // Unvetted records beyond their share are the gate's drops, not lost answers.
        if (unvetted && m_unvettedBytes + bytes > UNVETTED_BYTE_LIMIT) {
            m_gate.CountRefusedUnvetted();
            return -1;
        }
        // The total limit counts every event, vetted or not; the unvetted share above is checked
        // first, so a refused unvetted record is counted by the gate and not as a lost answer.
        if (m_queuedBytes + bytes > QUEUE_BYTE_LIMIT) {
            ++m_droppedEvents;
            m_droppedBytes += bytes;
            // Only the first drop of a run is logged; any accepted post clears the flag, so the
            // next run logs again.
            if (!m_dropping) {
                m_dropping = true;
                LogError(L"%s: queue full (%zu events, %zu bytes); dropping events until it drains.",
                         L"CControl::PostEvent", m_queue.size(), m_queuedBytes);
            }
            return -1;
        }
        m_dropping = false;
        m_queuedBytes += bytes;  // reserved before the copy, so concurrent posters cannot overshoot
        if (unvetted) m_unvettedBytes += bytes;
        m_peakQueuedBytes = std::max(m_peakQueuedBytes, m_queuedBytes);
        // Crossing the high mark drains the eventfd, so the transport sees it not readable while
        // the queue is behind.
        if (!m_behind.load(std::memory_order_relaxed) && m_queuedBytes > BACKLOG_HIGH_BYTES) {
            m_behind.store(true, std::memory_order_relaxed);
            SetEventFd(m_caughtUpFd, false);
        }
    }
    // The data copy is made outside the lock; the bytes were already reserved, so the limit holds
    // meanwhile.
    EVENT_T event{code, param1, param2, {}, unvetted};
    try {
        if (dataBytes > 0) {
            const auto* bytesIn = static_cast<const uint8_t*>(data);
            event.data.assign(bytesIn, bytesIn + dataBytes);
        }
        std::lock_guard<std::mutex> lock(m_queueLock);
        // The event is set only after the push, under the same lock the worker resets it under.
        m_queue.push_back(std::move(event));
        m_queueEvent.Set();
    } catch (const std::bad_alloc&) {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_queuedBytes -= bytes;
        if (unvetted) m_unvettedBytes -= bytes;
        ++m_droppedEvents;
        m_droppedBytes += bytes;
        return -1;
    }
    return 0;
}

int CControl::PostPacket(const MSG_PACKET_T& packet) {
    // A length outside 0..MSG_AREA_BYTES is taken as the full area, so the queued size never
    // exceeds the record.
    const int used = packet.nMsgLen >= 0 && packet.nMsgLen <= MSG_AREA_BYTES ? packet.nMsgLen : MSG_AREA_BYTES;
    MSG_HEADER_T header{};
    // A header that does not read gives the gate the id -1.
    const int messageId = ReadMsgHeader(packet.byMsg, static_cast<size_t>(used), header) ? MsgIdOf(header.nIdWord) : -1;
    const InboundLane lane = m_gate.Classify(packet.byPeerMac, messageId);
    if (lane == InboundLane::Suppressed) return -1;
    // A record using 40 bytes of its message area queues offsetof(MSG_PACKET_T, byMsg) + 40 bytes;
    // ProcessEvents pads it back to sizeof(MSG_PACKET_T) with zeros.
    return Enqueue(EVENT_SOCKET, 0, 0, &packet, offsetof(MSG_PACKET_T, byMsg) + static_cast<size_t>(used),
                   lane == InboundLane::Unvetted);
}

DROP_COUNTS_T CControl::GetDropCounts() {
    DROP_COUNTS_T counts;
    counts.capture = CMacProtoControl::GetInstance()->GetCounts().captureDrops;
    counts.junk = m_gate.Dropped();
    std::lock_guard<std::mutex> lock(m_queueLock);
    counts.queue = m_droppedEvents;
    return counts;
}

QUEUE_STATS_T CControl::GetQueueStats() {
    std::lock_guard<std::mutex> lock(m_queueLock);
    QUEUE_STATS_T stats;
    stats.queuedEvents = m_queue.size();
    stats.queuedBytes = m_queuedBytes;
    stats.peakQueuedBytes = m_peakQueuedBytes;
    stats.droppedEvents = m_droppedEvents;
    stats.droppedBytes = m_droppedBytes;
    return stats;
}

int CControl::DispatchEvent(int code, int param1, int param2, void* data) {
    const EventRoute route = RouteForCode(code);
    {
        std::lock_guard<std::mutex> lock(m_observerHookLock);
        // The observer runs under its own lock before the handler, so it sees every event,
        // including one that routes nowhere.
        if (m_dispatchObserver) m_dispatchObserver(code, param1, param2, static_cast<const uint8_t*>(data), route);
    }
    switch (route) {
    case EventRoute::Timer:
        OnTimer(param1);
        break;
    case EventRoute::Socket:
        OnSocketMsg(static_cast<MSG_PACKET_T*>(data));
        break;
    // Codes of any other class are observed and then dropped.
    case EventRoute::None:
        break;
    }
    return 0;
}

int CControl::OnTimer(int) {
    // Lost answers never pass silently: each second that may have lost some says what is known.
    const DROP_COUNTS_T now = GetDropCounts();
    // A capture count below the last logged one is taken whole rather than subtracted, so an
    // unsigned difference cannot wrap to a huge number.
    const uint64_t capture = now.capture >= m_loggedDrops.capture ? now.capture - m_loggedDrops.capture : now.capture;
    const uint64_t queue = now.queue - m_loggedDrops.queue;
    if (capture + queue > 0) {
        LogError(L"%s: answers may be missing: %s since the last check.", L"CControl::OnTimer",
                 LossText(capture, queue).c_str());
    }
    // Gate drops are logged apart from the lost answers, since these datagrams were never taken as
    // answers.
    if (now.junk > m_loggedDrops.junk) {
        LogError(
            L"%s: %llu datagrams from sources whose payloads do not open dropped before the queue since the last "
            L"check.",
            L"CControl::OnTimer", static_cast<unsigned long long>(now.junk - m_loggedDrops.junk));
    }
    // Keeping all three counts makes each tick report only the growth since the previous tick.
    m_loggedDrops = now;
    // Replies no request waited for: late ones, the second answer to a repeat
    // sent in both forms, unasked ones. Expected on a lossy wire; counted, not errors.
    const uint64_t unmatched = m_requests.Unmatched();
    if (unmatched > m_loggedUnmatched) {
        LogInfo(L"%s: %llu replies matched no outstanding request since the last check.", L"CControl::OnTimer",
                static_cast<unsigned long long>(unmatched - m_loggedUnmatched));
    }
    // Stored whether or not it grew, so the next tick compares with this one.
    m_loggedUnmatched = unmatched;
    return 0;
}
