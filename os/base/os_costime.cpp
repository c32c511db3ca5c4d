// Wall-clock time: time records, the 17-digit stamp, sleeping.
#include "os_costime.h"

#include "os_cosstring.h"
#include "osplat.h"

#include <cstring>

static const char s_szOsSource[] = ".\\os_costime.cpp";

namespace
{

// 3000-12-31 23:59:59 UTC, the last second the system's local-time conversion takes;
// held on both platforms so that they agree.
constexpr int64_t LLTIME_MAX = 32535215999LL;

} // namespace

EOSSTS OsTimeGetLocal(OsTimeRecord *a_ptimerecord, int64_t a_llTime)
{
    if (!a_ptimerecord)
    {
        OS_REPORT(OS_LOG_ERROR, "a_ptimerecord is NULL...");
        return OS_STS_BADARG;
    }
    if (a_llTime == 0)
    {
        OsPlatGetLocalTime(a_ptimerecord);
        return OS_STS_SUCCESS;
    }
    OsTimeRecord timerecord;
    if (a_llTime < 0 || a_llTime > LLTIME_MAX || !OsPlatLocalTime(a_llTime, &timerecord))
    {
        OS_REPORT(OS_LOG_ERROR, "localtime failed...");
        return OS_STS_FAILURE;
    }
    *a_ptimerecord = timerecord;
    return OS_STS_SUCCESS;
}

EOSSTS OsTimeGetSystem(OsTimeRecord *a_ptimerecord)
{
    if (!a_ptimerecord)
    {
        OS_REPORT(OS_LOG_ERROR, "a_ptimerecord is NULL...");
        return OS_STS_BADARG;
    }
    OsPlatGetSystemTime(a_ptimerecord);
    return OS_STS_SUCCESS;
}

int64_t OsTimeNow()
{
    return OsPlatTimeNow();
}

void OsTimeSleep(int32_t a_lMilliseconds)
{
    if (a_lMilliseconds <= 0)
        return;
    OsPlatSleep(static_cast<uint32_t>(a_lMilliseconds));
}

EOSSTS OsTimeFormatStamp(OsTimeRecord a_timerecord, char *a_szBuffer, size_t a_sizetBuffer)
{
    // A size that is not a valid buffer size is left to SStrPrintf to refuse and
    // report; only a valid one is cleared.
    if (a_szBuffer && a_sizetBuffer > 0 && a_sizetBuffer <= static_cast<size_t>(INT32_MAX))
        memset(a_szBuffer, 0, a_sizetBuffer);
    SStrPrintf(a_szBuffer, a_sizetBuffer, "%0.4d%0.2d%0.2d%0.2d%0.2d%0.2d%0.3d", a_timerecord.wYear,
               a_timerecord.wMonth, a_timerecord.wDay, a_timerecord.wHour, a_timerecord.wMinute,
               a_timerecord.wSecond, a_timerecord.wMilliseconds);
    return OS_STS_SUCCESS;
}
