// OnSocketMsg throughput for discovery answers from devices already in a
// registry of 10, 1,000 or 10,000 devices: the steady state of a busy site,
// where every answer is a known device refreshing its entry.
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "controller/core/control.h"
#include "protocol/msg_header.h"
#include "protocol/msg_packet.h"
#include "protocol/payload_crypto.h"
#include "shell/text_helpers.h"

namespace {

MSG_PACKET_T DiscoverAnswer(int index) {
    char mac[13];
    snprintf(mac, sizeof mac, "02AB%08X", index);
    char ip[16];
    snprintf(ip, sizeof ip, "10.%d.%d.%d", (index >> 16) & 0xFF, (index >> 8) & 0xFF, index & 0xFF);
    const std::string xml =
        std::string("<Msg>\r\n\t<Type>DiscoverAck</Type>\r\n\t<Protocal>2.0</Protocal>\r\n\t<Params>\r\n") +
        "\t\t<IP>" + ip + "</IP>\r\n\t\t<MAC>" + mac + "</MAC>\r\n\t\t<WorkMAC>" + mac +
        "</WorkMAC>\r\n\t\t<Model>Fennel Door D1</Model>\r\n\t\t<FW>110.2.3.4</FW>\r\n"
        "\t\t<DeviceID>1-1-101</DeviceID>\r\n\t\t<DeviceName>Door</DeviceName>\r\n"
        "\t\t<RTSP>rtsp://" +
        ip +
        ":554/live/ch00_0</RTSP>\r\n\t\t<Flag>5</Flag>\r\n"
        "\t\t<MsgSeq>0000000000</MsgSeq>\r\n\t</Params>\r\n</Msg>\r\n";
    MSG_PACKET_T packet{};
    CopyText(packet.szPeerIP, PEER_IP_CHARS, Utf8ToWideString(ip).c_str());
    // The frame's source MAC matches the MAC text: 02 AB, then the index's four bytes, high byte
    // first.
    const uint8_t source[6] = {0x02,
                               0xAB,
                               static_cast<uint8_t>(index >> 24),
                               static_cast<uint8_t>(index >> 16),
                               static_cast<uint8_t>(index >> 8),
                               static_cast<uint8_t>(index)};
    memcpy(packet.byPeerMac, source, 6);
    packet.nPeerPort = DEVICE_PORT;
    // The XML, with its terminator, goes after the header area and is encrypted in place there;
    // `length` receives the encrypted size.
    uint8_t* payload = packet.byMsg + MSG_HEADER_LEN;
    memcpy(payload, xml.c_str(), xml.size() + 1);
    int length = 0;
    // If encryption or header writing fails, an all-zero packet is returned instead.
    if (EncryptPayload(payload, payload, BROADCAST_KEY_TEXT, &length, false) != 0) return MSG_PACKET_T{};
    // The header carries the protocol version 2 in the id word and the encrypted length as the
    // body size.
    const MSG_HEADER_T header{
        MSG_MAGIC_1, MSG_MAGIC_2, 0, MakeIdWord(MSG_DISCOVER_ACK, 2), MSG_HEADER_LEN, static_cast<uint16_t>(length)};
    if (!WriteMsgHeader(header, packet.byMsg, MSG_AREA_BYTES)) return MSG_PACKET_T{};
    packet.nMsgLen = MSG_HEADER_LEN + length;
    return packet;
}

void BM_OnSocketMsgDiscoverAnswer(benchmark::State& state) {
    const int devices = static_cast<int>(state.range(0));
    CControl* control = CControl::GetInstance();
    // The registry is a singleton and is emptied at both ends, so each Arg starts from none.
    control->ClearDevices();
    std::vector<MSG_PACKET_T> answers;
    answers.reserve(devices);
    for (int i = 0; i < devices; ++i) answers.push_back(DiscoverAnswer(i));
    MSG_PACKET_T work;
    // Registers every device before timing, so each timed call refreshes an existing entry. Each
    // answer is copied to `work` first, so `answers` keeps its bytes as received.
    for (const MSG_PACKET_T& answer : answers) {
        work = answer;
        control->OnSocketMsg(&work);
    }
    size_t next = 0;
    for (auto _ : state) {
        work = answers[next];  // parsing decrypts in place: start from the bytes as received
        benchmark::DoNotOptimize(control->OnSocketMsg(&work));
        // Cycles through the devices in order and wraps to the first.
        next = next + 1 == answers.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
    std::vector<DEVICE_ITEM_T> list;
    control->GetDeviceList(list);
    // Refreshes must neither drop nor duplicate entries: any count other than `devices` fails the
    // run.
    if (list.size() != static_cast<size_t>(devices)) state.SkipWithError("registry lost devices");
    control->ClearDevices();
}

}  // namespace

BENCHMARK(BM_OnSocketMsgDiscoverAnswer)->Arg(10)->Arg(1000)->Arg(10000)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
