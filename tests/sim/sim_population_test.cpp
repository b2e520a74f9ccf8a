/*
 * Checks BuildPopulation, which turns PopulationOptions into a device list, in three ways. Whole
 * lists are serialised with StateJson and compared, devices with each property are counted against
 * the shares asked for, and refused options must give an exact error text. Options sets a fixed
 * baseline of two home /24 subnets, one foreign subnet and two firmware codes, which each test
 * then changes. Subnet parsing and the catalogue reader, which yields codes from an ini file, are
 * checked on their own.
 */
#include "sim/sim_population.h"

#include <cstdio>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "sim/sim_state_file.h"

using namespace devsim;

namespace {

Subnet SubnetOf(const char* text) {
    Subnet subnet;
    EXPECT_TRUE(ParseSubnet(text, subnet)) << text;
    return subnet;
}

PopulationOptions Options(int count, uint64_t seed = 7) {
    PopulationOptions o;
    o.count = count;
    o.seed = seed;
    // Each home /24 gives 245 addresses, .10 to .254, so together they hold 490.
    o.subnets = {SubnetOf("192.0.2.0/24"), SubnetOf("198.51.100.0/24")};
    o.foreignSubnets = {SubnetOf("203.0.113.0/24")};
    o.fwCodes = {"110", "120"};
    return o;
}

// Serialises the whole list as state JSON, so comparing two strings compares every field of every
// device.
std::string Json(const std::vector<Device>& devices) { return StateJson(devices, EngineStats{}, RunStats{}, "x"); }

bool InSubnet(const std::string& ip, const char* subnet) {
    uint32_t address = 0;
    const Subnet s = SubnetOf(subnet);
    // Compares network bits only: for a /24 both addresses are shifted right by 8. ParseSubnet
    // refuses /0, so the shift stays below 32.
    return ParseIpv4(ip, address) && (address >> (32 - s.prefix)) == (s.network >> (32 - s.prefix));
}

}  // namespace

TEST(SimPopulationTest, SameSeedGivesTheSameDevicesAndAnotherSeedOthers) {
    std::vector<Device> a, b, c;
    std::string error;
    ASSERT_TRUE(BuildPopulation(Options(300, 42), a, error)) << error;
    ASSERT_TRUE(BuildPopulation(Options(300, 42), b, error));
    ASSERT_TRUE(BuildPopulation(Options(300, 43), c, error));
    EXPECT_EQ(Json(a), Json(b));
    EXPECT_NE(Json(a), Json(c));
}

TEST(SimPopulationTest, SharesGiveExactCountsAndDevicesAreConsistent) {
    PopulationOptions o = Options(200);
    o.wlanShare = 0.25;
    o.randomIvShare = 0.4;
    o.noModelShare = 0.3;
    o.toDeviceAckShare = 0.1;
    o.dhcpShare = 0.5;
    o.foreignShare = 0.05;
    o.silentCount = 2;
    std::vector<Device> devices;
    std::string error;
    // Every share times 200 must be exact: 0.25 gives 50 WLAN, 0.4 gives 80 random-IV, 0.3 gives
    // 60 without a model, 0.1 gives 20 with ack id 11, 0.5 gives 100 DHCP and 0.05 gives 10
    // foreign.
    ASSERT_TRUE(BuildPopulation(o, devices, error)) << error;
    ASSERT_EQ(devices.size(), 200u);

    int wlan = 0, randomIv = 0, noModel = 0, toDevice = 0, dhcp = 0, foreign = 0, silent = 0;
    std::set<std::string> macs, workMacs, ips;
    for (const auto& d : devices) {
        wlan += d.onWlan;
        randomIv += d.form == PayloadForm::RandomIv;
        noModel += d.model.empty();
        toDevice += d.ackId == 11;
        silent += d.silent;
        const NetConfig& active = d.onWlan ? d.wlan : d.lan;
        // DHCP is counted on the interface the device is on, where the type text "0" means DHCP.
        dhcp += active.type == "0";
        foreign += InSubnet(d.status.ip, "203.0.113.0/24");
        macs.insert(d.macText);
        workMacs.insert(MacHex(d.workMac));
        ips.insert(d.status.ip);

        EXPECT_EQ(d.macText, MacHex(d.mac));
        // A device on WLAN answers from a second MAC; on LAN its work MAC and its text are its
        // own.
        EXPECT_EQ(d.onWlan, d.mac != d.workMac);
        MacAddress sent{};
        ASSERT_TRUE(ParseMac(d.workMacText, sent));
        EXPECT_EQ(sent, d.workMac);
        EXPECT_EQ(d.workMacText == d.macText, !d.onWlan);
        EXPECT_TRUE(d.ackId == 11 || d.ackId == 257);
        if (d.model.empty()) {
            // Without a model, the firmware text before the first dot is one of the given codes.
            const std::string code = d.fw.substr(0, d.fw.find('.'));
            EXPECT_TRUE(code == "110" || code == "120") << d.fw;
        } else {
            EXPECT_LT(d.model.size(), 24u);
        }
        EXPECT_FALSE(d.deviceId.empty());
        EXPECT_EQ(d.ip != 0, true);
        EXPECT_EQ(d.user, "admin");
    }
    EXPECT_EQ(wlan, 50);
    EXPECT_EQ(randomIv, 80);
    EXPECT_EQ(noModel, 60);
    EXPECT_EQ(toDevice, 20);
    EXPECT_EQ(dhcp, 100);
    EXPECT_EQ(foreign, 10);
    EXPECT_EQ(silent, 2);
    EXPECT_EQ(macs.size(), 200u);
    EXPECT_EQ(ips.size(), 200u);
    workMacs.insert(macs.begin(), macs.end());
    // 200 device MACs plus 50 WLAN MACs, all distinct.
    EXPECT_EQ(workMacs.size(), 250u);  // a WLAN interface never shares a MAC with any device
}

