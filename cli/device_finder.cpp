#include "device_finder.h"

#include <algorithm>
#include <functional>
#include <thread>

#include "cli_io.h"
#include "controller/records/change_session.h"
#include "controller/core/control.h"
#include "controller/records/inventory.h"
#include "shell/ipv4_address.h"
#include "shell/log.h"
#include "shell/mac_address.h"

namespace {

constexpr auto POLL_PERIOD = std::chrono::milliseconds(50);
// Four rounds a second: on a wire that loses a fifth of the frames each way a
// device is heard in a round two times in three, so three seconds of rounds
// leave about one device in 200,000 unheard (one round a second left one in
// 60). A round is skipped while the last one's answers wait in the queue.
constexpr auto RESEND_PERIOD = std::chrono::milliseconds(250);
constexpr auto RESEND_PERIOD_LIMIT = std::chrono::seconds(3);
constexpr size_t RESEND_BACKLOG_EVENTS = 64;
// Answers that arrived in time but still wait in the queue (a burst, a busy
// machine) belong to the list; the worker gets this long at most to handle
// them once the time is up.
constexpr auto DRAIN_LIMIT = std::chrono::seconds(2);
constexpr auto DRAIN_POLL = std::chrono::milliseconds(10);

void SendBothForms() {
    // Devices read one of the two forms; consecutive requests alternate them.
    CControl::GetInstance()->MulticastDiscoveryMsg();
    CControl::GetInstance()->MulticastDiscoveryMsg();
}

// Waits until the queue has been seen empty twice in a row (the second look
// covers an event the worker took but had not finished), or the limit.
void DrainQueue(CControl* control) {
    const auto until = std::chrono::steady_clock::now() + DRAIN_LIMIT;
    for (int quiet = 0; quiet < 2 && std::chrono::steady_clock::now() < until;) {
        quiet = control->GetQueueStats().queuedEvents == 0 && !control->Behind() ? quiet + 1 : 0;
        std::this_thread::sleep_for(DRAIN_POLL);
    }
}

// Every discovery goes into the inventory of devices heard. Written once the
// listening is over, so it costs the discovery nothing; a listing that
// stopped at the device it wanted says nothing about the others. The round
// shares the list rather than copying it (under a flood it holds tens of
// thousands of made-up devices) and hands it back once the inventory closed.
void RecordInventory(std::vector<DEVICE_ITEM_T>& devices, bool complete) {
    auto shared = std::make_shared<std::vector<DEVICE_ITEM_T>>();
    {
        CInventory inventory;
        const std::string failed = inventory.Open();
        if (!failed.empty()) {
            // The listing goes on without it.
            LogError(L"%s: the inventory cannot be written: %hs", L"Discover", failed.c_str());
            return;
        }
        *shared = std::move(devices);
        INVENTORY_ROUND_T round;
        round.time = InventoryClock::now();
        round.adapters = BoundAdapterNames();
        round.complete = complete;
        round.devices = shared;
        inventory.RecordRound(std::move(round));
    }  // closing waits for the round to be written
    if (shared.use_count() == 1) {
        devices = std::move(*shared);
    } else {
        devices = *shared;
    }
}

}  // namespace

bool IsDeviceArgument(const std::string& arg) {
    return MacAddress::Parse(arg).has_value() || Ipv4Address::Parse(arg).has_value();
}

bool MatchesDevice(const DEVICE_ITEM_T& device, const std::string& arg) {
    if (const auto ip = Ipv4Address::Parse(arg)) return Ipv4Address::Parse(device.IP) == ip;
    const auto mac = MacAddress::Parse(arg);
    return mac && MacAddress::Parse(device.MAC) == mac;
}

void SortByIp(std::vector<DEVICE_ITEM_T>& devices) {
    std::stable_sort(devices.begin(), devices.end(), [](const DEVICE_ITEM_T& a, const DEVICE_ITEM_T& b) {
        const auto ia = Ipv4Address::Parse(a.IP);
        const auto ib = Ipv4Address::Parse(b.IP);
        if (ia && ib) return *ia < *ib;
        if (ia || ib) return ia.has_value();
        return a.IP < b.IP;
    });
}

