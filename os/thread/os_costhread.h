// Worker threads paired with an event and a request word, forced to stop after a grace
// period; and one child program started without waiting.
#ifndef OS_COSTHREAD_H
#define OS_COSTHREAD_H

#include "os_cosglobal.h"
#include "osplat_thread.h"

class COsThread;
struct COsThreadImpl;

// A thread procedure: gets its COsThread, returns the thread's exit code.
typedef uint32_t (*OSTHREADPROC)(COsThread *a_posthread);

// Thread states and requests.
constexpr int32_t OS_THREADSTATE_RUNNING = 1;
constexpr int32_t OS_THREADSTATE_STOPPED = 3;
constexpr int32_t OS_THREADREQUEST_NONE = 1;
constexpr int32_t OS_THREADREQUEST_STOP = 2;
// GetStatus.
constexpr int32_t OS_THREADSTATUS_ENDED = 1;
constexpr int32_t OS_THREADSTATUS_ALIVE = 2;
// Further arguments Spawn passes after the first.
constexpr int OS_THREAD_SPAWNARGS = 8;

class COsThread
{
public:
    COsThread();
    ~COsThread();
    COsThread(const COsThread &) = delete;
    COsThread &operator=(const COsThread &) = delete;

    // 0 started; 3 null procedure; 1 already running or the system refused.
    EOSSTS Start(const char *a_szName, OSTHREADPROC a_osthreadproc, void *a_pvArg);
    // Asks the thread to end and waits for it; ends it by force after 5,000 ms. 0.
    EOSSTS Stop();
    // On the object's own thread: resets the object and ends the thread.
    void Exit();
    void *GetUserData();
    // The pending request, reset to "none".
    int32_t TakeRequest();
    // 0 posted; 1 not running; 4 another request is pending.
    EOSSTS SetRequest(int32_t a_lRequest, int32_t a_bSignal);
    // Sets (non-zero) or resets (0) the event.
    void Signal(int32_t a_bSet);
    // 0 the event was set (it is reset again); 5 time-out; 1 failure.
    EOSSTS Wait(int32_t a_lMilliseconds);
    uint32_t GetThreadId();
    int32_t GetState();
    int32_t GetStatus();
    int32_t GetUserValue();
    void SetUserValue(int32_t a_lValue);
    // Starts a_szProgram (no path search) with the argument vector a_szArg0 and up to
    // 8 further texts, up to the first null, without waiting. 0 started, else 1.
    EOSSTS Spawn(const char *a_szProgram, const char *a_szArg0, ...);
    // The program Spawn started while it runs; null once it has ended (it is then reaped).
    OSPLATPROCESS GetSpawned();

    COsThreadImpl *m_posthreadimpl;
};

// The system thread's entry; its argument is the COsThread.
uint32_t OsThreadProcStart(void *a_pvArg);
// True while a thread of this process with that id runs.
bool OsThreadExists(uint32_t a_ulThreadId);
uint32_t OsThreadGetProcessId();
uint32_t OsThreadGetCurrentId();
// Breaks into an attached debugger.
void OsThreadBreak();
// Reports "not supported!!!" at level 64; 1.
EOSSTS OsThreadNotSupported();

#endif
