/*
 * Builds hand-over device records from three sources: a live device item with optional network
 * settings, an inventory entry, or a journal run's changes. All text ends up in UTF-8.
 * HandoverMode names the addressing mode, and only records whose settings are known get a mode,
 * mask and gateway. HandoverFromRun also explains in notes why each other change produced no
 * record.
 */
#include "controller/handover/handover_record.h"

#include <map>

#include "shell/address_helpers.h"
#include "shell/text_helpers.h"

std::string HandoverMode(const NETWORK_SETTINGS_T& settings) {
    // DHCP is checked first, so settings with dhcp set read "dhcp" whatever their type; when
    // neither case applies the mode is empty.
    if (settings.dhcp) return "dhcp";
    if (settings.typeValue == TYPE_STATIC) return "static";
    return "";
}

HANDOVER_DEVICE_T HandoverFromDevice(const DEVICE_ITEM_T& device, const NETWORK_SETTINGS_T* settings) {
    HANDOVER_DEVICE_T record;
    record.mac = WideToUtf8String(device.MAC);
    record.workMac = WideToUtf8String(device.WorkMAC);
    record.ip = WideToUtf8String(device.IP);
    record.model = WideToUtf8String(device.Model);
    record.room = WideToUtf8String(device.DeviceID);
    record.firmware = WideToUtf8String(device.FW);
    // Without settings, mode, mask and gateway stay empty, and the empty mask later drops the
    // device from Windows DHCP.
    if (settings) {
        record.mode = HandoverMode(*settings);
        record.mask = WideToUtf8String(settings->values[FIELD_MASK]);
        record.gateway = WideToUtf8String(settings->values[FIELD_GATEWAY]);
    }
    return record;
}

// The inventory carries no mode, mask or gateway, so those stay empty.
HANDOVER_DEVICE_T HandoverFromInventory(const INVENTORY_DEVICE_T& device) {
    HANDOVER_DEVICE_T record;
    record.mac = device.mac;
    record.workMac = device.workMac;
    record.ip = device.ip;
    record.model = device.model;
    record.room = device.room;
    record.firmware = device.firmware;
    return record;
}

std::vector<HANDOVER_DEVICE_T> HandoverFromRun(const std::vector<JOURNAL_CHANGE_T>& changes,
                                               std::vector<std::string>& notes) {
    std::vector<HANDOVER_DEVICE_T> devices;
    std::map<std::string, size_t> byMac;  // a device changed twice keeps its last success, in its first place
    for (const JOURNAL_CHANGE_T& change : changes) {
        const std::string who = "device " + change.mac + (change.room.empty() ? "" : " (room " + change.room + ")");
        if (change.action != ACTION_SETTINGS) {
            notes.push_back(who + ": " + change.action + " sets no address");
            continue;
        }
        if (change.result != RESULT_SUCCESS) {
            const std::string what = change.result == RESULT_FAILED     ? "its change failed"
                                     : change.result == RESULT_NOT_SENT ? "its change was not sent"
                                                                        : "its change has no result";
            notes.push_back(who + ": " + what + ", so the run set no address on it");
            continue;
        }
        // Sent settings that are absent, or neither DHCP nor static, leave no address to report.
        if (!change.sent || (!change.sent->dhcp && change.sent->typeValue != TYPE_STATIC)) {
            notes.push_back(who + ": the settings sent are not known");
            continue;
        }
        HANDOVER_DEVICE_T record;
        record.mac = change.mac;
        record.workMac = change.workMac;
        record.model = change.model;
        record.room = change.room;
        record.mode = HandoverMode(*change.sent);
        // A DHCP switch reserves the address the device had, so its mask and gateway come from the
        // settings read before the change, when those exist.
        if (change.sent->dhcp) {
            // The address it had when it was switched; the mask and gateway it reported then.
            record.ip = change.ip;
            if (change.before) {
                record.mask = WideToUtf8String(change.before->values[FIELD_MASK]);
                record.gateway = WideToUtf8String(change.before->values[FIELD_GATEWAY]);
            }
        } else {
            record.ip = WideToUtf8String(change.sent->values[FIELD_IP]);
            record.mask = WideToUtf8String(change.sent->values[FIELD_MASK]);
            record.gateway = WideToUtf8String(change.sent->values[FIELD_GATEWAY]);
        }
        const std::string key = WideToUtf8String(NormalizeMac(Utf8ToWideString(change.mac)));
        // The normalized key makes differently written MACs one device; changes A, B, A give [A
        // from its second change, B].
        const auto [at, added] = byMac.emplace(key, devices.size());
        if (added) {
            devices.push_back(record);
        } else {
            devices[at->second] = record;
        }
    }
    return devices;
}
