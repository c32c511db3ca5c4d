// Directories on POSIX: paths converted from the layer's form, search with opendir and
// a wildcard match, and a recursive delete that walks by directory descriptors.
#include "osplat_base.h"
#include "osplat_dir.h"
#include "osplat_file.h"
#include "plat_str.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// ---- paths ----

// Layer form to POSIX form. False when it does not fit.
// The cause is recorded as the system's own for a name too long.
bool ToNative(const char *a_szPath, char *a_szNative, size_t a_sizetNative)
{
    // Any status other than success is reported as a name too long.
    if (OsPlatToNativePath(a_szPath, a_szNative, a_sizetNative) == OS_STS_SUCCESS)
        return true;
    errno = ENAMETOOLONG;
    return false;
}

// Turns every '/' into '\\' in place, giving paths back to callers in the layer's form.
void ToLayer(char *a_szPath)
{
    for (; *a_szPath; ++a_szPath)
        if (*a_szPath == '/')
            *a_szPath = '\\';
}

// Native buffers are larger than the layer's limit so a root prefix still fits.
constexpr size_t NATIVE_MAX = PATH_MAX;

// ---- search ----

// Case-insensitive wildcard match, '*' any run and '?' one character, as the Windows
// search matches names.
bool Match(const char *a_szPattern, const char *a_szName)
{
    // "*.*" is taken as every name, one without a dot included, before the general matcher is
    // asked.
    if (!strcmp(a_szPattern, "*.*"))
        return true;
    // A match needs the whole name used up: a non-null rest that is empty.
    const char *szRest = OsPlatWildcardRest(a_szPattern, a_szName, true);
    return szRest && !*szRest;
}

// Stands behind the opaque handle of the find calls; each handle is made with new and freed only
// by OsPlatDirFindClose.
struct PosixFind
{
    // Null for a handle made from a name without wildcards: that search holds one entry and
    // OsPlatDirFindNext ends it at once.
    DIR *pdir;
    int iDots;  // 0: "." comes next, 1: "..", 2: the entries of readdir
    // The last component alone, matched against the names read from pdir.
    char szPattern[NATIVE_MAX];
};

