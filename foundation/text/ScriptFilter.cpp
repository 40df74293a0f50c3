/*
 * Checks whether a text has the form of a script call, and builds the alert script that reports a
 * refused one. Both checks first narrow the text to a trimmed view without copying it. The looser
 * check then looks at just the closing parenthesis and the name, while the stricter one moves a
 * cursor through the name, the parenthesis and the literal arguments and demands that it stops
 * exactly at the end of the view. Null text counts as empty, so both checks refuse it.
 */
#include "foundation/text/ScriptFilter.h"

#include <string_view>

namespace {
// The range '\t' to '\r' is codes 9 to 13: tab, line feed, vertical tab, form feed and carriage
// return.
bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool IsLetter(char c) {
    return IsUpper(c) || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsNameStart(char c) {
    return IsUpper(c) || c == '_';
}
bool IsNameChar(char c) {
    return IsLetter(c) || IsDigit(c) || c == '_';
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Trimmed, without one trailing ';' and the white space before it.
std::string_view Prepare(const char* text) {
    std::string_view s = text ? text : "";
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    s = TrimRight(s);
    // One semicolon goes and no more: "F() ;" becomes "F()", but "F();;" becomes "F();", which
    // both checks refuse.
    if (!s.empty() && s.back() == ';') s = TrimRight(s.substr(0, s.size() - 1));
    return s;
}

bool IsValidName(std::string_view name) {
    // front() needs a character, so the empty name, as in "(1)", is refused first.
    if (name.empty() || !IsNameStart(name.front())) return false;
    for (const char c : name.substr(1))
        if (!IsNameChar(c)) return false;
    return true;
}

// A cursor over the prepared text for the literal-argument grammar.
class CallParser {
public:
    explicit CallParser(std::string_view s) : m_s(s) {}

    bool ParseCall() {
        const size_t open = m_s.find('(');
        if (open == std::string_view::npos || !IsValidName(TrimRight(m_s.substr(0, open)))) return false;
        m_i = open + 1;
        SkipSpace();
        // The empty list is accepted here, outside the loop, so that inside it a literal must
        // follow each comma: "F()" passes and "F(1,)" does not.
        if (Accept(')')) return AtEnd();
        for (;;) {
            if (!ParseLiteral()) return false;
            SkipSpace();
            if (Accept(')')) return AtEnd();
            if (!Accept(',')) return false;
            SkipSpace();
        }
    }

private:
    bool AtEnd() const { return m_i == m_s.size(); }
    char Peek() const { return m_i < m_s.size() ? m_s[m_i] : '\0'; }
    bool Accept(char c) {
        // Peek answers '\0' at the end as well, so AtEnd tells the end of the text from a real
        // NUL.
        if (Peek() != c || AtEnd()) return false;
        ++m_i;
        return true;
    }
    void SkipSpace() {
        while (!AtEnd() && IsSpace(m_s[m_i])) ++m_i;
    }
    bool AcceptDigits() {
        const size_t start = m_i;
        while (!AtEnd() && IsDigit(m_s[m_i])) ++m_i;
        return m_i > start;
    }

    bool ParseLiteral() {
        const char c = Peek();
        if (c == '"' || c == '\'') return ParseString(c);
        if (IsDigit(c) || c == '.' || c == '+' || c == '-') return ParseNumber();
        for (const std::string_view word : {"true", "false", "null"}) {
            if (m_s.substr(m_i, word.size()) == word) {
                m_i += word.size();
                // The word must end here: "true)" goes on, "trueX" is refused.
                return AtEnd() || !IsNameChar(m_s[m_i]);
            }
        }
        return false;
    }

    bool ParseString(char quote) {
        ++m_i;
        while (!AtEnd()) {
            // Unsigned, so that bytes from 0x80 up do not turn negative and fail the control
            // character test.
            const auto c = static_cast<unsigned char>(m_s[m_i]);
            if (c == static_cast<unsigned char>(quote)) {
                ++m_i;
                return true;
            }
            if (c < 0x20 || c == 0x7F) return false;
            if (c == '\\') {
                // The escaped character belongs to the string, whatever it is,
                // as long as it is not a line break or another control character.
                if (m_i + 1 >= m_s.size()) return false;
                const auto next = static_cast<unsigned char>(m_s[m_i + 1]);
                if (next < 0x20 || next == 0x7F) return false;
                // Steps over the pair, so an escaped quote does not close the string.
                m_i += 2;
                continue;
            }
            ++m_i;
        }
        return false;  // unterminated
    }

    bool ParseNumber() {
        if (Peek() == '+' || Peek() == '-') ++m_i;
        const bool intPart = AcceptDigits();
        bool fracPart = false;
        if (Accept('.')) fracPart = AcceptDigits();
        // One side of the point is enough: "1." and ".5" pass, "." and "-" do not.
        if (!intPart && !fracPart) return false;
        if (Peek() == 'e' || Peek() == 'E') {
            ++m_i;
            if (Peek() == '+' || Peek() == '-') ++m_i;
            if (!AcceptDigits()) return false;
        }
        // Refuses a number that runs on, such as "12px", "0x1F" or "1.2.3".
        return AtEnd() || !(IsNameChar(m_s[m_i]) || m_s[m_i] == '.');
    }

    std::string_view m_s;
    size_t m_i = 0;
};
}  // namespace

bool ZIsScriptCall(const char* text) {
    const std::string_view s = Prepare(text);
    if (s.empty() || s.back() != ')') return false;
    const size_t open = s.find('(');
    return open != std::string_view::npos && IsValidName(TrimRight(s.substr(0, open)));
}

bool ZIsSafeScriptCall(const char* text) {
    const std::string_view s = Prepare(text);
    return !s.empty() && CallParser(s).ParseCall();
}

std::string ZMakeScriptAlert(std::string_view message, const char* text) {
    static constexpr size_t kCopyLength = 50;
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string_view whole = text ? text : "";
    const std::string_view copy = whole.substr(0, kCopyLength);
    std::string out = "alert(\"";
    // Copied as it stands, so message must already be valid inside a double-quoted string.
    out.append(message);
    // Adds a backslash and an 'n', not a raw line break, which would end the string literal.
    out.append("\\n");
    for (const char c : copy) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\'') {
            out.push_back(' ');
        } else if (c == '\\' || byte < 0x20 || byte >= 0x7F) {
            out.append("\\x");
            // High digit first: byte 0xE9 gives \xE9.
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        } else {
            out.push_back(c);
        }
    }
    if (whole.size() > kCopyLength) out.append("...");
    out.append("\");");
    return out;
}
