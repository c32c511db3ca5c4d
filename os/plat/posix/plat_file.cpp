// Platform files, POSIX: descriptors with flock sharing and open-file-description locks.
#include "osplat_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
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

// Without data access the descriptor is an O_PATH one: it reaches the file's
// attributes only, like a handle opened with no access bits.
EOSSTS OpenWithoutAccess(const char *a_szPath, EOSFILEOPEN a_eosfileopen, int *a_piFd)
{
    if (a_eosfileopen != OS_FILEOPEN_EXISTING)
    {
        int iFlags = O_WRONLY | O_CREAT | O_CLOEXEC | (a_eosfileopen == OS_FILEOPEN_CREATE ? O_TRUNC : O_EXCL);
        int iFd = open(a_szPath, iFlags, 0666);
        if (iFd >= 0)
            close(iFd);
        else if (errno != EEXIST)
            return MapErrno(errno);
    }
    *a_piFd = open(a_szPath, O_PATH | O_CLOEXEC);
    return *a_piFd < 0 ? MapErrno(errno) : OS_STS_SUCCESS;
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
    if (a_eosfileaccess == OS_FILEACCESS_NONE)
    {
        EOSSTS eossts = OpenWithoutAccess(szNative, a_eosfileopen, &iFd);
        if (eossts != OS_STS_SUCCESS)
            return eossts;
    }
    else
    {
        int iFlags = O_CLOEXEC;
        if (a_eosfileaccess == OS_FILEACCESS_READ)
            iFlags |= O_RDONLY;
        else if (a_eosfileaccess == OS_FILEACCESS_WRITE)
            iFlags |= O_WRONLY;
        else
            iFlags |= O_RDWR;
        // No O_TRUNC here: the file is truncated only once the sharing check passed,
        // so a refused opener never destroys another holder's data.
        if (a_eosfileopen != OS_FILEOPEN_EXISTING)
            iFlags |= O_CREAT;
        // Never wait for the other end of a FIFO; ordinary blocking I/O afterwards.
        iFd = open(szNative, iFlags | O_NONBLOCK, 0666);
        if (iFd < 0)
            return MapErrno(errno);
        int iStatus = fcntl(iFd, F_GETFL);
        if (iStatus != -1)
            fcntl(iFd, F_SETFL, iStatus & ~O_NONBLOCK);
    }

    // A directory is not a file: Windows refuses it as access denied.
    struct stat st = {};
    if (fstat(iFd, &st) == 0 && S_ISDIR(st.st_mode))
    {
        close(iFd);
        errno = EISDIR;
        return OS_STS_ACCESSDENIED;
    }

    if (a_eosfileaccess != OS_FILEACCESS_NONE)
    {
        int iOp = (a_eosfileshare == OS_FILESHARE_NONE ? LOCK_EX : LOCK_SH) | LOCK_NB;
        int iRc;
        do
            iRc = flock(iFd, iOp);
        while (iRc != 0 && errno == EINTR);
        if (iRc != 0)
        {
            int iErrno = errno;
            close(iFd);
            errno = iErrno;
            return iErrno == EWOULDBLOCK ? OS_STS_SHARINGVIOLATION : OS_STS_FAILURE;
        }
        if (a_eosfileopen == OS_FILEOPEN_CREATE && st.st_size != 0)
        {
            int iRcTrunc;
            if (a_eosfileaccess == OS_FILEACCESS_READ)
            {
                // Read-only descriptor: truncate through a second one.
                int iFdTrunc = open(szNative, O_WRONLY | O_TRUNC | O_CLOEXEC);
                iRcTrunc = iFdTrunc < 0 ? -1 : close(iFdTrunc);
            }
            else
                iRcTrunc = ftruncate(iFd, 0);
            if (iRcTrunc != 0)
            {
                int iErrno = errno;
                close(iFd);
                errno = iErrno;
                return MapErrno(iErrno);
            }
        }
    }
    *a_phfile = iFd;
    return OS_STS_SUCCESS;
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

void OsPlatFileFreeLibrary(void *a_hLibrary)
{
    if (a_hLibrary)
        dlclose(a_hLibrary);
}
