// Platform interface: base. Clocks, sleep, thread ids, the thread's last
// system error and the standard error stream.
#ifndef OSPLAT_BASE_H
#define OSPLAT_BASE_H

#include "osplat_types.h"

// The local and the universal (UTC) clock, all eight fields with milliseconds.
void OsPlatGetLocalTime(OsTimeRecord *a_ptimerecord);
void OsPlatGetSystemTime(OsTimeRecord *a_ptimerecord);

// Seconds since 1970-01-01 00:00 UTC.
int64_t OsPlatTimeNow();

// Converts seconds since 1970-01-01 00:00 UTC to local calendar time (time zone and
// daylight saving applied), millisecond 0. False when the system cannot convert it;
// the record is then left as it was.
bool OsPlatLocalTime(int64_t a_llTime, OsTimeRecord *a_ptimerecord);

// Sleeps the given milliseconds; 0 only gives up the rest of the time slice.
void OsPlatSleep(uint32_t a_ulMilliseconds);
void OsPlatYield();


// The calling thread's system id (GetCurrentThreadId, gettid); cheap to ask, and a
// forked child gets its own.
uint32_t OsPlatThreadId();

// The calling thread's last system error (GetLastError, errno).
uint32_t OsPlatGetLastError();
void OsPlatSetLastError(uint32_t a_ulError);

// True when the byte starts a double-byte character of the current (ANSI) code page.
// Never on POSIX: the 8-bit text there is UTF-8, whose bytes of a multibyte
// character are all above 0x7f and so are never taken for an ASCII character.
bool OsPlatIsLeadByte(uint8_t a_byChar);

// Matches a_szText against a_szPattern, where '*' is any run and '?' one character
// (ASCII case folded when a_bFoldCase). Null when the text cannot match; otherwise
// what is left of the pattern once the text is used up, after its trailing '*'s, so
// an empty rest is a match.
const char *OsPlatWildcardRest(const char *a_szPattern, const char *a_szText, bool a_bFoldCase);

// Writes bytes to the standard error stream, unbuffered; keeps the last system error.
void OsPlatWriteStderr(const char *a_pbData, size_t a_sizetData);

#endif
