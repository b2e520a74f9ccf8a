/*
 * Maps configuration keys of the form Config.Network.LAN|WLAN.<field> and Config.Status.<field>
 * onto the NetConfig and Addresses fields of a Device, reads them, and applies checked updates.
 * ApplyUpdate edits copies of both interface configurations and writes them back only once every
 * item and the static-mode checks pass. RefreshStatus then recomputes the addresses in use from
 * the active interface. FactoryReset restores the stored factory settings through the same
 * RefreshStatus path.
 */
#include "sim/sim_device.h"

namespace devsim {

namespace {

constexpr char kNetworkPrefix[] = "Config.Network.";
constexpr char kStatusPrefix[] = "Config.Status.";

// Returns a pointer into config for a writable field name, or null for any other name, including
// status-only names such as "IP".
std::string* NetField(NetConfig& config, const std::string& name) {
    if (name == "Type") return &config.type;
    if (name == "StaticIP") return &config.staticIp;
    if (name == "DefaultGateway") return &config.defaultGateway;
    if (name == "SubnetMask") return &config.subnetMask;
    if (name == "PrimaryDNS") return &config.primaryDns;
    if (name == "SecondaryDNS") return &config.secondaryDns;
    return nullptr;
}

// Does the same lookup for the read-only status fields. Note that "Netmask" and "Gateway" here
// differ from the network names "SubnetMask" and "DefaultGateway".
const std::string* StatusField(const Addresses& status, const std::string& name) {
    if (name == "IP") return &status.ip;
    if (name == "Gateway") return &status.gateway;
    if (name == "Netmask") return &status.netmask;
    if (name == "PrimaryDNS") return &status.primaryDns;
    if (name == "SecondaryDNS") return &status.secondaryDns;
    return nullptr;
}

// "LAN.StaticIP" -> the interface's config and the field name.
NetConfig* SplitNetworkKey(NetConfig& lan, NetConfig& wlan, const std::string& rest, std::string& field) {
    // Only the first dot splits the key. The field is filled in even when the interface name is
    // unknown and null is returned, and "LAN" with no dot gives null.
    const size_t dot = rest.find('.');
    if (dot == std::string::npos) return nullptr;
    const std::string iface = rest.substr(0, dot);
    field = rest.substr(dot + 1);
    if (iface == "LAN") return &lan;
    if (iface == "WLAN") return &wlan;
    return nullptr;
}

// True for a run of one bits from the top followed only by zero bits. For 0xFFFFFF00, ~mask is
// 0xFF, adding 1 gives 0x100, and the AND is 0. For 0xFF00FF00 the AND is 0x00FF0000, so that mask
// is refused. An all-ones mask passes; zero does not.
bool IsContiguousMask(uint32_t mask) { return mask != 0 && ((~mask + 1) & ~mask) == 0; }

bool IsUsableHost(uint32_t address) {
    const uint32_t first = address >> 24;
    return address != 0 && address != 0xFFFFFFFF && first != 127 && (first < 224 || first > 239) && first != 0;
}

// rfind starting at position 0 only tests for a match at the start, without scanning the rest of
// the text.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

const std::vector<std::string>& ConfigKeys() {
    // Built once on first use: 2 interfaces times 6 fields, then 5 status fields, giving 17 keys
    // in that order.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (const char* iface : {"LAN", "WLAN"})
            for (const char* field : {"Type", "StaticIP", "DefaultGateway", "SubnetMask", "PrimaryDNS", "SecondaryDNS"})
                k.push_back(std::string(kNetworkPrefix) + iface + "." + field);
        for (const char* field : {"IP", "Gateway", "Netmask", "PrimaryDNS", "SecondaryDNS"})
            k.push_back(std::string(kStatusPrefix) + field);
        return k;
    }();
    return keys;
}

bool ReadConfigValue(const Device& device, const std::string& key, std::string& value) {
    if (StartsWith(key, kStatusPrefix)) {
        // sizeof includes the terminator, hence the −1, which removes exactly the prefix.
        const std::string* field = StatusField(device.status, key.substr(sizeof kStatusPrefix - 1));
        if (field == nullptr) return false;
        value = *field;
        return true;
    }
    if (StartsWith(key, kNetworkPrefix)) {
        // Copies are needed because SplitNetworkKey and NetField take non-const references, and
        // device is const here.
        NetConfig lan = device.lan;
        NetConfig wlan = device.wlan;
        std::string name;
        NetConfig* config = SplitNetworkKey(lan, wlan, key.substr(sizeof kNetworkPrefix - 1), name);
        const std::string* field = config ? NetField(*config, name) : nullptr;
        if (field == nullptr) return false;
        value = *field;
        return true;
    }
    return false;
}

UpdateOutcome ApplyUpdate(Device& device, const std::vector<std::string>& items) {
    UpdateOutcome outcome;
    // Works on copies so that a refusal at any item or check leaves the device unchanged.
    NetConfig lan = device.lan;
    NetConfig wlan = device.wlan;
    bool lanTouched = false;
    bool wlanTouched = false;

    // Items apply in order, so a later item for the same key overrides an earlier one. An empty
    // list is applied and changes nothing.
    for (const auto& item : items) {
        const size_t eq = item.find('=');
        if (eq == std::string::npos) {
            outcome.info = "Malformed item: " + item;
            return outcome;
        }
        const std::string key = item.substr(0, eq);
        std::string value = item.substr(eq + 1);
        std::string name;
        NetConfig* config = StartsWith(key, kNetworkPrefix)
                                ? SplitNetworkKey(lan, wlan, key.substr(sizeof kNetworkPrefix - 1), name)
                                : nullptr;
        std::string* field = config ? NetField(*config, name) : nullptr;
        if (field == nullptr) {
            // Status keys are refused as read-only. Any other unmatched key, including one with an
            // unknown interface or field, is reported as unknown.
            outcome.info = (StartsWith(key, kStatusPrefix) ? "Read-only key: " : "Unknown key: ") + key;
            return outcome;
        }
        if (name == "Type") {
            if (value != "0" && value != "2") {
                outcome.info = "Invalid value for " + key;
                return outcome;
            }
        } else if (!value.empty()) {
            // An empty value clears the address. A non-empty value must parse as IPv4 and is
            // stored in the form Ipv4Text gives back.
            uint32_t address = 0;
            if (!ParseIpv4(value, address) || (name == "SubnetMask" && !IsContiguousMask(address))) {
                outcome.info = "Invalid value for " + key;
                return outcome;
            }
            value = Ipv4Text(address);
        }
        *field = value;
        (config == &lan ? lanTouched : wlanTouched) = true;
    }

    struct Touched {
        const NetConfig* config;
        bool touched;
        const char* label;
    };
    // Only interfaces that this update touched and that are now static are checked. An untouched
    // interface with incomplete static settings does not block the update.
    for (const Touched& t : {Touched{&lan, lanTouched, "LAN"}, Touched{&wlan, wlanTouched, "WLAN"}}) {
        const NetConfig* config = t.config;
        const std::string label = t.label;
        if (!t.touched || config->type != "2") continue;
        uint32_t address = 0;
        if (!ParseIpv4(config->staticIp, address) || !IsUsableHost(address)) {
            outcome.info = "Static mode needs a usable Config.Network." + label + ".StaticIP";
            return outcome;
        }
        // Only the presence of the mask is checked here; its form was checked above if this update
        // wrote it.
        if (config->subnetMask.empty()) {
            outcome.info = "Static mode needs Config.Network." + label + ".SubnetMask";
            return outcome;
        }
    }

    const std::string before = device.status.ip;
    device.lan = lan;
    device.wlan = wlan;
    RefreshStatus(device);
    outcome.applied = true;
    // Compares the address in use before and after, so a change that only affects the inactive
    // interface reports false.
    outcome.addressChanged = device.status.ip != before;
    return outcome;
}

void RefreshStatus(Device& device) {
    const NetConfig& active = device.onWlan ? device.wlan : device.lan;
    if (active.type == "2") {
        device.status = {active.staticIp, active.defaultGateway, active.subnetMask, active.primaryDns,
                         active.secondaryDns};
    } else {
        device.status = device.lease;
    }
    uint32_t address = 0;
    // device.ip becomes 0 whenever status.ip is empty or not an IPv4 text, for example a DHCP
    // device whose lease has no address.
    device.ip = ParseIpv4(device.status.ip, address) ? address : 0;
}

// The lease, onWlan and all other fields stay as they are; only the two interface configurations
// are restored.
void FactoryReset(Device& device) {
    device.lan = device.factoryLan;
    device.wlan = device.factoryWlan;
    RefreshStatus(device);
}

}  // namespace devsim
