/*
 * Feeds hand-built device packets to the shared CControl instance through OnSocketMsg. It checks
 * how the device registry and its revision, the rejection and refusal counters, the codec's IV
 * mode, the request table and the report observers respond. Packets are built by the
 * device_packets helpers, sealed with the discovery key or a device key, and sent from one of two
 * source MACs. Because CControl is a single instance, the fixture clears its devices before and
 * after each test, and the cap test sets its cap back to 0 at the end. OnSocketMsg returns 0 for
 * packets it handles or ignores, and -1 for rejected answers, wrong keys, short packets and null.
 */
#include <gtest/gtest.h>

#include <random>

#include "controller/core/control.h"
#include "device_packets.h"
#include "protocol/msg_records.h"
#include "protocol/proto_codec.h"
#include "shell/address_helpers.h"

using device_packets::Answer;
using device_packets::DiscoverAnswerXml;
using device_packets::Packet;

namespace {

// SOURCE_A has the same six bytes as the default Answer's MAC 02AA00000001, and SOURCE_B has those
// of 02AA00000002.
const uint8_t SOURCE_A[6] = {0x02, 0xAA, 0x00, 0x00, 0x00, 0x01};
const uint8_t SOURCE_B[6] = {0x02, 0xAA, 0x00, 0x00, 0x00, 0x02};

class ControlInboundTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GetInstance hands back the shared controller, so without this clear, devices left by an
        // earlier test would shift every index and count checked here.
        control = CControl::GetInstance();
        control->ClearDevices();
    }
    void TearDown() override { control->ClearDevices(); }

    int Receive(const Answer& answer, const uint8_t source[6] = SOURCE_A, bool randomIv = false) {
        // randomIv is passed on to Packet; a later test shows that an answer sent this way
        // switches the device to the marker form.
        MSG_PACKET_T packet = Packet(MSG_DISCOVER_ACK, DiscoverAnswerXml(answer), BROADCAST_KEY_TEXT, source, randomIv);
        return control->OnSocketMsg(&packet);
    }
    std::vector<DEVICE_ITEM_T> Devices() {
        std::vector<DEVICE_ITEM_T> list;
        control->GetDeviceList(list);
        return list;
    }

    CControl* control = nullptr;
};

// Observer that records the reports it is given.
struct RecordingObserver : CControlBaseNotify {
    void OnReportConfig(std::wstring key, std::wstring ip, int port, const std::vector<std::wstring>* items) override {
        // Copies the items, so the recorded call stays valid after the notifier's buffer is gone.
        calls.push_back({key, ip, port, *items});
    }
    struct Call {
        std::wstring key, ip;
        int port;
        std::vector<std::wstring> items;
    };
    std::vector<Call> calls;
};

}  // namespace

