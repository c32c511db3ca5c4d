// Ends a test process that hangs, with a line saying what hung: a lock left held for
// ever fails its test at once instead of running into the time-out of the whole run.
#ifndef VRNWATCHDOG_H
#define VRNWATCHDOG_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vrntest
{

// Ends the process with "hung: <a_szWhat>" unless destroyed within a_limit.
class Watchdog
{
public:
    Watchdog(const char *a_szWhat, std::chrono::seconds a_limit);
    ~Watchdog();
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bDone = false;
    std::thread m_thread;
};

} // namespace vrntest

#endif
