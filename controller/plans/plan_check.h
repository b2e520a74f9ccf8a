#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "controller/plans/address_plan.h"
#include "controller/core/device_item.h"
#include "controller/commands/device_settings.h"

// Checks an address plan against the devices on the network before anything
// is sent: every problem is found in one pass, so the installer sees them all
// at once; a plan with any problem (warnings aside) is not applied.

struct PLAN_PROBLEM_T {
    int line = 0;         // line of the plan, 0 for the plan as a whole
    std::wstring device;  // how the plan names the device ("MAC 02AA00000001", "ROOM 9-1602"), may be empty
    std::wstring message;
    bool warning = false;  // reported, but the plan may still be applied
};

// "line 3, ROOM 9-1602: Invalid Gateway." ("warning: " in front of a warning).
std::wstring FormatProblem(const PLAN_PROBLEM_T& problem);
// True when any problem is more than a warning.
bool HasBlockingProblem(const std::vector<PLAN_PROBLEM_T>& problems);

// One plan row with the device it names.
struct PLAN_ENTRY_T {
    PLAN_ROW_T row;
    DEVICE_ITEM_T device;
};

struct PLAN_MATCH_T {
    std::vector<PLAN_ENTRY_T> entries;  // rows that name exactly one device not named before, in plan order
    std::vector<PLAN_PROBLEM_T> problems;
};

// Finds the device of every row: the file's own errors, rows that match no
// device, rooms that match several and devices named twice become problems.
PLAN_MATCH_T MatchAddressPlan(const ADDRESS_PLAN_T& plan, const std::vector<DEVICE_ITEM_T>& devices);

using PLAN_SETTINGS_T = std::array<std::wstring, FIELD_COUNT>;

// What a row gives its device: the plan's value where a cell is filled, the
// device's reported current value where it is empty.
PLAN_SETTINGS_T EffectiveSettings(const PLAN_ROW_T& row, const NETWORK_SETTINGS_T& current);

// Checks what each entry would be sent (`settings[i]` for `entries[i]`, empty
// when the device did not report its current settings) against the address
// rules and the other devices. `arpHolders` maps an address that answered an
// ARP probe to the MAC text that answered.
std::vector<PLAN_PROBLEM_T> CheckAddressPlan(const std::vector<PLAN_ENTRY_T>& entries,
                                             const std::vector<std::optional<PLAN_SETTINGS_T>>& settings,
                                             const std::vector<DEVICE_ITEM_T>& devices,
                                             const std::map<std::wstring, std::wstring>& arpHolders);

// What the check is given for each entry, from what the batch would send
// (`batchSettings[i]` for `entries[i]`, empty cells already filled from the
// device's report): the same, except that a row without an IP keeps its IP
// empty, so the check refuses it rather than passing the current address.
std::vector<std::optional<PLAN_SETTINGS_T>> SettingsToCheck(
    const std::vector<PLAN_ENTRY_T>& entries, const std::vector<std::optional<PLAN_SETTINGS_T>>& batchSettings);

// Addresses worth an ARP probe: the sound planned addresses that no discovered
// device uses (a device answers for its own address, and the check already
// knows those), each once.
std::vector<std::wstring> AddressesToProbe(const std::vector<std::optional<PLAN_SETTINGS_T>>& settings,
                                           const std::vector<DEVICE_ITEM_T>& devices);

// Addresses that more than one discovered device uses, each with the MACs of
// those devices in registry order.
std::map<std::wstring, std::vector<std::wstring>> FindSharedAddresses(const std::vector<DEVICE_ITEM_T>& devices);

// True when both texts are addresses of the same value; a device's report
// may write a group with one leading zero too many ("10.9.16.002").
bool SameAddress(const std::wstring& a, const std::wstring& b);
