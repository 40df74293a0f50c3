#pragma once
// Message boxes. The engine shows a box through ZShowMessageBox; the
// process-wide handler that the host installs shows it and answers the
// button pressed. Without a host handler the default one writes the box to
// standard error and answers the box's default button, as an unattended
// user pressing Enter would. Flags and buttons keep the Win32 numbers, since
// callers compare them.
//
// ZShowMessageBox and the default handler allocate nothing, so the
// out-of-memory path can ask the user through them; a host handler that
// must serve that path should do the same.
#include <cstdint>

namespace zmb {
// Button sets (flags & 0xF).
inline constexpr uint32_t kOkButton = 0x0;
inline constexpr uint32_t kOkCancel = 0x1;
inline constexpr uint32_t kAbortRetryIgnore = 0x2;
inline constexpr uint32_t kYesNoCancel = 0x3;
inline constexpr uint32_t kYesNo = 0x4;
inline constexpr uint32_t kRetryCancel = 0x5;
// Icons (flags & 0xF0).
inline constexpr uint32_t kIconError = 0x10;
inline constexpr uint32_t kIconQuestion = 0x20;
inline constexpr uint32_t kIconWarning = 0x30;
inline constexpr uint32_t kIconInformation = 0x40;
// Default button (flags & 0xF00): the first unless one of these.
inline constexpr uint32_t kDefaultButton2 = 0x100;
inline constexpr uint32_t kDefaultButton3 = 0x200;
// Modality and placement.
inline constexpr uint32_t kSystemModal = 0x1000;
inline constexpr uint32_t kTaskModal = 0x2000;
inline constexpr uint32_t kTopmost = 0x40000;

// Buttons answered; 0 means no box could be shown.
inline constexpr int32_t kIdOk = 1;
inline constexpr int32_t kIdCancel = 2;
inline constexpr int32_t kIdAbort = 3;
inline constexpr int32_t kIdRetry = 4;
inline constexpr int32_t kIdIgnore = 5;
inline constexpr int32_t kIdYes = 6;
inline constexpr int32_t kIdNo = 7;
}  // namespace zmb

// Shows one box: text and title as given (never null), flags as above.
// Answers the button pressed, or 0 when no box could be shown.
using ZMessageBoxHandler = int32_t (*)(void* context, const char* text, const char* title, uint32_t flags);

// Installs the process-wide handler; null restores the default one.
void ZSetMessageBoxHandler(ZMessageBoxHandler handler, void* context);
// Shows a box with no owner window through the installed handler. Null
// texts are shown as empty ones.
int32_t ZShowMessageBox(const char* text, const char* title, uint32_t flags);
// The button a box of these flags answers when the user just confirms it.
int32_t ZDefaultMessageBoxButton(uint32_t flags);
