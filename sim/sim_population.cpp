/*
 * Builds a reproducible device population from a seed and options, and reads firmware codes from a
 * catalogue file. Each trait (WLAN, random IV, missing model, ack id, DHCP, foreign subnet,
 * silence) goes to an exact share of devices, chosen by its own seeded stream. Addresses are dealt
 * from the subnets' host slots in shuffled order. Each device then draws its room, model and
 * firmware from a stream keyed by its index, so one device's draws never shift another's.
 */
#include "sim/sim_population.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>

namespace devsim {

namespace {

// splitmix64: small, fast and the same on every platform, unlike the
// standard library's distributions.
class CSeededRandom {
public:
    explicit CSeededRandom(uint64_t seed) : m_state(seed) {}
    uint64_t Next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Maps a draw to 0 to bound-1 by remainder; a bound of zero or less gives 0.
    int Below(int bound) { return bound <= 0 ? 0 : static_cast<int>(Next() % static_cast<uint64_t>(bound)); }
    // Both ends are included; Between(1, 9) yields 1 to 9.
    int Between(int low, int high) { return low + Below(high - low + 1); }

private:
    uint64_t m_state;
};

// Independent streams per purpose, so adding one kind does not reshuffle the others.
enum Stream : uint64_t {
    kStreamIdentity = 1,
    kStreamWlan,
    kStreamRandomIv,
    kStreamNoModel,
    kStreamToDeviceAck,
    kStreamDhcp,
    kStreamForeign,
    kStreamSilent,
    kStreamAddresses,
    // Device i uses stream 100 + i, which keeps device streams apart from the trait and address
    // streams below 100.
    kStreamDevice = 100,
};

uint64_t StreamSeed(uint64_t seed, uint64_t stream) {
    // The seed and stream are mixed and one value is drawn, so nearby seeds or streams give
    // unrelated results.
    CSeededRandom mix(seed * 0x100000001B3ULL ^ (stream * 0x9E3779B97F4A7C15ULL));
    return mix.Next();
}

std::vector<int> Permutation(int count, uint64_t seed) {
    std::vector<int> order(count);
    for (int i = 0; i < count; ++i) order[i] = i;
    CSeededRandom random(seed);
    // Fisher-Yates: position i swaps with a random position from 0 to i, so every order can occur.
    for (int i = count - 1; i > 0; --i) std::swap(order[i], order[random.Below(i + 1)]);
    return order;
}

// Exactly round(share * count) members, chosen by the stream.
std::vector<bool> ChooseShare(int count, double share, uint64_t seed, uint64_t stream) {
    // llround rounds halves away from zero; e.g. share 0.25 of 10 devices gives 3, taken as the
    // first three indices of the permutation.
    const int members = static_cast<int>(std::llround(share * count));
    std::vector<bool> chosen(count, false);
    const std::vector<int> order = Permutation(count, StreamSeed(seed, stream));
    for (int i = 0; i < members && i < count; ++i) chosen[order[i]] = true;
    return chosen;
}

// Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined; e.g. prefix 24
// gives 0xFFFFFF00.
uint32_t MaskOf(int prefix) { return prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix); }

// Usable device addresses of a subnet: the low hosts are left for gateways
// and the lab's own interfaces.
void HostSlots(const Subnet& subnet, size_t wanted, std::vector<uint32_t>& slots) {
    // Counts addresses in the subnet; e.g. a /24 has 256.
    const uint64_t size = 1ULL << (32 - subnet.prefix);
    if (size < 4) return;
    // A /24 yields hosts 10 to 254 (245 slots), a /29 yields hosts 2 to 6, a /30 yields only host
    // 2, and the broadcast address is never used.
    const uint64_t first = size > 32 ? 10 : 2;
    for (uint64_t host = first; host < size - 1 && slots.size() < wanted; ++host)
        slots.push_back(subnet.network + static_cast<uint32_t>(host));
}

struct ModelKind {
    const char* name;
    const char* code;
    const char* type;
};

constexpr ModelKind kModels[] = {
    {"Indoor Monitor M10", "210", "Indoor"}, {"Indoor Monitor M7 Pro", "220", "Indoor"},
    {"Door Station D20", "310", "Door"},     {"Villa Station V2", "320", "Villa"},
    {"Guard Unit G5", "410", "Guard"},
};
constexpr const char* kLegacyTypes[] = {"Indoor", "Door", "Guard"};

bool IsNumber(const std::string& text) {
    // Fewer than nine digits keeps std::stoi well inside int range.
    return !text.empty() && text.size() < 9 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

bool ParseSubnet(const std::string& text, Subnet& subnet) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    uint32_t network = 0;
    const std::string prefixText = text.substr(slash + 1);
    if (!ParseIpv4(text.substr(0, slash), network) || !IsNumber(prefixText)) return false;
    const int prefix = std::stoi(prefixText);
    if (prefix < 1 || prefix > 30 || (network & ~MaskOf(prefix)) != 0) return false;
    subnet = {network, prefix};
    return true;
}

const std::vector<std::string>& FallbackFwCodes() {
    static const std::vector<std::string> codes = {"110", "120", "130"};
    return codes;
}

std::vector<std::string> ReadCatalogueCodes(const std::string& path) {
    std::vector<std::string> codes;
    std::ifstream in(path);
    // An unreadable file gives an empty list.
    if (!in) return codes;
    std::set<std::string> seen;
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            // Any other section header ends the [ModelName] section.
            inSection = line == "[ModelName]";
            continue;
        }
        if (!inSection) continue;
        // The tool takes only lines with exactly two non-empty pieces around '='.
        const size_t eq = line.find('=');
        // Skips lines with no '=' or with more than one.
        if (eq == std::string::npos || line.find('=', eq + 1) != std::string::npos) continue;
        const std::string code = Trim(line.substr(0, eq));
        const std::string name = Trim(line.substr(eq + 1));
        // Codes containing a dot are skipped.
        if (code.empty() || name.empty() || code.find('.') != std::string::npos) continue;
        // A repeated code is dropped and first-seen order is kept.
        if (seen.insert(code).second) codes.push_back(code);
    }
    return codes;
}

