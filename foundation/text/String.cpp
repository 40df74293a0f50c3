/*
 * Implements a string that keeps its text in a small buffer inside the object or in a heap block,
 * with length and capacity beside it. A null buffer means no text at all, which several methods
 * keep apart from an empty text. Growing runs in a fixed order: choose a capacity, get a block,
 * copy, and just then release the old block, because the source may be part of the string itself.
 * The number parsers share one scanner that saturates at 32 bits. The formatter walks a
 * printf-like format, takes its arguments from a list of typed words and appends the result piece
 * by piece.
 */
#include "foundation/text/String.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "foundation/text/CLocale.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

namespace {

bool IsAsciiSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Copies n characters with the rules of strncpy (stop at a NUL in src, fill
// the rest with NULs); src may overlap dst.
void CopyPadded(char* dst, const char* src, int32_t n) {
    // Measured before the move, which may overwrite src when the two overlap.
    const size_t k = strnlen(src, static_cast<size_t>(n));
    std::memmove(dst, src, k);
    std::memset(dst + k, 0, static_cast<size_t>(n) - k);
}

// Reads a decimal integer the way "%ld" / "%lu" read one with a 32-bit long:
// leading white space, an optional sign, at least one digit. Signed values
// saturate at the int32 range; unsigned ones saturate at the uint32 range and
// a minus sign negates modulo 2^32.
bool ScanDecimal(const char* text, bool isSigned, uint32_t& out) {
    const char* p = text;
    while (IsAsciiSpace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    if (*p < '0' || *p > '9') return false;
    uint64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // The cap of 2^40 lies above both 32-bit ranges, so saturation still comes out right, and
        // 2^40 * 10 + 9 fits in 64 bits however many digits follow.
        magnitude = std::min<uint64_t>(magnitude * 10 + static_cast<uint64_t>(*p - '0'), uint64_t{1} << 40);
    }
    if (isSigned) {
        int64_t v = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
        // "-3000000000" ends up as -2147483648.
        v = std::clamp<int64_t>(v, INT32_MIN, INT32_MAX);
        out = static_cast<uint32_t>(static_cast<int32_t>(v));
    } else if (magnitude > UINT32_MAX) {
        // Tested before the sign is applied: "-1" gives 4294967295 through the negation below, and
        // "-4294967296" gives the same value through saturation.
        out = UINT32_MAX;
    } else {
        const uint32_t m = static_cast<uint32_t>(magnitude);
        out = negative ? 0u - m : m;
    }
    return true;
}

}  // namespace

int32_t cstr_length(const char* text) {
    // One below INT32_MAX, so that adding 1 for the terminator still fits an int32. Null counts as
    // length 0.
    return text ? static_cast<int32_t>(std::min<size_t>(std::strlen(text), INT32_MAX - 1)) : 0;
}

// Null sorts before any text, the empty one included, and two nulls are equal. strcmp promises
// just a sign, so its answer is reduced to -1, 0 or 1.
int32_t compare_cstr(const char* a, const char* b) {
    if (a == b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    const int order = std::strcmp(a, b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

CZString::CZString(const CZString& other) {
    if (other.m_buffer) Assign(other.m_buffer, other.m_length);
}

CZString::CZString(CZString&& other) noexcept {
    TakeFrom(other);
}

CZString& CZString::operator=(const CZString& other) {
    if (this == &other) return *this;
    if (other.m_buffer) {
        Assign(other.m_buffer, other.m_length);
    } else {
        Free();
    }
    return *this;
}

CZString& CZString::operator=(CZString&& other) noexcept {
    // Without this test a self-move would free the text before taking it.
    if (this == &other) return *this;
    Free();
    TakeFrom(other);
    return *this;
}

// Overwrites m_buffer without releasing it, so the caller must hold no block at this point. A heap
// block changes owner. Text in the small buffer has to be copied, since that buffer is part of
// other. Afterwards other has no text.
void CZString::TakeFrom(CZString& other) {
    m_capacity = other.m_capacity;
    m_length = other.m_length;
    if (other.m_buffer == other.m_small) {
        std::memcpy(m_small, other.m_small, static_cast<size_t>(m_length) + 1);
        m_buffer = m_small;
    } else {
        m_buffer = other.m_buffer;
    }
    other.m_capacity = other.m_length = 0;
    other.m_buffer = nullptr;
}

// Hands out storage and changes no member: the caller copies into it, releases the old block and
// then stores pointer and capacity.
char* CZString::NewBlock(int32_t capacity) {
    // Only a string without a buffer asks for a first one this small (every
    // buffer holds at least kSmallCapacity bytes), so the small one is free.
    if (capacity <= kSmallCapacity && m_buffer != m_small) return m_small;
    return new char[static_cast<size_t>(capacity)];
}

void CZString::ReleaseBlock(char* block) {
    // A null block may be passed too, as delete[] ignores it.
    if (block != m_small) delete[] block;
}

void CZString::Free() {
    ReleaseBlock(m_buffer);
    m_buffer = nullptr;
    m_capacity = 0;
    m_length = 0;
}

// Answers the present capacity when s fits, otherwise at least 32 bytes more than now, so that
// appending single characters does not reallocate each time. From capacity 40, s = 41 gives 72 and
// s = 100 gives 100. The sum is made in 64 bits to avoid overflow near INT32_MAX.
int32_t CZString::GrowCapacity(int32_t s) const {
    if (m_capacity >= s) return m_capacity;
    const int64_t grown = static_cast<int64_t>(m_capacity) + 32;
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(s, grown), INT32_MAX));
}

// Keeps the block for reuse, unlike Free. A string without a buffer stays without one.
void CZString::SetEmpty() {
    if (m_buffer) m_buffer[0] = '\0';
    m_length = 0;
}

// Moves the text with its terminator into a block of the given capacity, which must exceed
// m_length. A string that had no buffer becomes an empty text.
void CZString::Regrow(int32_t capacity) {
    char* fresh = NewBlock(capacity);
    if (m_buffer)
        std::memcpy(fresh, m_buffer, static_cast<size_t>(m_length) + 1);
    else
        fresh[0] = '\0';
    ReleaseBlock(m_buffer);
    m_buffer = fresh;
    m_capacity = capacity;
}

// Null p drops the buffer, while a non-null p with n of 0 or less gives an empty text.
void CZString::Assign(const char* p, int32_t n) {
    if (!p) {
        Free();
        return;
    }
    n = std::max(n, 0);
    const int32_t needed = GrowCapacity(n + 1);
    if (m_capacity < needed) {
        // The old text is not kept, but p may point into it: copy before releasing.
        char* fresh = NewBlock(needed);
        CopyPadded(fresh, p, n);
        ReleaseBlock(m_buffer);
        m_buffer = fresh;
        m_capacity = needed;
    } else {
        CopyPadded(m_buffer, p, n);
    }
    m_buffer[n] = '\0';
    // The length is n even when p ended earlier: "ab" with n = 4 gives length 4, the last two
    // characters being NULs.
    m_length = n;
}

void CZString::AssignCStr(const char* text) {
    if (!text) {
        Free();
        return;
    }
    // Assign (text, strlen (text)) with nothing to pad: the text holds no
    // NUL before its end, so it is copied as it is.
    const int32_t n = cstr_length(text);
    // A short text into the string's own small buffer (or into none yet,
    // which then becomes it): the capacity that GrowCapacity would give.
    if (n < kSmallCapacity && (m_buffer ? m_buffer == m_small && n < m_capacity : m_capacity == 0)) {
        // memmove, because text may point into the small buffer itself.
        std::memmove(m_small, text, static_cast<size_t>(n));
        m_small[n] = '\0';
        m_buffer = m_small;
        if (m_capacity == 0) m_capacity = kSmallCapacity;
        m_length = n;
        return;
    }
    const int32_t needed = GrowCapacity(n + 1);
    if (m_capacity < needed) {
        // text may point into the old buffer: copy before releasing.
        char* fresh = NewBlock(needed);
        std::memcpy(fresh, text, static_cast<size_t>(n));
        ReleaseBlock(m_buffer);
        m_buffer = fresh;
        m_capacity = needed;
    } else {
        std::memmove(m_buffer, text, static_cast<size_t>(n));
    }
    m_buffer[n] = '\0';
    m_length = n;
}

void CZString::AssignPrefix(const char* text, int32_t n) {
    if (!text) {
        Free();
        return;
    }
    // Limited to the real length, so a large n does not pad with NULs as a direct Assign would.
    Assign(text, std::min(n, cstr_length(text)));
}

// Takes the characters from start up to but not including end. A negative end counts from the end
// of src, a negative start becomes 0. For "abcdef", start 1 and end -2, end becomes 4 and the
// result is "bcd".
void CZString::AssignSubstring(const char* src, int32_t start, int32_t end) {
    const int32_t L = cstr_length(src);
    if (end < 0) end += L;
    if (end >= L) end = L;
    if (start <= 0) start = 0;
    if (L > 0 && start < L && start < end) {
        Assign(src + start, end - start);
    } else {
        SetEmpty();
    }
}

// Here a negative start counts from the end and the third argument is a count: "abcdef" with start
// -3 and count 2 gives "de". A start still negative after adding the length becomes 0.
void CZString::AssignSubstr(const char* src, int32_t start, int32_t count) {
    const int32_t L = cstr_length(src);
    if (start < 0) start = std::max(start + L, 0);
    if (start >= L) start = L;
    if (count < 0) count = 0;
    // start is at most L by now, so the remainder cannot be negative.
    count = std::min(count, L - start);
    if (L > 0 && start < L && count > 0) {
        Assign(src + start, count);
    } else {
        SetEmpty();
    }
}

void CZString::SetLong(int32_t v) {
    SetEmpty();
    AppendLong(v);
}

void CZString::Append(const char* p, int32_t n) {
    // Appending nothing leaves a string without a buffer as it is; no empty text is created.
    if (!p || n <= 0) return;
    const int32_t newLength = m_length + n;
    const int32_t needed = GrowCapacity(newLength + 1);
    if (m_buffer && m_capacity >= newLength + 1) {
        CopyPadded(m_buffer + m_length, p, n);
    } else {
        // p may point into the old buffer: it is released only after the copy.
        char* fresh = NewBlock(needed);
        if (m_buffer) std::memcpy(fresh, m_buffer, static_cast<size_t>(m_length));
        CopyPadded(fresh + m_length, p, n);
        ReleaseBlock(m_buffer);
        m_buffer = fresh;
        m_capacity = needed;
    }
    m_buffer[newLength] = '\0';
    m_length = newLength;
}

void CZString::AppendCStr(const char* text) {
    if (text) Append(text, cstr_length(text));
}

void CZString::AppendPrefix(const char* text, int32_t n) {
    if (text) Append(text, std::min(n, cstr_length(text)));
}

void CZString::AppendLong(int32_t v) {
    char digits[16];
    // The longest result, "-2147483648", has 11 characters, so it fits with its terminator.
    const int n = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(v));
    Append(digits, n);
}

void CZString::AppendInt64(int64_t v) {
    char digits[32];
    const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(v));
    Append(digits, n);
}

