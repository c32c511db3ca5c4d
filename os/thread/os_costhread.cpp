// Worker threads and child processes.
#include "os_costhread.h"
#include "os_costhread_impl.h"

#include "os_cosstring.h"
#include "osplat.h"

#include <chrono>
#include <cstdarg>
#include <new>

static const char s_szOsSource[] = ".\\os_costhread.cpp";

namespace
{

// The procedure gets about 100 ms between checks and 2,000 ms in all to take a request already
// pending. After that, Stop gives up, while the destructor posts its stop over the pending
// request.
constexpr int32_t s_lPendingPollMs = 100;
constexpr int32_t s_lPendingLimitMs = 2000;
// Once the stop is posted, the thread's end is checked every 10 ms. After 5,000 ms it is ended by
// force.
constexpr int32_t s_lEndPollMs = 10;
constexpr int32_t s_lEndLimitMs = 5000;
// How long a forced end may wait for the thread to leave a lock of the layer.
constexpr uint32_t s_ulTerminateLimitMs = 5000;

// Terminate and a failed Start clear the name, so reports about such a record say "noname".
const char *NameOf(const COsThreadImpl *a_p)
{
    return a_p->pod.m_szName[0] ? a_p->pod.m_szName : "noname";
}

bool OnOwnThread(const COsThreadImpl *a_p)
{
    // An id of 0 marks a record with no thread (ReleaseThread, Exit and a failed Start store 0),
    // so a stopped record never counts as the caller's own.
    return a_p->pod.m_lThreadId.load() != 0 && a_p->pod.m_lThreadId.load() == OsPlatThreadId();
}

// Lets go of the handles of a thread that has ended (or is ending after Exit), and puts
// the record back to "not running". The thread is reaped here: no handle is left behind.
void ReleaseThread(COsThreadImpl *a_p)
{
    OsPlatThreadClose(a_p->pod.m_hThread);
    a_p->pod.m_hThread = nullptr;
    OsPlatThreadEventClose(a_p->pod.m_hEvent);
    a_p->pod.m_hEvent = nullptr;
    a_p->pod.m_pvUserData.store(nullptr);
    a_p->pod.m_lThreadId.store(0);
    a_p->pod.m_lRequest.store(OS_THREADREQUEST_NONE);
    // The state goes last, as in Exit: once it reads stopped, Start may run again and reuse these
    // fields.
    a_p->pod.m_lState.store(OS_THREADSTATE_STOPPED);
}

// Polls a_fnDone every a_lPollMs until it is true; false once a_lLimitMs have passed.
// The limit is kept by the clock: sleeps run long, most of all on a coarse timer.
template <typename Fn> bool Poll(Fn a_fnDone, int32_t a_lPollMs, int32_t a_lLimitMs)
{
    // The condition is tested before the first sleep, so a condition already true returns at once.
    // With 100 ms steps and a 2,000 ms limit there are about 21 tests, fewer when sleeps run long.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(a_lLimitMs);
    for (;;)
    {
        if (a_fnDone())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        OsPlatSleep(static_cast<uint32_t>(a_lPollMs));
    }
}

bool AwaitEnd(COsThreadImpl *a_p, int32_t a_lLimitMs)
{
    return Poll([a_p] { return !OsPlatThreadRunning(a_p->pod.m_hThread); }, s_lEndPollMs, a_lLimitMs);
}

// Waits for the procedure to take a pending request; false if it is still pending.
bool AwaitRequestTaken(COsThreadImpl *a_p)
{
    // TakeRequest exchanges the word back to "none", so "none" here means the procedure has taken
    // the request.
    return Poll([a_p] { return a_p->pod.m_lRequest.load() == OS_THREADREQUEST_NONE; }, s_lPendingPollMs,
                s_lPendingLimitMs);
}

void Terminate(COsThreadImpl *a_p)
{
    OS_REPORT(OS_LOG_ERROR,
              "thr>>> something is wrong, a thread we asked to stop isn't terminating, so we're terminating it...<%s>",
              NameOf(a_p));
    // A false result means the thread was inside one of the layer's locks past the 5,000 ms limit.
    // The record is still released below and its name cleared.
    if (!OsPlatThreadTerminate(a_p->pod.m_hThread, s_ulTerminateLimitMs))
        OS_REPORT(OS_LOG_ERROR, "thr>>> the thread holds a lock and ends as it releases it...<%s>", NameOf(a_p));
    ReleaseThread(a_p);
    a_p->pod.m_szName[0] = 0;
}

// Stop; a_bDestroying: the record goes away afterwards, so the thread must be gone
// even where Stop itself would leave it running (a stop already asked for, a request
// the procedure did not take).
EOSSTS StopThread(COsThread *a_posthread, bool a_bDestroying)
{
    COsThreadImpl *p = a_posthread->m_posthreadimpl;
    if (!p)
        return OS_STS_SUCCESS;
    // State 0 is a record that was never started, treated like stopped, as GetState does.
    int32_t lState = p->pod.m_lState.load();
    if (lState == 0 || lState == OS_THREADSTATE_STOPPED)
        return OS_STS_SUCCESS;
    // With a stop already posted, Stop returns without waiting, but the destructor goes on to wait
    // for the end and force it.
    bool bStopAsked = p->pod.m_lRequest.load() == OS_THREADREQUEST_STOP;
    if (bStopAsked && !a_bDestroying)
        return OS_STS_SUCCESS;
    OS_TRACE("thr>>> stopping...<%s>", NameOf(p));
    // Exit ends the calling thread and does not return, so when called from the thread itself
    // nothing below runs.
    if (OnOwnThread(p))
        a_posthread->Exit();
    // A procedure that returned takes no request: release it at once.
    if (!OsPlatThreadRunning(p->pod.m_hThread))
    {
        ReleaseThread(p);
        return OS_STS_SUCCESS;
    }
    if (!bStopAsked)
    {
        // A request still pending would be overwritten by the stop, so the procedure first gets
        // its chance to take it. Outside destruction, a request not taken leaves the thread
        // running.
        if (p->pod.m_lRequest.load() != OS_THREADREQUEST_NONE && !AwaitRequestTaken(p) && !a_bDestroying)
            return OS_STS_SUCCESS;
        p->pod.m_lRequest.store(OS_THREADREQUEST_STOP);
        // Setting the event wakes a procedure blocked in Wait, so it sees the stop now rather than
        // at its next time-out.
        OsPlatThreadEventSet(p->pod.m_hEvent);
    }
    if (AwaitEnd(p, s_lEndLimitMs))
        ReleaseThread(p);
    else
        Terminate(p);
    return OS_STS_SUCCESS;
}

// bStarted is set only as the guarded steps' last act, so any early return or fault leaves it
// false and Start undoes its work.
struct StartStep
{
    COsThread *posthread;
    const char *szName;
    bool bStarted;
};

// Steps 4 to 8 of Start, run under a fault guard.
void StartGuarded(void *a_pv)
{
    StartStep *pstep = static_cast<StartStep *>(a_pv);
    COsThreadImpl *p = pstep->posthread->m_posthreadimpl;
    OS_TRACE("thr>>> starting <%s>", pstep->szName);
    SStrCpy(p->pod.m_szName, sizeof(p->pod.m_szName), pstep->szName);
    p->pod.m_hEvent = OsPlatThreadEventCreate();
    if (!p->pod.m_hEvent)
    {
        OS_REPORT(OS_LOG_ERROR, "thr>>> createEvent failed...<%s>", NameOf(p));
        return;
    }
    // The state and request are made ready before the thread exists, so the procedure's first
    // TakeRequest or a racing Stop sees a clean record.
    p->pod.m_lState.store(OS_THREADSTATE_RUNNING);
    p->pod.m_lRequest.store(OS_THREADREQUEST_NONE);
    uint32_t ulThreadId = 0;
    p->pod.m_hThread = OsPlatThreadStart(OsThreadProcStart, pstep->posthread, &ulThreadId);
    if (!p->pod.m_hThread)
    {
        OS_REPORT(OS_LOG_ERROR, "thr>>> _beginthreadex failed...<%s>", NameOf(p));
        return;
    }
    // The id is stored before the thread is resumed, so the procedure's own Exit passes
    // OnOwnThread.
    p->pod.m_lThreadId.store(ulThreadId);
    OsPlatThreadResume(p->pod.m_hThread);
    OS_TRACE("thr>>> id:%d handle:%d name:<%s>", static_cast<int>(ulThreadId),
             static_cast<int>(reinterpret_cast<intptr_t>(p->pod.m_hThread)), NameOf(p));
    pstep->bStarted = true;
}

} // namespace

