// Platform files, POSIX: descriptors whose sharing and byte-range locks are
// open-file-description locks.
#include "osplat_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t s_llEpochDelta = 11644473600LL;
constexpr int64_t s_llTicksPerSecond = 10000000LL;

EOSSTS MapErrno(int a_iErrno)
{
    switch (a_iErrno)
    {
    case ENOENT:
    case ENOTDIR:
        return OS_STS_NOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return OS_STS_ACCESSDENIED;
    case ENOSPC:
    case EDQUOT:
        return OS_STS_CANNOTMAKE;
    case EWOULDBLOCK:
        return OS_STS_SHARINGVIOLATION;
    default:
        return OS_STS_FAILURE;
    }
}

uint64_t ToTicks(const struct timespec &a_ts)
{
    int64_t ll = (static_cast<int64_t>(a_ts.tv_sec) + s_llEpochDelta) * s_llTicksPerSecond + a_ts.tv_nsec / 100;
    return ll < 0 ? 0 : static_cast<uint64_t>(ll);
}

struct timespec FromTicks(uint64_t a_ullTicks)
{
    struct timespec ts = {};
    ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(a_ullTicks / s_llTicksPerSecond) - s_llEpochDelta);
    ts.tv_nsec = static_cast<long>((a_ullTicks % s_llTicksPerSecond) * 100);
    return ts;
}

int ToFd(OSPLATFILE a_hfile)
{
    return static_cast<int>(a_hfile);
}

// Sharing among the layer's openers, within a process and between processes, by the
// rule Windows applies: an opener is refused when its access is denied by a holder's
// share mode, or a holder's access is denied by its own. Each opener with data access
// holds open-file-description locks as marks in a region far past any data range
// (byte-range locks end below 2^33): "I read", "I write", "I deny reading", "I deny
// writing". A mark is a shared lock on the first byte of its span, or, on a descriptor
// that cannot take one (write-only), an exclusive lock on a byte of the span no one
// else holds. An opener puts all its marks first and only then looks for the opposite
// marks of others, so of two conflicting openers at least the later one sees the other.
constexpr off_t s_offShareBase = static_cast<off_t>(1) << 62;
constexpr off_t s_offShareSpan = static_cast<off_t>(1) << 32;
constexpr int s_iShareMarks = 4;
constexpr int s_iMarkRead = 0;
constexpr int s_iMarkWrite = 1;
constexpr int s_iMarkDeny = 2; // added to a mark gives its "deny" mark
constexpr unsigned s_uRead = 1;
constexpr unsigned s_uWrite = 2;
constexpr int s_iShareTries = 3;
static_assert(sizeof(off_t) == 8, "the share marks lie past 4 GB");

off_t MarkStart(int a_iMark)
{
    return s_offShareBase + a_iMark * s_offShareSpan;
}

// One open-file-description lock request without waiting; 0 or the errno.
int OfdLock(int a_iFd, int a_iCmd, struct flock *a_pfl)
{
    int iRc;
    do
        iRc = fcntl(a_iFd, a_iCmd, a_pfl);
    while (iRc != 0 && errno == EINTR);
    return iRc == 0 ? 0 : errno;
}

struct flock Range(short a_sType, off_t a_offStart, off_t a_offLen)
{
    struct flock fl = {};
    fl.l_type = a_sType;
    fl.l_whence = SEEK_SET;
    fl.l_start = a_offStart;
    fl.l_len = a_offLen;
    return fl;
}

bool PutMark(int a_iFd, int a_iMark, bool a_bReadable)
{
    const off_t offStart = MarkStart(a_iMark);
    if (a_bReadable)
    {
        struct flock fl = Range(F_RDLCK, offStart, 1);
        return OfdLock(a_iFd, F_OFD_SETLK, &fl) == 0;
    }
    // Write-only: find a byte of the span that no other opener holds.
    off_t offByte = 1;
    for (int ii = 0; ii < 65536 && offByte < s_offShareSpan; ++ii)
    {
        struct flock fl = Range(F_WRLCK, offStart + offByte, 1);
        int iErr = OfdLock(a_iFd, F_OFD_SETLK, &fl);
        if (iErr == 0)
            return true;
        if (iErr != EAGAIN && iErr != EACCES)
            return false;
        fl = Range(F_WRLCK, offStart + offByte, 1);
        if (OfdLock(a_iFd, F_OFD_GETLK, &fl) != 0)
            return false;
        if (fl.l_type != F_UNLCK)
            offByte = fl.l_start + fl.l_len - offStart;
    }
    return false;
}

