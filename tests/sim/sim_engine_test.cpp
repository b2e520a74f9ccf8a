/*
 * Exercises the device simulation engine end to end. Each test builds an eight-device population
 * from fixed options, hands hand-made request frames to HandleFrame at a fixed instant, and
 * decodes the frames the engine queues in reply. The fixture's helpers address a request as the
 * tool does: encrypted with the device's MAC text, in the device's payload form, to the device's
 * endpoint. Discovery instead goes to the group endpoint under the broadcast key. Tests check
 * replies, device fields, per-device counters, Stats() and the change flag from TakeChange, and
 * use Tick to release messages the engine schedules for later. Make replaces the engine, so device
 * references taken before it must not be used after it.
 */
#include "sim/sim_engine.h"

#include <algorithm>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include <set>

#include "sim/sim_population.h"
#include "sim_test_support.h"

using namespace devsim;
using simtest::kTool;

namespace {

// Status keys a configuration request reads. The first entry is swapped for the WLAN type key when
// a WLAN device is asked.
const std::vector<std::string> kViewKeys = {"Config.Network.LAN.Type",  "Config.Status.IP",
                                            "Config.Status.Gateway",    "Config.Status.Netmask",
                                            "Config.Status.PrimaryDNS", "Config.Status.SecondaryDNS"};

class SimEngineTest : public testing::Test {
protected:
    // Each test starts with default engine options. Tests that need delay, jitter or loss call
    // Make again, which discards the previous engine and its devices.
    void SetUp() override { Make(EngineOptions{}); }

    // Builds eight devices from a fixed seed, so the same devices get the same forms, links and
    // ack ids in every run; the answer counts asserted below (8, 4, 3, 7) depend on this
    // population. ASSERT_TRUE in a void helper only returns from Make, so a failed build leaves
    // m_engine as it was.
    void Make(EngineOptions engineOptions) {
        PopulationOptions o;
        o.count = 8;
        o.seed = 3;
        o.wlanShare = 0.25;
        o.randomIvShare = 0.5;
        o.noModelShare = 0.25;
        o.toDeviceAckShare = 0.5;
        // Device index 7 becomes silent, which the silent-device test reads through ById(7).
        o.silentList = {"7"};
        // The password contains characters that XML must escape, and the authentication cases
        // exercise them.
        o.password = "p<&ss";
        o.fwCodes = {"110"};
        Subnet subnet;
        ParseSubnet("192.0.2.0/24", subnet);
        o.subnets = {subnet};
        std::vector<Device> devices;
        std::string error;
        ASSERT_TRUE(BuildPopulation(o, devices, error)) << error;
        // The devices are moved into the engine. References from Find and ById point into the
        // engine's devices, so they show counter and status changes made by later frames.
        m_engine = std::make_unique<CSimEngine>(std::move(devices), engineOptions);
    }

    // The first device that is not silent and matches.
    const Device& Find(const std::function<bool(const Device&)>& match) {
        // Silent devices are skipped because they ignore everything but discovery.
        for (const auto& d : m_engine->Devices())
            if (!d.silent && match(d)) return d;
        // After recording the failure, the first device is still returned so the caller gets a
        // valid reference.
        ADD_FAILURE() << "no such device";
        return m_engine->Devices().front();
    }
    const Device& ById(int index) { return m_engine->Devices()[index]; }

    // Every frame is handled at m_now, so an answer's due time is m_now plus the engine's reply
    // delay.
    std::vector<OutFrame> Send(const std::vector<uint8_t>& frame) {
        std::vector<OutFrame> out;
        m_engine->HandleFrame(frame.data(), frame.size(), m_now, out);
        return out;
    }

    // Sends an addressed request as the tool would (key and form of the device).
    std::vector<OutFrame> SendTo(const Device& d, int id, const std::string& xml, uint16_t crc = 0) {
        // The crc argument is passed into the request header, and the update test reads it back as
        // MsgCRC.
        return Send(simtest::RequestFrame(id, xml, d.macText, d.form, simtest::EndpointOf(d), kTool, crc));
    }

    simtest::Reply Decode(const OutFrame& frame, const std::string& keyMac) {
        simtest::Reply reply;
        // A decode failure is recorded, but an empty Reply is still returned, so later field
        // checks fail rather than crash.
        EXPECT_TRUE(simtest::DecodeReply(frame.bytes, keyMac, reply));
        return reply;
    }