// With nothrow, a failed allocation leaves the pointer null instead of throwing. Each member
// function checks it: Start, Spawn and Wait report failure, and the getters return their defaults.
COsThread::COsThread() : m_posthreadimpl(new (std::nothrow) COsThreadImpl())
{
    if (!m_posthreadimpl)
        return;
    OS_TRACE("mem>>> addr:%p  size:%7d  new %s", static_cast<void *>(m_posthreadimpl),
             static_cast<int>(sizeof(COsThreadImpl)), "COsThreadImpl");
}

COsThread::~COsThread()
{
    COsThreadImpl *p = m_posthreadimpl;
    if (!p)
        return;
    // true: the thread must be gone before the record is deleted, even if that means waiting out a
    // pending request or ending it by force.
    StopThread(this, true);
    // Left by Exit (which ends the thread without closing them) or by a start that failed.
    OsPlatThreadClose(p->pod.m_hThread);
    OsPlatThreadEventClose(p->pod.m_hEvent);
    // Only the child's handle is closed here; the child program itself keeps running.
    OsPlatProcessClose(p->pod.m_hProcess);
    delete p;
    m_posthreadimpl = nullptr;
}

EOSSTS COsThread::Start(const char *a_szName, OSTHREADPROC a_osthreadproc, void *a_pvArg)
{
    COsThreadImpl *p = m_posthreadimpl;
    if (!p)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posthreadimpl is null...");
        return OS_STS_FAILURE;
    }
    const char *szName = a_szName ? a_szName : "noname";
    if (!a_osthreadproc)
    {
        OS_REPORT(OS_LOG_ERROR, "thr>>> a_osthreadproc is NULL...<%s>", szName);
        return OS_STS_BADARG;
    }
    int32_t lState = p->pod.m_lState.load();
    if (lState != 0 && lState != OS_THREADSTATE_STOPPED)
    {
        OS_REPORT(OS_LOG_FAULT, "thr>>> you're already running this thread...<%s>", szName);
        return OS_STS_FAILURE;
    }
    // What a thread that ended with Exit left behind.
    OsPlatThreadClose(p->pod.m_hThread);
    p->pod.m_hThread = nullptr;
    OsPlatThreadEventClose(p->pod.m_hEvent);
    p->pod.m_hEvent = nullptr;

    // The argument and procedure are stored before the thread starts, because OsThreadProcStart
    // reads m_pfnProc on the new thread.
    p->pod.m_pvUserData.store(a_pvArg);
    p->pod.m_pfnProc = a_osthreadproc;
    StartStep step = {this, szName, false};
    // A fault inside the steps is reported, and then bStarted alone decides the result.
    if (!OsPlatGuardedCall(StartGuarded, &step))
        OS_REPORT(OS_LOG_ERROR, "thr>>> exception thrown...<%s>", szName);
    if (step.bStarted)
        return OS_STS_SUCCESS;
    OsPlatThreadEventClose(p->pod.m_hEvent);
    p->pod.m_hEvent = nullptr;
    p->pod.m_hThread = nullptr;
    p->pod.m_lThreadId.store(0);
    p->pod.m_szName[0] = 0;
    // Back to stopped, with no handle or id left, so Start can be tried again.
    p->pod.m_lState.store(OS_THREADSTATE_STOPPED);
    return OS_STS_FAILURE;
}

