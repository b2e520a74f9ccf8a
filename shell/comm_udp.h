#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "shell/comm_base.h"
#include "shell/notice.h"

// The log channel's socket: bound to the first free loopback port of 122..137,
// sending to 127.0.0.1:106.
//
// A line sent while no viewer listens is lost anyway, and costs the sender a
// datagram and the kernel a port-unreachable reply. The socket is therefore
// connected to the viewer's port, so the kernel reports the missing listener
// (ECONNREFUSED on the next send); from then on lines are neither formatted
// nor sent for NO_LISTENER_PAUSE_MS, after which the next line probes again.
// A viewer started later receives lines at the latest one pause after it started.
class CCommUdp : public CCommBase {
public:
    static constexpr unsigned short FIRST_LOCAL_PORT = 122;
    static constexpr unsigned short LAST_LOCAL_PORT = 137;
    static constexpr unsigned short VIEWER_PORT = 106;
    static constexpr int64_t NO_LISTENER_PAUSE_MS = 250;

    CCommUdp() = default;
    ~CCommUdp() override;
    CCommUdp(const CCommUdp&) = delete;
    CCommUdp& operator=(const CCommUdp&) = delete;

    // 0 on success; -1 when no socket could be bound, OpenFailure() then
    // saying why as the user is told it. The caller decides what follows.
    int Open() override;
    const NOTICE_T& OpenFailure() const { return m_openFailure; }
    int Recv(void* buffer, int length) override;
    // The byte count when the datagram left; -1 when it did not (closed, no
    // listener, a failed send). Any thread, without a lock.
    int Send(const void* data, int length) override;
    int Close() override;

    // The bound local port, 0 while closed.
    unsigned short LocalPort() const { return m_localPort.load(); }

    // False while a line would be dropped without a send (closed, or pausing
    // because no viewer listens): writers skip formatting it. Any thread.
    bool Accepting() const;
    // A line its writer dropped because the channel was not accepting.
    void CountSkipped() { m_skippedLines.fetch_add(1, std::memory_order_relaxed); }
    // Lines not sent because no viewer listened (skipped during a pause, or
    // refused by the kernel) since Open.
    uint64_t SkippedLines() const { return m_skippedLines.load(std::memory_order_relaxed); }

private:
    int Failed(std::wstring text);

    NOTICE_T m_openFailure;  // written by Open, on the thread that opens
    // Written once by Open on the UI thread before other threads log; atomic
    // so a late reader on another thread sees either -1 or the open socket.
    std::atomic<int> m_socket{-1};
    std::atomic<unsigned short> m_localPort{0};
    // Monotonic milliseconds until which lines are skipped (0: not pausing).
    std::atomic<int64_t> m_pausedUntilMs{0};
    std::atomic<uint64_t> m_skippedLines{0};
};