namespace {

enum class ListenEnd { Full, Enough, Stopped };

// Discover without the inventory: how the listening ended is in `ended`.
std::vector<DEVICE_ITEM_T> Listen(std::chrono::milliseconds duration,
                                  const std::function<bool(const std::vector<DEVICE_ITEM_T>&)>& enough,
                                  const std::function<void()>& beforeTaking, const std::function<bool()>& stop,
                                  ListenEnd& ended) {
    CControl* control = CControl::GetInstance();
    const auto start = std::chrono::steady_clock::now();
    auto lastSend = start;
    SendBothForms();
    std::vector<DEVICE_ITEM_T> devices;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        // A repeat is for requests or answers that went astray; while the
        // answers to the last one still wait in the queue it would only add
        // a second burst to the backlog.
        const bool backlog = control->GetQueueStats().queuedEvents > RESEND_BACKLOG_EVENTS;
        if (now - lastSend >= RESEND_PERIOD && (!backlog || now - lastSend >= RESEND_PERIOD_LIMIT)) {
            SendBothForms();
            lastSend = now;
        }
        if (now - start >= duration) break;
        if (stop && stop()) {
            ended = ListenEnd::Stopped;
            return devices;
        }
        // The list is copied only when a caller looks at it on the way.
        if (enough) {
            control->GetDeviceList(devices);
            if (enough(devices)) {
                ended = ListenEnd::Enough;
                return devices;
            }
        }
        std::this_thread::sleep_for(POLL_PERIOD);
    }
    DrainQueue(control);
    if (beforeTaking) {
        beforeTaking();
        control->TakeDeviceList(devices);
    } else {
        control->GetDeviceList(devices);
    }
    ended = ListenEnd::Full;
    return devices;
}

// The inventory hears of a listening that was not stopped; only a full one
// says which devices are missing. A list that refused further devices (the
// registry had refused `refusedBefore` when the listening began) is no
// record of the site: some host answered for more devices than a site
// holds, and may have answered for known ones with made-up addresses.
void Record(std::vector<DEVICE_ITEM_T>& devices, ListenEnd ended, uint64_t refusedBefore) {
    if (ended == ListenEnd::Stopped) return;
    if (CControl::GetInstance()->RefusedDeviceCount() > refusedBefore) {
        LogError(L"%s: the device list was full; this discovery is not recorded in the inventory.", L"Discover");
        return;
    }
    RecordInventory(devices, ended == ListenEnd::Full);
}

}  // namespace

std::vector<DEVICE_ITEM_T> Discover(std::chrono::milliseconds duration,
                                    const std::function<bool(const std::vector<DEVICE_ITEM_T>&)>& enough,
                                    const std::function<void()>& beforeTaking, const std::function<bool()>& stop) {
    const uint64_t refusedBefore = CControl::GetInstance()->RefusedDeviceCount();
    ListenEnd ended = ListenEnd::Full;
    std::vector<DEVICE_ITEM_T> devices = Listen(duration, enough, beforeTaking, stop, ended);
    Record(devices, ended, refusedBefore);
    return devices;
}

std::vector<DEVICE_ITEM_T> DiscoverUntilSettled(std::chrono::milliseconds duration,
                                                const std::function<bool(const std::vector<DEVICE_ITEM_T>&)>& missing) {
    constexpr auto STEP = std::chrono::seconds(1);
    const auto limit = std::chrono::steady_clock::now() + 5 * duration;
    const uint64_t refusedBefore = CControl::GetInstance()->RefusedDeviceCount();
    ListenEnd ended = ListenEnd::Full;
    std::vector<DEVICE_ITEM_T> devices = Listen(duration, nullptr, nullptr, nullptr, ended);
    while (missing(devices) && std::chrono::steady_clock::now() + STEP <= limit) {
        devices = Listen(STEP, nullptr, nullptr, nullptr, ended);
    }
    Record(devices, ended, refusedBefore);
    return devices;
}

std::vector<DEVICE_ITEM_T> DiscoverAll(std::chrono::milliseconds duration) {
    constexpr auto STEP = std::chrono::seconds(1);
    CControl* control = CControl::GetInstance();
    const auto limit = std::chrono::steady_clock::now() + 3 * duration;
    const uint64_t refusedBefore = control->RefusedDeviceCount();
    ListenEnd ended = ListenEnd::Full;
    std::vector<DEVICE_ITEM_T> devices = Listen(duration, nullptr, nullptr, nullptr, ended);
    for (int quiet = 0; quiet < 2 && std::chrono::steady_clock::now() + STEP <= limit;) {
        const uint64_t round = control->DiscoveryRound();
        std::vector<DEVICE_ITEM_T> more = Listen(STEP, nullptr, nullptr, nullptr, ended);
        const bool heardNew = more.size() > devices.size();
        std::vector<DEVICE_ITEM_T> heard;
        control->GetDevicesHeardSince(round, heard);
        devices = std::move(more);
        if (heardNew) {
            quiet = 0;
            continue;
        }
        // Every known device answered within the second: nothing is being lost.
        if (heard.size() >= devices.size()) break;
        ++quiet;
    }
    Record(devices, ended, refusedBefore);
    return devices;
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
