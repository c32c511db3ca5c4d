// Threads, the worker's event and child processes on POSIX.
//
// Forced end: a deferred pthread_cancel would wait for a cancellation point that a busy
// loop never reaches, and an asynchronous one unwinds through frames that may be
// noexcept (std::terminate) or inside a lock of the layer. Instead the stopper sends
// the thread a signal of its own; the handler jumps back to the thread's start
// wrapper, which then returns, so the thread ends through the ordinary path (thread
// locals, the C library's and the sanitizers' bookkeeping) and can be joined. While
// the thread holds a lock of the layer the handler only returns: releasing the last
// such lock makes the jump instead.
#include "osplat_thread.h"
#include "osplat_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

struct OsPlatThread
{
    pthread_t thread;
    OSPLATTHREADPROC pfnProc;
    void *pvArg;
    std::atomic<int> iRefs{2};        // the handle and the running thread
    std::atomic<int> iLockDepth{0};   // layer locks the thread holds
    std::atomic<bool> bStop{false};   // a forced end is asked for
    std::atomic<bool> bEnded{false};  // the wrapper is about to return
    std::atomic<uint32_t> ulThreadId{0};
    sem_t semStarted;                 // posted once the id is known
    sem_t semGo;                      // posted by OsPlatThreadResume
    sigjmp_buf jmpbuf;
};

namespace
{

thread_local OsPlatThread *t_pthread = nullptr;
std::once_flag s_onceHandler;

int StopSignal()
{
    // A real-time signal the C library leaves to programs.
    return SIGRTMIN + 5;
}

void Release(OsPlatThread *a_p)
{
    if (a_p->iRefs.fetch_sub(1) != 1)
        return;
    sem_destroy(&a_p->semStarted);
    sem_destroy(&a_p->semGo);
    delete a_p;
}

[[noreturn]] void JumpOut(OsPlatThread *a_p)
{
    siglongjmp(a_p->jmpbuf, 1);
}

void OnStopSignal(int)
{
    OsPlatThread *p = t_pthread;
    if (!p || !p->bStop.load())
        return;
    if (p->iLockDepth.load() == 0)
        JumpOut(p);
    // Inside a lock of the layer: OsPlatThreadLeaveLock ends the thread.
}

void InstallHandler()
{
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(StopSignal(), &sa, nullptr);
}

void *Wrapper(void *a_pv)
{
    OsPlatThread *p = static_cast<OsPlatThread *>(a_pv);
    p->ulThreadId.store(static_cast<uint32_t>(syscall(SYS_gettid)));
    sem_post(&p->semStarted);
    while (sem_wait(&p->semGo) != 0 && errno == EINTR)
    {
    }
    volatile uintptr_t uiptrExit = 0;
    // The mask is saved: a jump from the handler leaves the stop signal unblocked. The
    // handler jumps only once t_pthread is set, that is with the buffer in place.
    if (sigsetjmp(p->jmpbuf, 1) == 0)
    {
        t_pthread = p;
        uiptrExit = p->pfnProc(p->pvArg);
    }
    t_pthread = nullptr;
    p->bEnded.store(true);
    Release(p);
    return reinterpret_cast<void *>(uiptrExit);
}

timespec Deadline(uint32_t a_ulMilliseconds)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += a_ulMilliseconds / 1000;
    ts.tv_nsec += static_cast<long>(a_ulMilliseconds % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L)
    {
        ts.tv_sec++;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

// Milliseconds left until the deadline, rounded up (a wait never ends early), 0 when
// passed.
int Remaining(const timespec &a_tsDeadline)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    long long llNs = (a_tsDeadline.tv_sec - ts.tv_sec) * 1000000000LL + (a_tsDeadline.tv_nsec - ts.tv_nsec);
    long long llMs = (llNs + 999999LL) / 1000000LL;
    if (llMs <= 0)
        return 0;
    return llMs > INT_MAX ? INT_MAX : static_cast<int>(llMs);
}

} // namespace