TEST_F(ControlInboundTest, DiscoveryAnswersFillTheRegistryInPlaceAndInOrder) {
    Answer first;
    Answer second;
    second.mac = second.workMac = L"02AA00000002";
    second.ip = L"198.51.100.7";
    // The revision is taken as a baseline, and later checks compare against it only with
    // greater-than and equality.
    const uint64_t empty = control->GetDeviceListRevision();
    ASSERT_EQ(Receive(first), 0);
    ASSERT_EQ(Receive(second, SOURCE_B), 0);
    const uint64_t both = control->GetDeviceListRevision();
    EXPECT_GT(both, empty);
    // Receiving the identical answer again leaves the revision unchanged, so readers can skip a
    // rebuild when nothing changed.
    ASSERT_EQ(Receive(first), 0);  // the same answer again changes nothing
    EXPECT_EQ(control->GetDeviceListRevision(), both);
    first.ip = L"192.0.2.99";
    first.deviceId = L"2-1-202";
    // The new IP and DeviceID replace the old ones at index 0 rather than adding an entry.
    ASSERT_EQ(Receive(first), 0);  // same MAC: updated in place, keeps its place
    const uint64_t moved = control->GetDeviceListRevision();
    EXPECT_GT(moved, both);

    Answer otherCase = first;
    // MAC matching is case-sensitive: the lower-case text becomes a third device, placed last.
    otherCase.mac = L"02aa00000001";  // another letter case is another device
    ASSERT_EQ(Receive(otherCase), 0);

    const std::vector<DEVICE_ITEM_T> list = Devices();
    ASSERT_EQ(list.size(), 3u);
    // These are the default Answer fields after the update, in the order IP, MAC, WorkMAC, Model,
    // DeviceID, version.
    EXPECT_EQ(list[0],
              (DEVICE_ITEM_T{L"192.0.2.99", L"02AA00000001", L"02AA00000001", L"DoorUnit", L"2-1-202", L"110.2.3"}));
    EXPECT_EQ(list[1].MAC, L"02AA00000002");
    EXPECT_EQ(list[2].MAC, L"02aa00000001");

    control->ClearDevices();
    EXPECT_TRUE(Devices().empty());
    // Clearing also raises the revision, so a reader holding the old revision sees a change even
    // though the list only shrank.
    EXPECT_GT(control->GetDeviceListRevision(), moved);
    ASSERT_EQ(Receive(second, SOURCE_B), 0);
    EXPECT_EQ(Devices().front().MAC, L"02AA00000002");

    // Taking the list out leaves the registry empty, as a clear does.
    ASSERT_EQ(Receive(first), 0);
    std::vector<DEVICE_ITEM_T> taken;
    // TakeDeviceList moves the entries out, and the work-MAC index goes empty along with the list.
    control->TakeDeviceList(taken);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].MAC, L"02AA00000002");
    EXPECT_EQ(taken[1].IP, L"192.0.2.99");
    EXPECT_TRUE(Devices().empty());
    EXPECT_EQ(control->FindMacByWorkMac(L"02AA00000002"), L"");

    // Taken again after the registry was closed: answers still on the way (or
    // a flood) do not fill it again behind the list, nor count as refused; a
    // clear reopens it.
    ASSERT_EQ(Receive(first), 0);
    // Once closed, the registry takes no answers and does not count them as refused. Only
    // ClearDevices reopens it, as the last lines show.
    control->CloseRegistry();
    control->TakeDeviceList(taken);
    ASSERT_EQ(taken.size(), 1u);
    const uint64_t refused = control->RefusedDeviceCount();
    ASSERT_EQ(Receive(first), 0);
    ASSERT_EQ(Receive(second, SOURCE_B), 0);
    EXPECT_TRUE(Devices().empty());
    EXPECT_EQ(control->RefusedDeviceCount(), refused);
    control->ClearDevices();
    ASSERT_EQ(Receive(first), 0);
    EXPECT_EQ(Devices().size(), 1u);
}

TEST_F(ControlInboundTest, WorkMacIsNormalisedAndOverlongFieldsStayEmpty) {
    Answer wlan;
    wlan.mac = L"02AA00000009";
    // A work MAC with colons and lower case is stored upper case without separators. An empty work
    // MAC falls back to the MAC text exactly as sent.
    wlan.workMac = L"02:aa:00:00:00:01";
    Answer noWorkMac;
    noWorkMac.mac = L"02:AA:00:00:00:03";
    noWorkMac.workMac = L"";
    // Texts beyond ASCII (one beyond 16 bits too) come back as sent.
    wlan.deviceId = L"T\u00fcr 3 \u2013 Wohnung \U0001F6AA";
    Answer overlong;
    overlong.mac = L"02AA00000004";
    // A model of this length is stored empty while the rest of the answer is still listed.
    overlong.model = L"ModelNameOfTwentyFourChr";  // 24 characters
    ASSERT_EQ(Receive(wlan), 0);
    ASSERT_EQ(Receive(noWorkMac), 0);
    ASSERT_EQ(Receive(overlong), 0);

    const std::vector<DEVICE_ITEM_T> list = Devices();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].WorkMAC, L"02AA00000001");
    EXPECT_EQ(list[0].DeviceID, wlan.deviceId);
    EXPECT_EQ(list[1].WorkMAC, L"02:AA:00:00:00:03");  // the MAC text, unchanged
    EXPECT_EQ(list[2].Model, L"");
    EXPECT_EQ(list[2].MAC, L"02AA00000004");

    // The device key of a packet from source 02:AA:00:00:00:01 is the reporting device's MAC.
    EXPECT_EQ(control->FindMacByWorkMac(L"02AA00000001"), L"02AA00000009");
    EXPECT_EQ(control->FindMacByWorkMac(L"02AA00000003"), L"");
}

