/*
 * Tests CProtoCodec, the singleton that writes packet headers, builds encrypted request packets
 * and parses device replies from MSG_PACKET_T records. A header is MSG_HEADER_LEN bytes long.
 * Bytes 0–1 hold the magic pair, and bytes 4–5 hold a little-endian word with the message id in
 * its low 11 bits and the encoding above them. Bytes 8–9 hold the payload length, big-endian. Each
 * builder looks up the IV form of a device message in a per-MAC table inside the singleton. That
 * table lasts for the whole process, so each test uses MAC texts of its own. The parsers are
 * checked against records from Received, whose captured and claimed lengths may differ.
 */
#include "protocol/proto_codec.h"

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/payload_crypto.h"
#include "tests/protocol/protocol_test_support.h"

namespace {

using protocol_test::Open;
using protocol_test::Received;
using protocol_test::Seal;

CProtoCodec* Codec() { return CProtoCodec::GetInstance(); }

// Big-endian length from header bytes 8 and 9; 0x0F, 0x2E gives 3886.
int PayloadLengthOf(const MSG_PACKET_T& packet) { return (packet.byMsg[8] << 8) | packet.byMsg[9]; }

std::string PayloadText(const MSG_PACKET_T& packet, const std::wstring& mac) {
    // Decrypts exactly the claimed number of bytes behind the header, so a wrong length in the
    // header shows up as wrong text.
    return Open(packet.byMsg + MSG_HEADER_LEN, PayloadLengthOf(packet), mac);
}

CONFIG_MSG_T StatusRequest() {
    // Value-initialised so that every item slot after the first is empty.
    CONFIG_MSG_T msg{};
    wcscpy(msg.szProtocal, L"2.0");
    wcscpy(msg.module.szItem[0], L"Config.Status.IP");
    return msg;
}

TEST(ProtoCodecTest, WriteHeaderMatchesWireFormatAndKeepsCrc) {
    auto packet = std::make_unique<MSG_PACKET_T>();
    // Preset bytes 2–3 must survive WriteHeader, which writes the other header bytes.
    packet->byMsg[2] = 0x12;
    packet->byMsg[3] = 0x34;
    ASSERT_EQ(Codec()->WriteHeader(packet.get(), MSG_REQUEST_CONFIG, MSG_ENCODING_ENCRYPTED, 176), 0);
    // Word 0x1013 in bytes 4–5 is id 0x013 with encoding 2 (0x1000 >> 11); 0x000A in bytes 6–7 is
    // the header length; 0x00B0 in bytes 8–9 is 176.
    const uint8_t expected[] = {0xBC, 0xDE, 0x12, 0x34, 0x13, 0x10, 0x00, 0x0A, 0x00, 0xB0};
    EXPECT_EQ(memcmp(packet->byMsg, expected, sizeof expected), 0);
    ASSERT_EQ(Codec()->WriteHeader(packet.get(), MSG_DISCOVER_ACK, MSG_ENCODING_PLAIN, 0x0F2E), 0);
    // Word 0x0921 splits into id 0x121 and encoding 1.
    EXPECT_EQ(packet->byMsg[4], 0x21);
    EXPECT_EQ(packet->byMsg[5], 0x09);
    EXPECT_EQ(packet->byMsg[8], 0x0F);
    EXPECT_EQ(packet->byMsg[9], 0x2E);
    // A null record, a negative length and a length equal to the whole message area are each
    // refused.
    EXPECT_EQ(Codec()->WriteHeader(nullptr, MSG_DISCOVER, 2, 16), -1);
    EXPECT_EQ(Codec()->WriteHeader(packet.get(), MSG_DISCOVER, 2, -1), -1);
    EXPECT_EQ(Codec()->WriteHeader(packet.get(), MSG_DISCOVER, 2, MSG_AREA_BYTES), -1);
}

TEST(ProtoCodecTest, DiscoverRequestIsAWholeReadyPacket) {
    DISCOVER_MSG_T msg{};
    wcscpy(msg.Protocal, L"2.0");
    wcscpy(msg.Extension, L"-1");
    wcscpy(msg.Flag, L"5");
    for (int mode : {ENC_ZERO_IV, ENC_RANDOM_IV}) {
        auto packet = std::make_unique<MSG_PACKET_T>();
        // Filling the record with 0xAB lets the checks below prove that the builder zeroed it
        // first.
        memset(packet.get(), 0xAB, sizeof *packet);
        ASSERT_EQ(Codec()->BuildDiscoverMsg(packet.get(), &msg, mode), 0);
        // Word 0x1120 gives encoding 2 in both modes; the IV form shows only in the payload.
        const uint8_t start[] = {0xBC, 0xDE, 0x00, 0x00, 0x20, 0x11, 0x00, 0x0A};
        EXPECT_EQ(memcmp(packet->byMsg, start, sizeof start), 0);
        const int payloadLength = PayloadLengthOf(*packet);
        // The 24 extra bytes in mode 3 are the marker and IV prefix.
        EXPECT_EQ(payloadLength, mode == ENC_RANDOM_IV ? 264 : 240);  // the text rounds up to 240 bytes
        // nMsgLen counts header plus payload, e.g. 240 + 10 = 250 in mode 2.
        EXPECT_EQ(packet->nMsgLen, payloadLength + MSG_HEADER_LEN);
        EXPECT_EQ(HasPayloadMarker(packet->byMsg + MSG_HEADER_LEN, payloadLength), mode == ENC_RANDOM_IV);
        // Discovery goes out under the broadcast key in both modes, not under a device key.
        EXPECT_NE(PayloadText(*packet, BROADCAST_KEY_TEXT).find("<SourceType>Fennick</SourceType>"), std::string::npos);
        // The record was zeroed: peer fields are left for the caller, the rest of the area is zero.
        EXPECT_EQ(packet->szPeerIP[0], L'\0');
        EXPECT_EQ(packet->nPeerPort, 0);
        EXPECT_EQ(packet->byMsg[MSG_AREA_BYTES - 1], 0);
    }
}

TEST(ProtoCodecTest, DeviceMessagesFollowTheIvModeTable) {
    const std::wstring mac = L"0A0B0C0D0E01";
    const CONFIG_MSG_T request = StatusRequest();
    auto packet = std::make_unique<MSG_PACKET_T>();

    // Builds a config request for macText, checks that the payload opens with that MAC's key, and
    // reports whether the builder chose the marked form.
    auto builtWithMarker = [&](const std::wstring& macText) {
        EXPECT_EQ(Codec()->BuildRequestConfigMsg(packet.get(), &request, macText), 0);
        EXPECT_NE(PayloadText(*packet, macText).find("<Item>Config.Status.IP</Item>"), std::string::npos);
        return HasPayloadMarker(packet->byMsg + MSG_HEADER_LEN, PayloadLengthOf(*packet));
    };
    EXPECT_FALSE(builtWithMarker(mac));  // never heard: mode 2, and the lookup adds a 0 entry
    // The lookup on the line above left the entry at 0.
    EXPECT_EQ(Codec()->GetIvMode(mac), 0);
    Codec()->SetIvMode(mac, 1);
    EXPECT_TRUE(builtWithMarker(mac));
    EXPECT_FALSE(builtWithMarker(L"0a0b0c0d0e01"));       // exact, case-sensitive keys
    EXPECT_FALSE(builtWithMarker(L"0A:0B:0C:0D:0E:01"));  // separators are not removed here
    Codec()->SetIvMode(mac, 0);
    EXPECT_FALSE(builtWithMarker(mac));

    // Mode 1 again, so each builder below must pick the marked form from the table.
    Codec()->SetIvMode(mac, 1);
    REMOTE_CONTROL_MSG_T reboot{};
    wcscpy(reboot.Protocal, L"2.0");
    wcscpy(reboot.Type, L"Reboot");
    AUTHENTICATE_MSG_T auth{};
    wcscpy(auth.User, L"admin");
    ASSERT_EQ(Codec()->BuildUpdateConfigMsg(packet.get(), &request, L"192.0.2.9", mac), 0);
    EXPECT_EQ(packet->byMsg[4], MSG_UPDATE_CONFIG);
    EXPECT_TRUE(HasPayloadMarker(packet->byMsg + MSG_HEADER_LEN, PayloadLengthOf(*packet)));
    ASSERT_EQ(Codec()->BuildRemoteControlMsg(packet.get(), &reboot, mac), 0);
    EXPECT_EQ(packet->byMsg[4], MSG_REMOTE_CONTROL);
    EXPECT_TRUE(HasPayloadMarker(packet->byMsg + MSG_HEADER_LEN, PayloadLengthOf(*packet)));
    ASSERT_EQ(Codec()->BuildRequestAuthenticate(packet.get(), &auth, mac), 0);
    EXPECT_EQ(packet->byMsg[4], MSG_AUTHENTICATE & 0xFF);
    // The high byte 0x10 carries encoding 2 with no id bits set in it.
    EXPECT_EQ(packet->byMsg[5], 0x10);
    EXPECT_NE(PayloadText(*packet, mac).find("<User>admin</User>"), std::string::npos);
}

TEST(ProtoCodecTest, NullArgumentsLeaveThePacketUnchanged) {
    auto packet = std::make_unique<MSG_PACKET_T>();
    memset(packet.get(), 0xAB, sizeof *packet);
    const auto before = std::make_unique<MSG_PACKET_T>(*packet);
    const CONFIG_MSG_T config = StatusRequest();
    // Each builder must refuse a null message before touching the record; the memcmp below checks
    // the whole record.
    EXPECT_EQ(Codec()->BuildDiscoverMsg(packet.get(), nullptr, ENC_ZERO_IV), -1);
    EXPECT_EQ(Codec()->BuildRequestConfigMsg(packet.get(), nullptr, L"X"), -1);
    EXPECT_EQ(Codec()->BuildUpdateConfigMsg(packet.get(), nullptr, L"", L"X"), -1);
    EXPECT_EQ(Codec()->BuildRemoteControlMsg(packet.get(), nullptr, L"X"), -1);
    EXPECT_EQ(Codec()->BuildRequestAuthenticate(packet.get(), nullptr, L"X"), -1);
    EXPECT_EQ(memcmp(packet.get(), before.get(), sizeof *packet), 0);
    EXPECT_EQ(Codec()->BuildRequestConfigMsg(nullptr, &config, L"X"), -1);
    DISCOVER_ACK_T ack{};
    // The cast selects the overload that parses raw bytes.
    EXPECT_EQ(Codec()->ParseDiscoverAckMsg(static_cast<uint8_t*>(nullptr), &ack, 16, 2), -1);
    EXPECT_EQ(Codec()->ParseDiscoverAckMsg(packet->byMsg, nullptr, 16, 2), -1);
}

const char kReply[] = "<Msg><Params><IP>192.0.2.10</IP><MAC>001A2B3C4D5E</MAC></Params></Msg>";

TEST(ProtoCodecTest, ParseTrustsTheHeaderLengthOnlyAsFarAsCaptured) {
    const std::vector<uint8_t> sealed = Seal(kReply, BROADCAST_KEY_TEXT, ENC_ZERO_IV);  // 80 bytes
    const int full = static_cast<int>(sealed.size());
    struct Case {
        const char* name;
        int captured;  // payload bytes the record holds
        int claimed;   // the header's payload length
        int expected;
    } cases[] = {
        {"honest", full, full, 0},
        {"claims more than captured", full - 32, full, -1},
        {"claims far beyond the record", full, 65535, 0},
        {"claims less than captured", full, full - 16, -1},
        {"claims nothing", full, 0, -1},
        {"header only", 0, full, -1},
    };
    for (const auto& c : cases) {
        // Received sets nMsgLen to the full payload; it is overwritten next to model a shorter
        // capture.
        auto packet = std::make_unique<MSG_PACKET_T>(Received(sealed, MSG_DISCOVER_ACK, 2, c.claimed));
        packet->nMsgLen = MSG_HEADER_LEN + c.captured;
        DISCOVER_ACK_T ack{};
        EXPECT_EQ(Codec()->ParseDiscoverAckMsg(packet.get(), &ack, c.claimed, 2), c.expected) << c.name;
        if (c.expected == 0) {
            EXPECT_STREQ(ack.IP, L"192.0.2.10") << c.name;
        }
    }
    // A record with a nonsense length reads at most its own message area.
    auto packet = std::make_unique<MSG_PACKET_T>(Received(sealed, MSG_DISCOVER_ACK, 2, full));
    // A length far past the record is capped at its message area, so a parse with claim 65535
    // still succeeds.
    packet->nMsgLen = 1 << 30;
    DISCOVER_ACK_T ack{};
    EXPECT_EQ(Codec()->ParseDiscoverAckMsg(packet.get(), &ack, 65535, 2), 0);
    // A negative captured length leaves nothing to read.
    packet->nMsgLen = -5;
    EXPECT_EQ(Codec()->ParseDiscoverAckMsg(packet.get(), &ack, full, 2), -1);
}

TEST(ProtoCodecTest, ParsersReachTheirRecordsThroughTheHeader) {
    const std::wstring mac = L"0A0B0C0D0E02";
    const std::vector<uint8_t> reportPayload = Seal("<Msg><Params><Item>K=V</Item></Params></Msg>", mac, ENC_RANDOM_IV);
    const int reportLength = static_cast<int>(reportPayload.size());
    auto report = std::make_unique<MSG_PACKET_T>(Received(reportPayload, MSG_REPORT_CONFIG, 2, reportLength));
    CONFIG_MSG_T config{};
    ASSERT_EQ(Codec()->ParseReportConfigMsg(report->byMsg, &config, mac, reportLength, 2, nullptr), 0);
    EXPECT_STREQ(config.module.szItem[0], L"K=V");

    const std::vector<uint8_t> ackPayload =
        Seal("<Msg><Params><Result>OK</Result></Params></Msg>", BROADCAST_KEY_TEXT, ENC_ZERO_IV);
    // 47 bytes of text seal to 48, which is the length claimed here.
    auto ack = std::make_unique<MSG_PACKET_T>(Received(ackPayload, MSG_TO_DEVICE_ACK, 2, 48));
    ACK_MSG_T ackRecord{};
    // The record is sealed with the broadcast key and read with an empty MAC text; the parse is
    // expected to succeed.
    ASSERT_EQ(Codec()->ParseAckMsg(ack.get(), &ackRecord, L"", 48, 2, nullptr), 0);
    EXPECT_STREQ(ackRecord.Result, L"OK");

    auto auth = std::make_unique<MSG_PACKET_T>(
        Received(Seal("<Msg><Params><Result>-1</Result><UUID>u</UUID></Params></Msg>", mac, ENC_ZERO_IV),
                 MSG_AUTHENTICATE_ACK, 2, 64));
    COMMON_ACK_T authRecord{};
    ASSERT_EQ(Codec()->ParseAuthenticateAck(auth.get(), &authRecord, mac, 64, nullptr), 0);
    EXPECT_EQ(authRecord.Result, -1);
    EXPECT_STREQ(authRecord.UUID, L"u");
}

TEST(ProtoCodecTest, IvModeTableIsSafeAcrossThreads) {
    // The worker records modes while the user-interface thread builds messages.
    const CONFIG_MSG_T request = StatusRequest();
    // Even-numbered threads set modes 0 and 1 in turn over 50 MACs while odd-numbered threads
    // build requests for the same MACs.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &request] {
            auto packet = std::make_unique<MSG_PACKET_T>();
            for (int i = 0; i < 200; ++i) {
                // Twelve-character MAC texts of their own, so these entries do not mix with other
                // tests' entries.
                const std::wstring mac = L"0C0000" + std::to_wstring(100000 + (i % 50));
                if (t % 2 == 0) {
                    CProtoCodec::GetInstance()->SetIvMode(mac, i % 2);
                } else {
                    EXPECT_EQ(CProtoCodec::GetInstance()->BuildRequestConfigMsg(packet.get(), &request, mac), 0);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < 50; ++i) {
        // A builder lookup may have added a 0 entry, so either value is accepted; anything else
        // means a torn write.
        const int mode = CProtoCodec::GetInstance()->GetIvMode(L"0C0000" + std::to_wstring(100000 + i));
        EXPECT_TRUE(mode == 0 || mode == 1);
    }
}

}  // namespace
