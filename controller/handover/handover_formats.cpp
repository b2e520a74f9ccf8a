/*
 * Turns hand-over device records into reservation and import files in several text formats.
 * SelectForHandover is the gate that every format but HTML goes through: it validates address and
 * MAC, drops duplicate MACs and shared addresses, and assigns unique host names. The Export
 * functions then only format the entries it kept. Entries hold pointers into the caller's device
 * list, which the writers dereference for room, model, mode and firmware. The format table is a
 * function-local static, so its entries and the reference returned stay valid for the program's
 * life.
 */
#include "controller/handover/handover_formats.h"

#include <cstdio>
#include <map>
#include <set>

#include "controller/handover/host_names.h"
#include "shell/csv_cells.h"
#include "shell/ipv4_address.h"
#include "shell/mac_address.h"
#include "shell/text_helpers.h"

namespace {

// A group address or all zeros is no interface of a device.
std::optional<MacAddress::Bytes> UnicastMac(const std::string& text) {
    const auto mac = MacAddress::Parse(text);
    if (!mac || !mac->IsInterface()) return std::nullopt;
    return mac->GetBytes();
}

// Writes each byte as two lowercase hex digits, so bytes 0xAA 0x0B with ':' give "aa:0b"; the
// separator goes only between pairs.
std::string MacText(const std::array<uint8_t, 6>& bytes, char separator) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        if (i > 0) text += separator;
        text += pair;
    }
    return text;
}

// An address a host can be reserved: not 0.x, loopback, multicast or above.
bool IsUnicast(uint32_t ip) {
    const uint32_t first = ip >> 24;
    return first != 0 && first != 127 && first < 224;
}

std::string Who(const HANDOVER_DEVICE_T& device) {
    std::string text = "device " + (device.mac.empty() ? std::string("without a MAC") : device.mac);
    if (!device.room.empty()) text += " (room " + device.room + ")";
    return text;
}

// Model, then room: "X, room 12", or "room 12" when the model is empty.
std::string Description(const HANDOVER_DEVICE_T& device) {
    std::string text = device.model;
    if (!device.room.empty()) text += (text.empty() ? "room " : ", room ") + device.room;
    return text;
}

