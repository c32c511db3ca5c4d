// Mapped files and paging-file memory in the memory manager's table.
#include "os_cosmem.h"

#include "os_cossync.h"
#include "os_cosstring.h"
#include "osplat.h"

#include <cstring>

// Source name passed along with the file's reports.
static const char s_szOsSource[] = ".\\os_cosmem.cpp";

namespace
{

// Both helpers replace a null string with an empty one so reports never format a null pointer.
const char *Source(const char *a_szSource) { return a_szSource ? a_szSource : ""; }

const char *Name(const char *a_szFile) { return a_szFile ? a_szFile : ""; }

// Adds a second report naming the caller's source and line; nothing is logged when no log exists.
void ErrorHere(const char *a_szSource, int32_t a_lLine)
{
    if (g_poslog)
        OsReport(Source(a_szSource), a_lLine, OS_LOG_ERROR, "mem>>> Error occurred here...");
}

// Holds the memory manager's spin lock for its own lifetime, so every return path below releases
// it; not copyable so the lock is released exactly once.
class TableLock
{
public:
    explicit TableLock(COsMemImpl *a_posmemimpl) : m_pulLock(&a_posmemimpl->m_ulLock) { OsSyncSpinLock(m_pulLock); }
    ~TableLock() { OsSyncSpinUnlock(m_pulLock); }
    TableLock(const TableLock &) = delete;
    TableLock &operator=(const TableLock &) = delete;

private:
    volatile uint32_t *m_pulLock;
};

// What SharedAlloc holds while it builds a mapping, released as a whole on failure.
struct Mapping
{
    // Starts from the platform's "no file" handle, which is what paging-file memory keeps when no
    // name is given.
    void *hFile = OsPlatMapNoFile();
    void *hMap = nullptr;
    void *pvBase = nullptr;
    size_t sizetMapped = 0;
    bool bLocked = false;
    uint32_t ulFileSize = 0; // the file's size before this call changed it
    uint32_t ulSize = 0;     // the mapping's size
    uint32_t ulView = 0;     // bytes usable past the pointer
    void *pvMem = nullptr;

