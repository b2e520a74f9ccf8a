// Costs of the device protocol's hot paths: building a discovery request,
// reading a discovery answer, and the key search when no key opens a reply.
// BM_DecryptAndParseDiscoverAck is measured against BM_BareDecryptAndXmlParse,
// the same AES decryption and XML parse done directly with the libraries.

#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <tinyxml2.h>

#include "protocol/key_search.h"
#include "protocol/msg_handle.h"
#include "protocol/payload_crypto.h"
#include "protocol/proto_codec.h"

namespace {

// A discovery answer of about 600 bytes with every field a device fills.
std::string DiscoverAnswer() {
    std::string text =
        "<Msg>\r\n"
        "\t<Type>DiscoverAck</Type>\r\n"
        "\t<Protocal>2.0</Protocal>\r\n"
        "\t<Params>\r\n"
        "\t\t<MsgSeq>0000000000</MsgSeq>\r\n"
        "\t\t<Type>Indoor</Type>\r\n"
        "\t\t<DeviceID>1-1-1-101</DeviceID>\r\n"
        "\t\t<Extension>1</Extension>\r\n"
        "\t\t<IP>198.51.100.123</IP>\r\n"
        "\t\t<FW>110.30.10.123</FW>\r\n"
        "\t\t<DeviceName>Indoor monitor, building 1, floor 1, flat 101</DeviceName>\r\n"
        "\t\t<RTSP>rtsp://198.51.100.123:554/live/channel/1/stream/main</RTSP>\r\n"
        "\t\t<Flag>5</Flag>\r\n"
        "\t\t<DiscoverMethod>Multicast</DiscoverMethod>\r\n"
        "\t\t<DeviceCode>IM-1101</DeviceCode>\r\n"
        "\t\t<MAC>001A2B3C4D5E</MAC>\r\n"
        "\t\t<WorkMAC>00:1a:2b:3c:4d:5e</WorkMAC>\r\n"
        "\t\t<Model>Fennel Indoor I1 Wireless Edition</Model>\r\n"
        "\t\t<Uptime>123456</Uptime>\r\n"
        "\t\t<Location>Building 1, staircase A, next to the lift</Location>\r\n"
        "\t</Params>\r\n"
        "</Msg>\r\n";
    return text;
}

// Encrypts `text` in place in a zero-filled buffer 64 bytes longer than the text, so
// EncryptPayload has room to write more than the text's length, then trims the buffer to the
// length it reports; a failed encryption gives an empty vector.
std::vector<uint8_t> Seal(const std::string& text, const std::wstring& mac, bool withIv) {
    std::vector<uint8_t> buffer(text.size() + 64, 0);
    memcpy(buffer.data(), text.data(), text.size());
    int length = 0;
    if (EncryptPayload(buffer.data(), buffer.data(), mac, &length, withIv) != 0) return {};
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

void BM_BuildDiscoverMsg(benchmark::State& state) {
    // Zero-initialized, so every field other than the three set below stays empty in each build.
    DISCOVER_MSG_T msg{};
    wcscpy(msg.Protocal, L"2.0");
    wcscpy(msg.Extension, L"-1");
    wcscpy(msg.Flag, L"5");
    const int mode = static_cast<int>(state.range(0));
    MSG_PACKET_T packet;
    // The same `packet` is rebuilt on each iteration, so only the build itself is timed, not any
    // allocation.
    for (auto _ : state) {
        if (CProtoCodec::GetInstance()->BuildDiscoverMsg(&packet, &msg, mode) != 0) state.SkipWithError("build failed");
        benchmark::DoNotOptimize(packet.byMsg);
    }
}
// Each benchmark here runs once per encryption mode, so the zero-IV and random-IV costs appear
// side by side.
BENCHMARK(BM_BuildDiscoverMsg)->Arg(ENC_ZERO_IV)->Arg(ENC_RANDOM_IV);

void BM_DecryptAndParseDiscoverAck(benchmark::State& state) {
    // Sealed once, outside the timed loop, so only decryption and parsing are measured.
    const std::vector<uint8_t> sealed = Seal(DiscoverAnswer(), BROADCAST_KEY_TEXT, state.range(0) == ENC_RANDOM_IV);
    std::vector<uint8_t> payload(sealed.size());
    DISCOVER_ACK_T ack;
    for (auto _ : state) {
        // Without this copy, the second iteration would decrypt bytes that the first one had
        // already turned into plain text.
        memcpy(payload.data(), sealed.data(), sealed.size());  // parsing decrypts in place
        if (CMsgHandle::GetInstance()->ParseDiscoverAckMsg(payload.data(), &ack, static_cast<int>(payload.size()), 2) !=
            0) {
            state.SkipWithError("parse failed");
        }
        benchmark::DoNotOptimize(ack);
    }
    // Throughput is reported over the encrypted size, the same base BM_BareDecryptAndXmlParse
    // uses, so the two rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sealed.size()));
}
BENCHMARK(BM_DecryptAndParseDiscoverAck)->Arg(ENC_ZERO_IV)->Arg(ENC_RANDOM_IV);

// The floor: one AES-256-CBC decryption of the same bytes with a fresh key
// schedule, and one tinyxml2 parse of the resulting text.
void BM_BareDecryptAndXmlParse(benchmark::State& state) {
    const bool withIv = state.range(0) == ENC_RANDOM_IV;
    const std::vector<uint8_t> sealed = Seal(DiscoverAnswer(), BROADCAST_KEY_TEXT, withIv);
    const std::string key = PayloadKey(BROADCAST_KEY_TEXT);
    // With a random IV, the payload begins with a prefix (a marker, then the IV) that is skipped
    // before decryption; in zero-IV mode the cipher text starts at byte 0.
    const size_t prefix = withIv ? PAYLOAD_PREFIX_BYTES : 0;
    uint8_t iv[PAYLOAD_IV_BYTES] = {};
    if (withIv) memcpy(iv, sealed.data() + PAYLOAD_MARKER_BYTES, sizeof iv);
    const int cipherLength = static_cast<int>(sealed.size() - prefix);
    std::vector<uint8_t> plain(sealed.size() + 16);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // Fetched once, before the loop, so the cipher lookup is not part of the timed floor.
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    for (auto _ : state) {
        int written = 0;
        int tail = 0;
        // Calling init on every iteration rebuilds the key schedule, as a real reply would need.
        EVP_DecryptInit_ex(context, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv);
        // With padding off, the final call checks no padding block, and the whole input comes out
        // as plain text.
        EVP_CIPHER_CTX_set_padding(context, 0);
        EVP_DecryptUpdate(context, plain.data(), &written, sealed.data() + prefix, cipherLength);
        EVP_DecryptFinal_ex(context, plain.data() + written, &tail);
        // The text stops at the first zero byte, so zero bytes after the XML in the last block
        // never reach the parser.
        const size_t textLength = strnlen(reinterpret_cast<const char*>(plain.data()), static_cast<size_t>(written));
        tinyxml2::XMLDocument document;
        if (document.Parse(reinterpret_cast<const char*>(plain.data()), textLength) != tinyxml2::XML_SUCCESS) {
            state.SkipWithError("parse failed");
        }
        benchmark::DoNotOptimize(document.RootElement());
    }
    EVP_CIPHER_free(cipher);
    EVP_CIPHER_CTX_free(context);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sealed.size()));
}
BENCHMARK(BM_BareDecryptAndXmlParse)->Arg(ENC_ZERO_IV)->Arg(ENC_RANDOM_IV);

