#include "device_finder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <functional>
#include <thread>

#include "cli_io.h"
#include "controller/control.h"

namespace {

constexpr auto POLL_PERIOD = std::chrono::milliseconds(50);
constexpr auto RESEND_PERIOD = std::chrono::seconds(1);

std::string MacKey(const std::string& text) {
    std::string key;
    for (char c : text) {
        if (c == ':' || c == '-') continue;
        key.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    }
    return key;
}

// Host-order address, or nullopt for a text that is not a dotted IPv4 address.
std::optional<uint32_t> ParseIp(const std::wstring& text) {
    in_addr address{};
    if (inet_pton(AF_INET, Narrow(text).c_str(), &address) != 1) return std::nullopt;
    return ntohl(address.s_addr);
}

void SendBothForms() {
    // Devices read one of the two forms; consecutive requests alternate them.
    CControl::GetInstance()->MulticastDiscoveryMsg();
    CControl::GetInstance()->MulticastDiscoveryMsg();
}

}  // namespace

bool MatchesDevice(const DEVICE_ITEM_T& device, const std::string& arg) {
    if (arg.empty()) return false;
    if (Narrow(device.IP) == arg) return true;
    const std::string key = MacKey(arg);
    return !key.empty() && MacKey(Narrow(device.MAC)) == key;
}

void SortByIp(std::vector<DEVICE_ITEM_T>& devices) {
    std::stable_sort(devices.begin(), devices.end(), [](const DEVICE_ITEM_T& a, const DEVICE_ITEM_T& b) {
        const auto ia = ParseIp(a.IP);
        const auto ib = ParseIp(b.IP);
        if (ia && ib) return *ia < *ib;
        if (ia || ib) return ia.has_value();
        return a.IP < b.IP;
    });
}

std::vector<DEVICE_ITEM_T> Discover(std::chrono::milliseconds duration,
                                    const std::function<bool(const std::vector<DEVICE_ITEM_T>&)>& enough) {
    const auto start = std::chrono::steady_clock::now();
    auto nextSend = start;
    std::vector<DEVICE_ITEM_T> devices;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextSend) {
            SendBothForms();
            nextSend = now + RESEND_PERIOD;
        }
        CControl::GetInstance()->GetDeviceList(devices);
        if (enough && enough(devices)) return devices;
        if (now - start >= duration) return devices;
        std::this_thread::sleep_for(POLL_PERIOD);
    }
}

std::optional<DEVICE_ITEM_T> FindDevice(const std::string& arg, std::chrono::milliseconds timeout) {
    const std::vector<DEVICE_ITEM_T> devices = Discover(timeout, [&](const std::vector<DEVICE_ITEM_T>& list) {
        return std::any_of(list.begin(), list.end(), [&](const DEVICE_ITEM_T& d) { return MatchesDevice(d, arg); });
    });
    for (const DEVICE_ITEM_T& device : devices) {
        if (MatchesDevice(device, arg)) return device;
    }
    return std::nullopt;
}
