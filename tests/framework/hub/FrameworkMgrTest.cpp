// The framework pool: frameworks listed and released, shared sound devices
// counted per window, balanced pause and resume, and the out-of-memory path
// pausing every framework on a thread that already holds the pool's lock,
// without allocating.
#include "framework/hub/FrameworkMgr.h"

#include "foundation/memory/OutOfMemory.h"
#include "foundation/runtime/MessageBox.h"
#include "foundation/runtime/SoundDevice.h"
#include "framework/hub/Framework.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace framework_mgr_test {

#ifdef __SANITIZE_ADDRESS__
// Declared by hand, since the includes bring in no sanitizer header. AddressSanitizer's runtime
// supplies the function, so the declaration and the test that needs it exist only in builds that
// define __SANITIZE_ADDRESS__.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

// The pool is one instance for the whole process, so whatever a test leaves in it shows up in the
// counts of the next. Each test therefore releases every framework it creates.
CZFrameworkMgr& Pool() {
    CZFrameworkMgr& pool = CZFrameworkMgr::GetInstance();
    EXPECT_EQ(ZGetFrameworkManager(), &pool) << "the pool registers itself";
    return pool;
}

TEST(FrameworkMgr, FrameworksMadeWithoutAWindowHaveNoSoundDeviceAndLeaveTheListOnRelease) {
    CZFrameworkMgr& pool = Pool();
    // The total is compared with this starting value, while the sound device count below is
    // compared with plain zero and so relies on earlier tests having released their devices.
    const int32_t before = pool.GetFrameworkCount();
    CZFramework* fw = pool.CreateFramework(false, false, nullptr);
    EXPECT_EQ(pool.GetFrameworkCount(), before + 1);
    EXPECT_FALSE(pool.HasFrameworks()) << "only the pool-list flag fills the first list";
    EXPECT_EQ(fw->GetSoundDevice(), nullptr);
    EXPECT_EQ(pool.GetSoundDeviceCount(), 0);
    fw->Build();
    fw->Teardown();
    pool.ReleaseFramework(fw);
    EXPECT_EQ(pool.GetFrameworkCount(), before);

    // The pool-list flag forces image-server mode off.
    CZFramework* listed = pool.CreateFramework(true, true, nullptr);
    EXPECT_TRUE(pool.HasFrameworks());
    EXPECT_FALSE(listed->IsImageServer());
    pool.ReleaseFramework(listed);
    EXPECT_FALSE(pool.HasFrameworks());
    // An image-server framework is freed on release too (LeakSanitizer
    // would report it otherwise).
    CZFramework* server = pool.CreateFramework(false, true, nullptr);
    EXPECT_TRUE(server->IsImageServer());
    server->Build();
    server->Teardown();
    pool.ReleaseFramework(server);
}

TEST(FrameworkMgr, InstancesOnOneWindowShareOneSoundDevice) {
    CZFrameworkMgr& pool = Pool();
    // Only the address is used, as the window handle. All three frameworks get the same one, which
    // is what lets a and b meet on one device.
    int window = 0;
    CZFramework* server = pool.CreateFramework(false, true, &window);
    EXPECT_EQ(server->GetSoundDevice(), nullptr) << "image-server mode gets no device";
    CZFramework* a = pool.CreateFramework(false, false, &window);
    // Opening a device can fail on a machine without sound output. GTEST_SKIP returns from the
    // test at once, so both frameworks must be released before it.
    if (!a->GetSoundDevice()) {
        pool.ReleaseFramework(a);
        pool.ReleaseFramework(server);
        GTEST_SKIP() << "no sound output can be opened here";
    }
    CZFramework* b = pool.CreateFramework(false, false, &window);
    ASSERT_EQ(a->GetSoundDevice(), b->GetSoundDevice());
    // Three frameworks name this window but the count is 2, because the image-server one holds no
    // device. Releasing a brings it to 1 and releasing b removes the device.
    EXPECT_EQ(a->GetSoundDevice()->useCount, 2);
    EXPECT_EQ(pool.GetSoundDeviceCount(), 1);
    pool.ReleaseFramework(a);
    EXPECT_EQ(b->GetSoundDevice()->useCount, 1);
    EXPECT_EQ(pool.GetSoundDeviceCount(), 1);
    pool.ReleaseFramework(b);
    EXPECT_EQ(pool.GetSoundDeviceCount(), 0);
    pool.ReleaseFramework(server);
}