// A report that none of 1,000 known devices' keys opens: every key is tried.
void BM_KeySearchOverDevicesNoKeyOpens(benchmark::State& state) {
    const int devices = static_cast<int>(state.range(0));
    std::vector<std::wstring> macs;
    for (int i = 0; i < devices; ++i) {
        wchar_t mac[16];
        // Twelve-character MACs starting with 02, for example i = 26 gives "02000000001A"; the
        // 16-character buffer leaves room for the terminator.
        swprintf(mac, 16, L"02%010X", i);
        macs.push_back(mac);
    }
    // The lambda holds its own copy of `macs` and hands it to the search as the known-device list.
    CKeySearch search([macs] { return macs; });
    search.SetLimits({UINT64_MAX / 4, 0});  // no budget, nothing remembered: every key, every time
    // Sealed under a MAC that appears neither in the generated list nor as the sender below, so no
    // key opens it.
    const std::vector<uint8_t> sealed =
        Seal("<Msg><Params><Item>Config.Status.IP=198.51.100.7</Item></Params></Msg>", L"FFFFFFFFFFFF", false);
    std::vector<uint8_t> payload(sealed.size());
    CONFIG_MSG_T config;
    for (auto _ : state) {
        memcpy(payload.data(), sealed.data(), sealed.size());
        // Only -1 counts as the expected outcome here; any other return means some key opened the
        // payload.
        if (CMsgHandle::GetInstance()->ParseReportConfigMsg(payload.data(), &config, L"0A0000000000",
                                                            static_cast<int>(payload.size()), 2, &search) != -1) {
            state.SkipWithError("a key opened the payload");
        }
    }
    // Each iteration counts devices + 1 keys, so with 1,000 devices the rate is 1,001 keys per
    // iteration.
    state.counters["keys_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * (devices + 1), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KeySearchOverDevicesNoKeyOpens)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

// The library supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
