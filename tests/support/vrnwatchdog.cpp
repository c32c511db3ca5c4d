/*
 * A thread waits on a condition variable for the limit. The destructor sets m_bDone under the
 * lock, wakes the thread and joins it. On a time-out the thread prints a line and ends the process
 * at once, without running destructors.
 */
#include "vrnwatchdog.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vrntest
{

// The thread starts in the initialiser, after the mutex, condition variable and flag it uses,
// because those are declared before m_thread.
Watchdog::Watchdog(const char *a_szWhat, std::chrono::seconds a_limit)
    : m_thread([this, a_szWhat, a_limit] {
          std::unique_lock<std::mutex> lock(m_mutex);
          if (!m_cv.wait_for(lock, a_limit, [this] { return m_bDone; }))
          {
              fprintf(stderr, "hung: %s\n", a_szWhat);
              fflush(stderr);
#ifdef _WIN32
              // The process's own exit could wait for the same lock.
              TerminateProcess(GetCurrentProcess(), 1);
#endif
              std::_Exit(1);
          }
      })
{
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bDone = true;
    }
    m_cv.notify_one();
    m_thread.join();
}

} // namespace vrntest
