#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_crypto.h"
#include "sim/sim_frame.h"

// One simulated device: identity, form, credentials, network configuration
// of both interfaces and the addresses it uses now.

namespace devsim {

using Clock = std::chrono::steady_clock;

// Stored settings of one interface (Config.Network.LAN.* / WLAN.*).
struct NetConfig {
    std::string type;  // "0" DHCP, "2" static
    std::string staticIp;
    std::string defaultGateway;
    std::string subnetMask;
    std::string primaryDns;
    std::string secondaryDns;

    bool operator==(const NetConfig&) const = default;
};

// Addresses in use (Config.Status.*), and what a DHCP server hands out.
struct Addresses {
    std::string ip;
    std::string gateway;
    std::string netmask;
    std::string primaryDns;
    std::string secondaryDns;

    bool operator==(const Addresses&) const = default;
};

struct DeviceCounters {
    int discoveriesAnswered = 0;
    int reports = 0;
    int updatesApplied = 0;
    int updatesRefused = 0;
    int authAccepted = 0;
    int authRefused = 0;
    int reboots = 0;
    int resets = 0;
    int unreadable = 0;  // addressed messages it could not decrypt or parse
    int ignored = 0;     // requests a silent or rebooting device let pass
};

struct Device {
    int index = 0;
    MacAddress mac{};      // identity; its hex text is the MAC element and the key source
    MacAddress workMac{};  // interface that talks; differs from `mac` on WLAN
    bool onWlan = false;
    std::string macText;      // 12 upper-case hex digits
    std::string workMacText;  // WorkMAC element as sent
    std::string deviceId;     // room number
    std::string fw;
    std::string model;  // empty: the device sends no Model element
    std::string deviceType;
    std::string deviceName;
    std::string deviceCode;
    PayloadForm form = PayloadForm::ZeroIv;
    int ackId = 257;  // id of its update acknowledgement: 11 or 257
    bool silent = false;
    std::string user;
    std::string password;

    NetConfig lan;
    NetConfig wlan;
    Addresses status;
    Addresses lease;

    NetConfig factoryLan;
    NetConfig factoryWlan;

    uint32_t ip = 0;  // host order, follows status.ip
    bool rebooting = false;
    bool unplugged = false;  // off the wire (a control command): hears and answers nothing
    Clock::time_point bootDue{};
    Endpoint bootNotify;      // who is told when it is up again
    int lastRequestForm = 0;  // form of the last addressed message it read (2 or 3)
    DeviceCounters counters;
};

// Current value of a configuration key; false for a key the device does not have.
bool ReadConfigValue(const Device& device, const std::string& key, std::string& value);

// Every key the device reports, in a fixed order.
const std::vector<std::string>& ConfigKeys();

struct UpdateOutcome {
    bool applied = false;
    std::string info;  // why it was refused
    bool addressChanged = false;
};

// Applies "key=value" items all or nothing. Only the per-interface network
// keys are writable; the Type is "0" or "2"; addresses must be IPv4 texts
// (stored in canonical form) or empty; a mask must be contiguous; an
// interface set to static needs a usable StaticIP and a SubnetMask.
UpdateOutcome ApplyUpdate(Device& device, const std::vector<std::string>& items);

// Sets status (and the address the device answers from) from the settings
// of the interface it is on: the static values, or its DHCP lease.
void RefreshStatus(Device& device);

// Back to the settings the device was made with.
void FactoryReset(Device& device);

}  // namespace devsim
