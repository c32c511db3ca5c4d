// Heaps and pages on Windows: the global heap and virtual memory.
#include "osplat_mem.h"

#include <windows.h>

#include <psapi.h>

#include <cstring>

// Memory is zero-filled. Fixed memory returns a pointer; moveable memory returns a handle that
// OsPlatGlobalLock turns into a pointer.
void *OsPlatGlobalAlloc(size_t a_sizetSize, bool a_bMoveable)
{
    return GlobalAlloc((a_bMoveable ? GMEM_MOVEABLE : GMEM_FIXED) | GMEM_ZEROINIT, a_sizetSize);
}

// May report more than was asked for, since the heap can round the block up; 0 for null.
size_t OsPlatGlobalSize(void *a_hMem) { return a_hMem ? GlobalSize(static_cast<HGLOBAL>(a_hMem)) : 0; }

void OsPlatGlobalFree(void *a_hMem)
{
    if (a_hMem)
        GlobalFree(static_cast<HGLOBAL>(a_hMem));
}

// Each lock of moveable memory should be paired with OsPlatGlobalUnlock.
void *OsPlatGlobalLock(void *a_hMem) { return a_hMem ? GlobalLock(static_cast<HGLOBAL>(a_hMem)) : nullptr; }

void OsPlatGlobalUnlock(void *a_hMem)
{
    if (a_hMem)
        GlobalUnlock(static_cast<HGLOBAL>(a_hMem));
}

// Reserves and commits in one step; the committed pages read as zero. *a_psizetRegion gets the
// page-rounded size VirtualQuery reports, so 5000 bytes on 4096-byte pages gives 8192. If the
// query fails, the requested size is reported.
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

// MEM_RELEASE frees the whole reservation from its base and needs a size of 0, so the size
// argument is ignored.
void OsPlatPageFree(void *a_pvMem, size_t)
{
    if (a_pvMem)
        VirtualFree(a_pvMem, 0, MEM_RELEASE);
}

// Checks only the process's default heap.
bool OsPlatHeapValidate() { return HeapValidate(GetProcessHeap(), 0, nullptr) != 0; }

// The unit that OsPlatMapView offsets must be multiples of.
uint32_t OsPlatMemGranularity()
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return si.dwAllocationGranularity;
}

// ---- Diagnostics ----

namespace
{

typedef BOOL(WINAPI *PFNQUERYWORKINGSET)(HANDLE, PVOID, DWORD);
typedef BOOL(WINAPI *PFNENUMPROCESSMODULES)(HANDLE, HMODULE *, DWORD, LPDWORD);
typedef BOOL(WINAPI *PFNGETMODULEINFORMATION)(HANDLE, HMODULE, LPMODULEINFO, DWORD);
typedef BOOL(WINAPI *PFNQUERYWORKINGSETEX)(HANDLE, PVOID, DWORD);

// The psapi calls by position in OsPlatMemDiag::apfn.
enum
{
    DIAG_QUERYWORKINGSET,
    DIAG_ENUMPROCESSMODULES,
    DIAG_GETMODULEINFORMATION,
    DIAG_QUERYWORKINGSETEX // optional: the way round a QueryWorkingSet that is not offered
};

// Returns null when there is no diag record; otherwise the slot cast to T, which may itself be
// null.
template <class T> T DiagFunction(const OsPlatMemDiag *a_posplatmemdiag, int a_iIndex)
{
    return a_posplatmemdiag ? reinterpret_cast<T>(a_posplatmemdiag->apfn[a_iIndex]) : nullptr;
}

} // namespace

