// Platform base, Win32: clocks, sleep, atomics, thread ids, GetLastError, stderr.
#include "osplat_base.h"

#include <ctime>
#include <windows.h>

namespace
{

// Copies field by field, so OsTimeRecord's layout need not match SYSTEMTIME.
void FromSystemTime(const SYSTEMTIME &a_st, OsTimeRecord *a_ptimerecord)
{
    a_ptimerecord->wYear = a_st.wYear;
    a_ptimerecord->wMonth = a_st.wMonth;
    a_ptimerecord->wDayOfWeek = a_st.wDayOfWeek;
    a_ptimerecord->wDay = a_st.wDay;
    a_ptimerecord->wHour = a_st.wHour;
    a_ptimerecord->wMinute = a_st.wMinute;
    a_ptimerecord->wSecond = a_st.wSecond;
    a_ptimerecord->wMilliseconds = a_st.wMilliseconds;
}

} // namespace

void OsPlatGetLocalTime(OsTimeRecord *a_ptimerecord)
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    FromSystemTime(st, a_ptimerecord);
}

void OsPlatGetSystemTime(OsTimeRecord *a_ptimerecord)
{
    SYSTEMTIME st;
    GetSystemTime(&st);
    FromSystemTime(st, a_ptimerecord);
}

int64_t OsPlatTimeNow()
{
    // Seconds since 1970, in UTC.
    return static_cast<int64_t>(_time64(nullptr));
}

bool OsPlatLocalTime(int64_t a_llTime, OsTimeRecord *a_ptimerecord)
{
    __time64_t tt = static_cast<__time64_t>(a_llTime);
    struct tm tmLocal = {};
    // Fails for times the CRT cannot convert, such as negative values.
    if (_localtime64_s(&tmLocal, &tt) != 0)
        return false;
    // struct tm counts years from 1900 and months from 0, so tm_mon 0 becomes month 1, as in
    // SYSTEMTIME.
    a_ptimerecord->wYear = static_cast<WORD>(tmLocal.tm_year + 1900);
    a_ptimerecord->wMonth = static_cast<WORD>(tmLocal.tm_mon + 1);
    a_ptimerecord->wDayOfWeek = static_cast<WORD>(tmLocal.tm_wday);
    a_ptimerecord->wDay = static_cast<WORD>(tmLocal.tm_mday);
    a_ptimerecord->wHour = static_cast<WORD>(tmLocal.tm_hour);
    a_ptimerecord->wMinute = static_cast<WORD>(tmLocal.tm_min);
    a_ptimerecord->wSecond = static_cast<WORD>(tmLocal.tm_sec);
    // A time_t carries whole seconds only.
    a_ptimerecord->wMilliseconds = 0;
    return true;
}

void OsPlatSleep(uint32_t a_ulMilliseconds)
{
    Sleep(a_ulMilliseconds);
}

void OsPlatYield()
{
    // Gives up the rest of the time slice to any ready thread of equal priority, and returns at
    // once if there is none.
    Sleep(0);
}

uint32_t OsPlatThreadId()
{
    return static_cast<uint32_t>(GetCurrentThreadId());
}

uint32_t OsPlatGetLastError()
{
    return static_cast<uint32_t>(GetLastError());
}

void OsPlatSetLastError(uint32_t a_ulError)
{
    SetLastError(static_cast<DWORD>(a_ulError));
}

void OsPlatWriteStderr(const char *a_pbData, size_t a_sizetData)
{
    // Saved and restored, so that writing a diagnostic never changes the error code the caller is
    // about to report.
    DWORD dwSaved = GetLastError();
    HANDLE hStderr = GetStdHandle(STD_ERROR_HANDLE);
    while (hStderr && hStderr != INVALID_HANDLE_VALUE && a_sizetData > 0)
    {
        // WriteFile takes a DWORD count, so large buffers go out in 1 GiB pieces. A partial write
        // advances by what was written, and a zero write stops the loop.
        DWORD dwChunk = a_sizetData > 0x40000000u ? 0x40000000u : static_cast<DWORD>(a_sizetData);
        DWORD dwWritten = 0;
        if (!WriteFile(hStderr, a_pbData, dwChunk, &dwWritten, nullptr) || dwWritten == 0)
            break;
        a_pbData += dwWritten;
        a_sizetData -= dwWritten;
    }
    SetLastError(dwSaved);
}

bool OsPlatIsLeadByte(uint8_t a_byChar)
{
    // Judged by the system ANSI code page.
    return IsDBCSLeadByte(a_byChar) != FALSE;
}