void CZString::PushChar(char c) {
    // The quick path needs room for the character and the terminator after it; otherwise
    // AppendChar grows the buffer.
    if (m_buffer && m_length + 1 < m_capacity) {
        m_buffer[m_length] = c;
        // A NUL is written but not counted, so pushing one leaves the text unchanged.
        if (c != '\0') m_buffer[++m_length] = '\0';
    } else {
        AppendChar(c);
    }
}

void CZString::AppendChar(char c) {
    const int32_t needed = GrowCapacity(m_length + 2);
    if (!m_buffer || m_capacity < m_length + 2) Regrow(needed);
    m_buffer[m_length] = c;
    if (c != '\0') m_buffer[++m_length] = '\0';
}

// Makes room for n characters and the terminator and keeps the text. A string without a buffer
// gets one and becomes an empty text.
void CZString::Reserve(int32_t n) {
    const int32_t needed = GrowCapacity(n + 1);
    if (!m_buffer || m_capacity < needed) Regrow(needed);
}

void CZString::ReplaceChar(char from, char to) {
    for (int32_t i = 0; i < m_length; ++i)
        if (m_buffer[i] == from) m_buffer[i] = to;
}

void CZString::ToLower() {
    for (int32_t i = 0; i < m_length; ++i)
        if (m_buffer[i] >= 'A' && m_buffer[i] <= 'Z') m_buffer[i] = static_cast<char>(m_buffer[i] + 32);
}

