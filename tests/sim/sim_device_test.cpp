/*
 * Tests the simulated device's configuration. ApplyUpdate takes a list of Key=value items, refuses
 * the whole list on any bad item, and otherwise stores it and recomputes the status keys and the
 * packed address in ip from the interface the device talks over. ReadConfigValue reads back single
 * keys, FactoryReset restores the factory copies, and ConfigKeys lists the readable keys;
 * WiredDhcpDevice gives each test the same start.
 */
#include "sim/sim_device.h"

#include <gtest/gtest.h>

using namespace devsim;

namespace {

// A wired device in DHCP mode whose lease is 192.0.2.20/24.
Device WiredDhcpDevice() {
    Device d;
    d.macText = "025E0A000001";
    d.lease = {"192.0.2.20", "192.0.2.1", "255.255.255.0", "192.0.2.1", ""};
    d.lan.type = "0";
    d.wlan.type = "0";
    // These copies are what FactoryReset later restores.
    d.factoryLan = d.lan;
    d.factoryWlan = d.wlan;
    // Status and ip are derived from the fields above, so this runs last.
    RefreshStatus(d);
    return d;
}

std::string Value(const Device& d, const std::string& key) {
    std::string value;
    return ReadConfigValue(d, key, value) ? value : "<none>";
}

const std::vector<std::string> kStaticLan = {"Config.Network.LAN.Type=2",
                                             "Config.Network.LAN.StaticIP=198.51.100.7",
                                             "Config.Network.LAN.DefaultGateway=198.51.100.1",
                                             "Config.Network.LAN.SubnetMask=255.255.255.0",
                                             "Config.Network.LAN.PrimaryDNS=198.51.100.1",
                                             "Config.Network.LAN.SecondaryDNS="};

}  // namespace

TEST(SimDeviceTest, StaticSettingsMoveTheDeviceAndDhcpBringsItBack) {
    Device d = WiredDhcpDevice();
    EXPECT_EQ(d.ip, 0xC0000214u);

    UpdateOutcome outcome = ApplyUpdate(d, kStaticLan);
    ASSERT_TRUE(outcome.applied) << outcome.info;
    EXPECT_TRUE(outcome.addressChanged);
    EXPECT_EQ(d.ip, 0xC6336407u);
    EXPECT_EQ(Value(d, "Config.Status.IP"), "198.51.100.7");
    EXPECT_EQ(Value(d, "Config.Status.Gateway"), "198.51.100.1");
    EXPECT_EQ(Value(d, "Config.Status.SecondaryDNS"), "");
    EXPECT_EQ(Value(d, "Config.Network.LAN.Type"), "2");

    // Switching back to DHCP returns to the lease address while the static fields stay stored.
    outcome = ApplyUpdate(d, {"Config.Network.LAN.Type=0"});
    ASSERT_TRUE(outcome.applied);
    EXPECT_TRUE(outcome.addressChanged);
    EXPECT_EQ(Value(d, "Config.Status.IP"), "192.0.2.20");
    EXPECT_EQ(Value(d, "Config.Network.LAN.StaticIP"), "198.51.100.7");  // kept for a later switch back

    // The same static address again: applied, but the address stays.
    ASSERT_TRUE(ApplyUpdate(d, kStaticLan).applied);
    // The second time, the same static address is already in use, so addressChanged stays false.
    outcome = ApplyUpdate(d, kStaticLan);
    EXPECT_TRUE(outcome.applied);
    EXPECT_FALSE(outcome.addressChanged);
}

TEST(SimDeviceTest, OnlyTheInterfaceInUseDecidesTheAddress) {
    Device d = WiredDhcpDevice();
    // The device now talks over WLAN; RefreshStatus makes the status follow that interface before
    // any update.
    d.onWlan = true;
    RefreshStatus(d);
    // Wired keys are stored but do not move a device that talks over WLAN.
    UpdateOutcome outcome = ApplyUpdate(d, kStaticLan);
    ASSERT_TRUE(outcome.applied);
    EXPECT_FALSE(outcome.addressChanged);
    EXPECT_EQ(Value(d, "Config.Status.IP"), "192.0.2.20");
    EXPECT_EQ(Value(d, "Config.Network.LAN.StaticIP"), "198.51.100.7");

    // WLAN is the interface in use, so its static settings do move the address and netmask.
    outcome = ApplyUpdate(d, {"Config.Network.WLAN.Type=2", "Config.Network.WLAN.StaticIP=198.51.100.9",
                              "Config.Network.WLAN.SubnetMask=255.255.0.0"});
    ASSERT_TRUE(outcome.applied);
    EXPECT_EQ(Value(d, "Config.Status.IP"), "198.51.100.9");
    EXPECT_EQ(Value(d, "Config.Status.Netmask"), "255.255.0.0");
}