    std::unique_ptr<CSimEngine> m_engine;
    // A fixed, non-zero instant lets due times be compared exactly.
    Clock::time_point m_now = Clock::time_point(std::chrono::seconds(1000));
};

}  // namespace

TEST_F(SimEngineTest, ZeroIvDiscoveryIsAnsweredByEveryDeviceWithItsIdentity) {
    // Zero-IV broadcast discovery reaches all eight devices, and the answers come back in device
    // order, which is why out[i] is matched with ById(i).
    const auto out = Send(simtest::RequestFrame(kIdDiscover, simtest::DiscoverXml(), kBroadcastKeyText,
                                                PayloadForm::ZeroIv, simtest::kGroup));
    ASSERT_EQ(out.size(), 8u);  // the silent device answers discovery too
    for (size_t i = 0; i < out.size(); ++i) {
        const Device& d = ById(static_cast<int>(i));
        const simtest::Reply reply = Decode(out[i], kBroadcastKeyText);
        EXPECT_EQ(reply.id, kIdDiscoverAck);
        EXPECT_EQ(reply.form, d.form);
        EXPECT_EQ(reply.from.mac, d.workMac);
        EXPECT_EQ(reply.from.ip, d.ip);
        // Devices answer from port 8500, addressed to the tool's MAC, IP and port.
        EXPECT_EQ(reply.from.port, 8500);
        EXPECT_EQ(reply.to.mac, kTool.mac);
        EXPECT_EQ(reply.to.ip, kTool.ip);
        EXPECT_EQ(reply.to.port, kTool.port);
        EXPECT_EQ(simtest::ParamText(reply.xml, "MAC"), d.macText);
        EXPECT_EQ(simtest::ParamText(reply.xml, "WorkMAC"), d.workMacText);
        EXPECT_EQ(simtest::ParamText(reply.xml, "IP"), d.status.ip);
        EXPECT_EQ(simtest::ParamText(reply.xml, "FW"), d.fw);
        EXPECT_EQ(simtest::ParamText(reply.xml, "DeviceID"), d.deviceId);
        // A device built without a model reports the text "<missing>".
        EXPECT_EQ(simtest::ParamText(reply.xml, "Model"), d.model.empty() ? "<missing>" : d.model);
        // Default options have no reply delay, so each answer is due at once.
        EXPECT_EQ(out[i].due, m_now);
        EXPECT_EQ(d.counters.discoveriesAnswered, 1);
    }
    // Answering discovery changes only counters, not settings.
    EXPECT_EQ(m_engine->TakeChange(), StateChange::Counters);
}

TEST_F(SimEngineTest, RandomIvDiscoveryIsAnsweredOnlyByDevicesThatReadIt) {
    const auto out = Send(simtest::RequestFrame(kIdDiscover, simtest::DiscoverXml(), kBroadcastKeyText,
                                                PayloadForm::RandomIv, simtest::kGroup));
    // Only random-IV devices read a random-IV discovery, and with this seed four of the eight do.
    ASSERT_EQ(out.size(), 4u);
    for (const auto& frame : out) {
        const simtest::Reply reply = Decode(frame, kBroadcastKeyText);
        EXPECT_EQ(reply.form, PayloadForm::RandomIv);
        // Answers carry no index, so the answering device is found by the MAC parameter of its
        // reply.
        MacAddress mac{};
        ASSERT_TRUE(ParseMac(simtest::ParamText(reply.xml, "MAC"), mac));
        bool found = false;
        for (const auto& d : m_engine->Devices()) {
            if (d.mac != mac) continue;
            found = true;
            EXPECT_EQ(d.form, PayloadForm::RandomIv);
        }
        EXPECT_TRUE(found);
    }
}

TEST_F(SimEngineTest, MisaddressedOrUnreadableDiscoveryGetsNoAnswer) {
    const std::string xml = simtest::DiscoverXml();
    Endpoint wrongMac = simtest::kGroup;
    // An all-ones destination MAC is not the group address the devices listen on.
    wrongMac.mac = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Endpoint wrongPort = simtest::kGroup;
    wrongPort.port = 8505;
    EXPECT_TRUE(
        Send(simtest::RequestFrame(kIdDiscover, xml, kBroadcastKeyText, PayloadForm::ZeroIv, wrongMac)).empty());
    EXPECT_TRUE(
        Send(simtest::RequestFrame(kIdDiscover, xml, kBroadcastKeyText, PayloadForm::ZeroIv, wrongPort)).empty());
    // With an empty key the frame cannot be decoded. This is the single frame counted in
    // unreadable.
    EXPECT_TRUE(Send(simtest::RequestFrame(kIdDiscover, xml, "", PayloadForm::ZeroIv, simtest::kGroup)).empty());
    // A readable frame sent to the group with a non-discovery id counts as not for us, together
    // with the two misaddressed frames, giving 3.
    EXPECT_TRUE(
        Send(simtest::RequestFrame(kIdRequestConfig, xml, kBroadcastKeyText, PayloadForm::ZeroIv, simtest::kGroup))
            .empty());
    EXPECT_EQ(m_engine->Stats().unreadable, 1u);
    EXPECT_EQ(m_engine->Stats().notForUs, 3u);
}