void CZString::ToUpper() {
    for (int32_t i = 0; i < m_length; ++i)
        if (m_buffer[i] >= 'a' && m_buffer[i] <= 'z') m_buffer[i] = static_cast<char>(m_buffer[i] - 32);
}

// Text made of white space alone ends as an empty text: first reaches m_length, last stops at
// first and nothing is moved.
void CZString::Trim() {
    if (!m_buffer) return;
    int32_t first = 0;
    while (first < m_length && IsAsciiSpace(static_cast<unsigned char>(m_buffer[first]))) ++first;
    int32_t last = m_length;
    while (last > first && IsAsciiSpace(static_cast<unsigned char>(m_buffer[last - 1]))) --last;
    std::memmove(m_buffer, m_buffer + first, static_cast<size_t>(last - first));
    m_length = last - first;
    m_buffer[m_length] = '\0';
}

void CZString::TrimRight() {
    if (!m_buffer) return;
    while (m_length > 0 && IsAsciiSpace(static_cast<unsigned char>(m_buffer[m_length - 1]))) --m_length;
    m_buffer[m_length] = '\0';
}

void CZString::ReplaceAll(const char* find, const char* repl) {
    if (!find || !*find || m_length == 0 || find == repl) return;
    if (!repl) repl = "";
    // Without a hit the buffer stays untouched and no copies are made.
    if (!std::strstr(GetText(), find)) return;
    // All three texts are copied first, since find and repl may point into this string, which is
    // rebuilt in place below.
    const std::string source(GetText(), static_cast<size_t>(m_length));
    const std::string needle(find);
    const std::string replacement(repl);
    AssignCStr("");
    size_t from = 0;
    for (size_t hit = source.find(needle); hit != std::string::npos; hit = source.find(needle, from)) {
        Append(source.data() + from, static_cast<int32_t>(hit - from));
        Append(replacement.data(), static_cast<int32_t>(replacement.size()));
        // The search goes on behind the hit in the copied source, so inserted text is not searched
        // again: "aaa" with "aa" replaced by "b" gives "ba".
        from = hit + needle.size();
    }
    Append(source.data() + from, static_cast<int32_t>(source.size() - from));
}