bool BuildPopulation(const PopulationOptions& o, std::vector<Device>& devices, std::string& error) {
    devices.clear();
    const int n = o.count;
    if (n < 1 || n > kMaxDevices) {
        error = "the device count must be 1 to " + std::to_string(kMaxDevices);
        return false;
    }
    for (double share :
         {o.wlanShare, o.randomIvShare, o.noModelShare, o.toDeviceAckShare, o.dhcpShare, o.foreignShare}) {
        // Written as a negation so that NaN fails as well.
        if (!(share >= 0.0 && share <= 1.0)) {
            error = "every share must be between 0 and 1";
            return false;
        }
    }
    if (o.subnets.empty()) {
        error = "at least one subnet is needed";
        return false;
    }
    if (o.silentCount < 0 || o.silentCount > n) {
        error = "the silent count must be 0 to the device count";
        return false;
    }
    const std::vector<std::string>& fwCodes = o.fwCodes.empty() ? FallbackFwCodes() : o.fwCodes;

    const auto wlan = ChooseShare(n, o.wlanShare, o.seed, kStreamWlan);
    const auto randomIv = ChooseShare(n, o.randomIvShare, o.seed, kStreamRandomIv);
    const auto noModel = ChooseShare(n, o.noModelShare, o.seed, kStreamNoModel);
    const auto toDeviceAck = ChooseShare(n, o.toDeviceAckShare, o.seed, kStreamToDeviceAck);
    const auto dhcp = ChooseShare(n, o.dhcpShare, o.seed, kStreamDhcp);
    // Without foreign subnets the share is forced to zero, so every device stays home.
    const auto foreign = ChooseShare(n, o.foreignSubnets.empty() ? 0.0 : o.foreignShare, o.seed, kStreamForeign);
    // silentCount / n multiplied back by n and rounded gives silentCount; e.g. 3 of 7 devices
    // chooses exactly 3.
    auto silent = ChooseShare(n, static_cast<double>(o.silentCount) / n, o.seed, kStreamSilent);

    // Addresses: each group fills its subnets in order; which device gets
    // which address is shuffled so list order and address order differ.
    struct Placement {
        uint32_t ip;
        const Subnet* subnet;
    };
    std::vector<Placement> placement(n);
    for (int group = 0; group < 2; ++group) {
        const bool isForeign = group == 1;
        const auto& subnets = isForeign ? o.foreignSubnets : o.subnets;
        std::vector<int> members;
        for (int i = 0; i < n; ++i)
            if (foreign[i] == isForeign) members.push_back(i);
        std::vector<Placement> slots;
        for (const auto& subnet : subnets) {
            std::vector<uint32_t> hosts;
            // Each subnet is asked only for the slots still missing, so subnets after the first
            // full one add nothing.
            HostSlots(subnet, members.size() - slots.size(), hosts);
            for (uint32_t host : hosts) slots.push_back({host, &subnet});
        }
        if (slots.size() < members.size()) {
            error = std::string("the ") + (isForeign ? "foreign" : "home") + " subnets hold only " +
                    std::to_string(slots.size()) + " device addresses, " + std::to_string(members.size()) +
                    " are needed";
            return false;
        }
        // The home group uses stream kStreamAddresses and the foreign group the next stream.
        const std::vector<int> order =
            Permutation(static_cast<int>(members.size()), StreamSeed(o.seed, kStreamAddresses + group));
        // Member k gets slot order[k], so list order and address order differ.
        for (size_t k = 0; k < members.size(); ++k) placement[members[k]] = slots[order[k]];
    }

    CSeededRandom identity(StreamSeed(o.seed, kStreamIdentity));
    // These two bytes are the same for every device of one seed.
    const auto prefixByte1 = static_cast<uint8_t>(identity.Next());
    const auto prefixByte2 = static_cast<uint8_t>(identity.Next());

    devices.resize(n);
    for (int i = 0; i < n; ++i) {
        Device& d = devices[i];
        CSeededRandom random(StreamSeed(o.seed, kStreamDevice + static_cast<uint64_t>(i)));
        const auto serial = static_cast<uint32_t>(i + 1);
        d.index = i;
        // Locally administered unicast addresses; the serial keeps them unique.
        d.mac = {0x02,
                 prefixByte1,
                 prefixByte2,
                 static_cast<uint8_t>(serial >> 16),
                 static_cast<uint8_t>(serial >> 8),
                 static_cast<uint8_t>(serial)};
        d.workMac = d.mac;
        d.onWlan = wlan[i];
        // A WLAN device's work MAC differs only in its first byte (0x0A), and its text uses colons
        // and lower case, e.g. "0a:..".
        if (d.onWlan) d.workMac[0] = 0x0A;
        d.macText = MacHex(d.mac);
        d.workMacText = d.onWlan ? MacColonLower(d.workMac) : d.macText;

        char room[32];
        // For example, draws 3, 12 and 5 give the ID "3-1205".
        std::snprintf(room, sizeof room, "%d-%d%02d", random.Between(1, 9), random.Between(1, 30),
                      random.Between(1, 8));
        d.deviceId = room;
        std::string code;
        if (noModel[i]) {
            // Devices with no model take a firmware code from the catalogue (or fallback) list and
            // a legacy type.
            code = fwCodes[random.Below(static_cast<int>(fwCodes.size()))];
            d.deviceType = kLegacyTypes[random.Below(3)];
        } else {
            const ModelKind& kind = kModels[random.Below(static_cast<int>(std::size(kModels)))];
            d.model = kind.name;
            code = kind.code;
            d.deviceType = kind.type;
        }
        char fw[64];
        std::snprintf(fw, sizeof fw, "%s.%d.%d.%d", code.c_str(), random.Between(1, 40), random.Between(1, 9),
                      random.Between(1, 99));
        d.fw = fw;
        d.deviceName = d.deviceType + " " + d.deviceId;
        d.deviceCode = code;
        d.form = randomIv[i] ? PayloadForm::RandomIv : PayloadForm::ZeroIv;
        // 11 and 257 equal kIdToDeviceAck and kIdFromDeviceAck.
        d.ackId = toDeviceAck[i] ? 11 : 257;
        d.user = o.user;
        d.password = o.password;

        const Subnet& subnet = *placement[i].subnet;
        const uint32_t gateway = subnet.network + 1;
        d.lease.ip = Ipv4Text(placement[i].ip);
        d.lease.gateway = Ipv4Text(gateway);
        d.lease.netmask = Ipv4Text(MaskOf(subnet.prefix));
        d.lease.primaryDns = Ipv4Text(gateway);
        // Each device gets a secondary DNS by its own coin flip, so this share is not exact.
        d.lease.secondaryDns = random.Below(2) ? Ipv4Text(subnet.network + 2) : "";

        NetConfig active;
        // DHCP devices get type "0" with no addresses; the others get type "2" filled from the
        // lease.
        if (dhcp[i]) {
            active.type = "0";
        } else {
            active = {"2", d.lease.ip, d.lease.gateway, d.lease.netmask, d.lease.primaryDns, d.lease.secondaryDns};
        }
        NetConfig idle;
        idle.type = "0";
        // The active setting goes on the interface the device uses, and the other interface gets
        // the idle one.
        d.lan = d.onWlan ? idle : active;
        d.wlan = d.onWlan ? active : idle;
        // The factory copies keep the starting configuration after settings change.
        d.factoryLan = d.lan;
        d.factoryWlan = d.wlan;
        RefreshStatus(d);
    }

    for (const auto& entry : o.silentList) {
        int index = -1;
        // Only texts of up to eight digits count as indices, so a 12-digit all-decimal MAC goes to
        // the MAC branch.
        if (IsNumber(entry)) {
            index = std::stoi(entry);
        } else {
            MacAddress mac{};
            if (ParseMac(entry, mac)) {
                for (const auto& d : devices)
                    if (d.mac == mac) index = d.index;
            }
        }
        // One unknown entry discards the whole population.
        if (index < 0 || index >= n) {
            error = "no device " + entry + " to make silent";
            devices.clear();
            return false;
        }
        // The list adds to those chosen by silentCount, so more devices than silentCount can end
        // up silent; a repeated entry changes nothing.
        silent[index] = true;
    }
    for (int i = 0; i < n; ++i) devices[i].silent = silent[i];
    return true;
}

}  // namespace devsim
