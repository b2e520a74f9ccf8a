#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "controller/core/control.h"
#include "controller/core/device_item.h"
#include "controller/discovery/discovery.h"

// What the conflict watch reports. Each condition is reported when it
// starts, and its end where an end means something (an address no longer
// shared, an identity no longer contested, a device heard again).
enum class WatchEventKind {
    NewDevice,              // heard for the first time after the first round
    SharedAddress,          // two or more devices on one address (or a further one joined them)
    SharedAddressResolved,  // the address is held by one device again
    Moved,                  // the device answers from another address
    FactoryAddress,         // the device is on one of the known factory-default addresses
    LinkLocal,              // the device is on a link-local address (169.254.0.0/16)
    Missing,                // not heard for the set number of rounds
    CameBack,               // heard again after it was missing
    Contested,              // more than one host answers for the device
    ContestEnded,           // one host answers for it again
    // Many answers in one round came from devices heard only once (made up:
    // a host answering for devices that are not there) or were refused by
    // the full list: said once a round, not once per made-up device.
    Flood,
};

// The name of a kind in the JSON lines ("shared-address", "moved", ...).
const char* WatchEventName(WatchEventKind kind);

struct WATCH_EVENT_T {
    WatchEventKind kind = WatchEventKind::NewDevice;
    std::chrono::system_clock::time_point time;
    uint64_t round = 0;  // the discovery round that produced it (1: the first)
    // The device it is about, as last heard; for a shared address every
    // device on it, ordered by MAC.
    std::vector<DEVICE_ITEM_T> devices;
    std::wstring ip;                               // the address concerned (the shared one, the new one)
    std::wstring previousIp;                       // Moved: where the device was
    std::vector<CControl::DEVICE_CLAIM_T> claims;  // Contested: who answers for the device
    uint64_t heldBack = 0;                         // Flood: answers from devices heard only once
    uint64_t refused = 0;                          // Flood: answers the full list refused
};

using WATCH_CONTESTED_T = std::map<std::wstring, std::vector<CControl::DEVICE_CLAIM_T>>;

// Decides which events each new discovery round brings, from the devices
// heard in it. A device unheard for a round or two keeps its place (its
// last address counts for shared addresses): on a wire that loses frames a
// round can miss a device that is there, and nothing is reported for that
// until it has been unheard for `missingAfterRounds` rounds in a row.
// Nothing is reported again while its condition lasts. Single-threaded: the
// owner feeds it rounds in order.
class CConflictWatch {
public:
    // Three rounds: on a wire that loses a fifth of the frames each way a
    // device is heard in one request two times in three; the command line's
    // two-second rounds send eight requests, so a device that is there goes
    // unheard in a round about once in 3,500 rounds, and in three rounds in a
    // row about once in 40 billion (a thousand devices watched for a year
    // would not see one false "missing"). A device really gone is reported
    // within three rounds.
    static constexpr int DEFAULT_MISSING_AFTER = MISSING_AFTER_ROUNDS;
    // Answers from devices heard only once in a round that make a flood
    // worth a line (a few are devices new in this round, listed once they
    // answer again).
    static constexpr uint64_t FLOOD_MIN_HELD_BACK = 10;
    // Devices remembered at most (the registry's own bound); beyond it the
    // devices missing longest are forgotten first.
    static constexpr size_t DEFAULT_MAX_DEVICES = CControl::REGISTRY_CAP;

    struct OPTIONS_T {
        int missingAfterRounds = DEFAULT_MISSING_AFTER;
        std::vector<std::wstring> factoryAddresses;  // valid IPv4 texts
        size_t maxDevices = DEFAULT_MAX_DEVICES;
    };
    CConflictWatch();
    explicit CConflictWatch(OPTIONS_T options);

    // One round: the devices heard in it and the contested ones among them
    // (by MAC, with their claims). The first rounds (as many as make a device
    // missing) set what is known: conditions present in them (shared,
    // factory, link-local, contested addresses) are reported, devices heard
    // for the first time are not new.
    std::vector<WATCH_EVENT_T> OnRound(const std::vector<DEVICE_ITEM_T>& heard, const WATCH_CONTESTED_T& contested,
                                       std::chrono::system_clock::time_point now);

    // One round of the discovery: the devices heard in it that answered
    // more than one request go through OnRound above (a device heard once,
    // new or made up, waits until it answers again); a round with many
    // answers held back so, or refused by the full list, first brings one
    // Flood event with their counts.
    std::vector<WATCH_EVENT_T> OnRound(const DISCOVERY_ROUND_T& round, const WATCH_CONTESTED_T& contested,
                                       std::chrono::system_clock::time_point now);

    uint64_t Rounds() const { return m_round; }
    size_t KnownDevices() const { return m_known.size(); }

private:
    struct KNOWN_T {
        DEVICE_ITEM_T device;  // as last heard (its address frozen while contested)
        uint64_t lastHeard = 0;
        uint64_t lastContested = 0;
        bool missing = false;
        bool contested = false;
        bool onFactory = false;
        bool onLinkLocal = false;
    };
    WATCH_EVENT_T Event(WatchEventKind kind, const KNOWN_T* device) const;
    void Forget();

    OPTIONS_T m_options;
    std::set<std::wstring> m_factory;
    uint64_t m_round = 0;
    std::chrono::system_clock::time_point m_now;
    std::unordered_map<std::wstring, KNOWN_T> m_known;        // by normalised MAC
    std::map<std::wstring, std::set<std::wstring>> m_shared;  // reported address -> MACs on it
};

// The factory-default addresses of the settings file `path`: the values of
// its [FactoryAddress] section (entries such as "IPC-100=192.168.1.100"), in
// file order. Values that are no IPv4 address go to `invalid`.
std::vector<std::wstring> ReadFactoryAddresses(const std::wstring& path, std::vector<std::wstring>* invalid);

// "2026-03-01T08:15:02Z": the time of an event, in UTC.
std::wstring WatchTimeText(std::chrono::system_clock::time_point time);

// One line for a person: time, what happened, the device(s) with MAC, model
// and room. Texts from devices are as they came (the caller escapes them
// where it shows them).
std::wstring WatchEventText(const WATCH_EVENT_T& event);
