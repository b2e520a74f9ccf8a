#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

// Receives the program's log datagrams on 127.0.0.1:106 and prints one line
// per datagram: time, source port, level name and text.
class CLogViewer {
public:
    static constexpr unsigned short DEFAULT_PORT = 106;

    explicit CLogViewer(std::ostream& out) : m_out(out) {}
    ~CLogViewer();
    CLogViewer(const CLogViewer&) = delete;
    CLogViewer& operator=(const CLogViewer&) = delete;

    // Binds the viewer port; false with a reason when it cannot.
    bool Open(unsigned short port, std::string& error);
    // Prints datagrams until Stop is called (from any thread or a signal handler).
    void Run();
    void Stop();

    // A port given on the command line: decimal digits only, 1 to 65535.
    static bool ParsePort(const std::string& text, unsigned short& port);
    // The printed line for one datagram (exposed for tests).
    static std::string FormatDatagram(const uint8_t* data, size_t length, unsigned short sourcePort,
                                      const std::string& timeText);
    static const char* LevelName(int level);

private:
    bool PrintOne();

    std::ostream& m_out;
    int m_socket = -1;
    int m_stopFd = -1;  // eventfd: written by Stop, wakes the poll in Run
};
