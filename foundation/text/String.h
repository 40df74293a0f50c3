#pragma once
// CZString: owned 8-bit text (capacity, length, NUL-terminated buffer or none)
// with its own printf-style formatter.
//
// The formatter takes typed arguments and lays them out as a sequence of
// 32-bit words, the way a 32-bit variable-argument call would: an integer of
// up to 32 bits or a text pointer is one word, a 64-bit integer or a
// floating-point value (passed as double) is two. Each conversion consumes
// words by its own rule ("%lld" two, "%d" one, "%f" two), so "%ld" means a
// 32-bit value here as it did on the platform the stream format comes from.
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

class CZOStream;
class CZIStream;

// One argument word of the formatter: an integer word or a text pointer.
struct ZFormatWord {
    enum class Kind : uint8_t { Int, Text };
    Kind kind = Kind::Int;
    uint32_t value = 0;
    const char* text = nullptr;
};

namespace zformat_detail {
template <typename T>
inline constexpr bool kIsText =
    std::is_same_v<std::decay_t<T>, const char*> || std::is_same_v<std::decay_t<T>, char*> ||
    std::is_same_v<std::decay_t<T>, std::nullptr_t>;

template <typename T>
inline void Push(ZFormatWord*& out, const T& arg) {
    using U = std::decay_t<T>;
    if constexpr (kIsText<U>) {
        *out++ = ZFormatWord{ZFormatWord::Kind::Text, 0, arg};
    } else if constexpr (std::is_enum_v<U>) {
        Push(out, static_cast<std::underlying_type_t<U>>(arg));
    } else if constexpr (std::is_integral_v<U>) {
        if constexpr (sizeof(U) <= 4) {
            // Promotion as in a variable-argument call: sign- or zero-extend to 32 bits.
            using Wide = std::conditional_t<std::is_signed_v<U>, int32_t, uint32_t>;
            *out++ =
                ZFormatWord{ZFormatWord::Kind::Int, static_cast<uint32_t>(static_cast<Wide>(arg)), nullptr};
        } else {
            const uint64_t v = static_cast<uint64_t>(arg);
            *out++ = ZFormatWord{ZFormatWord::Kind::Int, static_cast<uint32_t>(v), nullptr};
            *out++ = ZFormatWord{ZFormatWord::Kind::Int, static_cast<uint32_t>(v >> 32), nullptr};
        }
    } else if constexpr (std::is_floating_point_v<U>) {
        uint64_t bits;
        const double d = static_cast<double>(arg);
        std::memcpy(&bits, &d, sizeof bits);
        *out++ = ZFormatWord{ZFormatWord::Kind::Int, static_cast<uint32_t>(bits), nullptr};
        *out++ = ZFormatWord{ZFormatWord::Kind::Int, static_cast<uint32_t>(bits >> 32), nullptr};
    } else {
        static_assert(kIsText<U>, "CZString::Format takes integers, floating-point values and C texts");
    }
}

template <typename T>
constexpr size_t WordsOf() {
    using U = std::decay_t<T>;
    if constexpr (std::is_enum_v<U>) {
        return WordsOf<std::underlying_type_t<U>>();
    } else if constexpr (std::is_floating_point_v<U>) {
        return 2;
    } else if constexpr (std::is_integral_v<U>) {
        return sizeof(U) > 4 ? 2 : 1;
    } else {
        return 1;
    }
}
}  // namespace zformat_detail

class CZString {
public:
    CZString() = default;
    explicit CZString(const char* text) { AssignCStr(text); }
    CZString(const CZString& other);
    CZString(CZString&& other) noexcept;
    CZString& operator=(const CZString& other);
    CZString& operator=(CZString&& other) noexcept;
    ~CZString() { Free(); }

    // Construction from the first min(n, strlen(text)) characters.
    void InitPrefix(const char* text, int32_t n) { AssignPrefix(text, n); }
    // Releases the buffer; capacity and length become 0.
    void Free();

    // The text: the buffer, or "" when there is none. Never null.
    const char* GetText() const { return m_buffer ? m_buffer : ""; }
    const char* c_str() const { return GetText(); }
    std::string_view View() const { return {GetText(), static_cast<size_t>(m_length)}; }
    int32_t GetLength() const { return m_length; }
    int32_t GetCapacity() const { return m_capacity; }
    bool HasBuffer() const { return m_buffer != nullptr; }
    bool IsEmpty() const { return m_length == 0; }
    char operator[](int32_t i) const { return GetText()[i]; }

