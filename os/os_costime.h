// Wall-clock time: the eight-field time record, the 17-digit stamp, sleeping.
#ifndef OS_COSTIME_H
#define OS_COSTIME_H

#include "os_cosglobal.h"

// The layout of the system-time record.
struct OsTimeRecord
{
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek; // 0 = Sunday
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

EOSSTS OsTimeGetLocal(OsTimeRecord *a_ptimerecord, int64_t a_llTime);
EOSSTS OsTimeGetSystem(OsTimeRecord *a_ptimerecord);
int64_t OsTimeNow();
void OsTimeSleep(int32_t a_lMilliseconds);
EOSSTS OsTimeFormatStamp(OsTimeRecord a_timerecord, char *a_szBuffer, size_t a_sizetBuffer);

#endif