TEST(SimPopulationTest, HomeSubnetsFillInOrder) {
    PopulationOptions o = Options(300);
    o.foreignShare = 0;
    std::vector<Device> devices;
    std::string error;
    ASSERT_TRUE(BuildPopulation(o, devices, error)) << error;
    // With no foreign devices, all 300 fill the first subnet's 245 addresses and the other 55 go
    // to the second. The gateway is .1 of whichever subnet holds the address.
    int first = 0, second = 0;
    for (const auto& d : devices) {
        first += InSubnet(d.status.ip, "192.0.2.0/24");
        second += InSubnet(d.status.ip, "198.51.100.0/24");
        EXPECT_EQ(d.status.gateway, InSubnet(d.status.ip, "192.0.2.0/24") ? "192.0.2.1" : "198.51.100.1");
    }
    EXPECT_EQ(first, 245);  // .10 to .254
    EXPECT_EQ(second, 55);
}

TEST(SimPopulationTest, SilentListTakesIndicesAndMacs) {
    PopulationOptions o = Options(10);
    std::vector<Device> devices;
    std::string error;
    ASSERT_TRUE(BuildPopulation(o, devices, error));
    // The second build uses the same seed, so devices 5 and 7 keep the MACs read here. A plain
    // index, hex MAC text and the lowercase colon form are all accepted.
    o.silentList = {"3", devices[5].macText, MacColonLower(devices[7].mac)};
    ASSERT_TRUE(BuildPopulation(o, devices, error)) << error;
    for (const auto& d : devices) EXPECT_EQ(d.silent, d.index == 3 || d.index == 5 || d.index == 7) << d.index;
}

TEST(SimPopulationTest, ImpossibleOptionsAreRefusedWithAReason) {
    struct Case {
        const char* what;
        PopulationOptions options;
        const char* error;
    };
    std::vector<Case> cases;
    // Each case starts from the valid baseline and changes one thing, so the error text can only
    // come from that change.
    auto add = [&](const char* what, auto change, const char* error) {
        PopulationOptions o = Options(10);
        change(o);
        cases.push_back({what, o, error});
    };
    add(
        "no devices", [](auto& o) { o.count = 0; }, "the device count must be 1 to 65535");
    add(
        "too many", [](auto& o) { o.count = 70000; }, "the device count must be 1 to 65535");
    add(
        "share above 1", [](auto& o) { o.wlanShare = 1.5; }, "every share must be between 0 and 1");
    add(
        "negative share", [](auto& o) { o.foreignShare = -0.1; }, "every share must be between 0 and 1");
    add(
        "no subnet", [](auto& o) { o.subnets.clear(); }, "at least one subnet is needed");
    add(
        "home too small",
        [](auto& o) {
            // Foreign share 0 puts all 600 in the home subnets, which hold 2 × 245 = 490.
            o.count = 600;
            o.foreignShare = 0;
        },
        "the home subnets hold only 490 device addresses, 600 are needed");
    add(
        "silent above count", [](auto& o) { o.silentCount = 11; }, "the silent count must be 0 to the device count");
    add(
        "unknown silent index", [](auto& o) { o.silentList = {"10"}; }, "no device 10 to make silent");
    add(
        "unknown silent MAC", [](auto& o) { o.silentList = {"AABBCCDDEEFF"}; },
        "no device AABBCCDDEEFF to make silent");
    for (const auto& c : cases) {
        std::vector<Device> devices;
        std::string error;
        EXPECT_FALSE(BuildPopulation(c.options, devices, error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        // A refused build leaves the output list empty.
        EXPECT_TRUE(devices.empty()) << c.what;
    }
}

TEST(SimPopulationTest, SubnetTexts) {
    Subnet subnet;
    ASSERT_TRUE(ParseSubnet("198.18.0.0/15", subnet));
    EXPECT_EQ(subnet.network, 0xC6120000u);
    EXPECT_EQ(subnet.prefix, 15);
    for (const char* bad :
         {"192.0.2.0", "192.0.2.1/24", "192.0.2.0/31", "192.0.2.0/0", "192.0.2.0/x", "/24", "192.0.2/24"})
        EXPECT_FALSE(ParseSubnet(bad, subnet)) << bad;
}

TEST(SimPopulationTest, CatalogueCodesComeFromTheModelNameSection) {
    const std::string path = testing::TempDir() + "/sim-catalogue.ini";
    {
        std::ofstream out(path);
        // Only [ModelName] counts. The comment, an empty code or name, a name holding '=' and the
        // repeated 110 are dropped. Spaces and the CR are trimmed, and [Later] ends the section.
        out << "[Other]\n999=Elsewhere\n[ModelName]\n; comment\n 110 = ModelA \n120=ModelB\r\n110=ModelC\n"
               "130=\n=NoCode\n140=a=b\n150=ModelE\n[Later]\n160=ModelF\n";
    }
    EXPECT_EQ(ReadCatalogueCodes(path), (std::vector<std::string>{"110", "120", "150"}));
    std::remove(path.c_str());
    // A missing file gives an empty list rather than an error.
    EXPECT_TRUE(ReadCatalogueCodes(path).empty());
}
