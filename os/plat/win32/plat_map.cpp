// Mapped files on Windows: file mappings over files or the paging file.
#include "osplat_map.h"

#include <windows.h>

namespace
{

// A null value means "no file" and becomes INVALID_HANDLE_VALUE, which makes CreateFileMappingA
// back the mapping with the paging file.
HANDLE File(void *a_hFile)
{
    return a_hFile ? static_cast<HANDLE>(a_hFile) : INVALID_HANDLE_VALUE;
}

} // namespace

// The outputs are reset before any work, so on failure the caller sees OsPlatMapNoFile() and
// false.
bool OsPlatMapOpenFile(const char *a_szPath, EOSPLATMAPOPEN a_eosplatmapopen, void **a_phFile, bool *a_pbExisted)
{
    SetLastError(0);
    if (!a_szPath || !a_phFile || !a_pbExisted)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *a_phFile = OsPlatMapNoFile();
    *a_pbExisted = false;
    DWORD dwDisposition = 0;
    // Every mode opens unbuffered.
    DWORD dwFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_NO_BUFFERING;
    switch (a_eosplatmapopen)
    {
    case OS_PLATMAP_CREATE:
        dwDisposition = CREATE_ALWAYS;
        break;
    case OS_PLATMAP_CREATETEMP:
        dwDisposition = CREATE_ALWAYS;
        // The temporary file is deleted when the last handle to it closes.
        dwFlags = FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_NO_BUFFERING | FILE_FLAG_DELETE_ON_CLOSE;
        break;
    case OS_PLATMAP_OPEN:
        dwDisposition = OPEN_EXISTING;
        break;
    case OS_PLATMAP_OPENALWAYS:
        dwDisposition = OPEN_ALWAYS;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Shares read, write and delete, so other processes can open the same file, including one
    // opened with delete-on-close.
    HANDLE hFile = CreateFileA(a_szPath, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, dwDisposition, dwFlags,
                               nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    // CREATE_ALWAYS and OPEN_ALWAYS report ERROR_ALREADY_EXISTS when the file was there. With
    // OPEN_EXISTING the flag stays false.
    bool bExisted = dwDisposition != OPEN_EXISTING && GetLastError() == ERROR_ALREADY_EXISTS;
    // A device or a pipe cannot back a mapping.
    if (GetFileType(hFile) != FILE_TYPE_DISK)
    {
        CloseHandle(hFile);
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    *a_phFile = hFile;
    *a_pbExisted = bExisted;
    // Clears ERROR_ALREADY_EXISTS so a caller checking GetLastError after success sees no error.
    SetLastError(0);
    return true;
}

void OsPlatMapCloseFile(void *a_hFile)
{
    if (File(a_hFile) != INVALID_HANDLE_VALUE)
        CloseHandle(File(a_hFile));
}

// Returns the low 32 bits of the size. INVALID_FILE_SIZE is also a valid size, so it counts as
// failure only when GetLastError also holds an error.
bool OsPlatMapGetFileSize(void *a_hFile, uint32_t *a_pulSize)
{
    if (!a_pulSize)
        return false;
    DWORD dwSize = GetFileSize(File(a_hFile), nullptr);
    if (dwSize == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return false;
    *a_pulSize = dwSize;
    return true;
}

// Moves the pointer to an absolute position, usually just before OsPlatMapSetEnd to set the file
// length.
bool OsPlatMapSeek(void *a_hFile, uint32_t a_ulPosition)
{
    LARGE_INTEGER li;
    li.QuadPart = a_ulPosition;
    return SetFilePointerEx(File(a_hFile), li, nullptr, FILE_BEGIN) != FALSE;
}

bool OsPlatMapSetEnd(void *a_hFile) { return SetEndOfFile(File(a_hFile)) != FALSE; }

// Locks byte 0 without waiting, as a claim on the file. It returns TAKEN on success, HELD when
// another handle has the lock (ERROR_LOCK_VIOLATION), and UNAVAILABLE for any other error.
EOSPLATMAPLOCK OsPlatMapLockFirstByte(void *a_hFile)
{
    OVERLAPPED overlapped = {};
    if (LockFileEx(File(a_hFile), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &overlapped))
        return OS_PLATMAPLOCK_TAKEN;
    return GetLastError() == ERROR_LOCK_VIOLATION ? OS_PLATMAPLOCK_HELD : OS_PLATMAPLOCK_UNAVAILABLE;
}

// Must match the one-byte range at offset 0 used by OsPlatMapLockFirstByte.
void OsPlatMapUnlockFirstByte(void *a_hFile)
{
    OVERLAPPED overlapped = {};
    UnlockFileEx(File(a_hFile), 0, 1, 0, &overlapped);
}

// The high size word is 0, so mappings stay below 4 GiB. With a file, a size of 0 maps the whole
// current file; a paging-file mapping needs a nonzero size. Returns null on failure.
void *OsPlatMapCreate(void *a_hFile, uint32_t a_ulSize)
{
    return CreateFileMappingA(File(a_hFile), nullptr, PAGE_READWRITE, 0, a_ulSize, nullptr);
}

void OsPlatMapCloseMapping(void *a_hMap)
{
    if (a_hMap)
        CloseHandle(a_hMap);
}

// MapViewOfFile needs the offset to be a multiple of the allocation granularity from
// OsPlatMemGranularity; the high offset word is 0.
void *OsPlatMapView(void *a_hMap, uint32_t a_ulOffset, size_t a_sizetBytes)
{
    if (!a_hMap || a_sizetBytes == 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return MapViewOfFile(a_hMap, FILE_MAP_READ | FILE_MAP_WRITE, 0, a_ulOffset, a_sizetBytes);
}

// UnmapViewOfFile needs only the base, so the size is ignored.
bool OsPlatMapUnview(void *a_pvBase, size_t) { return a_pvBase && UnmapViewOfFile(a_pvBase) != FALSE; }

// A size of 0 makes FlushViewOfFile flush from the address to the end of the view.
bool OsPlatMapFlush(void *a_pvMem, size_t a_sizetBytes)
{
    return a_pvMem && FlushViewOfFile(a_pvMem, a_sizetBytes) != FALSE;
}
