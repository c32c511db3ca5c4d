// Platform interface: mem. Heaps, pages and the release of mapped views.
#ifndef OSPLAT_MEM_H
#define OSPLAT_MEM_H

#include "os_cosglobal.h"

// Global heap. Blocks are zero-filled. A moveable block is known by a handle that
// Lock turns into its address; a fixed block's handle is its address.
void *OsPlatGlobalAlloc(size_t a_sizetSize, bool a_bMoveable);
size_t OsPlatGlobalSize(void *a_hMem);
void OsPlatGlobalFree(void *a_hMem);
void *OsPlatGlobalLock(void *a_hMem);
void OsPlatGlobalUnlock(void *a_hMem);

// Committed read/write pages at an address the system picks, zero-filled.
// *a_psizetRegion receives the size of the region (whole pages).
void *OsPlatPageAlloc(size_t a_sizetSize, size_t *a_psizetRegion);
void OsPlatPageFree(void *a_pvMem, size_t a_sizetRegion);

// True while the process heap looks sound.
bool OsPlatHeapValidate();

// The granularity at which the system places allocations and views.
uint32_t OsPlatMemGranularity();

// Unmap a view that starts at a_pvBase (granularity-aligned) and spans a_sizetLength
// bytes; close one handle of a mapping. Null handles are skipped.
void OsPlatMemUnmapView(void *a_pvBase, size_t a_sizetLength);
void OsPlatMemCloseHandle(void *a_hHandle);

#endif