TEST_F(ControlInboundTest, AnswersThatAreNotDevicesAreRefusedAndCounted) {
    struct Case {
        const char* name;
        std::wstring mac;
        std::wstring ip;
        // An empty workMac means the case reuses its own MAC as the work MAC.
        std::wstring workMac = L"";  // "": the MAC
        const char* type = "DiscoverAck";
    } cases[] = {
        {"three bytes of garbage for a MAC", L"\u00ff\u00fe\u00fd", L"192.0.2.10"},
        {"an IP of two bytes", L"02AA00000001", L"\u00ff\u00fe"},
        {"an IP of 16 characters", L"02AA00000001", L"192.0.2.100.1234"},
        {"an empty MAC", L"", L"192.0.2.10"},
        {"an empty IP", L"02AA00000001", L""},
        {"mixed separators", L"02:AA-00:00:00:01", L"192.0.2.10"},
        {"eleven digits", L"02AA0000001", L"192.0.2.10"},
        {"broadcast MAC and IP", L"FFFFFFFFFFFF", L"255.255.255.255"},
        {"broadcast MAC, lower case with colons", L"ff:ff:ff:ff:ff:ff", L"192.0.2.10"},
        {"the discovery group's MAC and IP", L"01005E080801", L"238.8.8.1"},
        {"a multicast MAC", L"03AA00000001", L"192.0.2.10"},
        {"zero MAC and IP", L"000000000000", L"0.0.0.0"},
        {"zero IP", L"02AA00000001", L"0.0.0.0"},
        {"a multicast IP", L"02AA00000001", L"224.0.0.251"},
        {"a loopback IP", L"02AA00000001", L"127.0.0.1"},
        {"a broadcast WorkMAC", L"02AA00000001", L"192.0.2.10", L"FF:FF:FF:FF:FF:FF"},
        {"the Type of a reboot", L"02AA00000001", L"192.0.2.10", L"", "Reboot"},
        {"the Type of the request", L"02AA00000001", L"192.0.2.10", L"", "Discover"},
        {"a Type too long for its field", L"02AA00000001", L"192.0.2.10", L"", "DiscoverAckDiscoverAckDiscoverAck"},
    };
    const uint64_t before = control->RejectedAnswerCount();
    for (const Case& c : cases) {
        Answer junk;
        junk.mac = c.mac;
        junk.workMac = c.workMac.empty() ? c.mac : c.workMac;
        junk.ip = c.ip;
        std::string xml = DiscoverAnswerXml(junk);
        // Only the first "DiscoverAck" in the XML, the Type value, is replaced with the case's
        // Type.
        xml.replace(xml.find("DiscoverAck"), strlen("DiscoverAck"), c.type);
        MSG_PACKET_T packet = Packet(MSG_DISCOVER_ACK, xml, BROADCAST_KEY_TEXT, SOURCE_A);
        EXPECT_EQ(control->OnSocketMsg(&packet), -1) << c.name;
    }
    EXPECT_TRUE(Devices().empty());
    // Each refused case adds exactly one to RejectedAnswerCount and leaves no device behind.
    EXPECT_EQ(control->RejectedAnswerCount() - before, std::size(cases));

    Answer separated;
    separated.mac = L"02-aa-00-00-00-01";
    ASSERT_EQ(Receive(separated), 0);
    ASSERT_EQ(Devices().size(), 1u);
    // A MAC using a single separator kind throughout is accepted and stored as sent. Only
    // MacForDisplay strips it down to bare upper-case hex.
    EXPECT_EQ(Devices().front().MAC, L"02-aa-00-00-00-01");  // kept as the device reported it
    EXPECT_EQ(MacForDisplay(Devices().front().MAC), L"02AA00000001");

    // A Type in another letter case, or none at all, is still an answer.
    Answer noType;
    noType.mac = noType.workMac = L"02AA00000002";
    std::string xml = DiscoverAnswerXml(noType);
    // Erases the whole Type line, including its tab and CRLF, so the answer carries no Type
    // element at all.
    xml.erase(xml.find("\t<Type>"), strlen("\t<Type>DiscoverAck</Type>\r\n"));
    MSG_PACKET_T untyped = Packet(MSG_DISCOVER_ACK, xml, BROADCAST_KEY_TEXT, SOURCE_B);
    EXPECT_EQ(control->OnSocketMsg(&untyped), 0);
    Answer lower;
    lower.mac = lower.workMac = L"02AA00000003";
    xml = DiscoverAnswerXml(lower);
    xml.replace(xml.find("DiscoverAck"), strlen("DiscoverAck"), "discoverack");
    MSG_PACKET_T lowerType = Packet(MSG_DISCOVER_ACK, xml, BROADCAST_KEY_TEXT, SOURCE_B);
    EXPECT_EQ(control->OnSocketMsg(&lowerType), 0);
    EXPECT_EQ(Devices().size(), 3u);
}

