/*
 * Turns the engine's devices and counters plus the runner's send statistics into one JSON
 * document, and replaces a file with new text through a single rename. DeviceJson builds each
 * device entry, StateJson wraps the entries with the interface name and stats, and
 * WriteFileAtomically stores the result.
 */
#include "sim/sim_state_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace devsim {

namespace {

nlohmann::json DeviceJson(const Device& d) {
    nlohmann::json config = nlohmann::json::object();
    // Only keys whose value ReadConfigValue reports go in, so a key it declines is absent rather
    // than an empty string.
    for (const auto& key : ConfigKeys()) {
        std::string value;
        if (ReadConfigValue(d, key, value)) config[key] = value;
    }
    const DeviceCounters& c = d.counters;
    // Any form other than RandomIv is written as "zero-iv".
    return {
        {"index", d.index},
        {"mac", d.macText},
        {"workMac", MacHex(d.workMac)},
        {"workMacText", d.workMacText},
        {"onWlan", d.onWlan},
        {"ip", d.status.ip},
        {"deviceId", d.deviceId},
        {"fw", d.fw},
        {"model", d.model},
        {"deviceType", d.deviceType},
        {"form", d.form == PayloadForm::RandomIv ? "random-iv" : "zero-iv"},
        {"ackId", d.ackId},
        {"silent", d.silent},
        {"user", d.user},
        {"password", d.password},
        {"rebooting", d.rebooting},
        {"unplugged", d.unplugged},
        {"lastRequestForm", d.lastRequestForm},
        {"config", config},
        {"counters",
         {{"discoveriesAnswered", c.discoveriesAnswered},
          {"reports", c.reports},
          {"updatesApplied", c.updatesApplied},
          {"updatesRefused", c.updatesRefused},
          {"authAccepted", c.authAccepted},
          {"authRefused", c.authRefused},
          {"reboots", c.reboots},
          {"resets", c.resets},
          {"unreadable", c.unreadable},
          {"ignored", c.ignored}}},
    };
}

}  // namespace

std::string StateJson(const std::vector<Device>& devices, const EngineStats& engine, const RunStats& run,
                      const std::string& interfaceName) {
    nlohmann::json list = nlohmann::json::array();
    // Entries keep the order of `devices`; an empty vector gives an empty array.
    for (const auto& device : devices) list.push_back(DeviceJson(device));
    nlohmann::json root = {
        {"interface", interfaceName},
        {"stats",
         {{"frames", engine.frames},
          {"malformed", engine.malformed},
          {"notForUs", engine.notForUs},
          {"unreadable", engine.unreadable},
          {"discoveries", engine.discoveries},
          {"answers", engine.answers},
          {"lostIn", engine.lostIn},
          {"lostOut", engine.lostOut},
          {"sent", run.sent},
          {"injectRetries", run.injectRetries},
          {"injectFailures", run.injectFailures},
          {"captureDrops", run.captureDrops}}},
        {"devices", std::move(list)},
    };
    // One space of indent per nesting level, and a final newline so the file ends with a line end.
    return root.dump(1) + "\n";
}

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error) {
    // The name only appends to `path`, so the temporary sits in the same directory; the process id
    // keeps two processes writing the same path from sharing a temporary.
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried, and a short write continues from `done`.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot write " + temporary + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // close is checked because a write error can first surface there; on either failure the
    // temporary is removed and, as no rename happened, `path` keeps its earlier content.
    if (::close(fd) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace devsim
