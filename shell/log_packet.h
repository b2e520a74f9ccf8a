#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Wire layout of one log datagram: BE BF, level (16-bit little-endian),
// a 16-character UTF-16LE tag field, then the line in UTF-16LE without terminator.
constexpr uint8_t LOG_MAGIC_1 = 0xBE;
constexpr uint8_t LOG_MAGIC_2 = 0xBF;
constexpr size_t LOG_TAG_CHARS = 16;
constexpr size_t LOG_TEXT_CHARS = 512;
constexpr size_t LOG_HEADER_BYTES = 4 + 2 * LOG_TAG_CHARS;  // 36
constexpr size_t LOG_MAX_LINE_CHARS = LOG_TEXT_CHARS - 1;   // 511
constexpr size_t LOG_MAX_PACKET_BYTES = LOG_HEADER_BYTES + 2 * LOG_MAX_LINE_CHARS;
constexpr const wchar_t* LOG_APP_TAG = L"Fennick";

struct LOG_PACKET_T {
    uint16_t level = 0;
    std::wstring tag;
    std::wstring text;
};

// Writes the datagram for one line into `out` (at most LOG_MAX_PACKET_BYTES);
// a line of 512 characters or more is cut to 511. Returns the byte count.
size_t EncodeLogPacket(int level, const std::wstring& line, uint8_t* out, size_t capacity);

// Reads a datagram back; false with a reason for anything that is not one.
bool DecodeLogPacket(const uint8_t* data, size_t length, LOG_PACKET_T& out, std::string& reason);