TEST_F(ControlInboundTest, TheMarkerDecidesTheDevicesEncryptionForm) {
    Answer device;
    device.mac = L"02:AA:00:00:00:05";
    const std::wstring key = L"02AA00000005";
    auto builtWithMarker = [&] {
        REMOTE_CONTROL_MSG_T request{};
        wcscpy(request.Protocal, L"2.0");
        wcscpy(request.Type, L"Reboot");
        MSG_PACKET_T packet{};
        EXPECT_EQ(CProtoCodec::GetInstance()->BuildRemoteControlMsg(&packet, &request, key), 0);
        // The message is built in marker form when the payload just after the header starts with
        // PAYLOAD_MARKER.
        return memcmp(packet.byMsg + MSG_HEADER_LEN, PAYLOAD_MARKER, PAYLOAD_MARKER_BYTES) == 0;
    };
    // Before any answer with a random IV, the key's messages are built without the marker. Each
    // later answer sets the form again, both on and off.
    EXPECT_FALSE(builtWithMarker());
    ASSERT_EQ(Receive(device, SOURCE_A, true), 0);
    EXPECT_TRUE(builtWithMarker());
    ASSERT_EQ(Receive(device, SOURCE_A, false), 0);
    EXPECT_FALSE(builtWithMarker());
}

TEST_F(ControlInboundTest, UnparsableAndForeignMessagesChangeNothing) {
    // One plain answer is registered first, so the final size check proves that none of the later
    // packets added or changed anything.
    ASSERT_EQ(Receive(Answer{}), 0);
    MSG_PACKET_T bootUp = Packet(MSG_DEVICE_BOOTUP, "", BROADCAST_KEY_TEXT, SOURCE_B);
    EXPECT_EQ(control->OnSocketMsg(&bootUp), 0);
    // An answer sealed with a device key rather than the discovery key cannot be read and is
    // refused.
    MSG_PACKET_T wrongKey = Packet(MSG_DISCOVER_ACK, DiscoverAnswerXml(Answer{}), L"02AA0000FFFF", SOURCE_B);
    EXPECT_EQ(control->OnSocketMsg(&wrongKey), -1);
    MSG_PACKET_T truncated = Packet(MSG_DISCOVER_ACK, DiscoverAnswerXml(Answer{}), BROADCAST_KEY_TEXT, SOURCE_B);
    truncated.nMsgLen = 7;
    EXPECT_EQ(control->OnSocketMsg(&truncated), -1);
    // A header that claims more than was captured is read only as far as the capture goes.
    MSG_PACKET_T lying = Packet(MSG_DISCOVER_ACK, DiscoverAnswerXml(Answer{}), BROADCAST_KEY_TEXT, SOURCE_A);
    // These two header bytes are overwritten so the header claims more than was captured. The
    // answer is still handled, reading only the captured part.
    lying.byMsg[8] = 0x0F;
    lying.byMsg[9] = 0xFF;
    EXPECT_EQ(control->OnSocketMsg(&lying), 0);
    EXPECT_EQ(control->OnSocketMsg(nullptr), -1);
    // Only the first answer produced a device: the bootup, refused and null packets added none,
    // and the overlong-header answer repeats the same default answer.
    EXPECT_EQ(Devices().size(), 1u);
}

