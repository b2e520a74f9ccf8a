#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controller/core/device_item.h"

// Whether `arg` can name a device: a MAC address (12 hexadecimal digits,
// bare or with one kind of separator) or an IPv4 address.
bool IsDeviceArgument(const std::string& arg);

// True when `arg` names the device: its IP exactly, or its MAC written with
// or without ':'/'-' separators, in either letter case.
bool MatchesDevice(const DEVICE_ITEM_T& device, const std::string& arg);

// Devices ordered by ascending IPv4 address (texts that are no address last).
void SortByIp(std::vector<DEVICE_ITEM_T>& devices);

#include "controller/discovery/discovery.h"

// Waits until the controller's queue has been seen empty twice in a row (the
// second look covers an event the worker took but had not finished), at
// most 2 s: answers that arrived in time belong to the round.
void DrainAnswers(CControl* control);

// Records a discovery round in the inventory of devices heard (nothing for a
// list that refused further devices); waits until it is written.
void RecordDiscoveryRound(const DISCOVERY_ROUND_T& round);

// How one round of discovery listens (ListenRound).
struct LISTEN_T {
    std::chrono::milliseconds duration{3000};  // at least
    std::chrono::milliseconds limit{3000};     // at most
    // After `duration`: on while it says known devices are still unheard
    // (given the list so far); they are asked again.
    std::function<bool(const std::vector<DEVICE_ITEM_T>&)> more;
    // After `duration`: on while the discovery estimates devices unheard.
    bool untilFound = false;
    // At any time: the list holds what the caller wanted; the round ends.
    std::function<bool(const std::vector<DEVICE_ITEM_T>&)> enough;
    // At any time: the round ends at once, unfinished.
    std::function<bool()> stop;
};
enum class ListenEnd { Full, Enough, Stopped };

// One round of `discovery` with real pauses: begins it, ticks it every 50 ms
// as `how` says, waits for the answers still queued when it ran its course,
// calls `beforeEnd` (unless stopped) and ends it.
DISCOVERY_ROUND_T ListenRound(CDiscovery& discovery, const LISTEN_T& how, ListenEnd& ended,
                              const std::function<void()>& beforeEnd = nullptr);

// One round of the discovery every program uses (CDiscovery: both request
// forms, then further requests only while devices are estimated unheard),
// recorded in the inventory: returns the registry after `duration`, or as
// soon as `enough` says so. With `beforeTaking`, it is called once the
// answers are in, and the list is then taken out of the registry rather than
// copied (the registry is left empty): a listing of tens of thousands of
// devices is never held twice. With `stop`, asked as often as the list would
// be, it returns at once (without waiting for queued answers, and unrecorded)
// when `stop` says so.
std::vector<DEVICE_ITEM_T> Discover(std::chrono::milliseconds duration,
                                    const std::function<bool(const std::vector<DEVICE_ITEM_T>&)>& enough = nullptr,
                                    const std::function<void()>& beforeTaking = nullptr,
                                    const std::function<bool()>& stop = nullptr);

// Discovery for a command that looks for known devices (a plan's rows):
// listens `duration`, then on while `missing` says some are still to be
// heard (given the list so far), at most five times `duration` in all.
std::vector<DEVICE_ITEM_T> DiscoverUntilSettled(std::chrono::milliseconds duration,
                                                const std::function<bool(const std::vector<DEVICE_ITEM_T>&)>& missing);

// Discovery for a command over every device that answers: listens
// `duration`, then on while the discovery estimates devices still unheard,
// at most three times `duration` in all.
std::vector<DEVICE_ITEM_T> DiscoverAll(std::chrono::milliseconds duration);

// Discovers until a device matching `arg` answers; nullopt after `timeout`.
std::optional<DEVICE_ITEM_T> FindDevice(const std::string& arg, std::chrono::milliseconds timeout);
