/*
 * Checks what reaches the message box handler and what comes back from it. The fixture installs a
 * handler that records each box instead of showing it and returns a preset answer, so ZShowMessage
 * and ZMessageBox run without a user. ZShowMessage picks icon, buttons, title and line breaks
 * itself, while ZMessageBox passes the caller's flags on as they are. The handler's context is the
 * fixture itself, so TearDown must remove it.
 */
#include "foundation/runtime/MessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace message_box_test {

// Holds copies of the strings, so the checks do not depend on the handler's pointers staying valid
// after the call.
struct Box {
    std::string text, title;
    uint32_t flags;
};

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A lambda without captures converts to the plain function pointer needed here; the
        // fixture travels through the context argument instead.
        ZSetMessageBoxHandler(
            [](void* c, const char* text, const char* title, uint32_t flags) -> int32_t {
                auto* self = static_cast<MessageBoxTest*>(c);
                self->boxes.push_back({text, title, flags});
                return self->answer;
            },
            this);
    }
    void TearDown() override { ZSetMessageBoxHandler(nullptr, nullptr); }
    std::vector<Box> boxes;
    int32_t answer = zmb::kIdOk;
};

TEST_F(MessageBoxTest, AnErrorMessageShowsDoubleAmpersandsAsABlankLineUnderTheErrorTitle) {
    EXPECT_EQ(ZShowMessage(kMessageError, "Cannot read the stream.&&Try again later.&&&x"), zmb::kIdOk);
    ASSERT_EQ(boxes.size(), 1u);
    // Pairs are taken from the left: in "&&&x" the first two become the blank line and the third,
    // having no partner, stays as it is.
    EXPECT_EQ(boxes[0].text, "Cannot read the stream.\n\nTry again later.\n\n&x");
    EXPECT_EQ(boxes[0].title, "Varnel 3D Viewer - Error");
    EXPECT_EQ(boxes[0].flags, zmb::kIconError | zmb::kOkButton | zmb::kTopmost | zmb::kTaskModal);
}

TEST_F(MessageBoxTest, EachKindHasItsIconButtonsAndTitleAndAGivenTitleReplacesIt) {
    struct Case {
        int32_t kind;
        const char* title;
        uint32_t flags;
        const char* shownTitle;
    } const cases[] = {
        {kMessageQuestion, nullptr, zmb::kIconQuestion | zmb::kYesNo, "Varnel 3D Viewer - Question"},
        {kMessageInformation, nullptr, zmb::kIconInformation | zmb::kOkButton,
         "Varnel 3D Viewer - Information"},
        {kMessageNotice, nullptr, zmb::kIconInformation | zmb::kOkButton, "Varnel 3D Viewer - Information"},
        {kMessageError, "Own title", zmb::kIconError | zmb::kOkButton, "Own title"},
        {kMessageQuestion, "", zmb::kIconQuestion | zmb::kYesNo, "Varnel 3D Viewer - Question"},
    };
    // Differs from the fixture's default, so the result shows that the handler's answer is passed
    // on.
    answer = zmb::kIdNo;
    for (const Case& c : cases) {
        // Emptied for each case, so a size of 1 means exactly one box per message.
        boxes.clear();
        EXPECT_EQ(ZShowMessage(c.kind, "text", c.title), zmb::kIdNo);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].flags, c.flags | zmb::kTopmost | zmb::kTaskModal) << c.kind;
        EXPECT_EQ(boxes[0].title, c.shownTitle) << c.kind;
    }
}

TEST_F(MessageBoxTest, ANullOrEmptyTextShowsNoBoxAndAnswersZero) {
    // The handler would answer kIdOk, so a 0 together with the empty list shows that it was never
    // reached.
    EXPECT_EQ(ZMessageBox(nullptr, "t", zmb::kOkButton), 0);
    EXPECT_EQ(ZMessageBox("", "t", zmb::kOkButton), 0);
    EXPECT_EQ(ZShowMessage(kMessageError, ""), 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MessageBoxTest, TheBoxIsShownWithTheCallersFlagsAndItsAnswerPassedBack) {
    answer = zmb::kIdRetry;
    EXPECT_EQ(ZMessageBox("a", "b", zmb::kRetryCancel | zmb::kSystemModal), zmb::kIdRetry);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].flags, zmb::kRetryCancel | zmb::kSystemModal);
}

}  // namespace message_box_test
