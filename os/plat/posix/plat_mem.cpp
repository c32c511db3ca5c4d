// Heaps and pages on POSIX: the global heap is malloc behind a small header, pages
// are anonymous mappings.
#include "osplat_mem.h"

#include "osplat_env.h"
#include "osplat_sys.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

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

// Views are placed at page boundaries: mmap needs no more, and a 64 KiB rule would only
// make every mapped file and view larger than it need be.
uint32_t OsPlatMemGranularity() { return static_cast<uint32_t>(PageSize()); }

// ---- Diagnostics ----

namespace
{

// A value of /proc/meminfo in bytes; false when the key is missing.
bool MemInfo(const char *a_szKey, uint64_t *a_pullBytes)
{
    FILE *pfile = fopen("/proc/meminfo", "re");
    if (!pfile)
        return false;
    char szLine[256];
    size_t sizetKey = strlen(a_szKey);
    bool bFound = false;
    while (!bFound && fgets(szLine, sizeof(szLine), pfile))
    {
        if (strncmp(szLine, a_szKey, sizetKey) == 0 && szLine[sizetKey] == ':')
        {
            *a_pullBytes = strtoull(szLine + sizetKey + 1, nullptr, 10) * 1024;
            bFound = true;
        }
    }
    fclose(pfile);
    return bFound;
}

// One line of /proc/self/maps.
struct MapRegion
{
    uintptr_t uiStart;
    uintptr_t uiEnd;
    char szPerms[8];
    bool bFile; // backed by a file rather than anonymous memory
};

bool ParseRegion(const char *a_szLine, MapRegion *a_pmapregion)
{
    unsigned long ulStart = 0;
    unsigned long ulEnd = 0;
    unsigned long ulInode = 0;
    char szPerms[8] = "";
    char szDev[32] = "";
    unsigned long ulOffset = 0;
    if (sscanf(a_szLine, "%lx-%lx %7s %lx %31s %lu", &ulStart, &ulEnd, szPerms, &ulOffset, szDev, &ulInode) != 6)
        return false;
    a_pmapregion->uiStart = ulStart;
    a_pmapregion->uiEnd = ulEnd;
    memcpy(a_pmapregion->szPerms, szPerms, sizeof(szPerms));
    a_pmapregion->bFile = ulInode != 0;
    return true;
}

// Every mapping of the process; false when the list cannot be read.
bool ReadRegions(std::vector<MapRegion> *a_pvecregion)
{
    FILE *pfileMaps = fopen("/proc/self/maps", "re");
    if (!pfileMaps)
        return false;
    char szLine[4096 + 128];
    while (fgets(szLine, sizeof(szLine), pfileMaps))
    {
        MapRegion mapregion;
        if (ParseRegion(szLine, &mapregion))
            a_pvecregion->push_back(mapregion);
        // A path longer than the line buffer: skip the rest of it.
        if (!strchr(szLine, '\n'))
        {
            int ch;
            while ((ch = fgetc(pfileMaps)) != EOF && ch != '\n')
            {
            }
        }
    }
    fclose(pfileMaps);
    return true;
}

// The protection value of the Windows working-set entry that matches the region.
uint64_t Protection(const MapRegion &a_mapregion)
{
    bool bRead = a_mapregion.szPerms[0] == 'r';
    bool bWrite = a_mapregion.szPerms[1] == 'w';
    bool bExec = a_mapregion.szPerms[2] == 'x';
    bool bPrivate = a_mapregion.szPerms[3] == 'p';
    if (!bRead && !bWrite && !bExec)
        return 17; // no access: the guard page of a stack
    if (bExec)
        return bWrite ? 6 : 3;
    if (bWrite)
        return (bPrivate && a_mapregion.bFile) ? 5 : 4; // private file pages are copied on write
    return 1;
}

constexpr size_t s_sizetChunkPages = 1 << 20;
constexpr size_t s_sizetWindowPages = 512;
constexpr uint64_t s_ullPresent = 1ull << 63;
constexpr uint64_t s_ullExclusive = 1ull << 56;

} // namespace