void OsPlatMemGetStatus(OsPlatMemStatus *a_posplatmemstatus)
{
    if (!a_posplatmemstatus)
        return;
    // Zeroed first, so a failed query leaves every field at 0.
    memset(a_posplatmemstatus, 0, sizeof(*a_posplatmemstatus));
    MEMORYSTATUSEX memorystatusex;
    memset(&memorystatusex, 0, sizeof(memorystatusex));
    // GlobalMemoryStatusEx needs dwLength set before the call.
    memorystatusex.dwLength = sizeof(memorystatusex);
    if (!GlobalMemoryStatusEx(&memorystatusex))
        return;
    a_posplatmemstatus->ulMemoryLoad = memorystatusex.dwMemoryLoad;
    a_posplatmemstatus->ullTotalPhys = memorystatusex.ullTotalPhys;
    a_posplatmemstatus->ullAvailPhys = memorystatusex.ullAvailPhys;
    a_posplatmemstatus->ullTotalPageFile = memorystatusex.ullTotalPageFile;
    a_posplatmemstatus->ullAvailPageFile = memorystatusex.ullAvailPageFile;
    a_posplatmemstatus->ullTotalVirtual = memorystatusex.ullTotalVirtual;
    a_posplatmemstatus->ullAvailVirtual = memorystatusex.ullAvailVirtual;
    a_posplatmemstatus->ullAvailExtendedVirtual = memorystatusex.ullAvailExtendedVirtual;
}

// The record is zeroed first. The library is loaded by the name given, with the normal search
// order. The three required exports are checked in order: the first missing one frees the library,
// zeroes the record again and returns its own status.
EOSPLATMEMDIAG OsPlatMemDiagOpen(const char *a_szLibrary, OsPlatMemDiag *a_posplatmemdiag)
{
    if (!a_posplatmemdiag)
        return OSPLAT_MEMDIAG_NOLIBRARY;
    memset(a_posplatmemdiag, 0, sizeof(*a_posplatmemdiag));
    if (!a_szLibrary)
        return OSPLAT_MEMDIAG_NOLIBRARY;
    HMODULE hmodule = LoadLibraryA(a_szLibrary);
    if (!hmodule)
        return OSPLAT_MEMDIAG_NOLIBRARY;
    static const char *const s_aszName[] = {"QueryWorkingSet", "EnumProcessModules", "GetModuleInformation"};
    static const EOSPLATMEMDIAG s_aeMissing[] = {OSPLAT_MEMDIAG_NOQUERYWORKINGSET, OSPLAT_MEMDIAG_NOENUMPROCESSMODULES,
                                                 OSPLAT_MEMDIAG_NOGETMODULEINFORMATION};
    for (int ii = 0; ii < 3; ii++)
    {
        FARPROC pfn = GetProcAddress(hmodule, s_aszName[ii]);
        if (!pfn)
        {
            FreeLibrary(hmodule);
            memset(a_posplatmemdiag, 0, sizeof(*a_posplatmemdiag));
            return s_aeMissing[ii];
        }
        a_posplatmemdiag->apfn[ii] = reinterpret_cast<void *>(pfn);
    }
    // QueryWorkingSetEx is optional and its slot is null when the export is missing; it serves
    // only the fallback in OsPlatMemQueryWorkingSet.
    a_posplatmemdiag->apfn[DIAG_QUERYWORKINGSETEX] = reinterpret_cast<void *>(GetProcAddress(hmodule, "QueryWorkingSetEx"));
    a_posplatmemdiag->hLibrary = hmodule;
    return OSPLAT_MEMDIAG_READY;
}

// Zeroing after the free makes a second close do nothing, since hLibrary is then null.
void OsPlatMemDiagClose(OsPlatMemDiag *a_posplatmemdiag)
{
    if (!a_posplatmemdiag)
        return;
    if (a_posplatmemdiag->hLibrary)
        FreeLibrary(static_cast<HMODULE>(a_posplatmemdiag->hLibrary));
    memset(a_posplatmemdiag, 0, sizeof(*a_posplatmemdiag));
}

