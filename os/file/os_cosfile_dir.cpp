// Path and directory operations: search, existence, create with parents, delete of a
// file or a whole tree, move, copy, full paths, current and temporary directories.
#include "os_cosfile.h"
#include "os_cosfile_impl.h"
#include "os_cosstring.h"
#include "osplat.h"

#include <cstring>

// Wraps the platform's directory calls with the layer's path rules: searches, existence tests,
// creating a folder with its parents, deleting a file or a tree, moving, copying, full paths, and
// the current and temporary folders. A search keeps its platform handle in the caller's
// OsFileInfo. OsFileFindFirst opens it and fills the first entry, OsFileFindNext reuses szPath to
// name the next one, and OsFileFindClose releases and zeroes it. Recursive directory deletes first
// pass through OsFileIsPreserved, which resolves the name and compares it with roots and system
// folders. The only shared state is the temporary directory's first-call flag.
static const char s_szOsSource[] = ".\\os_cosfile.cpp";

// The temporary directory is created on the first request only.
static bool s_bTempDirectoryFirst = true;

// Last '\' of a path, stepping over double-byte characters so that a trail byte is
// never taken for a separator.
static char *FindLastSeparator(char *a_szPath)
{
    // Only '\' counts, not '/', and the result is null when there is none. A lead byte followed by
    // a trail byte skips both. For "a\b\c" the result points at offset 3.
    char *szLast = nullptr;
    for (char *sz = a_szPath; *sz; ++sz)
    {
        if (OsPlatIsLeadByte(static_cast<uint8_t>(*sz)) && sz[1])
            ++sz;
        else if (*sz == '\\')
            szLast = sz;
    }
    return szLast;
}

static void LowerName(char *a_szDest, size_t a_sizetDest, const char *a_szSrc)
{
    SStrCpy(a_szDest, a_sizetDest, a_szSrc);
    // Only ASCII A to Z are lowered. A double-byte pair is copied as is, even when its trail byte
    // falls in that range.
    for (char *sz = a_szDest; *sz; ++sz)
    {
        if (OsPlatIsLeadByte(static_cast<uint8_t>(*sz)) && sz[1])
            ++sz;
        else if (*sz >= 'A' && *sz <= 'Z')
            *sz = static_cast<char>(*sz - 'A' + 'a');
    }
}

static void FillFromEntry(OsFileInfo *a_posfileinfo, const OsPlatDirEntry &a_entry)
{
    SStrCpy(a_posfileinfo->szName, sizeof(a_posfileinfo->szName), a_entry.szName);
    LowerName(a_posfileinfo->szNameLower, sizeof(a_posfileinfo->szNameLower), a_entry.szName);
    a_posfileinfo->sizetBytes = a_entry.sizetBytes;
    // The directory flag wins over the system flag. Access comes only from the read-only flag, so
    // WRITE is never reported.
    if (a_entry.bDirectory)
        a_posfileinfo->eosfiletype = OS_FILETYPE_DIRECTORY;
    else if (a_entry.bSystem)
        a_posfileinfo->eosfiletype = OS_FILETYPE_SYSTEM;
    else
        a_posfileinfo->eosfiletype = OS_FILETYPE_FILE;
    a_posfileinfo->eosfileaccess = a_entry.bReadOnly ? OS_FILEACCESS_READ : OS_FILEACCESS_READWRITE;
}

