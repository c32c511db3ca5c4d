// Threads, the worker's event and child processes on Win32.
//
// Forced end: the thread is suspended and ended with TerminateThread only while it
// holds no lock of the layer; otherwise it is resumed and ends itself as it releases
// the last one (OsPlatThreadLeaveLock), so no such lock is left held. The thread's
// start and end (the C library's thread data, the loader's detach calls) count as
// such a lock.
#include "osplat_thread.h"

#include <atomic>
#include <new>
#include <process.h>
#include <string>
#include <windows.h>

struct OsPlatThread
{
    HANDLE hthread;
    OSPLATTHREADPROC pfnProc;
    void *pvArg;
    std::atomic<int> iRefs{2};            // the handle and the running thread
    std::atomic<bool> bThreadRef{true};   // the running thread's reference not yet dropped
    std::atomic<int> iLockDepth{1};       // 1 until the procedure runs
    std::atomic<bool> bStop{false};
};

namespace
{

thread_local OsPlatThread *t_pthread = nullptr;

void Release(OsPlatThread *a_p)
{
    if (a_p->iRefs.fetch_sub(1) == 1)
        delete a_p;
}

// The running thread's reference, dropped once: by the thread as it ends, or by
// whoever terminated it.
void ReleaseThreadRef(OsPlatThread *a_p)
{
    if (a_p->bThreadRef.exchange(false))
        Release(a_p);
}

[[noreturn]] void EndSelf(OsPlatThread *a_p, uint32_t a_ulExitCode)
{
    a_p->iLockDepth.fetch_add(1);
    t_pthread = nullptr;
    ReleaseThreadRef(a_p);
    _endthreadex(a_ulExitCode);
    for (;;)
    {
    }
}

unsigned __stdcall Wrapper(void *a_pv)
{
    OsPlatThread *p = static_cast<OsPlatThread *>(a_pv);
    t_pthread = p;
    OsPlatThreadLeaveLock();
    unsigned uExit = p->pfnProc(p->pvArg);
    p->iLockDepth.fetch_add(1);
    t_pthread = nullptr;
    ReleaseThreadRef(p);
    return uExit;
}

} // namespace

OSPLATTHREAD OsPlatThreadStart(OSPLATTHREADPROC a_pfnProc, void *a_pvArg, uint32_t *a_pulThreadId)
{
    OsPlatThread *p = new (std::nothrow) OsPlatThread;
    if (!p)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    p->pfnProc = a_pfnProc;
    p->pvArg = a_pvArg;
    unsigned uThreadId = 0;
    // Suspended until the record is complete: the thread reads hthread.
    uintptr_t uiptr = _beginthreadex(nullptr, 0, Wrapper, p, CREATE_SUSPENDED, &uThreadId);
    if (uiptr == 0)
    {
        delete p;
        return nullptr;
    }
    p->hthread = reinterpret_cast<HANDLE>(uiptr);
    if (a_pulThreadId)
        *a_pulThreadId = uThreadId;
    return p;
}

void OsPlatThreadResume(OSPLATTHREAD a_hthread)
{
    if (a_hthread)
        ResumeThread(a_hthread->hthread);
}

bool OsPlatThreadRunning(OSPLATTHREAD a_hthread)
{
    return a_hthread && WaitForSingleObject(a_hthread->hthread, 0) == WAIT_TIMEOUT;
}

bool OsPlatThreadTerminate(OSPLATTHREAD a_hthread, uint32_t a_ulMilliseconds)
{
    if (!a_hthread)
        return false;
    a_hthread->bStop.store(true);
    ULONGLONG ullDeadline = GetTickCount64() + a_ulMilliseconds;
    for (;;)
    {
        if (WaitForSingleObject(a_hthread->hthread, 0) != WAIT_TIMEOUT)
            return true;
        if (SuspendThread(a_hthread->hthread) != static_cast<DWORD>(-1))
        {
            // SuspendThread returns before the thread stops; reading its context waits
            // until it has, so the lock depth read next is the one it stopped with.
            CONTEXT context;
            context.ContextFlags = CONTEXT_CONTROL;
            bool bFree = GetThreadContext(a_hthread->hthread, &context) && a_hthread->iLockDepth.load() == 0;
            if (bFree && TerminateThread(a_hthread->hthread, 0))
            {
                ReleaseThreadRef(a_hthread);
                WaitForSingleObject(a_hthread->hthread, a_ulMilliseconds);
                return true;
            }
            ResumeThread(a_hthread->hthread);
        }
        if (GetTickCount64() >= ullDeadline)
            return WaitForSingleObject(a_hthread->hthread, 0) != WAIT_TIMEOUT;
        Sleep(1);
    }
}

void OsPlatThreadClose(OSPLATTHREAD a_hthread)
{
    if (!a_hthread)
        return;
    CloseHandle(a_hthread->hthread);
    Release(a_hthread);
}

void OsPlatThreadExit(uint32_t a_ulExitCode)
{
    OsPlatThread *p = t_pthread;
    if (p)
        EndSelf(p, a_ulExitCode);
    _endthreadex(a_ulExitCode);
    for (;;)
    {
    }
}

