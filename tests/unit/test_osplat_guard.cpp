// Calls guarded against hardware faults.
#include "osplat_guard.h"

#include <gtest/gtest.h>

#include <cstdint>

#ifndef _WIN32
#include <atomic>
#include <csetjmp>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace
{

// An address in the first page, which is never mapped; not null, so that the
// undefined-behaviour checker leaves the store to the hardware.
int *volatile s_piNowhere = reinterpret_cast<int *>(static_cast<uintptr_t>(64));

void Fault(void *)
{
    *s_piNowhere = 1;
}

void Count(void *a_pv)
{
    ++*static_cast<int *>(a_pv);
}

// An inner guard that returned leaves the outer one in charge.
void InnerThenFault(void *a_pv)
{
    int *piCount = static_cast<int *>(a_pv);
    EXPECT_TRUE(OsPlatGuardedCall(Count, piCount));
    EXPECT_FALSE(OsPlatGuardedCall(Fault, nullptr));
    ++*piCount;
    Fault(nullptr);
    ++*piCount; // never reached
}

TEST(GuardedCall, ReturnsWhetherTheCallCompleted)
{
    int iCount = 0;
    EXPECT_TRUE(OsPlatGuardedCall(Count, &iCount));
    EXPECT_EQ(iCount, 1);
    EXPECT_FALSE(OsPlatGuardedCall(Fault, nullptr));
    // The guard works again after a fault, and nested guards unwind to the right one.
    EXPECT_FALSE(OsPlatGuardedCall(InnerThenFault, &iCount));
    EXPECT_EQ(iCount, 3);
    EXPECT_FALSE(OsPlatGuardedCall(Fault, nullptr));
}

#ifndef _WIN32
// ---- POSIX: the host's own handlers ----

const int s_aiFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The dispositions the process started with, before any guard ran.
struct Startup
{
    Startup()
    {
        for (size_t ii = 0; ii < 4; ++ii)
            sigaction(s_aiFaultSignals[ii], nullptr, &asa[ii]);
    }
    void Restore() const
    {
        for (size_t ii = 0; ii < 4; ++ii)
            sigaction(s_aiFaultSignals[ii], &asa[ii], nullptr);
    }
    struct sigaction asa[4];
};
const Startup s_startup;

sigjmp_buf s_jmpbufHost;
std::atomic<int> s_iHostCalls{0};

void HostHandler(int, siginfo_t *, void *)
{
    ++s_iHostCalls;
    siglongjmp(s_jmpbufHost, 1);
}

// A fault outside any guard, recovered by the host's handler.
bool HostCatchesAFault()
{
    if (sigsetjmp(s_jmpbufHost, 1) != 0)
        return true;
    Fault(nullptr);
    return false;
}

// A guarded fault with the host's recovery armed as well: true when the guard caught it.
bool GuardCatchesAFault()
{
    if (sigsetjmp(s_jmpbufHost, 1) != 0)
        return false;
    return !OsPlatGuardedCall(Fault, nullptr);
}

// The host installs its handler after the layer has installed its own, and its
// handler survives the faults it gets: guarded faults still come to the guard, the
// others to the host's handler, every time.
TEST(GuardedCall, HostHandlerInstalledLaterKeepsBothWorking)
{
    EXPECT_FALSE(OsPlatGuardedCall(Fault, nullptr));
    struct sigaction saHost = {};
    saHost.sa_sigaction = HostHandler;
    saHost.sa_flags = SA_SIGINFO;
    sigemptyset(&saHost.sa_mask);
    ASSERT_EQ(sigaction(SIGSEGV, &saHost, nullptr), 0);
    s_iHostCalls = 0;
    for (int iRound = 1; iRound <= 2; ++iRound)
    {
        EXPECT_TRUE(GuardCatchesAFault()) << iRound;
        EXPECT_EQ(s_iHostCalls.load(), iRound - 1) << "a guarded fault reached the host";
        EXPECT_TRUE(HostCatchesAFault()) << iRound;
        EXPECT_EQ(s_iHostCalls.load(), iRound) << "a fault outside the guards missed the host";
    }
    s_startup.Restore();
}

// Runs a_fn in a child process that starts from the process's first dispositions, as
// if no guard had run; its wait status. Fails the test after 10 s.
int RunChild(void (*a_fn)())
{
    pid_t pid = fork();
    if (pid == 0)
    {
        s_startup.Restore();
        struct rlimit rlimit = {0, 0};
        setrlimit(RLIMIT_CORE, &rlimit);
        int fdNull = open("/dev/null", O_WRONLY);
        if (fdNull >= 0)
            dup2(fdNull, 2);
        a_fn();
        _exit(0);
    }
    int iStatus = 0;
    for (int i = 0; i < 1000; ++i)
    {
        if (waitpid(pid, &iStatus, WNOHANG) == pid)
            return iStatus;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &iStatus, 0);
    ADD_FAILURE() << "the child did not end within 10 s";
    return -1;
}

void UseGuard()
{
    if (OsPlatGuardedCall(Fault, nullptr))
        _exit(3);
}

void FaultOutside()
{
    Fault(nullptr);
}

void RaiseOutside()
{
    raise(SIGSEGV);
}

#ifndef __SANITIZE_THREAD__
void RaiseFpeOutside()
{
    raise(SIGFPE);
}
#endif

template <void (*t_pfn)()> void GuardThen()
{
    UseGuard();
    t_pfn();
}

// Outside any guard, faults and sent signals take the course they take without the
// layer (here the default action, or the sanitizer's handler in such a build).
TEST(GuardedCall, OutsideTheGuardsEverythingIsAsWithoutTheLayer)
{
    struct
    {
        const char *szName;
        void (*pfnWithout)();
        void (*pfnWith)();
    } const acase[] = {
        {"fault", FaultOutside, GuardThen<FaultOutside>},
        {"raised SIGSEGV", RaiseOutside, GuardThen<RaiseOutside>},
#ifndef __SANITIZE_THREAD__
        // ThreadSanitizer, which delivers sent signals itself, loses a SIGFPE sent
        // again from inside a handler.
        {"raised SIGFPE", RaiseFpeOutside, GuardThen<RaiseFpeOutside>},
#endif
    };
    for (const auto &c : acase)
    {
        int iWithout = RunChild(c.pfnWithout);
        EXPECT_NE(iWithout, 0) << c.szName;
        EXPECT_EQ(RunChild(c.pfnWith), iWithout) << c.szName;
    }
}
#endif

} // namespace