    // Undoes in reverse order whatever was acquired, then resets every field to a fresh Mapping's
    // values.
    void Release()
    {
        if (pvBase)
            OsPlatMapUnview(pvBase, sizetMapped);
        OsPlatMapCloseMapping(hMap);
        if (bLocked)
            OsPlatMapUnlockFirstByte(hFile);
        OsPlatMapCloseFile(hFile);
        *this = Mapping();
    }
};

// Used only to put a number in the report when the file cannot be opened; any kind not listed
// reports 2.
uint32_t CreationCode(EOSSHAREDALLOC a_eossharedalloc)
{
    switch (a_eossharedalloc)
    {
    case OS_SHAREDALLOC_OPEN:
        return 3;
    case OS_SHAREDALLOC_OPENALWAYS:
        return 4;
    default:
        return 2;
    }
}

// Opens the named file, takes the lock the kind asks for and sizes the file.
bool OpenFile(EOSSHAREDALLOC a_eossharedalloc, const char *a_szFile, int32_t a_sizetSize,
              EOSSHAREDLOCK a_eossharedlock, uint32_t a_ulGranularity, const char *a_szSource, int32_t a_lLine,
              Mapping *a_pmapping)
{
    // Relies on the kinds forming one range from create to open-always; the same value is then
    // cast to the platform's open kind.
    if (a_eossharedalloc < OS_SHAREDALLOC_CREATE || a_eossharedalloc > OS_SHAREDALLOC_OPENALWAYS)
    {
        OS_REPORT(OS_LOG_ERROR, "mem>>> Unrecognized a_eossharedalloc...<%d>", static_cast<int>(a_eossharedalloc));
        ErrorHere(a_szSource, a_lLine);
        return false;
    }
    bool bExisted = false;
    if (!OsPlatMapOpenFile(a_szFile, static_cast<EOSPLATMAPOPEN>(a_eossharedalloc), &a_pmapping->hFile, &bExisted))
    {
        OS_REPORT(OS_LOG_ERROR, "mem>>> CreateFile failed...<%s> %d", a_szFile,
                  static_cast<int>(CreationCode(a_eossharedalloc)));
        ErrorHere(a_szSource, a_lLine);
        return false;
    }

    bool bLock = false;
    switch (a_eossharedlock)
    {
    case OS_SHAREDLOCK_NONE:
        break;
    case OS_SHAREDLOCK_ALWAYS:
        bLock = true;
        break;
    case OS_SHAREDLOCK_CREATOR:
        // The creator lock is taken only when the file did not exist before this call.
        bLock = !bExisted;
        break;
    default:
        OS_REPORT(OS_LOG_ERROR, "mem>>> Unrecognized a_eossharedlock...<%d>", static_cast<int>(a_eossharedlock));
        ErrorHere(a_szSource, a_lLine);
        a_pmapping->Release();
        return false;
    }
    // bLocked records only a lock actually taken; an unavailable lock lets the open go on
    // unlocked.
    a_pmapping->bLocked = bLock && OsPlatMapLockFirstByte(a_pmapping->hFile) == OS_PLATMAPLOCK_TAKEN;

    // The size before any change is kept; MapView uses it when no view length is given.
    OsPlatMapGetFileSize(a_pmapping->hFile, &a_pmapping->ulFileSize);
    a_pmapping->ulSize = static_cast<uint32_t>(a_sizetSize);
    if (a_eossharedalloc == OS_SHAREDALLOC_CREATE || a_eossharedalloc == OS_SHAREDALLOC_CREATETEMP)
    {
        // The smallest multiple of the granularity above the size.
        uint64_t ullLength = (static_cast<uint64_t>(a_pmapping->ulSize) + a_ulGranularity) / a_ulGranularity *
                             a_ulGranularity;
        // Example with a granularity of 65536: a size of 100 gives a length of 65536, and a size
        // of exactly 65536 gives 131072, since the result is always strictly above the size.
        uint32_t ulLength = static_cast<uint32_t>(ullLength);
        if (!OsPlatMapSeek(a_pmapping->hFile, ulLength))
            OS_REPORT(OS_LOG_ERROR, "mem>>> SetFilePointer failed...%d", static_cast<int>(ulLength));
        else if (!OsPlatMapSetEnd(a_pmapping->hFile))
            OS_REPORT(OS_LOG_ERROR, "mem>>> SetEndOfFile failed...");
    }
    else if (a_eossharedalloc == OS_SHAREDALLOC_OPEN && a_sizetSize <= 0)
        a_pmapping->ulSize = a_pmapping->ulFileSize;
    // Sizing failures are reported but do not fail the open; for open-always the requested size is
    // kept as it is.
    return true;
}

// Creates the mapping object and maps the view. The pointer lies the offset's
// remainder past the view's start, and the view reaches that many bytes further, so
// that every byte counted is usable past the pointer.
bool MapView(const char *a_szFile, uint32_t a_sizetOffset, int32_t a_sizetView, uint32_t a_ulGranularity,
             const char *a_szSource, int32_t a_lLine, Mapping *a_pmapping)
{
    a_pmapping->hMap = OsPlatMapCreate(a_pmapping->hFile, a_pmapping->ulSize);
    if (!a_pmapping->hMap)
    {
        OS_REPORT(OS_LOG_ERROR, "mem>>> CreateFileMapping failed...<%s>", Name(a_szFile));
        ErrorHere(a_szSource, a_lLine);
        return false;
    }

    // Example with a granularity of 65536: offset 70000 gives remainder 4464 and aligned offset
    // 65536, so the view starts at 65536 and the pointer lands 4464 bytes into it.
    const uint32_t ulRemainder = a_sizetOffset % a_ulGranularity;
    const uint32_t ulAligned = a_sizetOffset - ulRemainder;
    int64_t llCount;
    if (a_sizetView > 0)
    {
        // A positive view is capped at the mapping's size; with mapping size 200000, offset 70000
        // and view 1000, the count stays 1000 and 5464 bytes are mapped.
        llCount = a_sizetView < static_cast<int64_t>(a_pmapping->ulSize) ? a_sizetView : a_pmapping->ulSize;
        // The view ends with the mapping, not past it.
        if (a_sizetOffset < a_pmapping->ulSize && llCount > static_cast<int64_t>(a_pmapping->ulSize) - a_sizetOffset)
            llCount = static_cast<int64_t>(a_pmapping->ulSize) - a_sizetOffset;
    }
    else
    {
        // With no view length, the view runs from the offset to the file's end as it was before
        // sizing.
        llCount = static_cast<int64_t>(a_pmapping->ulFileSize) - a_sizetOffset;
        // Nothing left of the file: the whole mapping from the offset, as the system
        // maps a view of length 0.
        if (a_pmapping->ulFileSize == ulAligned)
            llCount = static_cast<int64_t>(a_pmapping->ulSize) - a_sizetOffset;
    }
    // A count that is zero, negative or beyond 32 bits maps nothing, so pvBase stays null and the
    // failure below is reported.
    if (llCount > 0 && llCount <= 0xFFFFFFFFll)
    {
        a_pmapping->sizetMapped = static_cast<size_t>(ulRemainder + llCount);
        a_pmapping->pvBase = OsPlatMapView(a_pmapping->hMap, ulAligned, a_pmapping->sizetMapped);
    }
    if (!a_pmapping->pvBase)
    {
        OS_REPORT(OS_LOG_ERROR, "mem>>> MapViewOfFile failed...<%s> %d %d", Name(a_szFile),
                  static_cast<int>(a_sizetOffset), static_cast<int>(a_sizetView));
        ErrorHere(a_szSource, a_lLine);
        return false;
    }
    // ulView is the usable length past pvMem; sizetMapped, which includes the remainder, is what
    // Release and Remap unmap.
    a_pmapping->ulView = static_cast<uint32_t>(llCount);
    a_pmapping->pvMem = static_cast<char *>(a_pmapping->pvBase) + ulRemainder;
    return true;
}

// Enters the mapping in a free slot; false when the table is full.
bool Record(COsMemImpl *a_posmemimpl, const char *a_szFile, uint32_t a_sizetOffset, const char *a_szSource,
            int32_t a_lLine, const Mapping &a_mapping)
{
    // Runs under the caller's table lock; the slot gets the user pointer and the mapping's full
    // size, while the file and mapping handles pass to the slot.
    int iSlot = COsMem::FirstFreeSlot(a_posmemimpl);
    if (iSlot < 0)
    {
        OS_REPORT(OS_LOG_FAULT, "mem>>> No free slots...");
        OS_REPORT(OS_LOG_ERROR, "mem>>> Manage failed...<%s>", Name(a_szFile));
        ErrorHere(a_szSource, a_lLine);
        return false;
    }
    COsMem::TakeSlot(a_posmemimpl, iSlot, OS_MEMTYPE_MEMORYMAP, a_mapping.pvMem, a_mapping.ulSize);
    OsMemSlot *pslot = &a_posmemimpl->m_aosmemslot[iSlot];
    pslot->sizetOffset = a_sizetOffset;
    pslot->sizetView = a_mapping.ulView;
    pslot->bLocked = a_mapping.bLocked ? 1 : 0;
    pslot->hFile = a_mapping.hFile;
    pslot->hMap = a_mapping.hMap;
    if (a_szFile)
        SStrCpy(pslot->szFile, sizeof(pslot->szFile), a_szFile);

    // The running byte total grows by the mapping's size, not by the view's.
    a_posmemimpl->m_ulCB += a_mapping.ulSize;
    if (g_poslog && OsReportGetDebug())
        OsReport(Source(a_szSource), a_lLine, static_cast<int32_t>(OS_MEM_TRACE_PAGES),
                 "mem>>> f+   AD:%p   SZ:%-9d  AC:%-6d  FC:%-6d  CC:%-6d  CB:%-9d  PB:%-9d", a_mapping.pvMem,
                 static_cast<int>(a_mapping.ulSize), static_cast<int>(a_posmemimpl->m_ulAC),
                 static_cast<int>(a_posmemimpl->m_ulFC), static_cast<int>(a_posmemimpl->m_ulCC),
                 static_cast<int>(a_posmemimpl->m_ulCB), static_cast<int>(a_posmemimpl->m_ulPB));
    return true;
}

void CopySettings(const COsMemImpl *a_posmemimpl, int a_iSlot, OsMemSettings *a_posmemsettings)
{
    const OsMemSlot &slot = a_posmemimpl->m_aosmemslot[a_iSlot];
    a_posmemsettings->ulSlot = static_cast<uint32_t>(a_iSlot);
    // The address comes from the table's pointer array kept beside the slots.
    a_posmemsettings->pvMem = a_posmemimpl->m_apvMem[a_iSlot];
    a_posmemsettings->eosmemtype = slot.eosmemtype;
    a_posmemsettings->sizetSize = slot.sizetSize;
    a_posmemsettings->sizetOffset = slot.sizetOffset;
    a_posmemsettings->sizetView = slot.sizetView;
    SStrCpy(a_posmemsettings->szFile, sizeof(a_posmemsettings->szFile), slot.szFile);
}

// The reports shared by the calls on a mapping's address: false when one was made.
bool MappingArgsValid(const COsMemImpl *a_posmemimpl, const void *a_pvMem)
{
    // Only checks the arguments; the table lock is taken afterwards by the caller.
    if (!a_posmemimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posmemimpl is null...");
        return false;
    }
    if (!a_pvMem)
    {
        OS_REPORT(OS_LOG_ERROR, "mem>>> a_pvMem is NULL...");
        return false;
    }
    return true;
}

// The slot of a mapping, or -1 after the report.
int MappingSlot(const COsMemImpl *a_posmemimpl, const void *a_pvMem)
{
    // A slot found but not holding a mapped file counts as not found, with its own report.
    int iSlot = COsMem::FindSlot(a_posmemimpl, a_pvMem);
    if (iSlot < 0)
        OS_REPORT(OS_LOG_FAULT, "mem>>> Manage didn't find mapping...");
    else if (a_posmemimpl->m_aosmemslot[iSlot].eosmemtype != OS_MEMTYPE_MEMORYMAP)
    {
        OS_REPORT(OS_LOG_FAULT, "mem>>> This isn't a memory mapped pointer...");
        iSlot = -1;
    }
    return iSlot;
}

// Which of the four public lock calls MapLock is serving.
enum class MapLockStep
{
    Take,
    Wait,
    Query,
    Release
};

// Lock, WaitLock, IsLocked and Unlock: the first-byte lock of the mapping at a_pvMem.
// A wait step takes the lock when it can and says whether trying again may help.
EOSSTS MapLock(COsMemImpl *a_posmemimpl, const void *a_pvMem, const char *a_szSource, int32_t a_lLine,
               MapLockStep a_step)
{
    // Argument failures return failure whatever the step, before the table lock is taken.
    if (!MappingArgsValid(a_posmemimpl, a_pvMem))
        return OS_STS_FAILURE;
    TableLock tablelock(a_posmemimpl);
    int iSlot = MappingSlot(a_posmemimpl, a_pvMem);
    if (iSlot < 0)
    {
        ErrorHere(a_szSource, a_lLine);
        // A missing mapping ends a wait with failure so WaitMappingLock stops, while the other
        // steps just report it as not locked.
        return a_step == MapLockStep::Wait ? OS_STS_FAILURE : OS_STS_MAPNOTLOCKED;
    }
    OsMemSlot *pslot = &a_posmemimpl->m_aosmemslot[iSlot];
    // Taking or waiting tries the file lock only when this slot does not already hold it; a second
    // take is a no-op that reports locked.
    if ((a_step == MapLockStep::Take || a_step == MapLockStep::Wait) && !pslot->bLocked)
    {
        EOSPLATMAPLOCK eosplatmaplock = OsPlatMapLockFirstByte(pslot->hFile);
        pslot->bLocked = eosplatmaplock == OS_PLATMAPLOCK_TAKEN;
        // An unavailable lock ends the wait; any other result that did not take the lock returns
        // not locked, which makes WaitMappingLock try again.
        if (a_step == MapLockStep::Wait && eosplatmaplock == OS_PLATMAPLOCK_UNAVAILABLE)
            return OS_STS_FAILURE;
    }
    else if (a_step == MapLockStep::Release && pslot->bLocked)
    {
        pslot->bLocked = 0;
        OsPlatMapUnlockFirstByte(pslot->hFile);
    }
    // The status always reflects the slot's flag after the step, so Query only reads it.
    return pslot->bLocked ? OS_STS_MAPLOCKED : OS_STS_MAPNOTLOCKED;
}

struct RemapClose
{
    void *hMap;
    void *hFile;
};

// Closing what a failed Remap leaves; a fault while closing is caught by the caller.
void CloseAfterFailedRemap(void *a_pvContext)
{
    // Closes the mapping and then the file whose view could not be remade.
    RemapClose *premapclose = static_cast<RemapClose *>(a_pvContext);
    OsPlatMapCloseMapping(premapclose->hMap);
    OsPlatMapCloseFile(premapclose->hFile);
}

// Only the low 32 bits of a handle, for the report's hex format.
uint32_t HandleBits(void *a_h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a_h)); }

} // namespace