void OsPlatMemGetStatus(OsPlatMemStatus *a_posplatmemstatus)
{
    if (!a_posplatmemstatus)
        return;
    memset(a_posplatmemstatus, 0, sizeof(*a_posplatmemstatus));
    OsPlatSysMemory osplatsysmemory;
    OsPlatSysGetMemory(&osplatsysmemory);
    a_posplatmemstatus->ulMemoryLoad = osplatsysmemory.ulMemoryLoad;
    a_posplatmemstatus->ullTotalPhys = osplatsysmemory.ullTotalPhys;
    a_posplatmemstatus->ullAvailPhys = osplatsysmemory.ullAvailPhys;
    a_posplatmemstatus->ullTotalVirtual = osplatsysmemory.ullTotalVirtual;
    a_posplatmemstatus->ullAvailVirtual = osplatsysmemory.ullAvailVirtual;
    // The page file's figures are the commit limit and what is left of it.
    uint64_t ullLimit = 0;
    uint64_t ullCommitted = 0;
    if (MemInfo("CommitLimit", &ullLimit))
    {
        MemInfo("Committed_AS", &ullCommitted);
        a_posplatmemstatus->ullTotalPageFile = ullLimit;
        a_posplatmemstatus->ullAvailPageFile = ullCommitted < ullLimit ? ullLimit - ullCommitted : 0;
    }
}

// The functions are built in here; the library file has no counterpart.
EOSPLATMEMDIAG OsPlatMemDiagOpen(const char *, OsPlatMemDiag *a_posplatmemdiag)
{
    if (!a_posplatmemdiag)
        return OSPLAT_MEMDIAG_NOLIBRARY;
    memset(a_posplatmemdiag, 0, sizeof(*a_posplatmemdiag));
    return access("/proc/self/maps", R_OK) == 0 ? OSPLAT_MEMDIAG_READY : OSPLAT_MEMDIAG_NOLIBRARY;
}

void OsPlatMemDiagClose(OsPlatMemDiag *a_posplatmemdiag)
{
    if (a_posplatmemdiag)
        memset(a_posplatmemdiag, 0, sizeof(*a_posplatmemdiag));
}

