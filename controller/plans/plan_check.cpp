/*
 * Pairs plan rows with discovered devices and judges the settings each paired device would get,
 * collecting every fault as a PLAN_PROBLEM_T instead of stopping at the first. MatchAddressPlan
 * indexes the devices by MAC key and by room, gives each row exactly one device and records the
 * rows it cannot pair. EffectiveSettings and SettingsToCheck build the values to judge.
 * CheckAddressPlan tests them against address rules, against each other and against the devices'
 * current addresses, and turns ARP answers for addresses no device reports into warnings.
 * AddressesToProbe picks the addresses whose ARP answers feed that check.
 */
#include "controller/plans/plan_check.h"

#include <set>

#include "shell/ipv4_address.h"

namespace {

// Names the row as the plan keyed it, e.g. "MAC 001A2B3C4D5E" or "ROOM 9-1602".
std::wstring Describe(const PLAN_ROW_T& row) { return (row.key == PlanKey::Mac ? L"MAC " : L"ROOM ") + row.name; }

PLAN_PROBLEM_T Problem(const PLAN_ROW_T& row, const std::wstring& message, bool warning = false) {
    return {row.line, Describe(row), message, warning};
}

std::wstring DeviceText(const DEVICE_ITEM_T& device) {
    std::wstring text = device.MAC;
    if (!device.DeviceID.empty()) text += L" (ROOM " + device.DeviceID + L")";
    return text;
}

std::wstring AddressOf(const PLAN_ENTRY_T& entry) { return L"line " + std::to_wstring(entry.row.line); }

}  // namespace

// Uses ParseReported so a reported spelling with an extra leading zero still compares by value; if
// either side does not parse the result is false, even for two identical texts.
bool SameAddress(const std::wstring& a, const std::wstring& b) {
    const auto va = Ipv4Address::ParseReported(a);
    const auto vb = Ipv4Address::ParseReported(b);
    return va && vb && *va == *vb;
}

std::wstring FormatProblem(const PLAN_PROBLEM_T& problem) {
    std::wstring text = problem.warning ? L"warning: " : L"";
    if (problem.line > 0) text += L"line " + std::to_wstring(problem.line);
    if (!problem.device.empty()) text += (problem.line > 0 ? L", " : L"") + problem.device;
    if (problem.line > 0 || !problem.device.empty()) text += L": ";
    return text + problem.message;
}

bool HasBlockingProblem(const std::vector<PLAN_PROBLEM_T>& problems) {
    for (const PLAN_PROBLEM_T& problem : problems) {
        if (!problem.warning) return true;
    }
    return false;
}

PLAN_MATCH_T MatchAddressPlan(const ADDRESS_PLAN_T& plan, const std::vector<DEVICE_ITEM_T>& devices) {
    PLAN_MATCH_T match;
    // The file's own errors become line-0 problems with no device; matching still runs, so row
    // problems are reported alongside them.
    for (const std::wstring& error : plan.errors) match.problems.push_back({0, L"", error, false});
    std::map<std::wstring, int> lineOfDevice;  // normalised MAC -> line that named it first
    // Devices by MAC and by room, in registry order, so a plan of thousands of
    // rows is matched without reading every device for every row.
    std::vector<std::wstring> keys(devices.size());  // PlanMacKey of each device
    // byMac is keyed by PlanMacKey but only filled for devices whose MAC normalises, so a MAC row
    // never finds a device with an unparsable MAC; byRoom takes every device, including those with
    // an empty DeviceID.
    std::map<std::wstring, std::vector<size_t>> byMac, byRoom;
    for (size_t d = 0; d < devices.size(); ++d) {
        keys[d] = PlanMacKey(devices[d].MAC);
        if (!NormaliseMac(devices[d].MAC).empty()) byMac[keys[d]].push_back(d);  // only a MAC matches a MAC row
        byRoom[devices[d].DeviceID].push_back(d);
    }
    for (const PLAN_ROW_T& row : plan.rows) {
        std::vector<const DEVICE_ITEM_T*> found;
        // Registry records sharing a MAC key collapse into one device, so a MAC row finds at most
        // one device and only a room row can find several.
        std::set<std::wstring> macs;  // a device listed twice in the registry counts once
        const auto& index = row.key == PlanKey::Mac ? byMac : byRoom;
        const auto hits = index.find(row.name);
        for (size_t d : hits == index.end() ? std::vector<size_t>{} : hits->second) {
            if (macs.insert(keys[d]).second) found.push_back(&devices[d]);
        }
        if (found.empty()) {
            match.problems.push_back(Problem(row, row.key == PlanKey::Mac ? L"no discovered device has this MAC"
                                                                          : L"no discovered device is in this room"));
            continue;
        }
        // A room holding two distinct devices is refused rather than guessed, e.g. "2 discovered
        // devices are in this room: A, B".
        if (found.size() > 1) {
            std::wstring list;
            for (const DEVICE_ITEM_T* device : found) list += (list.empty() ? L"" : L", ") + device->MAC;
            match.problems.push_back(
                Problem(row, std::to_wstring(found.size()) + L" discovered devices are in this room: " + list));
            continue;
        }
        const DEVICE_ITEM_T& device = *found.front();
        const std::wstring key = PlanMacKey(device.MAC);
        const auto earlier = lineOfDevice.find(key);
        if (earlier != lineOfDevice.end()) {
            match.problems.push_back(Problem(row, L"names device " + device.MAC + L" again (line " +
                                                      std::to_wstring(earlier->second) + L" names it first)"));
            continue;
        }
        lineOfDevice.emplace(key, row.line);
        match.entries.push_back({row, device});
    }
    return match;
}

