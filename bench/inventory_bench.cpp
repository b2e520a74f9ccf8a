// The inventory of devices heard at 10,000 devices.
//
// BM_DiscoveryRound/0|1: the main window's discovery path, one round at a
// time: every one of 10,000 known devices answers once (OnSocketMsg, as the
// worker thread handles answers), then the discovery request of the next
// round goes out. With the inventory (1), the window's discovery hands the
// round that ends to the inventory before that request, as the program does, and the
// inventory's own thread compares and writes while the next round's answers
// are handled. The simulated clock moves 5 s per round. Compare the medians.
//
// BM_DayOfUnchangedDevices: one day of 5-second discoveries (17,280 rounds)
// of 10,000 devices that never change, on a simulated clock, into a fresh
// database; reports the files' size at the end (the database, its WAL and
// shared-memory files) in MB. The target is under 50 MB.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "controller/core/control.h"
#include "controller/records/inventory.h"
#include "controller/discovery/discovery.h"
#include "protocol/msg_header.h"
#include "protocol/msg_packet.h"
#include "protocol/payload_crypto.h"
#include "shell/text_helpers.h"

namespace {

constexpr int DEVICES = 10000;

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
        "\t\t<Flag>5</Flag>\r\n\t\t<MsgSeq>0000000000</MsgSeq>\r\n\t</Params>\r\n</Msg>\r\n";
    MSG_PACKET_T packet{};
    CopyText(packet.szPeerIP, PEER_IP_CHARS, Utf8ToWideString(ip).c_str());
    const uint8_t source[6] = {0x02,
                               0xAB,
                               static_cast<uint8_t>(index >> 24),
                               static_cast<uint8_t>(index >> 16),
                               static_cast<uint8_t>(index >> 8),
                               static_cast<uint8_t>(index)};
    memcpy(packet.byPeerMac, source, 6);
    packet.nPeerPort = DEVICE_PORT;
    uint8_t* payload = packet.byMsg + MSG_HEADER_LEN;
    memcpy(payload, xml.c_str(), xml.size() + 1);
    int length = 0;
    if (EncryptPayload(payload, payload, BROADCAST_KEY_TEXT, &length, false) != 0) return MSG_PACKET_T{};
    const MSG_HEADER_T header{
        MSG_MAGIC_1, MSG_MAGIC_2, 0, MakeIdWord(MSG_DISCOVER_ACK, 2), MSG_HEADER_LEN, static_cast<uint16_t>(length)};
    if (!WriteMsgHeader(header, packet.byMsg, MSG_AREA_BYTES)) return MSG_PACKET_T{};
    packet.nMsgLen = MSG_HEADER_LEN + length;
    return packet;
}

std::string TempFolder() {
    char folder[] = "/tmp/fennick-inventory-bench-XXXXXX";
    return mkdtemp(folder) ? folder : "";
}

double FilesMegabytes(const std::string& path) {
    double bytes = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat info {};
        if (stat((path + suffix).c_str(), &info) == 0) bytes += static_cast<double>(info.st_size);
    }
    return bytes / 1e6;
}

void BM_DiscoveryRound(benchmark::State& state) {
    const bool withInventory = state.range(0) != 0;
    CControl* control = CControl::GetInstance();
    control->ClearDevices();
    std::vector<MSG_PACKET_T> answers;
    answers.reserve(DEVICES);
    for (int i = 0; i < DEVICES; ++i) answers.push_back(DiscoverAnswer(i));
    MSG_PACKET_T work;
    auto answerAll = [&] {
        for (const MSG_PACKET_T& answer : answers) {
            work = answer;  // parsing decrypts in place
            control->OnSocketMsg(&work);
        }
    };
    const std::string folder = TempFolder();
    auto clock = *ParseInventoryTime("2026-12-13T00:00:00Z");
    {
        CInventory inventory;
        if (withInventory && !inventory.Open(folder + "/journal.db").empty()) {
            state.SkipWithError("cannot open the inventory");
            return;
        }
        CDiscovery discovery(*control);
        auto request = [&] {
            if (discovery.InRound()) {
                const DISCOVERY_ROUND_T round = discovery.EndRound(true);
                if (withInventory) {
                    if (auto record = InventoryRoundOf(round, {"veth0"}, clock))
                        inventory.RecordRound(std::move(*record));
                }
            }
            discovery.BeginRound(CDiscovery::Clock::now());
            clock += std::chrono::seconds(5);
        };
        // The devices are known, and recorded, before the measuring starts.
        for (int warm = 0; warm < 3; ++warm) {
            request();
            answerAll();
        }
        inventory.Flush();
        for (auto _ : state) {
            request();
            answerAll();
        }
        state.SetItemsProcessed(state.iterations() * DEVICES);
        inventory.Flush();
        if (withInventory && inventory.ListDevices().size() != static_cast<size_t>(DEVICES)) {
            state.SkipWithError("the inventory lost devices");
        }
    }
    control->ClearDevices();
    std::filesystem::remove_all(folder);
}

void BM_DayOfUnchangedDevices(benchmark::State& state) {
    std::vector<DEVICE_ITEM_T> list;
    for (int i = 0; i < DEVICES; ++i) {
        wchar_t mac[13];
        swprintf(mac, 13, L"02AB%08X", i);
        const std::wstring ip = L"10.0." + std::to_wstring(i >> 8) + L"." + std::to_wstring(i & 0xFF);
        list.push_back(DEVICE_ITEM_T{ip, mac, mac, L"Fennel Door D1", L"1-1-" + std::to_wstring(i), L"110.2.3.4"});
    }
    const auto devices = std::make_shared<const std::vector<DEVICE_ITEM_T>>(std::move(list));
    constexpr int ROUNDS = 24 * 3600 / 5;
    for (auto _ : state) {
        const std::string folder = TempFolder();
        const std::string path = folder + "/journal.db";
        {
            CInventory inventory;
            if (!inventory.Open(path).empty()) {
                state.SkipWithError("cannot open the inventory");
                return;
            }
            auto clock = *ParseInventoryTime("2026-12-13T00:00:00Z");
            for (int round = 0; round < ROUNDS; ++round) {
                INVENTORY_ROUND_T r;
                r.time = clock;
                r.adapters = {"veth0"};
                r.complete = true;
                r.devices = devices;
                inventory.RecordRound(std::move(r));
                clock += std::chrono::seconds(5);
                if (round % 64 == 0) inventory.Flush();  // a real day never queues more than a round or two
            }
            inventory.Flush();
            if (inventory.ListChanges().size() != 0 || inventory.MissingDevices()->size() != 0) {
                state.SkipWithError("unchanged devices recorded changes");
            }
            state.counters["MB_open"] = FilesMegabytes(path);
        }
        state.counters["MB_closed"] = FilesMegabytes(path);
        std::filesystem::remove_all(folder);
    }
    state.counters["rounds"] = ROUNDS;
}

}  // namespace

BENCHMARK(BM_DiscoveryRound)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DayOfUnchangedDevices)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_MAIN();
