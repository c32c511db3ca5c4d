// Access rights: access for all users on a folder, read-only or normal attributes.
#include "os_cosfile.h"
#include "os_coscfg_identify.h"
#include "os_cosstring.h"
#include "os_costime.h"
#include "osplat.h"

#include <cstring>

// Grants all users access to a path, creates a folder carrying that grant, and sets a file or a
// whole tree read-only or normal. OsFileSetAccess and OsFileCreateDirectoryForAllUsers consult
// GrantApplies, which reads the configured OS code, and leave the work to the platform layer.
// ReportGrant turns the platform's grant stage into a logged status. SetFileAccess handles a
// directory's children before the directory itself.
static const char s_szOsSource[] = ".\\os_cosfile.cpp";

namespace
{

// Windows 2000 and older, and unrecognised systems, have no use for the grant.
const int32_t OS_OSCODE_LASTWITHOUTACCESS = 7;
// Windows 6.x needs a moment after an attribute change.
const int32_t OS_OSCODE_WINDOWS6 = 10;

void StripTrailingSeparators(char *a_szPath)
{
    // Removes every trailing '\' or '/', so "C:\data\/" becomes "C:\data".
    size_t sizetLen = strlen(a_szPath);
    while (sizetLen > 0 && (a_szPath[sizetLen - 1] == '\\' || a_szPath[sizetLen - 1] == '/'))
        a_szPath[--sizetLen] = 0;
}

// The grant applies from Windows XP on; the POSIX lists always.
bool GrantApplies()
{
    // False only where the platform needs the release check and the configured code is 7 or lower.
    // An unset code reads as 0, so it also skips the grant.
    return !(OsPlatAccessNeedsReleaseCheck() && OsCfgQueryInt(OS_CFGSYSTEM_OSCODE, 0) <= OS_OSCODE_LASTWITHOUTACCESS);
}

// The report of a grant that failed, and the status of every grant.
EOSSTS ReportGrant(EOSPLATGRANT a_eGrant, uint32_t a_ulError)
{
    // Only OSPLAT_GRANT_DONE is success. a_ulError is printed for the list and install stages
    // only, and an unknown stage is reported as an install failure.
    switch (a_eGrant)
    {
    case OSPLAT_GRANT_DONE:
        return OS_STS_SUCCESS;
    case OSPLAT_GRANT_SID:
        OS_REPORT(OS_LOG_ERROR, "ConvertStringSidToSid failed...");
        return OS_STS_FAILURE;
    case OSPLAT_GRANT_LIST:
        OS_REPORT(OS_LOG_ERROR, "SetEntriesInAcl failed...%d", static_cast<int>(a_ulError));
        return OS_STS_FAILURE;
    case OSPLAT_GRANT_FAULT:
        OS_REPORT(OS_LOG_ERROR, "SetNamedSecurityInfo threw exception...");
        return OS_STS_FAILURE;
    case OSPLAT_GRANT_INSTALL:
    default:
        OS_REPORT(OS_LOG_ERROR, "SetNamedSecurityInfo failed...%d", static_cast<int>(a_ulError));
        return OS_STS_FAILURE;
    }
}

} // namespace

EOSSTS OsFileSetAccess(const char *a_szPath, EOSFILEACCESS a_eosfileaccess)
{
    // These two tests come before the argument checks, so when no grant is to be made even a null
    // path returns success.
    if (!GrantApplies())
        return OS_STS_SUCCESS;
    if (a_eosfileaccess == OS_FILEACCESS_NONE)
        return OS_STS_SUCCESS;
    if (!a_szPath)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szPath is NULL...");
        return OS_STS_FAILURE;
    }
    if (a_eosfileaccess != OS_FILEACCESS_READ && a_eosfileaccess != OS_FILEACCESS_WRITE &&
        a_eosfileaccess != OS_FILEACCESS_READWRITE)
    {
        OS_REPORT(OS_LOG_ERROR, "Unrecognized access...%d", static_cast<int>(a_eosfileaccess));
        return OS_STS_FAILURE;
    }

    char szPath[OS_MAX_PATH];
    SStrCpy(szPath, sizeof(szPath), a_szPath);
    StripTrailingSeparators(szPath);

    uint32_t ulError = 0;
    return ReportGrant(OsPlatGrantAllUsers(szPath, static_cast<int>(a_eosfileaccess), &ulError), ulError);
}

