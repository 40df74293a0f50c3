#pragma once
// CZBase64Encoder: standard base64 (RFC 4648 alphabet, '=' padding) in lines
// of 76 characters ended by CR LF, the form page script receives rendered
// JPEG images in.
#include <cstddef>
#include <cstdint>
#include <memory>

class CZBase64Encoder {
public:
    // Encodes count bytes into the encoder's own buffer. text stays valid
    // until the next Encode or the encoder's end; length excludes the
    // terminating NUL. Every complete 3-byte group gives 4 characters, and
    // CR LF follows every 76 characters of complete groups (also after the
    // last one); a final 1- or 2-byte group gives "xx==" or "xxx=" with no
    // line break after it. Answers 7.
    [[nodiscard]] int32_t Encode(const void* data, size_t count, const char*& text, size_t& length);

    // Replaces the output buffer by a zero-filled one of n bytes.
    void AllocOutput(size_t n);
    void FreeOutput();

private:
    std::unique_ptr<char[]> m_output;
    size_t m_outputSize = 0;
};