// Builds a view of a named file, or of paging-file memory when no name is given, and enters it in
// the table; returns the user pointer or null.
void *COsMem::SharedAlloc(EOSSHAREDALLOC a_eossharedalloc, const char *a_szFile, int32_t a_sizetSize,
                          uint32_t a_sizetOffset, int32_t a_sizetView, EOSSHAREDLOCK a_eossharedlock,
                          const char *a_szSource, int32_t a_lLine)
{
    if (!m_posmemimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posmemimpl is null...");
        ErrorHere(a_szSource, a_lLine);
        return nullptr;
    }
    // Only an open of an existing file may leave the view length unset, since only then is there a
    // file size to take it from.
    if (a_sizetView <= 0 && a_eossharedalloc != OS_SHAREDALLOC_OPEN)
    {
        OS_REPORT(OS_LOG_FAULT, "mem>>> a_sizetView can only be -1 for OS_SHAREDALLOC_OPEN...");
        ErrorHere(a_szSource, a_lLine);
        return nullptr;
    }

    COsMemImpl *pimpl = m_posmemimpl;
    TableLock tablelock(pimpl);
    // Both counters rise once per call, before any step can fail.
    pimpl->m_ulAC += 1;
    pimpl->m_ulCC += 1;

    // A zero granularity is read as 1 so the divisions in OpenFile and MapView stay defined.
    const uint32_t ulGranularity = pimpl->m_ulGranularity ? pimpl->m_ulGranularity : 1;
    Mapping mapping;
    bool bDone;
    if (a_szFile)
        bDone = OpenFile(a_eossharedalloc, a_szFile, a_sizetSize, a_eossharedlock, ulGranularity, a_szSource, a_lLine,
                         &mapping);
    else
    {
        // Without a file there is nothing to open; the requested size becomes the mapping's size.
        bDone = true;
        mapping.ulSize = static_cast<uint32_t>(a_sizetSize);
    }
    // Each step runs only if the one before it succeeded; a failure at any step leaves what was
    // built in mapping.
    bDone = bDone && MapView(a_szFile, a_sizetOffset, a_sizetView, ulGranularity, a_szSource, a_lLine, &mapping) &&
            Record(pimpl, a_szFile, a_sizetOffset, a_szSource, a_lLine, mapping);
    if (bDone)
        return mapping.pvMem;

    // On failure everything built is released, the table is listed and a crash dump is written,
    // all while the table lock is still held, which is why the dump takes its buffers from the
    // global heap.
    mapping.Release();
    List(nullptr);
    DumpSystem("VrnMemCrash.txt");
    return nullptr;
}

