/*
 * Probes IPv4 addresses with ARP and records which MAC answers for each one. ProbeAddresses parses
 * the texts and first fills in addresses held by the transport's own adapters. It then registers
 * an ARP sink on the transport's receive path and sends probeNum rounds of probes through the
 * bound adapters, with random waits between rounds, before it removes the sink. The sink runs on
 * receive threads and shares `holders` with the sending loop under a mutex.
 */
#include "transport/arp_probe.h"

#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "shell/ipv4_address.h"
#include "shell/log.h"
#include "shell/mac_address.h"
#include "shell/text_helpers.h"
#include "transport/arp_frame.h"
#include "transport/mac_proto_control.h"

namespace {

constexpr const wchar_t* ORIGIN = L"ProbeAddresses";
// Pauses are taken in slices this long so a stop request is seen soon.
constexpr std::chrono::milliseconds SLICE{50};

// The program's one spelling of a MAC, as the device list shows it.
std::wstring MacText(const uint8_t mac[6]) { return MacAddress::FromBytes(mac).ToText(); }

bool ParseAddress(std::wstring_view text, uint32_t& out) {
    const auto address = Ipv4Address::Parse(text);
    if (address) out = address->Value();
    return address.has_value();
}

// Sleeps `duration`; false when `stop` asked to end.
bool Pause(std::chrono::milliseconds duration, const std::function<bool()>& stop) {
    // The stop callback is polled before every slice, even for a zero duration; a 1000 ms pause
    // sleeps in twenty 50 ms slices.
    const auto until = std::chrono::steady_clock::now() + duration;
    for (;;) {
        if (stop && stop()) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(SLICE, until - now));
    }
}

std::chrono::milliseconds Between(std::mt19937& random, std::chrono::milliseconds low, std::chrono::milliseconds high) {
    // Both bounds are inclusive; when probeMin equals probeMax, both 1000 ms, the wait is exactly
    // 1000 ms without drawing.
    if (high <= low) return low;
    std::uniform_int_distribution<long> pick(low.count(), high.count());
    return std::chrono::milliseconds(pick(random));
}

}  // namespace

std::map<std::wstring, std::wstring> ProbeAddresses(const std::vector<std::wstring>& addresses,
                                                    const ARP_PROBE_TIMING_T& timing,
                                                    const std::function<bool()>& stop) {
    std::map<std::wstring, std::wstring> holders;
    // Keyed by numeric value; texts that parse to a value already present keep the first text,
    // because emplace does not replace it.
    std::map<uint32_t, std::wstring> textOf;  // probed address -> the caller's text
    for (const std::wstring& text : addresses) {
        uint32_t value = 0;
        if (ParseAddress(text, value)) textOf.emplace(value, text);
    }
    // With nothing parseable to probe, the transport is never touched and the result is empty.
    if (textOf.empty()) return holders;

    CMacProtoControl* transport = CMacProtoControl::GetInstance();
    // This computer's own MACs, so the sink can drop the probes we send when they are captured
    // again.
    std::set<MacAddress> ownMacs;
    for (const auto& entry : transport->AdapterList()) {
        ownMacs.insert(MacAddress::FromBytes(entry->MAC));
        uint32_t own = 0;
        // The IP field need not be terminated within its 16 characters, so its length is bounded
        // by wcsnlen.
        const std::wstring_view ip(entry->IP, wcsnlen(entry->IP, ETH_IP_CHARS));
        const auto probed = ParseAddress(ip, own) ? textOf.find(own) : textOf.end();
        if (probed != textOf.end()) holders.emplace(probed->second, MacText(entry->MAC));
    }

    std::mutex lock;  // guards `holders` against the receive threads
    // The sink captures these locals by reference, so it is removed before they go out of scope.
    const int sink = transport->AddArpSink([&](const uint8_t* frame, size_t length) {
        ARP_PACKET_T arp;
        if (!ReadArpFrame(frame, length, arp)) return;
        if (ownMacs.count(MacAddress::FromBytes(arp.senderMac)) != 0) return;  // our own probes, seen on the way out
        auto probed = textOf.find(arp.senderIp);
        // Another host probing for the same address at the same time also holds it for our purpose.
        if (probed == textOf.end() && arp.senderIp == 0) probed = textOf.find(arp.targetIp);
        if (probed == textOf.end()) return;
        std::lock_guard<std::mutex> guard(lock);
        holders.emplace(probed->second, MacText(arp.senderMac));
    });

    std::mt19937 random(std::random_device{}());
    // The first probe waits a random 0 to probeWait; a stop request here skips every round.
    bool running = Pause(Between(random, std::chrono::milliseconds(0), timing.probeWait), stop);
    for (int n = 0; running && n < timing.probeNum; ++n) {
        for (const auto& [value, text] : textOf) {
            {
                std::lock_guard<std::mutex> guard(lock);
                // Checked under the lock because the receive threads may add an answer at any
                // moment.
                if (holders.count(text) != 0) continue;  // answered already: no need to ask again
            }
            const uint32_t target = value;
            const int sent =
                transport->SendBuiltFrames([target](const ETH_DEVICE_T& adapter, uint8_t* out, size_t capacity) {
                    return BuildArpProbe(adapter.MAC, target, out, capacity);
                });
            // A result of zero is only logged; the other addresses and rounds still go ahead.
            if (sent == 0) LogError(L"%s: no ARP probe for %s could be sent.", ORIGIN, text.c_str());
        }
        // Between rounds the wait is random in probeMin..probeMax, and after the last round it is
        // announceWait for late answers; with the defaults a full run lasts 3 to 7 seconds.
        running = Pause(
            n + 1 < timing.probeNum ? Between(random, timing.probeMin, timing.probeMax) : timing.announceWait, stop);
    }
    transport->RemoveArpSink(sink);
    // Taken for the final read of `holders`, which the receive threads write under the same lock.
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& [address, mac] : holders)
        LogInfo(L"%s: %s answers from %s.", ORIGIN, address.c_str(), mac.c_str());
    return holders;
}
