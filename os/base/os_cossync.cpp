// Spin lock on a 32-bit word.
#include "os_cossync.h"

#include "osplat.h"

void OsSyncSpinLock(volatile uint32_t *a_pulWord)
{
    if (!a_pulWord)
        return;
    // Held locks put off a forced end of this thread until the last is released.
    OsPlatThreadEnterLock();
    // Give up the rest of the time slice after every failed try.
    while (OsPlatAtomicCompareExchange(a_pulWord, 1, 0) != 0)
        OsPlatYield();
}

void OsSyncSpinUnlock(volatile uint32_t *a_pulWord)
{
    if (!a_pulWord)
        return;
    OsPlatAtomicStore(a_pulWord, 0);
    OsPlatThreadLeaveLock();
}