EOSSTS COsThread::Stop()
{
    return StopThread(this, false);
}

void COsThread::Exit()
{
    COsThreadImpl *p = m_posthreadimpl;
    if (!p)
        return;
    OS_TRACE("thr>>> Exiting...<%s>", NameOf(p));
    if (!OnOwnThread(p))
    {
        OS_REPORT(OS_LOG_ERROR, "thr>>> bad exit attempt...<%s> %d %d", NameOf(p), static_cast<int>(OsPlatThreadId()),
                  static_cast<int>(p->pod.m_lThreadId.load()));
        return;
    }
    p->pod.m_pvUserData.store(nullptr);
    p->pod.m_lThreadId.store(0);
    p->pod.m_lRequest.store(OS_THREADREQUEST_NONE);
    // Last: once the state says stopped the owner may start again or destroy the
    // record, so nothing below touches it. The handles are the owner's to close.
    p->pod.m_lState.store(OS_THREADSTATE_STOPPED);
    OsPlatThreadExit(0);
}

void *COsThread::GetUserData()
{
    if (!m_posthreadimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posthreadimpl is null...");
        return nullptr;
    }
    return m_posthreadimpl->pod.m_pvUserData.load();
}

int32_t COsThread::TakeRequest()
{
    if (!m_posthreadimpl)
        return OS_THREADREQUEST_NONE;
    // The exchange reads and resets in one step, so each posted request is taken once. A request
    // posted just after is kept for the next call.
    return m_posthreadimpl->pod.m_lRequest.exchange(OS_THREADREQUEST_NONE);
}