EOSSTS OsFileFindFirst(const char *a_szFilename, OsFileInfo *a_posfileinfo)
{
    if (!a_szFilename)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szFilename is NULL...");
        return OS_STS_BADARG;
    }
    if (!a_posfileinfo)
    {
        OS_REPORT(OS_LOG_ERROR, "a_posfileinfo is NULL...");
        return OS_STS_BADARG;
    }

    // A trailing separator names the directory itself, not its contents.
    char szPattern[OS_MAX_PATH];
    OsFileCopyPath(szPattern, sizeof(szPattern), a_szFilename);
    size_t sizetPattern = strlen(szPattern);
    // Only one '\' is dropped, so "C:\dir\" becomes "C:\dir".
    if (sizetPattern && szPattern[sizetPattern - 1] == '\\')
        szPattern[sizetPattern - 1] = 0;

    // Zeroed first so that after a failed search hFind is null, and OsFileFindNext and
    // OsFileFindClose do nothing with it.
    memset(a_posfileinfo, 0, sizeof(*a_posfileinfo));
    OsPlatDirEntry entry;
    void *hFind = nullptr;
    if (OsPlatDirFindFirst(szPattern, &hFind, &entry) != OS_STS_SUCCESS)
    {
        a_posfileinfo->hFind = nullptr;
        return OS_STS_NOTFOUND;
    }
    a_posfileinfo->hFind = hFind;

    // The entry's path: the pattern's directory part plus the found name.
    SStrCpy(a_posfileinfo->szName, sizeof(a_posfileinfo->szName), szPattern);
    // szName serves as scratch for "<dir>\<name>". For pattern "logs\*.txt" and entry "a.txt" it
    // holds "logs\a.txt". A pattern without '\' is taken as ".\" plus the name. FillFromEntry
    // later overwrites the scratch with the bare name.
    char *szSep = FindLastSeparator(a_posfileinfo->szName);
    if (szSep)
        szSep[1] = 0;
    else
        SStrCpy(a_posfileinfo->szName, sizeof(a_posfileinfo->szName), ".\\");
    // The full-path call folds "." and ".." away, and ".." into the parent: the folder
    // is taken as "<dir>\." and the name appended after it, so that szPath names the
    // entry inside the searched folder and OsFileFindNext's replacing of the last
    // component stays there.
    bool bDots = !strcmp(entry.szName, ".") || !strcmp(entry.szName, "..");
    SStrCat(a_posfileinfo->szName, sizeof(a_posfileinfo->szName), bDots ? "." : entry.szName);
    OsPlatDirGetFullPath(a_posfileinfo->szName, a_posfileinfo->szPath, sizeof(a_posfileinfo->szPath));

    szSep = FindLastSeparator(a_posfileinfo->szName);
    if (!szSep)
    {
        OS_REPORT(OS_LOG_FAULT, "szToken is null...");
        OsPlatDirFindClose(hFind);
        a_posfileinfo->hFind = nullptr;
        return OS_STS_FAILURE;
    }
    if (bDots)
    {
        // The full path of "<dir>\." is the folder itself, and the dots name is then appended. For
        // example, "C:\x\*" with entry ".." gives scratch "C:\x\.", then "C:\x", then "C:\x\..".
        size_t sizetPath = strlen(a_posfileinfo->szPath);
        if (sizetPath == 0 || a_posfileinfo->szPath[sizetPath - 1] != '\\')
            SStrCat(a_posfileinfo->szPath, sizeof(a_posfileinfo->szPath), "\\");
        SStrCat(a_posfileinfo->szPath, sizeof(a_posfileinfo->szPath), entry.szName);
    }

    FillFromEntry(a_posfileinfo, entry);
    return OS_STS_SUCCESS;
}

EOSSTS OsFileFindNext(OsFileInfo *a_posfileinfo)
{
    if (!a_posfileinfo)
    {
        OS_REPORT(OS_LOG_ERROR, "a_posfileinfo is NULL...");
        return OS_STS_BADARG;
    }
    OsPlatDirEntry entry;
    // A search that failed, or was closed, has no handle and simply reports no more entries.
    if (!a_posfileinfo->hFind || OsPlatDirFindNext(a_posfileinfo->hFind, &entry) != OS_STS_SUCCESS)
        return OS_STS_NOTFOUND;

    char *szSep = FindLastSeparator(a_posfileinfo->szPath);
    if (!szSep)
    {
        OS_REPORT(OS_LOG_FAULT, "szToken is null...");
        return OS_STS_FAILURE;
    }
    // The previous entry's name is cut after its separator and replaced, so "C:\x\.." becomes
    // "C:\x\a.txt".
    szSep[1] = 0;
    SStrCat(a_posfileinfo->szPath, sizeof(a_posfileinfo->szPath), entry.szName);
    FillFromEntry(a_posfileinfo, entry);
    return OS_STS_SUCCESS;
}

EOSSTS OsFileFindClose(OsFileInfo *a_posfileinfo)
{
    if (!a_posfileinfo)
    {
        OS_REPORT(OS_LOG_ERROR, "a_posfileinfo is NULL...");
        return OS_STS_BADARG;
    }
    if (a_posfileinfo->hFind)
        OsPlatDirFindClose(a_posfileinfo->hFind);
    // Zeroing leaves hFind null, so a second close releases nothing.
    memset(a_posfileinfo, 0, sizeof(*a_posfileinfo));
    return OS_STS_SUCCESS;
}

