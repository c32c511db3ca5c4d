// Spin lock on a 32-bit word: 0 free, 1 held. No owner, no re-entry, no time-out.
#ifndef OS_COSSYNC_H
#define OS_COSSYNC_H

#include "os_cosglobal.h"

void OsSyncSpinLock(volatile uint32_t *a_pulWord);
void OsSyncSpinUnlock(volatile uint32_t *a_pulWord);

#endif