PLAN_SETTINGS_T EffectiveSettings(const PLAN_ROW_T& row, const NETWORK_SETTINGS_T& current) {
    PLAN_SETTINGS_T settings;
    for (int f = 0; f < FIELD_COUNT; ++f) settings[f] = row.values[f].empty() ? current.values[f] : row.values[f];
    // The IP is the point of a plan: an empty cell stays empty and is refused by the check.
    settings[FIELD_IP] = row.values[FIELD_IP];
    return settings;
}

std::vector<PLAN_PROBLEM_T> CheckAddressPlan(const std::vector<PLAN_ENTRY_T>& entries,
                                             const std::vector<std::optional<PLAN_SETTINGS_T>>& settings,
                                             const std::vector<DEVICE_ITEM_T>& devices,
                                             const std::map<std::wstring, std::wstring>& arpHolders) {
    std::vector<PLAN_PROBLEM_T> problems;
    std::set<std::wstring> moved;  // MACs of the devices the plan covers
    for (const PLAN_ENTRY_T& entry : entries) moved.insert(entry.device.MAC);
    std::map<uint32_t, size_t> firstWithAddress;
    // The discovered devices by address value, so each entry looks up only those that share its address.
    std::map<uint32_t, std::vector<const DEVICE_ITEM_T*>> devicesAt;
    for (const DEVICE_ITEM_T& device : devices) {
        if (const auto value = Ipv4Address::Parse(device.IP)) devicesAt[value->Value()].push_back(&device);
    }

    for (size_t i = 0; i < entries.size(); ++i) {
        const PLAN_ENTRY_T& entry = entries[i];
        // A settings vector shorter than entries counts as unreported for the extra entries.
        if (i >= settings.size() || !settings[i]) {
            problems.push_back(Problem(entry.row, L"the device did not report its current settings"));
            continue;
        }
        const PLAN_SETTINGS_T& values = *settings[i];
        ADDRESS_INPUT_T fields[FIELD_COUNT];
        for (int f = 0; f < FIELD_COUNT; ++f) fields[f].text = values[f];
        const std::wstring invalid = CheckInputValid(fields);
        if (!invalid.empty()) {
            problems.push_back(Problem(entry.row, invalid));
            continue;
        }
        // The parses are dereferenced without a check; this line is reached only after
        // CheckInputValid returned no message for these texts.
        const uint32_t ip = Ipv4Address::Parse(values[FIELD_IP])->Value();
        const uint32_t gateway = Ipv4Address::Parse(values[FIELD_GATEWAY])->Value();
        const uint32_t mask = Ipv4Address::Parse(values[FIELD_MASK])->Value();
        // A mask whose MaskPrefix gives no value or 0 stops the entry, so the subnet tests below
        // only see masks that passed this test.
        if (Ipv4Address(mask).MaskPrefix().value_or(0) == 0) {
            problems.push_back(Problem(entry.row, L"Invalid Subnet Mask."));
            continue;
        }
        if (ip == gateway) {
            problems.push_back(
                Problem(entry.row, L"the gateway " + values[FIELD_GATEWAY] + L" is the device's own address"));
        } else if ((ip & mask) != (gateway & mask)) {
            problems.push_back(Problem(entry.row, L"the address " + values[FIELD_IP] +
                                                      L" is outside the subnet of mask " + values[FIELD_MASK] +
                                                      L" and gateway " + values[FIELD_GATEWAY]));
        } else if (~mask > 1 && ((ip & ~mask) == 0 || (ip & ~mask) == ~mask)) {
            // Hosts never take a subnet's first or last address (except on /31 and /32 links).
            problems.push_back(Problem(entry.row, L"the address " + values[FIELD_IP] + L" is the " +
                                                      ((ip & ~mask) == 0 ? L"network" : L"broadcast") +
                                                      L" address of its subnet"));
        }

        const auto [first, inserted] = firstWithAddress.emplace(ip, i);
        if (!inserted) {
            problems.push_back(Problem(entry.row, L"the address " + values[FIELD_IP] + L" is also planned for " +
                                                      AddressOf(entries[first->second]) + L" (" +
                                                      entries[first->second].device.MAC + L")"));
        }
        const auto holders = devicesAt.find(ip);
        const bool heldByDevice = holders != devicesAt.end();
        for (const DEVICE_ITEM_T* device : heldByDevice ? holders->second : std::vector<const DEVICE_ITEM_T*>{}) {
            const DEVICE_ITEM_T& other = *device;
            // A holder is no conflict when it is this entry's own device, or a device the plan
            // also gives new settings.
            if (other.MAC == entry.device.MAC || moved.count(other.MAC) != 0) continue;
            problems.push_back(Problem(entry.row, L"the address " + values[FIELD_IP] + L" is in use by device " +
                                                      DeviceText(other) + L", which the plan does not move"));
        }
        // ARP answers are consulted only for addresses no discovered device reports; each
        // answering MAC gives its own warning, which HasBlockingProblem lets through.
        if (!heldByDevice) {
            for (const auto& [address, mac] : arpHolders) {
                if (!SameAddress(address, values[FIELD_IP])) continue;
                problems.push_back(Problem(
                    entry.row,
                    L"the address " + values[FIELD_IP] + L" answers ARP from " + mac + L": another host holds it",
                    true));
            }
        }
    }
    return problems;
}

