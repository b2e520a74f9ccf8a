// A program that guards itself with the single-instance rule, for tests that
// need two real processes. XDG_RUNTIME_DIR chooses the folder.
//   instance_child probe   checks once, prints "check=N" and ends
//   instance_child hold    checks, prints "check=N pid=P", then obeys lines on
//                          standard input: ready, starting, restarting, close,
//                          restart, fail-restart, held, quit
//   instance_child         (as a restart starts it) checks, marks itself ready,
//                          prints "newcopy check=N pid=P", then obeys as hold
// "activated" is printed whenever a later start is sent to this copy.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include <unistd.h>

#include "shell/program_restart.h"
#include "shell/single_instance.h"

namespace {

std::mutex g_printLock;

void Print(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_printLock);
    const std::string text = line + "\n";
    if (write(STDOUT_FILENO, text.data(), text.size()) < 0) _exit(3);
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string mode = argc > 1 ? argv[1] : "";
    CSingleInstance& instance = GetFennickInstance();
    const bool allowed = instance.Check();
    if (mode == "probe") {
        Print(std::string("check=") + (allowed ? "1" : "0"));
        return 0;
    }
    if (allowed) {
        instance.SetActivateHandler([]() { Print("activated"); });
        if (mode.empty()) instance.SetState(INSTANCE_READY);
    }
    Print(std::string(mode.empty() ? "newcopy " : "") + "check=" + (allowed ? "1" : "0") +
          " pid=" + std::to_string(getpid()));
    if (!allowed) return 0;

    std::string command;
    while (std::getline(std::cin, command)) {
        if (command == "ready") {
            instance.SetState(INSTANCE_READY);
        } else if (command == "starting") {
            instance.SetState(INSTANCE_STARTING);
        } else if (command == "restarting") {
            instance.SetState(INSTANCE_RESTARTING);
        } else if (command == "close") {
            instance.CloseHandle();
        } else if (command == "restart" || command == "fail-restart") {
            if (command == "fail-restart") SetProgramStarter([]() { return -1; });
            RestartProgram(instance, L"instance_child");
            Print("restart-failed");
        } else if (command == "held") {
            Print(std::string("held=") + (instance.IsHeld() ? "1" : "0") +
                  " state=" + std::to_string(instance.GetState()));
        }
        Print("ok " + command);
        if (command == "quit") break;
    }
    return 0;
}
