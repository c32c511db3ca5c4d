// Guarded calls on POSIX: the fault signals jump back to the innermost guard of the
// faulting thread. Outside every guard a signal goes back to what the host had in
// place (its own handler or the default action), as if the layer were not there.
#include "osplat_guard.h"

#include <csetjmp>
#include <csignal>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

const int s_aiSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t s_sizetSignals = sizeof(s_aiSignals) / sizeof(s_aiSignals[0]);
// What each signal did before our handler took it over.
struct sigaction s_asaPrevious[s_sizetSignals];
std::mutex s_mutexInstall;
thread_local sigjmp_buf *t_pjmpbuf = nullptr;

// Gives the signal back to the action that was in place before ours. A fault repeats
// when this handler returns and so reaches that action; a signal that was sent (no
// fault repeats it) is sent again, with its own details.
void HandBack(int a_iSignal, siginfo_t *a_psiginfo)
{
    for (size_t ii = 0; ii < s_sizetSignals; ++ii)
        if (s_aiSignals[ii] == a_iSignal)
            sigaction(a_iSignal, &s_asaPrevious[ii], nullptr);
    if (a_psiginfo->si_code <= 0 &&
        syscall(SYS_rt_tgsigqueueinfo, getpid(), syscall(SYS_gettid), a_iSignal, a_psiginfo) != 0)
        raise(a_iSignal);
}

void OnFault(int a_iSignal, siginfo_t *a_psiginfo, void *)
{
    if (t_pjmpbuf)
        siglongjmp(*t_pjmpbuf, a_iSignal);
    HandBack(a_iSignal, a_psiginfo);
}

bool IsOurs(const struct sigaction &a_sa)
{
    return (a_sa.sa_flags & SA_SIGINFO) && a_sa.sa_sigaction == OnFault;
}

// Our handler is put in place whenever it is not: at the first guard, after it handed
// a signal back, and after the host installed its own (which then becomes the action
// that faults outside the guards go to). When all is in place this costs four
// queries of the dispositions and nothing else.
void EnsureInstalled()
{
    for (size_t ii = 0; ii < s_sizetSignals; ++ii)
    {
        struct sigaction saCurrent;
        if (sigaction(s_aiSignals[ii], nullptr, &saCurrent) == 0 && IsOurs(saCurrent))
            continue;
        std::lock_guard<std::mutex> lock(s_mutexInstall);
        if (sigaction(s_aiSignals[ii], nullptr, &saCurrent) != 0 || IsOurs(saCurrent))
            continue;
        s_asaPrevious[ii] = saCurrent;
        struct sigaction sa = {};
        sa.sa_sigaction = OnFault;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        sigaction(s_aiSignals[ii], &sa, nullptr);
    }
}

} // namespace

bool OsPlatGuardedCall(void (*a_pfn)(void *), void *a_pvContext)
{
    // Nested guards rely on the outermost one's check.
    if (!t_pjmpbuf)
        EnsureInstalled();
    sigjmp_buf jmpbuf;
    sigjmp_buf *volatile pjmpbufOuter = t_pjmpbuf;
    // The signal mask is not saved, which would cost a system call on every guard:
    // after a jump only the caught signal, blocked while its handler ran, is unblocked.
    int iSignal = sigsetjmp(jmpbuf, 0);
    if (iSignal != 0)
    {
        t_pjmpbuf = pjmpbufOuter;
        sigset_t sigset;
        sigemptyset(&sigset);
        sigaddset(&sigset, iSignal);
        pthread_sigmask(SIG_UNBLOCK, &sigset, nullptr);
        return false;
    }
    t_pjmpbuf = &jmpbuf;
    a_pfn(a_pvContext);
    t_pjmpbuf = pjmpbufOuter;
    return true;
}
