// Mapped files on POSIX: open + ftruncate + mmap(MAP_SHARED); paging-file memory is a
// memfd, so that a view of it can be moved like a view of a file.
//
// A temporary file is removed by its last mapper. Every mapper of a file holds a shared
// flock on it for as long as it keeps the file open; a closer that can turn that into
// an exclusive one is the last and unlinks the name (only while the name still leads
// to its own file). An opener checks, once it holds its shared lock, that the name
// still leads to the file it opened, and otherwise opens again: so every mapper that
// succeeds holds the file that carries the name, and the name goes only when no one
// holds it. The "temporary" property is an open-file-description lock on a reserved
// byte far past any data: an opener that finds it held takes it too, so whichever
// mapper is last removes the file, as Windows removes a file opened for deletion on
// close once its last handle is closed. A temporary file also carries the sticky bit
// (which means nothing on a regular file), set once its creator holds it: a marked file
// that nobody holds is what mappers that all died left behind, which Windows would have
// removed, so an opener removes it and finds no file.
#include "osplat_map.h"

#include "osplat_base.h"
#include "osplat_file.h"
#include "osplat_mem.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

struct MapFile
{
    int iFd;
    bool bTemp;
    dev_t dev;
    ino_t ino;
    char szPath[PATH_MAX];
};

struct MapObject
{
    int iFd; // its own descriptor: a duplicate of the file's, or a memfd
    uint64_t ullSize;
};

// Past the sharing marks of the file unit (2^62 + 4 * 2^32) and any byte-range lock.
constexpr off_t s_offTempMark = (static_cast<off_t>(1) << 62) + (static_cast<off_t>(16) << 32);
constexpr int s_iOpenTries = 8;
constexpr int s_iShareLockTries = 200; // 5 ms apart

MapFile *File(void *a_hFile)
{
    return a_hFile && a_hFile != OsPlatMapNoFile() ? static_cast<MapFile *>(a_hFile) : nullptr;
}

int Fcntl(int a_iFd, int a_iCmd, struct flock *a_pfl)
{
    int iRc;
    do
        iRc = fcntl(a_iFd, a_iCmd, a_pfl);
    while (iRc != 0 && errno == EINTR);
    return iRc;
}

int Flock(int a_iFd, int a_iOp)
{
    int iRc;
    do
        iRc = flock(a_iFd, a_iOp);
    while (iRc != 0 && errno == EINTR);
    return iRc;
}

