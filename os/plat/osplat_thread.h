// Platform interface: threads, the event a worker sleeps on, child processes, and
// thread liveness (also asked by the log to reuse the slots of ended threads).
#ifndef OSPLAT_THREAD_H
#define OSPLAT_THREAD_H

#include "osplat_types.h"

// ---- Threads ----

// A thread started here. The handle and the running thread each keep the record
// alive, so either side may let go first.
typedef struct OsPlatThread *OSPLATTHREAD;
typedef uint32_t (*OSPLATTHREADPROC)(void *a_pvArg);

// Makes a thread, with the default stack, that runs a_pfnProc(a_pvArg) once
// OsPlatThreadResume lets it go, so the caller can record its handle and id first.
// Null on failure (the system's error stays the last error); else *a_pulThreadId is
// its id.
OSPLATTHREAD OsPlatThreadStart(OSPLATTHREADPROC a_pfnProc, void *a_pvArg, uint32_t *a_pulThreadId);
void OsPlatThreadResume(OSPLATTHREAD a_hthread);
// True while the thread has not ended. Unlike a look at the exit code, a thread that
// returned 259 (the system's "still active") is not taken for a running one.
bool OsPlatThreadRunning(OSPLATTHREAD a_hthread);
// Ends the thread without its cooperation, where it stands: the destructors of its
// frames do not run. A thread that holds one of the layer's locks (between
// OsPlatThreadEnterLock and OsPlatThreadLeaveLock) ends only as it releases the last
// one, so no such lock is ever left held. Locks outside the layer (a mutex of the
// procedure, the C library's inside malloc or stdio) can be left held, as with any
// forced end of a thread. Waits up to a_ulMilliseconds for the end; false if it did
// not come (the thread then ends as it leaves its locks).
bool OsPlatThreadTerminate(OSPLATTHREAD a_hthread, uint32_t a_ulMilliseconds);
// Lets go of the handle. An ended thread is reaped (joined, its handle closed); one
// that still runs goes on detached and releases itself when it ends. May be called
// by the thread itself.
void OsPlatThreadClose(OSPLATTHREAD a_hthread);
// Ends the calling thread where it stands (its frames' destructors do not run).
[[noreturn]] void OsPlatThreadExit(uint32_t a_ulExitCode);

// Brackets a lock of the layer held by the calling thread (the spin lock takes it):
// a forced end waits for the matching leave. Nestable; costs two thread-local steps.
void OsPlatThreadEnterLock();
void OsPlatThreadLeaveLock();

// Whether a thread of this process with this id is still running.
bool OsPlatThreadExists(uint32_t a_ulThreadId);
uint32_t OsPlatProcessId();
// Breaks into an attached debugger; nothing when none is attached (a break without
// one would end the process).
void OsPlatThreadBreak();

// ---- The manual-reset event a worker sleeps on (unnamed, this process only) ----

typedef struct OsPlatThreadEvent *OSPLATTHREADEVENT;

// Not set when made; null on failure.
OSPLATTHREADEVENT OsPlatThreadEventCreate();
void OsPlatThreadEventSet(OSPLATTHREADEVENT a_hevent);
void OsPlatThreadEventReset(OSPLATTHREADEVENT a_hevent);
// Waits until the event is set, leaving it set. 0 set, 5 time-out, 1 failure (the
// system's error stays the last error). 0xFFFFFFFF waits without limit.
EOSSTS OsPlatThreadEventWait(OSPLATTHREADEVENT a_hevent, uint32_t a_ulMilliseconds);
void OsPlatThreadEventClose(OSPLATTHREADEVENT a_hevent);

// ---- Child processes ----

typedef struct OsPlatProcess *OSPLATPROCESS;

// Starts the program at a_szPath (the layer's form; no search along the path) with the
// argument vector a_pszArgv (its first element is the child's argv[0]; null-terminated),
// passed byte for byte and never through a shell, with this process's environment.
// Does not wait. Null on failure.
OSPLATPROCESS OsPlatProcessSpawn(const char *a_szPath, const char *const *a_pszArgv);
// True while the program runs; an ended one is reaped here (no zombie is left).
bool OsPlatProcessRunning(OSPLATPROCESS a_hprocess);
// The system's process id.
uint32_t OsPlatProcessGetId(OSPLATPROCESS a_hprocess);
// Lets go of the handle; a program that still runs is reaped when it ends.
void OsPlatProcessClose(OSPLATPROCESS a_hprocess);

#endif
