/*
 * Runs shell commands through posix_spawn. CmdOperate captures the command's combined output
 * through a pipe, waits for it and judges success by error words in that output. StartCommand
 * detaches the command with all of its standard streams on /dev/null.
 */
#include "shell/cmd_operate.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/log.h"
#include "shell/text_helpers.h"

extern char** environ;

namespace {

constexpr size_t OUTPUT_LIMIT = 4096;

// Closes a descriptor when it goes out of scope.
struct FdGuard {
    int fd = -1;
    ~FdGuard() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

int CmdOperate(const std::wstring& command) {
    const std::string narrow = WideToUtf8String(command);
    // This quoted form is used only in log lines; the child gets the command unquoted as the
    // argument after -c.
    const std::wstring commandLine = L"/bin/sh -c \"" + command + L"\"";

    int fds[2];
    // Both ends are close-on-exec, so the child keeps only the copies duplicated onto its standard
    // output and error.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    FdGuard readEnd{fds[0]};
    FdGuard writeEnd{fds[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    LogInfo(L" Message manage   ===  %s  ", commandLine.c_str());
    pid_t child = 0;
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(narrow.c_str()), nullptr};
    const int spawned = posix_spawn(&child, "/bin/sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        LogError(L"%s: CreateProcess %s failed.", L"CmdOperate", commandLine.c_str());
        return -1;
    }
    // The parent's copy of the write end must be closed, or the read loop would never see end of
    // file.
    close(writeEnd.fd);
    writeEnd.fd = -1;

    // Read until the command closes its output, keeping the first 4096 bytes;
    // anything beyond is drained so the command never blocks on a full pipe.
    std::string output;
    char chunk[1024];
    for (;;) {
        const ssize_t n = read(readEnd.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Once 4096 bytes are kept, room is 0 and further chunks are only drained.
        const size_t room = OUTPUT_LIMIT - output.size();
        output.append(chunk, std::min(room, static_cast<size_t>(n)));
    }
    int status = 0;
    // Retried on EINTR so the child is always reaped before its output is judged.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    const std::wstring text = Utf8ToWideString(output);
    LogInfo(L"Command Output:%s", text.c_str());
    // Only these three spellings count, as substrings: "Errors" matches but "eRROR" does not, and
    // an empty output gives 0.
    if (!text.empty() && (text.find(L"ERROR") != std::wstring::npos || text.find(L"error") != std::wstring::npos ||
                          text.find(L"Error") != std::wstring::npos)) {
        return -1;
    }
    return 0;
}

int StartCommand(const std::wstring& command) {
    const std::string narrow = WideToUtf8String(command);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A new session detaches the command from this process's terminal and process group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(narrow.c_str()), nullptr};
    const int spawned = posix_spawn(&child, "/bin/sh", &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // posix_spawn returns its error number rather than setting errno, hence strerror(spawned).
        LogError(L"%s: starting %s failed: %hs", L"StartCommand", command.c_str(), strerror(spawned));
        return -1;
    }
    LogInfo(L"%s: started %s (pid %d)", L"StartCommand", command.c_str(), static_cast<int>(child));
    return 0;
}
