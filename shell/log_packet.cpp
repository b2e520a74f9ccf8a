#include "shell/log_packet.h"

#include <algorithm>
#include <cwchar>

namespace {

void PutUtf16(uint8_t* out, size_t& pos, wchar_t c) {
    // Characters outside the 16-bit range cannot travel in one code unit; the
    // viewer gets U+FFFD rather than a cut surrogate.
    const uint32_t unit = static_cast<uint32_t>(c) > 0xFFFF ? 0xFFFDu : static_cast<uint32_t>(c);
    out[pos++] = static_cast<uint8_t>(unit & 0xFF);
    out[pos++] = static_cast<uint8_t>(unit >> 8);
}

}  // namespace

size_t EncodeLogPacket(int level, const std::wstring& line, uint8_t* out, size_t capacity) {
    const size_t chars = std::min(line.size(), LOG_MAX_LINE_CHARS);
    const size_t total = LOG_HEADER_BYTES + 2 * chars;
    if (out == nullptr || capacity < total) return 0;
    size_t pos = 0;
    out[pos++] = LOG_MAGIC_1;
    out[pos++] = LOG_MAGIC_2;
    out[pos++] = static_cast<uint8_t>(level & 0xFF);
    out[pos++] = static_cast<uint8_t>((level >> 8) & 0xFF);
    // Tag field: the tag, its terminator, zeros after it.
    const size_t tagChars = std::min(wcslen(LOG_APP_TAG), LOG_TAG_CHARS - 1);
    for (size_t i = 0; i < LOG_TAG_CHARS; ++i) PutUtf16(out, pos, i < tagChars ? LOG_APP_TAG[i] : L'\0');
    for (size_t i = 0; i < chars; ++i) PutUtf16(out, pos, line[i]);
    return pos;
}

bool DecodeLogPacket(const uint8_t* data, size_t length, LOG_PACKET_T& out, std::string& reason) {
    if (data == nullptr || length < LOG_HEADER_BYTES) {
        reason = "too short (" + std::to_string(length) + " bytes)";
        return false;
    }
    if (data[0] != LOG_MAGIC_1 || data[1] != LOG_MAGIC_2) {
        reason = "bad magic";
        return false;
    }
    if ((length - LOG_HEADER_BYTES) % 2 != 0) {
        reason = "odd text length (" + std::to_string(length) + " bytes)";
        return false;
    }
    if (length > LOG_MAX_PACKET_BYTES) {
        reason = "too long (" + std::to_string(length) + " bytes)";
        return false;
    }
    out.level = static_cast<uint16_t>(data[2] | (data[3] << 8));
    out.tag.clear();
    for (size_t i = 0; i < LOG_TAG_CHARS; ++i) {
        const wchar_t c = static_cast<wchar_t>(data[4 + 2 * i] | (data[5 + 2 * i] << 8));
        if (c == L'\0') break;
        out.tag.push_back(c);
    }
    out.text.clear();
    for (size_t pos = LOG_HEADER_BYTES; pos < length; pos += 2) {
        out.text.push_back(static_cast<wchar_t>(data[pos] | (data[pos + 1] << 8)));
    }
    return true;
}
