// Events on POSIX: an eventfd for an unnamed event, a FIFO in the machine's event
// directory for a named one, a pidfd for a watched process; the wait for any is poll(2).
// A set event holds one token; the waiter that takes it is the one the event wakes.
#include "osplat_event.h"
#include "plat_posix.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

namespace
{

enum EPLATKIND
{
    PLAT_KIND_EVENTFD = 1,
    PLAT_KIND_FIFO = 2,
    PLAT_KIND_PROCESS = 3
};

struct PlatWaitable
{
    int iFd;
    EPLATKIND ekind;
    char szName[NAME_MAX + 1]; // a FIFO's name in the event directory
};

// Sticky and writable by all, like /tmp: anyone may make an event there, and only a
// FIFO's owner (or the directory's) can remove it.
std::string EventDirectory()
{
    // The system root may be given in the layer's form.
    std::string strDirectory = OsPosixSysRoot() + "/tmp/.vrnsync";
    for (char &ch : strDirectory)
    {
        if (ch == '\\')
            ch = '/';
    }
    return strDirectory;
}

// The event directory, made when missing, opened without following a link. It must be a
// real directory with the sticky bit; whatever is inside is opened without following
// links and used only when it is a FIFO, so no one can redirect us to another object.
int OpenEventDirectory()
{
    std::string strDirectory = EventDirectory();
    bool bMade = mkdir(strDirectory.c_str(), 0700) == 0;
    if (!bMade && errno != EEXIST)
        return -1;
    int iDir = open(strDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (iDir < 0)
        return -1;
    struct stat st;
    if (fstat(iDir, &st) != 0)
    {
        close(iDir);
        return -1;
    }
    if (bMade && st.st_uid == geteuid() && fchmod(iDir, 01777) == 0)
        st.st_mode |= 01777;
    if (!S_ISDIR(st.st_mode) || (st.st_mode & 01777) != 01777)
    {
        close(iDir);
        errno = EACCES;
        return -1;
    }
    return iDir;
}

// One name inside the directory: no separator, not "." or "..", and it fits.
bool IsEventName(const char *a_szName)
{
    size_t sizetName = strnlen(a_szName, NAME_MAX + 1);
    if (sizetName == 0 || sizetName > NAME_MAX || strchr(a_szName, '/'))
        return false;
    return strcmp(a_szName, ".") != 0 && strcmp(a_szName, "..") != 0;
}

// True while the directory entry is still the FIFO we hold.
bool IsSameEntry(int a_iDir, const char *a_szName, int a_iFd)
{
    struct stat stEntry;
    struct stat stHeld;
    if (fstatat(a_iDir, a_szName, &stEntry, AT_SYMLINK_NOFOLLOW) != 0 || fstat(a_iFd, &stHeld) != 0)
        return false;
    return stEntry.st_dev == stHeld.st_dev && stEntry.st_ino == stHeld.st_ino;
}

PlatWaitable *NewWaitable(int a_iFd, EPLATKIND a_ekind, const char *a_szName)
{
    PlatWaitable *pwaitable = new (std::nothrow) PlatWaitable();
    if (!pwaitable)
    {
        close(a_iFd);
        errno = ENOMEM;
        return nullptr;
    }
    pwaitable->iFd = a_iFd;
    pwaitable->ekind = a_ekind;
    if (a_szName)
        memcpy(pwaitable->szName, a_szName, strnlen(a_szName, NAME_MAX) + 1);
    return pwaitable;
}

// Opens the FIFO of a name and joins its holders: each holder keeps a shared flock on
// it, the last one to close removes the entry. *a_pbAlone tells that no one else held it
// (so the event did not exist, whatever was left in the directory). -1 when the entry is
// missing (errno ENOENT), or is no FIFO. An entry removed while we joined is tried again.
int JoinFifo(int a_iDir, const char *a_szName, bool a_bMake, bool *a_pbAlone)
{
    for (int iTry = 0; iTry < 16; ++iTry)
    {
        if (a_bMake && mkfifoat(a_iDir, a_szName, 0600) != 0 && errno != EEXIST)
            return -1;
        int iFd = openat(a_iDir, a_szName, O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (iFd < 0)
        {
            if (errno == ENOENT && a_bMake)
                continue;
            return -1;
        }
        struct stat st;
        if (fstat(iFd, &st) != 0 || !S_ISFIFO(st.st_mode))
        {
            close(iFd);
            errno = EEXIST;
            return -1;
        }
        bool bAlone = flock(iFd, LOCK_EX | LOCK_NB) == 0;
        if (bAlone && !a_bMake)
        {
            // Left behind by holders that ended without closing: no event.
            if (IsSameEntry(a_iDir, a_szName, iFd))
                unlinkat(a_iDir, a_szName, 0);
            close(iFd);
            errno = ENOENT;
            return -1;
        }
        if (flock(iFd, LOCK_SH) == 0 && IsSameEntry(a_iDir, a_szName, iFd))
        {
            *a_pbAlone = bAlone;
            return iFd;
        }
        close(iFd);
        if (!a_bMake)
        {
            errno = ENOENT;
            return -1;
        }
    }
    errno = EAGAIN;
    return -1;
}

OSPLATHANDLE OpenNamed(const char *a_szName, bool a_bMake, bool *a_pbExisted)
{
    if (!IsEventName(a_szName))
    {
        errno = EINVAL;
        return nullptr;
    }
    int iDir = OpenEventDirectory();
    if (iDir < 0)
        return nullptr;
    bool bAlone = true;
    int iFd = JoinFifo(iDir, a_szName, a_bMake, &bAlone);
    int iError = errno;
    close(iDir);
    if (iFd < 0)
    {
        errno = iError;
        return nullptr;
    }
    if (a_pbExisted)
        *a_pbExisted = !bAlone;
    return NewWaitable(iFd, PLAT_KIND_FIFO, a_szName);
}

bool HasToken(int a_iFd)
{
    struct pollfd pfd = {a_iFd, POLLIN, 0};
    return poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLIN);
}

// Takes one token; false when another waiter was first.
bool TakeToken(const PlatWaitable *a_pwaitable)
{
    if (a_pwaitable->ekind == PLAT_KIND_EVENTFD)
    {
        uint64_t ullValue = 0;
        return read(a_pwaitable->iFd, &ullValue, sizeof(ullValue)) == static_cast<ssize_t>(sizeof(ullValue));
    }
    char chToken = 0;
    return read(a_pwaitable->iFd, &chToken, 1) == 1;
}

int64_t NowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

OSPLATHANDLE OsPlatEventCreate(const char *a_szName, bool *a_pbExisted)
{
    if (a_pbExisted)
        *a_pbExisted = false;
    if (a_szName)
        return OpenNamed(a_szName, true, a_pbExisted);
    // A semaphore counter: each read takes one token.
    int iFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
    if (iFd < 0)
        return nullptr;
    return NewWaitable(iFd, PLAT_KIND_EVENTFD, nullptr);
}

OSPLATHANDLE OsPlatEventOpen(const char *a_szName)
{
    if (!a_szName)
    {
        errno = EINVAL;
        return nullptr;
    }
    return OpenNamed(a_szName, false, nullptr);
}

bool OsPlatEventSet(OSPLATHANDLE a_hEvent)
{
    const PlatWaitable *pwaitable = static_cast<const PlatWaitable *>(a_hEvent);
    if (!pwaitable || pwaitable->ekind == PLAT_KIND_PROCESS)
    {
        errno = EBADF;
        return false;
    }
    // A set event stays set once: no second token while one waits to be taken.
    if (HasToken(pwaitable->iFd))
        return true;
    ssize_t iWritten;
    if (pwaitable->ekind == PLAT_KIND_EVENTFD)
    {
        uint64_t ullOne = 1;
        iWritten = write(pwaitable->iFd, &ullOne, sizeof(ullOne));
    }
    else
        iWritten = write(pwaitable->iFd, "s", 1);
    return iWritten > 0 || errno == EAGAIN;
}

void OsPlatEventReset(OSPLATHANDLE a_hEvent)
{
    const PlatWaitable *pwaitable = static_cast<const PlatWaitable *>(a_hEvent);
    if (!pwaitable || pwaitable->ekind == PLAT_KIND_PROCESS)
        return;
    while (TakeToken(pwaitable))
    {
    }
}

void OsPlatEventClose(OSPLATHANDLE a_hHandle)
{
    PlatWaitable *pwaitable = static_cast<PlatWaitable *>(a_hHandle);
    if (!pwaitable)
        return;
    // The last holder of a named event removes its FIFO.
    if (pwaitable->ekind == PLAT_KIND_FIFO && flock(pwaitable->iFd, LOCK_EX | LOCK_NB) == 0)
    {
        int iDir = open(EventDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (iDir >= 0)
        {
            if (IsSameEntry(iDir, pwaitable->szName, pwaitable->iFd))
                unlinkat(iDir, pwaitable->szName, 0);
            close(iDir);
        }
    }
    close(pwaitable->iFd);
    delete pwaitable;
}

OSPLATHANDLE OsPlatProcessOpen(uint32_t a_ulProcessId)
{
    long lFd = syscall(SYS_pidfd_open, static_cast<pid_t>(a_ulProcessId), 0);
    if (lFd < 0)
        return nullptr;
    fcntl(static_cast<int>(lFd), F_SETFD, FD_CLOEXEC);
    return NewWaitable(static_cast<int>(lFd), PLAT_KIND_PROCESS, nullptr);
}

EOSPLATGRANT OsPlatEventGrantAll(OSPLATHANDLE a_hHandle, uint32_t a_ulAccess, uint32_t *a_pulError)
{
    // Waiting takes a token, so every right needs both read and write: the mask is not
    // split further. Only a named event is reachable by others at all.
    (void)a_ulAccess;
    *a_pulError = 0;
    const PlatWaitable *pwaitable = static_cast<const PlatWaitable *>(a_hHandle);
    if (!pwaitable)
    {
        *a_pulError = EBADF;
        return OSPLAT_GRANT_INSTALL;
    }
    if (pwaitable->ekind != PLAT_KIND_FIFO)
        return OSPLAT_GRANT_DONE;
    struct stat st;
    if (fstat(pwaitable->iFd, &st) != 0)
    {
        *a_pulError = static_cast<uint32_t>(errno);
        return OSPLAT_GRANT_INSTALL;
    }
    // Another user's FIFO keeps the rights its owner gave it.
    if (st.st_uid != geteuid() || (st.st_mode & 0666) == 0666)
        return OSPLAT_GRANT_DONE;
    if (fchmod(pwaitable->iFd, 0666) != 0)
    {
        *a_pulError = static_cast<uint32_t>(errno);
        return OSPLAT_GRANT_INSTALL;
    }
    return OSPLAT_GRANT_DONE;
}

EOSPLATWAIT OsPlatWaitAny(const OSPLATHANDLE *a_ahHandle, size_t a_sizetCount, uint32_t a_ulMilliseconds,
                          size_t *a_psizetIndex, uint32_t *a_pulResult)
{
    *a_psizetIndex = 0;
    *a_pulResult = 0;
    if (a_sizetCount == 0 || a_sizetCount > OSPLAT_WAIT_MAX)
    {
        errno = EINVAL;
        return OSPLAT_WAIT_FAILED;
    }
    struct pollfd apfd[OSPLAT_WAIT_MAX];
    for (size_t ii = 0; ii < a_sizetCount; ++ii)
    {
        const PlatWaitable *pwaitable = static_cast<const PlatWaitable *>(a_ahHandle[ii]);
        if (!pwaitable)
        {
            errno = EBADF;
            return OSPLAT_WAIT_FAILED;
        }
        apfd[ii] = {pwaitable->iFd, POLLIN, 0};
    }
    bool bInfinite = a_ulMilliseconds == OSPLAT_WAIT_INFINITE;
    int64_t llEnd = NowMs() + a_ulMilliseconds;
    for (;;)
    {
        int64_t llLeft = bInfinite ? -1 : llEnd - NowMs();
        if (!bInfinite && llLeft < 0)
            llLeft = 0;
        int iReady = poll(apfd, a_sizetCount, llLeft > INT_MAX ? INT_MAX : static_cast<int>(llLeft));
        if (iReady < 0 && errno != EINTR)
        {
            *a_pulResult = static_cast<uint32_t>(errno);
            return OSPLAT_WAIT_FAILED;
        }
        for (size_t ii = 0; iReady > 0 && ii < a_sizetCount; ++ii)
        {
            if (!apfd[ii].revents)
                continue;
            const PlatWaitable *pwaitable = static_cast<const PlatWaitable *>(a_ahHandle[ii]);
            if ((apfd[ii].revents & POLLNVAL) || (pwaitable->ekind != PLAT_KIND_PROCESS && !(apfd[ii].revents & POLLIN)))
            {
                *a_pulResult = static_cast<uint32_t>(apfd[ii].revents);
                errno = EBADF;
                return OSPLAT_WAIT_FAILED;
            }
            // Another waiter may have taken the token first: then keep waiting.
            if (pwaitable->ekind == PLAT_KIND_PROCESS || TakeToken(pwaitable))
            {
                *a_psizetIndex = ii;
                return OSPLAT_WAIT_SIGNALLED;
            }
        }
        if (!bInfinite && NowMs() >= llEnd)
            return OSPLAT_WAIT_TIMEDOUT;
    }
}
