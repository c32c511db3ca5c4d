// Spin lock on a 32-bit word.
#include "os_cossync.h"

#include "osplat.h"

namespace
{

bool TryLock(volatile uint32_t *a_pulWord)
{
    uint32_t ulFree = 0;
    return __atomic_compare_exchange_n(a_pulWord, &ulFree, 1u, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

} // namespace

void OsSyncSpinLock(volatile uint32_t *a_pulWord)
{
    if (!a_pulWord)
        return;
    // Held locks put off a forced end of this thread until the last is released.
    OsPlatThreadEnterLock();
    // Waiters read before trying again, so they do not keep the line busy with writes.
    while (!TryLock(a_pulWord))
    {
        do
            OsPlatYield();
        while (OsSyncLoadRelaxed(a_pulWord) != 0);
    }
}

void OsSyncSpinUnlock(volatile uint32_t *a_pulWord)
{
    if (!a_pulWord)
        return;
    __atomic_store_n(a_pulWord, 0u, __ATOMIC_RELEASE);
    OsPlatThreadLeaveLock();
}