namespace
{

// The working-set protection value (0-31) of a page protection.
uint64_t BlockProtection(ULONG_PTR a_ulProtect)
{
    uint64_t ullValue = 0;
    // The low byte is the base protection; PAGE_NOACCESS and unlisted values give 0. The modifier
    // bits are then ORed in: PAGE_READWRITE|PAGE_GUARD gives 4|16 = 20, and PAGE_WRITECOMBINE sets
    // both 8 and 16.
    switch (a_ulProtect & 0xFF)
    {
    case PAGE_READONLY: ullValue = 1; break;
    case PAGE_EXECUTE: ullValue = 2; break;
    case PAGE_EXECUTE_READ: ullValue = 3; break;
    case PAGE_READWRITE: ullValue = 4; break;
    case PAGE_WRITECOPY: ullValue = 5; break;
    case PAGE_EXECUTE_READWRITE: ullValue = 6; break;
    case PAGE_EXECUTE_WRITECOPY: ullValue = 7; break;
    default: break;
    }
    if (a_ulProtect & PAGE_GUARD)
        ullValue |= 16;
    if (a_ulProtect & PAGE_NOCACHE)
        ullValue |= 8;
    if (a_ulProtect & PAGE_WRITECOMBINE)
        ullValue |= 24;
    return ullValue;
}

// Where QueryWorkingSet is not offered (Wine): the committed regions, page by page,
// asking QueryWorkingSetEx which of them are in the working set.
EOSSTS WorkingSetByRegions(PFNQUERYWORKINGSETEX a_pfn, uint64_t *a_pullList, size_t a_sizetWords)
{
    constexpr size_t sizetBatch = 512;
    PSAPI_WORKING_SET_EX_INFORMATION apwsei[sizetBatch];
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    // A page size of 0 falls back to 4096, so the page stepping always moves forward.
    const uintptr_t uiPage = si.dwPageSize ? si.dwPageSize : 4096;
    uintptr_t uiAddress = reinterpret_cast<uintptr_t>(si.lpMinimumApplicationAddress);
    const uintptr_t uiTop = reinterpret_cast<uintptr_t>(si.lpMaximumApplicationAddress);
    HANDLE hProcess = GetCurrentProcess();
    uint64_t ullCount = 0;
    // Word 0 holds the count, so entries fit only in the rest; the caller guarantees at least one
    // word.
    const size_t sizetCapacity = a_sizetWords - 1;
    MEMORY_BASIC_INFORMATION mbi;
    while (uiAddress < uiTop && VirtualQuery(reinterpret_cast<void *>(uiAddress), &mbi, sizeof(mbi)) == sizeof(mbi))
    {
        uintptr_t uiBase = reinterpret_cast<uintptr_t>(mbi.BaseAddress);
        uintptr_t uiEnd = uiBase + mbi.RegionSize;
        // Stops if a region does not end past the current address, so the walk cannot loop on the
        // same region.
        if (uiEnd <= uiAddress)
            break;
        if (mbi.State == MEM_COMMIT)
        {
            for (uintptr_t uiPageAt = uiBase; uiPageAt < uiEnd;)
            {
                size_t sizetPages = 0;
                for (; sizetPages < sizetBatch && uiPageAt + sizetPages * uiPage < uiEnd; sizetPages++)
                {
                    memset(&apwsei[sizetPages], 0, sizeof(apwsei[sizetPages]));
                    apwsei[sizetPages].VirtualAddress = reinterpret_cast<void *>(uiPageAt + sizetPages * uiPage);
                }
                // One failed batch fails the whole call, leaving word 0 as it was.
                if (!a_pfn(hProcess, apwsei, static_cast<DWORD>(sizetPages * sizeof(apwsei[0]))))
                    return OS_STS_FAILURE;
                for (size_t ii = 0; ii < sizetPages; ii++)
                {
                    const PSAPI_WORKING_SET_EX_BLOCK &block = apwsei[ii].VirtualAttributes;
                    if (!block.Valid)
                        continue;
                    uint64_t ullEntry = (uiPageAt + ii * uiPage) | BlockProtection(block.Win32Protection) |
                                        (static_cast<uint64_t>(block.ShareCount & 7) << 5) |
                                        (block.Shared ? 0x100 : 0);
                    if (ullCount < sizetCapacity)
                        a_pullList[1 + ullCount] = ullEntry;
                    ullCount++;
                }
                uiPageAt += sizetPages * uiPage;
            }
        }
        uiAddress = uiEnd;
    }
    a_pullList[0] = ullCount;
    return OS_STS_SUCCESS;
}

} // namespace