void FillEntry(const char *a_szName, const struct stat &a_st, OsPlatDirEntry *a_pentry)
{
    OsPlatStrCpy(a_pentry->szName, sizeof(a_pentry->szName), a_szName);
    a_pentry->bDirectory = S_ISDIR(a_st.st_mode);
    a_pentry->bLink = S_ISLNK(a_st.st_mode);
    a_pentry->bSystem = false;
    // Read-only only when no one has write permission: mode 0444 is read-only, 0644 is not.
    a_pentry->bReadOnly = !a_pentry->bLink && (a_st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    // Directories report 0 bytes.
    a_pentry->sizetBytes = a_pentry->bDirectory ? 0 : static_cast<uint32_t>(a_st.st_size);
}

bool HasWildcard(const char *a_sz)
{
    // Only these two characters turn a name into a search; every other character is taken as it
    // stands.
    return strchr(a_sz, '*') || strchr(a_sz, '?');
}

// ---- recursive delete ----

enum class Removed
{
    Done,
    NotDirectory,  // the name is no longer a directory
    Failed
};

// Declared ahead because RemoveTreeAt and RemoveEntryAt call each other, one level per directory.
Removed RemoveEntryAt(int a_iParent, const char *a_szName, unsigned char a_uchType);

// Removes the directory a_szName of a_iParent with its contents. The directory is
// opened without following a link, so a link put in its place is never entered.
Removed RemoveTreeAt(int a_iParent, const char *a_szName)
{
    // O_NOFOLLOW fails with ELOOP on a link and O_DIRECTORY with ENOTDIR on anything else; both
    // become NotDirectory so the caller looks at the entry again.
    int iDir = openat(a_iParent, a_szName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (iDir < 0)
        return (errno == ENOTDIR || errno == ELOOP) ? Removed::NotDirectory : Removed::Failed;

    // A read-only directory keeps its entries on POSIX; give the owner write back.
    struct stat st;
    // Unlinking entries needs write and search permission on the directory, so 0555 becomes 0755;
    // a failing fchmod is ignored and the unlinks below then fail.
    if (fstat(iDir, &st) == 0 && (st.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR))
        fchmod(iDir, (st.st_mode & 07777) | S_IWUSR | S_IXUSR);

    // On success fdopendir takes over iDir and closedir closes it; on failure the descriptor is
    // still ours to close.
    DIR *pdir = fdopendir(iDir);
    if (!pdir)
    {
        close(iDir);
        return Removed::Failed;
    }
    bool bOk = true;
    while (struct dirent *pdirent = readdir(pdir))
    {
        const char *sz = pdirent->d_name;
        if (sz[0] == '.' && (!sz[1] || (sz[1] == '.' && !sz[2])))
            continue;
        // Entries are named relative to the open directory, not by path, so a path changed
        // meanwhile cannot redirect the walk; d_type can be DT_UNKNOWN, which RemoveEntryAt
        // resolves with fstatat.
        if (RemoveEntryAt(dirfd(pdir), sz, pdirent->d_type) != Removed::Done)
        {
            // The first failure stops the walk; entries already removed stay removed.
            bOk = false;
            break;
        }
    }
    closedir(pdir);
    if (!bOk)
        return Removed::Failed;
    // The directory, empty now, goes by its name in the parent; ENOTDIR means that name no longer
    // is a directory and the caller tries again.
    if (unlinkat(a_iParent, a_szName, AT_REMOVEDIR) == 0)
        return Removed::Done;
    return errno == ENOTDIR ? Removed::NotDirectory : Removed::Failed;
}

// Removes one entry of a directory: a directory with its tree, anything else (a link
// included) as itself. An entry swapped for another kind meanwhile is looked at again.
Removed RemoveEntryAt(int a_iParent, const char *a_szName, unsigned char a_uchType)
{
    // At most four rounds, each after the entry proved to be of another kind than assumed; then
    // the removal fails.
    for (int iTry = 0; iTry < 4; ++iTry)
    {
        bool bDirectory;
        if (a_uchType == DT_UNKNOWN)
        {
            struct stat st;
            // Not following a link, so a link is unlinked as itself and its target is left alone.
            if (fstatat(a_iParent, a_szName, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return Removed::Failed;
            bDirectory = S_ISDIR(st.st_mode);
        }
        else
            bDirectory = (a_uchType == DT_DIR);

        if (bDirectory)
        {
            Removed removed = RemoveTreeAt(a_iParent, a_szName);
            if (removed != Removed::NotDirectory)
                return removed;
        }
        else
        {
            if (unlinkat(a_iParent, a_szName, 0) == 0)
                return Removed::Done;
            // EISDIR on Linux or EPERM as POSIX allows means the entry is a directory after all;
            // the next round removes it as a tree.
            if (errno != EISDIR && errno != EPERM)
                return Removed::Failed;
        }
        // The type from readdir no longer holds, so the next round asks fstatat.
        a_uchType = DT_UNKNOWN;
    }
    return Removed::Failed;
}

} // namespace

EOSSTS OsPlatDirFindFirst(const char *a_szPattern, void **a_phFind, OsPlatDirEntry *a_pentry)
{
    *a_phFind = nullptr;
    char szNative[NATIVE_MAX];
    // On every failure *a_phFind stays null, and there is nothing to close.
    if (!ToNative(a_szPattern, szNative, sizeof(szNative)) || !szNative[0])
        return OS_STS_NOTFOUND;

    char *szSlash = strrchr(szNative, '/');
    const char *szLast = szSlash ? szSlash + 1 : szNative;
    // A trailing separator leaves no last component, so "dir\\" finds nothing.
    if (!*szLast)
        return OS_STS_NOTFOUND;

    if (!HasWildcard(szLast))
    {
        // No wildcard: the entry itself, never what a link points to.
        struct stat st;
        // The single entry is reported from lstat; the handle holds no directory but must still be
        // freed with OsPlatDirFindClose.
        if (lstat(szNative, &st) != 0)
            return OS_STS_NOTFOUND;
        PosixFind *pfind = new PosixFind();
        pfind->pdir = nullptr;
        FillEntry(szLast, st, a_pentry);
        *a_phFind = pfind;
        return OS_STS_SUCCESS;
    }

    PosixFind *pfind = new PosixFind();
    OsPlatStrCpy(pfind->szPattern, sizeof(pfind->szPattern), szLast);
    // The pattern is copied out before the cut: "/x*" searches "/", keeping the root's slash,
    // "a/b/x*" searches "a/b", and "x*" the current directory.
    if (szSlash == szNative)
        szNative[1] = 0;
    else if (szSlash)
        *szSlash = 0;
    else
        OsPlatStrCpy(szNative, sizeof(szNative), ".");
    pfind->pdir = opendir(szNative);
    if (!pfind->pdir)
    {
        delete pfind;
        return OS_STS_NOTFOUND;
    }
    // The first match comes through OsPlatDirFindNext; with no match at all the handle is closed
    // and the search reports not found.
    if (OsPlatDirFindNext(pfind, a_pentry) != OS_STS_SUCCESS)
    {
        OsPlatDirFindClose(pfind);
        return OS_STS_NOTFOUND;
    }
    *a_phFind = pfind;
    return OS_STS_SUCCESS;
}

EOSSTS OsPlatDirFindNext(void *a_hFind, OsPlatDirEntry *a_pentry)
{
    PosixFind *pfind = static_cast<PosixFind *>(a_hFind);
    if (!pfind || !pfind->pdir)
        return OS_STS_NOTFOUND;
    for (;;)
    {
        // "." and ".." first, as the Windows search returns them.
        const char *szName;
        // The old value picks the name, "." for 0 and ".." for 1, and the increment moves on;
        // these two also have to match the pattern.
        if (pfind->iDots < 2)
            szName = pfind->iDots++ == 0 ? "." : "..";
        else
        {
            struct dirent *pdirent = readdir(pfind->pdir);
            if (!pdirent)
                return OS_STS_NOTFOUND;
            szName = pdirent->d_name;
            // The real "." and ".." from readdir are skipped, as they were given already.
            if (szName[0] == '.' && (!szName[1] || (szName[1] == '.' && !szName[2])))
                continue;
        }
        if (!Match(pfind->szPattern, szName))
            continue;
        struct stat st;
        // Stated relative to the open directory and without following links, as FillEntry expects
        // for bLink.
        if (fstatat(dirfd(pfind->pdir), szName, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // gone since it was listed
        FillEntry(szName, st, a_pentry);
        return OS_STS_SUCCESS;
    }
}

void OsPlatDirFindClose(void *a_hFind)
{
    PosixFind *pfind = static_cast<PosixFind *>(a_hFind);
    if (!pfind)
        return;
    if (pfind->pdir)
        closedir(pfind->pdir);
    delete pfind;
}

// The length without the terminator on success, the size needed with the terminator when the
// buffer is too small (it is left untouched then), 0 on failure.
size_t OsPlatDirGetFullPath(const char *a_szName, char *a_szAbsolute, size_t a_sizetAbsolute)
{
    char szNative[NATIVE_MAX];
    if (!ToNative(a_szName, szNative, sizeof(szNative)) || !szNative[0])
        return 0;

    // Relative names start at the current directory; "." and ".." fold away by text,
    // as the Windows call does, without looking at the file system.
    char szFull[2 * NATIVE_MAX];
    size_t sizetFull = 0;
    if (szNative[0] != '/')
    {
        // The current directory takes at most the first half of szFull, leaving the other half for
        // the parts added below.
        if (!getcwd(szFull, NATIVE_MAX))
            return 0;
        sizetFull = strlen(szFull);
    }
    // Kept before strtok_r, which drops empty parts and so loses a trailing '/'.
    bool bTrailing = szNative[strlen(szNative) - 1] == '/';
    char *szContext = nullptr;
    // Runs of '/' split as one, so "a//b" gives the parts "a" and "b".
    for (char *szPart = strtok_r(szNative, "/", &szContext); szPart; szPart = strtok_r(nullptr, "/", &szContext))
    {
        if (!strcmp(szPart, "."))
            continue;
        if (!strcmp(szPart, ".."))
        {
            // ".." cuts back to the last '/' and removes it; at the root the text just stays
            // empty: "/w/d" with ".." gives "/w", "/w" gives "".
            while (sizetFull && szFull[sizetFull - 1] != '/')
                --sizetFull;
            if (sizetFull)
                --sizetFull;
            continue;
        }
        size_t sizetPart = strlen(szPart);
        // Room for the '/', the part and the terminator.
        if (sizetFull + 1 + sizetPart + 1 > sizeof(szFull))
            return 0;
        szFull[sizetFull++] = '/';
        memcpy(szFull + sizetFull, szPart, sizetPart);
        sizetFull += sizetPart;
    }
    // An empty result is the root; a trailing separator of the name is kept. From "/w", "x/../y/"
    // gives "/w/y/", handed back as "\\w\\y\\".
    if (sizetFull == 0 || (bTrailing && sizetFull + 2 <= sizeof(szFull)))
        szFull[sizetFull++] = '/';
    szFull[sizetFull] = 0;
    ToLayer(szFull);
    if (sizetFull + 1 > a_sizetAbsolute)
        return sizetFull + 1;
    memcpy(a_szAbsolute, szFull, sizetFull + 1);
    return sizetFull;
}

// The folders go through realpath, which follows links and needs them to exist; the last component
// is added as text and need not exist.
EOSSTS OsPlatDirResolve(const char *a_szPath, char *a_szResolved, size_t a_sizetResolved)
{
    char szNative[NATIVE_MAX];
    if (!ToNative(a_szPath, szNative, sizeof(szNative)) || !szNative[0])
        return OS_STS_FAILURE;
    size_t sizetNative = strlen(szNative);
    // Trailing slashes go, except a lone "/".
    while (sizetNative > 1 && szNative[sizetNative - 1] == '/')
        szNative[--sizetNative] = 0;

    // The folders through realpath; "." and ".." as the last component name a folder too.
    char *szSlash = strrchr(szNative, '/');
    const char *szBase = szSlash ? szSlash + 1 : szNative;
    bool bDots = !strcmp(szBase, ".") || !strcmp(szBase, "..");
    char szFolder[NATIVE_MAX];
    // A last component of "." or "..", or the root itself, is resolved whole: "a/.." gives the
    // real parent of "a".
    if (bDots || !strcmp(szNative, "/"))
        OsPlatStrCpy(szFolder, sizeof(szFolder), szNative);
    else if (!szSlash)
        OsPlatStrCpy(szFolder, sizeof(szFolder), ".");
    else
    {
        *szSlash = 0;
        // "/x" gives the folder "/", "a/b" gives "a"; the slash is put back so szNative is whole
        // again for the checks below.
        OsPlatStrCpy(szFolder, sizeof(szFolder), szSlash == szNative ? "/" : szNative);
        *szSlash = '/';
    }
    char szReal[PATH_MAX];
    if (!realpath(szFolder, szReal))
    {
        // When the folder cannot be resolved the path is folded by text instead; only a result
        // that fit counts, as a buffer too small returns a size at least as large as the buffer.
        size_t sizetFull = OsPlatDirGetFullPath(a_szPath, a_szResolved, a_sizetResolved);
        return sizetFull && sizetFull < a_sizetResolved ? OS_STS_SUCCESS : OS_STS_FAILURE;
    }
    std::string strResolved = szReal;
    if (!bDots && strcmp(szNative, "/") != 0)
    {
        // A folder at the root takes the name without a second '/'.
        if (strResolved != "/")
            strResolved += '/';
        strResolved += szBase;
    }
    // The buffer is left untouched when the result and its terminator do not fit.
    if (strResolved.size() + 1 > a_sizetResolved)
        return OS_STS_FAILURE;
    memcpy(a_szResolved, strResolved.c_str(), strResolved.size() + 1);
    ToLayer(a_szResolved);
    return OS_STS_SUCCESS;
}

EOSSTS OsPlatDirGetCurrent(char *a_szBuffer, size_t a_sizetBuffer)
{
    char szCwd[NATIVE_MAX];
    if (!getcwd(szCwd, sizeof(szCwd)))
        return OS_STS_FAILURE;
    size_t sizetCwd = strlen(szCwd);
    // The terminator has to fit too.
    if (sizetCwd + 1 > a_sizetBuffer)
        return OS_STS_NOFIT;
    ToLayer(szCwd);
    memcpy(a_szBuffer, szCwd, sizetCwd + 1);
    return OS_STS_SUCCESS;
}

bool OsPlatDirSetCurrent(const char *a_szDirectory)
{
    char szNative[NATIVE_MAX];
    if (!ToNative(a_szDirectory, szNative, sizeof(szNative)))
        return false;
    return chdir(szNative) == 0;
}

bool OsPlatDirCreate(const char *a_szDirectory)
{
    char szNative[NATIVE_MAX];
    if (!ToNative(a_szDirectory, szNative, sizeof(szNative)))
        return false;
    // The 0777 is narrowed by the process's umask.
    return mkdir(szNative, 0777) == 0;
}

bool OsPlatDirRemove(const char *a_szDirectory)
{
    char szNative[NATIVE_MAX];
    if (!ToNative(a_szDirectory, szNative, sizeof(szNative)))
        return false;
    // rmdir removes only an empty directory; OsPlatDirRemoveTree removes one with contents.
    return rmdir(szNative) == 0;
}

bool OsPlatDirRemoveFile(const char *a_szFilename)
{
    char szNative[NATIVE_MAX];
    if (!ToNative(a_szFilename, szNative, sizeof(szNative)))
        return false;
    return unlink(szNative) == 0;
}

bool OsPlatDirSetNormal(const char *a_szFilename)
{
    char szNative[NATIVE_MAX];
    if (!ToNative(a_szFilename, szNative, sizeof(szNative)))
        return false;
    // Never through a link: a link has no attributes of its own here.
    struct stat st;
    if (lstat(szNative, &st) != 0 || S_ISLNK(st.st_mode))
        return false;
    // Already writable by its owner: nothing to change.
    if (st.st_mode & S_IWUSR)
        return true;
    // Only the owner's write bit is added; every other bit stays as it was.
    return fchmodat(AT_FDCWD, szNative, (st.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW) == 0;
}

bool OsPlatDirMove(const char *a_szFilename, const char *a_szNewFilename)
{
    char szFrom[NATIVE_MAX];
    char szTo[NATIVE_MAX];
    if (!ToNative(a_szFilename, szFrom, sizeof(szFrom)) || !ToNative(a_szNewFilename, szTo, sizeof(szTo)))
        return false;
    // RENAME_NOREPLACE fails with EEXIST instead of replacing an existing target.
    if (renameat2(AT_FDCWD, szFrom, AT_FDCWD, szTo, RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL or ENOSYS mean the flag is not supported here; any other error ends the move.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the no-replace flag.
    struct stat st;
    // lstat, so a link in the target's place, even a dangling one, counts as existing.
    if (lstat(szTo, &st) == 0)
        return false;
    return rename(szFrom, szTo) == 0;
}

bool OsPlatDirCopy(const char *a_szFilename, const char *a_szNewFilename)
{
    char szFrom[NATIVE_MAX];
    char szTo[NATIVE_MAX];
    if (!ToNative(a_szFilename, szFrom, sizeof(szFrom)) || !ToNative(a_szNewFilename, szTo, sizeof(szTo)))
        return false;
    int iFrom = open(szFrom, O_RDONLY | O_CLOEXEC);
    if (iFrom < 0)
        return false;
    struct stat st;
    // Only a regular file is copied.
    if (fstat(iFrom, &st) != 0 || !S_ISREG(st.st_mode))
    {
        close(iFrom);
        return false;
    }
    // O_EXCL: an existing target, or a link in its place, fails the copy.
    int iTo = open(szTo, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (iTo < 0)
    {
        close(iFrom);
        return false;
    }
    bool bOk = true;
    char abyBuffer[65536];
    for (;;)
    {
        // An interrupted read is retried; 0 is the end of the source, a negative result a failure.
        ssize_t sRead = read(iFrom, abyBuffer, sizeof(abyBuffer));
        if (sRead < 0 && errno == EINTR)
            continue;
        if (sRead <= 0)
        {
            bOk = (sRead == 0);
            break;
        }
        // A short write goes on with the rest; a write of 0 bytes counts as a failure.
        for (ssize_t sDone = 0; sDone < sRead && bOk;)
        {
            ssize_t sWritten = write(iTo, abyBuffer + sDone, static_cast<size_t>(sRead - sDone));
            if (sWritten < 0 && errno == EINTR)
                continue;
            if (sWritten <= 0)
                bOk = false;
            else
                sDone += sWritten;
        }
        if (!bOk)
            break;
    }
    if (bOk)
    {
        // Access and modification times carry over to the nanosecond; a failing futimens leaves
        // the copy standing.
        struct timespec atimespec[2] = {st.st_atim, st.st_mtim};
        futimens(iTo, atimespec);
    }
    // errno is taken before the closes can overwrite it.
    int iError = bOk ? 0 : errno;
    close(iFrom);
    // Closing the target can report a write error held back until then, so it fails a copy that
    // had gone well.
    if (close(iTo) != 0 && bOk)
    {
        bOk = false;
        iError = errno;
    }
    if (!bOk)
    {
        // The failing call's error, not the clean-up's, stays the last error.
        unlink(szTo);
        errno = iError;
    }
    return bOk;
}

EOSSTS OsPlatDirTempName(const char *a_szDirectory, const char *a_szPrefix, unsigned a_uUnique, char *a_szName,
                         size_t a_sizetName)
{
    char szPrefix[4];
    // At most the first three characters of the prefix are used.
    OsPlatStrNcpy(szPrefix, sizeof(szPrefix), a_szPrefix, 3);
    size_t sizetDir = strlen(a_szDirectory);
    // A separator is added only when the directory does not end in one; an empty directory gives
    // "\\" and a name at the root.
    const char *szSep = (sizetDir && (a_szDirectory[sizetDir - 1] == '\\' || a_szDirectory[sizetDir - 1] == '/')) ? "" : "\\";

    if (a_uUnique)
    {
        // With a unique value given only the name is built, from its low 16 bits in hex: 0x1234A
        // gives "234A"; no file is created and nothing is checked.
        OsPlatStrPrintf(a_szName, a_sizetName, "%s%s%s%X.TMP", a_szDirectory, szSep, szPrefix, a_uUnique & 0xFFFFu);
        return OS_STS_SUCCESS;
    }
    // The start comes from the time and the process id; the loop then walks all 65536 values,
    // wrapping past 0xFFFF and skipping 0.
    unsigned uStart = (static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid())) & 0xFFFFu;
    for (unsigned u = 0; u < 0x10000u; ++u)
    {
        unsigned uValue = (uStart + u) & 0xFFFFu;
        if (!uValue)
            continue;
        char szLayer[OS_MAX_PATH];
        if (OsPlatStrPrintf(szLayer, sizeof(szLayer), "%s%s%s%X.TMP", a_szDirectory, szSep, szPrefix, uValue) < 0)
            return OS_STS_FAILURE;
        char szNative[NATIVE_MAX];
        if (!ToNative(szLayer, szNative, sizeof(szNative)))
            return OS_STS_FAILURE;
        // O_EXCL creates the file only when no such name exists; the empty file stays to hold the
        // name for the caller.
        int iFile = open(szNative, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (iFile >= 0)
        {
            close(iFile);
            OsPlatStrCpy(a_szName, a_sizetName, szLayer);
            return OS_STS_SUCCESS;
        }
        // A name already taken tries the next value; any other error ends the search.
        if (errno != EEXIST)
            return OS_STS_FAILURE;
    }
    // Every value from 1 to 0xFFFF is taken.
    return OS_STS_FAILURE;
}

bool OsPlatDirRemoveTree(const char *a_szDirectory)
{
    char szNative[NATIVE_MAX];
    if (!ToNative(a_szDirectory, szNative, sizeof(szNative)))
        return false;
    size_t sizetNative = strlen(szNative);
    // Trailing slashes go so the last component is the directory's name; a lone "/" stays.
    while (sizetNative > 1 && szNative[sizetNative - 1] == '/')
        szNative[--sizetNative] = 0;

    // The parent is reached as the caller named it; the directory itself is opened
    // without following a link.
    char *szSlash = strrchr(szNative, '/');
    const char *szParent = ".";
    const char *szBase = szNative;
    if (szSlash)
    {
        szBase = szSlash + 1;
        *szSlash = 0;
        szParent = (szSlash == szNative) ? "/" : szNative;
    }
    // The root, ".", ".." and an empty name are refused: "/" leaves an empty base.
    if (!*szBase || !strcmp(szBase, ".") || !strcmp(szBase, ".."))
        return false;
    int iParent = open(szParent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iParent < 0)
        return false;
    // Only Done counts: a name that is not a directory, or is a link, fails too.
    Removed removed = RemoveTreeAt(iParent, szBase);
    close(iParent);
    return removed == Removed::Done;
}