// Moves a mapping's view to another offset in the same mapping object; returns the new pointer, or
// null.
void *COsMem::Remap(void *a_pvMem, uint32_t a_sizetOffset, uint32_t a_sizetView, const char *a_szSource,
                    int32_t a_lLine)
{
    if (!m_posmemimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posmemimpl is null...");
        ErrorHere(a_szSource, a_lLine);
        return nullptr;
    }
    COsMemImpl *pimpl = m_posmemimpl;
    TableLock tablelock(pimpl);
    int iSlot = MappingSlot(pimpl, a_pvMem);
    if (iSlot < 0)
    {
        ErrorHere(a_szSource, a_lLine);
        return nullptr;
    }
    // A copy, because TakeSlot below rewrites the slot before the old handles and name are put
    // back.
    OsMemSlot slot = pimpl->m_aosmemslot[iSlot];
    // The offset must lie inside the mapping's size.
    if (a_sizetOffset >= slot.sizetSize)
    {
        OS_REPORT(OS_LOG_FAULT, "mem>>> The offset is larger than the file...");
        ErrorHere(a_szSource, a_lLine);
        return nullptr;
    }
    if (g_poslog && OsReportGetDebug())
        OsReport(Source(a_szSource), a_lLine, static_cast<int32_t>(OS_MEM_TRACE_PAGES), "mem>>> remap: %p %9d %9d %s",
                 a_pvMem, static_cast<int>(a_sizetOffset), static_cast<int>(a_sizetView), slot.szFile);

    const uint32_t ulGranularity = pimpl->m_ulGranularity ? pimpl->m_ulGranularity : 1;
    uintptr_t uiMem = reinterpret_cast<uintptr_t>(a_pvMem);
    // Rounds the pointer down to the granularity, where MapView and this function start a view, so
    // the unmapped length equals the view plus the remainder.
    uintptr_t uiBase = uiMem - uiMem % ulGranularity;
    // After a failed Remap the slot keeps no view: nothing of ours lies at the address.
    if (slot.hMap && !OsPlatMapUnview(reinterpret_cast<void *>(uiBase), slot.sizetView + (uiMem - uiBase)))
    {
        OS_REPORT(OS_LOG_FAULT, "mem>>> UnmapViewOfFile failed...we'll keep going...");
        ErrorHere(a_szSource, a_lLine);
    }

    // A view of 0 means one granularity from the start: for a mapping of 10000 bytes with a
    // granularity of 65536, offset 0 and a view of 10000.
    uint32_t ulOffset = a_sizetOffset;
    uint32_t ulView = a_sizetView;
    if (ulView != 0)
    {
        // The view ends with the mapping, not past it.
        if (static_cast<uint64_t>(ulOffset) + ulView > slot.sizetSize)
            ulView = slot.sizetSize - ulOffset;
    }
    else
    {
        // One granularity's worth from the start, or the whole mapping when it is smaller.
        ulOffset = 0;
        ulView = slot.sizetSize < ulGranularity ? slot.sizetSize : ulGranularity;
    }
    const uint32_t ulRemainder = ulOffset % ulGranularity;
    // A slot left without a mapping by an earlier failure maps nothing and fails again here.
    void *pvBase = slot.hMap ? OsPlatMapView(slot.hMap, ulOffset - ulRemainder, ulRemainder + ulView) : nullptr;
    if (!pvBase)
    {
        OS_REPORT(OS_LOG_ERROR, "mem>>> MapViewOfFile failed...<%s>", slot.szFile);
        ErrorHere(a_szSource, a_lLine);
        // The handles are closed under a guard that catches a fault, and the slot is cleared, but
        // the slot itself stays in the table at the old address.
        RemapClose remapclose = {slot.hMap, slot.hFile};
        if (!OsPlatGuardedCall(CloseAfterFailedRemap, &remapclose))
            OS_REPORT(OS_LOG_ERROR, "mem>>> Exception thrown...hmap:%x hfile:%x", HandleBits(slot.hMap),
                      HandleBits(slot.hFile));
        pimpl->m_aosmemslot[iSlot].hMap = nullptr;
        pimpl->m_aosmemslot[iSlot].hFile = OsPlatMapNoFile();
        pimpl->m_aosmemslot[iSlot].bLocked = 0;
        return nullptr;
    }

    // The pointer is offset by the remainder so that it points at the requested offset.
    void *pvNew = static_cast<char *>(pvBase) + ulRemainder;
    // The slot moves to the new address; the rest of it stays.
    COsMem::TakeSlot(pimpl, iSlot, OS_MEMTYPE_MEMORYMAP, pvNew, slot.sizetSize);
    OsMemSlot *pslot = &pimpl->m_aosmemslot[iSlot];
    pslot->sizetOffset = ulOffset;
    pslot->sizetView = ulView;
    pslot->bLocked = slot.bLocked;
    pslot->hFile = slot.hFile;
    pslot->hMap = slot.hMap;
    SStrCpy(pslot->szFile, sizeof(pslot->szFile), slot.szFile);
    return pvNew;
}

