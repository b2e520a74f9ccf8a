#pragma once

#include <string>
#include <vector>

#include "controller/core/device_item.h"
#include "controller/commands/device_settings.h"
#include "controller/records/inventory_cache.h"
#include "controller/records/journal.h"

// One device as the hand-over files describe it, whatever it was read from
// (a discovery with each device's reported settings, a run of the journal).
// Texts are UTF-8, as the source gave them; the exporters check and escape them.
struct HANDOVER_DEVICE_T {
    std::string mac;      // the device's MAC
    std::string workMac;  // the MAC of the interface its address is on ("": the same as mac)
    std::string ip, mask, gateway;
    std::string mode;  // "static", "dhcp", or "" when not known
    std::string model, room, firmware;

    bool operator==(const HANDOVER_DEVICE_T&) const = default;
};

// "static" for Type 2, "dhcp" for DHCP, "" for any other or an unknown Type.
std::string HandoverMode(const NETWORK_SETTINGS_T& settings);

// A discovered device, with the settings it reported (null: it did not).
// Its address is the one it answered from; the mask and gateway are those it
// reported.
HANDOVER_DEVICE_T HandoverFromDevice(const DEVICE_ITEM_T& device, const NETWORK_SETTINGS_T* settings);

// A device of the inventory of devices seen: its address when last heard
// (its address mode, mask and gateway are not kept there, so not known).
HANDOVER_DEVICE_T HandoverFromInventory(const INVENTORY_DEVICE_T& device);

// The devices a run of the journal set, one for each device whose settings
// change succeeded (its last one in the run): the static address it was sent,
// or, for DHCP, the address it had then. Every other change is one line in
// `notes` saying why its device is left out.
std::vector<HANDOVER_DEVICE_T> HandoverFromRun(const std::vector<JOURNAL_CHANGE_T>& changes,
                                               std::vector<std::string>& notes);