// One slot per entry; entries with no settings, or beyond the end of batchSettings, stay empty and
// CheckAddressPlan reports them as unreported.
std::vector<std::optional<PLAN_SETTINGS_T>> SettingsToCheck(
    const std::vector<PLAN_ENTRY_T>& entries, const std::vector<std::optional<PLAN_SETTINGS_T>>& batchSettings) {
    std::vector<std::optional<PLAN_SETTINGS_T>> checked(entries.size());
    for (size_t i = 0; i < entries.size() && i < batchSettings.size(); ++i) {
        if (!batchSettings[i]) continue;
        checked[i] = *batchSettings[i];
        // The batch has already filled an empty IP from the device's report; clearing it again
        // keeps a row without an IP from passing with the address the device already has.
        if (entries[i].row.values[FIELD_IP].empty()) (*checked[i])[FIELD_IP].clear();
    }
    return checked;
}

// Seeding the set with the devices' addresses keeps those out, and a failed insert drops repeats,
// so each planned address appears once, in entry order with its first spelling; IPs that do not
// parse are skipped.
std::vector<std::wstring> AddressesToProbe(const std::vector<std::optional<PLAN_SETTINGS_T>>& settings,
                                           const std::vector<DEVICE_ITEM_T>& devices) {
    std::set<Ipv4Address> used;
    for (const DEVICE_ITEM_T& device : devices) {
        if (const auto value = Ipv4Address::Parse(device.IP)) used.insert(*value);
    }
    std::vector<std::wstring> addresses;
    for (const auto& values : settings) {
        if (!values) continue;
        const auto value = Ipv4Address::Parse((*values)[FIELD_IP]);
        if (value && used.insert(*value).second) addresses.push_back((*values)[FIELD_IP]);
    }
    return addresses;
}

// Groups devices by their reported IP text, skipping empty IPs, then erases the groups with a
// single device; erase returns the next iterator, so the loop only advances past groups it keeps.
std::map<std::wstring, std::vector<std::wstring>> FindSharedAddresses(const std::vector<DEVICE_ITEM_T>& devices) {
    std::map<std::wstring, std::vector<std::wstring>> byAddress;
    for (const DEVICE_ITEM_T& device : devices) {
        if (!device.IP.empty()) byAddress[device.IP].push_back(device.MAC);
    }
    for (auto it = byAddress.begin(); it != byAddress.end();) {
        it = it->second.size() > 1 ? std::next(it) : byAddress.erase(it);
    }
    return byAddress;
}
