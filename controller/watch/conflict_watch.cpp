/*
 * Turns successive discovery rounds into a list of watch events, and formats those events as text.
 * The round-level OnRound keeps only the devices heard more than once and may put a Flood event
 * first. It then hands off to the device-level OnRound. That method advances m_round and m_now,
 * updates m_known (keyed by normalised MAC), then works through contest state, missing devices,
 * factory and link-local addresses, and shared addresses compared against m_shared. Last, it trims
 * the registry with Forget. ReadFactoryAddresses supplies the factory list for OPTIONS_T, and
 * WatchEventText renders one event per line.
 */
#include "controller/watch/conflict_watch.h"

#include <algorithm>
#include <ctime>

#include "shell/address_helpers.h"
#include "shell/ini_file.h"
#include "shell/ipv4_address.h"

namespace {

constexpr uint32_t LINK_LOCAL_NET = 0xA9FE0000;  // 169.254.0.0/16
constexpr uint32_t LINK_LOCAL_MASK = 0xFFFF0000;
// Enough for a few hundred "model=address" lines of the settings file.
constexpr size_t FACTORY_SECTION_CHARS = 32768;

// Text that does not parse as IPv4 counts as not link-local.
bool IsLinkLocal(const std::wstring& ip) {
    const auto address = Ipv4Address::Parse(ip);
    return address && (address->Value() & LINK_LOCAL_MASK) == LINK_LOCAL_NET;
}

// Shows placeholders for missing model or room, e.g. "<display MAC> (model unknown, no room)" or
// "<display MAC> (IPC-100, room 12)".
std::wstring DeviceText(const DEVICE_ITEM_T& device) {
    return MacForDisplay(device.MAC) + L" (" + (device.Model.empty() ? L"model unknown" : device.Model) + L", " +
           (device.DeviceID.empty() ? L"no room" : L"room " + device.DeviceID) + L")";
}

}  // namespace

// The fallback "unknown" is reached only for a value outside the listed enumerators.
const char* WatchEventName(WatchEventKind kind) {
    switch (kind) {
    case WatchEventKind::NewDevice:
        return "new-device";
    case WatchEventKind::SharedAddress:
        return "shared-address";
    case WatchEventKind::SharedAddressResolved:
        return "shared-address-resolved";
    case WatchEventKind::Moved:
        return "moved";
    case WatchEventKind::FactoryAddress:
        return "factory-address";
    case WatchEventKind::LinkLocal:
        return "link-local";
    case WatchEventKind::Missing:
        return "missing";
    case WatchEventKind::CameBack:
        return "came-back";
    case WatchEventKind::Contested:
        return "contested";
    case WatchEventKind::ContestEnded:
        return "contest-ended";
    case WatchEventKind::Flood:
        return "flood";
    }
    return "unknown";
}

CConflictWatch::CConflictWatch() : CConflictWatch(OPTIONS_T{}) {}

// A missingAfterRounds below 1 becomes 1, and a maxDevices of 0 becomes 1, so the missing and
// forgetting rules always have a positive threshold; the factory list is copied into a set for
// lookups.
CConflictWatch::CConflictWatch(OPTIONS_T options) : m_options(std::move(options)) {
    m_options.missingAfterRounds = std::max(1, m_options.missingAfterRounds);
    m_options.maxDevices = std::max<size_t>(1, m_options.maxDevices);
    m_factory.insert(m_options.factoryAddresses.begin(), m_options.factoryAddresses.end());
}

// Stamps the time and round set at the start of OnRound, so it is meant to be called during a
// round. It copies the device as it stands in m_known at that moment; address-level events pass
// nullptr and fill in ip themselves.
WATCH_EVENT_T CConflictWatch::Event(WatchEventKind kind, const KNOWN_T* device) const {
    WATCH_EVENT_T event;
    event.kind = kind;
    event.time = m_now;
    event.round = m_round;
    if (device) {
        event.devices.push_back(device->device);
        event.ip = device->device.IP;
    }
    return event;
}