// Copies one slot's details for an address; returns 0 when found, 1 otherwise.
int COsMem::GetSettings(const void *a_pvMem, OsMemSettings *a_posmemsettings, int32_t a_bQuiet)
{
    if (!m_posmemimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posmemimpl is null...");
        return 1;
    }
    if (!a_pvMem)
    {
        OS_REPORT(OS_LOG_FAULT, "mem>>> a_pvMem is NULL...");
        return 1;
    }
    if (!a_posmemsettings)
    {
        OS_REPORT(OS_LOG_FAULT, "mem>>> a_posmemsettings is NULL...");
        return 1;
    }
    TableLock tablelock(m_posmemimpl);
    // Zeroed first, so a miss leaves the caller an all-zero record.
    memset(a_posmemsettings, 0, sizeof(*a_posmemsettings));
    int iSlot = FindSlot(m_posmemimpl, a_pvMem);
    if (iSlot < 0)
    {
        // With a_bQuiet, a miss is only traced, not reported as a fault.
        if (a_bQuiet)
            OS_TRACE("mem>>> Manage didn't find mapping (this is okay)...%p", a_pvMem);
        else
            OS_REPORT(OS_LOG_FAULT, "mem>>> Manage didn't find mapping...%p", a_pvMem);
        return 1;
    }
    CopySettings(m_posmemimpl, iSlot, a_posmemsettings);
    return 0;
}

