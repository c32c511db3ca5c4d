// Wall-clock time: the eight-field time record, the 17-digit stamp, sleeping.
#ifndef OS_COSTIME_H
#define OS_COSTIME_H

#include "os_cosglobal.h"

// Fills the record with local time of a_llTime (seconds since 1970 UTC; 0: the clock
// now, milliseconds included, otherwise milliseconds 0). OS_STS_BADARG for a null record,
// OS_STS_FAILURE for a time below 0 or after 3000 (both reported; the record is untouched).
EOSSTS OsTimeGetLocal(OsTimeRecord *a_ptimerecord, int64_t a_llTime);
// Fills the record from the UTC clock; OS_STS_BADARG (reported) for a null record.
EOSSTS OsTimeGetSystem(OsTimeRecord *a_ptimerecord);
// Seconds since 1970-01-01 00:00 UTC.
int64_t OsTimeNow();
// Sleeps; 0 or less returns at once without yielding.
void OsTimeSleep(int32_t a_lMilliseconds);
// Clears the buffer and writes the 17 digits YYYYMMDDhhmmssmmm (day of the week unused).
// Always OS_STS_SUCCESS: a buffer under 18 characters holds a cut stamp, which
// SStrPrintf reports.
EOSSTS OsTimeFormatStamp(OsTimeRecord a_timerecord, char *a_szBuffer, size_t a_sizetBuffer);

#endif