int OsFileExists(const char *a_szFilename)
{
    if (!a_szFilename)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szFilename is NULL");
        return 0;
    }
    OsFileInfo osfileinfo;
    // A wildcard pattern counts as existing when any entry matches. The handle is closed only on
    // success, since a failed search leaves none.
    if (OsFileFindFirst(a_szFilename, &osfileinfo) != OS_STS_SUCCESS)
        return 0;
    OsFileFindClose(&osfileinfo);
    return 1;
}

EOSSTS OsFileCreateDirectory(const char *a_szDirectory)
{
    if (!a_szDirectory)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szDirectory is NULL...");
        return OS_STS_FAILURE;
    }
    // ALREADYEXISTS reflects only the full path; otherwise each missing component is made.
    if (OsFileExists(a_szDirectory))
        return OS_STS_ALREADYEXISTS;

    OS_TRACE("Creating directory...<%s>", a_szDirectory);

    char szWork[OS_MAX_PATH];
    char szBuilt[OS_MAX_PATH] = "";
    OsFileCopyPath(szWork, sizeof(szWork), a_szDirectory);

    // Separators of either kind are overwritten with NUL, so each component is a terminated
    // string, while szBuilt rejoins them with '\'. For "C:\a\b", "C:" becomes "C:\" without being
    // created, then "C:\a" and "C:\a\b" are made if missing.
    char *sz = szWork;
    while (*sz)
    {
        char *szComponent = sz;
        while (*sz && *sz != '\\' && *sz != '/')
        {
            if (OsPlatIsLeadByte(static_cast<uint8_t>(*sz)) && sz[1])
                ++sz;
            ++sz;
        }
        bool bLeading = (sz == szWork);
        while (*sz == '\\' || *sz == '/')
            *sz++ = 0;

        // Runs of separators are consumed together, so an empty component arises only from a
        // separator at the start.
        if (!*szComponent)
        {
            // A leading separator starts at the root, which is never created.
            if (bLeading)
                SStrCpy(szBuilt, sizeof(szBuilt), "\\");
            continue;
        }
        SStrCat(szBuilt, sizeof(szBuilt), szComponent);
        if (szBuilt[1] == ':' && strlen(szBuilt) <= 3)
        {
            SStrCat(szBuilt, sizeof(szBuilt), "\\");
            continue;
        }
        // A failed create returns at once, and components already made are left in place.
        if (!OsFileExists(szBuilt) && !OsPlatDirCreate(szBuilt))
            return OS_STS_FAILURE;
        SStrCat(szBuilt, sizeof(szBuilt), "\\");
    }
    return OS_STS_SUCCESS;
}

// The full, link-resolved form of a path without a trailing separator (a root keeps
// its own); false when there is none.
static bool ResolvePath(const char *a_szPath, char *a_szResolved, size_t a_sizetResolved)
{
    if (!a_szPath || !a_szPath[0] || OsPlatDirResolve(a_szPath, a_szResolved, a_sizetResolved) != OS_STS_SUCCESS)
        return false;
    // A trailing '\' is dropped except from "\" and a drive root such as "C:\", so "C:\a\" becomes
    // "C:\a".
    size_t sizetLen = strlen(a_szResolved);
    bool bDrive = sizetLen == 3 && a_szResolved[1] == ':';
    if (sizetLen > 1 && a_szResolved[sizetLen - 1] == '\\' && !bDrive)
        a_szResolved[sizetLen - 1] = 0;
    return true;
}

// A file-system root, a drive root or the root of a network share.
static bool IsRootPath(const char *a_szResolved)
{
    // Accepts "\", "C:", "C:\", "\\srv" and "\\srv\share"; "\\srv\share\x" is not a root.
    if (!strcmp(a_szResolved, "\\"))
        return true;
    if (a_szResolved[0] && a_szResolved[1] == ':' && (!a_szResolved[2] || !strcmp(a_szResolved + 2, "\\")))
        return true;
    if (a_szResolved[0] == '\\' && a_szResolved[1] == '\\')
    {
        // "\\server" and "\\server\share": at most one separator after the server.
        const char *szSep = strchr(a_szResolved + 2, '\\');
        return !szSep || !strchr(szSep + 1, '\\');
    }
    return false;
}

