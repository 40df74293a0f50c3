#pragma once
// The peak of heap bytes allocated while a piece of code runs, counted by
// the AddressSanitizer allocator's own hooks (every malloc, calloc, realloc
// and operator new passes them, whatever pages are touched). Builds without
// AddressSanitizer cannot count: Available() is false there.
#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define ZTEST_ALLOCATION_METER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZTEST_ALLOCATION_METER 1
#endif
#endif

#ifdef ZTEST_ALLOCATION_METER
// The sanitizer allocator's interface (not every compiler ships its header).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace ztest {

class ZAllocationMeter {
public:
    static bool Available() {
#ifdef ZTEST_ALLOCATION_METER
        return true;
#else
        return false;
#endif
    }

    // Runs fn and answers the largest number of bytes held at once, above
    // what was held when it started.
    template <class Fn>
    static int64_t PeakDuring(Fn&& fn) {
        Install();
        State().current = 0;
        State().peak = 0;
        State().on = true;
        fn();
        State().on = false;
        return State().peak.load();
    }

private:
    struct Counters {
        std::atomic<bool> on{false};
        std::atomic<int64_t> current{0};
        std::atomic<int64_t> peak{0};
    };
    static Counters& State() {
        static Counters counters;
        return counters;
    }
#ifdef ZTEST_ALLOCATION_METER
    static void OnMalloc(const volatile void*, size_t size) {
        Counters& s = State();
        if (!s.on) return;
        const int64_t now = s.current += static_cast<int64_t>(size);
        int64_t peak = s.peak.load();
        while (now > peak && !s.peak.compare_exchange_weak(peak, now)) {
        }
    }
    // Called before the block is given back, so its size is still known.
    // Blocks from before the run count as well: the figure is a net one.
    static void OnFree(const volatile void* p) {
        Counters& s = State();
        if (!s.on || !p) return;
        s.current -= static_cast<int64_t>(__sanitizer_get_allocated_size(p));
    }
    static void Install() {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
        (void)installed;
    }
#else
    static void Install() {}
#endif
};

}  // namespace ztest
