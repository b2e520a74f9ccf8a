#include "device_finder.h"

#include <algorithm>
#include <functional>
#include <thread>

#include "cli_io.h"
#include "controller/records/change_session.h"
#include "controller/core/control.h"
#include "controller/discovery/discovery.h"
#include "controller/records/inventory.h"
#include "shell/ipv4_address.h"
#include "shell/log.h"
#include "shell/mac_address.h"

namespace {

constexpr auto POLL_PERIOD = std::chrono::milliseconds(50);
// Answers that arrived in time but still wait in the queue (a burst, a busy
// machine) belong to the list; the worker gets this long at most to handle
// them once the time is up.
constexpr auto DRAIN_LIMIT = std::chrono::seconds(2);
constexpr auto DRAIN_POLL = std::chrono::milliseconds(10);

}  // namespace

void DrainAnswers(CControl* control) {
    const auto until = std::chrono::steady_clock::now() + DRAIN_LIMIT;
    for (int quiet = 0; quiet < 2 && std::chrono::steady_clock::now() < until;) {
        quiet = control->GetQueueStats().queuedEvents == 0 && !control->Behind() ? quiet + 1 : 0;
        std::this_thread::sleep_for(DRAIN_POLL);
    }
}

void RecordDiscoveryRound(const DISCOVERY_ROUND_T& round) {
    // A list that refused further devices is no record of the site: some
    // host answered for more devices than a site holds, and may have
    // answered for known ones with made-up addresses.
    std::optional<INVENTORY_ROUND_T> record = InventoryRoundOf(round, BoundAdapterNames(), InventoryClock::now());
    if (!record) {
        if (round.full) {
            LogError(L"%s: the device list was full; this discovery is not recorded in the inventory.", L"Discover");
        }
        return;
    }
    CInventory inventory;
    const std::string failed = inventory.Open();
    if (!failed.empty()) {
        // The listing goes on without it.
        LogError(L"%s: the inventory cannot be written: %hs", L"Discover", failed.c_str());
        return;
    }
    inventory.RecordRound(std::move(*record));
}  // closing waits for the round to be written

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

DISCOVERY_ROUND_T ListenRound(CDiscovery& discovery, const LISTEN_T& how, ListenEnd& ended,
                              const std::function<void()>& beforeEnd) {
    CControl* control = CControl::GetInstance();
    const auto start = std::chrono::steady_clock::now();
    discovery.BeginRound(start);
    std::vector<DEVICE_ITEM_T> devices;
    ended = ListenEnd::Full;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        discovery.Tick(now);
        if (how.stop && how.stop()) {
            ended = ListenEnd::Stopped;
            return discovery.EndRound(false);
        }
        // The list is copied only when a caller looks at it on the way.
        if (how.enough) {
            control->GetDeviceList(devices);
            if (how.enough(devices)) {
                ended = ListenEnd::Enough;
                break;
            }
        }
        if (now - start >= how.duration) {
            if (now - start >= how.limit) break;
            if (how.untilFound) {
                if (!discovery.Searching()) break;
            } else {
                if (!how.more) break;
                control->GetDeviceList(devices);
                if (!how.more(devices)) break;
                // Known devices have not answered: they are asked again.
                discovery.AskAgain();
            }
        }
        std::this_thread::sleep_for(POLL_PERIOD);
    }
    if (ended == ListenEnd::Full) DrainAnswers(control);
    if (beforeEnd) beforeEnd();
    return discovery.EndRound(ended == ListenEnd::Full);
}

namespace {

// One discovery round, recorded in the inventory (only one that ran its
// course says which devices are missing; a stopped one is not recorded).
// With `beforeTaking`, it is called once the answers are in, and the list is
// then taken out of the registry rather than copied.
std::vector<DEVICE_ITEM_T> Listen(const LISTEN_T& how, const std::function<void()>& beforeTaking = nullptr) {
    CControl* control = CControl::GetInstance();
    CDiscovery discovery(*control);
    ListenEnd ended = ListenEnd::Full;
    const DISCOVERY_ROUND_T round = ListenRound(discovery, how, ended, beforeTaking);
    std::vector<DEVICE_ITEM_T> devices;
    if (ended == ListenEnd::Stopped) return devices;
    RecordDiscoveryRound(round);
    if (beforeTaking) {
        control->TakeDeviceList(devices);
    } else {
        control->GetDeviceList(devices);
    }
    return devices;
}

}  // namespace

std::vector<DEVICE_ITEM_T> Discover(std::chrono::milliseconds duration,
                                    const std::function<bool(const std::vector<DEVICE_ITEM_T>&)>& enough,
                                    const std::function<void()>& beforeTaking, const std::function<bool()>& stop) {
    LISTEN_T how;
    how.duration = how.limit = duration;
    how.enough = enough;
    how.stop = stop;
    return Listen(how, beforeTaking);
}

std::vector<DEVICE_ITEM_T> DiscoverUntilSettled(std::chrono::milliseconds duration,
                                                const std::function<bool(const std::vector<DEVICE_ITEM_T>&)>& missing) {
    LISTEN_T how;
    how.duration = duration;
    how.limit = 5 * duration;
    how.more = missing;
    return Listen(how);
}

std::vector<DEVICE_ITEM_T> DiscoverAll(std::chrono::milliseconds duration) {
    LISTEN_T how;
    how.duration = duration;
    how.limit = 3 * duration;
    how.untilFound = true;
    return Listen(how);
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