std::vector<WATCH_EVENT_T> CConflictWatch::OnRound(const DISCOVERY_ROUND_T& round, const WATCH_CONTESTED_T& contested,
                                                   std::chrono::system_clock::time_point now) {
    // The Flood event is inserted at the front, so it precedes that round's device events. It
    // fires when 10 or more answers were held back, or when any answer was refused.
    std::vector<WATCH_EVENT_T> events = OnRound(round.HeardEstablished(), contested, now);
    if (round.oneAnswer >= FLOOD_MIN_HELD_BACK || round.refused > 0) {
        WATCH_EVENT_T flood = Event(WatchEventKind::Flood, nullptr);
        flood.heldBack = round.oneAnswer;
        flood.refused = round.refused;
        events.insert(events.begin(), std::move(flood));
    }
    return events;
}

std::vector<WATCH_EVENT_T> CConflictWatch::OnRound(const std::vector<DEVICE_ITEM_T>& heard,
                                                   const WATCH_CONTESTED_T& contested,
                                                   std::chrono::system_clock::time_point now) {
    // With missingAfterRounds 3, rounds 1 to 3 are "first": a device first heard in round 3 is
    // silently recorded, while one first heard in round 4 gives NewDevice.
    ++m_round;
    m_now = now;
    // A device the first rounds missed (a lossy wire) was there all along:
    // only one heard after as many rounds as make a device missing is new.
    const bool first = m_round <= static_cast<uint64_t>(m_options.missingAfterRounds);
    const uint64_t after = static_cast<uint64_t>(m_options.missingAfterRounds);
    std::vector<WATCH_EVENT_T> events;

    // Only MACs with more than one claim count as contested, normalised so they match m_known
    // keys.
    std::map<std::wstring, const std::vector<CControl::DEVICE_CLAIM_T>*> contestedNow;
    for (const auto& [mac, claims] : contested) {
        if (claims.size() > 1) contestedNow[NormalizeMac(mac)] = &claims;
    }

    // The devices heard: new ones, ones back, ones moved.
    for (const DEVICE_ITEM_T& device : heard) {
        if (device.MAC.empty()) continue;
        const std::wstring key = NormalizeMac(device.MAC);
        auto [it, added] = m_known.try_emplace(key);
        KNOWN_T& known = it->second;
        if (added) {
            known.device = device;
            if (!first) events.push_back(Event(WatchEventKind::NewDevice, &known));
        } else if (known.lastHeard != m_round) {
            if (known.missing) {
                known.missing = false;
                events.push_back(Event(WatchEventKind::CameBack, &known));
                // The event was copied from the stored device, which still holds the old address,
                // so the new address is patched into the event.
                events.back().devices.front().IP = device.IP;
                events.back().ip = device.IP;
            }
            // A contested device's address is whichever claimant answered
            // last: it stays as it was until one host answers for it again.
            const std::wstring ip = known.contested || contestedNow.count(key) ? known.device.IP : device.IP;
            const std::wstring previous = known.device.IP;
            known.device = device;
            known.device.IP = ip;
            if (ip != previous) {
                WATCH_EVENT_T moved = Event(WatchEventKind::Moved, &known);
                moved.previousIp = previous;
                events.push_back(std::move(moved));
            }
        }
        // Set for new devices too, so a device heard this round is never marked missing in the
        // same round.
        known.lastHeard = m_round;
    }

    // Identities: contested from the first round that shows it; ended once
    // it has gone unseen for as many rounds as a missing device needs while
    // the device is heard (a lost answer from the other claimant ends nothing).
    for (const auto& [key, claims] : contestedNow) {
        // A contested MAC that has never been heard has no entry, and produces no event.
        auto it = m_known.find(key);
        if (it == m_known.end()) continue;
        KNOWN_T& known = it->second;
        known.lastContested = m_round;
        if (!known.contested) {
            known.contested = true;
            WATCH_EVENT_T event = Event(WatchEventKind::Contested, &known);
            event.claims = *claims;
            events.push_back(std::move(event));
        }
    }
    for (auto& [key, known] : m_known) {
        // Example with after 3: if lastContested is 5 and the device is heard in round 8, then 8 -
        // 5 = 3 and the contest ends; if it is unheard in round 8, the contest stays.
        if (known.contested && known.lastHeard == m_round && m_round - known.lastContested >= after) {
            known.contested = false;
            events.push_back(Event(WatchEventKind::ContestEnded, &known));
        }
    }

    // Missing: unheard for `after` rounds in a row.
    std::vector<const KNOWN_T*> gone;
    for (auto& [key, known] : m_known) {
        // Example with after 3: lastHeard 4 becomes missing in round 7. The factory and link-local
        // flags are cleared so a return onto such an address is reported again.
        if (!known.missing && m_round - known.lastHeard >= after) {
            known.missing = true;
            known.onFactory = false;
            known.onLinkLocal = false;
            gone.push_back(&known);
        }
    }
    // m_known is unordered, so sorting by MAC gives a fixed event order.
    std::sort(gone.begin(), gone.end(),
              [](const KNOWN_T* a, const KNOWN_T* b) { return a->device.MAC < b->device.MAC; });
    for (const KNOWN_T* known : gone) events.push_back(Event(WatchEventKind::Missing, known));

    // Addresses of the devices present (heard lately, not missing).
    std::map<std::wstring, std::set<std::wstring>> shared;
    std::vector<KNOWN_T*> onFactory, onLinkLocal;
    for (auto& [key, known] : m_known) {
        // Missing devices and devices without an address drop out of the shared sets.
        if (known.missing || known.device.IP.empty()) continue;
        shared[known.device.IP].insert(key);
        const bool factory = m_factory.count(known.device.IP) > 0;
        const bool linkLocal = IsLinkLocal(known.device.IP);
        // Reported only on entering the address; the flags track the current state each round, so
        // leaving and coming back reports again.
        if (factory && !known.onFactory) onFactory.push_back(&known);
        if (linkLocal && !known.onLinkLocal) onLinkLocal.push_back(&known);
        known.onFactory = factory;
        known.onLinkLocal = linkLocal;
    }
    const auto byMac = [](const KNOWN_T* a, const KNOWN_T* b) { return a->device.MAC < b->device.MAC; };
    std::sort(onFactory.begin(), onFactory.end(), byMac);
    std::sort(onLinkLocal.begin(), onLinkLocal.end(), byMac);
    for (const KNOWN_T* known : onFactory) events.push_back(Event(WatchEventKind::FactoryAddress, known));
    for (const KNOWN_T* known : onLinkLocal) events.push_back(Event(WatchEventKind::LinkLocal, known));

    // Only addresses held by two or more devices remain.
    std::erase_if(shared, [](const auto& entry) { return entry.second.size() < 2; });
    // An address that was shared last round and is not shared now is resolved.
    for (const auto& [ip, macs] : m_shared) {
        if (shared.count(ip)) continue;
        WATCH_EVENT_T event = Event(WatchEventKind::SharedAddressResolved, nullptr);
        event.ip = ip;
        for (const std::wstring& key : macs) {
            auto it = m_known.find(key);
            // The one left on the address, or the ones that moved away.
            if (it != m_known.end() && !it->second.missing && it->second.device.IP == ip) {
                // The device still on the address goes first; devices that moved away or went
                // missing follow, and forgotten ones are left out.
                event.devices.insert(event.devices.begin(), it->second.device);
            } else if (it != m_known.end()) {
                event.devices.push_back(it->second.device);
            }
        }
        events.push_back(std::move(event));
    }
    for (const auto& [ip, macs] : shared) {
        auto before = m_shared.find(ip);
        if (before != m_shared.end() && before->second == macs) continue;
        // A pair that lost one member and gained another is a new conflict;
        // one that only lost a member (three to two) is not worth a line.
        if (before != m_shared.end() &&
            std::includes(before->second.begin(), before->second.end(), macs.begin(), macs.end())) {
            continue;
        }
        WATCH_EVENT_T event = Event(WatchEventKind::SharedAddress, nullptr);
        event.ip = ip;
        // Every key came from m_known in this round, so at() finds it.
        for (const std::wstring& key : macs) event.devices.push_back(m_known.at(key).device);
        events.push_back(std::move(event));
    }
    // Stores every current shared address, including the ones skipped above, as the basis for the
    // next round's comparison.
    m_shared = std::move(shared);

    if (m_known.size() > m_options.maxDevices) Forget();
    return events;
}

