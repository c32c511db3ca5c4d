// Heaps and pages on Windows: the global heap, virtual memory and file mappings.
#include "osplat_mem.h"

#include <windows.h>

void *OsPlatGlobalAlloc(size_t a_sizetSize, bool a_bMoveable)
{
    return GlobalAlloc((a_bMoveable ? GMEM_MOVEABLE : GMEM_FIXED) | GMEM_ZEROINIT, a_sizetSize);
}

size_t OsPlatGlobalSize(void *a_hMem) { return a_hMem ? GlobalSize(static_cast<HGLOBAL>(a_hMem)) : 0; }

void OsPlatGlobalFree(void *a_hMem)
{
    if (a_hMem)
        GlobalFree(static_cast<HGLOBAL>(a_hMem));
}

void *OsPlatGlobalLock(void *a_hMem) { return a_hMem ? GlobalLock(static_cast<HGLOBAL>(a_hMem)) : nullptr; }

void OsPlatGlobalUnlock(void *a_hMem)
{
    if (a_hMem)
        GlobalUnlock(static_cast<HGLOBAL>(a_hMem));
}

void *OsPlatPageAlloc(size_t a_sizetSize, size_t *a_psizetRegion)
{
    if (a_sizetSize == 0)
        return nullptr;
    void *pv = VirtualAlloc(nullptr, a_sizetSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!pv)
        return nullptr;
    MEMORY_BASIC_INFORMATION mbi;
    size_t sizetRegion = a_sizetSize;
    if (VirtualQuery(pv, &mbi, sizeof(mbi)) == sizeof(mbi))
        sizetRegion = mbi.RegionSize;
    if (a_psizetRegion)
        *a_psizetRegion = sizetRegion;
    return pv;
}

void OsPlatPageFree(void *a_pvMem, size_t)
{
    if (a_pvMem)
        VirtualFree(a_pvMem, 0, MEM_RELEASE);
}

bool OsPlatHeapValidate() { return HeapValidate(GetProcessHeap(), 0, nullptr) != 0; }

uint32_t OsPlatMemGranularity()
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return si.dwAllocationGranularity;
}

void OsPlatMemUnmapView(void *a_pvBase, size_t)
{
    if (a_pvBase)
        UnmapViewOfFile(a_pvBase);
}

void OsPlatMemCloseHandle(void *a_hHandle)
{
    if (a_hHandle && a_hHandle != INVALID_HANDLE_VALUE)
        CloseHandle(a_hHandle);
}
