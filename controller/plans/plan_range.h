#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "controller/core/device_item.h"

// Writes an address plan for the discovered devices from a range of
// addresses: devices in a chosen order (optionally of one model only) take
// increasing addresses, skipping those that other devices use or that answer
// on the segment. The result is a plan file for review before it is applied.

enum class PlanOrder { Room, Ip, Mac };

struct RANGE_PLAN_OPTIONS_T {
    uint32_t first = 0;  // host order, inclusive
    uint32_t last = 0;
    PlanOrder order = PlanOrder::Room;
    std::wstring model;  // empty: every model; compared ignoring case
    // Written into every row; empty cells keep each device's current value.
    std::wstring mask, gateway, dns1, dns2;
};

struct RANGE_ASSIGNMENT_T {
    DEVICE_ITEM_T device;
    std::wstring ip;
};

// "A-B" with two dotted addresses, A not above B; false with a message otherwise.
bool ParseAddressRange(const std::wstring& text, uint32_t& first, uint32_t& last, std::wstring& error);
// "room", "ip" or "mac".
bool ParsePlanOrder(const std::wstring& text, PlanOrder& order);

// Rooms in natural order ("9-1602" before "10-101"), then by MAC.
bool RoomLess(const std::wstring& a, const std::wstring& b);

// Assigns addresses to the chosen devices in order. An address is skipped when
// a discovered device other than the one being given it uses it, or when it is
// in `taken` (it answered ARP). False with a message when the range runs out
// or no device is chosen.
bool GenerateRangePlan(const std::vector<DEVICE_ITEM_T>& devices, const RANGE_PLAN_OPTIONS_T& options,
                       const std::set<uint32_t>& taken, std::vector<RANGE_ASSIGNMENT_T>& out, std::wstring& error);

// The plan as CSV (UTF-8, CR LF): MAC, ROOM, MODEL, CURRENT IP, IP, MASK,
// GATEWAY, DNS1, DNS2. Keyed by MAC; the room, model and current address are
// there for the reader.
std::string WriteRangePlanCsv(const std::vector<RANGE_ASSIGNMENT_T>& plan, const RANGE_PLAN_OPTIONS_T& options);
