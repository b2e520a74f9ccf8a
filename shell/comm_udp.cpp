#include "shell/comm_udp.h"

#include <cerrno>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "shell/capture_rights.h"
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
    // Descriptor 0 is a real socket when standard input was closed (a service, a cron job).
    if (fd < 0) {
        Fatal(L"CommUdp Socket create failed.");
    }
    bool refused = true;  // every port refused for want of the right to bind it
    for (unsigned short port = FIRST_LOCAL_PORT; port <= LAST_LOCAL_PORT; ++port) {
        const sockaddr_in local = LoopbackAddress(port);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) {
            m_localPort.store(port);
            m_socket.store(fd);
            return 0;
        }
        refused = refused && errno == EACCES;
    }
    close(fd);
    // The low ports need cap_net_bind_service: a user without it learns the remedy.
    if (refused) Fatal((std::wstring(L"CommUdp Socket init failed.\n") + CaptureRightsRemedy()).c_str());
    Fatal(L"CommUdp Socket init failed.");
}

int CCommUdp::Recv(void*, int) { return 0; }

int CCommUdp::Send(const void* data, int length) {
    const int fd = m_socket.load();
    if (fd < 0 || data == nullptr || length < 0) return -1;
    const sockaddr_in viewer = LoopbackAddress(VIEWER_PORT);
    const ssize_t sent = sendto(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&viewer), sizeof viewer);
    return sent == length ? static_cast<int>(sent) : -1;
}

int CCommUdp::Close() {
    const int fd = m_socket.exchange(-1);
    if (fd >= 0) close(fd);
    m_localPort.store(0);
    return 0;
}