TEST(FrameworkMgr, PauseAllAndResumeAllAreBalanced) {
    CZFrameworkMgr& pool = Pool();
    CZFramework* a = pool.CreateFramework(false, false, nullptr);
    // One framework is made with the pool-list flag and one without, so the pause has to reach
    // both kinds. Their depth runs 0, 1, 2 and back to 0.
    CZFramework* b = pool.CreateFramework(true, false, nullptr);
    pool.PauseAll();
    pool.PauseAll();
    EXPECT_EQ(a->GetPauseDepth(), 2);
    EXPECT_EQ(b->GetPauseDepth(), 2);
    pool.ResumeAll();
    pool.ResumeAll();
    EXPECT_EQ(a->GetPauseDepth(), 0);
    EXPECT_EQ(b->GetPauseDepth(), 0);
    pool.ReleaseFramework(a);
    pool.ReleaseFramework(b);
}

#ifdef __SANITIZE_ADDRESS__
// Atomic because the allocation hook runs on whichever thread allocates, not just the one running
// the test.
std::atomic<bool> g_watching{false};
std::atomic<int> g_allocations{0};
// Runs inside the allocator, so it must not allocate itself; it touches nothing but the two
// atomics.
void CountAllocation(const volatile void*, size_t) {
    if (g_watching.load()) g_allocations.fetch_add(1);
}
void IgnoreFree(const volatile void*) {}

// What the box sees, in fixed storage: the box may not allocate either.
struct ZBoxSeen {
    CZFramework* framework = nullptr;
    int32_t depthWhileShown = -1;
    int boxes = 0;
};
// Reads the pause depth at the moment the box would be on screen, then answers retry so that one
// box is enough.
int32_t RetryBox(void* context, const char*, const char*, uint32_t) {
    auto* seen = static_cast<ZBoxSeen*>(context);
    seen->depthWhileShown = seen->framework->GetPauseDepth();
    ++seen->boxes;
    return zmb::kIdRetry;
}

TEST(FrameworkMgr, TheOutOfMemoryPathPausesUnderAHeldLockWithoutAllocating) {
    // Static, so a repeated run of the test in the same process does not install the hooks a
    // second time. A result of 0 means that they could not be installed.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(CountAllocation, IgnoreFree) != 0;
    ASSERT_TRUE(installed);
    CZFrameworkMgr& pool = Pool();
    CZFramework* fw = pool.CreateFramework(false, false, nullptr);
    fw->Build();
    ZBoxSeen seen{fw};
    ZSetMessageBoxHandler(RetryBox, &seen);
    int32_t answer = 0;
    {
        // As CreateFramework holds it while an append runs out of memory.
        std::scoped_lock lock(CZFrameworkMgr::GetLock());
        // The counter is cleared before watching starts, and watching stops right after the call,
        // so allocations made by the checks below are not counted.
        g_allocations = 0;
        g_watching = true;
        answer = ZOnOutOfMemory(64);
        g_watching = false;
    }
    // The handler holds a pointer to the local seen, so it is taken out before the test can
    // return.
    ZSetMessageBoxHandler(nullptr, nullptr);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(seen.boxes, 1);
    EXPECT_EQ(seen.depthWhileShown, 1) << "paused while the box is up";
    EXPECT_EQ(fw->GetPauseDepth(), 0) << "resumed afterwards";
    EXPECT_EQ(g_allocations.load(), 0);
    fw->Teardown();
    pool.ReleaseFramework(fw);
}
#endif

}  // namespace framework_mgr_test
