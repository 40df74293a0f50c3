#include "tools/host/ScriptWatchdog.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vhost {

ScriptWatchdog::ScriptWatchdog(uint64_t limitMs) : m_limitMs(limitMs), m_thread([this] { Watch(); }) {}

ScriptWatchdog::~ScriptWatchdog() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void ScriptWatchdog::Enter(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_depth++ == 0) m_name = name;
    m_since = std::chrono::steady_clock::now();
    m_changed.notify_all();
}

void ScriptWatchdog::Leave() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_depth > 0) --m_depth;
    m_since = std::chrono::steady_clock::now();
    m_changed.notify_all();
}

void ScriptWatchdog::Beat() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_since = std::chrono::steady_clock::now();
}

void ScriptWatchdog::Watch() {
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto limit = std::chrono::milliseconds(m_limitMs);
    while (!m_stop) {
        if (m_depth == 0) {
            m_changed.wait(lock);
            continue;
        }
        const auto due = m_since + limit;
        if (std::chrono::steady_clock::now() < due) {
            m_changed.wait_until(lock, due);
            continue;
        }
        // The main thread is inside the interpreter and will not come back:
        // report and end the process from here, without running its exit
        // handlers (they would tear down what the main thread is using).
        std::fprintf(stderr,
                     "varnel-host: the page's script (%s) kept the browser waiting for %llu ms "
                     "(--script-wait-ms); the run ends\n",
                     m_name.c_str(), static_cast<unsigned long long>(m_limitMs));
        std::fflush(stderr);
        _exit(1);
    }
}

}  // namespace vhost
