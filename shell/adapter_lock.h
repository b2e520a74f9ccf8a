#pragma once

#include <string>
#include <vector>

// One operation that changes devices at a time per network adapter, across
// every process of ours: the operation holds an flock on
// "<runtime folder>/adapter-<name>.lock" for each adapter it sends on, from
// before its first change until it ends. The holder writes its program name
// and PID into the file, so a refused process can say who is busy. The kernel
// lets go of the lock when the holder dies, so a killed run blocks nothing.
class CAdapterLock {
public:
    enum class Result {
        Taken,
        Held,         // another process holds one of the adapters
        Unavailable,  // no lock file could be opened (no runtime folder, ...)
    };

    CAdapterLock() = default;
    ~CAdapterLock();
    CAdapterLock(const CAdapterLock&) = delete;
    CAdapterLock& operator=(const CAdapterLock&) = delete;

    // Takes the lock of every adapter named (in name order, without waiting)
    // in `folder`, or none of them. On Held, `why` names the adapter and its
    // holder; on Unavailable, what failed.
    Result Take(const std::string& folder, const std::vector<std::string>& adapters, const std::string& program,
                std::string& why);
    // Take in the user's runtime folder.
    Result Take(const std::vector<std::string>& adapters, const std::string& program, std::string& why);
    void Release();
    bool IsHeld() const { return !m_fds.empty(); }

    // "<folder>/adapter-<name>.lock", the name reduced to letters, digits, '.', '_' and '-'.
    static std::string LockPath(const std::string& folder, const std::string& adapter);
    // What the holder wrote ("fennickctl 1234"); "" when the file is empty or unreadable.
    static std::string ReadHolder(const std::string& path);

private:
    std::vector<int> m_fds;
};
