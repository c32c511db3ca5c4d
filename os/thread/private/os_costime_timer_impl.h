// The record behind COsTime. Start writes the period, callback and argument while the
// timer thread reads them, so they are atomic.
#ifndef OS_COSTIME_TIMER_IMPL_H
#define OS_COSTIME_TIMER_IMPL_H

#include "os_costime_timer.h"

#include <atomic>

struct COsTimeImpl
{
    COsThread m_osthread;
    std::atomic<int32_t> m_lInterval{0};
    std::atomic<OSTIMERPROC> m_pfnCallback{nullptr};
    std::atomic<void *> m_pvArg{nullptr};

    // The timer loop on the timer thread; ends the thread unless a fault ends the loop.
    void Run();
};

#endif