// The list has the layout of PSAPI_WORKING_SET_INFORMATION: the count, then the blocks.
EOSSTS OsPlatMemQueryWorkingSet(OsPlatMemDiag *a_posplatmemdiag, uint64_t *a_pullList, size_t a_sizetWords)
{
    static_assert(sizeof(ULONG_PTR) == sizeof(uint64_t), "working-set blocks are one word");
    PFNQUERYWORKINGSET pfn = DiagFunction<PFNQUERYWORKINGSET>(a_posplatmemdiag, DIAG_QUERYWORKINGSET);
    if (!pfn || !a_pullList || a_sizetWords == 0)
        return OS_STS_BADARG;
    // The system wants room for the count and one block at least.
    uint64_t aullSmall[2] = {0, 0};
    // With fewer than 2 words the call goes to a local 2-word buffer, and only the count is copied
    // back to the caller's single word.
    uint64_t *pullList = a_sizetWords < 2 ? aullSmall : a_pullList;
    size_t sizetWords = a_sizetWords < 2 ? 2 : a_sizetWords;
    // Clamped so the byte count fits the DWORD the call takes.
    if (sizetWords > MAXDWORD / sizeof(uint64_t))
        sizetWords = MAXDWORD / sizeof(uint64_t);
    BOOL bOk = pfn(GetCurrentProcess(), pullList, static_cast<DWORD>(sizetWords * sizeof(uint64_t)));
    DWORD dwError = GetLastError();
    // The count is copied back on failure too, so the caller learns how many words are needed.
    a_pullList[0] = pullList[0];
    if (bOk)
        return pullList == a_pullList || pullList[0] == 0 ? OS_STS_SUCCESS : OS_STS_NOFIT;
    if (dwError == ERROR_BAD_LENGTH)
        return OS_STS_NOFIT;
    PFNQUERYWORKINGSETEX pfnEx = DiagFunction<PFNQUERYWORKINGSETEX>(a_posplatmemdiag, DIAG_QUERYWORKINGSETEX);
    // ERROR_INVALID_PARAMETER switches to the page-by-page walk when QueryWorkingSetEx was found;
    // every other error gives OS_STS_FAILURE.
    if (dwError == ERROR_INVALID_PARAMETER && pfnEx)
        return WorkingSetByRegions(pfnEx, a_pullList, a_sizetWords);
    return OS_STS_FAILURE;
}

EOSSTS OsPlatMemEnumModules(OsPlatMemDiag *a_posplatmemdiag, OsPlatMemModule *a_aosplatmemmodule,
                            size_t a_sizetCapacity, size_t *a_psizetPresent)
{
    PFNENUMPROCESSMODULES pfnEnum = DiagFunction<PFNENUMPROCESSMODULES>(a_posplatmemdiag, DIAG_ENUMPROCESSMODULES);
    PFNGETMODULEINFORMATION pfnInfo =
        DiagFunction<PFNGETMODULEINFORMATION>(a_posplatmemdiag, DIAG_GETMODULEINFORMATION);
    // Capacity is capped at 65536 entries, so the handle array size stays bounded and its byte
    // count fits a DWORD.
    if (!pfnEnum || !pfnInfo || !a_aosplatmemmodule || !a_psizetPresent || a_sizetCapacity > 65536)
        return OS_STS_BADARG;
    // GPTR gives zeroed fixed memory, with one more slot than the capacity.
    HMODULE *ahmodule = static_cast<HMODULE *>(GlobalAlloc(GPTR, (a_sizetCapacity + 1) * sizeof(HMODULE)));
    if (!ahmodule)
        return OS_STS_FAILURE;
    DWORD dwNeeded = 0;
    HANDLE hProcess = GetCurrentProcess();
    if (!pfnEnum(hProcess, ahmodule, static_cast<DWORD>(a_sizetCapacity * sizeof(HMODULE)), &dwNeeded))
    {
        GlobalFree(ahmodule);
        return OS_STS_FAILURE;
    }
    // dwNeeded covers every module, even beyond the capacity. With capacity 8 and 20 modules, 8
    // records are filled and *a_psizetPresent is 20.
    size_t sizetPresent = dwNeeded / sizeof(HMODULE);
    size_t sizetKept = sizetPresent < a_sizetCapacity ? sizetPresent : a_sizetCapacity;
    for (size_t ii = 0; ii < sizetKept; ii++)
    {
        OsPlatMemModule *posplatmemmodule = &a_aosplatmemmodule[ii];
        memset(posplatmemmodule, 0, sizeof(*posplatmemmodule));
        MODULEINFO moduleinfo;
        memset(&moduleinfo, 0, sizeof(moduleinfo));
        // When the information call fails, the module handle stands for the base and the size
        // stays 0 from the memset.
        if (pfnInfo(hProcess, ahmodule[ii], &moduleinfo, sizeof(moduleinfo)))
        {
            posplatmemmodule->uiBase = reinterpret_cast<uintptr_t>(moduleinfo.lpBaseOfDll);
            posplatmemmodule->ulSize = moduleinfo.SizeOfImage;
        }
        else
            posplatmemmodule->uiBase = reinterpret_cast<uintptr_t>(ahmodule[ii]);
        GetModuleFileNameA(ahmodule[ii], posplatmemmodule->szFile, sizeof(posplatmemmodule->szFile));
        // Forces a terminator so szFile is a string even when the name was cut to fit.
        posplatmemmodule->szFile[sizeof(posplatmemmodule->szFile) - 1] = 0;
    }
    GlobalFree(ahmodule);
    *a_psizetPresent = sizetPresent;
    return OS_STS_SUCCESS;
}