// Resident pages of every mapping (mincore); a page also mapped elsewhere (pagemap's
// exclusive bit clear) counts as shared by two or more.
EOSSTS OsPlatMemQueryWorkingSet(OsPlatMemDiag *, uint64_t *a_pullList, size_t a_sizetWords)
{
    if (!a_pullList || a_sizetWords == 0)
        return OS_STS_BADARG;
    // Read the list whole first: the walk's own buffers may add mappings.
    std::vector<MapRegion> vecregion;
    if (!ReadRegions(&vecregion))
        return OS_STS_FAILURE;

    int iPagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    const size_t sizetPage = PageSize();
    // Reserved spans can be terabytes (sanitizer shadows): runs of absent pages are
    // skipped a window at a time, and pagemap is read only where pages are present.
    std::vector<unsigned char> vecbyResident(s_sizetChunkPages);
    std::vector<unsigned char> vecbyNone(s_sizetWindowPages);
    uint64_t aullPagemap[s_sizetWindowPages];
    uint64_t ullCount = 0;
    size_t sizetCapacity = a_sizetWords - 1;

    for (const MapRegion &mapregion : vecregion)
    {
        uint64_t ullProtection = Protection(mapregion);
        if (ullProtection == 17)
            continue; // pages nobody may touch are never brought in
        bool bSharedMap = mapregion.szPerms[3] == 's';
        for (uintptr_t uiChunk = mapregion.uiStart; uiChunk < mapregion.uiEnd;)
        {
            size_t sizetPages = (mapregion.uiEnd - uiChunk) / sizetPage;
            if (sizetPages > s_sizetChunkPages)
                sizetPages = s_sizetChunkPages;
            if (sizetPages == 0)
                break;
            if (mincore(reinterpret_cast<void *>(uiChunk), sizetPages * sizetPage, vecbyResident.data()) != 0)
                break; // gone meanwhile, or not a mapping mincore knows ([vsyscall])
            for (size_t sizetWindow = 0; sizetWindow < sizetPages; sizetWindow += s_sizetWindowPages)
            {
                size_t sizetWindowPages = sizetPages - sizetWindow;
                if (sizetWindowPages > s_sizetWindowPages)
                    sizetWindowPages = s_sizetWindowPages;
                const unsigned char *pbyResident = vecbyResident.data() + sizetWindow;
                if (memcmp(pbyResident, vecbyNone.data(), sizetWindowPages) == 0)
                    continue;
                uintptr_t uiWindow = uiChunk + sizetWindow * sizetPage;
                bool bPagemap = false;
                if (iPagemap >= 0)
                {
                    size_t sizetBytes = sizetWindowPages * sizeof(uint64_t);
                    off_t offset = static_cast<off_t>(uiWindow / sizetPage * sizeof(uint64_t));
                    bPagemap = pread(iPagemap, aullPagemap, sizetBytes, offset) == static_cast<ssize_t>(sizetBytes);
                }
                for (size_t ii = 0; ii < sizetWindowPages; ii++)
                {
                    if (!(pbyResident[ii] & 1))
                        continue;
                    uint64_t ullEntry = (uiWindow + ii * sizetPage) | ullProtection;
                    if (bSharedMap)
                        ullEntry |= 0x100 | 0x20;
                    if (bPagemap && (aullPagemap[ii] & s_ullPresent) && !(aullPagemap[ii] & s_ullExclusive))
                        ullEntry |= 0x100 | 0x40;
                    if (ullCount < sizetCapacity)
                        a_pullList[1 + ullCount] = ullEntry;
                    ullCount++;
                }
            }
            uiChunk += sizetPages * sizetPage;
        }
    }
    if (iPagemap >= 0)
        close(iPagemap);
    a_pullList[0] = ullCount;
    return OS_STS_SUCCESS;
}

namespace
{

struct ModuleWalk
{
    OsPlatMemModule *aosplatmemmodule;
    size_t sizetCapacity;
    size_t sizetPresent;
};

int ModuleCallback(struct dl_phdr_info *a_pinfo, size_t, void *a_pvData)
{
    ModuleWalk *pmodulewalk = static_cast<ModuleWalk *>(a_pvData);
    size_t sizetIndex = pmodulewalk->sizetPresent++;
    if (sizetIndex >= pmodulewalk->sizetCapacity)
        return 0;
    uintptr_t uiLow = UINTPTR_MAX;
    uintptr_t uiHigh = 0;
    for (int ii = 0; ii < a_pinfo->dlpi_phnum; ii++)
    {
        const ElfW(Phdr) &phdr = a_pinfo->dlpi_phdr[ii];
        if (phdr.p_type != PT_LOAD)
            continue;
        if (phdr.p_vaddr < uiLow)
            uiLow = phdr.p_vaddr;
        if (phdr.p_vaddr + phdr.p_memsz > uiHigh)
            uiHigh = phdr.p_vaddr + phdr.p_memsz;
    }
    if (uiLow > uiHigh)
        uiLow = uiHigh = 0;
    uintptr_t uiPage = PageSize();
    uiLow -= uiLow % uiPage;
    OsPlatMemModule *posplatmemmodule = &pmodulewalk->aosplatmemmodule[sizetIndex];
    posplatmemmodule->uiBase = a_pinfo->dlpi_addr + uiLow;
    uint64_t ullSize = uiHigh - uiLow;
    posplatmemmodule->ulSize = ullSize > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(ullSize);
    posplatmemmodule->szFile[0] = 0;
    const char *szName = a_pinfo->dlpi_name;
    if (szName && szName[0])
    {
        size_t ii = 0;
        for (; szName[ii] && ii + 1 < sizeof(posplatmemmodule->szFile); ii++)
            posplatmemmodule->szFile[ii] = szName[ii] == '/' ? '\\' : szName[ii];
        posplatmemmodule->szFile[ii] = 0;
    }
    else if (sizetIndex == 0)
        OsPlatGetModuleFileName(nullptr, posplatmemmodule->szFile, sizeof(posplatmemmodule->szFile));
    return 0;
}

} // namespace

