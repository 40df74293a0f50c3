// Alerts built from hostile texts parse in a real JavaScript engine (node's
// vm.Script) and show the intended message: the message line, then the first
// 50 bytes of the text with quotes as blanks and every other byte as the
// character of that code, then "..." for a longer text.
#include "foundation/text/ScriptFilter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace script_alert_test {

// Works out the message as character codes from 0 to 255. The casts matter where char is signed:
// byte 0xE2 would otherwise become -30.
std::vector<int> ExpectedCodes(std::string_view message, const std::string& text) {
    std::vector<int> out;
    for (const char c : message) out.push_back(static_cast<unsigned char>(c));
    out.push_back('\n');
    // The cut counts bytes, not characters: 49 letters followed by E2 80 A8 keep the lone E2 as
    // the 50th code, and three dots follow.
    const size_t n = text.size() < 50 ? text.size() : 50;
    for (size_t i = 0; i < n; ++i) {
        const int byte = static_cast<unsigned char>(text[i]);
        out.push_back(byte == '"' || byte == '\'' ? ' ' : byte);
    }
    if (text.size() > 50)
        for (int i = 0; i < 3; ++i) out.push_back('.');
    return out;
}

// Leaves a comma after the last number. A JavaScript array literal ignores one trailing comma, so
// the array's length stays right.
std::string Join(const std::vector<int>& v) {
    std::string out;
    for (const int x : v) out += std::to_string(x) + ",";
    return out;
}

TEST(ScriptAlert, HostileTextsGiveAlertsThatParseAndShowTheIntendedMessage) {
    std::string allHigh;
    // These 128 bytes go into the list below in slices of 40, 40 and 48, each under the 50-byte
    // cut, so every high byte is really shown.
    for (int b = 0x80; b <= 0xFF; ++b) allHigh.push_back(static_cast<char>(b));
    std::string controls;
    // Starts at 1 because the texts are passed as C strings, which a zero byte would end.
    for (int b = 1; b < 0x20; ++b) controls.push_back(static_cast<char>(b));
    // The separator text is split into two literals because the hex escape would otherwise take in
    // the "a" that follows. The runs of 50 and 51 letters stand on either side of the cut.
    const std::vector<std::string> texts = {
        "x = 1",
        "alert('x')",
        "a\"); steal(document.cookie); (\"",
        "ends in a backslash\\",
        "line\nbreak\r\nand\ttab",
        "sep\xE2\x80\xA8"
        "arator\xE2\x80\xA9",
        allHigh.substr(0, 40),
        allHigh.substr(40, 40),
        allHigh.substr(80),
        controls,
        std::string(49, 'a') + "\xE2\x80\xA8",  // cut inside a character
        std::string(49, 'b') + "\\\\",          // cut between two backslashes
        std::string(50, 'c'),
        std::string(51, 'd'),
        "</script><script>x()</script>\x7F`${y}`",
    };
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    // The process id keeps test processes running at the same time from sharing a file.
    const std::filesystem::path js = dir / ("script_alert_" + std::to_string(::getpid()) + ".js");
    {
        // The enclosing block closes the stream, and so flushes the script to disk, before node is
        // started.
        std::ofstream f(js);
        f << "const vm = require('vm');\nlet bad = 0;\nconst cases = [\n";
        for (const std::string_view message : {kScriptBlockedMessage, kHyperlinkBlockedMessage}) {
            for (const std::string& text : texts) {
                const std::string alert = ZMakeScriptAlert(message, text.c_str());
                std::vector<int> src;
                for (const char c : alert) {
                    const int byte = static_cast<unsigned char>(c);
                    // Line breaks, high bytes and control bytes therefore have to be written as
                    // escapes in the alert.
                    ASSERT_TRUE(byte >= 0x20 && byte < 0x7F) << "not printable ASCII: " << alert;
                    src.push_back(byte);
                }
                // Both the alert and the expected message travel as number lists, so the driver
                // script itself needs no quoting of the hostile texts.
                f << "[[" << Join(src) << "],[" << Join(ExpectedCodes(message, text)) << "]],\n";
            }
        }
        // Each case is compiled and run in a context whose only supplied function is an alert that
        // records its argument. Unless exactly one alert is recorded and its codes match the list,
        // the case counts as bad; a syntax error counts too.
        f << "];\n"
             "cases.forEach(([src, want], i) => {\n"
             "  const text = String.fromCharCode(...src);\n"
             "  const shown = [];\n"
             "  try {\n"
             "    new vm.Script(text).runInNewContext({alert: (m) => shown.push(m)});\n"
             "  } catch (e) { console.log('case ' + i + ': ' + e.message); bad++; return; }\n"
             "  const got = shown.length === 1 ? Array.from(shown[0], (c) => c.charCodeAt(0)) : null;\n"
             "  if (!got || got.join(',') !== want.join(','))\n"
             "    { console.log('case ' + i + ': ' + JSON.stringify(shown)); bad++; }\n"
             "});\n"
             "console.log('bad ' + bad + ' of ' + cases.length);\n";
    }
    std::string out;
    // Joining the error output to the normal output brings node's own complaints into the failure
    // message.
    const std::string command = "node '" + js.string() + "' 2>&1";
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
        EXPECT_EQ(::pclose(pipe), 0) << out;
    } else {
        ADD_FAILURE() << "cannot run node";
    }
    std::filesystem::remove(js);
    // Two messages with 15 texts each give "bad 0 of 30". Comparing the whole output also shows
    // that the script reached its last line.
    EXPECT_EQ(out, "bad 0 of " + std::to_string(2 * texts.size()) + "\n");
}

TEST(ScriptAlert, NamesTheTextWithQuotesAsBlanksAndCutsAtFiftyBytes) {
    EXPECT_EQ(ZMakeScriptAlert(kScriptBlockedMessage, "alert('x')"),
              "alert(\"Execution of this script was blocked by VarnelPlayer:\\nalert( x )\");");
    const std::string longText = std::string(50, 'x') + "tail";
    EXPECT_EQ(
        ZMakeScriptAlert(kHyperlinkBlockedMessage, longText.c_str()),
        "alert(\"Access to this site was blocked by VarnelPlayer:\\n" + std::string(50, 'x') + "...\");");
    // A null text is treated as empty: the message line and its break remain, with no dots.
    EXPECT_EQ(ZMakeScriptAlert(kScriptBlockedMessage, nullptr),
              "alert(\"Execution of this script was blocked by VarnelPlayer:\\n\");");
}

}  // namespace script_alert_test
