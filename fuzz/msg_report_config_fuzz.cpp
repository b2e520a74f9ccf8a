/*
 * Feeds one fuzz input to both report-config parsers: the decoded payload goes to the message
 * handler directly and, when it can be put into a packet, to the protocol codec as well.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_payload.h"
#include "protocol/msg_handle.h"
#include "protocol/proto_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_payload::Input input;
    if (!fuzz_payload::Decode(data, size, input)) return 0;
    // The handler may decrypt the payload in place, so it gets the buffer from ExactCopy, sized by
    // the input's payload.
    auto payload = fuzz_payload::ExactCopy(input.payload);
    CONFIG_MSG_T config;
    static_cast<void>(CMsgHandle::GetInstance()->ParseReportConfigMsg(payload.get(), &config, input.macText,
                                                                      static_cast<int>(input.payload.size()),
                                                                      input.encoding, fuzz_payload::KnownDevices()));
    auto packet = std::make_unique<MSG_PACKET_T>();
    if (fuzz_payload::FillPacket(input, *packet)) {
        static_cast<void>(CProtoCodec::GetInstance()->ParseReportConfigMsg(
            packet.get(), &config, input.macText, fuzz_payload::ClaimedLength(input), input.encoding,
            fuzz_payload::KnownDevices()));
    }
    // The parsers' results are ignored; only crashes or sanitizer reports count as findings.
    return 0;
}