EOSSTS OsPlatMemEnumModules(OsPlatMemDiag *, OsPlatMemModule *a_aosplatmemmodule, size_t a_sizetCapacity,
                            size_t *a_psizetPresent)
{
    if (!a_aosplatmemmodule || !a_psizetPresent)
        return OS_STS_BADARG;
    ModuleWalk modulewalk = {a_aosplatmemmodule, a_sizetCapacity, 0};
    dl_iterate_phdr(ModuleCallback, &modulewalk);
    *a_psizetPresent = modulewalk.sizetPresent;
    return modulewalk.sizetPresent ? OS_STS_SUCCESS : OS_STS_FAILURE;
}

EOSSTS OsPlatPageQuery(void *a_pvMem, size_t a_sizetSpan, void **a_ppvBase, size_t *a_psizetRegion)
{
    size_t sizetPage = PageSize();
    uintptr_t uiMem = reinterpret_cast<uintptr_t>(a_pvMem);
    if (!a_pvMem || !a_sizetSpan || !a_ppvBase || !a_psizetRegion || uiMem % sizetPage)
        return OS_STS_FAILURE;
    size_t sizetRegion = (a_sizetSpan + sizetPage - 1) / sizetPage * sizetPage;
    // mincore refuses (ENOMEM) a range with any unmapped page in it.
    unsigned char abyResident[256];
    for (size_t sizetDone = 0; sizetDone < sizetRegion;)
    {
        size_t sizetStep = sizetRegion - sizetDone;
        if (sizetStep > sizeof(abyResident) * sizetPage)
            sizetStep = sizeof(abyResident) * sizetPage;
        if (mincore(reinterpret_cast<void *>(uiMem + sizetDone), sizetStep, abyResident) != 0)
            return OS_STS_FAILURE;
        sizetDone += sizetStep;
    }
    *a_ppvBase = a_pvMem;
    *a_psizetRegion = sizetRegion;
    return OS_STS_SUCCESS;
}

EOSSTS OsPlatPageProtect(void *a_pvBase, size_t a_sizetRegion, bool a_bReadOnly)
{
    if (!a_pvBase || !a_sizetRegion)
        return OS_STS_FAILURE;
    return mprotect(a_pvBase, a_sizetRegion, a_bReadOnly ? PROT_READ : PROT_READ | PROT_WRITE) == 0 ? OS_STS_SUCCESS
                                                                                                    : OS_STS_FAILURE;
}

// No registry here.
void OsPlatMemFlushRegistry() {}

// Every mounted file system at once.
void OsPlatMemFlushVolumes() { sync(); }

// Give the heap's free tops back, then ask the kernel to reclaim the private pages of
// every writable mapping; the data stays, it is only paged out.
void OsPlatMemTrimWorkingSet()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
#ifdef MADV_PAGEOUT
    std::vector<MapRegion> vecregion;
    if (!ReadRegions(&vecregion))
        return;
    for (const MapRegion &mapregion : vecregion)
        if (mapregion.szPerms[1] == 'w' && mapregion.szPerms[3] == 'p')
            madvise(reinterpret_cast<void *>(mapregion.uiStart), mapregion.uiEnd - mapregion.uiStart, MADV_PAGEOUT);
#endif
}