// The shared flock every mapper holds. Our own closers hold the exclusive lock only for
// an unlink; someone who keeps it longer is not waited for without end.
bool ShareLock(int a_iFd)
{
    for (int iTry = 0; iTry < s_iShareLockTries; ++iTry)
    {
        if (Flock(a_iFd, LOCK_SH | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK)
            return false;
        struct timespec ts = {0, 5000000L};
        nanosleep(&ts, nullptr);
    }
    return false;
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

bool TempMarkHeldByOther(int a_iFd)
{
    struct flock fl = Range(F_WRLCK, s_offTempMark, 1);
    return Fcntl(a_iFd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

bool PutTempMark(int a_iFd)
{
    struct flock fl = Range(F_RDLCK, s_offTempMark, 1);
    return Fcntl(a_iFd, F_OFD_SETLK, &fl) == 0;
}

bool IsMarkedTemporary(const struct stat &a_st) { return (a_st.st_mode & S_ISVTX) != 0; }

void MarkTemporary(int a_iFd, const struct stat &a_st, bool a_bTemporary)
{
    if (IsMarkedTemporary(a_st) == a_bTemporary)
        return;
    mode_t mode = a_st.st_mode & 07777;
    fchmod(a_iFd, a_bTemporary ? (mode | S_ISVTX) : (mode & ~static_cast<mode_t>(S_ISVTX)));
}

void CloseKeepingErrno(int a_iFd)
{
    int iErrno = errno;
    close(a_iFd);
    errno = iErrno;
}

// True when the name still leads to the open file, and the file still has a name.
bool NameLeadsTo(const char *a_szNative, int a_iFd, struct stat *a_pst)
{
    struct stat stPath = {};
    return fstat(a_iFd, a_pst) == 0 && a_pst->st_nlink > 0 && lstat(a_szNative, &stPath) == 0 &&
           stPath.st_dev == a_pst->st_dev && stPath.st_ino == a_pst->st_ino;
}

// One attempt. 0 opened; 1 the file changed under us, try again; -1 failed (errno set).
int OpenOnce(const char *a_szNative, EOSPLATMAPOPEN a_eosplatmapopen, int *a_piFd, bool *a_pbExisted)
{
    const int iFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    bool bExisted = a_eosplatmapopen == OS_PLATMAP_OPEN;
    int iFd = -1;
    if (a_eosplatmapopen != OS_PLATMAP_OPEN)
    {
        // Creating never goes through a link that someone placed at the name.
        iFd = open(a_szNative, iFlags | O_CREAT | O_EXCL, 0666);
        if (iFd < 0 && errno != EEXIST)
            return -1;
        bExisted = iFd < 0;
    }
    if (iFd < 0)
    {
        iFd = open(a_szNative, iFlags);
        if (iFd < 0)
            return errno == ENOENT && a_eosplatmapopen != OS_PLATMAP_OPEN ? 1 : -1;
    }
    struct stat st = {};
    if (fstat(iFd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        CloseKeepingErrno(iFd);
        return -1;
    }
    int iStatus = fcntl(iFd, F_GETFL);
    if (iStatus != -1)
        fcntl(iFd, F_SETFL, iStatus & ~O_NONBLOCK);

    const bool bEmpties = a_eosplatmapopen == OS_PLATMAP_CREATE || a_eosplatmapopen == OS_PLATMAP_CREATETEMP;
    // Left by temporary mappers that all died: removed, and the name looked up again.
    // Where it cannot be removed it is used as it is.
    if (bExisted && !bEmpties && IsMarkedTemporary(st) && Flock(iFd, LOCK_EX | LOCK_NB) == 0)
    {
        struct stat stOpen = {};
        if (NameLeadsTo(a_szNative, iFd, &stOpen) && unlink(a_szNative) == 0)
        {
            close(iFd);
            return 1;
        }
    }
    if (bEmpties && bExisted)
    {
        // Emptying a file that another mapper has in its views would pull the pages
        // from under it: refused, as Windows refuses to cut a mapped file.
        if (Flock(iFd, LOCK_EX | LOCK_NB) != 0)
        {
            errno = EBUSY;
            CloseKeepingErrno(iFd);
            return -1;
        }
        if (ftruncate(iFd, 0) != 0)
        {
            CloseKeepingErrno(iFd);
            return -1;
        }
    }
    if (!ShareLock(iFd))
    {
        CloseKeepingErrno(iFd);
        return -1;
    }
    if (!NameLeadsTo(a_szNative, iFd, &st))
    {
        close(iFd);
        return 1;
    }
    *a_piFd = iFd;
    *a_pbExisted = bExisted;
    return 0;
}

} // namespace

bool OsPlatMapOpenFile(const char *a_szPath, EOSPLATMAPOPEN a_eosplatmapopen, void **a_phFile, bool *a_pbExisted)
{
    errno = 0;
    if (!a_szPath || !a_phFile || !a_pbExisted || a_eosplatmapopen < OS_PLATMAP_CREATE ||
        a_eosplatmapopen > OS_PLATMAP_OPENALWAYS)
    {
        errno = EINVAL;
        return false;
    }
    *a_phFile = OsPlatMapNoFile();
    *a_pbExisted = false;
    MapFile *pmapfile = new (std::nothrow) MapFile();
    if (!pmapfile)
    {
        errno = ENOMEM;
        return false;
    }
    if (OsPlatToNativePath(a_szPath, pmapfile->szPath, sizeof(pmapfile->szPath)) != OS_STS_SUCCESS)
    {
        delete pmapfile;
        errno = ENAMETOOLONG;
        return false;
    }
    int iFd = -1;
    int iRc = 1;
    for (int iTry = 0; iTry < s_iOpenTries && iRc == 1; ++iTry)
        iRc = OpenOnce(pmapfile->szPath, a_eosplatmapopen, &iFd, a_pbExisted);
    if (iRc != 0)
    {
        if (iRc == 1)
            errno = EAGAIN;
        int iErrno = errno;
        delete pmapfile;
        errno = iErrno;
        return false;
    }
    struct stat st = {};
    fstat(iFd, &st);
    pmapfile->iFd = iFd;
    pmapfile->dev = st.st_dev;
    pmapfile->ino = st.st_ino;
    // Temporary when asked, or when a temporary mapper holds the file already. A file
    // made anew by a plain create is a plain file, whatever it was before.
    const bool bMarked = a_eosplatmapopen != OS_PLATMAP_CREATE && IsMarkedTemporary(st);
    pmapfile->bTemp = a_eosplatmapopen == OS_PLATMAP_CREATETEMP || bMarked || TempMarkHeldByOther(iFd);
    if (pmapfile->bTemp)
        PutTempMark(iFd);
    MarkTemporary(iFd, st, pmapfile->bTemp);
    *a_phFile = pmapfile;
    errno = 0;
    return true;
}

void OsPlatMapCloseFile(void *a_hFile)
{
    MapFile *pmapfile = File(a_hFile);
    if (!pmapfile)
        return;
    if (pmapfile->bTemp && Flock(pmapfile->iFd, LOCK_EX | LOCK_NB) == 0)
    {
        struct stat st = {};
        if (lstat(pmapfile->szPath, &st) == 0 && st.st_dev == pmapfile->dev && st.st_ino == pmapfile->ino)
            unlink(pmapfile->szPath);
    }
    close(pmapfile->iFd);
    delete pmapfile;
}

bool OsPlatMapGetFileSize(void *a_hFile, uint32_t *a_pulSize)
{
    MapFile *pmapfile = File(a_hFile);
    struct stat st = {};
    if (!pmapfile || !a_pulSize || fstat(pmapfile->iFd, &st) != 0)
        return false;
    *a_pulSize = static_cast<uint32_t>(st.st_size);
    return true;
}

bool OsPlatMapSeek(void *a_hFile, uint32_t a_ulPosition)
{
    MapFile *pmapfile = File(a_hFile);
    return pmapfile && lseek(pmapfile->iFd, static_cast<off_t>(a_ulPosition), SEEK_SET) >= 0;
}

bool OsPlatMapSetEnd(void *a_hFile)
{
    MapFile *pmapfile = File(a_hFile);
    if (!pmapfile)
        return false;
    off_t off = lseek(pmapfile->iFd, 0, SEEK_CUR);
    return off >= 0 && ftruncate(pmapfile->iFd, off) == 0;
}

EOSPLATMAPLOCK OsPlatMapLockFirstByte(void *a_hFile)
{
    MapFile *pmapfile = File(a_hFile);
    if (!pmapfile)
    {
        errno = EBADF;
        return OS_PLATMAPLOCK_UNAVAILABLE;
    }
    struct flock fl = Range(F_WRLCK, 0, 1);
    if (Fcntl(pmapfile->iFd, F_OFD_SETLK, &fl) == 0)
        return OS_PLATMAPLOCK_TAKEN;
    return errno == EAGAIN || errno == EACCES ? OS_PLATMAPLOCK_HELD : OS_PLATMAPLOCK_UNAVAILABLE;
}

void OsPlatMapUnlockFirstByte(void *a_hFile)
{
    MapFile *pmapfile = File(a_hFile);
    if (!pmapfile)
        return;
    struct flock fl = Range(F_UNLCK, 0, 1);
    Fcntl(pmapfile->iFd, F_OFD_SETLK, &fl);
}

void *OsPlatMapCreate(void *a_hFile, uint32_t a_ulSize)
{
    MapFile *pmapfile = File(a_hFile);
    int iFd = pmapfile ? fcntl(pmapfile->iFd, F_DUPFD_CLOEXEC, 0) : memfd_create("vrnshared", MFD_CLOEXEC);
    if (iFd < 0)
        return nullptr;
    struct stat st = {};
    if (fstat(iFd, &st) != 0)
    {
        CloseKeepingErrno(iFd);
        return nullptr;
    }
    uint64_t ullSize = a_ulSize ? a_ulSize : static_cast<uint64_t>(st.st_size);
    // Nothing to map: Windows refuses an empty mapping too.
    if (ullSize == 0)
    {
        close(iFd);
        errno = EINVAL;
        return nullptr;
    }
    if (static_cast<uint64_t>(st.st_size) < ullSize && ftruncate(iFd, static_cast<off_t>(ullSize)) != 0)
    {
        CloseKeepingErrno(iFd);
        return nullptr;
    }
    MapObject *pmapobject = new (std::nothrow) MapObject{iFd, ullSize};
    if (!pmapobject)
    {
        close(iFd);
        errno = ENOMEM;
    }
    return pmapobject;
}

void OsPlatMapCloseMapping(void *a_hMap)
{
    MapObject *pmapobject = static_cast<MapObject *>(a_hMap);
    if (!pmapobject)
        return;
    close(pmapobject->iFd);
    delete pmapobject;
}

void *OsPlatMapView(void *a_hMap, uint32_t a_ulOffset, size_t a_sizetBytes)
{
    MapObject *pmapobject = static_cast<MapObject *>(a_hMap);
    // A view past the object would fault on its first touch instead of failing here.
    if (!pmapobject || a_sizetBytes == 0 || a_ulOffset >= pmapobject->ullSize ||
        a_sizetBytes > pmapobject->ullSize - a_ulOffset || a_ulOffset % OsPlatMemGranularity() != 0)
    {
        errno = EINVAL;
        return nullptr;
    }
    void *pv = mmap(nullptr, a_sizetBytes, PROT_READ | PROT_WRITE, MAP_SHARED, pmapobject->iFd,
                    static_cast<off_t>(a_ulOffset));
    return pv == MAP_FAILED ? nullptr : pv;
}

bool OsPlatMapUnview(void *a_pvBase, size_t a_sizetBytes)
{
    return a_pvBase && a_sizetBytes && munmap(a_pvBase, a_sizetBytes) == 0;
}

bool OsPlatMapFlush(void *a_pvMem, size_t a_sizetBytes)
{
    if (!a_pvMem)
        return false;
    uintptr_t uiMem = reinterpret_cast<uintptr_t>(a_pvMem);
    uintptr_t uiBase = uiMem - uiMem % OsPlatMemGranularity();
    return msync(reinterpret_cast<void *>(uiBase), a_sizetBytes + (uiMem - uiBase), MS_SYNC) == 0;
}