TEST_F(SimEngineTest, ConfigurationRequestIsAnsweredByTheAddressedDeviceOnly) {
    // A WLAN device shows that replies come from workMac and that WLAN keys are read.
    const Device& d = Find([](const Device& x) { return x.onWlan; });
    std::vector<std::string> keys = kViewKeys;
    keys[0] = "Config.Network.WLAN.Type";
    // The unknown key is left out of the report rather than failing the request, so the expected
    // list has six items.
    keys.push_back("Config.Unknown.Key");
    const std::string xml = simtest::ConfigXml("RequestConfig", keys);

    auto out = SendTo(d, kIdRequestConfig, xml);
    ASSERT_EQ(out.size(), 1u);
    const simtest::Reply reply = Decode(out[0], d.macText);
    EXPECT_EQ(reply.id, kIdReportConfig);
    EXPECT_EQ(reply.from.mac, d.workMac);
    const std::vector<std::string> expected = {
        "Config.Network.WLAN.Type=" + d.wlan.type,         "Config.Status.IP=" + d.status.ip,
        "Config.Status.Gateway=" + d.status.gateway,       "Config.Status.Netmask=" + d.status.netmask,
        "Config.Status.PrimaryDNS=" + d.status.primaryDns, "Config.Status.SecondaryDNS=" + d.status.secondaryDns};
    EXPECT_EQ(simtest::ParamItems(reply.xml), expected);
    // lastRequestForm holds the form of the last request read, as the integer value of
    // PayloadForm.
    EXPECT_EQ(d.lastRequestForm, static_cast<int>(d.form));

    // The device's identity MAC is not where it listens on WLAN, nor is another IP.
    Endpoint identity = simtest::EndpointOf(d);
    // On WLAN the device listens at workMac, so a frame sent to its identity MAC is not accepted.
    identity.mac = d.mac;
    Endpoint otherIp = simtest::EndpointOf(d);
    otherIp.ip += 1;
    EXPECT_TRUE(Send(simtest::RequestFrame(kIdRequestConfig, xml, d.macText, d.form, identity)).empty());
    EXPECT_TRUE(Send(simtest::RequestFrame(kIdRequestConfig, xml, d.macText, d.form, otherIp)).empty());
    // Encrypted for another device: unreadable.
    EXPECT_TRUE(Send(simtest::RequestFrame(kIdRequestConfig, xml,
                                           ById(0).macText == d.macText ? ById(1).macText : ById(0).macText, d.form,
                                           simtest::EndpointOf(d)))
                    .empty());
    // Only the frame under the wrong key adds to this device's unreadable count. The single report
    // comes from the first, correctly addressed request.
    EXPECT_EQ(d.counters.unreadable, 1);
    EXPECT_EQ(d.counters.reports, 1);
}

TEST_F(SimEngineTest, EachFormIsReadOnlyByDevicesThatKnowIt) {
    // A zero-IV device cannot read the random-IV form. A random-IV device reads both and answers
    // in the form it received. lastRequestForm is 2 after a zero-IV request and 3 after a
    // random-IV one.
    const Device& legacy = Find([](const Device& x) { return x.form == PayloadForm::ZeroIv; });
    const Device& modern = Find([](const Device& x) { return x.form == PayloadForm::RandomIv; });
    const std::string xml = simtest::ConfigXml("RequestConfig", {"Config.Status.IP"});
    auto send = [&](const Device& d, PayloadForm form) {
        return Send(simtest::RequestFrame(kIdRequestConfig, xml, d.macText, form, simtest::EndpointOf(d)));
    };
    EXPECT_TRUE(send(legacy, PayloadForm::RandomIv).empty());
    EXPECT_EQ(legacy.counters.unreadable, 1);
    EXPECT_EQ(send(legacy, PayloadForm::ZeroIv).size(), 1u);
    EXPECT_EQ(legacy.lastRequestForm, 2);
    EXPECT_EQ(send(modern, PayloadForm::ZeroIv).size(), 1u);
    EXPECT_EQ(modern.lastRequestForm, 2);
    auto out = send(modern, PayloadForm::RandomIv);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(modern.lastRequestForm, 3);
    EXPECT_EQ(Decode(out[0], modern.macText).form, PayloadForm::RandomIv);
}