std::string JsonString(const std::string& text) {
    // Only host names, MACs and addresses are written, none needing an escape
    // but these two.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

const std::vector<HANDOVER_FORMAT_INFO_T>& HandoverFormats() {
    static const std::vector<HANDOVER_FORMAT_INFO_T> formats = {
        {HandoverFormat::Dhcpd, "dhcpd", "ISC dhcpd host reservations", ".conf"},
        {HandoverFormat::Kea, "kea", "Kea DHCPv4 reservations (JSON)", ".json"},
        {HandoverFormat::Dnsmasq, "dnsmasq", "dnsmasq dhcp-host lines", ".conf"},
        {HandoverFormat::WindowsDhcp, "windows", "Windows DHCP reservations (CSV)", ".csv"},
        {HandoverFormat::Netbox, "netbox", "NetBox device import (CSV)", ".csv"},
        {HandoverFormat::Html, "html", "As-built report (HTML)", ".html"},
    };
    return formats;
}

const HANDOVER_FORMAT_INFO_T& HandoverFormatInfo(HandoverFormat format) {
    for (const HANDOVER_FORMAT_INFO_T& info : HandoverFormats()) {
        if (info.format == format) return info;
    }
    // A value missing from the table falls back to the first entry, the dhcpd one, rather than
    // failing.
    return HandoverFormats().front();
}

bool ParseHandoverFormat(const std::string& name, HandoverFormat& format) {
    for (const HANDOVER_FORMAT_INFO_T& info : HandoverFormats()) {
        // Exact, case-sensitive match against the command-line names.
        if (name == info.name) {
            format = info.format;
            return true;
        }
    }
    return false;
}

HANDOVER_SELECTION_T SelectForHandover(const std::vector<HANDOVER_DEVICE_T>& devices, HandoverFormat format) {
    HANDOVER_SELECTION_T selection;
    std::vector<HANDOVER_ENTRY_T> candidates;
    std::map<uint32_t, std::vector<size_t>> byAddress;
    std::set<std::string> macs;
    for (const HANDOVER_DEVICE_T& device : devices) {
        const auto ip = Ipv4Address::Parse(device.ip);
        if (!ip || !IsUnicast(ip->Value())) {
            selection.skipped.push_back(Who(device) + ": no valid IPv4 address ('" + device.ip + "')");
            continue;
        }
        // The work MAC is preferred; the device's MAC is tried only when the work MAC is missing,
        // malformed or not an interface address.
        auto mac = UnicastMac(device.workMac);
        if (!mac) mac = UnicastMac(device.mac);
        if (!mac) {
            selection.skipped.push_back(Who(device) + ": no valid MAC address");
            continue;
        }
        HANDOVER_ENTRY_T entry;
        entry.device = &device;
        entry.mac = MacText(*mac, ':');
        entry.ip = ip->Value();
        const auto mask = Ipv4Address::Parse(device.mask);
        // A mask is kept only when MaskPrefix yields a positive prefix length; otherwise it stays
        // 0, which the Windows check below and the NetBox writer treat as unknown.
        if (mask && mask->MaskPrefix().value_or(0) > 0) entry.mask = mask->Value();
        if (format == HandoverFormat::WindowsDhcp && entry.mask == 0) {
            selection.skipped.push_back(Who(device) + ": no subnet mask known, so no scope");
            continue;
        }
        // The first device with a MAC keeps it; a later one is skipped before its address is
        // recorded, so it never counts toward a shared address.
        if (!macs.insert(entry.mac).second) {
            selection.skipped.push_back(Who(device) + ": its MAC " + entry.mac + " is already reserved above");
            continue;
        }
        byAddress[entry.ip].push_back(candidates.size());
        candidates.push_back(entry);
    }
    // One address reserved for two devices is refused by the servers, and
    // which device keeps it is for a person to decide.
    std::vector<std::string> labels;
    for (const HANDOVER_ENTRY_T& entry : candidates) {
        if (byAddress[entry.ip].size() > 1) {
            selection.skipped.push_back(Who(*entry.device) + ": " + std::to_string(byAddress[entry.ip].size()) +
                                        " devices share its address " + Ipv4Address(entry.ip).ToUtf8() +
                                        "; settle that first");
            continue;
        }
        selection.entries.push_back(entry);
        // Labels are pushed in step with entries, so the host name at position i belongs to entry
        // i.
        labels.push_back(DeviceHostLabel(entry.device->room, entry.device->model, entry.mac));
    }
    const std::vector<std::string> names = UniqueHostNames(labels);
    for (size_t i = 0; i < names.size(); ++i) selection.entries[i].name = names[i];
    return selection;
}

std::string ExportDhcpd(const std::vector<HANDOVER_ENTRY_T>& entries) {
    std::string text;
    for (const HANDOVER_ENTRY_T& entry : entries) {
        text += "host " + entry.name + " { hardware ethernet " + entry.mac + "; fixed-address " +
                Ipv4Address(entry.ip).ToUtf8() + "; }\n";
    }
    return text;
}

std::string ExportKea(const std::vector<HANDOVER_ENTRY_T>& entries) {
    // An empty list still yields a valid JSON array; otherwise a comma follows every object but
    // the last.
    if (entries.empty()) return "[]\n";
    std::string text = "[\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        text += "  { \"hw-address\": " + JsonString(entries[i].mac) +
                ", \"ip-address\": " + JsonString(Ipv4Address(entries[i].ip).ToUtf8()) +
                ", \"hostname\": " + JsonString(entries[i].name) + " }" + (i + 1 < entries.size() ? ",\n" : "\n");
    }
    return text + "]\n";
}

std::string ExportDnsmasq(const std::vector<HANDOVER_ENTRY_T>& entries) {
    std::string text;
    for (const HANDOVER_ENTRY_T& entry : entries) {
        text += "dhcp-host=" + entry.mac + "," + Ipv4Address(entry.ip).ToUtf8() + "," + entry.name + "\n";
    }
    return text;
}

std::string ExportWindowsDhcp(const std::vector<HANDOVER_ENTRY_T>& entries) {
    std::string text = "\xEF\xBB\xBFScopeId,IPAddress,ClientId,Name,Description\r\n";
    for (const HANDOVER_ENTRY_T& entry : entries) {
        std::string clientId = entry.mac;
        for (char& c : clientId) {
            if (c == ':') c = '-';
        }
        text += Ipv4Address(entry.ip & entry.mask).ToUtf8() + "," + Ipv4Address(entry.ip).ToUtf8() + "," + clientId +
                "," + entry.name + "," + QuotedCsvCell(Description(*entry.device)) + "\r\n";
    }
    return text;
}

std::string ExportNetbox(const std::vector<HANDOVER_ENTRY_T>& entries, const NETBOX_OPTIONS_T& options) {
    std::string text = "name,role,manufacturer,device_type,site,status,description\n";
    for (const HANDOVER_ENTRY_T& entry : entries) {
        const HANDOVER_DEVICE_T& device = *entry.device;
        std::string address = Ipv4Address(entry.ip).ToUtf8();
        if (entry.mask != 0) address += "/" + std::to_string(Ipv4Address(entry.mask).MaskPrefix().value_or(0));
        std::string description = "MAC " + entry.mac + ", " + address + " (" +
                                  (device.mode.empty() ? std::string("mode unknown") : device.mode) + ")";
        if (!device.room.empty()) description += ", room " + device.room;
        if (!device.firmware.empty()) description += ", firmware " + device.firmware;
        text += entry.name + "," + QuotedCsvCell(options.role) + "," + QuotedCsvCell(options.manufacturer) + "," +
                QuotedCsvCell(device.model) + "," + QuotedCsvCell(options.site) + "," + QuotedCsvCell(options.status) +
                "," + QuotedCsvCell(description) + "\n";
    }
    return text;
}
