/*
 * Encodes and decodes the log datagram. EncodeLogPacket converts the line to UTF-16 units, cuts it
 * to LOG_MAX_LINE_CHARS, and writes the magic bytes, the level, the tag field and the text as
 * little-endian 16-bit units. DecodeLogPacket checks length, magic and parity before it reads the
 * same fields back. Any packet EncodeLogPacket writes passes those checks.
 */
#include "shell/log_packet.h"

#include <algorithm>
#include <cwchar>

#include "shell/text_helpers.h"

namespace {

// Writes one UTF-16 unit low byte first and advances pos by two.
void PutUnit(uint8_t* out, size_t& pos, uint16_t unit) {
    out[pos++] = static_cast<uint8_t>(unit & 0xFF);
    out[pos++] = static_cast<uint8_t>(unit >> 8);
}

}  // namespace

size_t EncodeLogPacket(int level, const std::wstring& line, uint8_t* out, size_t capacity) {
    std::vector<uint16_t> units = ToUtf16Units(line);
    if (units.size() > LOG_MAX_LINE_CHARS) {
        units.resize(LOG_MAX_LINE_CHARS);
        // Never end on the first half of a pair.
        if (units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
    }
    // A 10-unit line needs 36 + 20 = 56 bytes; with less capacity nothing is written and 0 is
    // returned.
    const size_t total = LOG_HEADER_BYTES + 2 * units.size();
    if (out == nullptr || capacity < total) return 0;
    size_t pos = 0;
    out[pos++] = LOG_MAGIC_1;
    out[pos++] = LOG_MAGIC_2;
    out[pos++] = static_cast<uint8_t>(level & 0xFF);
    out[pos++] = static_cast<uint8_t>((level >> 8) & 0xFF);
    // Tag field: the tag, its terminator, zeros after it.
    const size_t tagChars = std::min(wcslen(LOG_APP_TAG), LOG_TAG_CHARS - 1);
    for (size_t i = 0; i < LOG_TAG_CHARS; ++i) {
        PutUnit(out, pos, i < tagChars ? static_cast<uint16_t>(LOG_APP_TAG[i]) : 0);
    }
    for (uint16_t unit : units) PutUnit(out, pos, unit);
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
    // The level is read back as an unsigned 16-bit number, so an encoded -1 decodes as 65535.
    out.level = static_cast<uint16_t>(data[2] | (data[3] << 8));
    out.tag.clear();
    for (size_t i = 0; i < LOG_TAG_CHARS; ++i) {
        const wchar_t c = static_cast<wchar_t>(data[4 + 2 * i] | (data[5 + 2 * i] << 8));
        // The tag ends at the first zero unit, while a field of 16 nonzero units is taken whole.
        if (c == L'\0') break;
        out.tag.push_back(c);
    }
    std::vector<uint16_t> units;
    units.reserve((length - LOG_HEADER_BYTES) / 2);
    for (size_t pos = LOG_HEADER_BYTES; pos < length; pos += 2) {
        units.push_back(static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8)));
    }
    out.text = FromUtf16Units(units);
    return true;
}