int OsFileIsWithin(const char *a_szPath, const char *a_szFolder)
{
    char szPath[OS_MAX_PATH];
    char szFolder[OS_MAX_PATH];
    if (!ResolvePath(a_szPath, szPath, sizeof(szPath)) || !ResolvePath(a_szFolder, szFolder, sizeof(szFolder)))
        return 0;
    size_t sizetFolder = strlen(szFolder);
    bool bSame = OsPlatPathsIgnoreCase() ? SStrNEqualNoCase(szPath, szFolder, sizetFolder)
                                         : !strncmp(szPath, szFolder, sizetFolder);
    if (!bSame)
        return 0;
    char chNext = szPath[sizetFolder];
    // The prefix must end at a component boundary. "C:\ab" is not within "C:\a", since the next
    // character is 'b'. "C:\a" is within itself, and any path with that prefix is within a folder
    // ending in '\', such as "C:\".
    return !chNext || chNext == '\\' || szFolder[sizetFolder - 1] == '\\';
}

int OsFileIsPreserved(const char *a_szPath)
{
    // No name names nothing.
    if (!a_szPath || !a_szPath[0])
        return 0;
    char szPath[OS_MAX_PATH];
    // What cannot be resolved cannot be told from a root: refused.
    if (!ResolvePath(a_szPath, szPath, sizeof(szPath)))
        return 1;
    if (IsRootPath(szPath))
        return 1;
    // The drive root (the system root on POSIX), the system's own folders and the
    // machine's shared folder, and every folder above them.
    char aszKept[4][OS_MAX_PATH];
    SStrCpy(aszKept[0], OS_MAX_PATH, "c:\\");
    OsPlatGetWindowsDirectory(aszKept[1], OS_MAX_PATH);
    OsPlatGetSystemDirectory(aszKept[2], OS_MAX_PATH);
    OsPlatGetShellFolder(OS_CSIDL_COMMON_APPDATA, aszKept[3], OS_MAX_PATH);
    // The test asks whether a kept folder lies within the path, so the path is refused when it is
    // that folder or any folder above it. For example, "C:\Windows" is refused if the system
    // folder is "C:\Windows\System32".
    for (const char *szKept : aszKept)
        if (szKept[0] && OsFileIsWithin(szKept, szPath))
            return 1;
    return 0;
}

// Only a recursive directory delete is checked against preserved folders; files and single-folder
// deletes skip that check.
EOSSTS OsFileDelete(const char *a_szFilename, EOSFILETYPE a_eosfiletype, bool a_bRecursive)
{
    if (!a_szFilename)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szFilename is NULL...");
        return OS_STS_BADARG;
    }
    // No wildcard deletes.
    if (strchr(a_szFilename, '*'))
        return OS_STS_BADARG;
    // The "preserve root" rule of rm, decided on the name alone before anything is
    // looked at or touched, whatever form the name takes.
    if (a_eosfiletype == OS_FILETYPE_DIRECTORY && a_bRecursive && OsFileIsPreserved(a_szFilename))
    {
        OS_REPORT(OS_LOG_FAULT, "Refusing to delete a root, system or shared folder...<%s>", a_szFilename);
        return OS_STS_FAILURE;
    }

    OsFileInfo osfileinfo;
    OsFileFindFirst(a_szFilename, &osfileinfo);
    EOSFILETYPE eosfiletypeFound = osfileinfo.eosfiletype;
    // A request of OS_FILETYPE_NONE skips this comparison but then reaches the switch's default
    // and fails.
    if (a_eosfiletype != OS_FILETYPE_NONE && a_eosfiletype != eosfiletypeFound)
    {
        OsFileFindClose(&osfileinfo);
        return OS_STS_FAILURE;
    }
    OsFileFindClose(&osfileinfo);

    char szPath[OS_MAX_PATH];
    OsFileCopyPath(szPath, sizeof(szPath), a_szFilename);
    OsFileStripSlash(szPath);

    switch (a_eosfiletype)
    {
    case OS_FILETYPE_DIRECTORY:
    {
        // "dir\." and "dir\.." would reach the directory or its parent by another
        // name; they are refused rather than removed.
        char *szSep = FindLastSeparator(szPath);
        const char *szLast = szSep ? szSep + 1 : szPath;
        if (!strcmp(szLast, ".") || !strcmp(szLast, ".."))
            return OS_STS_FAILURE;
        // A recursive delete removes the whole tree through the platform. Otherwise
        // OsPlatDirSetNormal runs before the single removal, as it does for a file.
        if (a_bRecursive)
            return OsPlatDirRemoveTree(szPath) ? OS_STS_SUCCESS : OS_STS_FAILURE;
        OsPlatDirSetNormal(szPath);
        return OsPlatDirRemove(szPath) ? OS_STS_SUCCESS : OS_STS_FAILURE;
    }
    case OS_FILETYPE_FILE:
        OsPlatDirSetNormal(szPath);
        return OsPlatDirRemoveFile(szPath) ? OS_STS_SUCCESS : OS_STS_FAILURE;
    default:
        return OS_STS_FAILURE;
    }
}

