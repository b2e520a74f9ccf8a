#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controller/handover/handover_record.h"

// The hand-over files for the customer's IT, as text: DHCP reservations for
// ISC dhcpd, Kea, dnsmasq and Windows DHCP, and a NetBox device import. Pure
// functions of the devices, so each file's text is fixed by its input.

enum class HandoverFormat { Dhcpd, Kea, Dnsmasq, WindowsDhcp, Netbox, Html };

struct HANDOVER_FORMAT_INFO_T {
    HandoverFormat format;
    const char* name;       // as the command line takes it
    const char* title;      // as a person reads it
    const char* extension;  // of the file, with its dot
};
const std::vector<HANDOVER_FORMAT_INFO_T>& HandoverFormats();
const HANDOVER_FORMAT_INFO_T& HandoverFormatInfo(HandoverFormat format);
// False for a name that is no format.
bool ParseHandoverFormat(const std::string& name, HandoverFormat& format);

// A device a reservation can be made for: a unicast IPv4 address and a MAC
// (the interface's the address is on: its work MAC, or its MAC when that is
// not one). A device in DHCP mode is reserved its current address.
struct HANDOVER_ENTRY_T {
    const HANDOVER_DEVICE_T* device = nullptr;
    std::string mac;    // "aa:bb:cc:dd:ee:ff"
    uint32_t ip = 0;    // host order
    uint32_t mask = 0;  // host order; 0 when the device reported no valid one
    std::string name;   // its host name, unique among the entries
};

struct HANDOVER_SELECTION_T {
    std::vector<HANDOVER_ENTRY_T> entries;  // in the order of the devices
    std::vector<std::string> skipped;       // one line for each device left out, saying why
};

// The devices the format can hold, with their host names. Windows DHCP also
// needs each device's subnet mask (its scope is the network of address and mask).
HANDOVER_SELECTION_T SelectForHandover(const std::vector<HANDOVER_DEVICE_T>& devices, HandoverFormat format);
// The entries point into `devices`: a temporary list would leave them dangling.
HANDOVER_SELECTION_T SelectForHandover(std::vector<HANDOVER_DEVICE_T>&& devices, HandoverFormat format) = delete;

// "host NAME { hardware ethernet MAC; fixed-address IP; }" lines for dhcpd.conf.
std::string ExportDhcpd(const std::vector<HANDOVER_ENTRY_T>& entries);
// A JSON array of Kea reservations (hw-address, ip-address, hostname): the
// value of "reservations" in the subnet4 entry that holds the addresses.
std::string ExportKea(const std::vector<HANDOVER_ENTRY_T>& entries);
// "dhcp-host=MAC,IP,NAME" lines for a dnsmasq configuration file.
std::string ExportDnsmasq(const std::vector<HANDOVER_ENTRY_T>& entries);
// CSV for Import-Csv | Add-DhcpServerv4Reservation: ScopeId, IPAddress,
// ClientId (the MAC with dashes), Name, Description. UTF-8 with a byte-order
// mark (so Windows PowerShell reads it as UTF-8), CR LF line ends.
std::string ExportWindowsDhcp(const std::vector<HANDOVER_ENTRY_T>& entries);

// What NetBox needs beside the devices: the names of objects that exist there.
struct NETBOX_OPTIONS_T {
    std::string site;
    std::string manufacturer;
    std::string role = "Intercom";
    std::string status = "active";
};
// CSV for NetBox's device bulk import: name, role, manufacturer,
// device_type (the model), site, status, description (MAC, address and
// mode, room, firmware). UTF-8, LF line ends.
std::string ExportNetbox(const std::vector<HANDOVER_ENTRY_T>& entries, const NETBOX_OPTIONS_T& options);
