// Spin lock on a 32-bit word: 0 free, 1 held. No owner, no re-entry, no time-out.
//
// Atomics: the layer's own variables are std::atomic. Words whose place is fixed by a
// record or a shared table (a lock word, a state byte in a mapping) cannot be, and are
// reached only through the functions here.
#ifndef OS_COSSYNC_H
#define OS_COSSYNC_H

#include "os_cosglobal.h"

// Takes the lock; yields the rest of the time slice after each failed try. A null word
// is no lock. While a thread holds locks, a forced end of it waits for the last release.
void OsSyncSpinLock(volatile uint32_t *a_pulWord);
// Releases a lock taken with OsSyncSpinLock; a null word is ignored.
void OsSyncSpinUnlock(volatile uint32_t *a_pulWord);

// The value of a fixed-layout word; no ordering with other memory.
template <class T>
inline T OsSyncLoadRelaxed(const volatile T *a_pt)
{
    return __atomic_load_n(a_pt, __ATOMIC_RELAXED);
}

#endif
