// Alerts built from hostile texts parse in the page interpreter varnel-host
// runs (MuJS) and show the intended message, as they do in node (the
// foundation's alert test): the message line, then the first 50 bytes of
// the text with quotes as blanks and every other byte as the character of
// that code, then "..." for a longer text.
#include "foundation/text/ScriptFilter.h"

#include <gtest/gtest.h>
#include <mujs.h>

#include <string>
#include <vector>

namespace script_alert_mu_jstest {

// The characters of the codes, UTF-8 encoded as MuJS hands strings out.
std::string Utf8(const std::vector<int>& codes) {
    std::string out;
    for (const int c : codes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string Expected(std::string_view message, const std::string& text) {
    std::vector<int> codes;
    for (const char c : message) codes.push_back(static_cast<unsigned char>(c));
    codes.push_back('\n');
    for (size_t i = 0; i < text.size() && i < 50; ++i) {
        const int byte = static_cast<unsigned char>(text[i]);
        codes.push_back(byte == '"' || byte == '\'' ? ' ' : byte);
    }
    if (text.size() > 50) codes.insert(codes.end(), {'.', '.', '.'});
    return Utf8(codes);
}

std::vector<std::string>* g_shown = nullptr;

void Alert(js_State* J) {
    g_shown->push_back(js_tostring(J, 1));
    js_pushundefined(J);
}

TEST(ScriptAlertMuJS, HostileTextsGiveAlertsThatParseAndShowTheIntendedMessage) {
    std::string allHigh;
    for (int b = 0x80; b <= 0xFF; ++b) allHigh.push_back(static_cast<char>(b));
    std::string controls;
    for (int b = 1; b < 0x20; ++b) controls.push_back(static_cast<char>(b));
    const std::vector<std::string> texts = {
        "x = 1",
        "Go(1);steal(document.cookie)",
        "a\"); steal(document.cookie); (\"",
        "ends in a backslash\\",
        "line\nbreak\r\nand\ttab",
        "sep\xE2\x80\xA8"
        "arator\xE2\x80\xA9",
        allHigh.substr(0, 64),
        allHigh.substr(64),
        controls,
        std::string(49, 'a') + "\xE2\x80\xA8",  // cut inside a character
        std::string(49, 'b') + "\\\\",          // cut between two backslashes
        std::string(51, 'd'),
        "</script><script>x()</script>\x7F`${y}`",
    };
    for (const std::string_view message : {kScriptBlockedMessage, kHyperlinkBlockedMessage}) {
        for (const std::string& text : texts) {
            const std::string alert = ZMakeScriptAlert(message, text.c_str());
            SCOPED_TRACE(alert);
            js_State* J = js_newstate(nullptr, nullptr, JS_STRICT);
            ASSERT_NE(J, nullptr);
            std::vector<std::string> shown;
            g_shown = &shown;
            js_newcfunction(J, Alert, "alert", 1);
            js_setglobal(J, "alert");
            const bool loaded = js_ploadstring(J, "alert", alert.c_str()) == 0;
            EXPECT_TRUE(loaded) << js_trystring(J, -1, "");
            if (loaded) {
                js_pushundefined(J);
                EXPECT_EQ(js_pcall(J, 0), 0) << js_trystring(J, -1, "");
            }
            js_freestate(J);
            g_shown = nullptr;
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0], Expected(message, text));
        }
    }
}

}  // namespace script_alert_mu_jstest
