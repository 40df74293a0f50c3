#pragma once
// Hand-built little-endian byte streams for record tests, written field by
// field so that the expected bytes never come from the code under test.
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

class ZByteBuilder {
public:
    ZByteBuilder& U8(uint8_t v) {
        m_bytes.push_back(v);
        return *this;
    }
    ZByteBuilder& U16(uint16_t v) {
        for (int i = 0; i < 2; ++i) m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    ZByteBuilder& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    ZByteBuilder& F32(float v) { return U32(std::bit_cast<uint32_t>(v)); }
    ZByteBuilder& F32s(std::initializer_list<float> vs) {
        for (float v : vs) F32(v);
        return *this;
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    operator const std::vector<uint8_t>&() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};
