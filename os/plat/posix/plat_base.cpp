// Platform base, POSIX: clocks, sleep, atomics, thread ids, errno, stderr.
#include "osplat_base.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

void FromTm(const struct tm &a_tm, uint16_t a_uMilliseconds, OsTimeRecord *a_ptimerecord)
{
    // tm_year counts years after 1900 and tm_mon counts months from 0, hence the two offsets;
    // tm_wday keeps 0 for Sunday.
    a_ptimerecord->wYear = static_cast<uint16_t>(a_tm.tm_year + 1900);
    a_ptimerecord->wMonth = static_cast<uint16_t>(a_tm.tm_mon + 1);
    a_ptimerecord->wDayOfWeek = static_cast<uint16_t>(a_tm.tm_wday);
    a_ptimerecord->wDay = static_cast<uint16_t>(a_tm.tm_mday);
    a_ptimerecord->wHour = static_cast<uint16_t>(a_tm.tm_hour);
    a_ptimerecord->wMinute = static_cast<uint16_t>(a_tm.tm_min);
    a_ptimerecord->wSecond = static_cast<uint16_t>(a_tm.tm_sec);
    a_ptimerecord->wMilliseconds = a_uMilliseconds;
}

void FromClock(bool a_blLocal, OsTimeRecord *a_ptimerecord)
{
    struct timespec ts = {};
    // The real-time clock rather than time() is read so that the sub-second part is there for the
    // milliseconds.
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tmNow = {};
    time_t tt = ts.tv_sec;
    if (a_blLocal)
        localtime_r(&tt, &tmNow);
    else
        gmtime_r(&tt, &tmNow);
    // Whole milliseconds are cut, not rounded, from the nanoseconds, so the value stays in 0 to
    // 999; 123456789 ns gives 123.
    FromTm(tmNow, static_cast<uint16_t>(ts.tv_nsec / 1000000), a_ptimerecord);
}

} // namespace

void OsPlatGetLocalTime(OsTimeRecord *a_ptimerecord)
{
    FromClock(true, a_ptimerecord);
}

void OsPlatGetSystemTime(OsTimeRecord *a_ptimerecord)
{
    FromClock(false, a_ptimerecord);
}

int64_t OsPlatTimeNow()
{
    return static_cast<int64_t>(time(nullptr));
}

bool OsPlatLocalTime(int64_t a_llTime, OsTimeRecord *a_ptimerecord)
{
    time_t tt = static_cast<time_t>(a_llTime);
    // Where time_t is narrower than 64 bits the cast can change the value; the round trip catches
    // that and refuses the time.
    if (static_cast<int64_t>(tt) != a_llTime)
        return false;
    struct tm tmLocal = {};
    if (!localtime_r(&tt, &tmLocal))
        return false;
    // The input is whole seconds, so the milliseconds are 0.
    FromTm(tmLocal, 0, a_ptimerecord);
    return true;
}

void OsPlatSleep(uint32_t a_ulMilliseconds)
{
    // A zero wait gives up the processor instead of sleeping.
    if (a_ulMilliseconds == 0)
    {
        sched_yield();
        return;
    }
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(a_ulMilliseconds / 1000);
    // The milliseconds split into seconds and nanoseconds: 2500 becomes 2 s and 500000000 ns.
    ts.tv_nsec = static_cast<long>(a_ulMilliseconds % 1000) * 1000000L;
    // Resume after a signal with the time that is left.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
    {
    }
}

void OsPlatYield()
{
    sched_yield();
}

namespace
{

// Each thread asks the kernel for its id once. A forked child is a new thread with
// the forking thread's copy of the cache, which it must not keep.
thread_local uint32_t t_ulThreadId = 0;

void ForgetThreadId()
{
    t_ulThreadId = 0;
}

} // namespace

uint32_t OsPlatThreadId()
{
    if (t_ulThreadId == 0)
    {
        // A function-level static is set up once per process, so the child handler is registered a
        // single time whichever thread asks first.
        static const int s_iAtFork = pthread_atfork(nullptr, nullptr, ForgetThreadId);
        (void)s_iAtFork;
        // The kernel's own thread id, a different value from pthread_self.
        t_ulThreadId = static_cast<uint32_t>(syscall(SYS_gettid));
    }
    return t_ulThreadId;
}

uint32_t OsPlatGetLastError()
{
    return static_cast<uint32_t>(errno);
}

void OsPlatSetLastError(uint32_t a_ulError)
{
    errno = static_cast<int>(a_ulError);
}

void OsPlatWriteStderr(const char *a_pbData, size_t a_sizetData)
{
    // errno is saved and put back, so writing a message never changes the last error the caller
    // sees.
    int iSaved = errno;
    while (a_sizetData > 0)
    {
        ssize_t ssWritten = write(STDERR_FILENO, a_pbData, a_sizetData);
        if (ssWritten < 0)
        {
            if (errno == EINTR)
                continue;
            // Any error other than an interrupt gives up on the rest quietly.
            break;
        }
        // A short write moves on past the bytes taken and writes the rest.
        a_pbData += ssWritten;
        a_sizetData -= static_cast<size_t>(ssWritten);
    }
    errno = iSaved;
}

// Returns false for every byte: no byte counts as the start of a multi-byte character.
bool OsPlatIsLeadByte(uint8_t)
{
    return false;
}
