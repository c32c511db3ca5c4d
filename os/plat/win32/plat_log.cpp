// The log's own file calls on Win32.
#include "osplat_log.h"

#include <atomic>
#include <cstring>
#include <windows.h>

// Opens an existing log or creates one, without emptying it. Other handles may read and write it
// while it is open. A null or empty path gives OSPLATLOG_NOFILE without any system call.
OSPLATLOGFILE OsPlatLogOpen(const char *a_szPath)
{
    if (!a_szPath || !*a_szPath)
        return OSPLATLOG_NOFILE;
    HANDLE hfile = CreateFileA(a_szPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hfile == INVALID_HANDLE_VALUE)
        return OSPLATLOG_NOFILE;
    return reinterpret_cast<OSPLATLOGFILE>(hfile);
}

// Empties the file: the pointer must move to 0 first, because SetEndOfFile cuts at the current
// pointer.
void OsPlatLogTruncate(OSPLATLOGFILE a_hfile)
{
    if (a_hfile == OSPLATLOG_NOFILE)
        return;
    HANDLE hfile = reinterpret_cast<HANDLE>(a_hfile);
    SetFilePointer(hfile, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(hfile);
}

// Puts the pointer at the end so that later writes append.
void OsPlatLogSeekEnd(OSPLATLOGFILE a_hfile)
{
    if (a_hfile != OSPLATLOG_NOFILE)
        SetFilePointer(reinterpret_cast<HANDLE>(a_hfile), 0, nullptr, FILE_END);
}

// Returns the bytes written, or 0 when there is no file or WriteFile fails.
uint32_t OsPlatLogWrite(OSPLATLOGFILE a_hfile, const char *a_szText, uint32_t a_ulLength)
{
    if (a_hfile == OSPLATLOG_NOFILE)
        return 0;
    DWORD dwWritten = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(a_hfile), a_szText, a_ulLength, &dwWritten, nullptr))
        return 0;
    return dwWritten;
}

namespace
{
// Counts flushes across every log file in the process; relaxed order is enough because it is only
// a tally.
std::atomic<uint32_t> s_ulFlushes{0};
}

void OsPlatLogFlush(OSPLATLOGFILE a_hfile)
{
    if (a_hfile == OSPLATLOG_NOFILE)
        return;
    // Failed flushes are counted too.
    FlushFileBuffers(reinterpret_cast<HANDLE>(a_hfile));
    s_ulFlushes.fetch_add(1, std::memory_order_relaxed);
}

uint32_t OsPlatLogFlushCount()
{
    return s_ulFlushes.load(std::memory_order_relaxed);
}

void OsPlatLogClose(OSPLATLOGFILE a_hfile)
{
    if (a_hfile != OSPLATLOG_NOFILE)
        CloseHandle(reinterpret_cast<HANDLE>(a_hfile));
}

bool OsPlatLogFileVersion(const char *a_szPath, void *a_pvBlock, uint32_t a_ulBlock, uint32_t *a_pulMs,
                          uint32_t *a_pulLs)
{
    *a_pulMs = 0;
    *a_pulLs = 0;
    memset(a_pvBlock, 0, a_ulBlock);
    if (!GetFileVersionInfoA(a_szPath, 0, a_ulBlock, a_pvBlock))
        return false;
    VS_FIXEDFILEINFO *pfixed = nullptr;
    UINT uLength = 0;
    char szRoot[] = "\\";
    // The length check makes sure the returned record is a full VS_FIXEDFILEINFO before its fields
    // are read.
    if (!VerQueryValueA(a_pvBlock, szRoot, reinterpret_cast<void **>(&pfixed), &uLength) || !pfixed ||
        uLength < sizeof(VS_FIXEDFILEINFO))
        return false;
    *a_pulMs = pfixed->dwFileVersionMS;
    *a_pulLs = pfixed->dwFileVersionLS;
    return true;
}
