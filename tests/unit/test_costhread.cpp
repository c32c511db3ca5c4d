#include "os_costhread.h"
#include "os_cossync.h"

#include "vrnchild.h"
#include "vrnenv.h"
#include "vrnlog.h"
#include "vrntest.h"
#include "vrnwatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace
{

using namespace std::chrono_literals;

// Polls a condition for at most a_iMs.
template <typename Fn> bool Eventually(Fn a_fn, int a_iMs = 10000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(a_iMs);
    while (!a_fn())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The usual procedure: takes requests, sleeps on the event, ends with Exit. Counts
// the requests it saw other than "none" and "stop" in the user value.
uint32_t Cooperative(COsThread *a_posthread)
{
    for (;;)
    {
        int32_t lRequest = a_posthread->TakeRequest();
        if (lRequest == OS_THREADREQUEST_STOP)
            break;
        if (lRequest != OS_THREADREQUEST_NONE)
            a_posthread->SetUserValue(a_posthread->GetUserValue() + 1);
        if (a_posthread->Wait(1000) == OS_STS_FAILURE)
            break;
    }
    a_posthread->Exit();
    return 1;
}

// Never takes a request: waits on a flag of the test.
uint32_t WaitsForFlag(COsThread *a_posthread)
{
    auto *pbFlag = static_cast<std::atomic<bool> *>(a_posthread->GetUserData());
    while (!pbFlag->load())
        std::this_thread::sleep_for(1ms);
    return 0;
}

uint32_t ReturnsAtOnce(COsThread *)
{
    return 259; // the system's "still active" value: must not look like a running thread
}

std::string SelfPath()
{
#ifdef _WIN32
    char szPath[MAX_PATH];
    GetModuleFileNameA(nullptr, szPath, sizeof(szPath));
    return szPath;
#else
    return std::filesystem::read_symlink("/proc/self/exe").string();
#endif
}

// The child's argument vector, as its runtime hands it over.
std::vector<std::string> OwnArgv()
{
    std::vector<std::string> vstr;
#ifdef _WIN32
    int iCount = 0;
    LPWSTR *pwsz = CommandLineToArgvW(GetCommandLineW(), &iCount);
    for (int ii = 0; pwsz && ii < iCount; ++ii)
    {
        char sz[1024];
        int iLength = WideCharToMultiByte(CP_ACP, 0, pwsz[ii], -1, sz, sizeof(sz), nullptr, nullptr);
        vstr.emplace_back(sz, iLength > 0 ? iLength - 1 : 0);
    }
    LocalFree(pwsz);
#else
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string str;
    while (std::getline(file, str, '\0'))
        vstr.push_back(str);
#endif
    return vstr;
}

// Child: writes its arguments, one per line with its length, to the file named by the
// test.
int WriteArgsRole(const std::string &a_strFile)
{
    std::ofstream file(a_strFile, std::ios::binary);
    for (const std::string &str : OwnArgv())
        file << str.size() << ':' << str << '\n';
    return 0;
}

// Child: runs until the test creates the marker file.
int HoldRole(const std::string &a_strMarker)
{
    return vrntest::WaitSignal(a_strMarker, 20000) ? 0 : 1;
}

int NothingRole(const std::string &)
{
    return 0;
}

const bool s_bNothing = vrntest::RunChildRole("costhread-nothing", NothingRole);
const bool s_bWriteArgs = vrntest::RunChildRole("costhread-args", WriteArgsRole);
const bool s_bHold = vrntest::RunChildRole("costhread-hold", HoldRole);

} // namespace

TEST(COsThread, StartsNamelessRefusesASecondStartAndStartsAgainAfterExit)
{
    vrntest::LogCapture log(1);
    COsThread thread;
    EXPECT_EQ(thread.GetState(), OS_THREADSTATE_STOPPED);
    EXPECT_EQ(thread.Start(nullptr, nullptr, nullptr), OS_STS_BADARG);
    EXPECT_TRUE(log.Contains("thr>>> a_osthreadproc is NULL...<noname>"));

    ASSERT_EQ(thread.Start(nullptr, Cooperative, nullptr), OS_STS_SUCCESS);
    EXPECT_TRUE(log.Contains("thr>>> starting <noname>"));
    EXPECT_EQ(thread.GetState(), OS_THREADSTATE_RUNNING);
    EXPECT_EQ(thread.GetStatus(), OS_THREADSTATUS_ALIVE);
    EXPECT_NE(thread.GetThreadId(), 0u);
    EXPECT_NE(thread.GetThreadId(), OsThreadGetCurrentId());

    EXPECT_EQ(thread.Start("again", Cooperative, nullptr), OS_STS_FAILURE);
    EXPECT_TRUE(log.Contains("thr>>> you're already running this thread...<again>"));
    // Exit from a thread other than the object's own is refused.
    thread.Exit();
    EXPECT_TRUE(log.Contains("thr>>> bad exit attempt...<noname>"));
    EXPECT_EQ(thread.GetState(), OS_THREADSTATE_RUNNING);

    uint32_t ulThreadId = thread.GetThreadId();
    EXPECT_EQ(thread.Stop(), OS_STS_SUCCESS);
    EXPECT_EQ(thread.GetState(), OS_THREADSTATE_STOPPED);
    EXPECT_EQ(thread.GetThreadId(), 0u);
    EXPECT_TRUE(Eventually([&] { return !OsThreadExists(ulThreadId); }));
    EXPECT_EQ(thread.Start("second", Cooperative, nullptr), OS_STS_SUCCESS);
    EXPECT_EQ(thread.GetState(), OS_THREADSTATE_RUNNING);
}

TEST(COsThread, RequestsAreHandedOverOneAtATime)
{
    std::atomic<bool> bDone{false};
    COsThread thread;
    EXPECT_EQ(thread.SetRequest(7, 0), OS_STS_FAILURE); // not running
    ASSERT_EQ(thread.Start("requests", WaitsForFlag, &bDone), OS_STS_SUCCESS);
    EXPECT_EQ(thread.GetUserData(), &bDone);

    EXPECT_EQ(thread.SetRequest(7, 0), OS_STS_SUCCESS);
    EXPECT_EQ(thread.SetRequest(7, 0), OS_STS_LOCKED);
    EXPECT_EQ(thread.SetRequest(8, 0), OS_STS_LOCKED);
    EXPECT_EQ(thread.TakeRequest(), 7);
    EXPECT_EQ(thread.TakeRequest(), OS_THREADREQUEST_NONE);
    EXPECT_EQ(thread.SetRequest(7, 0), OS_STS_SUCCESS);
    EXPECT_EQ(thread.TakeRequest(), 7);

    // The event: a wait on an unset event times out at once; one Signal wakes one Wait.
    EXPECT_EQ(thread.Wait(0), OS_STS_TIMEOUT);
    thread.Signal(1);
    EXPECT_EQ(thread.Wait(0), OS_STS_SUCCESS);
    EXPECT_EQ(thread.Wait(0), OS_STS_TIMEOUT);
    EXPECT_EQ(thread.SetRequest(9, 1), OS_STS_SUCCESS); // posted with a signal
    EXPECT_EQ(thread.Wait(0), OS_STS_SUCCESS);
    EXPECT_EQ(thread.TakeRequest(), 9);
    thread.Signal(1);
    thread.Signal(0);
    EXPECT_EQ(thread.Wait(0), OS_STS_TIMEOUT);

    thread.SetUserValue(-5);
    EXPECT_EQ(thread.GetUserValue(), -5);
    bDone = true;
}

TEST(COsThread, ARequestWakesTheProcedure)
{
    COsThread thread;
    ASSERT_EQ(thread.Start("worker", Cooperative, nullptr), OS_STS_SUCCESS);
    for (int ii = 0; ii < 3; ++ii)
    {
        ASSERT_TRUE(Eventually([&] { return thread.SetRequest(5, 1) == OS_STS_SUCCESS; }));
        ASSERT_TRUE(Eventually([&] { return thread.GetUserValue() == ii + 1; }, 5000));
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(thread.Stop(), OS_STS_SUCCESS);
    // The stop wakes the procedure's one-second wait rather than waiting it out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_EQ(thread.GetState(), OS_THREADSTATE_STOPPED);
}

TEST(COsThread, StopOfAThreadThatIsNotRunningReportsNothing)
{
    vrntest::LogCapture log;
    COsThread thread;
    EXPECT_EQ(thread.Stop(), OS_STS_SUCCESS);
    EXPECT_EQ(thread.GetStatus(), OS_THREADSTATUS_ENDED);
    EXPECT_EQ(thread.Wait(0), OS_STS_FAILURE); // no event before Start
    EXPECT_TRUE(log.Contains("thr>>> m_posthreadimpl->pod.m_hEvent is NULL..."));
    EXPECT_EQ(log.Messages().size(), 1u);
}

TEST(COsThread, AProcedureThatReturnsIsReleasedByStop)
{
#ifdef _WIN32
    DWORD dwHandles = 0, dwHandlesAfter = 0;
    GetProcessHandleCount(GetCurrentProcess(), &dwHandles);
#endif
    COsThread thread;
    for (int ii = 0; ii < 3; ++ii)
    {
        ASSERT_EQ(thread.Start("returns", ReturnsAtOnce, nullptr), OS_STS_SUCCESS);
        // Ended without Exit: still "running" for the object, but no longer alive.
        ASSERT_TRUE(Eventually([&] { return thread.GetStatus() == OS_THREADSTATUS_ENDED; }));
        EXPECT_EQ(thread.GetState(), OS_THREADSTATE_RUNNING);
        EXPECT_EQ(thread.Start("refused", ReturnsAtOnce, nullptr), OS_STS_FAILURE);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(thread.Stop(), OS_STS_SUCCESS);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_EQ(thread.GetState(), OS_THREADSTATE_STOPPED);
    }
#ifdef _WIN32
    GetProcessHandleCount(GetCurrentProcess(), &dwHandlesAfter);
    EXPECT_EQ(dwHandlesAfter, dwHandles);
#endif
}

namespace
{

struct Stubborn
{
    volatile uint32_t ulLock = 0;
    std::atomic<uint64_t> ullRounds{0};
};

// Never looks at its request or event; spends its time in and around a lock of the
// layer and in the log, so that a forced end that left one held would hang the test.
uint32_t Busy(COsThread *a_posthread)
{
    auto *pstubborn = static_cast<Stubborn *>(a_posthread->GetUserData());
    for (uint64_t ull = 0;; ++ull)
    {
        OsSyncSpinLock(&pstubborn->ulLock);
        pstubborn->ullRounds.fetch_add(1, std::memory_order_relaxed);
        OsSyncSpinUnlock(&pstubborn->ulLock);
        if (ull % 4096 == 0)
            OsReport(".\\test_costhread.cpp", __LINE__, OS_LOG_ERROR, "busy %llu", static_cast<unsigned long long>(ull));
    }
    return 0;
}

} // namespace

TEST(COsThread, AStubbornThreadIsEndedAfterTheGracePeriod)
{
    vrntest::LogCapture log;
    Stubborn stubborn;
    COsThread thread;
    ASSERT_EQ(thread.Start("stubborn", Busy, &stubborn), OS_STS_SUCCESS);
    uint32_t ulThreadId = thread.GetThreadId();
    ASSERT_TRUE(Eventually([&] { return stubborn.ullRounds.load() > 10000; }));

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(thread.Stop(), OS_STS_SUCCESS);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 4900ms);
    EXPECT_LT(elapsed, 20s);
    EXPECT_TRUE(log.Contains(
        "thr>>> something is wrong, a thread we asked to stop isn't terminating, so we're terminating it...<stubborn>"));
    EXPECT_EQ(thread.GetState(), OS_THREADSTATE_STOPPED);
    EXPECT_EQ(thread.GetStatus(), OS_THREADSTATUS_ENDED);
    EXPECT_EQ(thread.GetThreadId(), 0u);

    // Really gone: it no longer runs, and left neither the spin lock nor the log's locks held.
    EXPECT_TRUE(Eventually([&] { return !OsThreadExists(ulThreadId); }));
    uint64_t ullRounds = stubborn.ullRounds.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(stubborn.ullRounds.load(), ullRounds);
    EXPECT_EQ(stubborn.ulLock, 0u);
    OsReport(".\\test_costhread.cpp", __LINE__, OS_LOG_ERROR, "after the stop");
    EXPECT_TRUE(log.Contains("after the stop"));

    // The object can run a thread again.
    std::atomic<bool> bDone{true};
    EXPECT_EQ(thread.Start("next", WaitsForFlag, &bDone), OS_STS_SUCCESS);
}

namespace
{

uint32_t LogsWithoutEnd(void *a_pv)
{
    auto *pullLines = static_cast<std::atomic<uint64_t> *>(a_pv);
    for (;;)
    {
        OsReport(".\\test_costhread.cpp", __LINE__, OS_LOG_ERROR, "line %llu",
                 static_cast<unsigned long long>(pullLines->load()));
        pullLines->fetch_add(1);
    }
    return 0;
}

} // namespace

// Ended again and again while it writes log lines (the system's heap and file locks
// taken inside): after each end the process still logs and starts a program.
TEST(COsThread, ForcedEndsLeaveNoLockOfTheSystemHeld)
{
    vrntest::LogCapture log;
    vrntest::Watchdog watchdog("a forced end left a lock held", std::chrono::seconds(180));
    for (int iRound = 0; iRound < 25; ++iRound)
    {
        std::atomic<uint64_t> ullLines{0};
        uint32_t ulThreadId = 0;
        OSPLATTHREAD hthread = OsPlatThreadStart(LogsWithoutEnd, &ullLines, &ulThreadId);
        ASSERT_NE(hthread, nullptr);
        OsPlatThreadResume(hthread);
        ASSERT_TRUE(Eventually([&] { return ullLines.load() > static_cast<uint64_t>(iRound % 5); }));
        ASSERT_TRUE(OsPlatThreadTerminate(hthread, 5000)) << "round " << iRound;
        OsPlatThreadClose(hthread);
        OsReport(".\\test_costhread.cpp", __LINE__, OS_LOG_ERROR, "after round %d", iRound);
        vrntest::Child child("costhread-nothing", "");
        int iExit = -1;
        ASSERT_TRUE(child.Started() && child.Wait(20000, &iExit)) << "round " << iRound;
        EXPECT_EQ(iExit, 0);
    }
    EXPECT_TRUE(log.Contains("after round 24"));
}

TEST(COsThread, SpawnPassesTheFirstEightArgumentsByteForByte)
{
    vrntest::TempDir dir;
    std::string strFile = (dir.Path() / "args.txt").string();
    vrntest::EnvGuard env;
    env.Set("VRN_TEST_CHILD", "costhread-args");
    env.Set("VRN_TEST_CHILDARG", strFile.c_str());

    // Blanks, quotes, backslashes before quotes and at the end, shell characters and an
    // empty text: no shell sees them, and the Windows command line is quoted right.
    const char *aszArgs[] = {"plain", "two words", "say \"hi\"", "back\\slash\\",  "tab\there",
                             "",      "end\\\"",   "$HOME;*|>x", "ninth (cut)", "tenth (cut)"};
    std::string strSelf = SelfPath();
    COsThread thread;
    ASSERT_EQ(thread.Spawn(strSelf.c_str(), "vrn child", aszArgs[0], aszArgs[1], aszArgs[2], aszArgs[3], aszArgs[4],
                           aszArgs[5], aszArgs[6], aszArgs[7], aszArgs[8], aszArgs[9], nullptr),
              OS_STS_SUCCESS);
    ASSERT_TRUE(Eventually([&] { return thread.GetSpawned() == nullptr; }, 20000)) << "the child did not end";

    std::string strExpected = "9:vrn child\n";
    for (int ii = 0; ii < OS_THREAD_SPAWNARGS; ++ii)
        strExpected += std::to_string(strlen(aszArgs[ii])) + ":" + aszArgs[ii] + "\n";
    EXPECT_EQ(vrntest::ReadFile(strFile), strExpected);
}

TEST(COsThread, SpawnRefusesWhileItsProgramRunsAndReapsIt)
{
    vrntest::LogCapture log;
    vrntest::TempDir dir;
    std::string strMarker = (dir.Path() / "go").string();
    vrntest::EnvGuard env;
    env.Set("VRN_TEST_CHILD", "costhread-hold");
    env.Set("VRN_TEST_CHILDARG", strMarker.c_str());
    std::string strSelf = SelfPath();
    COsThread thread;
    ASSERT_EQ(thread.Spawn(strSelf.c_str(), "hold", nullptr), OS_STS_SUCCESS);
    OSPLATPROCESS hprocess = thread.GetSpawned();
    ASSERT_NE(hprocess, nullptr);
    uint32_t ulPid = OsPlatProcessGetId(hprocess);
    EXPECT_EQ(thread.Spawn(strSelf.c_str(), "hold", nullptr), OS_STS_FAILURE);
    EXPECT_TRUE(log.Contains("This object already has something spawned..."));

    vrntest::Signal(strMarker);
    ASSERT_TRUE(Eventually([&] { return thread.GetSpawned() == nullptr; }, 20000)) << "the child did not end";
#ifndef _WIN32
    // Reaped: no zombie is left, the id is no longer our child's.
    int iStatus = 0;
    EXPECT_EQ(waitpid(static_cast<pid_t>(ulPid), &iStatus, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_NE(kill(static_cast<pid_t>(ulPid), 0), 0);
#else
    (void)ulPid;
#endif
    EXPECT_EQ(thread.Spawn(strSelf.c_str(), "hold", nullptr), OS_STS_SUCCESS);
}

TEST(COsThread, SpawnFailures)
{
    vrntest::LogCapture log;
    vrntest::TempDir dir;
    std::string strMissing = (dir.Path() / "missing.exe").string();
    COsThread thread;
    struct
    {
        const char *szProgram;
        const char *szArg0;
        const char *szReport;
    } acase[] = {
        {nullptr, "x", "a_szProgram is NULL..."},
        {strMissing.c_str(), nullptr, "a_szArg0 is NULL..."},
        {strMissing.c_str(), "x", "Failed to spawn...<"},
        // A bare name is not looked for along the path.
#ifdef _WIN32
        {"cmd.exe", "cmd.exe", "Failed to spawn...<cmd.exe>"},
#else
        {"sh", "sh", "Failed to spawn...<sh>"},
#endif
    };
    for (const auto &c : acase)
    {
        EXPECT_EQ(thread.Spawn(c.szProgram, c.szArg0, "-c", "exit 0", nullptr), OS_STS_FAILURE) << c.szReport;
        EXPECT_TRUE(log.Contains(c.szReport)) << c.szReport;
        EXPECT_EQ(thread.GetSpawned(), nullptr);
    }
}

TEST(OsThread, FreeFunctions)
{
    vrntest::LogCapture log;
#ifdef _WIN32
    EXPECT_EQ(OsThreadGetProcessId(), GetCurrentProcessId());
    EXPECT_EQ(OsThreadGetCurrentId(), GetCurrentThreadId());
#else
    EXPECT_EQ(OsThreadGetProcessId(), static_cast<uint32_t>(getpid()));
#endif
    EXPECT_TRUE(OsThreadExists(OsThreadGetCurrentId()));
    uint32_t ulEnded = 0;
    std::thread([&] { ulEnded = OsThreadGetCurrentId(); }).join();
    EXPECT_TRUE(Eventually([&] { return !OsThreadExists(ulEnded); }));

    EXPECT_EQ(OsThreadProcStart(nullptr), 0u);
    EXPECT_TRUE(log.Contains("a_pvArg is NULL..."));
    EXPECT_EQ(OsThreadNotSupported(), OS_STS_FAILURE);
    EXPECT_TRUE(log.Contains("not supported!!!"));
    OsThreadBreak(); // no debugger attached: returns
}