EOSSTS COsThread::SetRequest(int32_t a_lRequest, int32_t a_bSignal)
{
    COsThreadImpl *p = m_posthreadimpl;
    if (!p)
        return OS_STS_SUCCESS;
    // Only a stopped state is refused; a record never started (state 0) passes.
    if (p->pod.m_lState.load() == OS_THREADSTATE_STOPPED)
        return OS_STS_FAILURE;
    // Posted only over "none": a request another thread posted meanwhile is kept.
    int32_t lNone = OS_THREADREQUEST_NONE;
    // The exchange succeeds only while the word holds "none". Otherwise it fails and the pending
    // request stays, giving 4 to the caller.
    if (!p->pod.m_lRequest.compare_exchange_strong(lNone, a_lRequest))
        return OS_STS_LOCKED;
    if (a_bSignal)
        Signal(1);
    return OS_STS_SUCCESS;
}

void COsThread::Signal(int32_t a_bSet)
{
    COsThreadImpl *p = m_posthreadimpl;
    if (!p)
        return;
    OS_TRACE("thr>>> setevent %d <%s>", static_cast<int>(a_bSet), NameOf(p));
    if (a_bSet)
        OsPlatThreadEventSet(p->pod.m_hEvent);
    else
        OsPlatThreadEventReset(p->pod.m_hEvent);
}

EOSSTS COsThread::Wait(int32_t a_lMilliseconds)
{
    COsThreadImpl *p = m_posthreadimpl;
    if (!p)
        return OS_STS_FAILURE;
    if (!p->pod.m_hEvent)
    {
        OS_REPORT(OS_LOG_ERROR, "thr>>> m_posthreadimpl->pod.m_hEvent is NULL...");
        return OS_STS_FAILURE;
    }
    // A negative time becomes a large unsigned value: -1 becomes 4294967295.
    EOSSTS eossts = OsPlatThreadEventWait(p->pod.m_hEvent, static_cast<uint32_t>(a_lMilliseconds));
    if (eossts == OS_STS_SUCCESS)
        OsPlatThreadEventReset(p->pod.m_hEvent);
    else if (eossts != OS_STS_TIMEOUT)
        OS_REPORT(OS_LOG_ERROR, "thr>>> unexpected status, assuming the thread is dead...%d <%s>",
                  static_cast<int>(eossts), NameOf(p));
    // Every status other than success or time-out is returned as 1.
    return eossts == OS_STS_SUCCESS || eossts == OS_STS_TIMEOUT ? eossts : OS_STS_FAILURE;
}

uint32_t COsThread::GetThreadId()
{
    return m_posthreadimpl ? m_posthreadimpl->pod.m_lThreadId.load() : 0;
}

int32_t COsThread::GetState()
{
    if (!m_posthreadimpl)
        return OS_THREADSTATE_STOPPED;
    int32_t lState = m_posthreadimpl->pod.m_lState.load();
    return lState == 0 ? OS_THREADSTATE_STOPPED : lState;
}