    // The capacity to use for a needed size s (terminator included).
    int32_t GrowCapacity(int32_t s) const;

    // Setting text.
    void Assign(const char* p, int32_t n);
    void AssignCStr(const char* text);
    void AssignPrefix(const char* text, int32_t n);
    void AssignSubstring(const char* src, int32_t start, int32_t end);
    void AssignSubstr(const char* src, int32_t start, int32_t count);
    void SetLong(int32_t v);

    // Appending.
    void Append(const char* p, int32_t n);
    void AppendCStr(const char* text);
    void AppendPrefix(const char* text, int32_t n);
    void AppendLong(int32_t v);
    void AppendInt64(int64_t v);
    void PushChar(char c);
    void AppendChar(char c);
    void Reserve(int32_t n);

    // Changing in place (bytes 0-127 only are letters and white space).
    void ReplaceChar(char from, char to);
    void ToLower();
    void ToUpper();
    void Trim();
    void TrimRight();
    void ReplaceAll(const char* find, const char* repl);

    // Reading.
    const char* Find(const char* needle) const;
    int32_t IndexOf(const char* needle, int32_t start = 0) const;
    int32_t LastIndexOf(const char* needle, int32_t pos) const;
    bool EqualsCStr(const char* text) const;
    uint32_t ParseULong() const;
    bool ParseLong(int32_t& out) const;

    // Formatting: replaces the text by the formatted result; false on a null
    // format, an unsupported conversion or length modifier, a missing or
    // mistyped argument, or a piece longer than 1023 characters (the text
    // formatted before the failure stays).
    template <typename... Args>
    bool Format(const char* format, const Args&... args) {
        if (!format) {
            SetEmpty();
            return false;
        }
        return FormatWith(format, static_cast<int32_t>(std::strlen(format)), args...);
    }
    template <typename... Args>
    bool FormatString(const CZString& format, const Args&... args) {
        return FormatWith(format.GetText(), format.GetLength(), args...);
    }
    bool FormatArgs(const char* format, int32_t formatLength, std::span<const ZFormatWord> args);

    // Stream form: the text and one NUL.
    [[nodiscard]] int32_t WriteToStream(CZOStream& stream) const;
    [[nodiscard]] int32_t ReadFromStream(CZIStream& stream);

private:
    template <typename... Args>
    bool FormatWith(const char* format, int32_t length, const Args&... args) {
        constexpr size_t count = (size_t{0} + ... + zformat_detail::WordsOf<Args>());
        ZFormatWord words[count > 0 ? count : 1];
        [[maybe_unused]] ZFormatWord* out = words;
        (zformat_detail::Push(out, args), ...);
        return FormatArgs(format, length, std::span<const ZFormatWord>(words, count));
    }
    // Empties the text, keeping a held buffer.
    void SetEmpty();
    // Replaces the buffer by one of the given capacity holding the current text.
    void Regrow(int32_t capacity);
    // A block for a new buffer, and its release. A buffer of the first size
    // (kSmallCapacity) is the string's own small one, so that short texts
    // (entity names, most of what a stream holds) need no allocation; longer
    // ones come from the heap. Capacities and growth are the same either way.
    char* NewBlock(int32_t capacity);
    void ReleaseBlock(char* block);
    // Takes other's text (its buffer, or a copy of its small one); other
    // ends bufferless. This string holds no buffer on entry.
    void TakeFrom(CZString& other);

    static constexpr int32_t kSmallCapacity = 32;

    int32_t m_capacity = 0;
    int32_t m_length = 0;
    char* m_buffer = nullptr;
    char m_small[kSmallCapacity];
};

// Length of a NUL-terminated text; 0 for a null pointer.
int32_t cstr_length(const char* text);
// Byte-wise comparison of two NUL-terminated texts (unsigned bytes; a text
// that is a prefix of the other sorts first): -1, 0 or 1. The same pointer,
// two nulls included, is equal; a null pointer sorts before any text.
int32_t compare_cstr(const char* a, const char* b);
// Whether two texts are equal, a null pointer counting as the empty text.
inline bool ZSameText(const char* a, const char* b) {
    return std::string_view(a ? a : "") == std::string_view(b ? b : "");
}