TEST(SimDeviceTest, RefusedUpdatesChangeNothing) {
    struct Case {
        std::vector<std::string> items;
        const char* info;
    };
    const std::vector<Case> cases = {
        {{"Config.Network.LAN.Type=2", "Config.Network.LAN.StaticIP=198.51.100.7", "Config.Network.LAN.Bogus=1"},
         "Unknown key: Config.Network.LAN.Bogus"},
        {{"Config.Status.IP=198.51.100.7"}, "Read-only key: Config.Status.IP"},
        {{"Config.Network.ETH.Type=0"}, "Unknown key: Config.Network.ETH.Type"},
        {{"config.network.lan.type=0"}, "Unknown key: config.network.lan.type"},
        {{"Config.Network.LAN.Type"}, "Malformed item: Config.Network.LAN.Type"},
        {{"Config.Network.LAN.Type=1"}, "Invalid value for Config.Network.LAN.Type"},
        {{"Config.Network.LAN.Type=ok"}, "Invalid value for Config.Network.LAN.Type"},
        {{"Config.Network.LAN.StaticIP=198.51.100"}, "Invalid value for Config.Network.LAN.StaticIP"},
        {{"Config.Network.LAN.PrimaryDNS=1.2.3.256"}, "Invalid value for Config.Network.LAN.PrimaryDNS"},
        {{"Config.Network.LAN.SubnetMask=255.0.255.0"}, "Invalid value for Config.Network.LAN.SubnetMask"},
        {{"Config.Network.LAN.SubnetMask=0.0.0.0"}, "Invalid value for Config.Network.LAN.SubnetMask"},
        {{"Config.Network.LAN.Type=2", "Config.Network.LAN.SubnetMask=255.255.255.0"},
         "Static mode needs a usable Config.Network.LAN.StaticIP"},
        {{"Config.Network.LAN.Type=2", "Config.Network.LAN.StaticIP=224.0.0.1",
          "Config.Network.LAN.SubnetMask=255.255.255.0"},
         "Static mode needs a usable Config.Network.LAN.StaticIP"},
        {{"Config.Network.LAN.Type=2", "Config.Network.LAN.StaticIP=198.51.100.7"},
         "Static mode needs Config.Network.LAN.SubnetMask"},
    };
    for (const auto& c : cases) {
        Device d = WiredDhcpDevice();
        // A full copy, so each field can be compared after the refusal.
        const Device before = d;
        const UpdateOutcome outcome = ApplyUpdate(d, c.items);
        EXPECT_FALSE(outcome.applied) << c.info;
        EXPECT_EQ(outcome.info, c.info);
        EXPECT_EQ(d.lan, before.lan) << c.info;
        EXPECT_EQ(d.status, before.status) << c.info;
        EXPECT_EQ(d.ip, before.ip) << c.info;
    }
}

TEST(SimDeviceTest, AddressesAreStoredInCanonicalForm) {
    Device d = WiredDhcpDevice();
    // The leading zero of 010 is read as decimal ten, not octal, and the stored text drops it.
    ASSERT_TRUE(ApplyUpdate(d, {"Config.Network.LAN.Type=2", "Config.Network.LAN.StaticIP=010.1.1.1",
                                "Config.Network.LAN.SubnetMask=255.0.0.0"})
                    .applied);
    EXPECT_EQ(Value(d, "Config.Status.IP"), "10.1.1.1");
    EXPECT_EQ(d.ip, 0x0A010101u);
}

TEST(SimDeviceTest, FactoryResetRestoresTheSettingsItWasMadeWith) {
    Device d = WiredDhcpDevice();
    ASSERT_TRUE(ApplyUpdate(d, kStaticLan).applied);
    // FactoryReset brings back the factory LAN settings, so StaticIP is empty again and the lease
    // address is used.
    FactoryReset(d);
    EXPECT_EQ(Value(d, "Config.Network.LAN.Type"), "0");
    EXPECT_EQ(Value(d, "Config.Network.LAN.StaticIP"), "");
    EXPECT_EQ(Value(d, "Config.Status.IP"), "192.0.2.20");
    EXPECT_EQ(d.ip, 0xC0000214u);
}

TEST(SimDeviceTest, EveryReportedKeyIsReadable) {
    const Device d = WiredDhcpDevice();
    // Each of the 17 listed keys is readable; prefixes, other casing, an extra part and unknown
    // names are not.
    EXPECT_EQ(ConfigKeys().size(), 17u);
    for (const auto& key : ConfigKeys()) EXPECT_NE(Value(d, key), "<none>") << key;
    for (const char* key :
         {"Config.Status", "Config.Status.Ip", "Config.Network.LAN", "Config.Network.LAN.Type.X", "Other.Key", ""})
        EXPECT_EQ(Value(d, key), "<none>") << key;
}
