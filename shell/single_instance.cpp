/*
 * Keeps one running copy per user with an flock on a lock file plus a local socket that answers
 * later starts. Check tries the lock first. Failing that, it asks the socket: "activate" ends the
 * start, "restarting" makes it poll for the lock for up to five seconds, and no answer allows one
 * more try. The holder runs a server thread, Serve, that polls the listening socket and an
 * eventfd; StopServer writes the eventfd and joins the thread. m_lock guards the state and
 * descriptors, and m_handlerLock serialises the activate handler.
 */
#include "shell/single_instance.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "shell/log.h"
#include "shell/runtime_folder.h"

namespace {

constexpr const wchar_t* ORIGIN_CHECK = L"CheckSingleInstance";
constexpr const wchar_t* ORIGIN_SERVE = L"CSingleInstance::Serve";
// How long a start waits for the running copy's answer, and for the lock of a
// copy that said it is restarting (it is about to end).
constexpr int ASK_TIMEOUT_MS = 3000;
constexpr auto RESTART_LOCK_WAIT = std::chrono::seconds(5);
constexpr auto RESTART_LOCK_STEP = std::chrono::milliseconds(50);

bool FillAddress(const std::string& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path plus its NUL, so a path as long as the field or longer is
    // refused rather than cut.
    if (path.size() >= sizeof address.sun_path) return false;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A steady clock, so changes to the wall clock do not move the deadlines.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string AskRunningCopy(const std::string& socketPath, int timeoutMs) {
    sockaddr_un address;
    if (!FillAddress(socketPath, address)) return "";
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return "";
    // Non-blocking: a local connect either completes at once or fails (EAGAIN
    // when the backlog is full); it never leaves a start hanging.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return "";
    }
    std::string answer;
    const int64_t deadline = NowMs() + timeoutMs;
    char buffer[64];
    // Reading stops at a newline, at 64 bytes, at the deadline, or at end of stream. Any of these
    // without a newline yields "".
    while (answer.size() < 64 && answer.find('\n') == std::string::npos) {
        // The remaining time is recomputed on each pass, so retries after EINTR or EAGAIN never
        // stretch the overall wait past `timeoutMs`.
        const int64_t left = deadline - NowMs();
        if (left <= 0) break;
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) break;
        answer.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    const size_t newline = answer.find('\n');
    return newline == std::string::npos ? "" : answer.substr(0, newline);
}

CSingleInstance::CSingleInstance(std::string folder, std::string name)
    : m_folder(std::move(folder)), m_name(std::move(name)) {}

// StopServer runs first so the thread has been joined before the members it uses are destroyed.
// The socket file is removed only by the copy holding the lock.
CSingleInstance::~CSingleInstance() {
    StopServer();
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_lockFd >= 0) {
        // Ours: no later start should find the socket of a copy that is gone.
        unlink(GetSocketPath().c_str());
        close(m_lockFd);
        m_lockFd = -1;
    }
}

bool CSingleInstance::TryLock() {
    const std::string path = GetLockPath();
    // The descriptor stays open while the lock is held, because an flock belongs to the open file.
    // LOCK_NB makes a held lock fail at once instead of blocking.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_lockFd >= 0) close(m_lockFd);
    m_lockFd = fd;
    return true;
}

bool CSingleInstance::WaitForLock() {
    const auto deadline = std::chrono::steady_clock::now() + RESTART_LOCK_WAIT;
    // The lock is retried every 50 ms for up to 5 s, about 100 attempts.
    while (!TryLock()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(RESTART_LOCK_STEP);
    }
    return true;
}

bool CSingleInstance::Check() {
    // An empty folder means no private runtime folder was found, so the program runs without the
    // guard.
    if (m_folder.empty()) {
        LogError(L"%s: no private runtime folder; another copy may run beside this one", ORIGIN_CHECK);
        return true;
    }
    if (TryLock()) {
        StartServer();
        return true;
    }
    const std::string lockPath = GetLockPath();
    // TryLock fails both when the file cannot be opened and when it is locked. If the file cannot
    // be opened even now, the guard cannot work in this folder at all.
    const int probe = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (probe < 0) {
        LogError(L"%s: cannot open %hs (%hs); another copy may run beside this one", ORIGIN_CHECK, lockPath.c_str(),
                 strerror(errno));
        return true;
    }
    close(probe);

    const std::string answer = AskRunningCopy(GetSocketPath(), ASK_TIMEOUT_MS);
    // Serve runs the activate handler after answering, so the running copy comes forward without
    // anything more from this start.
    if (answer == INSTANCE_ANSWER_ACTIVATE) return false;
    if (answer == INSTANCE_ANSWER_RESTARTING) {
        // The old copy is going away; take the guard over once it has.
        if (WaitForLock()) {
            StartServer();
        } else {
            LogError(L"%s: the restarting copy still holds %hs", ORIGIN_CHECK, lockPath.c_str());
        }
        return true;
    }
    // No answer: a copy not ready yet, or one that has just ended.
    if (TryLock()) {
        StartServer();
        return true;
    }
    return false;
}

void CSingleInstance::CloseHandle() {
    std::lock_guard<std::mutex> lock(m_lock);
    // The server thread is left running, so starts still get an answer from m_state after the lock
    // is gone.
    if (m_lockFd >= 0) close(m_lockFd);
    m_lockFd = -1;
}