const char* CZString::Find(const char* needle) const {
    // A string of length 0 answers its own text whatever the needle is, where IndexOf answers -1
    // for a needle that is not empty.
    if (m_length == 0 || !needle || !*needle) return GetText();
    return std::strstr(m_buffer, needle);
}

int32_t CZString::IndexOf(const char* needle, int32_t start) const {
    // A start outside the text is moved to its nearest end. An empty needle is then found right
    // there.
    start = std::clamp(start, 0, m_length);
    if (!needle || !*needle) return start;
    if (m_length == 0) return -1;
    const char* hit = std::strstr(m_buffer + start, needle);
    // The index counts from the beginning of the text, not from start.
    return hit ? static_cast<int32_t>(hit - m_buffer) : -1;
}

// Searches backwards; pos is the last index at which a hit may begin. In "abcabc" the needle "abc"
// is found at 3 for pos 4 and at 0 for pos 2. A needle longer than the text makes the first index
// negative, so the loop does not run.
int32_t CZString::LastIndexOf(const char* needle, int32_t pos) const {
    pos = std::clamp(pos, 0, m_length);
    if (!needle || !*needle) return pos;
    if (m_length == 0) return -1;
    const int32_t n = cstr_length(needle);
    for (int32_t i = std::min(pos, m_length - n); i >= 0; --i) {
        if (std::memcmp(m_buffer + i, needle, static_cast<size_t>(n)) == 0) return i;
    }
    return -1;
}

bool CZString::EqualsCStr(const char* text) const {
    // Also makes two nulls equal. A null on just one side differs from any text, even the empty
    // one.
    if (m_buffer == text) return true;
    if (!m_buffer || !text) return false;
    return std::strcmp(m_buffer, text) == 0;
}