OSPLATTHREAD OsPlatThreadStart(OSPLATTHREADPROC a_pfnProc, void *a_pvArg, uint32_t *a_pulThreadId)
{
    std::call_once(s_onceHandler, InstallHandler);
    OsPlatThread *p = new (std::nothrow) OsPlatThread;
    if (!p)
    {
        errno = ENOMEM;
        return nullptr;
    }
    p->pfnProc = a_pfnProc;
    p->pvArg = a_pvArg;
    sem_init(&p->semStarted, 0, 0);
    sem_init(&p->semGo, 0, 0);
    int iError = pthread_create(&p->thread, nullptr, Wrapper, p);
    if (iError != 0)
    {
        sem_destroy(&p->semStarted);
        sem_destroy(&p->semGo);
        delete p;
        errno = iError;
        return nullptr;
    }
    // The kernel's id is the one the layer (and the log) knows the thread by.
    while (sem_wait(&p->semStarted) != 0 && errno == EINTR)
    {
    }
    if (a_pulThreadId)
        *a_pulThreadId = p->ulThreadId.load();
    return p;
}

void OsPlatThreadResume(OSPLATTHREAD a_hthread)
{
    if (a_hthread)
        sem_post(&a_hthread->semGo);
}

bool OsPlatThreadRunning(OSPLATTHREAD a_hthread)
{
    return a_hthread && !a_hthread->bEnded.load();
}

bool OsPlatThreadTerminate(OSPLATTHREAD a_hthread, uint32_t a_ulMilliseconds)
{
    if (!a_hthread)
        return false;
    a_hthread->bStop.store(true);
    timespec tsDeadline = Deadline(a_ulMilliseconds);
    // Sent again now and then: a thread that was inside a lock of the layer, or whose
    // signal was held back (a sanitizer delivers it at its next call), gets another.
    for (int ii = 0; !a_hthread->bEnded.load(); ++ii)
    {
        if (ii % 10 == 0)
            pthread_kill(a_hthread->thread, StopSignal());
        if (Remaining(tsDeadline) == 0)
            return a_hthread->bEnded.load();
        timespec ts = {0, 1000000L};
        nanosleep(&ts, nullptr);
    }
    return true;
}

void OsPlatThreadClose(OSPLATTHREAD a_hthread)
{
    if (!a_hthread)
        return;
    if (pthread_equal(a_hthread->thread, pthread_self()) || !a_hthread->bEnded.load())
        pthread_detach(a_hthread->thread);
    else
        pthread_join(a_hthread->thread, nullptr);
    Release(a_hthread);
}

void OsPlatThreadExit(uint32_t a_ulExitCode)
{
    OsPlatThread *p = t_pthread;
    if (p)
        JumpOut(p);
    pthread_exit(reinterpret_cast<void *>(static_cast<uintptr_t>(a_ulExitCode)));
}

void OsPlatThreadEnterLock()
{
    if (OsPlatThread *p = t_pthread)
        p->iLockDepth.fetch_add(1);
}

void OsPlatThreadLeaveLock()
{
    OsPlatThread *p = t_pthread;
    if (p && p->iLockDepth.fetch_sub(1) == 1 && p->bStop.load())
        JumpOut(p);
}

bool OsPlatThreadExists(uint32_t a_ulThreadId)
{
    char szTask[64];
    snprintf(szTask, sizeof(szTask), "/proc/self/task/%u", a_ulThreadId);
    struct stat st;
    return stat(szTask, &st) == 0;
}

uint32_t OsPlatProcessId()
{
    return static_cast<uint32_t>(getpid());
}

void OsPlatThreadBreak()
{
    // A tracer shows in our status as a non-zero TracerPid.
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char szStatus[4096];
    ssize_t n = read(fd, szStatus, sizeof(szStatus) - 1);
    close(fd);
    if (n <= 0)
        return;
    szStatus[n] = 0;
    const char *psz = strstr(szStatus, "TracerPid:");
    if (psz && strtol(psz + 10, nullptr, 10) != 0)
        raise(SIGTRAP);
}

// ---- The worker's event: an eventfd, set while its count is not 0 ----

struct OsPlatThreadEvent
{
    int fd;
};

OSPLATTHREADEVENT OsPlatThreadEventCreate()
{
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        return nullptr;
    OsPlatThreadEvent *p = new (std::nothrow) OsPlatThreadEvent{fd};
    if (!p)
        close(fd);
    return p;
}

