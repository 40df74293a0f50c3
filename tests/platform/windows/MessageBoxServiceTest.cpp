/*
 * Checks how a message box is answered without a user. The flags alone determine the default
 * button, the default handler prints the box and returns that button, and an installed handler
 * takes over until null restores the default. The handler is shared state, so a test that replaces
 * it has to put it back.
 */
#include "platform/windows/MessageBoxService.h"

#include <gtest/gtest.h>

#include <string>

namespace message_box_service_test {

TEST(MessageBoxServiceTest, TheDefaultButtonFollowsTheButtonSetAndTheDefaultButtonFlag) {
    using namespace zmb;
    struct Case {
        uint32_t flags;
        int32_t button;
    } const cases[] = {
        {kOkButton, kIdOk},
        {kOkCancel | kDefaultButton2, kIdCancel},
        {kAbortRetryIgnore, kIdAbort},
        {kAbortRetryIgnore | kDefaultButton2 | kIconWarning | kSystemModal | kTopmost, kIdRetry},
        {kAbortRetryIgnore | kDefaultButton3, kIdIgnore},
        {kYesNo, kIdYes},
        {kYesNo | kDefaultButton2, kIdNo},
        {kYesNo | kDefaultButton3, kIdYes},  // no third button: the first
        {kYesNoCancel | kDefaultButton3, kIdCancel},
        {kRetryCancel, kIdRetry},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZDefaultMessageBoxButton(c.flags), c.button) << "flags 0x" << std::hex << c.flags;
}

TEST(MessageBoxServiceTest, TheDefaultHandlerWritesTheBoxToStandardErrorAndAnswersTheDefaultButton) {
    ::testing::internal::CaptureStderr();
    const int32_t button = ZShowMessageBox("Shall we?", "Question", zmb::kYesNo | zmb::kDefaultButton2);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(button, zmb::kIdNo);
    EXPECT_NE(err.find("Question: Shall we?"), std::string::npos) << err;
}

TEST(MessageBoxServiceTest, AnInstalledHandlerSeesEveryBoxUntilTheDefaultIsRestored) {
    struct Seen {
        std::string text, title;
        uint32_t flags = 0;
    } seen;
    // A lambda without captures converts to a plain function pointer, so its state has to arrive
    // through the context argument, here &seen.
    ZSetMessageBoxHandler(
        [](void* c, const char* text, const char* title, uint32_t flags) -> int32_t {
            auto* s = static_cast<Seen*>(c);
            s->text = text;
            s->title = title;
            s->flags = flags;
            return zmb::kIdIgnore;
        },
        &seen);
    EXPECT_EQ(ZShowMessageBox(nullptr, "T", zmb::kAbortRetryIgnore), zmb::kIdIgnore);
    // The null text reached the handler as an empty string; assigning a null pointer to
    // std::string would be undefined.
    EXPECT_EQ(seen.text, "");
    EXPECT_EQ(seen.title, "T");
    EXPECT_EQ(seen.flags, zmb::kAbortRetryIgnore);
    // Restored before seen goes out of scope, as the handler writes through its address.
    ZSetMessageBoxHandler(nullptr, nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ZShowMessageBox("x", "y", zmb::kOkButton), zmb::kIdOk);
    ::testing::internal::GetCapturedStderr();
    // Still "T" and not "y", so the last box bypassed the removed handler.
    EXPECT_EQ(seen.title, "T");
}

}  // namespace message_box_service_test