// Copies the details of the first slot whose file name matches exactly; returns 0 when one does
// and 1 otherwise.
int COsMem::GetFileSettings(const char *a_szFile, OsMemSettings *a_posmemsettings, int32_t a_bQuiet)
{
    if (!m_posmemimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posmemimpl is null...");
        return 1;
    }
    if (!a_szFile)
    {
        OS_REPORT(OS_LOG_FAULT, "mem>>> a_szFile is NULL...");
        return 1;
    }
    if (!a_posmemsettings)
    {
        OS_REPORT(OS_LOG_FAULT, "mem>>> a_posmemsettings is NULL...");
        return 1;
    }
    TableLock tablelock(m_posmemimpl);
    memset(a_posmemsettings, 0, sizeof(*a_posmemsettings));
    for (int ii = 0; ii < OS_MEM_SLOTS; ii++)
    {
        if (strcmp(m_posmemimpl->m_aosmemslot[ii].szFile, a_szFile) == 0)
        {
            CopySettings(m_posmemimpl, ii, a_posmemsettings);
            return 0;
        }
    }
    if (a_bQuiet)
        OS_TRACE("mem>>> Manage didn't find mapping (this is okay)...<%s>", a_szFile);
    else
        OS_REPORT(OS_LOG_FAULT, "mem>>> Manage didn't find mapping...<%s>", a_szFile);
    return 1;
}