void OsPlatThreadEventSet(OSPLATTHREADEVENT a_hevent)
{
    if (!a_hevent)
        return;
    uint64_t ull = 1;
    // Only a count at its maximum refuses, and that is set anyway.
    while (write(a_hevent->fd, &ull, sizeof(ull)) < 0 && errno == EINTR)
    {
    }
}

void OsPlatThreadEventReset(OSPLATTHREADEVENT a_hevent)
{
    if (!a_hevent)
        return;
    uint64_t ull = 0;
    while (read(a_hevent->fd, &ull, sizeof(ull)) < 0 && errno == EINTR)
    {
    }
}

EOSSTS OsPlatThreadEventWait(OSPLATTHREADEVENT a_hevent, uint32_t a_ulMilliseconds)
{
    if (!a_hevent)
    {
        errno = EBADF;
        return OS_STS_FAILURE;
    }
    bool bForever = a_ulMilliseconds == 0xFFFFFFFFu;
    timespec tsDeadline = Deadline(bForever ? 0 : a_ulMilliseconds);
    for (;;)
    {
        pollfd pfd = {a_hevent->fd, POLLIN, 0};
        int iReady = poll(&pfd, 1, bForever ? -1 : Remaining(tsDeadline));
        if (iReady > 0)
            return (pfd.revents & POLLIN) ? OS_STS_SUCCESS : OS_STS_FAILURE;
        if (iReady == 0)
            return OS_STS_TIMEOUT;
        if (errno != EINTR)
            return OS_STS_FAILURE;
    }
}

void OsPlatThreadEventClose(OSPLATTHREADEVENT a_hevent)
{
    if (!a_hevent)
        return;
    close(a_hevent->fd);
    delete a_hevent;
}

// ---- Child processes: posix_spawn (never posix_spawnp), reaped with waitpid ----

struct OsPlatProcess
{
    pid_t pid;
    bool bReaped;
};

namespace
{

void *Reaper(void *a_pv)
{
    pid_t pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(a_pv));
    int iStatus = 0;
    while (waitpid(pid, &iStatus, 0) < 0 && errno == EINTR)
    {
    }
    return nullptr;
}

} // namespace

OSPLATPROCESS OsPlatProcessSpawn(const char *a_szPath, const char *const *a_pszArgv)
{
    char szPath[PATH_MAX];
    if (!a_szPath || !a_pszArgv || OsPlatToNativePath(a_szPath, szPath, sizeof(szPath)) != OS_STS_SUCCESS)
    {
        errno = EINVAL;
        return nullptr;
    }
    OsPlatProcess *p = new (std::nothrow) OsPlatProcess{0, false};
    if (!p)
    {
        errno = ENOMEM;
        return nullptr;
    }
    // posix_spawn takes char *const[]; it does not change the texts.
    int iError = posix_spawn(&p->pid, szPath, nullptr, nullptr, const_cast<char *const *>(a_pszArgv), environ);
    if (iError != 0)
    {
        delete p;
        errno = iError;
        return nullptr;
    }
    return p;
}

bool OsPlatProcessRunning(OSPLATPROCESS a_hprocess)
{
    if (!a_hprocess || a_hprocess->bReaped)
        return false;
    int iStatus = 0;
    pid_t pid;
    while ((pid = waitpid(a_hprocess->pid, &iStatus, WNOHANG)) < 0 && errno == EINTR)
    {
    }
    if (pid == 0)
        return true;
    // Ended and reaped now, or reaped already by someone else (ECHILD).
    a_hprocess->bReaped = true;
    return false;
}

uint32_t OsPlatProcessGetId(OSPLATPROCESS a_hprocess)
{
    return a_hprocess ? static_cast<uint32_t>(a_hprocess->pid) : 0;
}

void OsPlatProcessClose(OSPLATPROCESS a_hprocess)
{
    if (!a_hprocess)
        return;
    if (OsPlatProcessRunning(a_hprocess))
    {
        // Someone must wait for it, or it stays a zombie until we end.
        pthread_t thread;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_create(&thread, &attr, Reaper, reinterpret_cast<void *>(static_cast<intptr_t>(a_hprocess->pid)));
        pthread_attr_destroy(&attr);
    }
    delete a_hprocess;
}