// Every reply goes through the parser to the request table, matched by its
// kind and the key the protocol gives it.
TEST_F(ControlInboundTest, RepliesAnswerOnlyTheRequestOfTheirKindAndKey) {
    Answer a;
    Answer b;
    b.mac = b.workMac = L"02AA00000002";
    Receive(a);
    Receive(b, SOURCE_B);
    CRequestTable& table = control->Requests();
    // Each Add returns an id. Replies are matched by their kind together with a key: a device MAC
    // for acknowledgements and reports, a token for authentication.
    const auto ackFromA = table.Add(ReplyKind::UpdateAck, L"02AA00000001");
    const auto reportFromA = table.Add(ReplyKind::Report, L"02AA00000001");
    const auto auth = table.Add(ReplyKind::Authentication, L"TOKEN0000000000000000000000000001");
    const uint64_t unmatched = table.Unmatched();

    // An acknowledgement from B sealed with B's key finds no request waiting for B, so only the
    // Unmatched count moves.
    MSG_PACKET_T fromB = Packet(MSG_FROM_DEVICE_ACK, device_packets::AckXml("NO"), L"02AA00000002", SOURCE_B);
    ASSERT_EQ(control->OnSocketMsg(&fromB), 0);
    EXPECT_FALSE(table.IsAnswered(ackFromA));
    EXPECT_EQ(table.Unmatched(), unmatched + 1);  // nobody waits for B: dropped

    // Acknowledgements of the first kind are sealed with the discovery key, whoever sends them.
    MSG_PACKET_T fromA = Packet(MSG_TO_DEVICE_ACK, device_packets::AckXml("OK"), BROADCAST_KEY_TEXT, SOURCE_A);
    ASSERT_EQ(control->OnSocketMsg(&fromA), 0);
    ASSERT_TRUE(table.IsAnswered(ackFromA));
    EXPECT_STREQ(table.ReplyOf(ackFromA)->ack.Result, L"OK");
    EXPECT_FALSE(table.IsAnswered(reportFromA));  // an acknowledgement is no report
    EXPECT_FALSE(table.IsAnswered(auth));

    const std::string answer =
        "<Msg>\r\n\t<Type>AuthenticateAck</Type>\r\n\t<Params>\r\n\t\t<Result>0</Result>\r\n"
        "\t\t<UUID>TOKEN0000000000000000000000000001</UUID>\r\n\t</Params>\r\n</Msg>\r\n";
    MSG_PACKET_T authAnswer = Packet(MSG_AUTHENTICATE_ACK, answer, L"02AA00000002", SOURCE_B);
    ASSERT_EQ(control->OnSocketMsg(&authAnswer), 0);
    // The authentication reply is matched by the UUID inside its body, even though it is sealed
    // with B's key and sent from B.
    ASSERT_TRUE(table.IsAnswered(auth));  // matched by its identifier, whichever device sent it
    EXPECT_EQ(table.ReplyOf(auth)->auth.Result, 0);
    EXPECT_FALSE(table.IsAnswered(reportFromA));
    // Removing every id brings Outstanding back to zero, so nothing remains for later tests on the
    // shared table.
    for (const auto id : {ackFromA, reportFromA, auth}) table.Remove(id);
    EXPECT_EQ(table.Outstanding(), 0u);
}