EOSSTS OsFileCreateDirectoryForAllUsers(const char *a_szDirectory, EOSFILEACCESS a_eosfileaccess)
{
    if (!a_szDirectory)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szDirectory is NULL...");
        return OS_STS_FAILURE;
    }
    // Where no list is set, the folder is made as any other.
    if (!GrantApplies() || a_eosfileaccess == OS_FILEACCESS_NONE)
        return OsFileCreateDirectory(a_szDirectory);
    if (a_eosfileaccess != OS_FILEACCESS_READ && a_eosfileaccess != OS_FILEACCESS_WRITE &&
        a_eosfileaccess != OS_FILEACCESS_READWRITE)
    {
        OS_REPORT(OS_LOG_ERROR, "Unrecognized access...%d", static_cast<int>(a_eosfileaccess));
        return OS_STS_FAILURE;
    }
    // An existing folder is left untouched and its access is not changed.
    if (OsFileExists(a_szDirectory))
        return OS_STS_ALREADYEXISTS;

    char szPath[OS_MAX_PATH];
    // For example, "C:\a\b\" becomes "C:\a\b" with parent "C:\a", and the parent chain is made
    // with plain access. Only FAILURE stops here, so an existing parent passes. A separator at the
    // first byte is not cut.
    OsFileCopyPath(szPath, sizeof(szPath), a_szDirectory);
    StripTrailingSeparators(szPath);
    char szParent[OS_MAX_PATH];
    SStrCpy(szParent, sizeof(szParent), szPath);
    char *szSep = strrchr(szParent, '\\');
    if (szSep && szSep != szParent)
    {
        *szSep = 0;
        if (OsFileCreateDirectory(szParent) == OS_STS_FAILURE)
            return OS_STS_FAILURE;
    }

    OS_TRACE("Creating directory...<%s>", szPath);
    bool bExisted = false;
    uint32_t ulError = 0;
    EOSPLATGRANT eGrant = OsPlatCreateForAllUsers(szPath, static_cast<int>(a_eosfileaccess), &bExisted, &ulError);
    if (eGrant == OSPLAT_GRANT_CREATE)
        return OS_STS_FAILURE;
    // The platform can find the folder already made after the check above; that still counts as
    // ALREADYEXISTS.
    if (eGrant == OSPLAT_GRANT_DONE && bExisted)
        return OS_STS_ALREADYEXISTS;
    return ReportGrant(eGrant, ulError);
}

EOSSTS SetFileAccess(const char *a_szFilename, EOSFILEACCESS a_eosfileaccess, uint8_t a_byRecurse, int a_iDepth)
{
    if (!a_szFilename)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szFilename is NULL...");
        return OS_STS_BADARG;
    }
    char szPath[OS_MAX_PATH];
    SStrCpy(szPath, sizeof(szPath), a_szFilename);
    StripTrailingSeparators(szPath);

    OsFileInfo osfileinfo;
    memset(&osfileinfo, 0, sizeof(osfileinfo));
    // The handle is closed on failure too. This does nothing, because a failed lookup leaves the
    // handle null.
    if (OsFileFindFirst(szPath, &osfileinfo) != OS_STS_SUCCESS)
    {
        OS_REPORT(OS_LOG_ERROR, "Can't find file to set its access: %s", szPath);
        OsFileFindClose(&osfileinfo);
        return OS_STS_NOTFOUND;
    }
    // Read before OsFileFindClose zeroes the structure.
    bool bDirectory = osfileinfo.eosfiletype == OS_FILETYPE_DIRECTORY;
    OsFileFindClose(&osfileinfo);

    // Children first; their results do not change the result for the path itself.
    if (a_byRecurse && bDirectory)
    {
        char szPattern[OS_MAX_PATH];
        OsFileCopyPath(szPattern, sizeof(szPattern), szPath);
        OsFileAppendPath(szPattern, sizeof(szPattern), "*");
        memset(&osfileinfo, 0, sizeof(osfileinfo));
        for (EOSSTS eossts = OsFileFindFirst(szPattern, &osfileinfo); eossts == OS_STS_SUCCESS;
             eossts = OsFileFindNext(&osfileinfo))
        {
            // Skipping "." and ".." keeps the walk from revisiting the folder or climbing to its
            // parent.
            if (strcmp(osfileinfo.szName, ".") != 0 && strcmp(osfileinfo.szName, "..") != 0)
                SetFileAccess(osfileinfo.szPath, a_eosfileaccess, 1, a_iDepth + 1);
        }
        OsFileFindClose(&osfileinfo);
    }

    // This check comes after the walk, so children are visited even for an access level that is
    // refused here.
    if (a_eosfileaccess != OS_FILEACCESS_READ && a_eosfileaccess != OS_FILEACCESS_READWRITE)
    {
        OS_TRACE("Invalid file access for SetFileAccess: %d", static_cast<int>(a_eosfileaccess));
        return OS_STS_BADARG;
    }
    if (OsPlatSetReadOnly(szPath, a_eosfileaccess == OS_FILEACCESS_READ) != OS_STS_SUCCESS)
        return OS_STS_FAILURE;
    // Depth 0 limits the pause to the outermost call, so it happens once per tree rather than once
    // per entry, and only on systems reporting code 10.
    if (a_iDepth == 0 && OsPlatAccessNeedsReleaseCheck() && OsCfgQueryInt(OS_CFGSYSTEM_OSCODE, 0) == OS_OSCODE_WINDOWS6)
        OsTimeSleep(1);
    return OS_STS_SUCCESS;
}
