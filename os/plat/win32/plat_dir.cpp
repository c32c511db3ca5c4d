// Directories on Windows: the kernel32 search, create, remove, move and copy calls,
// and a recursive delete that never descends into a reparse point.
#include "osplat_dir.h"
#include "plat_str.h"

#include <windows.h>

#include <cstring>

namespace
{

void FillEntry(const WIN32_FIND_DATAA &a_wfd, OsPlatDirEntry *a_pentry)
{
    OsPlatStrCpy(a_pentry->szName, sizeof(a_pentry->szName), a_wfd.cFileName);
    a_pentry->sizetBytes = a_wfd.nFileSizeLow;
    a_pentry->bDirectory = (a_wfd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    a_pentry->bSystem = (a_wfd.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) != 0;
    a_pentry->bReadOnly = (a_wfd.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    // Set for any reparse point, whether a file or a folder.
    a_pentry->bLink = (a_wfd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsDots(const char *a_sz)
{
    // True only for . and ..; other names that begin with a dot are kept.
    return a_sz[0] == '.' && (!a_sz[1] || (a_sz[1] == '.' && !a_sz[2]));
}

// Removes the contents of a_szDirectory, then the directory. A reparse point below it
// (junction, symbolic link) is removed as itself; what it points to is not touched.
bool RemoveTree(const char *a_szDirectory)
{
    // Looked at again just before the walk, so a directory swapped for a junction
    // since it was listed is still removed as a link.
    DWORD dwSelf = GetFileAttributesA(a_szDirectory);
    // Fails on a missing path or on a file, so the walk only ever starts on a directory.
    if (dwSelf == INVALID_FILE_ATTRIBUTES || !(dwSelf & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    if (dwSelf & FILE_ATTRIBUTE_REPARSE_POINT)
    {
        // Read-only is cleared so that RemoveDirectoryA is not refused. Removing a reparse point
        // drops the link, not its target.
        SetFileAttributesA(a_szDirectory, FILE_ATTRIBUTE_NORMAL);
        return RemoveDirectoryA(a_szDirectory) != 0;
    }

    char szPattern[OS_MAX_PATH];
    // A path whose pattern does not fit stops the removal with false.
    if (OsPlatStrPrintf(szPattern, sizeof(szPattern), "%s\\*", a_szDirectory) < 0)
        return false;
    WIN32_FIND_DATAA wfd;
    HANDLE hFind = FindFirstFileA(szPattern, &wfd);
    // If the listing cannot be opened, the folder itself is still tried below, which fails unless
    // it is empty.
    if (hFind != INVALID_HANDLE_VALUE)
    {
        do
        {
            if (IsDots(wfd.cFileName))
                continue;
            char szChild[OS_MAX_PATH];
            bool bOk = OsPlatStrPrintf(szChild, sizeof(szChild), "%s\\%s", a_szDirectory, wfd.cFileName) >= 0;
            DWORD dwAttributes = wfd.dwFileAttributes;
            if (bOk && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY))
            {
                if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                {
                    SetFileAttributesA(szChild, FILE_ATTRIBUTE_NORMAL);
                    bOk = RemoveDirectoryA(szChild) != 0;
                }
                else
                    bOk = RemoveTree(szChild);
            }
            else if (bOk && (dwAttributes & FILE_ATTRIBUTE_SYSTEM))
                bOk = false;  // system files are never removed
            else if (bOk)
            {
                SetFileAttributesA(szChild, FILE_ATTRIBUTE_NORMAL);
                bOk = DeleteFileA(szChild) != 0;
            }
            // The first failure ends the walk, and entries removed before it stay removed, so a
            // false return can leave a partly emptied tree. A system file anywhere below keeps the
            // whole tree.
            if (!bOk)
            {
                FindClose(hFind);
                return false;
            }
        } while (FindNextFileA(hFind, &wfd));
        FindClose(hFind);
    }
    SetFileAttributesA(a_szDirectory, FILE_ATTRIBUTE_NORMAL);
    return RemoveDirectoryA(a_szDirectory) != 0;
}

} // namespace

// The handle is kept as an opaque pointer. On failure it is null, which OsPlatDirFindNext and
// OsPlatDirFindClose accept.
EOSSTS OsPlatDirFindFirst(const char *a_szPattern, void **a_phFind, OsPlatDirEntry *a_pentry)
{
    WIN32_FIND_DATAA wfd;
    HANDLE hFind = FindFirstFileA(a_szPattern, &wfd);
    if (hFind == INVALID_HANDLE_VALUE)
    {
        *a_phFind = nullptr;
        return OS_STS_NOTFOUND;
    }
    FillEntry(wfd, a_pentry);
    *a_phFind = hFind;
    return OS_STS_SUCCESS;
}

EOSSTS OsPlatDirFindNext(void *a_hFind, OsPlatDirEntry *a_pentry)
{
    WIN32_FIND_DATAA wfd;
    // The end of the listing and any other error both read as OS_STS_NOTFOUND.
    if (!a_hFind || !FindNextFileA(static_cast<HANDLE>(a_hFind), &wfd))
        return OS_STS_NOTFOUND;
    FillEntry(wfd, a_pentry);
    return OS_STS_SUCCESS;
}

void OsPlatDirFindClose(void *a_hFind)
{
    if (a_hFind)
        FindClose(static_cast<HANDLE>(a_hFind));
}

size_t OsPlatDirGetFullPath(const char *a_szName, char *a_szAbsolute, size_t a_sizetAbsolute)
{
    // The size is capped so the DWORD cast cannot wrap. The return is the length written, the size
    // needed if it did not fit, or 0 on error.
    DWORD dwSize = a_sizetAbsolute > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(a_sizetAbsolute);
    return GetFullPathNameA(a_szName, dwSize, a_szAbsolute, nullptr);
}

// Returns a_szPath as an absolute path whose folder part is spelled as the file system resolves
// it. The last name is kept as given, so it need not exist. If the folder cannot be opened or
// resolved, the plain full path is returned.
EOSSTS OsPlatDirResolve(const char *a_szPath, char *a_szResolved, size_t a_sizetResolved)
{
    // The full path folds "." and ".." away; then the folder is asked for its final path.
    char szFull[MAX_PATH];
    DWORD dwFull = GetFullPathNameA(a_szPath, MAX_PATH, szFull, nullptr);
    if (dwFull == 0 || dwFull >= MAX_PATH)
        return OS_STS_FAILURE;
    while (dwFull > 3 && szFull[dwFull - 1] == '\\')
        szFull[--dwFull] = 0;
    char *szLast = strrchr(szFull, '\\');
    char szFinal[MAX_PATH] = "";
    // A root has nothing after its last backslash, so it goes out as the full path.
    if (szLast && szLast[1])
    {
        char szFolder[MAX_PATH];
        OsPlatStrNcpy(szFolder, sizeof(szFolder), szFull, static_cast<size_t>(szLast - szFull) + 1);
        // No access rights are asked for; FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileA open
        // a directory.
        HANDLE hFolder = CreateFileA(szFolder, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (hFolder != INVALID_HANDLE_VALUE)
        {
            char szGot[MAX_PATH];
            DWORD dwGot = GetFinalPathNameByHandleA(hFolder, szGot, MAX_PATH, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            CloseHandle(hFolder);
            if (dwGot > 0 && dwGot < MAX_PATH)
            {
                const char *szFrom = szGot;
                if (!strncmp(szGot, "\\\\?\\UNC\\", 8))
                {
                    OsPlatStrCpy(szFinal, sizeof(szFinal), "\\");
                    szFrom = szGot + 7;
                }
                else if (!strncmp(szGot, "\\\\?\\", 4))
                    szFrom = szGot + 4;
                OsPlatStrCat(szFinal, sizeof(szFinal), szFrom);
                size_t sizetFinal = strlen(szFinal);
                if (sizetFinal && szFinal[sizetFinal - 1] != '\\')
                    OsPlatStrCat(szFinal, sizeof(szFinal), "\\");
                OsPlatStrCat(szFinal, sizeof(szFinal), szLast + 1);
            }
        }
    }
    const char *szResult = szFinal[0] ? szFinal : szFull;
    // Fails rather than truncate when the caller's buffer is too small.
    if (strlen(szResult) + 1 > a_sizetResolved)
        return OS_STS_FAILURE;
    OsPlatStrCpy(a_szResolved, a_sizetResolved, szResult);
    return OS_STS_SUCCESS;
}

EOSSTS OsPlatDirGetCurrent(char *a_szBuffer, size_t a_sizetBuffer)
{
    DWORD dwSize = a_sizetBuffer > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(a_sizetBuffer);
    DWORD dwLength = GetCurrentDirectoryA(dwSize, a_szBuffer);
    if (dwLength == 0)
        return OS_STS_FAILURE;
    // On a short buffer the call returns the size needed with the terminator, which is never below
    // dwSize: C:\Projects has 11 characters, so a 10-byte buffer gets 12.
    return dwLength >= dwSize ? OS_STS_NOFIT : OS_STS_SUCCESS;
}

bool OsPlatDirSetCurrent(const char *a_szDirectory)
{
    return SetCurrentDirectoryA(a_szDirectory);
}

bool OsPlatDirCreate(const char *a_szDirectory)
{
    return CreateDirectoryA(a_szDirectory, nullptr);
}

bool OsPlatDirRemove(const char *a_szDirectory)
{
    return RemoveDirectoryA(a_szDirectory);
}

bool OsPlatDirRemoveFile(const char *a_szFilename)
{
    return DeleteFileA(a_szFilename);
}

bool OsPlatDirSetNormal(const char *a_szFilename)
{
    return SetFileAttributesA(a_szFilename, FILE_ATTRIBUTE_NORMAL);
}

bool OsPlatDirMove(const char *a_szFilename, const char *a_szNewFilename)
{
    // Never replaces an existing target.
    return MoveFileA(a_szFilename, a_szNewFilename);
}

bool OsPlatDirCopy(const char *a_szFilename, const char *a_szNewFilename)
{
    // TRUE makes the copy fail if the target exists.
    return CopyFileA(a_szFilename, a_szNewFilename, TRUE);
}

EOSSTS OsPlatDirTempName(const char *a_szDirectory, const char *a_szPrefix, unsigned a_uUnique, char *a_szName,
                         size_t a_sizetName)
{
    // The call writes up to MAX_PATH bytes; go through a buffer of that size.
    char szName[MAX_PATH];
    // With a_uUnique 0 the call also creates an empty file under a unique name; a nonzero value
    // only formats the name.
    if (!GetTempFileNameA(a_szDirectory, a_szPrefix, a_uUnique, szName))
        return OS_STS_FAILURE;
    OsPlatStrCpy(a_szName, a_sizetName, szName);
    return OS_STS_SUCCESS;
}

bool OsPlatDirRemoveTree(const char *a_szDirectory)
{
    // A junction or directory link named as the tree is removed as itself.
    return RemoveTree(a_szDirectory);
}