TEST_F(SimEngineTest, StaticUpdateIsAppliedAcknowledgedAndMovesTheDevice) {
    // Runs once for each acknowledgement style, each time on a LAN device that uses it.
    for (int ackId : {kIdToDeviceAck, kIdFromDeviceAck}) {
        const Device& d = Find([&](const Device& x) { return !x.onWlan && x.ackId == ackId; });
        const Endpoint before = simtest::EndpointOf(d);
        // Adding the device index keeps the new address distinct per device, for example index 3
        // gives 198.51.100.23.
        const std::string newIp = "198.51.100." + std::to_string(20 + d.index);
        const auto out =
            SendTo(d, kIdUpdateConfig,
                   simtest::ConfigXml(
                       "UpdateConfig",
                       {"Config.Network.LAN.Type=2", "Config.Network.LAN.StaticIP=" + newIp,
                        "Config.Network.LAN.DefaultGateway=198.51.100.1", "Config.Network.LAN.SubnetMask=255.255.255.0",
                        "Config.Network.LAN.PrimaryDNS=198.51.100.1", "Config.Network.LAN.SecondaryDNS="}),
                   0x0203);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(m_engine->TakeChange(), StateChange::Settings);
        // id 11 travels with the discovery key, id 257 with the device's own.
        const simtest::Reply ack = Decode(out[0], ackId == kIdToDeviceAck ? kBroadcastKeyText : d.macText);
        EXPECT_EQ(ack.id, ackId);
        EXPECT_EQ(ack.from.ip, before.ip);  // acknowledged before it moves
        EXPECT_EQ(simtest::ParamText(ack.xml, "Result"), "OK");
        EXPECT_EQ(simtest::ParamText(ack.xml, "MsgID"), "4");
        EXPECT_EQ(simtest::ParamText(ack.xml, "MsgCRC"), "515");
        EXPECT_EQ(d.status.ip, newIp);
        EXPECT_EQ(d.counters.updatesApplied, 1);

        const std::string request = simtest::ConfigXml("RequestConfig", {"Config.Status.IP"});
        // The old endpoint no longer answers, because the device has moved.
        EXPECT_TRUE(Send(simtest::RequestFrame(kIdRequestConfig, request, d.macText, d.form, before)).empty());
        const auto report = SendTo(d, kIdRequestConfig, request);
        ASSERT_EQ(report.size(), 1u);
        const simtest::Reply reply = Decode(report[0], d.macText);
        EXPECT_EQ(simtest::ParamItems(reply.xml), std::vector<std::string>{"Config.Status.IP=" + newIp});
        // d.ip, the device's numeric address, has moved along with status.ip.
        EXPECT_EQ(reply.from.ip, d.ip);
    }
}

TEST_F(SimEngineTest, RefusedUpdateIsAcknowledgedAsFailedAndChangesNothing) {
    const Device& d = Find([](const Device& x) { return !x.onWlan && x.ackId == kIdFromDeviceAck; });
    const Addresses status = d.status;
    // An IPv4 octet of 300 is out of range, so the update is refused and the device's status stays
    // as it was.
    const auto out = SendTo(
        d, kIdUpdateConfig,
        simtest::ConfigXml("UpdateConfig", {"Config.Network.LAN.Type=2", "Config.Network.LAN.StaticIP=300.1.1.1"}));
    ASSERT_EQ(out.size(), 1u);
    const simtest::Reply ack = Decode(out[0], d.macText);
    EXPECT_EQ(simtest::ParamText(ack.xml, "Result"), "Failed");
    EXPECT_EQ(simtest::ParamText(ack.xml, "Info"), "Invalid value for Config.Network.LAN.StaticIP");
    EXPECT_EQ(d.status, status);
    EXPECT_EQ(d.counters.updatesRefused, 1);
    // A refusal touches only counters, so no settings change is reported.
    EXPECT_EQ(m_engine->TakeChange(), StateChange::Counters);
}

