/*
 * Runs the out-of-memory handler against a scripted message box and a fake framework manager.
 * Install hands both fakes to process-wide setters; ZOnOutOfMemory or the new-handler then calls
 * them, and each call leaves one letter in a shared Journal: P for pause, B for box, R for resume.
 * The tests compare that string with the expected order and check the answer, the exception or the
 * exit status. TearDown clears both globals, which would otherwise point into a destroyed fixture.
 */
#include "foundation/memory/OutOfMemory.h"

#include "foundation/runtime/FrameworkManager.h"
#include "foundation/runtime/MessageBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace out_of_memory_test {

#ifdef __SANITIZE_ADDRESS__
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

// Records the order of calls in fixed storage: the handler under test may
// not allocate, and neither may its fakes.
struct Journal {
    // Add writes no further than index 14, so the last byte stays 0 and events can be read as a C
    // string; a sixteenth event is dropped.
    char events[16] = {};
    int count = 0;
    void Add(char e) {
        if (count < 15) events[count++] = e;
    }
};

struct FakeFrameworkMgr : IZFrameworkMgr {
    Journal* journal;
    explicit FakeFrameworkMgr(Journal* j) : journal(j) {}
    void PauseAll() override { journal->Add('P'); }
    void ResumeAll() override { journal->Add('R'); }
    bool HasFrameworks() const override { return true; }
};

// The test sets button and reenter before the call, and AnswerBox fills in the rest during it.
// Only the pointers are kept, because copying the strings could allocate.
struct BoxAnswer {
    Journal* journal;
    int32_t button;
    const char* text = nullptr;
    const char* title = nullptr;
    uint32_t flags = 0;
    bool reenter = false;  // the box itself runs out of memory
};

int32_t AnswerBox(void* context, const char* text, const char* title, uint32_t flags) {
    auto* a = static_cast<BoxAnswer*>(context);
    a->journal->Add('B');
    a->text = text;
    a->title = title;
    a->flags = flags;
    // The result is not used: the test that sets reenter expects the process to end here, not an
    // answer.
    if (a->reenter) ZOnOutOfMemory(1);
    return a->button;
}

class OutOfMemoryTest : public ::testing::Test {
protected:
    // Leaves the journal and reenter as they are, so a test that installs more than once has to
    // reset them itself.
    void Install(int32_t button, bool withManager = true) {
        answer.button = button;
        ZSetMessageBoxHandler(AnswerBox, &answer);
        ZSetFrameworkManager(withManager ? &manager : nullptr);
    }
    void TearDown() override {
        ZSetMessageBoxHandler(nullptr, nullptr);
        ZSetFrameworkManager(nullptr);
    }
    Journal journal;
    FakeFrameworkMgr manager{&journal};
    BoxAnswer answer{&journal, 0};
};

TEST_F(OutOfMemoryTest, RetryAndIgnoreTryAgainWithTheFrameworksPausedOnlyWhileTheBoxIsUp) {
    for (const int32_t button : {zmb::kIdRetry, zmb::kIdIgnore}) {
        // Without this the second pass would read "PBRPBR". Assigning keeps the journal at the
        // address the two fakes hold.
        journal = {};
        Install(button);
        EXPECT_EQ(ZOnOutOfMemory(1024), 1);
        EXPECT_EQ(std::string(journal.events), "PBR") << button;
    }
    EXPECT_EQ(std::string(answer.text),
              "Application is running out of memory\nClose other applications and press RETRY\n"
              "ABORT will close the application.  All data will be lost.");
    EXPECT_EQ(std::string(answer.title), "Varnel 3D Viewer - Error");
    EXPECT_EQ(answer.flags, zmb::kAbortRetryIgnore | zmb::kIconWarning | zmb::kDefaultButton2 |
                                zmb::kSystemModal | zmb::kTopmost);
}

TEST_F(OutOfMemoryTest, WithoutAFrameworkManagerOnlyTheBoxIsShown) {
    Install(zmb::kIdRetry, false);
    EXPECT_EQ(ZOnOutOfMemory(1), 1);
    EXPECT_EQ(std::string(journal.events), "B");
}

TEST_F(OutOfMemoryTest, AnyOtherAnswerLetsTheAllocationFailAsBadAlloc) {
    Install(zmb::kIdOk);
    EXPECT_EQ(ZOnOutOfMemory(1), 0);
    EXPECT_EQ(std::string(journal.events), "PBR");
    // A new-handler has no return value, so the answer 0 has to become a thrown bad_alloc; a plain
    // return makes operator new try again.
    std::set_new_handler(ZGetOutOfMemoryHandler());
    EXPECT_THROW(std::get_new_handler()(), std::bad_alloc);
    answer.button = zmb::kIdRetry;
    EXPECT_NO_THROW(std::get_new_handler()());  // returns: new tries again
    // TearDown does not reset the new-handler, so each test that installs it must do so.
    std::set_new_handler(nullptr);
}

TEST_F(OutOfMemoryTest, AbortEndsTheProcessWithAFailureStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Install(zmb::kIdAbort);
    // The statement runs in a child process, so the parent's journal stays empty and only the exit
    // status and stderr can be checked. "^$" asks for an empty stderr.
    EXPECT_EXIT(ZOnOutOfMemory(1), ::testing::ExitedWithCode(EXIT_FAILURE), "^$");
}

TEST_F(OutOfMemoryTest, ABoxThatCannotBeShownEndsTheProcessWithAFailureStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Install(0);
    EXPECT_EXIT(ZOnOutOfMemory(1), ::testing::ExitedWithCode(EXIT_FAILURE), "^$");
    // The box running out of memory itself counts as a box that cannot be shown.
    Install(zmb::kIdRetry);
    // The scripted button is Retry, which alone would make the handler return 1, so an exit can
    // only come from the nested call.
    answer.reenter = true;
    EXPECT_EXIT(ZOnOutOfMemory(1), ::testing::ExitedWithCode(EXIT_FAILURE), "^$");
}

#ifdef __SANITIZE_ADDRESS__
// The hook stays installed for the rest of the process; this flag limits the counting to short
// windows. Both globals are atomic because any allocating thread may enter the hook.
std::atomic<bool> g_watching{false};
std::atomic<int> g_allocations{0};
void CountAllocation(const volatile void*, size_t) {
    if (g_watching.load()) g_allocations.fetch_add(1);
}
void IgnoreFree(const volatile void*) {}

TEST_F(OutOfMemoryTest, TheHandlerAllocatesNothingWhileItRuns) {
    // Static, so that repeating the test in one process does not install the hooks a second time.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(CountAllocation, IgnoreFree) != 0;
    ASSERT_TRUE(installed);
    Install(zmb::kIdRetry);
    std::set_new_handler(ZGetOutOfMemoryHandler());
    const std::new_handler handler = std::get_new_handler();
    g_allocations = 0;
    g_watching = true;
    handler();
    const int32_t answerOfHandler = ZOnOutOfMemory(64);
    // Watching ends before the first expectation, since the strings built there may allocate and
    // would be counted.
    g_watching = false;
    std::set_new_handler(nullptr);
    EXPECT_EQ(answerOfHandler, 1);
    EXPECT_EQ(std::string(journal.events), "PBRPBR");
    EXPECT_EQ(g_allocations.load(), 0);
    // The hook does see allocations.
    g_watching = true;
    // Proves that the zero above means no allocation, not a hook that is never called.
    auto* probe = new int(1);
    g_watching = false;
    delete probe;
    EXPECT_EQ(g_allocations.load(), 1);
}
#endif

}  // namespace out_of_memory_test