EOSSTS COsMem::LockMapping(const void *a_pvMem, const char *a_szSource, int32_t a_lLine)
{
    return MapLock(m_posmemimpl, a_pvMem, a_szSource, a_lLine, MapLockStep::Take);
}

// Each try takes and drops the table lock inside MapLock, so other callers can use the table
// between tries.
EOSSTS COsMem::WaitMappingLock(const void *a_pvMem, const char *a_szSource, int32_t a_lLine)
{
    for (;;)
    {
        EOSSTS eossts = MapLock(m_posmemimpl, a_pvMem, a_szSource, a_lLine, MapLockStep::Wait);
        if (eossts != OS_STS_MAPNOTLOCKED)
            return eossts;
        // Sleeps briefly between tries; the loop ends only on locked or failure.
        OsPlatSleep(1);
    }
}

EOSSTS COsMem::IsMappingLocked(const void *a_pvMem, const char *a_szSource, int32_t a_lLine)
{
    return MapLock(m_posmemimpl, a_pvMem, a_szSource, a_lLine, MapLockStep::Query);
}

EOSSTS COsMem::UnlockMapping(const void *a_pvMem, const char *a_szSource, int32_t a_lLine)
{
    return MapLock(m_posmemimpl, a_pvMem, a_szSource, a_lLine, MapLockStep::Release);
}