// The size argument is ignored. It returns the page-rounded base of a_pvMem and the size of the
// run of pages from there with the same state and protection; free or only reserved memory fails.
EOSSTS OsPlatPageQuery(void *a_pvMem, size_t, void **a_ppvBase, size_t *a_psizetRegion)
{
    if (!a_pvMem || !a_ppvBase || !a_psizetRegion)
        return OS_STS_FAILURE;
    MEMORY_BASIC_INFORMATION mbi;
    if (VirtualQuery(a_pvMem, &mbi, sizeof(mbi)) != sizeof(mbi) || mbi.State != MEM_COMMIT)
        return OS_STS_FAILURE;
    *a_ppvBase = mbi.BaseAddress;
    *a_psizetRegion = mbi.RegionSize;
    return OS_STS_SUCCESS;
}

// VirtualProtect changes every page the range touches, and the previous protection is discarded. A
// null base or zero size fails before the call.
EOSSTS OsPlatPageProtect(void *a_pvBase, size_t a_sizetRegion, bool a_bReadOnly)
{
    DWORD dwOld = 0;
    if (!a_pvBase || !a_sizetRegion)
        return OS_STS_FAILURE;
    return VirtualProtect(a_pvBase, a_sizetRegion, a_bReadOnly ? PAGE_READONLY : PAGE_READWRITE, &dwOld)
               ? OS_STS_SUCCESS
               : OS_STS_FAILURE;
}

void OsPlatMemFlushRegistry()
{
    // Flushes each predefined root key; every result is ignored.
    static const HKEY s_ahkey[] = {HKEY_CLASSES_ROOT,  HKEY_CURRENT_CONFIG,    HKEY_CURRENT_USER,
                                   HKEY_LOCAL_MACHINE, HKEY_PERFORMANCE_DATA, HKEY_USERS};
    for (HKEY hkey : s_ahkey)
        RegFlushKey(hkey);
}

// Flushes every drive letter that can be opened as a volume device; letters that fail to open, for
// lack of a drive or of rights, are skipped.
void OsPlatMemFlushVolumes()
{
    // No "insert a disk" dialogs for empty drives.
    UINT uMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    for (char ch = 'A'; ch <= 'Z'; ch++)
    {
        // Builds the device name, for example "\\.\C:".
        char szVolume[8] = {'\\', '\\', '.', '\\', ch, ':', 0};
        HANDLE hVolume = CreateFileA(szVolume, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
        if (hVolume == INVALID_HANDLE_VALUE)
            continue;
        FlushFileBuffers(hVolume);
        CloseHandle(hVolume);
    }
    // Restores the error mode that was set before the loop.
    SetErrorMode(uMode);
}

void OsPlatMemTrimWorkingSet()
{
    // Passing -1 for both sizes asks the system to remove as many pages as it can from the
    // process's working set.
    SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}
