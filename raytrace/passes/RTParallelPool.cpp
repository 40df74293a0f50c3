// The ThreadSanitizer build's workers for the renderer's passes (see
// RTParallel.h); other builds run the passes on TBB and compile nothing here.
#include "raytrace/passes/RTParallel.h"

#if defined(VARNEL_TSAN)
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Workers beside the calling thread: enough for items to meet on different
// threads in every pass, few enough to stay cheap under the sanitizer, and
// the same on any machine so that a run on two cores sees what one on eight
// sees.
constexpr int32_t kPoolWorkers = 3;

// Set while a thread runs an item, so that a pass started by an item runs
// there instead of waiting for the pool it occupies.
thread_local bool t_runningItem = false;

// One pass: its items, the next one to hand out and the first exception an
// item threw.
struct CZRTPoolJob {
    ZRTPoolItem run = nullptr;
    const void* body = nullptr;
    int32_t count = 0;
    std::atomic<int32_t> next{0};
    std::exception_ptr error;
};

class CZRTItemPool {
public:
    static CZRTItemPool& Get() {
        static CZRTItemPool pool;
        return pool;
    }
    CZRTItemPool(const CZRTItemPool&) = delete;
    CZRTItemPool& operator=(const CZRTItemPool&) = delete;

    void Run(int32_t count, ZRTPoolItem run, const void* body) {
        // One pass at a time: renderers on different threads take turns.
        std::lock_guard<std::mutex> pass(m_passMutex);
        CZRTPoolJob job;
        job.run = run;
        job.body = body;
        job.count = count;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_job = &job;
            ++m_generation;
        }
        m_wake.notify_all();
        RunItems(job);
        // No worker joins once the job is withdrawn; those that joined
        // finish their items before the pass returns, and their writes are
        // seen by the caller through the mutex.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_job = nullptr;
        m_idle.wait(lock, [this] { return m_busy == 0; });
        if (job.error) std::rethrow_exception(job.error);
    }

private:
    CZRTItemPool() {
        m_threads.reserve(kPoolWorkers);
        for (int32_t i = 0; i < kPoolWorkers; ++i) m_threads.emplace_back([this] { WorkerLoop(); });
    }
    ~CZRTItemPool() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads) t.join();
    }

    void WorkerLoop() {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_quit || (m_job && m_generation != seen); });
            if (m_quit) return;
            seen = m_generation;
            CZRTPoolJob& job = *m_job;
            ++m_busy;
            lock.unlock();
            RunItems(job);
            lock.lock();
            if (--m_busy == 0) m_idle.notify_all();
        }
    }

    void RunItems(CZRTPoolJob& job) {
        const bool nested = t_runningItem;
        t_runningItem = true;
        for (;;) {
            // Relaxed: the counter only shares out the items; what the items
            // write reaches the caller through the pool's mutex.
            const int32_t item = job.next.fetch_add(1, std::memory_order_relaxed);
            if (item >= job.count) break;
            try {
                job.run(job.body, item);
            } catch (...) {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!job.error) job.error = std::current_exception();
                job.next.store(job.count, std::memory_order_relaxed);
            }
        }
        t_runningItem = nested;
    }

    std::mutex m_passMutex;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    CZRTPoolJob* m_job = nullptr;
    uint64_t m_generation = 0;
    int32_t m_busy = 0;
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};

}  // namespace

void ZRTRunOnPool(int32_t count, ZRTPoolItem run, const void* body) {
    if (count <= 0) return;
    if (t_runningItem) {
        for (int32_t item = 0; item < count; ++item) run(body, item);
        return;
    }
    CZRTItemPool::Get().Run(count, run, body);
}
#endif
