#include "shell/comm_udp.h"

#include <cerrno>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "shell/capture_rights.h"

namespace {

sockaddr_in LoopbackAddress(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A coarse monotonic clock: a pause of a quarter second needs no finer one,
// and this one costs no system call.
int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

CCommUdp::~CCommUdp() { Close(); }

int CCommUdp::Open() {
    // Non-blocking: a log line must never stall the thread that writes it.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Descriptor 0 is a real socket when standard input was closed (a service, a cron job).
    if (fd < 0) return Failed(L"CommUdp Socket create failed.");
    bool refused = true;  // every port refused for want of the right to bind it
    for (unsigned short port = FIRST_LOCAL_PORT; port <= LAST_LOCAL_PORT; ++port) {
        const sockaddr_in local = LoopbackAddress(port);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) {
            // Connected, so a missing listener comes back as ECONNREFUSED on
            // the next send; the datagrams themselves are the same.
            const sockaddr_in viewer = LoopbackAddress(VIEWER_PORT);
            if (connect(fd, reinterpret_cast<const sockaddr*>(&viewer), sizeof viewer) != 0) {
                refused = false;
                break;
            }
            m_pausedUntilMs.store(0);
            m_skippedLines.store(0);
            m_localPort.store(port);
            m_socket.store(fd);
            return 0;
        }
        refused = refused && errno == EACCES;
    }
    close(fd);
    // The low ports need cap_net_bind_service: a user without it learns the remedy.
    if (refused) return Failed(L"CommUdp Socket init failed.\n" + CaptureRightsRemedy());
    return Failed(L"CommUdp Socket init failed.");
}

int CCommUdp::Failed(std::wstring text) {
    m_openFailure = {L"ERROR", std::move(text)};
    return -1;
}

int CCommUdp::Recv(void*, int) { return 0; }

bool CCommUdp::Accepting() const {
    return m_socket.load() >= 0 && NowMs() >= m_pausedUntilMs.load(std::memory_order_relaxed);
}

int CCommUdp::Send(const void* data, int length) {
    const int fd = m_socket.load();
    if (fd < 0 || data == nullptr || length < 0) return -1;
    const int64_t now = NowMs();
    if (now < m_pausedUntilMs.load(std::memory_order_relaxed)) {
        CountSkipped();
        return -1;
    }
    const ssize_t sent = send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (sent < 0 && errno == ECONNREFUSED) {
        // An earlier line found no listener: pause, then probe again.
        m_pausedUntilMs.store(now + NO_LISTENER_PAUSE_MS, std::memory_order_relaxed);
        CountSkipped();
        return -1;
    }
    return sent == length ? static_cast<int>(sent) : -1;
}

int CCommUdp::Close() {
    const int fd = m_socket.exchange(-1);
    if (fd >= 0) close(fd);
    m_localPort.store(0);
    m_pausedUntilMs.store(0);
    return 0;
}