// Forgets the devices missing longest until the bound holds again; devices
// present are never forgotten (the registry holds no more than the bound).
void CConflictWatch::Forget() {
    // Pairs sort by lastHeard, then by MAC, so the earliest-heard missing devices are erased first
    // and ties break by MAC.
    std::vector<std::pair<uint64_t, std::wstring>> missing;
    for (const auto& [key, known] : m_known) {
        if (known.missing) missing.emplace_back(known.lastHeard, key);
    }
    std::sort(missing.begin(), missing.end());
    for (const auto& [lastHeard, key] : missing) {
        if (m_known.size() <= m_options.maxDevices) break;
        m_known.erase(key);
    }
}

// invalid may be null, in which case bad lines are just dropped; it receives the whole line, not
// the trimmed value.
std::vector<std::wstring> ReadFactoryAddresses(const std::wstring& path, std::vector<std::wstring>* invalid) {
    std::vector<std::wstring> addresses;
    for (const std::wstring& line : ReadIniSection(path, L"FactoryAddress", FACTORY_SECTION_CHARS)) {
        const size_t equals = line.find(L'=');
        std::wstring value = equals == std::wstring::npos ? line : line.substr(equals + 1);
        while (!value.empty() && (value.back() == L' ' || value.back() == L'\t')) value.pop_back();
        while (!value.empty() && (value.front() == L' ' || value.front() == L'\t')) value.erase(0, 1);
        if (Ipv4Address::Parse(value)) {
            addresses.push_back(value);
        } else if (invalid) {
            invalid->push_back(line);
        }
    }
    return addresses;
}

