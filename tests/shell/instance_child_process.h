/*
 * Starts a helper program from the executable's folder as a child process, with pipes on its
 * standard input and output. A test can send lines to it, read lines back with a time-out, and
 * wait for it or kill it. The child gets the test's own environment with XDG_RUNTIME_DIR replaced
 * by the given folder, plus any extra entries. The destructor closes the input first; if neither
 * Wait nor Kill has reaped the child, it then kills and reaps it.
 */
#pragma once

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/file_helpers.h"
#include "shell/text_helpers.h"

// The process environment, copied below into the child's environment.
extern char** environ;

// A program of the build folder run as a child with pipes on its standard
// input and output, and XDG_RUNTIME_DIR set to the given folder.
class CChildProcess {
public:
    CChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& runtimeFolder,
                  const std::vector<std::string>& extraEnv = {}) {
        int in[2], out[2];
        // Close-on-exec keeps the parent's pipe ends out of the child; only the dup2 copies reach
        // its standard input and output. If a pipe cannot be made, the object has no child and its
        // descriptors stay at -1.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string path = WideToUtf8String(GetModuleFilePath(Utf8ToWideString(program)));
        std::vector<std::string> argvText{path};
        argvText.insert(argvText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers refer to argvText, which must stay alive until posix_spawn has run.
        for (std::string& a : argvText) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The given folder comes first and every inherited XDG_RUNTIME_DIR entry is dropped, so
        // the child sees only the given one.
        std::vector<std::string> envText{"XDG_RUNTIME_DIR=" + runtimeFolder};
        envText.insert(envText.end(), extraEnv.begin(), extraEnv.end());
        for (char** e = environ; *e; ++e) {
            if (strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) envText.emplace_back(*e);
        }
        std::vector<char*> env;
        for (std::string& e : envText) env.push_back(e.data());
        env.push_back(nullptr);
        // If the spawn fails, m_pid is -1, so Wait returns -1 and the destructor does not signal
        // anything.
        if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), env.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Closing the child's ends here means that once the child ends, ReadLine sees end of file
        // instead of waiting.
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~CChildProcess() {
        if (m_in >= 0) close(m_in);
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) close(m_out);
    }
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    void Send(const std::string& line) {
        const std::string text = line + "\n";
        // After a failed write m_in becomes -1, so later sends fail as well.
        if (write(m_in, text.data(), text.size()) < 0) m_in = -1;
    }
    void CloseInput() {
        if (m_in >= 0) close(m_in);
        m_in = -1;
    }
    // The next line of output; "" at its end or when nothing comes for 20 s.
    std::string ReadLine() {
        for (;;) {
            // Whole lines already buffered are returned first; a partial line waits for more data.
            const size_t newline = m_buffer.find('\n');
            if (newline != std::string::npos) {
                std::string line = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                return line;
            }
            pollfd entry{m_out, POLLIN, 0};
            // Waits up to 20000 ms for each chunk of data.
            if (poll(&entry, 1, 20000) <= 0) return "";
            char chunk[256];
            const ssize_t got = read(m_out, chunk, sizeof chunk);
            // A read interrupted by a signal is tried again.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return "";
            m_buffer.append(chunk, static_cast<size_t>(got));
        }
    }
    // The exit code; -1 when it did not end normally, -2 when it had not
    // ended after a minute (it is killed then).
    int Wait() {
        if (m_pid <= 0) return -1;
        int status = 0;
        // 1200 ticks of 50 ms each make the one-minute limit.
        for (int tick = 0; tick < 1200; ++tick) {
            const pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_reaped = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            // If waitpid itself fails, the result is -1.
            if (done < 0) return -1;
            usleep(50000);
        }
        Kill();
        return -2;
    }
    void Kill() {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_reaped = true;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    bool m_reaped = false;
    std::string m_buffer;
};
