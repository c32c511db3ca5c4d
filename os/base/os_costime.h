// Wall-clock time: the eight-field time record, the 17-digit stamp, sleeping.
#ifndef OS_COSTIME_H
#define OS_COSTIME_H

#include "os_cosglobal.h"

EOSSTS OsTimeGetLocal(OsTimeRecord *a_ptimerecord, int64_t a_llTime);
EOSSTS OsTimeGetSystem(OsTimeRecord *a_ptimerecord);
int64_t OsTimeNow();
void OsTimeSleep(int32_t a_lMilliseconds);
EOSSTS OsTimeFormatStamp(OsTimeRecord a_timerecord, char *a_szBuffer, size_t a_sizetBuffer);

#endif
