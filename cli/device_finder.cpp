#include "device_finder.h"

#include <algorithm>
#include <functional>
#include <thread>

#include "cli_io.h"
#include "controller/control.h"
#include "shell/address_helpers.h"

namespace {

constexpr auto POLL_PERIOD = std::chrono::milliseconds(50);
constexpr auto RESEND_PERIOD = std::chrono::seconds(1);

void SendBothForms() {
    // Devices read one of the two forms; consecutive requests alternate them.
    CControl::GetInstance()->MulticastDiscoveryMsg();
    CControl::GetInstance()->MulticastDiscoveryMsg();
}

}  // namespace

bool IsDeviceArgument(const std::string& arg) {
    const std::wstring text = Widen(arg);
    return ParseMacText(text).has_value() || ParseIpv4(text).has_value();
}

bool MatchesDevice(const DEVICE_ITEM_T& device, const std::string& arg) {
    const std::wstring text = Widen(arg);
    if (ParseIpv4(text)) return device.IP == text;
    return ParseMacText(text).has_value() && NormalizeMac(device.MAC) == NormalizeMac(text);
}

void SortByIp(std::vector<DEVICE_ITEM_T>& devices) {
    std::stable_sort(devices.begin(), devices.end(), [](const DEVICE_ITEM_T& a, const DEVICE_ITEM_T& b) {
        const auto ia = ParseIpv4(a.IP);
        const auto ib = ParseIpv4(b.IP);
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
