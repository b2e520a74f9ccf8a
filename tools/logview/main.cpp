/*
 * Command-line front end of CLogViewer: takes no arguments or exactly "--port N", opens the port,
 * makes SIGINT and SIGTERM call Stop through a global pointer, and runs until stopped. It exits
 * with 2 on bad usage, 1 when the port cannot be opened and 0 after a stop.
 */
#include <csignal>
#include <iostream>
#include <string>

#include "log_viewer.h"

namespace {

// Set only while Run executes, so a signal before or after finds it null and does nothing.
CLogViewer* g_viewer = nullptr;

void OnSignal(int) {
    if (g_viewer != nullptr) g_viewer->Stop();
}

}  // namespace

int main(int argc, char** argv) {
    unsigned short port = CLogViewer::DEFAULT_PORT;
    const bool portGiven = argc == 3 && std::string(argv[1]) == "--port";
    // "--port" without a number has argc 2 and gets the usage text, as does any port ParsePort
    // rejects.
    if ((argc != 1 && !portGiven) || (portGiven && !CLogViewer::ParsePort(argv[2], port))) {
        std::cerr << "usage: fennick-logview [--port N]   (N from 1 to 65535)\n"
                     "Prints the log lines that Fennick sends to 127.0.0.1:106.\n";
        return 2;
    }
    CLogViewer viewer(std::cout);
    std::string error;
    if (!viewer.Open(port, error)) {
        std::cerr << "fennick-logview: " << error << '\n';
        return 1;
    }
    g_viewer = &viewer;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::cerr << "fennick-logview: listening on 127.0.0.1:" << port << '\n';
    viewer.Run();
    // Cleared before the viewer goes out of scope.
    g_viewer = nullptr;
    return 0;
}
