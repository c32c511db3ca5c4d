// Platform interface: auto-reset events, watched processes and the wait for any of them.
#ifndef OSPLAT_EVENT_H
#define OSPLAT_EVENT_H

#include "osplat_access.h"
#include "osplat_types.h"

// An event or a watched process; null is none. Windows: the object's handle. POSIX: an
// eventfd (unnamed event), a FIFO in the machine's event directory (named event) or a
// pidfd (process).
typedef void *OSPLATHANDLE;

// The most handles one wait takes.
constexpr size_t OSPLAT_WAIT_MAX = 9;
// Waits without end.
constexpr uint32_t OSPLAT_WAIT_INFINITE = 0xFFFFFFFFu;

// Creates an auto-reset event, not set. Unnamed without a name; with one, the machine-wide
// event of that name, used as it is when it exists already (*a_pbExisted tells which).
// Null on failure, the system's error left as the last error. A name that would not stay
// one name in the machine's namespace is refused.
OSPLATHANDLE OsPlatEventCreate(const char *a_szName, bool *a_pbExisted);

// Opens the named event only when it exists; null (last error "not found") otherwise.
OSPLATHANDLE OsPlatEventOpen(const char *a_szName);

// Set: the event stays set (once, however often it is set) until a waiter takes it or
// Reset clears it. False when the system refused.
bool OsPlatEventSet(OSPLATHANDLE a_hEvent);
void OsPlatEventReset(OSPLATHANDLE a_hEvent);

// Closes an event or a process handle; null is skipped. A named event goes away with its
// last holder.
void OsPlatEventClose(OSPLATHANDLE a_hHandle);

// Opens a process to wait for its end; null on failure (last error set).
OSPLATHANDLE OsPlatProcessOpen(uint32_t a_ulProcessId);

// Lets every local user (Win32: Everyone and built-in Users; POSIX: all users) use the
// object with the given access mask. The step that failed, *a_pulError its system code.
EOSPLATGRANT OsPlatEventGrantAll(OSPLATHANDLE a_hHandle, uint32_t a_ulAccess, uint32_t *a_pulError);

enum EOSPLATWAIT : uint32_t
{
    OSPLAT_WAIT_SIGNALLED = 0, // *a_psizetIndex woke it; an event's setting was taken
    OSPLAT_WAIT_ABANDONED = 1,
    OSPLAT_WAIT_TIMEDOUT = 2,
    OSPLAT_WAIT_FAILED = 3     // *a_pulResult holds the system's answer
};

// Waits until one of the handles is signalled or the time is up. When several are, the
// first in the list wins. An event that wakes the wait is reset by it (one waiter only).
EOSPLATWAIT OsPlatWaitAny(const OSPLATHANDLE *a_ahHandle, size_t a_sizetCount, uint32_t a_ulMilliseconds,
                          size_t *a_psizetIndex, uint32_t *a_pulResult);

#endif
