/*
 * Exercises the address-plan checks end to end. ReadAddressPlan parses CSV text, MatchAddressPlan
 * ties each row to one discovered device by MAC or by room, and EffectiveSettings fills empty
 * cells from the device's current settings. CheckAddressPlan then judges the results against all
 * devices and against ARP answers, and FormatProblem renders each finding as the text compared
 * here. The Problems helper chains these steps over five fixed devices, one of which never reports
 * its settings.
 */
#include "controller/plans/plan_check.h"

#include <gtest/gtest.h>

namespace {

// The MAC fills both the second and third fields, so matching by either one finds the device.
DEVICE_ITEM_T Device(const wchar_t* ip, const wchar_t* mac, const wchar_t* room) {
    return {ip, mac, mac, L"DS-1", room, L"110.2"};
}

// Three devices in 192.0.2.0/24 (two of them in one room) and one that no plan moves.
const std::vector<DEVICE_ITEM_T> DEVICES = {
    Device(L"192.0.2.10", L"02AA00000001", L"9-1601"), Device(L"192.0.2.11", L"02AA00000002", L"9-1602"),
    Device(L"192.0.2.12", L"02AA00000003", L"9-1603"), Device(L"192.0.2.13", L"02AA00000004", L"9-1603"),
    Device(L"10.9.16.50", L"02AA00000005", L"lift"),
};

NETWORK_SETTINGS_T Current() {
    NETWORK_SETTINGS_T current;
    current.values[FIELD_IP] = L"192.0.2.10";
    current.values[FIELD_GATEWAY] = L"192.0.2.1";
    current.values[FIELD_MASK] = L"255.255.255.0";
    current.values[FIELD_DNS1] = L"192.0.2.53";
    return current;
}

const char* HEADER = "MAC,ROOM,IP,MASK,GATEWAY,DNS1,DNS2\n";

// Reads the plan, matches it, checks it with every matched device reporting
// Current(), and returns every problem as text.
std::vector<std::wstring> Problems(const std::string& rows, const std::map<std::wstring, std::wstring>& arp = {}) {
    const PLAN_MATCH_T match = MatchAddressPlan(ReadAddressPlan(HEADER + rows), DEVICES);
    std::vector<std::optional<PLAN_SETTINGS_T>> settings;
    for (const PLAN_ENTRY_T& entry : match.entries) {
        // The settings vector runs parallel to match.entries; the entry for 02AA00000002 stays
        // empty to model a device that did not answer.
        if (entry.device.MAC == L"02AA00000002") {
            settings.emplace_back();  // this one never answers the collection
        } else {
            settings.push_back(EffectiveSettings(entry.row, Current()));
        }
    }
    std::vector<std::wstring> out;
    for (const PLAN_PROBLEM_T& p : match.problems) out.push_back(FormatProblem(p));
    for (const PLAN_PROBLEM_T& p : CheckAddressPlan(match.entries, settings, DEVICES, arp))
        out.push_back(FormatProblem(p));
    return out;
}

}  // namespace