TEST_F(SimEngineTest, AuthenticationEchoesTheTokenAndAcceptsOnlyTheRightCredentials) {
    // Any non-silent device will do.
    const Device& d = Find([](const Device&) { return true; });
    struct Case {
        const char* user;
        const char* password;
        const char* result;
    };
    // Result "0" means accepted and "1" refused. Only user "admin" with the exact password is
    // accepted. The entity-spelled password, the shortened password, the differently cased user
    // and the empty credentials are all refused.
    for (const Case c : {Case{"admin", "p<&ss", "0"}, Case{"admin", "p&lt;&amp;ss", "1"}, Case{"admin", "p<&s", "1"},
                         Case{"Admin", "p<&ss", "1"}, Case{"", "", "1"}}) {
        const auto out = SendTo(d, kIdAuthenticate, simtest::AuthenticateXml(c.user, c.password, "TOKEN0123456789"));
        ASSERT_EQ(out.size(), 1u) << c.password;
        const simtest::Reply reply = Decode(out[0], d.macText);
        EXPECT_EQ(reply.id, kIdAuthenticateAck);
        EXPECT_EQ(simtest::ParamText(reply.xml, "Result"), c.result) << c.user << " " << c.password;
        EXPECT_EQ(simtest::ParamText(reply.xml, "UUID"), "TOKEN0123456789");
    }
    // One acceptance and four refusals, matching the five cases.
    EXPECT_EQ(d.counters.authAccepted, 1);
    EXPECT_EQ(d.counters.authRefused, 4);
}

TEST_F(SimEngineTest, SilentDeviceAnswersDiscoveryButNothingElse) {
    const Device& d = ById(7);
    ASSERT_TRUE(d.silent);
    // Silent devices ignore configuration, authentication and update requests, and each one counts
    // in ignored.
    EXPECT_TRUE(SendTo(d, kIdRequestConfig, simtest::ConfigXml("RequestConfig", kViewKeys)).empty());
    EXPECT_TRUE(SendTo(d, kIdAuthenticate, simtest::AuthenticateXml("admin", "p<&ss", "T")).empty());
    EXPECT_TRUE(SendTo(d, kIdUpdateConfig, simtest::ConfigXml("UpdateConfig", {"Config.Network.LAN.Type=0"})).empty());
    EXPECT_EQ(d.counters.ignored, 3);
    EXPECT_EQ(SendTo(d, kIdDiscover, simtest::DiscoverXml()).size(), 0u);  // addressed discovery uses the group key
    // Under the broadcast key, discovery sent straight to the device's endpoint is answered even
    // though the device is silent.
    const auto out = Send(
        simtest::RequestFrame(kIdDiscover, simtest::DiscoverXml(), kBroadcastKeyText, d.form, simtest::EndpointOf(d)));
    ASSERT_EQ(out.size(), 1u);
}

TEST_F(SimEngineTest, RebootSilencesTheDeviceUntilItReportsBootUp) {
    const Device& d = Find([](const Device& x) { return x.form == PayloadForm::RandomIv; });
    // A reboot command gets no reply. The device goes quiet, and its boot-up message is scheduled
    // three seconds after m_now.
    EXPECT_TRUE(SendTo(d, kIdRemoteControl, simtest::RemoteControlXml("Reboot")).empty());
    EXPECT_EQ(m_engine->TakeChange(), StateChange::Settings);
    EXPECT_TRUE(d.rebooting);
    ASSERT_TRUE(m_engine->NextBootDue().has_value());
    EXPECT_EQ(*m_engine->NextBootDue(), m_now + std::chrono::seconds(3));

    const auto discovery = Send(simtest::RequestFrame(kIdDiscover, simtest::DiscoverXml(), kBroadcastKeyText,
                                                      PayloadForm::RandomIv, simtest::kGroup));
    // One of the four random-IV devices is rebooting, which leaves three answers.
    EXPECT_EQ(discovery.size(), 3u);
    EXPECT_TRUE(SendTo(d, kIdRequestConfig, simtest::ConfigXml("RequestConfig", kViewKeys)).empty());

    std::vector<OutFrame> out;
    // One millisecond before the due time nothing is sent. At exactly 3 s the boot-up message goes
    // out, encrypted with the device key and addressed to the tool.
    m_engine->Tick(m_now + std::chrono::milliseconds(2999), out);
    EXPECT_TRUE(out.empty());
    m_engine->Tick(m_now + std::chrono::seconds(3), out);
    ASSERT_EQ(out.size(), 1u);
    const simtest::Reply bootUp = Decode(out[0], d.macText);
    EXPECT_EQ(bootUp.id, kIdDeviceBootUp);
    EXPECT_EQ(bootUp.to.ip, kTool.ip);
    EXPECT_EQ(bootUp.to.mac, kTool.mac);
    EXPECT_FALSE(d.rebooting);
    // No other device is rebooting, so no boot is pending afterwards.
    EXPECT_FALSE(m_engine->NextBootDue().has_value());
    EXPECT_EQ(SendTo(d, kIdRequestConfig, simtest::ConfigXml("RequestConfig", kViewKeys)).size(), 1u);
}

