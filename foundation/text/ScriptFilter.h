#pragma once
#include <string>
#include <string_view>

// Filters for script texts handed to the page for evaluation.
//
// ZIsScriptCall: the form check for texts the page registered itself (its
// own callbacks): trimmed, without one trailing ';' (and the white space
// before it), the text must end in ')' and the name before its first '('
// (trailing white space removed) must start with an ASCII capital letter or
// '_' and go on with ASCII letters, digits or '_'. What stands between the
// parentheses is not examined.
//
// ZIsSafeScriptCall: the check for texts that arrive inside a downloaded
// stream, which are not the page's own. The same trimming and name rule,
// and the text must be exactly one call whose arguments are literals:
// numbers (decimal, optional sign, fraction and exponent), single- or
// double-quoted strings (backslash escapes the next character; no control
// characters), true, false and null, separated by commas, with nothing after
// the closing parenthesis. Anything that could run code of its own (a nested
// call, a variable, a template literal, a second statement) is refused.
bool ZIsScriptCall(const char* text);
bool ZIsSafeScriptCall(const char* text);

// The page script that shows a refused text to the user: a call of the
// page's alert function with one double-quoted string holding message, a
// line break and at most the first 50 bytes of text (followed by "..." when
// the text was longer). Quotes in the copy become blanks; backslashes,
// control characters and bytes 0x80-0xFF become \xHH escapes, so the script
// always parses whatever the text holds and the alert shows each byte.
std::string ZMakeScriptAlert(std::string_view message, const char* text);

// The alert messages for a refused script and a refused hyperlink.
inline constexpr std::string_view kScriptBlockedMessage =
    "Execution of this script was blocked by VarnelPlayer:";
inline constexpr std::string_view kHyperlinkBlockedMessage =
    "Access to this site was blocked by VarnelPlayer:";
