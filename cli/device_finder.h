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

// Sends discovery in both encrypted forms, again every second (later while
// the answers to the last request still wait to be handled), and returns
// the registry after `duration`, or as soon as `enough` says so.
// With `beforeTaking`, it is called once the answers are in, and the list is
// then taken out of the registry rather than copied (the registry is left
// empty): a listing of tens of thousands of devices is never held twice.
// With `stop`, asked as often as the list would be, it returns at once
// (without waiting for queued answers) when `stop` says so.
std::vector<DEVICE_ITEM_T> Discover(std::chrono::milliseconds duration,
                                    const std::function<bool(const std::vector<DEVICE_ITEM_T>&)>& enough = nullptr,
                                    const std::function<void()>& beforeTaking = nullptr,
                                    const std::function<bool()>& stop = nullptr);

// Discovery for a command that looks for known devices (a plan's rows):
// listens `duration`, then on, a second at a time, while `missing` says some
// are still to be heard (given the list so far), at most five times
// `duration` in all. On a wire that loses half the datagrams each way a round
// reaches a device one time in four, and a fixed three seconds leave about
// one device in thirty unheard.
std::vector<DEVICE_ITEM_T> DiscoverUntilSettled(std::chrono::milliseconds duration,
                                                const std::function<bool(const std::vector<DEVICE_ITEM_T>&)>& missing);

// Discovery for a command over every device that answers: listens
// `duration`, then on a second at a time while devices are still heard for
// the first time, at most three times `duration` in all. It ends after a
// second in which every known device answered (nothing is being lost), or
// after two seconds in a row that brought no new device.
std::vector<DEVICE_ITEM_T> DiscoverAll(std::chrono::milliseconds duration);

// Discovers until a device matching `arg` answers; nullopt after `timeout`.
std::optional<DEVICE_ITEM_T> FindDevice(const std::string& arg, std::chrono::milliseconds timeout);
