#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

// Progress lines of a batch. The batch reports from the controller's worker,
// which calls with its notify lock held: a report only queues its line, and
// the command's own thread writes the queued lines between ticks, so a slow
// terminal or a full pipe never stalls the controller's inbound handling.
class CProgressLines {
public:
    void Add(std::string line) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.push_back(std::move(line));
    }
    // Writes what was queued since the last call.
    void WriteTo(std::ostream& out) {
        std::vector<std::string> pending;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            pending.swap(m_lines);
        }
        for (const std::string& line : pending) out << line;
        if (!pending.empty()) out << std::flush;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};