EOSSTS OsFileMove(const char *a_szFilename, const char *a_szNewFilename)
{
    if (!a_szFilename)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szFilename is NULL...");
        return OS_STS_BADARG;
    }
    if (!a_szNewFilename)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szNewFilename is NULL...");
        return OS_STS_BADARG;
    }
    // The platform's boolean result becomes SUCCESS or FAILURE; no other status comes from the
    // call itself.
    return OsPlatDirMove(a_szFilename, a_szNewFilename) ? OS_STS_SUCCESS : OS_STS_FAILURE;
}

EOSSTS OsFileCopy(const char *a_szFilename, const char *a_szNewFilename)
{
    if (!a_szFilename)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szFilename is NULL...");
        return OS_STS_BADARG;
    }
    if (!a_szNewFilename)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szNewFilename is NULL...");
        return OS_STS_BADARG;
    }
    return OsPlatDirCopy(a_szFilename, a_szNewFilename) ? OS_STS_SUCCESS : OS_STS_FAILURE;
}

EOSSTS OsFileGetFullPath(char *a_szAbsolute, size_t a_sizetAbsolute, const char *a_szName)
{
    if (!a_szAbsolute)
    {
        OS_REPORT(OS_LOG_FAULT, "a_szAbsolute is null...");
        return OS_STS_FAILURE;
    }
    if (!a_szName)
    {
        OS_REPORT(OS_LOG_FAULT, "a_szName is null...");
        return OS_STS_FAILURE;
    }
    size_t sizetResult = OsPlatDirGetFullPath(a_szName, a_szAbsolute, a_sizetAbsolute);
    // Zero means the call failed, and a result larger than the buffer means the buffer was too
    // small. On success, separators are rewritten to '\'.
    if (sizetResult == 0 || sizetResult > a_sizetAbsolute)
    {
        OS_REPORT(OS_LOG_FAULT, "GetFullPathName failed...<%s>", a_szName);
        return OS_STS_FAILURE;
    }
    OsFileFixSlashes(a_szAbsolute, '\\');
    return OS_STS_SUCCESS;
}

EOSSTS OsFileGetCurrentDirectory(char *a_szDirectory, size_t a_sizetDirectory)
{
    if (!a_szDirectory)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szDirectory is NULL...");
        return OS_STS_BADARG;
    }
    return OsPlatDirGetCurrent(a_szDirectory, a_sizetDirectory);
}

EOSSTS OsFileSetCurrentDirectory(const char *a_szDirectory)
{
    if (!a_szDirectory)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szDirectory is NULL...");
        return OS_STS_BADARG;
    }
    return OsPlatDirSetCurrent(a_szDirectory) ? OS_STS_SUCCESS : OS_STS_FAILURE;
}

EOSSTS OsFileGetTempDirectory(char *a_szTempDir, size_t a_sizetTempDir)
{
    if (!a_szTempDir)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szTempDir is null...");
        return OS_STS_BADARG;
    }
    // No configuration, or a hook returning null, yields an empty path.
    const char *szTmp = g_poscfg ? OsCfgHookGet(OS_CFGVALUE_TMPDIRECTORY) : "";
    OsFileCopyPath(a_szTempDir, a_sizetTempDir, szTmp ? szTmp : "");
    // Creation is attempted on the first call only, and its result is ignored. Later calls return
    // the path even if the folder has since gone.
    if (s_bTempDirectoryFirst)
    {
        s_bTempDirectoryFirst = false;
        OsFileCreateDirectory(a_szTempDir);
    }
    return OS_STS_SUCCESS;
}

EOSSTS OsFileGetTempName(const char *a_szTempDir, char *a_szTempName, const char *a_szTempPrefix, int a_iUnique)
{
    if (!a_szTempDir)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szTempDir is NULL...%d", a_iUnique);
        return OS_STS_BADARG;
    }
    if (!a_szTempName)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szTempName is NULL...");
        return OS_STS_BADARG;
    }
    if (!a_szTempPrefix)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szTempPrefix is NULL...");
        return OS_STS_BADARG;
    }
    // The name is written with OS_MAX_PATH as its limit, so a_szTempName must hold that many
    // bytes. The platform's outcome does not change the SUCCESS returned.
    OsPlatDirTempName(a_szTempDir, a_szTempPrefix, static_cast<unsigned>(a_iUnique), a_szTempName, OS_MAX_PATH);
    return OS_STS_SUCCESS;
}