void DropMark(int a_iFd, int a_iMark)
{
    struct flock fl = Range(F_UNLCK, MarkStart(a_iMark), s_offShareSpan);
    OfdLock(a_iFd, F_OFD_SETLK, &fl);
}

// True when another opener holds the mark (a test that takes nothing).
bool MarkHeldByOther(int a_iFd, int a_iMark, bool *a_pbHeld)
{
    struct flock fl = Range(F_WRLCK, MarkStart(a_iMark), s_offShareSpan);
    if (OfdLock(a_iFd, F_OFD_GETLK, &fl) != 0)
        return false;
    *a_pbHeld = fl.l_type != F_UNLCK;
    return true;
}

// The marks of an opener with this access (s_uRead, s_uWrite) and share mode.
unsigned MarksOf(unsigned a_uAccess, EOSFILESHARE a_eosfileshare)
{
    unsigned uShared = a_eosfileshare == OS_FILESHARE_READ        ? s_uRead
                       : a_eosfileshare == OS_FILESHARE_WRITE     ? s_uWrite
                       : a_eosfileshare == OS_FILESHARE_READWRITE ? s_uRead | s_uWrite
                                                                  : 0;
    unsigned uDenied = (s_uRead | s_uWrite) & ~uShared;
    return (a_uAccess << s_iMarkRead) | (uDenied << s_iMarkDeny);
}

// Puts the marks, then looks for a conflicting mark of another opener. 0 with the marks
// held, 260 on a conflict (marks dropped), 1 when the system refused a lock.
EOSSTS ShareOnce(int a_iFd, unsigned a_uMarks, bool a_bReadable)
{
    EOSSTS eossts = OS_STS_SUCCESS;
    for (int iMark = 0; iMark < s_iShareMarks && eossts == OS_STS_SUCCESS; ++iMark)
        if (((a_uMarks >> iMark) & 1) && !PutMark(a_iFd, iMark, a_bReadable))
            eossts = OS_STS_FAILURE;
    for (int iMark = 0; iMark < s_iShareMarks && eossts == OS_STS_SUCCESS; ++iMark)
    {
        bool bHeld = false;
        // Reading meets "deny reading" and back, writing meets "deny writing".
        if (((a_uMarks >> iMark) & 1) && !MarkHeldByOther(a_iFd, iMark ^ s_iMarkDeny, &bHeld))
            eossts = OS_STS_FAILURE;
        else if (bHeld)
            eossts = OS_STS_SHARINGVIOLATION;
    }
    if (eossts != OS_STS_SUCCESS)
        for (int iMark = 0; iMark < s_iShareMarks; ++iMark)
            DropMark(a_iFd, iMark);
    return eossts;
}

// Enters the file's sharing with this access. Two openers that meet at the same moment
// may both see the other; each steps back, and a short pause lets one of them through.
EOSSTS ShareEnter(int a_iFd, unsigned a_uAccess, EOSFILESHARE a_eosfileshare)
{
    if (a_uAccess == 0)
        return OS_STS_SUCCESS; // without data access Windows checks nothing and records nothing
    int iMode = fcntl(a_iFd, F_GETFL);
    if (iMode < 0)
        return OS_STS_FAILURE;
    const bool bReadable = (iMode & O_ACCMODE) != O_WRONLY;
    const unsigned uMarks = MarksOf(a_uAccess, a_eosfileshare);
    EOSSTS eossts = OS_STS_FAILURE;
    for (int iTry = 0; iTry < s_iShareTries; ++iTry)
    {
        eossts = ShareOnce(a_iFd, uMarks, bReadable);
        if (eossts != OS_STS_SHARINGVIOLATION)
            break;
        struct timespec ts = {0, (iTry + 1) * 1000000L};
        if (iTry + 1 < s_iShareTries)
            nanosleep(&ts, nullptr);
    }
    if (eossts == OS_STS_SHARINGVIOLATION)
        errno = EWOULDBLOCK;
    return eossts;
}

