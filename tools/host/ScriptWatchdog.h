#pragma once
// Ends the run when the page's script keeps the browser waiting too long.
// The interpreter cannot be interrupted from outside (a `while (true) {}`
// never returns to the host), so a thread of its own watches the time the
// script has run since the browser last had control, and when the limit
// passes it reports the script and ends the process with status 1.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace vhost {

class ScriptWatchdog {
public:
    // limitMs: the longest the script may keep the browser waiting (wall time).
    explicit ScriptWatchdog(uint64_t limitMs);
    ~ScriptWatchdog();
    ScriptWatchdog(const ScriptWatchdog&) = delete;
    ScriptWatchdog& operator=(const ScriptWatchdog&) = delete;

    // The script named `name` starts running (nested runs count once, from the outermost).
    void Enter(const std::string& name);
    // The script returned.
    void Leave();
    // The browser has control again (a turn of its loop, inside a call the
    // script made): the waiting starts anew.
    void Beat();

    uint64_t LimitMs() const { return m_limitMs; }

private:
    void Watch();

    const uint64_t m_limitMs;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_depth = 0;
    std::string m_name;
    std::chrono::steady_clock::time_point m_since;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace vhost