int32_t COsThread::GetStatus()
{
    // No handle means never started, already released, or a start that failed: all reported as
    // ended.
    if (!m_posthreadimpl || !m_posthreadimpl->pod.m_hThread)
        return OS_THREADSTATUS_ENDED;
    return OsPlatThreadRunning(m_posthreadimpl->pod.m_hThread) ? OS_THREADSTATUS_ALIVE : OS_THREADSTATUS_ENDED;
}

int32_t COsThread::GetUserValue()
{
    if (!m_posthreadimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posthreadimpl is null...");
        return 0;
    }
    return m_posthreadimpl->pod.m_lUserValue.load();
}

void COsThread::SetUserValue(int32_t a_lValue)
{
    if (!m_posthreadimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posthreadimpl is null...");
        return;
    }
    m_posthreadimpl->pod.m_lUserValue.store(a_lValue);
}

EOSSTS COsThread::Spawn(const char *a_szProgram, const char *a_szArg0, ...)
{
    COsThreadImpl *p = m_posthreadimpl;
    if (!p)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posthreadimpl is NULL...");
        return OS_STS_FAILURE;
    }
    if (!a_szProgram)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szProgram is NULL...");
        return OS_STS_FAILURE;
    }
    if (!a_szArg0)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szArg0 is NULL...");
        return OS_STS_FAILURE;
    }
    // GetSpawned reaps a child that has ended, so only a child still running blocks a new Spawn.
    if (GetSpawned())
    {
        OS_REPORT(OS_LOG_ERROR, "This object already has something spawned...");
        return OS_STS_FAILURE;
    }
    // The array has room for arg0, 8 more texts and a terminating null. It is zero-filled, so the
    // last slot stays null even when all 8 are given. Example: Spawn(p, "a", "b", nullptr) passes
    // {"a", "b", null}.
    const char *apszArgv[OS_THREAD_SPAWNARGS + 2] = {a_szArg0};
    va_list valist;
    va_start(valist, a_szArg0);
    for (int ii = 1; ii <= OS_THREAD_SPAWNARGS; ++ii)
    {
        apszArgv[ii] = va_arg(valist, const char *);
        if (!apszArgv[ii])
            break;
    }
    va_end(valist);
    p->pod.m_hProcess = OsPlatProcessSpawn(a_szProgram, apszArgv);
    if (!p->pod.m_hProcess)
    {
        OS_REPORT(OS_LOG_ERROR, "Failed to spawn...<%s>", a_szProgram);
        return OS_STS_FAILURE;
    }
    return OS_STS_SUCCESS;
}

OSPLATPROCESS COsThread::GetSpawned()
{
    COsThreadImpl *p = m_posthreadimpl;
    if (!p || !p->pod.m_hProcess)
        return nullptr;
    if (OsPlatProcessRunning(p->pod.m_hProcess))
        return p->pod.m_hProcess;
    // The handle of an ended child is closed here, so polling GetSpawned is what reaps it.
    OsPlatProcessClose(p->pod.m_hProcess);
    p->pod.m_hProcess = nullptr;
    return nullptr;
}

uint32_t OsThreadProcStart(void *a_pvArg)
{
    if (!a_pvArg)
    {
        OS_REPORT(OS_LOG_ERROR, "a_pvArg is NULL...");
        return 0;
    }
    COsThread *posthread = static_cast<COsThread *>(a_pvArg);
    // The procedure's return value becomes the system thread's exit code. A null argument gives 0
    // without any procedure being called.
    return posthread->m_posthreadimpl->pod.m_pfnProc(posthread);
}

bool OsThreadExists(uint32_t a_ulThreadId)
{
    return OsPlatThreadExists(a_ulThreadId);
}

uint32_t OsThreadGetProcessId()
{
    return OsPlatProcessId();
}

uint32_t OsThreadGetCurrentId()
{
    return OsPlatThreadId();
}

void OsThreadBreak()
{
    OsPlatThreadBreak();
}

EOSSTS OsThreadNotSupported()
{
    OS_REPORT(OS_LOG_FAULT, "not supported!!!");
    return OS_STS_FAILURE;
}