TEST_F(SimEngineTest, FactoryResetRestoresSettingsAndUnknownCommandsAreIgnored) {
    // A LAN device of type "0" is chosen so the reset can be seen returning the type from "2".
    const Device& d = Find([](const Device& x) { return !x.onWlan && x.lan.type == "0"; });
    const Addresses original = d.status;
    ASSERT_EQ(
        SendTo(d, kIdUpdateConfig,
               simtest::ConfigXml("UpdateConfig", {"Config.Network.LAN.Type=2", "Config.Network.LAN.StaticIP=10.9.9.9",
                                                   "Config.Network.LAN.SubnetMask=255.0.0.0"}))
            .size(),
        1u);
    ASSERT_EQ(d.status.ip, "10.9.9.9");
    // An unknown command is ignored: there is no reply and no reboot.
    EXPECT_TRUE(SendTo(d, kIdRemoteControl, simtest::RemoteControlXml("SelfDestruct")).empty());
    EXPECT_FALSE(d.rebooting);
    // Factory reset restores status and LAN type at once, counts a reset, and leaves the device
    // rebooting.
    EXPECT_TRUE(SendTo(d, kIdRemoteControl, simtest::RemoteControlXml("ResetToFactory")).empty());
    EXPECT_TRUE(d.rebooting);
    EXPECT_EQ(d.status, original);
    EXPECT_EQ(d.lan.type, "0");
    EXPECT_EQ(d.counters.resets, 1);
}

TEST_F(SimEngineTest, AnswersAreDueAfterTheReplyDelay) {
    EngineOptions options;
    options.replyDelay = std::chrono::milliseconds(250);
    Make(options);
    const auto out = Send(simtest::RequestFrame(kIdDiscover, simtest::DiscoverXml(), kBroadcastKeyText,
                                                PayloadForm::ZeroIv, simtest::kGroup));
    ASSERT_FALSE(out.empty());
    // A fixed delay with no jitter puts every answer at the same instant.
    for (const auto& frame : out) EXPECT_EQ(frame.due, m_now + std::chrono::milliseconds(250));
}

TEST_F(SimEngineTest, JitterSpreadsDiscoveryAnswersWithinItsWindow) {
    EngineOptions options;
    options.replyDelay = std::chrono::milliseconds(100);
    options.replyJitter = std::chrono::milliseconds(50);
    // Jitter adds up to 50 ms on top of the 100 ms delay, and both bounds are checked inclusively.
    Make(options);
    const auto out = Send(simtest::RequestFrame(kIdDiscover, simtest::DiscoverXml(), kBroadcastKeyText,
                                                PayloadForm::ZeroIv, simtest::kGroup));
    ASSERT_GE(out.size(), 3u);
    std::set<Clock::time_point> dues;
    for (const auto& frame : out) {
        EXPECT_GE(frame.due, m_now + std::chrono::milliseconds(100));
        EXPECT_LE(frame.due, m_now + std::chrono::milliseconds(150));
        dues.insert(frame.due);
    }
    EXPECT_GT(dues.size(), 1u);  // spread, not one instant
}

