/*
 * Writes and reads 8- and 16-bit values at a moving position in a caller's buffer, in big- or
 * little-endian order. Each call first asks Fits. Once a call finds too few bytes left, m_ok
 * latches false, so every later call fails too, even one that would fit. A caller can run a whole
 * sequence and check Ok() once at the end.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// Bounds-checked access to a byte buffer with explicit byte order. Every
// operation past the end fails (and leaves the buffer alone) instead of
// touching memory outside it; Ok() tells whether all operations fitted.

class ByteWriter {
public:
    // A null buffer gets size 0, so every write fails instead of touching null.
    ByteWriter(uint8_t* data, size_t size) : m_data(data), m_size(data == nullptr ? 0 : size) {}

    bool PutU8(uint8_t value) {
        if (!Fits(1)) return false;
        m_data[m_pos++] = value;
        return true;
    }
    bool PutU16BE(uint16_t value) {
        if (!Fits(2)) return false;
        m_data[m_pos++] = static_cast<uint8_t>(value >> 8);
        m_data[m_pos++] = static_cast<uint8_t>(value & 0xFF);
        return true;
    }
    bool PutU16LE(uint16_t value) {
        if (!Fits(2)) return false;
        m_data[m_pos++] = static_cast<uint8_t>(value & 0xFF);
        m_data[m_pos++] = static_cast<uint8_t>(value >> 8);
        return true;
    }
    // The skipped bytes keep whatever they held.
    bool Skip(size_t count) {
        if (!Fits(count)) return false;
        m_pos += count;
        return true;
    }
    size_t Position() const { return m_pos; }
    bool Ok() const { return m_ok; }

private:
    bool Fits(size_t count) {
        // m_pos never passes m_size, so m_size - m_pos cannot wrap. Comparing count with the
        // remainder, not m_pos + count, also cannot overflow for a huge count such as SIZE_MAX.
        if (m_ok && count <= m_size - m_pos) return true;
        m_ok = false;
        return false;
    }
    uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(data == nullptr ? 0 : size) {}

    uint8_t GetU8() {
        // A failed read returns 0, which looks the same as a real zero byte; only Ok() tells them
        // apart.
        if (!Fits(1)) return 0;
        return m_data[m_pos++];
    }
    uint16_t GetU16BE() {
        if (!Fits(2)) return 0;
        // Example: bytes 0x12 0x34 read as 0x1234 here and as 0x3412 in GetU16LE.
        const uint16_t value = static_cast<uint16_t>((m_data[m_pos] << 8) | m_data[m_pos + 1]);
        m_pos += 2;
        return value;
    }
    uint16_t GetU16LE() {
        if (!Fits(2)) return 0;
        const uint16_t value = static_cast<uint16_t>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
        m_pos += 2;
        return value;
    }
    size_t Position() const { return m_pos; }
    bool Ok() const { return m_ok; }

private:
    bool Fits(size_t count) {
        if (m_ok && count <= m_size - m_pos) return true;
        m_ok = false;
        return false;
    }
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};
