/*
 * Turns bytes into base64 text held in a buffer the encoder owns. Encode sizes that buffer through
 * AllocOutput, which drops the text of the call before, then writes the whole groups with their
 * line breaks and last the padded group. The NUL after the text is not written by the loop: it is
 * there because the buffer starts zero-filled.
 */
#include "foundation/streams/Base64Encoder.h"

#include "foundation/runtime/Result.h"

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 76;
}  // namespace

void CZBase64Encoder::AllocOutput(size_t n) {
    m_output = std::make_unique<char[]>(n);  // value-initialised: zero-filled
    m_outputSize = n;
}

void CZBase64Encoder::FreeOutput() {
    m_output.reset();
    m_outputSize = 0;
}

int32_t CZBase64Encoder::Encode(const void* data, size_t count, const char*& text, size_t& length) {
    const auto* in = static_cast<const uint8_t*>(data);
    if (!in) count = 0;
    // 4n/3 characters, two more per line, and room for the padded group and the NUL.
    const size_t chars = count / 3 * 4 + count % 3 * 4 / 3;
    // For 57 bytes chars is 76, so 76 + 2 + 10 = 88 are allocated and 78 used; the spare 10 cover
    // a padded group and the NUL.
    AllocOutput(chars + 2 * (chars / kLineLength) + 10);
    char* out = m_output.get();
    size_t n = 0;
    size_t onLine = 0;
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t v =
            static_cast<uint32_t>(in[i]) << 16 | static_cast<uint32_t>(in[i + 1]) << 8 | in[i + 2];
        out[n++] = kAlphabet[v >> 18 & 63];
        out[n++] = kAlphabet[v >> 12 & 63];
        out[n++] = kAlphabet[v >> 6 & 63];
        out[n++] = kAlphabet[v & 63];
        onLine += 4;
        if (onLine == kLineLength) {
            out[n++] = '\r';
            out[n++] = '\n';
            onLine = 0;
        }
    }
    if (const size_t rest = count - i; rest > 0) {
        // Missing bytes count as zero bits: the single byte 0x4D gives the indexes 19 and 16, so
        // "TQ==".
        const uint32_t v =
            static_cast<uint32_t>(in[i]) << 16 | (rest == 2 ? static_cast<uint32_t>(in[i + 1]) << 8 : 0);
        out[n++] = kAlphabet[v >> 18 & 63];
        out[n++] = kAlphabet[v >> 12 & 63];
        out[n++] = rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
        out[n++] = '=';
    }
    text = out;
    length = n;
    return zr::kOk;
}
