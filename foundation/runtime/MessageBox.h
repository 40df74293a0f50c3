#pragma once
// Messages to the user: boxes with no owner window, shown through the
// process-wide handler of platform/windows/MessageBoxService.h (flags and answered
// buttons use its zmb:: numbers).
#include "platform/windows/MessageBoxService.h"

#include <cstdint>

inline constexpr const char* kMessageTitleError = "Varnel 3D Viewer - Error";
inline constexpr const char* kMessageTitleQuestion = "Varnel 3D Viewer - Question";
inline constexpr const char* kMessageTitleInformation = "Varnel 3D Viewer - Information";

// Message kinds of ZShowMessage.
inline constexpr int32_t kMessageError = 0;        // error icon, OK
inline constexpr int32_t kMessageInformation = 1;  // information icon, OK
inline constexpr int32_t kMessageQuestion = 2;     // question icon, Yes and No
inline constexpr int32_t kMessageNotice = 3;       // information icon, OK

// Shows the text, every "&&" in it shown as a blank line. A null or empty
// text shows nothing and answers 0; otherwise the button pressed (0 when no
// box could be shown). A text without "&&" is shown as it is, without a copy.
int32_t ZMessageBox(const char* text, const char* title, uint32_t flags);
// A topmost, task-modal box of the kind's icon and buttons, under the
// kind's title unless a non-empty one is given. Kinds outside the table
// show as information.
int32_t ZShowMessage(int32_t kind, const char* text, const char* title = nullptr);