EOSSTS CloseWith(int a_iFd, EOSSTS a_eossts)
{
    int iErrno = errno;
    close(a_iFd);
    errno = iErrno;
    return a_eossts;
}

// Empties the file once the sharing check passed; a read-only descriptor truncates
// through a second, write-only one.
EOSSTS Truncate(int a_iFd, const char *a_szNative, bool a_bWritable)
{
    int iRc;
    if (a_bWritable)
        iRc = ftruncate(a_iFd, 0);
    else
    {
        int iFdTrunc = open(a_szNative, O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
        iRc = iFdTrunc < 0 ? -1 : close(iFdTrunc);
    }
    return iRc == 0 ? OS_STS_SUCCESS : MapErrno(errno);
}

// An existing file opened by CREATE is emptied: Windows checks such an opener as a writer
// whatever access it asked for, so no holder that refuses writers loses its data.
EOSSTS OpenWithAccess(const char *a_szNative, EOSFILEOPEN a_eosfileopen, EOSFILEACCESS a_eosfileaccess,
                      EOSFILESHARE a_eosfileshare, int *a_piFd)
{
    const unsigned uAccess = a_eosfileaccess == OS_FILEACCESS_READ    ? s_uRead
                             : a_eosfileaccess == OS_FILEACCESS_WRITE ? s_uWrite
                                                                      : s_uRead | s_uWrite;
    int iFlags = O_CLOEXEC | (a_eosfileopen != OS_FILEOPEN_EXISTING ? O_CREAT : 0) |
                 (uAccess == s_uRead ? O_RDONLY : uAccess == s_uWrite ? O_WRONLY : O_RDWR);
    // Never wait for the other end of a FIFO; ordinary blocking I/O afterwards.
    int iFd = open(a_szNative, iFlags | O_NONBLOCK, 0666);
    if (iFd < 0)
        return MapErrno(errno);
    int iStatus = fcntl(iFd, F_GETFL);
    if (iStatus != -1)
        fcntl(iFd, F_SETFL, iStatus & ~O_NONBLOCK);
    // A directory is not a file: Windows refuses it as access denied.
    struct stat st = {};
    if (fstat(iFd, &st) == 0 && S_ISDIR(st.st_mode))
    {
        errno = EISDIR;
        return CloseWith(iFd, OS_STS_ACCESSDENIED);
    }
    const bool bCreate = a_eosfileopen == OS_FILEOPEN_CREATE;
    EOSSTS eossts = ShareEnter(iFd, uAccess | (bCreate ? s_uWrite : 0), a_eosfileshare);
    if (eossts == OS_STS_SUCCESS && bCreate && st.st_size != 0)
        eossts = Truncate(iFd, a_szNative, (uAccess & s_uWrite) != 0);
    if (eossts != OS_STS_SUCCESS)
        return CloseWith(iFd, eossts);
    if (bCreate && !(uAccess & s_uWrite))
        DropMark(iFd, s_iMarkWrite); // the write mark served the check only
    *a_piFd = iFd;
    return OS_STS_SUCCESS;
}

// Without data access the descriptor is an O_PATH one: it reaches the file's
// attributes only, like a handle opened with no access bits. A CREATE still empties an
// existing file, through a writable descriptor that enters the sharing as a writer.
EOSSTS OpenWithoutAccess(const char *a_szNative, EOSFILEOPEN a_eosfileopen, EOSFILESHARE a_eosfileshare,
                         int *a_piFd)
{
    if (a_eosfileopen == OS_FILEOPEN_CREATE)
    {
        int iFd = open(a_szNative, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
        if (iFd < 0)
            return MapErrno(errno);
        struct stat st = {};
        EOSSTS eossts = ShareEnter(iFd, s_uWrite, a_eosfileshare);
        if (eossts == OS_STS_SUCCESS && fstat(iFd, &st) == 0 && st.st_size != 0)
            eossts = Truncate(iFd, a_szNative, true);
        CloseWith(iFd, eossts);
        if (eossts != OS_STS_SUCCESS)
            return eossts;
    }
    else if (a_eosfileopen == OS_FILEOPEN_ALWAYS)
    {
        int iFd = open(a_szNative, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (iFd >= 0)
            close(iFd);
        else if (errno != EEXIST)
            return MapErrno(errno);
    }
    int iFd = open(a_szNative, O_PATH | O_CLOEXEC);
    if (iFd < 0)
        return MapErrno(errno);
    struct stat st = {};
    if (fstat(iFd, &st) == 0 && S_ISDIR(st.st_mode))
    {
        errno = EISDIR;
        return CloseWith(iFd, OS_STS_ACCESSDENIED);
    }
    *a_piFd = iFd;
    return OS_STS_SUCCESS;
}

} // namespace

EOSSTS OsPlatToNativePath(const char *a_szPath, char *a_szNative, size_t a_sizetNative)
{
    if (!a_szPath || !a_szNative || a_sizetNative == 0)
        return OS_STS_BADARG;
    size_t sizetOut = 0;
    const char *szIn = a_szPath;
    // "X:" means the system root, which tests move below VRN_SYSROOT.
    if (((szIn[0] >= 'A' && szIn[0] <= 'Z') || (szIn[0] >= 'a' && szIn[0] <= 'z')) && szIn[1] == ':')
    {
        szIn += 2;
        const char *szRoot = getenv("VRN_SYSROOT");
        if (szRoot)
        {
            size_t sizetRoot = strlen(szRoot);
            while (sizetRoot > 0 && szRoot[sizetRoot - 1] == '/')
                --sizetRoot;
            if (sizetRoot >= a_sizetNative)
            {
                a_szNative[0] = 0;
                return OS_STS_NOFIT;
            }
            memcpy(a_szNative, szRoot, sizetRoot);
            sizetOut = sizetRoot;
        }
        if (*szIn != '\\' && *szIn != '/')
        {
            if (sizetOut + 1 >= a_sizetNative)
            {
                a_szNative[0] = 0;
                return OS_STS_NOFIT;
            }
            a_szNative[sizetOut++] = '/';
        }
    }
    for (; *szIn; ++szIn)
    {
        if (sizetOut + 1 >= a_sizetNative)
        {
            a_szNative[0] = 0;
            return OS_STS_NOFIT;
        }
        a_szNative[sizetOut++] = *szIn == '\\' ? '/' : *szIn;
    }
    a_szNative[sizetOut] = 0;
    return OS_STS_SUCCESS;
}

EOSSTS OsPlatFileOpen(const char *a_szPath, EOSFILEOPEN a_eosfileopen, EOSFILEACCESS a_eosfileaccess,
                      EOSFILESHARE a_eosfileshare, OSPLATFILE *a_phfile)
{
    *a_phfile = OS_PLATFILE_INVALID;
    errno = 0;
    char szNative[4096];
    if (OsPlatToNativePath(a_szPath, szNative, sizeof(szNative)) != OS_STS_SUCCESS)
        return OS_STS_FAILURE;
    int iFd = -1;
    EOSSTS eossts = a_eosfileaccess == OS_FILEACCESS_NONE
                        ? OpenWithoutAccess(szNative, a_eosfileopen, a_eosfileshare, &iFd)
                        : OpenWithAccess(szNative, a_eosfileopen, a_eosfileaccess, a_eosfileshare, &iFd);
    if (eossts == OS_STS_SUCCESS)
        *a_phfile = iFd;
    return eossts;
}

void OsPlatFileClose(OSPLATFILE a_hfile)
{
    close(ToFd(a_hfile));
}

bool OsPlatFileIsRegular(OSPLATFILE a_hfile)
{
    struct stat st;
    return fstat(ToFd(a_hfile), &st) == 0 && S_ISREG(st.st_mode);
}

bool OsPlatFileRead(OSPLATFILE a_hfile, void *a_pBuffer, uint32_t a_sizetBytes, uint32_t *a_psizetRead)
{
    ssize_t ss;
    do
        ss = read(ToFd(a_hfile), a_pBuffer, a_sizetBytes);
    while (ss < 0 && errno == EINTR);
    *a_psizetRead = ss < 0 ? 0 : static_cast<uint32_t>(ss);
    return ss >= 0;
}

bool OsPlatFileWrite(OSPLATFILE a_hfile, const void *a_pBuffer, uint32_t a_sizetBytes, uint32_t *a_psizetWritten)
{
    // A synchronous write on Windows writes everything; keep writing the rest.
    const char *pch = static_cast<const char *>(a_pBuffer);
    uint32_t sizetDone = 0;
    while (sizetDone < a_sizetBytes)
    {
        ssize_t ss = write(ToFd(a_hfile), pch + sizetDone, a_sizetBytes - sizetDone);
        if (ss < 0 && errno == EINTR)
            continue;
        if (ss <= 0)
        {
            *a_psizetWritten = sizetDone;
            return false;
        }
        sizetDone += static_cast<uint32_t>(ss);
    }
    *a_psizetWritten = sizetDone;
    return true;
}

bool OsPlatFileGetSize(OSPLATFILE a_hfile, uint32_t *a_psizetBytes)
{
    struct stat st = {};
    if (fstat(ToFd(a_hfile), &st) != 0)
        return false;
    *a_psizetBytes = static_cast<uint32_t>(st.st_size);
    return true;
}

bool OsPlatFileSeek(OSPLATFILE a_hfile, int32_t a_lDistance, EOSFILEPOINTER a_eosfilepointer,
                    uint32_t *a_psizetPosition)
{
    int iWhence = a_eosfilepointer == OS_FILEPOINTER_BEGIN ? SEEK_SET
                  : a_eosfilepointer == OS_FILEPOINTER_END ? SEEK_END
                                                           : SEEK_CUR;
    off_t off = lseek(ToFd(a_hfile), static_cast<off_t>(a_lDistance), iWhence);
    if (off < 0)
        return false;
    *a_psizetPosition = static_cast<uint32_t>(off);
    return true;
}

bool OsPlatFileSetEnd(OSPLATFILE a_hfile)
{
    off_t off = lseek(ToFd(a_hfile), 0, SEEK_CUR);
    return off >= 0 && ftruncate(ToFd(a_hfile), off) == 0;
}

bool OsPlatFileFlush(OSPLATFILE a_hfile)
{
    return fsync(ToFd(a_hfile)) == 0;
}

bool OsPlatFileGetTimes(OSPLATFILE a_hfile, uint64_t *a_pullAccess, uint64_t *a_pullWrite)
{
    struct stat st = {};
    if (fstat(ToFd(a_hfile), &st) != 0)
        return false;
    *a_pullAccess = ToTicks(st.st_atim);
    *a_pullWrite = ToTicks(st.st_mtim);
    return true;
}

bool OsPlatFileSetTimes(OSPLATFILE a_hfile, uint64_t a_ullAccess, uint64_t a_ullWrite)
{
    struct timespec ats[2] = {FromTicks(a_ullAccess), FromTicks(a_ullWrite)};
    return futimens(ToFd(a_hfile), ats) == 0;
}

bool OsPlatFileLockRange(OSPLATFILE a_hfile, uint32_t a_sizetOffset, uint32_t a_sizetRegion)
{
    // An exclusive lock needs a writable descriptor; a read-only one takes a shared lock,
    // which still keeps writers' exclusive locks out.
    int iMode = fcntl(ToFd(a_hfile), F_GETFL);
    struct flock fl = {};
    fl.l_type = (iMode >= 0 && (iMode & O_ACCMODE) != O_RDONLY) ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(a_sizetOffset);
    fl.l_len = static_cast<off_t>(a_sizetRegion);
    return fcntl(ToFd(a_hfile), F_OFD_SETLK, &fl) == 0;
}

bool OsPlatFileUnlockRange(OSPLATFILE a_hfile, uint32_t a_sizetOffset, uint32_t a_sizetRegion)
{
    struct flock fl = {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(a_sizetOffset);
    fl.l_len = static_cast<off_t>(a_sizetRegion);
    return fcntl(ToFd(a_hfile), F_OFD_SETLK, &fl) == 0;
}