TEST_F(ControlInboundTest, ReportsReachEachRegisteredObserverOnceInSlotOrder) {
    RecordingObserver observer;
    // Registering the same observer twice is refused, and so is a null observer.
    EXPECT_TRUE(control->RegisterNotify(&observer));
    EXPECT_FALSE(control->RegisterNotify(&observer));
    EXPECT_FALSE(control->RegisterNotify(nullptr));

    Receive(Answer{});
    MSG_PACKET_T report = Packet(
        MSG_REPORT_CONFIG, device_packets::ReportXml({"Config.Status.IP=192.0.2.10", "Config.Network.LAN.Type=0"}),
        L"02AA00000001", SOURCE_A);
    // Reports are delivered with the sending device's key and the IP taken from the report's
    // Config.Status.IP item.
    ASSERT_EQ(control->OnSocketMsg(&report), 0);

    CONFIG_MSG_T gaps{};
    wcscpy(gaps.module.szItem[0], L"a=1");
    wcscpy(gaps.module.szItem[2], L"c=3");
    // Empty slots are skipped, so slots 0 and 2 arrive as two consecutive items.
    EXPECT_EQ(control->NotifyReportConfig(L"K", L"1.2.3.4", 8500, &gaps), 0);
    // A null IP returns -1 and reaches no observer, which is why only two calls are recorded.
    EXPECT_EQ(control->NotifyReportConfig(L"K", nullptr, 8500, &gaps), -1);

    EXPECT_TRUE(control->UnregisterNotify(&observer));
    EXPECT_FALSE(control->UnregisterNotify(&observer));
    // After unregistering, notifying still returns 0 but no longer reaches this observer.
    EXPECT_EQ(control->NotifyReportConfig(L"K", L"1.2.3.4", 8500, &gaps), 0);

    ASSERT_EQ(observer.calls.size(), 2u);
    EXPECT_EQ(observer.calls[0].key, L"02AA00000001");
    EXPECT_EQ(observer.calls[0].ip, L"192.0.2.10");
    EXPECT_EQ(observer.calls[0].port, 8500);
    EXPECT_EQ(observer.calls[0].items,
              (std::vector<std::wstring>{L"Config.Status.IP=192.0.2.10", L"Config.Network.LAN.Type=0"}));
    EXPECT_EQ(observer.calls[1].items, (std::vector<std::wstring>{L"a=1", L"c=3"}));
}

// The indexes must give exactly what walking the list would.
TEST_F(ControlInboundTest, RegistryIndexesAgreeWithLinearWalks) {
    // A fixed seed makes every run replay the same 3000 steps, so a failing step number can be
    // reproduced.
    std::mt19937 random(7);
    std::vector<DEVICE_NODE_T> model;
    auto text = [&](const wchar_t* prefix, int range) { return prefix + std::to_wstring(random() % range); };
    for (int step = 0; step < 3000; ++step) {
        if (random() % 500 == 0) {
            control->ClearDevices();
            model.clear();
        }
        DEVICE_NODE_T node{};
        wcscpy(node.MAC, text(L"M", 60).c_str());
        // Work MACs are drawn from 20 values against 60 MACs, so many devices share one. The probe
        // range of 22 includes two values never used, for which the expected result is "".
        wcscpy(node.WorkMAC, text(L"W", 20).c_str());  // WorkMACs shared and changing
        wcscpy(node.IP, text(L"10.0.0.", 250).c_str());
        control->UpdateDevice(node);
        auto same = std::find_if(model.begin(), model.end(),
                                 [&](const DEVICE_NODE_T& e) { return wcscmp(e.MAC, node.MAC) == 0; });
        if (same == model.end())
            model.push_back(node);
        else
            *same = node;

        const std::wstring probe = text(L"W", 22);
        std::wstring expected;
        // The first device in list order with that work MAC is the answer the index must give.
        for (const DEVICE_NODE_T& e : model) {
            if (probe == e.WorkMAC) {
                expected = e.MAC;
                break;
            }
        }
        ASSERT_EQ(control->FindMacByWorkMac(probe), expected) << "step " << step;
    }
    const std::vector<DEVICE_ITEM_T> list = Devices();
    ASSERT_EQ(list.size(), model.size());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].MAC, model[i].MAC);
        EXPECT_EQ(list[i].WorkMAC, model[i].WorkMAC);
        EXPECT_EQ(list[i].IP, model[i].IP);
    }
}

