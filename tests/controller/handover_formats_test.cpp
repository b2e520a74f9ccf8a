/*
 * Tests choosing devices for DHCP reservation exports and the exact text each writer produces.
 * SelectForHandover takes the devices and a format, and returns entries that point back into the
 * device vector together with a list of reasons for each device it skipped. The Export functions
 * turn those entries into dhcpd, Kea, dnsmasq, Windows DHCP or NetBox text. The validator tests
 * place each export in a config and run the server's own check command, skipping when the tool is
 * not installed.
 */
#include "controller/handover/handover_formats.h"

#include <gtest/gtest.h>

#include "tests/controller/handover_fixture.h"
#include "tests/controller/handover_validator.h"

namespace {

// The entries point into the devices: the fixture outlives them.
std::vector<HANDOVER_ENTRY_T> Entries(HandoverFormat format) {
    // Static, so the vector outlives the returned entries that hold pointers into it.
    static const std::vector<HANDOVER_DEVICE_T> devices = HandoverFixture();
    return SelectForHandover(devices, format).entries;
}

TEST(HandoverFormatsTest, OnlyDevicesWithAnAddressAndAMacAreExportedAndTheRestAreNamed) {
    const std::vector<HANDOVER_DEVICE_T> devices = HandoverFixture();
    const HANDOVER_SELECTION_T selection = SelectForHandover(devices, HandoverFormat::Dhcpd);
    ASSERT_EQ(selection.entries.size(), 3u);
    EXPECT_EQ(selection.entries[0].device, &devices[0]);
    // The address sits on the interface with the work MAC.
    EXPECT_EQ(selection.entries[2].mac, "02:aa:00:00:00:f3");
    EXPECT_EQ(selection.skipped,
              (std::vector<std::string>{"device 02AA00000004 (room Keller): no valid IPv4 address ('0.0.0.0')",
                                        "device zz (room Dach): no valid MAC address"}));

    // Windows needs a scope, so a device without a mask is left out there only.
    std::vector<HANDOVER_DEVICE_T> noMask = devices;
    // A non-contiguous mask gives no scope, so only the Windows format drops this device, while
    // Kea keeps all three.
    noMask[1].mask = "255.0.255.0";
    const HANDOVER_SELECTION_T windows = SelectForHandover(noMask, HandoverFormat::WindowsDhcp);
    EXPECT_EQ(windows.entries.size(), 2u);
    EXPECT_EQ(windows.skipped[0], "device 02:aa:00:00:00:02 (room 101): no subnet mask known, so no scope");
    EXPECT_EQ(SelectForHandover(noMask, HandoverFormat::Kea).entries.size(), 3u);

    // One address for two devices: neither is reserved; one MAC twice: the first keeps it.
    std::vector<HANDOVER_DEVICE_T> clash = devices;
    // Moving device 2 onto device 0's address makes both unreservable. The appended copy of device
    // 1 has a new address but the same MAC, so it loses to the earlier entry. Only device 1
    // remains. Skipped reasons 0 and 1 are the two devices refused above, then the MAC repeat,
    // then the two address clashes, and the room is left out when empty.
    clash[2].ip = "192.0.2.10";
    clash.push_back(devices[1]);
    clash.back().ip = "192.0.2.99";
    const HANDOVER_SELECTION_T settled = SelectForHandover(clash, HandoverFormat::Dnsmasq);
    ASSERT_EQ(settled.entries.size(), 1u);
    EXPECT_EQ(settled.entries[0].device->room, "101");
    EXPECT_EQ(settled.skipped[2],
              "device 02:aa:00:00:00:02 (room 101): its MAC 02:aa:00:00:00:02 is already reserved above");
    EXPECT_EQ(settled.skipped[3],
              "device 02AA00000001 (room Haus 1 / Tür): 2 devices share its address 192.0.2.10; settle that first");
    EXPECT_EQ(settled.skipped[4],
              "device 02-AA-00-00-00-03: 2 devices share its address 192.0.2.10; settle that first");
}

TEST(HandoverFormatsTest, EachFormatWritesTheFixtureExactly) {
    // Host names are taken from the room, lowercased, with spaces and slashes turned into hyphens
    // and "ü" into "ue". A numeric room gets a "room-" prefix. With no room the name is the model
    // plus the last three MAC bytes, as "lift-b-0000f3" shows.
    EXPECT_EQ(ExportDhcpd(Entries(HandoverFormat::Dhcpd)),
              "host haus-1-tuer { hardware ethernet 02:aa:00:00:00:01; fixed-address 192.0.2.10; }\n"
              "host room-101 { hardware ethernet 02:aa:00:00:00:02; fixed-address 192.0.2.11; }\n"
              "host lift-b-0000f3 { hardware ethernet 02:aa:00:00:00:f3; fixed-address 192.0.2.12; }\n");
    EXPECT_EQ(
        ExportKea(Entries(HandoverFormat::Kea)),
        "[\n"
        "  { \"hw-address\": \"02:aa:00:00:00:01\", \"ip-address\": \"192.0.2.10\", \"hostname\": \"haus-1-tuer\" },\n"
        "  { \"hw-address\": \"02:aa:00:00:00:02\", \"ip-address\": \"192.0.2.11\", \"hostname\": \"room-101\" },\n"
        "  { \"hw-address\": \"02:aa:00:00:00:f3\", \"ip-address\": \"192.0.2.12\", \"hostname\": \"lift-b-0000f3\" }\n"
        "]\n");
    // No entries still give a valid JSON array.
    EXPECT_EQ(ExportKea({}), "[]\n");
    EXPECT_EQ(ExportDnsmasq(Entries(HandoverFormat::Dnsmasq)),
              "dhcp-host=02:aa:00:00:00:01,192.0.2.10,haus-1-tuer\n"
              "dhcp-host=02:aa:00:00:00:02,192.0.2.11,room-101\n"
              "dhcp-host=02:aa:00:00:00:f3,192.0.2.12,lift-b-0000f3\n");
    EXPECT_EQ(ExportWindowsDhcp(Entries(HandoverFormat::WindowsDhcp)),
              "\xEF\xBB\xBF"
              "ScopeId,IPAddress,ClientId,Name,Description\r\n"
              "192.0.2.0,192.0.2.10,02-aa-00-00-00-01,haus-1-tuer,\"DS-1, room Haus 1 / Tür\"\r\n"
              "192.0.2.0,192.0.2.11,02-aa-00-00-00-02,room-101,\"'=IN-7, room 101\"\r\n"
              "192.0.2.0,192.0.2.12,02-aa-00-00-00-f3,lift-b-0000f3,\"Lift \"\"B\"\"\"\r\n");
    NETBOX_OPTIONS_T netbox;
    netbox.site = "Parkweg 4";
    netbox.manufacturer = "Acme";
    // The mask appears as a prefix length (/24). An empty mode reads "mode unknown", and the room
    // part is omitted when the room is empty.
    EXPECT_EQ(ExportNetbox(Entries(HandoverFormat::Netbox), netbox),
              "name,role,manufacturer,device_type,site,status,description\n"
              "haus-1-tuer,\"Intercom\",\"Acme\",\"DS-1\",\"Parkweg 4\",\"active\",\"MAC 02:aa:00:00:00:01, "
              "192.0.2.10/24 (static), room Haus 1 / Tür, firmware V1.2\"\n"
              "room-101,\"Intercom\",\"Acme\",\"'=IN-7\",\"Parkweg 4\",\"active\",\"MAC 02:aa:00:00:00:02, "
              "192.0.2.11/24 (dhcp), room 101, firmware V2.0\"\n"
              "lift-b-0000f3,\"Intercom\",\"Acme\",\"Lift \"\"B\"\"\",\"Parkweg 4\",\"active\",\"MAC "
              "02:aa:00:00:00:f3, 192.0.2.12/24 (mode unknown), firmware <b>&amp;</b>\"\n");
}

TEST_F(HandoverValidatorTest, DhcpdReadsTheReservations) {
    if (!Have("dhcpd")) GTEST_SKIP() << skipReason;
    const std::string subnet = "subnet 192.0.2.0 netmask 255.255.255.0 { }\n";
    EXPECT_EQ(Check("dhcpd -t -cf ", "dhcpd.conf", subnet + ExportDhcpd(Entries(HandoverFormat::Dhcpd))), 0) << output;
    // The check is real: the same host twice is refused.
    const std::string twice = ExportDhcpd({Entries(HandoverFormat::Dhcpd)[0]});
    EXPECT_NE(Check("dhcpd -t -cf ", "twice.conf", subnet + twice + twice), 0);
}

TEST_F(HandoverValidatorTest, KeaReadsTheReservationsInsideASubnet) {
    if (!Have("kea-dhcp4")) GTEST_SKIP() << skipReason;
    // Kea takes reservations only inside a subnet4 entry, so every export is wrapped in one.
    const auto config = [](const std::string& reservations) {
        return "{ \"Dhcp4\": { \"subnet4\": [ { \"id\": 1, \"subnet\": \"192.0.2.0/24\",\n\"reservations\": " +
               reservations + " } ] } }\n";
    };
    EXPECT_EQ(Check("kea-dhcp4 -t ", "kea.json", config(ExportKea(Entries(HandoverFormat::Kea)))), 0) << output;
    EXPECT_EQ(Check("kea-dhcp4 -t ", "empty.json", config(ExportKea({}))), 0) << output;
    EXPECT_NE(Check("kea-dhcp4 -t ", "broken.json", config("[ { \"hw-address\": \"02:aa\" ]")), 0);
}

TEST_F(HandoverValidatorTest, DnsmasqReadsTheHostLines) {
    if (!Have("dnsmasq")) GTEST_SKIP() << skipReason;
    EXPECT_EQ(Check("dnsmasq --test --conf-file=", "dnsmasq.conf", ExportDnsmasq(Entries(HandoverFormat::Dnsmasq))), 0)
        << output;
    // A MAC with a non-hex byte must be refused, proving the check can fail.
    EXPECT_NE(Check("dnsmasq --test --conf-file=", "bad.conf", "dhcp-host=02:aa:00:00:00:zz,192.0.2.10,a\n"), 0);
}

}  // namespace
