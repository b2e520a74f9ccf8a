#include "shell/comm_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "shell/notice.h"

namespace {

sockaddr_in LoopbackAddress(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

[[noreturn]] void Fatal(const wchar_t* text) {
    ShowNotice(L"ERROR", text);
    ExitProcess(0);
}

}  // namespace

CCommUdp::~CCommUdp() { Close(); }

int CCommUdp::Open() {
    // Non-blocking: a log line must never stall the thread that writes it.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd <= 0) {
        if (fd == 0) close(fd);
        Fatal(L"CommUdp Socket create failed.");
    }
    for (unsigned short port = FIRST_LOCAL_PORT; port <= LAST_LOCAL_PORT; ++port) {
        const sockaddr_in local = LoopbackAddress(port);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) {
            m_localPort.store(port);
            m_socket.store(fd);
            return 0;
        }
    }
    close(fd);
    Fatal(L"CommUdp Socket init failed.");
}

int CCommUdp::Recv(void*, int) { return 0; }

int CCommUdp::Send(const void* data, int length) {
    const int fd = m_socket.load();
    if (fd <= 0 || data == nullptr || length < 0) return -1;
    const sockaddr_in viewer = LoopbackAddress(VIEWER_PORT);
    const ssize_t sent = sendto(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&viewer), sizeof viewer);
    return sent == length ? static_cast<int>(sent) : -1;
}

int CCommUdp::Close() {
    const int fd = m_socket.exchange(-1);
    if (fd > 0) close(fd);
    m_localPort.store(0);
    return 0;
}
