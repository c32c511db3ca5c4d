// Platform files, Windows: CreateFileA handles, LockFileEx ranges, FILETIME times.
#include "osplat_file.h"

#include <cstring>
#include <windows.h>

namespace
{

// OSPLATFILE values are HANDLE bits stored as they are; OsPlatFileOpen makes the reverse cast, so
// every function here can hand the value straight to the Win32 calls.
HANDLE ToHandle(OSPLATFILE a_hfile)
{
    return reinterpret_cast<HANDLE>(a_hfile);
}

// Joins the two 32-bit halves of a FILETIME into one 64-bit tick count: high 0x1 and low 0x2 give
// 0x100000002.
uint64_t FromFileTime(const FILETIME &a_filetime)
{
    return (static_cast<uint64_t>(a_filetime.dwHighDateTime) << 32) | a_filetime.dwLowDateTime;
}

// Reverse of FromFileTime: 0x100000002 splits into low 0x2 and high 0x1, so the two functions
// round-trip any 64-bit value.
FILETIME ToFileTime(uint64_t a_ullTicks)
{
    FILETIME filetime;
    filetime.dwLowDateTime = static_cast<DWORD>(a_ullTicks & 0xFFFFFFFFu);
    filetime.dwHighDateTime = static_cast<DWORD>(a_ullTicks >> 32);
    return filetime;
}

} // namespace

// Copies the path unchanged. The length must be strictly below the buffer size to leave room for
// the terminator: "C:\a" (4 chars) needs 5 bytes, and a 4-byte buffer gives OS_STS_NOFIT with an
// empty result.
EOSSTS OsPlatToNativePath(const char *a_szPath, char *a_szNative, size_t a_sizetNative)
{
    if (!a_szPath || !a_szNative || a_sizetNative == 0)
        return OS_STS_BADARG;
    size_t sizetLen = strlen(a_szPath);
    if (sizetLen >= a_sizetNative)
    {
        a_szNative[0] = 0;
        return OS_STS_NOFIT;
    }
    memcpy(a_szNative, a_szPath, sizetLen + 1);
    return OS_STS_SUCCESS;
}

