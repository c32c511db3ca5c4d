// Platform interface: mem. Heaps and pages; mapped files are in osplat_map.h.
#ifndef OSPLAT_MEM_H
#define OSPLAT_MEM_H

#include "osplat_map.h"
#include "osplat_types.h"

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

// ---- Diagnostics: memory figures, working set, modules, protection, trimming ----

// The system's memory figures as a dump shows them (bytes; load in percent).
struct OsPlatMemStatus
{
    uint32_t ulMemoryLoad;
    uint64_t ullTotalPhys;
    uint64_t ullAvailPhys;
    uint64_t ullTotalPageFile; // the commit limit: memory plus paging space
    uint64_t ullAvailPageFile;
    uint64_t ullTotalVirtual;  // the process's address space
    uint64_t ullAvailVirtual;
    uint64_t ullAvailExtendedVirtual;
};
void OsPlatMemGetStatus(OsPlatMemStatus *a_posplatmemstatus);

// The process-status facility the diagnostics read: psapi.dll on Windows, loaded from
// the given file; on POSIX it is built in (/proc and the dynamic linker) and the file
// name is not used. Kept by the caller, no allocation.
struct OsPlatMemDiag
{
    void *hLibrary;
    void *apfn[4];
};

// What OsPlatMemDiagOpen found missing, in the order it looks.
enum EOSPLATMEMDIAG : uint32_t
{
    OSPLAT_MEMDIAG_READY = 0,
    OSPLAT_MEMDIAG_NOLIBRARY = 1,
    OSPLAT_MEMDIAG_NOQUERYWORKINGSET = 2,
    OSPLAT_MEMDIAG_NOENUMPROCESSMODULES = 3,
    OSPLAT_MEMDIAG_NOGETMODULEINFORMATION = 4
};
// On anything but READY nothing is held.
EOSPLATMEMDIAG OsPlatMemDiagOpen(const char *a_szLibrary, OsPlatMemDiag *a_posplatmemdiag);
void OsPlatMemDiagClose(OsPlatMemDiag *a_posplatmemdiag);

// The working set: a_pullList[0] receives the number of entries the process has, and
// up to a_sizetWords - 1 entries follow it, one word each: the page's address with
// attribute bits in the low 12 (protection 0-4, share count 5-7, shared 8).
// OS_STS_NOFIT: the list was too small and holds only the count; OS_STS_FAILURE: the
// system refused.
EOSSTS OsPlatMemQueryWorkingSet(OsPlatMemDiag *a_posplatmemdiag, uint64_t *a_pullList, size_t a_sizetWords);

struct OsPlatMemModule
{
    uintptr_t uiBase;
    uint32_t ulSize;          // the image's extent in memory
    char szFile[OS_MAX_PATH]; // in the layer's form
};
// The loaded modules, the first a_sizetCapacity of them; *a_psizetPresent receives how
// many there are. OS_STS_FAILURE when the system cannot list them.
EOSSTS OsPlatMemEnumModules(OsPlatMemDiag *a_posplatmemdiag, OsPlatMemModule *a_aosplatmemmodule,
                            size_t a_sizetCapacity, size_t *a_psizetPresent);

// The page region holding a_pvMem from its page on. Windows asks the system; POSIX keeps
// no region records, so the a_sizetSpan bytes the pages were committed with are checked
// to be mapped. OS_STS_FAILURE when they are not.
EOSSTS OsPlatPageQuery(void *a_pvMem, size_t a_sizetSpan, void **a_ppvBase, size_t *a_psizetRegion);
// Read-only or read/write protection for a whole region.
EOSSTS OsPlatPageProtect(void *a_pvBase, size_t a_sizetRegion, bool a_bReadOnly);

// Flush the registry roots (nothing on POSIX), flush every volume, and trim the
// process's working set as far as the system allows.
void OsPlatMemFlushRegistry();
void OsPlatMemFlushVolumes();
void OsPlatMemTrimWorkingSet();

#endif
