#pragma once

#include <cstdint>
#include <string>

#include "protocol/msg_records.h"

class CKeySearch;

// Builds the XML payloads the tool sends and parses the ones devices send.
// Builders write the text into `output` (zeroing `capacity` bytes first),
// encrypt it in place (mode 2 or 3) and set `*outputLength` to the encrypted
// length. They return -1, leaving `output` alone, for a null argument, a
// mode other than 2 or 3, a record field that is not terminated within its
// width, or a text whose encrypted form (with its trailing zero byte) would
// not fit `capacity`; otherwise 0.
// Parsers take `payloadLength` readable and writable bytes, decrypt them in
// place when the rules of each message say so, and fill the zeroed record;
// they return 0, or -1 with an Error log line. A text that does not fit its
// field leaves the field empty. The parsers of messages sealed with a
// device's key take `keySearch`: when `macText`'s key does not open the
// payload, the known devices' keys are tried (null: none are). Stateless;
// callable from any thread.
class CMsgHandle {
public:
    static CMsgHandle* GetInstance();

    // Discovery: both directions use the key of the broadcast key text.
    [[nodiscard]] int BuildDiscoverMsg(uint8_t* output, int capacity, const DISCOVER_MSG_T* msg, int* outputLength,
                                       int mode);
    [[nodiscard]] int ParseDiscoverAckMsg(uint8_t* payload, DISCOVER_ACK_T* out, int payloadLength, int encoding);

    // Configuration. `macText` names the device whose key is used.
    [[nodiscard]] int BuildRequestConfigMsg(uint8_t* output, int capacity, const CONFIG_MSG_T* msg, int* outputLength,
                                            std::wstring macText, int mode);
    [[nodiscard]] int BuildUpdateConfigMsg(uint8_t* output, int capacity, const CONFIG_MSG_T* msg, int* outputLength,
                                           std::wstring macText, int mode);
    [[nodiscard]] int ParseReportConfigMsg(uint8_t* payload, CONFIG_MSG_T* out, std::wstring macText, int payloadLength,
                                           int encoding, CKeySearch* keySearch);
    [[nodiscard]] int ParseAckMsg(uint8_t* payload, ACK_MSG_T* out, std::wstring macText, int payloadLength,
                                  int encoding, CKeySearch* keySearch);

    // Authentication and remote control.
    [[nodiscard]] int BuildRequestAuthenticate(uint8_t* output, int capacity, const AUTHENTICATE_MSG_T* msg,
                                               int* outputLength, std::wstring macText, int mode);
    [[nodiscard]] int BuildRemoteControlMsg(uint8_t* output, int capacity, const REMOTE_CONTROL_MSG_T* msg,
                                            int* outputLength, std::wstring macText, int mode);
    [[nodiscard]] int ParseAuthenticateAck(uint8_t* payload, COMMON_ACK_T* out, std::wstring macText, int payloadLength,
                                           CKeySearch* keySearch);

private:
    CMsgHandle() = default;
    CMsgHandle(const CMsgHandle&) = delete;
    CMsgHandle& operator=(const CMsgHandle&) = delete;
};