TEST_F(SimEngineTest, SeededLossDropsRequestsAndAnswersAndRepeatsForTheSameSeed) {
    // This is a lambda rather than a reference because each Make replaces the engine and its
    // devices, so the device must be looked up again in each new engine.
    const auto device = [&]() -> const Device& {
        return Find([](const Device& x) { return !x.onWlan && x.ackId == kIdFromDeviceAck; });
    };
    const auto update = [&](const Device& d) {
        return SendTo(d, kIdUpdateConfig,
                      simtest::ConfigXml("UpdateConfig",
                                         {"Config.Network.LAN.Type=2", "Config.Network.LAN.StaticIP=198.51.100.77",
                                          "Config.Network.LAN.SubnetMask=255.255.255.0"}));
    };
    EngineOptions options;
    // A lost request changes nothing and gets no answer.
    options.lossInPercent = 100;
    // With all inbound frames lost, the update never reaches the device.
    Make(options);
    EXPECT_TRUE(update(device()).empty());
    EXPECT_NE(device().status.ip, "198.51.100.77");
    EXPECT_EQ(m_engine->Stats().lostIn, 1u);
    // A lost answer: the update took effect all the same.
    options.lossInPercent = 0;
    options.lossOutPercent = 100;
    // With all outbound frames lost, the request is still processed but its answer is dropped.
    Make(options);
    EXPECT_TRUE(update(device()).empty());
    EXPECT_EQ(device().status.ip, "198.51.100.77");
    EXPECT_EQ(m_engine->Stats().lostOut, 1u);
    // The update was applied before its answer was dropped, so settings changed.
    EXPECT_EQ(m_engine->TakeChange(), StateChange::Settings);

    // 30% each way: about half the requests are answered, the same ones for the same seed.
    const auto answered = [&](uint64_t seed) {
        // The lambda updates the shared options and rebuilds the engine, so each call starts from
        // fresh devices and counters.
        options.lossInPercent = 30;
        options.lossOutPercent = 30;
        options.lossSeed = seed;
        Make(options);
        std::vector<bool> got;
        for (int i = 0; i < 400; ++i)
            got.push_back(!SendTo(device(), kIdRequestConfig, simtest::ConfigXml("RequestConfig", kViewKeys)).empty());
        const EngineStats& stats = m_engine->Stats();
        // Each request is lost on the way in, lost on the way out, or answered, so the number
        // answered is 400 minus both losses.
        EXPECT_EQ(static_cast<size_t>(std::count(got.begin(), got.end(), true)), 400 - stats.lostIn - stats.lostOut);
        // Answers are counted before outbound loss, so only inbound loss lowers Stats().answers.
        EXPECT_EQ(stats.answers, 400 - stats.lostIn);
        return got;
    };
    const auto first = answered(5);
    // With 30% loss each way, about 0.7 × 0.7 = 0.49 of requests get an answer. The bounds 0.38 to
    // 0.60 allow for chance over 400 tries.
    const double share = static_cast<double>(std::count(first.begin(), first.end(), true)) / 400;
    EXPECT_GT(share, 0.38);
    EXPECT_LT(share, 0.60);
    // Rebuilding with the same seed repeats the exact pattern, and another seed gives a different
    // one.
    EXPECT_EQ(answered(5), first);
    EXPECT_NE(answered(6), first);
}

