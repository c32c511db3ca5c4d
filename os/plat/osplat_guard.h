// Platform interface: a call guarded against hardware faults.
#ifndef OSPLAT_GUARD_H
#define OSPLAT_GUARD_H

#include "osplat_types.h"

// Runs a_pfn(a_pvContext) and catches a fault raised inside it on this thread (an
// access violation, bus error, arithmetic or illegal-instruction fault): false when
// one was caught, true when the call returned. What the call did before the fault
// stays done. Guards nest; a fault outside any guard takes its usual course.
bool OsPlatGuardedCall(void (*a_pfn)(void *), void *a_pvContext);

#endif