// Both keep the thread's last error: the thread-local lookup (TlsGetValue) clears it,
// and locks are taken between a failed call and the report of its cause.
void OsPlatThreadEnterLock()
{
    DWORD dwError = GetLastError();
    if (OsPlatThread *p = t_pthread)
        p->iLockDepth.fetch_add(1);
    SetLastError(dwError);
}

void OsPlatThreadLeaveLock()
{
    DWORD dwError = GetLastError();
    OsPlatThread *p = t_pthread;
    if (p && p->iLockDepth.fetch_sub(1) == 1 && p->bStop.load())
        EndSelf(p, 0);
    SetLastError(dwError);
}

bool OsPlatThreadExists(uint32_t a_ulThreadId)
{
    DWORD dwError = GetLastError();
    HANDLE hthread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, a_ulThreadId);
    bool bAlive = false;
    if (hthread)
    {
        // An ended thread stays openable while someone holds a handle to it.
        DWORD dwExit = 0;
        bAlive = GetExitCodeThread(hthread, &dwExit) && dwExit == STILL_ACTIVE;
        CloseHandle(hthread);
    }
    SetLastError(dwError);
    return bAlive;
}

uint32_t OsPlatProcessId()
{
    return GetCurrentProcessId();
}

void OsPlatThreadBreak()
{
    if (IsDebuggerPresent())
        DebugBreak();
}

// ---- The worker's event ----

OSPLATTHREADEVENT OsPlatThreadEventCreate()
{
    return reinterpret_cast<OSPLATTHREADEVENT>(CreateEventA(nullptr, TRUE, FALSE, nullptr));
}

void OsPlatThreadEventSet(OSPLATTHREADEVENT a_hevent)
{
    if (a_hevent)
        SetEvent(reinterpret_cast<HANDLE>(a_hevent));
}

void OsPlatThreadEventReset(OSPLATTHREADEVENT a_hevent)
{
    if (a_hevent)
        ResetEvent(reinterpret_cast<HANDLE>(a_hevent));
}

EOSSTS OsPlatThreadEventWait(OSPLATTHREADEVENT a_hevent, uint32_t a_ulMilliseconds)
{
    if (!a_hevent)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return OS_STS_FAILURE;
    }
    switch (WaitForSingleObject(reinterpret_cast<HANDLE>(a_hevent), a_ulMilliseconds))
    {
    case WAIT_OBJECT_0:
        return OS_STS_SUCCESS;
    case WAIT_TIMEOUT:
        return OS_STS_TIMEOUT;
    default:
        return OS_STS_FAILURE;
    }
}

void OsPlatThreadEventClose(OSPLATTHREADEVENT a_hevent)
{
    if (a_hevent)
        CloseHandle(reinterpret_cast<HANDLE>(a_hevent));
}

// ---- Child processes ----

namespace
{

// Appends one argument so that the C runtime's parser gives it back byte for byte:
// quoted when it is empty or holds blanks or quotes; backslashes are literal except
// before a quote, where they are doubled.
void AppendQuoted(std::string *a_pstr, const char *a_szArg)
{
    std::string strArg(a_szArg);
    if (!strArg.empty() && strArg.find_first_of(" \t\n\v\"") == std::string::npos)
    {
        *a_pstr += strArg;
        return;
    }
    *a_pstr += '"';
    size_t sizetSlashes = 0;
    for (char ch : strArg)
    {
        if (ch == '\\')
        {
            ++sizetSlashes;
            continue;
        }
        if (ch == '"')
            a_pstr->append(sizetSlashes * 2 + 1, '\\');
        else
            a_pstr->append(sizetSlashes, '\\');
        sizetSlashes = 0;
        *a_pstr += ch;
    }
    a_pstr->append(sizetSlashes * 2, '\\');
    *a_pstr += '"';
}

} // namespace

OSPLATPROCESS OsPlatProcessSpawn(const char *a_szPath, const char *const *a_pszArgv)
{
    if (!a_szPath || !a_pszArgv)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string strCommand;
    for (const char *const *psz = a_pszArgv; *psz; ++psz)
    {
        if (psz != a_pszArgv)
            strCommand += ' ';
        AppendQuoted(&strCommand, *psz);
    }
    STARTUPINFOA startupinfo = {};
    startupinfo.cb = sizeof(startupinfo);
    PROCESS_INFORMATION processinformation = {};
    // The application name is given, so nothing is searched along the path.
    if (!CreateProcessA(a_szPath, &strCommand[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startupinfo,
                        &processinformation))
        return nullptr;
    CloseHandle(processinformation.hThread);
    return reinterpret_cast<OSPLATPROCESS>(processinformation.hProcess);
}

bool OsPlatProcessRunning(OSPLATPROCESS a_hprocess)
{
    return a_hprocess && WaitForSingleObject(reinterpret_cast<HANDLE>(a_hprocess), 0) == WAIT_TIMEOUT;
}

uint32_t OsPlatProcessGetId(OSPLATPROCESS a_hprocess)
{
    return a_hprocess ? GetProcessId(reinterpret_cast<HANDLE>(a_hprocess)) : 0;
}

void OsPlatProcessClose(OSPLATPROCESS a_hprocess)
{
    if (a_hprocess)
        CloseHandle(reinterpret_cast<HANDLE>(a_hprocess));
}
