// Heaps and pages on POSIX: the global heap is malloc behind a small header, pages
// are anonymous mappings.
#include "osplat_mem.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace
{

// Keeps the size the block was asked with; its own size keeps malloc's alignment.
struct alignas(std::max_align_t) GlobalHeader
{
    size_t sizetSize;
};

size_t PageSize()
{
    long lPage = sysconf(_SC_PAGESIZE);
    return lPage > 0 ? static_cast<size_t>(lPage) : 4096;
}

} // namespace

void *OsPlatGlobalAlloc(size_t a_sizetSize, bool)
{
    if (a_sizetSize > SIZE_MAX - sizeof(GlobalHeader))
        return nullptr;
    GlobalHeader *phdr = static_cast<GlobalHeader *>(calloc(1, sizeof(GlobalHeader) + a_sizetSize));
    if (!phdr)
        return nullptr;
    phdr->sizetSize = a_sizetSize;
    return phdr + 1;
}

size_t OsPlatGlobalSize(void *a_hMem)
{
    return a_hMem ? (static_cast<GlobalHeader *>(a_hMem) - 1)->sizetSize : 0;
}

void OsPlatGlobalFree(void *a_hMem)
{
    if (a_hMem)
        free(static_cast<GlobalHeader *>(a_hMem) - 1);
}

// Blocks never move here, so a moveable block locks to its own address.
void *OsPlatGlobalLock(void *a_hMem) { return a_hMem; }

void OsPlatGlobalUnlock(void *) {}

void *OsPlatPageAlloc(size_t a_sizetSize, size_t *a_psizetRegion)
{
    size_t sizetPage = PageSize();
    if (a_sizetSize == 0 || a_sizetSize > SIZE_MAX - sizetPage)
        return nullptr;
    size_t sizetRegion = (a_sizetSize + sizetPage - 1) / sizetPage * sizetPage;
    void *pv = mmap(nullptr, sizetRegion, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pv == MAP_FAILED)
        return nullptr;
    if (a_psizetRegion)
        *a_psizetRegion = sizetRegion;
    return pv;
}

void OsPlatPageFree(void *a_pvMem, size_t a_sizetRegion)
{
    if (a_pvMem && a_sizetRegion)
        munmap(a_pvMem, a_sizetRegion);
}

// glibc offers no walk of its heap; damage shows up when it aborts instead.
bool OsPlatHeapValidate() { return true; }

uint32_t OsPlatMemGranularity() { return static_cast<uint32_t>(PageSize()); }

void OsPlatMemUnmapView(void *a_pvBase, size_t a_sizetLength)
{
    if (a_pvBase && a_sizetLength)
        munmap(a_pvBase, a_sizetLength);
}

// A descriptor is kept in a handle as its value plus one, so that 0 means none.
void OsPlatMemCloseHandle(void *a_hHandle)
{
    intptr_t iHandle = reinterpret_cast<intptr_t>(a_hHandle);
    if (iHandle > 0)
        close(static_cast<int>(iHandle - 1));
}