// Random and damaged input at every layer: nothing crashes or hangs, and the
// engine still answers properly afterwards.
TEST_F(SimEngineTest, SurvivesRandomAndDamagedInput) {
    // A fixed seed makes any failing run reproducible.
    std::mt19937 random(12345);
    auto bytes = [&](size_t n) {
        std::vector<uint8_t> data(n);
        for (auto& b : data) b = static_cast<uint8_t>(random());
        return data;
    };
    // The seed frames are built in this device's form and to its endpoint, so bit-flipped copies
    // reach a device that can read them.
    const Device& d = Find([](const Device& x) { return x.form == PayloadForm::RandomIv; });
    const std::vector<std::vector<uint8_t>> seeds = {
        simtest::RequestFrame(kIdDiscover, simtest::DiscoverXml(), kBroadcastKeyText, PayloadForm::RandomIv,
                              simtest::kGroup),
        simtest::RequestFrame(kIdRequestConfig, simtest::ConfigXml("RequestConfig", kViewKeys), d.macText, d.form,
                              simtest::EndpointOf(d)),
        simtest::RequestFrame(kIdAuthenticate, simtest::AuthenticateXml("admin", "x", "T"), d.macText, d.form,
                              simtest::EndpointOf(d)),
        simtest::RequestFrame(kIdUpdateConfig, simtest::ConfigXml("UpdateConfig", {"Config.Network.WLAN.Type=0"}),
                              d.macText, d.form, simtest::EndpointOf(d)),
    };
    std::vector<OutFrame> out;
    for (int i = 0; i < 20000; ++i) {
        std::vector<uint8_t> frame;
        switch (i % 4) {
        case 0:  // noise
            // Up to 1599 random bytes, mostly not a frame at all.
            frame = bytes(random() % 1600);
            break;
        case 1: {  // a sound frame and header around a random payload
            auto payload = bytes(random() % 1500);
            // A random message id below 2048 and encoding below 8 include values the engine does
            // not know.
            auto message = BuildMessage(static_cast<int>(random() % 2048), static_cast<int>(random() % 8), payload);
            if (random() % 4 == 0) message[8] = static_cast<uint8_t>(random());  // length field lies
            const Endpoint to = random() % 2 ? simtest::kGroup : simtest::EndpointOf(d);
            frame = BuildUdpFrame(kTool, to, 1, message.data(), message.size());
            break;
        }
        case 2: {  // a readable request with flipped bits in its frame
            frame = seeds[random() % seeds.size()];
            for (int flips = 1 + random() % 4; flips > 0; --flips)
                frame[random() % frame.size()] ^= 1 << (random() % 8);
            break;
        }
        default: {  // a sound frame whose payload is a damaged plain XML text
            std::string xml = simtest::ConfigXml("RequestConfig", kViewKeys);
            // Truncates the text to any length from 0 to its full size, then replaces about one
            // character in 16.
            xml.resize(random() % (xml.size() + 1));
            for (auto& c : xml)
                if (random() % 16 == 0) c = static_cast<char>(random());
            const std::vector<uint8_t> plain(xml.begin(), xml.end());
            // kEncodingPlain sends the XML unencrypted, so the damage reaches the XML reader
            // directly.
            const auto message = BuildMessage(kIdRequestConfig, kEncodingPlain, plain);
            frame = BuildUdpFrame(kTool, simtest::EndpointOf(d), 1, message.data(), message.size());
        }
        }
        m_engine->HandleFrame(frame.data(), frame.size(), m_now, out);
        // Ticking 10 s ahead lets any reboot triggered by random input finish (a reboot was seen
        // to take 3 s), and advancing m_now keeps time moving forward.
        m_engine->Tick(m_now + std::chrono::seconds(10), out);
        m_now += std::chrono::seconds(10);
    }
    // out collects the frames from all 20000 iterations, and none may exceed kMaxFrame.
    for (const auto& frame : out) EXPECT_LE(frame.bytes.size(), kMaxFrame);

    // A device still rebooting would not answer, so the probe skips those.
    const Device& probe = Find([](const Device& x) { return !x.rebooting; });
    const auto reply = SendTo(probe, kIdRequestConfig, simtest::ConfigXml("RequestConfig", {"Config.Status.IP"}));
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(simtest::ParamItems(Decode(reply[0], probe.macText).xml),
              std::vector<std::string>{"Config.Status.IP=" + probe.status.ip});
}

// Control commands change the site under a running tool: a moved device
// answers from its new address, an unplugged one answers nothing.
TEST_F(SimEngineTest, ControlCommandsMoveUnplugAndPlugDevices) {
    const auto discover = [&] {
        return Send(simtest::RequestFrame(kIdDiscover, simtest::DiscoverXml(), kBroadcastKeyText, PayloadForm::ZeroIv,
                                          simtest::kGroup));
    };
    // Control returns an empty string on success and an error text otherwise. Moving a device is a
    // settings change.
    EXPECT_EQ(m_engine->Control("move 1 192.0.2.77"), "");
    EXPECT_EQ(m_engine->TakeChange(), StateChange::Settings);
    EXPECT_EQ(ById(1).status.ip, "192.0.2.77");
    EXPECT_EQ(m_engine->Control("unplug " + ById(2).macText), "");
    auto out = discover();
    // The unplugged device drops out of discovery.
    ASSERT_EQ(out.size(), 7u);
    // 0xC000024D splits into C0 00 02 4D = 192.0.2.77. Device 1 is still second in answer order
    // because the only device removed comes after it.
    EXPECT_EQ(Decode(out[1], kBroadcastKeyText).from.ip, 0xC000024Du);  // 192.0.2.77
    EXPECT_TRUE(SendTo(ById(2), kIdRequestConfig, simtest::ConfigXml("RequestConfig", kViewKeys)).empty());
    EXPECT_EQ(m_engine->Control("plug 2"), "");
    EXPECT_EQ(discover().size(), 8u);
    // Rejected inputs are octet 300, device index 9 (only 0 to 7 exist), a missing argument, an
    // unknown verb, and extra arguments.
    for (const char* bad :
         {"move 1 192.0.2.300", "move 9 192.0.2.5", "unplug", "fly 1", "plug 1 2", "move 1 1.2.3.4 x"}) {
        EXPECT_NE(m_engine->Control(bad), "") << bad;
    }
}