// Answers from ever-changing MACs fill the registry to its cap and no further:
// further devices are refused and counted and leave no IV mode entry or model
// name behind, listed devices still update, and a clear makes room again.
TEST_F(ControlInboundTest, TheRegistryCapHoldsAgainstAFloodOfNewDevices) {
    constexpr size_t CAP = 16;
    control->SetRegistryCap(CAP);
    CProtoCodec* codec = CProtoCodec::GetInstance();
    const uint64_t refusedBefore = control->RefusedDeviceCount();
    const size_t namesBefore = control->GetModelNameMap().size();
    auto flooder = [](int i) {
        Answer fake;
        fake.mac = fake.workMac = FormatText(L"02BB%08X", i);
        fake.ip = FormatText(L"198.51.100.%d", 1 + i % 250);
        fake.model = FormatText(L"Fake%d", i);
        return fake;
    };
    Answer real;
    ASSERT_EQ(Receive(real), 0);
    // The real device plus 400 flooders against a cap of 16: 15 flooders fit and 385 are refused,
    // which is 400 minus (CAP minus 1). Even-numbered flooders use a random IV.
    for (int i = 0; i < 400; ++i) ASSERT_EQ(Receive(flooder(i), SOURCE_B, i % 2 == 0), 0);

    std::vector<DEVICE_ITEM_T> list = Devices();
    ASSERT_EQ(list.size(), CAP);
    EXPECT_EQ(list.front().MAC, L"02AA00000001");
    EXPECT_EQ(control->RefusedDeviceCount() - refusedBefore, 400 - (CAP - 1));
    EXPECT_LE(codec->IvModeCount(), CAP + 1);
    EXPECT_LE(control->GetModelNameMap().size(), namesBefore + CAP + 1);
    // 02BB0000018F is flooder(399), the last of the first flood. It was refused, so it left no IV
    // mode entry.
    EXPECT_EQ(codec->GetIvMode(L"02BB0000018F"), 0);  // a refused device left no entry

    // A listed device that names another model in every answer does not grow the names either.
    for (int i = 0; i < 50; ++i) {
        Answer renamed = real;
        renamed.model = FormatText(L"Renamed%d", i);
        ASSERT_EQ(Receive(renamed), 0);
    }
    EXPECT_LE(control->GetModelNameMap().size(), namesBefore + CAP + 1);

    // A listed device is still heard: its answer updates it in place.
    real.ip = L"192.0.2.77";
    ASSERT_EQ(Receive(real, SOURCE_A, true), 0);
    EXPECT_EQ(Devices().front().IP, L"192.0.2.77");
    // The random-IV answer from the listed device set its IV mode to 1.
    EXPECT_EQ(codec->GetIvMode(L"02AA00000001"), 1);

    // A real device that first answers while the list is full is refused,
    // answers again to a later request and is listed; made-up devices that
    // each answer once, in this round or the next, never are.
    Answer late;
    late.mac = late.workMac = L"02AA000000EE";
    late.ip = L"192.0.2.238";
    const uint64_t refusedNow = control->RefusedDeviceCount();
    ASSERT_EQ(Receive(late), 0);
    EXPECT_EQ(Devices().size(), CAP);
    // Starts a new discovery round. The late device was refused in the previous round, answers
    // again in this one and is listed, even though the list is full.
    control->MulticastDiscoveryMsg();
    for (int i = 400; i < 800; ++i) ASSERT_EQ(Receive(flooder(i), SOURCE_B), 0);
    control->MulticastDiscoveryMsg();
    ASSERT_EQ(Receive(late), 0);
    list = Devices();
    ASSERT_EQ(list.size(), CAP + 1);
    EXPECT_EQ(list.back().MAC, L"02AA000000EE");
    // 401 is late's first refused answer plus the 400 flooders that each answered only once.
    EXPECT_EQ(control->RefusedDeviceCount() - refusedNow, 401u);

    control->ClearDevices();
    ASSERT_EQ(Receive(flooder(1000), SOURCE_B), 0);
    EXPECT_EQ(Devices().size(), 1u);
    // Sets the cap back to 0 on the shared instance before other tests use it.
    control->SetRegistryCap(0);
}
