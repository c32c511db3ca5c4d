// Access for all users through a new discretionary access list.
#include "osplat_access.h"
#include "osplat_guard.h"
#include "plat_str.h"
#include "plat_win32.h"

#include <windows.h>
#include <aclapi.h>

bool OsPlatAccessNeedsReleaseCheck()
{
    return true;
}

// Replaces the discretionary list of the file or folder at a_szPath with one that grants the same
// rights to Everyone and Users. The result tells which step failed, and a_pulError carries the
// Win32 code of that step.
EOSPLATGRANT OsPlatGrantAllUsers(const char *a_szPath, int a_iRights, uint32_t *a_pulError)
{
    *a_pulError = 0;
    // Junctions and symbolic links are refused: the grant is for the object itself.
    DWORD dwAttributes = GetFileAttributesA(a_szPath);
    // A path whose attributes cannot be read is not refused here; SetNamedSecurityInfoA below then
    // reports the error.
    if (dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    {
        *a_pulError = ERROR_CANT_ACCESS_FILE;
        return OSPLAT_GRANT_INSTALL;
    }

    // 1 maps to read, 2 to write, and any other value, including 0 or a negative one, to full
    // access.
    DWORD dwRights = a_iRights == 1 ? GENERIC_READ : a_iRights == 2 ? GENERIC_WRITE : GENERIC_ALL;
    PACL pacl = nullptr;
    EOSPLATGRANT eGrant = OsWin32AllUsersAcl(dwRights, &pacl, a_pulError);
    if (eGrant != OSPLAT_GRANT_DONE)
        return eGrant;
    struct Install
    {
        const char *szPath;
        PACL pacl;
        DWORD dwError;
    } install = {a_szPath, pacl, ERROR_SUCCESS};
    // The lambda captures nothing, so it can be passed as a plain function with install as its
    // context, and the error comes back through the struct. If the guarded call reports that the
    // function did not return, dwError is still ERROR_SUCCESS, so a fault leaves a_pulError at 0.
    bool bReturned = OsPlatGuardedCall(
        [](void *a_pv) {
            Install *pinstall = static_cast<Install *>(a_pv);
            pinstall->dwError = SetNamedSecurityInfoA(const_cast<LPSTR>(pinstall->szPath), SE_FILE_OBJECT,
                                                      DACL_SECURITY_INFORMATION, nullptr, nullptr, pinstall->pacl,
                                                      nullptr);
        },
        &install);
    if (!bReturned)
        eGrant = OSPLAT_GRANT_FAULT;
    else if (install.dwError != ERROR_SUCCESS)
        eGrant = OSPLAT_GRANT_INSTALL;
    *a_pulError = install.dwError;
    // Freed on every path once OsWin32AllUsersAcl has succeeded, whatever the install step
    // returned.
    LocalFree(pacl);
    return eGrant;
}

namespace
{

// A run made its sibling, set its list and renamed it within moments; one this old (in
// 100 ns steps) was left by a run that was killed in between.
constexpr ULONGLONG s_ullStaleSibling = 60ull * 10000000ull;

// Joins the two halves of a FILETIME into one count of 100 ns steps, so that times can be compared
// and added.
ULONGLONG Ticks(const FILETIME &a_filetime)
{
    return (static_cast<ULONGLONG>(a_filetime.dwHighDateTime) << 32) | a_filetime.dwLowDateTime;
}

// Whether a_szEntry is a_szStem and six hexadecimal digits.
bool IsSiblingName(const char *a_szEntry, const char *a_szStem)
{
    // The length must be exactly the stem plus six, and the stem part matches without regard to
    // case. The suffix check below takes only lowercase hex, which is what %06x writes: stem
    // .cache. accepts .cache.00af3c but not .cache.00AF3C or .cache.af3c.
    int iStem = lstrlenA(a_szStem);
    if (lstrlenA(a_szEntry) != iStem + 6 || CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a_szEntry, iStem,
                                                           a_szStem, iStem) != CSTR_EQUAL)
        return false;
    for (const char *pch = a_szEntry + iStem; *pch; ++pch)
        if (!((*pch >= '0' && *pch <= '9') || (*pch >= 'a' && *pch <= 'f')))
            return false;
    return true;
}

// Removes the temporary siblings that killed runs left: old enough, real folders (no
// junctions), and empty (RemoveDirectory takes no folder with anything in it). The
// stem is the parent with its separator and ".<name>.".
void RemoveStaleSiblings(const char *a_szStem, int a_iParent)
{
    char szPattern[MAX_PATH];
    // The pattern lists every entry that starts with the stem, and each one is checked again
    // below.
    if (OsPlatStrPrintf(szPattern, sizeof(szPattern), "%s*", a_szStem) < 0)
        return;
    WIN32_FIND_DATAA finddata;
    HANDLE hFind = FindFirstFileA(szPattern, &finddata);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    FILETIME filetimeNow;
    // Read once, so every entry is aged against the same moment.
    GetSystemTimeAsFileTime(&filetimeNow);
    do
    {
        char szSibling[MAX_PATH];
        // cFileName holds only the entry name, so it is matched against the stem without its
        // parent, and the full path is rebuilt from the first a_iParent characters of the stem. A
        // sibling younger than sixty seconds is left alone, and a failing RemoveDirectoryA is
        // ignored.
        if ((finddata.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(finddata.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            IsSiblingName(finddata.cFileName, a_szStem + a_iParent) &&
            Ticks(filetimeNow) >= Ticks(finddata.ftCreationTime) + s_ullStaleSibling &&
            OsPlatStrPrintf(szSibling, sizeof(szSibling), "%.*s%s", a_iParent, a_szStem, finddata.cFileName) >= 0)
            RemoveDirectoryA(szSibling);
    } while (FindNextFileA(hFind, &finddata));
    FindClose(hFind);
}

} // namespace

// Makes the folder a_szPath already open to all users. It is built under a temporary name beside
// the target, granted access there, then renamed into place, so the final name never shows the
// default list. If anything already exists at a_szPath, a_pbExisted is set and nothing is changed.
EOSPLATGRANT OsPlatCreateForAllUsers(const char *a_szPath, int a_iRights, bool *a_pbExisted, uint32_t *a_pulError)
{
    *a_pbExisted = false;
    *a_pulError = 0;
    char szPath[MAX_PATH];
    int iLen = lstrlenA(a_szPath);
    if (iLen >= MAX_PATH)
    {
        *a_pulError = ERROR_FILENAME_EXCED_RANGE;
        return OSPLAT_GRANT_CREATE;
    }
    lstrcpynA(szPath, a_szPath, MAX_PATH);
    while (iLen > 1 && (szPath[iLen - 1] == '\\' || szPath[iLen - 1] == '/'))
        szPath[--iLen] = 0;
    // A file counts as well as a folder, and it is reported as existing with success, without its
    // list being looked at.
    if (GetFileAttributesA(szPath) != INVALID_FILE_ATTRIBUTES)
    {
        *a_pbExisted = true;
        return OSPLAT_GRANT_DONE;
    }

    // ".<name>.XXXXXX" in the same folder, so that the rename stays on the volume.
    int iName = iLen;
    // iName ends as the length of the parent with its separator. For C:\data\cache it is 8, so the
    // stem is C:\data\.cache. and a temporary name looks like C:\data\.cache.3f09a1.
    while (iName > 0 && szPath[iName - 1] != '\\' && szPath[iName - 1] != '/')
        --iName;
    char szStem[MAX_PATH];
    // If the stem does not fit, the clean-up is skipped and creation goes on.
    if (OsPlatStrPrintf(szStem, sizeof(szStem), "%.*s.%.200s.", iName, szPath, szPath + iName) >= 0)
        RemoveStaleSiblings(szStem, iName);
    char szTemp[MAX_PATH];
    bool bMade = false;
    static unsigned s_uCount = 0;
    // Up to 64 names are tried. Only a name that already exists leads to another try; any other
    // error ends the loop with that error still in GetLastError.
    for (int iTry = 0; iTry < 64 && !bMade; ++iTry)
    {
        // The counter changes the value between tries made within the same tick, and the low 24
        // bits give exactly six hex digits.
        unsigned uValue = GetTickCount() ^ (GetCurrentProcessId() << 12) ^ (++s_uCount * 2654435761u);
        if (OsPlatStrPrintf(szTemp, sizeof(szTemp), "%.*s.%.200s.%06x", iName, szPath, szPath + iName,
                       uValue & 0xffffffu) < 0)
        {
            *a_pulError = ERROR_FILENAME_EXCED_RANGE;
            return OSPLAT_GRANT_CREATE;
        }
        bMade = CreateDirectoryA(szTemp, nullptr) != 0;
        if (!bMade && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (!bMade)
    {
        *a_pulError = GetLastError();
        return OSPLAT_GRANT_CREATE;
    }
    // From here the temporary folder is removed on every path except a successful rename.
    EOSPLATGRANT eGrant = OsPlatGrantAllUsers(szTemp, a_iRights, a_pulError);
    if (eGrant == OSPLAT_GRANT_DONE)
    {
        // MoveFile never replaces: a folder another run put there first is kept.
        if (MoveFileA(szTemp, szPath))
            return OSPLAT_GRANT_DONE;
        DWORD dwError = GetLastError();
        // When the rename fails because something is now at szPath, another run got there first:
        // a_pbExisted is set and the result stays OSPLAT_GRANT_DONE. Otherwise the move error is
        // returned.
        if (dwError == ERROR_ALREADY_EXISTS || dwError == ERROR_FILE_EXISTS || dwError == ERROR_ACCESS_DENIED)
            *a_pbExisted = GetFileAttributesA(szPath) != INVALID_FILE_ATTRIBUTES;
        if (!*a_pbExisted)
        {
            *a_pulError = dwError;
            eGrant = OSPLAT_GRANT_CREATE;
        }
    }
    // Also reached when the grant failed, which then returns the grant's own result and code.
    RemoveDirectoryA(szTemp);
    return eGrant;
}

// FILE_ATTRIBUTE_NORMAL is valid only on its own, so clearing read-only also clears the other
// settable attributes, such as hidden or archive.
EOSSTS OsPlatSetReadOnly(const char *a_szPath, bool a_bReadOnly)
{
    DWORD dwAttributes = a_bReadOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    return SetFileAttributesA(a_szPath, dwAttributes) ? OS_STS_SUCCESS : OS_STS_FAILURE;
}

namespace
{

// True only for an existing directory that is not a reparse point, so junctions and directory
// links give false.
bool IsPlainDirectory(const char *a_szPath)
{
    DWORD dwAttributes = GetFileAttributesA(a_szPath);
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace

// Creates each folder named in a_szBelow in turn under a_szBase, which must already be a plain
// directory. Empty parts and . are skipped, and .. fails the call. Base C:\app with logs//./day
// makes C:\app\logs, then C:\app\logs\day. Folders made before a failure stay.
EOSSTS OsPlatCreateBeneath(const char *a_szBase, const char *a_szBelow)
{
    char szPath[MAX_PATH];
    if (lstrlenA(a_szBase) >= MAX_PATH || !IsPlainDirectory(lstrcpynA(szPath, a_szBase, MAX_PATH)))
        return OS_STS_FAILURE;
    int iLen = lstrlenA(szPath);
    for (const char *szName = a_szBelow; *szName;)
    {
        const char *szEnd = szName;
        while (*szEnd && *szEnd != '\\' && *szEnd != '/')
            ++szEnd;
        int iName = static_cast<int>(szEnd - szName);
        bool bDots = (iName == 1 && szName[0] == '.') || (iName == 2 && szName[0] == '.' && szName[1] == '.');
        if (iName > 0 && !bDots)
        {
            // Leaves room for the separator and the terminator.
            if (iLen + 1 + iName >= MAX_PATH)
                return OS_STS_FAILURE;
            // Either separator in a_szBelow is written as a backslash.
            if (iLen && szPath[iLen - 1] != '\\')
                szPath[iLen++] = '\\';
            CopyMemory(szPath + iLen, szName, iName);
            iLen += iName;
            szPath[iLen] = 0;
            // An existing folder is accepted, so the call can be repeated.
            if (!CreateDirectoryA(szPath, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                return OS_STS_FAILURE;
            // A junction or link in place of the directory stops the walk here.
            if (!IsPlainDirectory(szPath))
                return OS_STS_FAILURE;
        }
        else if (bDots && iName == 2)
            return OS_STS_FAILURE;
        szName = *szEnd ? szEnd + 1 : szEnd;
    }
    return OS_STS_SUCCESS;
}