int COsMem::FlushMapping(const void *a_pvMem)
{
    if (!MappingArgsValid(m_posmemimpl, a_pvMem))
        return 1;
    TableLock tablelock(m_posmemimpl);
    int iSlot = MappingSlot(m_posmemimpl, a_pvMem);
    // Flushes from the given address for the slot's view length; a slot with no mapping is
    // skipped, and 0 is returned even when no mapping was found.
    if (iSlot >= 0 && m_posmemimpl->m_aosmemslot[iSlot].hMap)
        OsPlatMapFlush(const_cast<void *>(a_pvMem), m_posmemimpl->m_aosmemslot[iSlot].sizetView);
    return 0;
}

// Only makes the reports for an address that is null, not in the table or not a mapping; returns 0
// once the arguments are present.
int COsMem::CheckMapping(const void *a_pvMem)
{
    if (!MappingArgsValid(m_posmemimpl, a_pvMem))
        return 1;
    TableLock tablelock(m_posmemimpl);
    MappingSlot(m_posmemimpl, a_pvMem);
    return 0;
}

void *OsMemSharedAllocAt(EOSSHAREDALLOC a_eossharedalloc, const char *a_szFile, int32_t a_sizetSize,
                         uint32_t a_sizetOffset, int32_t a_sizetView, EOSSHAREDLOCK a_eossharedlock,
                         const char *a_szSource, int32_t a_lLine)
{
    // Returns null without a report when no global memory manager exists.
    return g_posmem ? g_posmem->SharedAlloc(a_eossharedalloc, a_szFile, a_sizetSize, a_sizetOffset, a_sizetView,
                                            a_eossharedlock, a_szSource, a_lLine)
                    : nullptr;
}