bool CSingleInstance::Reacquire() {
    // After retaking the lock, the server is restarted so it listens on a freshly bound socket
    // file.
    if (IsHeld()) return true;
    if (!TryLock()) return false;
    StopServer();
    StartServer();
    return true;
}

bool CSingleInstance::IsHeld() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lockFd >= 0;
}

bool CSingleInstance::SetState(INSTANCE_STATE state) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_state = state;
    // True only when both lock and listener are held, which is when a later start can reach this
    // copy and read the state.
    return m_lockFd >= 0 && m_listenFd >= 0;
}

INSTANCE_STATE CSingleInstance::GetState() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_state;
}

void CSingleInstance::SetActivateHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(m_handlerLock);
    m_handler = std::move(handler);
}

void CSingleInstance::StartServer() {
    const std::string path = GetSocketPath();
    sockaddr_un address;
    if (!FillAddress(path, address)) {
        LogError(L"%s: socket path too long: %hs", ORIGIN_CHECK, path.c_str());
        return;
    }
    const int listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The eventfd is the only way to wake Serve's unbounded poll for shutdown.
    const int stopFd = eventfd(0, EFD_CLOEXEC);
    // Any socket file here is left by a copy that no longer holds the lock.
    unlink(path.c_str());
    if (listenFd < 0 || stopFd < 0 ||
        bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(listenFd, 16) != 0) {
        LogError(L"%s: cannot answer on %hs: %hs", ORIGIN_CHECK, path.c_str(), strerror(errno));
        if (listenFd >= 0) close(listenFd);
        if (stopFd >= 0) close(stopFd);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_listenFd = listenFd;
        m_stopFd = stopFd;
    }
    // The descriptors are passed as arguments so Serve never reads the members, which StopServer
    // clears under m_lock.
    m_server = std::thread(&CSingleInstance::Serve, this, listenFd, stopFd);
}

void CSingleInstance::StopServer() {
    int listenFd = -1;
    int stopFd = -1;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        listenFd = m_listenFd;
        stopFd = m_stopFd;
        // The members are cleared before the thread is woken, so from then on SetState reports
        // that nobody can ask this copy.
        m_listenFd = m_stopFd = -1;
    }
    if (stopFd >= 0) {
        const uint64_t one = 1;
        // Writing 8 bytes to the eventfd counter makes it readable, and Serve returns on that.
        if (write(stopFd, &one, sizeof one) != sizeof one) {
            LogError(L"%s: cannot stop: %hs", ORIGIN_SERVE, strerror(errno));
        }
    }
    // The thread is joined before the descriptors are closed, so it never polls a closed or reused
    // descriptor.
    if (m_server.joinable()) m_server.join();
    if (listenFd >= 0) close(listenFd);
    if (stopFd >= 0) close(stopFd);
}

void CSingleInstance::Serve(int listenFd, int stopFd) {
    for (;;) {
        pollfd entries[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (poll(entries, 2, -1) < 0) {
            if (errno == EINTR) continue;
            LogError(L"%s: poll failed: %hs", ORIGIN_SERVE, strerror(errno));
            return;
        }
        // Stop takes priority over a pending connection, so a shutdown is never delayed by
        // clients.
        if (entries[1].revents != 0) return;
        if ((entries[0].revents & POLLIN) == 0) continue;
        // The listening socket is non-blocking, so if the client has already gone, accept4 fails
        // and the loop just polls again.
        const int clientFd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (clientFd >= 0) Answer(clientFd);
    }
}

void CSingleInstance::Answer(int clientFd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    // Only the same user's starts are answered (the folder is private anyway).
    if (getsockopt(clientFd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid()) {
        close(clientFd);
        return;
    }
    const INSTANCE_STATE state = GetState();
    std::string answer;
    // A starting copy sends nothing. Closing the connection gives the asker end of stream, so it
    // returns "" and retries the lock.
    if (state == INSTANCE_READY) answer = INSTANCE_ANSWER_ACTIVATE;
    if (state == INSTANCE_RESTARTING) answer = INSTANCE_ANSWER_RESTARTING;
    if (!answer.empty()) {
        answer += '\n';
        // MSG_NOSIGNAL avoids SIGPIPE when the asker has already closed, and MSG_DONTWAIT keeps
        // the server thread from blocking on the send.
        if (send(clientFd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
            LogError(L"%s: cannot answer: %hs", ORIGIN_SERVE, strerror(errno));
        }
    }
    close(clientFd);
    // The handler runs after the connection is closed, so the asking start can end without
    // waiting. SetActivateHandler waits on m_handlerLock while the handler runs.
    if (state == INSTANCE_READY) {
        std::lock_guard<std::mutex> lock(m_handlerLock);
        if (m_handler) m_handler();
    }
}

CSingleInstance& GetFennickInstance() {
    // A function-local static, built on first use, so the runtime folder is resolved once. An
    // empty folder turns the guard off in Check.
    static CSingleInstance instance(GetRuntimeFolder(), "Fennick");
    return instance;
}

bool CheckSingleInstance() { return GetFennickInstance().Check(); }

void CloseInstanceHandle() { GetFennickInstance().CloseHandle(); }
