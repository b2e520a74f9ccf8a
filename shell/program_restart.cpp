/*
 * Restarts the program as a new process, either through a replaceable starter kept under a mutex
 * or through posix_spawn of /proc/self/exe. RestartProgram runs in a fixed order: it marks the
 * guard as restarting, releases the lock so the new copy can take it, then starts that copy and
 * exits. If the start fails, it takes the lock back and restores the earlier state.
 */
#include "shell/program_restart.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include "shell/log.h"
#include "shell/notice.h"
#include "shell/single_instance.h"

extern char** environ;

namespace {

constexpr const wchar_t* ORIGIN_START = L"StartProgramCopy";
constexpr char SELF_EXE[] = "/proc/self/exe";

std::mutex g_starterLock;
ProgramStarter g_starter;

// readlink does not NUL-terminate, so only `length` bytes are used. On failure the literal link
// path serves as argv[0].
std::string OwnExecutable() {
    char buffer[PATH_MAX + 1] = {};
    const ssize_t length = readlink(SELF_EXE, buffer, PATH_MAX);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string(SELF_EXE);
}

}  // namespace

int StartProgramCopy() {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    // The new copy inherits none of this copy's sockets, capture handles or
    // files (the single-instance lock among them).
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // A spawn attribute takes effect only when its flag is set below. The new copy starts with
    // nothing blocked and every signal at its default action, whatever this process has blocked or
    // ignored.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string argv0 = OwnExecutable();
    char* argv[] = {argv0.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns an error number rather than setting errno, so strerror takes `result`.
    const int result = posix_spawn(&pid, SELF_EXE, &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        LogError(L"%s: cannot start %hs: %hs", ORIGIN_START, argv0.c_str(), strerror(result));
        return -1;
    }
    return 0;
}

void SetProgramStarter(ProgramStarter starter) {
    std::lock_guard<std::mutex> lock(g_starterLock);
    g_starter = std::move(starter);
}

int RestartProgram(CSingleInstance& instance, const wchar_t* origin) {
    // The state is saved so the failure path can put it back. SetState returns false when no lock
    // or listener is held, and only the Info line is written then.
    const INSTANCE_STATE previous = instance.GetState();
    if (!instance.SetState(INSTANCE_RESTARTING)) LogInfo(L"%s:SetProp Failed!", origin);
    // Read before CloseHandle, which clears it, so the failure path knows whether there is a lock
    // to take back.
    const bool held = instance.IsHeld();
    // The lock is released before the start so the new copy's Check can take it. The server thread
    // keeps answering "restarting", which makes that copy wait for the lock.
    instance.CloseHandle();

    ProgramStarter starter;
    {
        std::lock_guard<std::mutex> lock(g_starterLock);
        starter = g_starter;
    }
    // The starter is copied under the mutex and called outside it. An empty starter falls back to
    // StartProgramCopy.
    const int started = starter ? starter() : StartProgramCopy();
    if (started == 0) {
        LogInfo(L"%s:Success!", origin);
        ExitProcess(1);
    }
    LogInfo(L"%s:CreateFail!", origin);
    // Nothing replaces this copy: it keeps the guard and goes on.
    if (held && !instance.Reacquire()) {
        LogError(L"%s: another copy took the single-instance lock meanwhile", origin);
    }
    instance.SetState(previous);
    return -1;
}