// CREATE maps to CREATE_ALWAYS, which empties an existing file, and EXISTING maps to
// OPEN_EXISTING; any other open mode becomes OPEN_ALWAYS. An unknown access value gives 0 (no read
// or write rights), and an unknown share value gives 0 (no sharing). On any failure *a_phfile
// stays OS_PLATFILE_INVALID.
EOSSTS OsPlatFileOpen(const char *a_szPath, EOSFILEOPEN a_eosfileopen, EOSFILEACCESS a_eosfileaccess,
                      EOSFILESHARE a_eosfileshare, OSPLATFILE *a_phfile)
{
    *a_phfile = OS_PLATFILE_INVALID;
    SetLastError(0);
    DWORD dwDisposition = a_eosfileopen == OS_FILEOPEN_CREATE     ? CREATE_ALWAYS
                          : a_eosfileopen == OS_FILEOPEN_EXISTING ? OPEN_EXISTING
                                                                  : OPEN_ALWAYS;
    DWORD dwAccess = a_eosfileaccess == OS_FILEACCESS_READ        ? GENERIC_READ
                     : a_eosfileaccess == OS_FILEACCESS_WRITE     ? GENERIC_WRITE
                     : a_eosfileaccess == OS_FILEACCESS_READWRITE ? (GENERIC_READ | GENERIC_WRITE)
                                                                  : 0;
    DWORD dwShare = a_eosfileshare == OS_FILESHARE_READ        ? FILE_SHARE_READ
                    : a_eosfileshare == OS_FILESHARE_WRITE     ? FILE_SHARE_WRITE
                    : a_eosfileshare == OS_FILESHARE_READWRITE ? (FILE_SHARE_READ | FILE_SHARE_WRITE)
                                                               : 0;
    HANDLE h = CreateFileA(a_szPath, dwAccess, dwShare, nullptr, dwDisposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
    {
        // Four Win32 codes get their own status and every other code becomes OS_STS_FAILURE; the
        // Win32 code itself is still there for GetLastError.
        switch (GetLastError())
        {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return OS_STS_NOTFOUND;
        case ERROR_ACCESS_DENIED:
            return OS_STS_ACCESSDENIED;
        case ERROR_CANNOT_MAKE:
            return OS_STS_CANNOTMAKE;
        case ERROR_SHARING_VIOLATION:
            return OS_STS_SHARINGVIOLATION;
        default:
            return OS_STS_FAILURE;
        }
    }
    *a_phfile = reinterpret_cast<OSPLATFILE>(h);
    return OS_STS_SUCCESS;
}

void OsPlatFileClose(OSPLATFILE a_hfile)
{
    CloseHandle(ToHandle(a_hfile));
}

bool OsPlatFileIsRegular(OSPLATFILE a_hfile)
{
    // Pipes, consoles and character devices ("CON", "COM1") are not files on disk.
    return GetFileType(ToHandle(a_hfile)) == FILE_TYPE_DISK;
}

// On failure the read count is forced to 0. A synchronous ReadFile at end of file succeeds with 0
// bytes, so callers detect the end by a true result with a zero count.
bool OsPlatFileRead(OSPLATFILE a_hfile, void *a_pBuffer, uint32_t a_sizetBytes, uint32_t *a_psizetRead)
{
    DWORD dwRead = 0;
    BOOL bOk = ReadFile(ToHandle(a_hfile), a_pBuffer, a_sizetBytes, &dwRead, nullptr);
    *a_psizetRead = bOk ? dwRead : 0;
    return bOk != FALSE;
}

// Unlike the read, the written count is passed on even when WriteFile fails, so a partial write is
// still reported.
bool OsPlatFileWrite(OSPLATFILE a_hfile, const void *a_pBuffer, uint32_t a_sizetBytes, uint32_t *a_psizetWritten)
{
    DWORD dwWritten = 0;
    BOOL bOk = WriteFile(ToHandle(a_hfile), a_pBuffer, a_sizetBytes, &dwWritten, nullptr);
    *a_psizetWritten = dwWritten;
    return bOk != FALSE;
}

// Only the low 32 bits of the size are kept: a size of 0x140000000 bytes reports 0x40000000.
bool OsPlatFileGetSize(OSPLATFILE a_hfile, uint32_t *a_psizetBytes)
{
    LARGE_INTEGER li;
    if (!GetFileSizeEx(ToHandle(a_hfile), &li))
        return false;
    *a_psizetBytes = static_cast<uint32_t>(li.QuadPart);
    return true;
}

// The signed distance widens to 64 bits with its sign, so -10 from OS_FILEPOINTER_END moves 10
// bytes back from the end. An unknown origin counts from the current position. The new position
// comes back as its low 32 bits.
bool OsPlatFileSeek(OSPLATFILE a_hfile, int32_t a_lDistance, EOSFILEPOINTER a_eosfilepointer,
                    uint32_t *a_psizetPosition)
{
    DWORD dwMethod = a_eosfilepointer == OS_FILEPOINTER_BEGIN ? FILE_BEGIN
                     : a_eosfilepointer == OS_FILEPOINTER_END ? FILE_END
                                                              : FILE_CURRENT;
    LARGE_INTEGER liMove;
    liMove.QuadPart = a_lDistance;
    LARGE_INTEGER liNew;
    if (!SetFilePointerEx(ToHandle(a_hfile), liMove, &liNew, dwMethod))
        return false;
    *a_psizetPosition = static_cast<uint32_t>(liNew.QuadPart);
    return true;
}

// SetEndOfFile cuts or extends the file at the current file pointer, so callers seek with
// OsPlatFileSeek first.
bool OsPlatFileSetEnd(OSPLATFILE a_hfile)
{
    return SetEndOfFile(ToHandle(a_hfile)) != FALSE;
}

bool OsPlatFileFlush(OSPLATFILE a_hfile)
{
    return FlushFileBuffers(ToHandle(a_hfile)) != FALSE;
}

// The creation time is not asked for (nullptr). Both results are FILETIME tick counts joined into
// one 64-bit number.
bool OsPlatFileGetTimes(OSPLATFILE a_hfile, uint64_t *a_pullAccess, uint64_t *a_pullWrite)
{
    FILETIME ftAccess, ftWrite;
    if (!GetFileTime(ToHandle(a_hfile), nullptr, &ftAccess, &ftWrite))
        return false;
    *a_pullAccess = FromFileTime(ftAccess);
    *a_pullWrite = FromFileTime(ftWrite);
    return true;
}

// Passing nullptr for the creation time leaves it unchanged; only the access and write times are
// set.
bool OsPlatFileSetTimes(OSPLATFILE a_hfile, uint64_t a_ullAccess, uint64_t a_ullWrite)
{
    FILETIME ftAccess = ToFileTime(a_ullAccess);
    FILETIME ftWrite = ToFileTime(a_ullWrite);
    return SetFileTime(ToHandle(a_hfile), nullptr, &ftAccess, &ftWrite) != FALSE;
}

// Takes an exclusive lock and fails at once instead of waiting when any byte of the range is
// locked elsewhere. The high words of offset and length are 0, so ranges lie in the first 4 GiB.
bool OsPlatFileLockRange(OSPLATFILE a_hfile, uint32_t a_sizetOffset, uint32_t a_sizetRegion)
{
    OVERLAPPED overlapped = {};
    overlapped.Offset = a_sizetOffset;
    return LockFileEx(ToHandle(a_hfile), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, a_sizetRegion, 0,
                      &overlapped) != FALSE;
}

// UnlockFileEx releases only a range that matches a locked one exactly, so the same offset and
// size used to lock must be passed here.
bool OsPlatFileUnlockRange(OSPLATFILE a_hfile, uint32_t a_sizetOffset, uint32_t a_sizetRegion)
{
    OVERLAPPED overlapped = {};
    overlapped.Offset = a_sizetOffset;
    return UnlockFileEx(ToHandle(a_hfile), 0, a_sizetRegion, 0, &overlapped) != FALSE;
}