std::wstring WatchTimeText(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    // gmtime_r converts to UTC into a local struct.
    gmtime_r(&seconds, &utc);
    wchar_t text[32];
    // The size is counted in wide characters; the formatted text is 20 characters plus its
    // terminator, which fits the 32-character buffer.
    std::wcsftime(text, sizeof(text) / sizeof(text[0]), L"%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::wstring WatchEventText(const WATCH_EVENT_T& event) {
    std::wstring text = WatchTimeText(event.time) + L"  ";
    // Kinds about one device use the first entry; the text is empty when the event carries no
    // device.
    const std::wstring device = event.devices.empty() ? L"" : DeviceText(event.devices.front());
    std::wstring all;
    // Joins every device with ", ", for the shared-address kinds.
    for (const DEVICE_ITEM_T& d : event.devices) all += (all.empty() ? L"" : L", ") + DeviceText(d);
    switch (event.kind) {
    case WatchEventKind::NewDevice:
        return text + L"new device " + device + L" at " + event.ip;
    case WatchEventKind::SharedAddress:
        return text + L"address " + event.ip + L" shared by " + std::to_wstring(event.devices.size()) + L" devices: " +
               all;
    case WatchEventKind::SharedAddressResolved:
        return text + L"address " + event.ip + L" no longer shared: " + all;
    case WatchEventKind::Moved:
        return text + L"device " + device + L" moved from " + event.previousIp + L" to " + event.ip;
    case WatchEventKind::FactoryAddress:
        return text + L"device " + device + L" is on the factory-default address " + event.ip;
    case WatchEventKind::LinkLocal:
        return text + L"device " + device + L" is on the link-local address " + event.ip;
    case WatchEventKind::Missing:
        return text + L"device " + device + L" is missing (last heard at " + event.ip + L")";
    case WatchEventKind::CameBack:
        return text + L"device " + device + L" came back at " + event.ip;
    case WatchEventKind::Contested: {
        std::wstring claims;
        for (const CControl::DEVICE_CLAIM_T& claim : event.claims) {
            claims += (claims.empty() ? L"" : L", ") + MacForDisplay(claim.WorkMAC) + L" at " + claim.IP;
        }
        return text + L"device " + device + L" is contested: " + std::to_wstring(event.claims.size()) +
               L" hosts answer for it (" + claims + L")";
    }
    case WatchEventKind::ContestEnded:
        return text + L"device " + device + L" is no longer contested: one host answers for it at " + event.ip;
    case WatchEventKind::Flood:
        return text + L"flood: " + std::to_wstring(event.heldBack) +
               L" answers from devices heard only once were held back (made up, or new and listed once they "
               L"answer again); " +
               std::to_wstring(event.refused) + L" answers from further devices were refused by the full list";
    }
    // Reached only for a kind not handled above: just the time and separator.
    return text;
}
