/*
 * ZShowMessage picks flags and a fallback title by kind and goes through ZMessageBox, which turns
 * away empty text and expands the "&&" marks before the platform shows the box.
 */
#include "foundation/runtime/MessageBox.h"

#include <cstring>
#include <string>

int32_t ZMessageBox(const char* text, const char* title, uint32_t flags) {
    if (!text || !*text) return 0;
    if (!std::strstr(text, "&&")) return ZShowMessageBox(text, title, flags);
    std::string shown;
    for (const char* p = text; *p;) {
        // Pairs are taken from left to right and a lone '&' is copied, so "a&&&b" becomes "a", two
        // line breaks and "&b". p[1] is at worst the terminator, since p[0] is not.
        if (p[0] == '&' && p[1] == '&') {
            shown += "\n\n";
            p += 2;
        } else {
            shown += *p++;
        }
    }
    return ZShowMessageBox(shown.c_str(), title, flags);
}

int32_t ZShowMessage(int32_t kind, const char* text, const char* title) {
    uint32_t flags = zmb::kTopmost | zmb::kTaskModal;
    const char* defaultTitle;
    switch (kind) {
        case kMessageError:
            flags |= zmb::kIconError | zmb::kOkButton;
            defaultTitle = kMessageTitleError;
            break;
        case kMessageQuestion:
            flags |= zmb::kIconQuestion | zmb::kYesNo;
            defaultTitle = kMessageTitleQuestion;
            break;
        default:
            flags |= zmb::kIconInformation | zmb::kOkButton;
            defaultTitle = kMessageTitleInformation;
            break;
    }
    return ZMessageBox(text, title && *title ? title : defaultTitle, flags);
}