// Each case lists the exact problem texts in output order; an empty list means the plan passes.
TEST(PlanCheckTest, ReportsEveryProblemWithItsMessage) {
    struct Case {
        const char* name;
        std::string rows;
        std::vector<std::wstring> problems;
    } cases[] = {
        {"a sound plan into another subnet", "02AA00000001,,10.9.16.2,255.255.255.0,10.9.16.1,10.9.0.53,\n", {}},
        {"empty cells keep the current mask, gateway and DNS", "02AA00000001,,192.0.2.100,,,,\n", {}},
        {"no such MAC",
         "02AA000000FF,,192.0.2.100,,,,\n",
         {L"line 2, MAC 02AA000000FF: no discovered device has this MAC"}},
        {"no such room", ",9-9999,192.0.2.100,,,,\n", {L"line 2, ROOM 9-9999: no discovered device is in this room"}},
        {"a room of several devices",
         ",9-1603,192.0.2.100,,,,\n",
         {L"line 2, ROOM 9-1603: 2 discovered devices are in this room: 02AA00000003, 02AA00000004"}},
        {"a device named twice, by MAC and by room",
         "02:aa:00:00:00:01,,192.0.2.100,,,,\n,9-1601,192.0.2.101,,,,\n",
         {L"line 3, ROOM 9-1601: names device 02AA00000001 again (line 2 names it first)"}},
        {"two devices onto one address",
         "02AA00000001,,192.0.2.100,,,,\n02AA00000003,,192.0.2.100,,,,\n",
         {L"line 3, MAC 02AA00000003: the address 192.0.2.100 is also planned for line 2 (02AA00000001)"}},
        {"an address another device keeps",
         "02AA00000001,,192.0.2.13,,,,\n",
         {L"line 2, MAC 02AA00000001: the address 192.0.2.13 is in use by device 02AA00000004 (ROOM 9-1603), "
          L"which the plan does not move"}},
        {"an address whose device moves away is free",
         "02AA00000001,,192.0.2.12,,,,\n02AA00000003,,192.0.2.110,,,,\n",
         {}},
        // A device may read a leading zero as octal: such an address is never sent.
        {"addresses with leading zeros",
         "02AA00000001,,192.0.2.0100,,,,\n02AA00000003,,192.0.2.100,,010.1.1.1,,\n"
         "02AA00000004,,192.0.2.101,255.255.255.00,,,\n",
         {L"line 2, MAC 02AA00000001: Invalid IP Address.", L"line 3, MAC 02AA00000003: Invalid Gateway.",
          L"line 4, MAC 02AA00000004: Invalid Subnet Mask."}},
        {"outside the subnet of mask and gateway",
         "02AA00000001,,10.9.16.2,255.255.255.0,,,\n",
         {L"line 2, MAC 02AA00000001: the address 10.9.16.2 is outside the subnet of mask 255.255.255.0 and gateway "
          L"192.0.2.1"}},
        {"the gateway is the device's own address",
         "02AA00000001,,192.0.2.1,,,,\n",
         {L"line 2, MAC 02AA00000001: the gateway 192.0.2.1 is the device's own address"}},
        {"network and broadcast addresses",
         "02AA00000001,,192.0.2.0,,,,\n02AA00000003,,192.0.2.255,,,,\n",
         {L"line 2, MAC 02AA00000001: the address 192.0.2.0 is the network address of its subnet",
          L"line 3, MAC 02AA00000003: the address 192.0.2.255 is the broadcast address of its subnet"}},
        {"invalid address texts get the system's own messages",
         "02AA00000001,,192.0.2.300,,,,\n02AA00000003,,192.0.2.100,,192.0.2,,\n"
         "02AA00000004,,192.0.2.101,255.255.255.,,,\n,lift,10.9.16.2,255.255.255.0,10.9.16.1,x,\n"
         ",9-1601,,,,,\n",
         {L"line 6, ROOM 9-1601: names device 02AA00000001 again (line 2 names it first)",
          L"line 2, MAC 02AA00000001: Invalid IP Address.", L"line 3, MAC 02AA00000003: Invalid Gateway.",
          L"line 4, MAC 02AA00000004: Invalid Subnet Mask.", L"line 5, ROOM lift: Invalid Primary DNS."}},
        {"an empty IP cell", "02AA00000001,,,,,,\n", {L"line 2, MAC 02AA00000001: Invalid IP Address."}},
        {"a mask with holes",
         "02AA00000001,,192.0.2.100,255.0.255.0,,,\n",
         {L"line 2, MAC 02AA00000001: Invalid Subnet Mask."}},
        {"a device that did not report its settings",
         "02AA00000002,,192.0.2.100,,,,\n",
         {L"line 2, MAC 02AA00000002: the device did not report its current settings"}},
    };
    // The case name is printed on failure so a broken row can be found in the table.
    for (const Case& c : cases) EXPECT_EQ(Problems(c.rows), c.problems) << c.name;
}

TEST(PlanCheckTest, AnAddressAnsweringArpIsAWarningOnly) {
    // The map goes from IP to the MAC that answered ARP. The second entry is device 02AA00000004's
    // own MAC in colon and lowercase form, so the check must compare MACs regardless of their
    // format.
    const std::map<std::wstring, std::wstring> arp = {{L"192.0.2.100", L"02:fe:00:00:00:09"},
                                                      {L"192.0.2.13", L"02:aa:00:00:00:04"}};
    const PLAN_MATCH_T match =
        MatchAddressPlan(ReadAddressPlan(std::string(HEADER) + "02AA00000001,,192.0.2.100,,,,\n"), DEVICES);
    // Only one row is planned, so exactly one effective settings value is passed, in entry order.
    const auto problems =
        CheckAddressPlan(match.entries, {EffectiveSettings(match.entries[0].row, Current())}, DEVICES, arp);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(FormatProblem(problems[0]),
              L"warning: line 2, MAC 02AA00000001: the address 192.0.2.100 answers ARP from 02:fe:00:00:00:09: "
              L"another host holds it");
    // Another host answering ARP is reported as a warning, and HasBlockingProblem does not count
    // it.
    EXPECT_FALSE(HasBlockingProblem(problems));
    // A device's own current address answers ARP too: that is no other host.
    EXPECT_TRUE(Problems("02AA00000004,,192.0.2.13,,,,\n", arp).empty());
}

TEST(PlanCheckTest, FindsAddressesSharedByDevices) {
    std::vector<DEVICE_ITEM_T> devices = DEVICES;
    // The two added devices reuse 02AA00000002's address. The result maps that address to all
    // three MACs in device order, and a list of unique addresses yields an empty map.
    devices.push_back(Device(L"192.0.2.11", L"02AA00000009", L"9-1609"));
    devices.push_back(Device(L"192.0.2.11", L"02AA0000000A", L"9-1610"));
    const auto shared = FindSharedAddresses(devices);
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared.at(L"192.0.2.11"), (std::vector<std::wstring>{L"02AA00000002", L"02AA00000009", L"02AA0000000A"}));
    EXPECT_TRUE(FindSharedAddresses(DEVICES).empty());
}