uint32_t CZString::ParseULong() const {
    uint32_t v = 0;
    // The length test keeps a null buffer away from the scanner. Text without a number gives 0,
    // the same as "0"; ParseLong tells the two apart.
    if (m_length == 0 || !ScanDecimal(m_buffer, false, v)) return 0;
    return v;
}

bool CZString::ParseLong(int32_t& out) const {
    uint32_t v = 0;
    if (m_length == 0 || !ScanDecimal(m_buffer, true, v)) return false;
    out = static_cast<int32_t>(v);
    return true;
}

int32_t CZString::WriteToStream(CZOStream& stream) const {
    return stream.WriteString(GetText());
}

int32_t CZString::ReadFromStream(CZIStream& stream) {
    const char* text = nullptr;
    int32_t length = 0;
    const int32_t result = stream.ReadString(text, length);
    // On failure the old text stays.
    if (result != zr::kOk) return result;
    if (text) {
        Assign(text, length);
    } else {
        Free();
    }
    return result;
}

// ---------------------------------------------------------------------------
// Formatter

namespace {

// Hands out the arguments in order. A word of the wrong kind, or a missing one, answers false and
// is not passed over.
class WordReader {
public:
    explicit WordReader(std::span<const ZFormatWord> words) : m_words(words) {}
    bool Int(uint32_t& out) {
        if (m_next >= m_words.size() || m_words[m_next].kind != ZFormatWord::Kind::Int) return false;
        out = m_words[m_next++].value;
        return true;
    }
    bool Int64(uint64_t& out) {
        uint32_t lo = 0, hi = 0;
        // A 64-bit value takes two Int words, the low half first.
        if (!Int(lo) || !Int(hi)) return false;
        out = (static_cast<uint64_t>(hi) << 32) | lo;
        return true;
    }
    bool Text(const char*& out) {
        if (m_next >= m_words.size() || m_words[m_next].kind != ZFormatWord::Kind::Text) return false;
        out = m_words[m_next++].text;
        return true;
    }

private:
    std::span<const ZFormatWord> m_words;
    size_t m_next = 0;
};

constexpr int kPieceLimit = 1024;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <typename T>
int PrintPiece(char (&piece)[kPieceLimit], const std::string& spec, T value) {
    // Must live until snprintf has returned, so that the number is printed inside this scope.
    CZCLocaleScope cLocale;
    return std::snprintf(piece, kPieceLimit, spec.c_str(), value);
}
#pragma GCC diagnostic pop

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Clears the string first, so neither format nor a text argument may lie in its own buffer. On
// false the text built up to that point remains.
bool CZString::FormatArgs(const char* format, int32_t formatLength, std::span<const ZFormatWord> args) {
    SetEmpty();
    if (!format) return false;
    if (formatLength < 1) return true;
    Reserve(formatLength);

    WordReader words(args);
    char piece[kPieceLimit];
    int32_t i = 0;
    // Reads as NUL beyond formatLength, so format needs no terminator of its own.
    const auto at = [&](int32_t k) { return k < formatLength ? format[k] : '\0'; };
    while (i < formatLength) {
        const char c = format[i++];
        if (c != '%') {
            PushChar(c);
            continue;
        }
        std::string spec = "%";  // what the C library is given
        bool leftJustify = false, zeroPad = false, hasWidth = false, hasPrecision = false;
        uint32_t width = 0, precision = 0;
        for (char f = at(i); i < formatLength && (f == '-' || f == ' ' || f == '#' || f == '+');
             f = at(++i)) {
            spec += f;
            if (f == '-') leftJustify = true;
        }
        if (i < formatLength && IsDigit(at(i))) {
            hasWidth = true;
            // Matters for %s alone, which is padded by hand below. For the other conversions the
            // '0' reaches the C library as part of spec.
            zeroPad = at(i) == '0';
            for (; i < formatLength && IsDigit(at(i)); ++i) {
                spec += at(i);
                width = static_cast<uint32_t>(
                    std::min<uint64_t>(uint64_t{width} * 10 + (at(i) - '0'), INT32_MAX));
            }
        }
        if (i < formatLength && at(i) == '.') {
            // A point without digits means precision 0, so "%.s" yields nothing.
            hasPrecision = true;
            spec += '.';
            for (++i; i < formatLength && IsDigit(at(i)); ++i) {
                spec += at(i);
                precision = static_cast<uint32_t>(
                    std::min<uint64_t>(uint64_t{precision} * 10 + (at(i) - '0'), INT32_MAX));
            }
        }
        std::string length;
        while (i < formatLength && std::strchr("lhjtzqLI3264", at(i)) && at(i) != '\0') length += format[i++];
        // Any other size prefix, such as "h" or "I64", fails the whole format.
        if (!length.empty() && length != "l" && length != "ll") return false;
        // The format ended inside a conversion, as in "50%".
        if (i >= formatLength) return false;
        const char conversion = format[i++];

        int produced = 0;
        switch (conversion) {
            case 'a':
            case 'A':
            case 'e':
            case 'E':
            case 'f':
            case 'g':
            case 'G': {
                uint64_t bits = 0;
                if (!length.empty() || !words.Int64(bits)) return false;
                double d;
                // The two words carry the bit pattern of the double, so it is copied, not
                // converted.
                std::memcpy(&d, &bits, sizeof d);
                produced = PrintPiece(piece, spec + conversion, d);
                break;
            }
            case 'd':
            case 'i':
            case 'o':
            case 'u':
            case 'x':
            case 'X': {
                const bool isSigned = conversion == 'd' || conversion == 'i';
                // "ll" uses up two words, the plain form and "l" one. Reading the wrong number
                // would shift all later arguments.
                if (length == "ll") {
                    uint64_t v = 0;
                    if (!words.Int64(v)) return false;
                    produced =
                        isSigned
                            ? PrintPiece(piece, spec + "ll" + conversion, static_cast<long long>(v))
                            : PrintPiece(piece, spec + "ll" + conversion, static_cast<unsigned long long>(v));
                } else {
                    // "l" is a 32-bit long in this format's world: the C library gets a plain int.
                    uint32_t v = 0;
                    if (!words.Int(v)) return false;
                    produced = isSigned ? PrintPiece(piece, spec + conversion,
                                                     static_cast<int>(static_cast<int32_t>(v)))
                                        : PrintPiece(piece, spec + conversion, static_cast<unsigned>(v));
                }
                break;
            }
            case 'c': {
                uint32_t v = 0;
                if (!length.empty() || !words.Int(v)) return false;
                if (v == 0) return true;  // a zero character ends the text
                produced = PrintPiece(piece, spec + conversion, static_cast<int>(v));
                break;
            }
            // Built by hand and not through piece, so a text may be longer than kPieceLimit.
            // "%-6.3s" with "abcdef" has count 3 and pad 3 and gives "abc" and three blanks;
            // "%05s" with "ab" gives "000ab".
            case 's': {
                const char* text = nullptr;
                if (!length.empty() || !words.Text(text)) return false;
                if (!text) text = "(null)";
                size_t count = std::strlen(text);
                if (hasPrecision) count = std::min<size_t>(count, precision);
                const size_t pad = hasWidth && width > count ? width - count : 0;
                // Checked in 64 bits before anything is added, so that the new length stays below
                // INT32_MAX.
                if (static_cast<uint64_t>(m_length) + count + pad >= INT32_MAX) return false;
                const char padChar = zeroPad && !leftJustify ? '0' : ' ';
                if (!leftJustify)
                    for (size_t k = 0; k < pad; ++k) PushChar(padChar);
                Append(text, static_cast<int32_t>(count));
                if (leftJustify)
                    for (size_t k = 0; k < pad; ++k) PushChar(padChar);
                // The text is already appended, so the common step after the switch is skipped.
                continue;
            }
            case '\0':
            case '*':
            case 'C':
            case 'D':
            case 'F':
            case 'O':
            case 'S':
            case 'U':
            case 'n':
            case 'p':
                return false;
            default:
                // No argument: "%%" gives "%".
                produced = PrintPiece(piece, spec + conversion, 0);
                break;
        }
        // snprintf answers the length the full text would have, so a piece of more than 1023
        // characters, such as "%2000d" asks for, fails and is not cut short.
        if (produced < 0 || produced > kPieceLimit - 1) return false;
        Append(piece, produced);
    }
    return true;
}
