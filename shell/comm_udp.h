#pragma once

#include <atomic>

#include "shell/comm_base.h"

// The log channel's socket: bound to the first free loopback port of 122..137,
// sending to 127.0.0.1:106.
class CCommUdp : public CCommBase {
public:
    static constexpr unsigned short FIRST_LOCAL_PORT = 122;
    static constexpr unsigned short LAST_LOCAL_PORT = 137;
    static constexpr unsigned short VIEWER_PORT = 106;

    CCommUdp() = default;
    ~CCommUdp() override;
    CCommUdp(const CCommUdp&) = delete;
    CCommUdp& operator=(const CCommUdp&) = delete;

    // 0 on success; on failure shows the fatal notice and ends the process with code 0.
    int Open() override;
    int Recv(void* buffer, int length) override;
    int Send(const void* data, int length) override;
    int Close() override;

    // The bound local port, 0 while closed.
    unsigned short LocalPort() const { return m_localPort.load(); }

private:
    // Written once by Open on the UI thread before other threads log; atomic
    // so a late reader on another thread sees either -1 or the open socket.
    std::atomic<int> m_socket{-1};
    std::atomic<unsigned short> m_localPort{0};
};
