/*
 * Prints log datagrams that arrive on a loopback UDP port, one line each, until asked to stop.
 * Open creates the socket and an eventfd; Run polls both and, on each wakeup, drains every queued
 * datagram without blocking through PrintOne before checking for a stop. Stop only writes the
 * eventfd, so it can be called from a signal handler or another thread. FormatDatagram and its
 * helpers build each line from the receive time, the sender's port, the decoded level and the
 * text.
 */
#include "log_viewer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>

#include "shell/log_packet.h"
#include "shell/text_helpers.h"

namespace {

std::string NowText() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Milliseconds within the current second: 1234567 ms since the epoch gives 567.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
             static_cast<int>(millis));
    return text;
}

}  // namespace

CLogViewer::~CLogViewer() {
    // Open can fail with one descriptor already made; each valid one is closed here.
    if (m_socket >= 0) close(m_socket);
    if (m_stopFd >= 0) close(m_stopFd);
}

bool CLogViewer::Open(unsigned short port, std::string& error) {
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_socket < 0 || m_stopFd < 0) {
        error = std::string("socket: ") + strerror(errno);
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Only loopback senders can reach the socket.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + strerror(errno) +
                (errno == EACCES ? " (ports below 1024 need root or cap_net_bind_service)" : "");
        return false;
    }
    return true;
}

void CLogViewer::Stop() {
    if (m_stopFd < 0) return;
    const uint64_t one = 1;
    // Adding 1 to the eventfd counter makes it readable and wakes poll in Run; the descriptor is
    // non-blocking and the result is ignored, so Stop never waits.
    [[maybe_unused]] const ssize_t n = write(m_stopFd, &one, sizeof one);
}

void CLogViewer::Run() {
    pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            // A signal, such as the one that calls Stop, interrupts poll; the loop polls again and
            // then sees the eventfd.
            if (errno == EINTR) continue;
            return;
        }
        // Print what is already queued, also when stopping, so nothing sent
        // before the stop is lost.
        while (PrintOne()) {
        }
        // The eventfd is never read, so once Stop is called it stays readable and Run returns
        // after this drain.
        if (fds[1].revents != 0) return;
    }
}

bool CLogViewer::PrintOne() {
    // 65536 bytes hold the largest UDP payload.
    uint8_t buffer[65536];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // MSG_DONTWAIT makes recvfrom fail instead of waiting when the queue is empty, which ends the
    // drain loop in Run.
    const ssize_t n =
        recvfrom(m_socket, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) return false;
    m_out << FormatDatagram(buffer, static_cast<size_t>(n), ntohs(from.sin_port), NowText()) << '\n';
    m_out.flush();
    return true;
}

bool CLogViewer::ParsePort(const std::string& text, unsigned short& port) {
    // Digits only: from_chars would stop quietly at the first other character.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long value = 0;
    const std::from_chars_result result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow past unsigned long fails here, as do 0 and 65536; "080" is accepted as 80.
    if (result.ec != std::errc() || value == 0 || value > 65535) return false;
    port = static_cast<unsigned short>(value);
    return true;
}

const char* CLogViewer::LevelName(int level) {
    switch (level) {
    case 3:
        return "ERROR";
    case 6:
        return "INFO";
    case 7:
        return "DEBUG";
    default:
        // Only 3, 6 and 7 have names.
        return "LEVEL?";
    }
}

std::string CLogViewer::FormatDatagram(const uint8_t* data, size_t length, unsigned short sourcePort,
                                       const std::string& timeText) {
    LOG_PACKET_T packet;
    std::string reason;
    // For example "12:00:00.123 :5000 ", giving lines like "12:00:00.123 :5000 INFO text".
    const std::string prefix = timeText + " :" + std::to_string(sourcePort) + " ";
    // A packet that cannot be decoded still prints one line, with the decoder's reason.
    if (!DecodeLogPacket(data, length, packet, reason)) return prefix + "MALFORMED " + reason;
    std::string text = WideToUtf8String(packet.text);
    // One datagram is one printed line: control characters would break that.
    for (char& c : text) {
        // Newlines, tabs and other bytes below 0x20 become spaces, so "a\nb" prints as "a b";
        // bytes of multi-byte UTF-8 characters are all 0x80 or above and stay.
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    return prefix + LevelName(packet.level) + " " + text;
}
