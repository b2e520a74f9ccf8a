#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>

// One running copy of a program per user. The running copy holds an flock on
// "<folder>/<name>.lock" (the kernel lets go of it when the process dies, so
// a killed copy leaves nothing that blocks) and answers on the local socket
// "<folder>/<name>.sock": "activate" once its main window is ready (and the
// window is then brought to the front), "restarting" while it hands over to
// a fresh copy, nothing before its window is ready.
enum INSTANCE_STATE {
    INSTANCE_STARTING,    // lock held, main window not ready: later starts end silently
    INSTANCE_READY,       // later starts bring the main window to the front and end
    INSTANCE_RESTARTING,  // going away: a later start may run
};

inline constexpr char INSTANCE_ANSWER_ACTIVATE[] = "activate";
inline constexpr char INSTANCE_ANSWER_RESTARTING[] = "restarting";

class CSingleInstance {
public:
    CSingleInstance(std::string folder, std::string name);
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // True when this copy may run: it took the lock, or the copy holding it
    // is restarting (this copy then waits a few seconds for the lock), or no
    // lock can be had in this folder at all (logged; the guard is then off).
    // False when another copy runs; a ready one has been asked to come forward.
    bool Check();
    // Lets go of the lock (for a restart); the copy goes on answering.
    void CloseHandle();
    // Takes the lock back after CloseHandle and answers on a fresh socket.
    // False when another copy took it meanwhile.
    bool Reacquire();
    bool IsHeld() const;

    // False when this copy does not hold the lock, so nobody can ask it.
    bool SetState(INSTANCE_STATE state);
    INSTANCE_STATE GetState() const;
    // Called on the answering thread each time a later start is told
    // "activate"; it must only hand the request on, never block. Setting
    // another handler (or none) waits for a running call to return.
    void SetActivateHandler(std::function<void()> handler);

    std::string GetLockPath() const { return m_folder + "/" + m_name + ".lock"; }
    std::string GetSocketPath() const { return m_folder + "/" + m_name + ".sock"; }

private:
    bool TryLock();
    bool WaitForLock();
    void StartServer();
    void StopServer();
    void Serve(int listenFd, int stopFd);
    void Answer(int clientFd);

    const std::string m_folder;
    const std::string m_name;
    mutable std::mutex m_lock;  // state, lock descriptor
    std::mutex m_handlerLock;   // held while the handler runs
    std::function<void()> m_handler;
    INSTANCE_STATE m_state = INSTANCE_STARTING;
    int m_lockFd = -1;
    int m_listenFd = -1;
    int m_stopFd = -1;
    std::thread m_server;
};

// Asks the copy answering on `socketPath`: its answer ("activate",
// "restarting"), or "" when nobody answers within `timeoutMs`.
std::string AskRunningCopy(const std::string& socketPath, int timeoutMs);

// The program's own guard: name "Fennick" in the user's runtime folder.
CSingleInstance& GetFennickInstance();
// True when this copy may run (see CSingleInstance::Check).
bool CheckSingleInstance();
// Lets go of the guard's lock, so a fresh copy can take it.
void CloseInstanceHandle();
