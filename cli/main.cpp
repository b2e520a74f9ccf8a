#include <csignal>
#include <cstdlib>
#include <iostream>

#include <unistd.h>

#include "cli_app.h"

int main(int argc, char** argv) {
    // A closed pipe on standard output is a failed write the command reports
    // (exit 1 with a message), not a silent death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    CliIo io{std::cout, std::cerr, std::cin,
             [](const std::string& name) -> std::optional<std::string> {
                 const char* value = std::getenv(name.c_str());
                 if (value == nullptr) return std::nullopt;
                 return std::string(value);
             },
             [] { return isatty(STDIN_FILENO) != 0; }};
    return RunCli(argc, argv, io);
}
