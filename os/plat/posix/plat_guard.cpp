// Guarded calls on POSIX: the fault signals jump back to the innermost guard of the
// faulting thread.
#include "osplat_guard.h"

#include <csetjmp>
#include <csignal>
#include <mutex>

namespace
{

const int s_aiSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction s_asaPrevious[sizeof(s_aiSignals) / sizeof(s_aiSignals[0])];
std::once_flag s_onceInstall;
thread_local sigjmp_buf *t_pjmpbuf = nullptr;

void OnFault(int a_iSignal, siginfo_t *, void *)
{
    if (t_pjmpbuf)
        siglongjmp(*t_pjmpbuf, 1);
    // Not ours: give the signal back to whoever had it; the fault repeats on return.
    for (size_t ii = 0; ii < sizeof(s_aiSignals) / sizeof(s_aiSignals[0]); ++ii)
        if (s_aiSignals[ii] == a_iSignal)
            sigaction(a_iSignal, &s_asaPrevious[ii], nullptr);
}

void Install()
{
    struct sigaction sa = {};
    sa.sa_sigaction = OnFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (size_t ii = 0; ii < sizeof(s_aiSignals) / sizeof(s_aiSignals[0]); ++ii)
        sigaction(s_aiSignals[ii], &sa, &s_asaPrevious[ii]);
}

} // namespace

bool OsPlatGuardedCall(void (*a_pfn)(void *), void *a_pvContext)
{
    std::call_once(s_onceInstall, Install);
    sigjmp_buf jmpbuf;
    sigjmp_buf *volatile pjmpbufOuter = t_pjmpbuf;
    // The signal mask is saved so that the fault signal is unblocked after the jump.
    if (sigsetjmp(jmpbuf, 1) != 0)
    {
        t_pjmpbuf = pjmpbufOuter;
        return false;
    }
    t_pjmpbuf = &jmpbuf;
    a_pfn(a_pvContext);
    t_pjmpbuf = pjmpbufOuter;
    return true;
}
