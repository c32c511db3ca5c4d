// Spin lock on a 32-bit word: the contended path.
#include "os_cossync.h"

#include "osplat.h"

void OsSyncSpinWait(volatile uint32_t *a_pulWord)
{
    // Read before trying again, so waiters do not keep the line busy with writes.
    do
        OsPlatYield();
    while (OsSyncLoadRelaxed(a_pulWord) != 0 || !OsSyncSpinTry(a_pulWord));
}
