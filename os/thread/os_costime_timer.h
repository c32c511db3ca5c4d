// The periodic timer: a thread of its own calls a function once per period until it
// is told to stop.
#ifndef OS_COSTIME_TIMER_H
#define OS_COSTIME_TIMER_H

#include "os_costhread.h"

struct COsTimeImpl;

typedef void (*OSTIMERPROC)(void *a_pvArg);

class COsTime
{
public:
    COsTime();
    // Stops a running timer and waits for its thread.
    ~COsTime();
    COsTime(const COsTime &) = delete;
    COsTime &operator=(const COsTime &) = delete;

    // Calls a_pfnCallback(a_pvArg) every a_lInterval milliseconds, the first time one
    // period from now. 0 started; 1 already running (the new values are taken all the
    // same) or the thread could not be started.
    EOSSTS Start(int32_t a_lInterval, OSTIMERPROC a_pfnCallback, void *a_pvArg);
    // Asks the timer thread to end and does not wait. 0.
    EOSSTS Stop();
    OSTIMERPROC GetCallback();
    void *GetArg();
    // 2 while the timer thread is alive, otherwise 1.
    int32_t GetStatus();

    COsTimeImpl *m_postimeimpl;
};

// The timer thread's procedure; its thread's user data is the COsTime.
uint32_t OsTimerProcStart(COsThread *a_pvArg);

#endif
