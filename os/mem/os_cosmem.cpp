// The tracked memory manager.
#include "os_cosmem.h"

#include "os_cossync.h"
#include "os_cosstring.h"
#include "osplat.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

// Source name that the OsMemAlloc and OsMemFree macros pass for calls made in this file, and that
// Manage puts on its trace line.
static const char s_szOsSource[] = ".\\os_cosmem.cpp";

namespace
{

// Every source is asked for this much more than the caller wants.
constexpr uint32_t s_ulSlack = 64;

// Larger requests would not fit the 32-bit recorded size once slack and page
// rounding are added, and would come back smaller than asked.
constexpr size_t s_sizetMaxRequest = 0xFFFFFFFFu - s_ulSlack - 0x10000u;

// Debug bit that validates the heap around the global heap and sends page-hinted
// requests to the configured method.
constexpr uint32_t s_ulDebugHeap = 0x200;

const char s_szTypeLetters[] = ".mgvfe..";

const char *const s_aszTypeNames[] = {"undefined", "malloc", "globalalloc", "virtual", "memorymap", "external", "last"};

// Maps a block type to its letter in the trace lines by its position in s_szTypeLetters; any type
// of 8 or more shows '.'.
char TypeLetter(uint32_t a_ulType) { return a_ulType < 8 ? s_szTypeLetters[a_ulType] : '.'; }

// Zero while no log object exists, so tracing and the heap checks that depend on these bits stay
// off until logging is set up.
uint32_t DebugFlags() { return g_poslog ? OsReportGetDebug() : 0; }

// Lets a null source name reach the report calls as an empty string.
const char *Source(const char *a_szSource) { return a_szSource ? a_szSource : ""; }

// ---- The address index and the free-slot bitmap ----

constexpr uint32_t s_ulIndexMask = OS_MEM_INDEX - 1;
// IndexHome and every probe step wrap positions with the mask, which covers the whole index only
// when its size is a power of two.
static_assert((OS_MEM_INDEX & s_ulIndexMask) == 0, "the index size is a power of two");
// FirstFreeSlot keeps one bit per 64-slot word in a 32-bit summary, so there can be at most 32
// words.
static_assert(OS_MEM_SLOTS % 64 == 0 && OS_MEM_SLOTS / 64 <= 32, "the bitmap words fit the summary word");
// Index entries hold slot + 1 in 16 bits, with 0 meaning empty, so the largest slot number plus
// one must still fit.
static_assert(OS_MEM_SLOTS < 0xFFFF, "a slot number fits the index entries");

uint32_t IndexHome(const void *a_pvMem)
{
    // Fibonacci hashing of the address; heap blocks share their low bits.
    uint64_t ullHash = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(a_pvMem)) * 0x9E3779B97F4A7C15ull;
    // The top 11 bits of the product give 2048 possible homes, and the mask keeps the result
    // inside the index.
    return static_cast<uint32_t>(ullHash >> 53) & s_ulIndexMask;
}

// Position of the lowest set bit of a non-zero word.
int LowestBit(uint64_t a_ull)
{
    // Table indexed by the top 6 bits of the isolated bit times the constant below; each
    // single-bit word gives a different index.
    static const unsigned char s_abyDeBruijn[64] = {
        0,  1,  48, 2,  57, 49, 28, 3,  61, 58, 50, 42, 38, 29, 17, 4,  62, 55, 59, 36, 53, 51,
        43, 22, 45, 39, 33, 30, 24, 18, 12, 5,  63, 47, 56, 27, 60, 41, 37, 16, 54, 35, 52, 21,
        44, 32, 23, 11, 46, 26, 40, 15, 34, 20, 31, 10, 25, 14, 19, 9,  13, 8,  7,  6};
    // a & -a keeps only the lowest set bit. A zero input would read a meaningless entry, so
    // callers pass only words known to have a bit set.
    return s_abyDeBruijn[((a_ull & (0 - a_ull)) * 0x03F79D71B4CB0A89ull) >> 58];
}

// Linear probing from the address's home to the first empty entry. The loop always stops because
// only taken slots are inserted, giving at most OS_MEM_SLOTS entries in twice as many positions.
void IndexInsert(COsMemImpl *a_posmemimpl, int a_iSlot)
{
    uint32_t ulPos = IndexHome(a_posmemimpl->m_apvMem[a_iSlot]);
    while (a_posmemimpl->m_ausIndex[ulPos])
        ulPos = (ulPos + 1) & s_ulIndexMask;
    a_posmemimpl->m_ausIndex[ulPos] = static_cast<uint16_t>(a_iSlot + 1);
}

// Removes the slot's entry and moves later entries of its run back into the gap, so
// that every run stays unbroken without markers.
void IndexRemove(COsMemImpl *a_posmemimpl, int a_iSlot)
{
    uint16_t *aus = a_posmemimpl->m_ausIndex;
    uint32_t ulGap = IndexHome(a_posmemimpl->m_apvMem[a_iSlot]);
    // Walks the run from the home until it finds this slot's entry. It gives up at an empty entry
    // or after a full lap, leaving the index untouched when the slot was never inserted.
    for (uint32_t ulProbe = 0; aus[ulGap] != a_iSlot + 1; ++ulProbe)
    {
        if (!aus[ulGap] || ulProbe == s_ulIndexMask)
            return;
        ulGap = (ulGap + 1) & s_ulIndexMask;
    }
    // Backward-shift deletion: each later entry of the run may fill the gap, which then moves to
    // where that entry stood, until an empty entry ends the run.
    for (uint32_t ulPos = (ulGap + 1) & s_ulIndexMask; aus[ulPos]; ulPos = (ulPos + 1) & s_ulIndexMask)
    {
        uint32_t ulHome = IndexHome(a_posmemimpl->m_apvMem[aus[ulPos] - 1]);
        // The entry may move back when its home does not lie after the gap.
        bool blStays = ulGap <= ulPos ? (ulGap < ulHome && ulHome <= ulPos) : (ulGap < ulHome || ulHome <= ulPos);
        if (blStays)
            continue;
        aus[ulGap] = aus[ulPos];
        ulGap = ulPos;
    }
    aus[ulGap] = 0;
}

// Lowest slot whose address entry equals a_pvMem (one address may be registered more
// than once), or -1.
int IndexFind(const COsMemImpl *a_posmemimpl, const void *a_pvMem)
{
    int iFound = -1;
    // Scans the whole run rather than stopping at the first match, so duplicates of an address
    // resolve to the lowest slot, matching a scan from slot 0.
    for (uint32_t ulPos = IndexHome(a_pvMem); a_posmemimpl->m_ausIndex[ulPos]; ulPos = (ulPos + 1) & s_ulIndexMask)
    {
        int iSlot = a_posmemimpl->m_ausIndex[ulPos] - 1;
        if (a_posmemimpl->m_apvMem[iSlot] == a_pvMem && (iFound < 0 || iSlot < iFound))
            iFound = iSlot;
    }
    return iFound;
}

// Sets or clears the slot's bit, then keeps the summary bit of its word in step: set only while
// all 64 slots of that word are taken.
void MarkTaken(COsMemImpl *a_posmemimpl, int a_iSlot, bool a_blTaken)
{
    int iWord = a_iSlot / 64;
    uint64_t ullBit = 1ull << (a_iSlot % 64);
    uint64_t &ullWord = a_posmemimpl->m_aullTaken[iWord];
    ullWord = a_blTaken ? (ullWord | ullBit) : (ullWord & ~ullBit);
    if (ullWord == ~0ull)
        a_posmemimpl->m_ulFullWords |= 1u << iWord;
    else
        a_posmemimpl->m_ulFullWords &= ~(1u << iWord);
}

int FindFreeSlot(const COsMemImpl *a_posmemimpl)
{
    // The caller must hold the lock, since the bitmap is read without one here.
    int iSlot = COsMem::FirstFreeSlot(a_posmemimpl);
    if (iSlot < 0)
        OS_REPORT(OS_LOG_FAULT, "mem>>> No free slots...");
    return iSlot;
}

enum EHEAPCHECK
{
    HEAPCHECK_BEFOREALLOC,
    HEAPCHECK_AFTERALLOC,
    HEAPCHECK_BEFOREFREE,
    HEAPCHECK_AFTERFREE
};

// Literal formats: the fault echo shows the format itself.
void ValidateHeap(EHEAPCHECK a_eheapcheck)
{
    // Does nothing unless debug bit 0x200 is set; the fault is reported only when the platform
    // check says the heap is damaged.
    if (!(DebugFlags() & s_ulDebugHeap) || OsPlatHeapValidate())
        return;
    switch (a_eheapcheck)
    {
    case HEAPCHECK_BEFOREALLOC:
        OS_REPORT(OS_LOG_FAULT, "mem>>> HeapValidate before GlobalAlloc failed...");
        break;
    case HEAPCHECK_AFTERALLOC:
        OS_REPORT(OS_LOG_FAULT, "mem>>> HeapValidate after GlobalAlloc failed...");
        break;
    case HEAPCHECK_BEFOREFREE:
        OS_REPORT(OS_LOG_FAULT, "mem>>> HeapValidate before GlobalFree failed...");
        break;
    case HEAPCHECK_AFTERFREE:
        OS_REPORT(OS_LOG_FAULT, "mem>>> HeapValidate after GlobalFree failed...");
        break;
    }
}

// Lets List print 32-bit sizes through %p alongside the pointer fields.
void *PtrFromSize(uint32_t a_ulValue) { return reinterpret_cast<void *>(static_cast<uintptr_t>(a_ulValue)); }

} // namespace

namespace
{
// Test switch read by the nothrow new below; while it is set, every zeroed record allocation
// returns null.
std::atomic<bool> s_bFailZeroedRecords{false};
} // namespace

void *OsZeroedRecord::operator new(size_t a_sizet, const std::nothrow_t &) noexcept
{
    // calloc hands back zero-filled storage, so a record whose constructor is empty starts at zero
    // without touching every page by hand.
    return s_bFailZeroedRecords.load(std::memory_order_relaxed) ? nullptr : calloc(1, a_sizet);
}

void *OsZeroedRecord::operator new(size_t a_sizet)
{
    // The throwing form reuses the nothrow path and turns a null result into std::bad_alloc.
    void *pv = operator new(a_sizet, std::nothrow);
    if (!pv)
        throw std::bad_alloc();
    return pv;
}

void OsZeroedRecord::operator delete(void *a_pv) noexcept
{
    free(a_pv);
}

void OsZeroedRecord::operator delete(void *a_pv, const std::nothrow_t &) noexcept
{
    free(a_pv);
}

void OsMemTestFailZeroedRecords(bool a_bFail)
{
    s_bFailZeroedRecords.store(a_bFail);
}

// g_posmem is set before the record exists, so when OsMemNew fails the manager stays reachable and
// every method reports the null record and does nothing else.
COsMem::COsMem(EOSMEMTYPE a_eosmemtype, int32_t a_bRelease) : m_posmemimpl(nullptr)
{
    g_posmem = this;
    // The record's counters, index, bitmap and lock all start at zero only because the
    // zeroed-record new clears them.
    m_posmemimpl = OsMemNew(COsMemImpl);
    if (!m_posmemimpl)
        return;
    m_posmemimpl->m_ulGranularity = OsPlatMemGranularity();
    m_posmemimpl->m_eosmemtype = a_eosmemtype;
    m_posmemimpl->m_bRelease = a_bRelease;
}

// The record is deleted only when the manager was made with a non-zero release flag; otherwise it
// is left in place.
COsMem::~COsMem()
{
    // Blocks still in the table are left alone: their owners may outlive us.
    if (m_posmemimpl && m_posmemimpl->m_bRelease)
    {
        delete m_posmemimpl;
        m_posmemimpl = nullptr;
    }
    g_posmem = nullptr;
}

int COsMem::FindSlot(const COsMemImpl *a_posmemimpl, const void *a_pvMem)
{
    // A null record or address is treated as not found.
    return a_posmemimpl && a_pvMem ? IndexFind(a_posmemimpl, a_pvMem) : -1;
}

int COsMem::FirstFreeSlot(const COsMemImpl *a_posmemimpl)
{
    // Mask with one bit per bitmap word; with 1024 slots that is 16 words, so 0xFFFF. The 32-word
    // case is written separately because shifting 1u by 32 would be undefined.
    constexpr uint32_t ulAllWords = (OS_MEM_SLOTS / 64 == 32) ? ~0u : (1u << (OS_MEM_SLOTS / 64)) - 1;
    uint32_t ulOpenWords = ~a_posmemimpl->m_ulFullWords & ulAllWords;
    if (!ulOpenWords)
        return -1;
    // The lowest open word, then the lowest clear bit in it. Example: word 0 full and bit 3 of
    // word 1 clear gives slot 67. A word that is open always has a clear bit, so LowestBit gets a
    // non-zero argument.
    int iWord = LowestBit(ulOpenWords);
    return iWord * 64 + LowestBit(~a_posmemimpl->m_aullTaken[iWord]);
}

// A free slot is all zero; only the fields of a heap or page block are set here.
void COsMem::TakeSlot(COsMemImpl *a_posmemimpl, int a_iSlot, EOSMEMTYPE a_eosmemtype, void *a_pvMem,
                      uint32_t a_ulSize)
{
    // A slot that still holds an address is emptied first, so its old index entry does not stay
    // behind.
    if (a_posmemimpl->m_apvMem[a_iSlot])
        ClearSlot(a_posmemimpl, a_iSlot);
    OsMemSlot *pslot = &a_posmemimpl->m_aosmemslot[a_iSlot];
    pslot->eosmemtype = a_eosmemtype;
    pslot->pvMem = a_pvMem;
    pslot->sizetSize = a_ulSize;
    pslot->sizetView = a_ulSize;
    a_posmemimpl->m_apvMem[a_iSlot] = a_pvMem;
    // With a null address the slot is neither marked in the bitmap nor indexed, so it still counts
    // as free.
    if (!a_pvMem)
        return;
    MarkTaken(a_posmemimpl, a_iSlot, true);
    IndexInsert(a_posmemimpl, a_iSlot);
}

void COsMem::ClearSlot(COsMemImpl *a_posmemimpl, int a_iSlot)
{
    if (a_posmemimpl->m_apvMem[a_iSlot])
        IndexRemove(a_posmemimpl, a_iSlot);
    OsMemSlot *pslot = &a_posmemimpl->m_aosmemslot[a_iSlot];
    // The name is the bulk of a slot and only mappings carry one.
    if (pslot->szFile[0])
        memset(pslot->szFile, 0, sizeof(pslot->szFile));
    pslot->eosmemtype = OS_MEMTYPE_UNDEFINED;
    pslot->pvMem = nullptr;
    pslot->sizetSize = 0;
    pslot->sizetOffset = 0;
    pslot->sizetView = 0;
    pslot->bLocked = 0;
    pslot->hFile = nullptr;
    pslot->hMap = nullptr;
    a_posmemimpl->m_apvMem[a_iSlot] = nullptr;
    MarkTaken(a_posmemimpl, a_iSlot, false);
}

void *COsMem::Alloc(size_t a_sizetSize, const char *a_szSource, int32_t a_lLine, uint32_t a_ulFlags)
{
    if (!m_posmemimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posmemimpl is null...");
        if (g_poslog)
            OsReport(Source(a_szSource), a_lLine, OS_LOG_ERROR, "mem>>> Error occurred here...");
        return nullptr;
    }

    COsMemImpl *pimpl = m_posmemimpl;
    // Everything from here to the single unlock at the end runs under the spin lock, including the
    // List and DumpSystem calls on failure.
    OsSyncSpinLock(&pimpl->m_ulLock);
    // AC and CC are counted before the outcome is known, so failed requests raise them too.
    pimpl->m_ulAC += 1;
    pimpl->m_ulCC += 1;

    uint32_t ulDebug = DebugFlags();
    // An oversized request leaves pvMem null, so it goes down the failure path below without
    // calling any source.
    bool bTooLarge = a_sizetSize > s_sizetMaxRequest;
    void *pvMem = nullptr;
    EOSMEMTYPE eosmemtype = OS_MEMTYPE_UNDEFINED;
    uint32_t ulSize = 0;
    int iSlot = -1;

    // The low 15 bits must equal OS_MEM_TRACE_PAGES exactly. 0x1100 or 0x9100 takes pages, but
    // 0x1101 does not. With debug bit 0x200 set, page requests go to the configured method
    // instead.
    if (!(ulDebug & s_ulDebugHeap) && (a_ulFlags & 0x7FFF) == OS_MEM_TRACE_PAGES)
    {
        size_t sizetRegion = 0;
        if (!bTooLarge)
            pvMem = OsPlatPageAlloc(a_sizetSize + s_ulSlack, &sizetRegion);
        if (pvMem)
        {
            eosmemtype = OS_MEMTYPE_VIRTUAL;
            // The recorded size is the whole region the platform committed, which may be more than
            // the request plus slack.
            ulSize = static_cast<uint32_t>(sizetRegion);
        }
    }
    else
    {
        switch (pimpl->m_eosmemtype)
        {
        case OS_MEMTYPE_MALLOC:
            if (!bTooLarge)
                pvMem = calloc(1, a_sizetSize + s_ulSlack);
            if (pvMem)
            {
                eosmemtype = OS_MEMTYPE_MALLOC;
                // The recorded size is the request plus 64 slack bytes; s_sizetMaxRequest keeps
                // this within 32 bits.
                ulSize = static_cast<uint32_t>(a_sizetSize + s_ulSlack);
            }
            else
                OS_REPORT(OS_LOG_FAULT, "Memory manager failed to allocate...");
            break;
        case OS_MEMTYPE_GLOBALALLOC:
            ValidateHeap(HEAPCHECK_BEFOREALLOC);
            if (!bTooLarge)
                pvMem = OsPlatGlobalAlloc(a_sizetSize + s_ulSlack, (a_ulFlags & OS_MEMFLAG_MOVEABLE) != 0);
            if (pvMem)
            {
                eosmemtype = OS_MEMTYPE_GLOBALALLOC;
                // The recorded size is what the global heap reports for the block, not the
                // requested size.
                ulSize = static_cast<uint32_t>(OsPlatGlobalSize(pvMem));
            }
            ValidateHeap(HEAPCHECK_AFTERALLOC);
            break;
        default:
            OS_REPORT(OS_LOG_FAULT, "mem>>> Unrecognized method...%d", static_cast<int>(pimpl->m_eosmemtype));
            break;
        }
    }

    if (pvMem)
    {
        // A block that gets no slot is still returned and counted in CB, but Free cannot find it
        // in the table.
        iSlot = FindFreeSlot(pimpl);
        if (iSlot >= 0)
            COsMem::TakeSlot(pimpl, iSlot, eosmemtype, pvMem, ulSize);
        else
            OS_REPORT(OS_LOG_FAULT, "Memory manager failed to allocate...");

        // PB holds the highest CB seen, so it never falls when blocks are freed.
        pimpl->m_ulCB += ulSize;
        if (pimpl->m_ulCB > pimpl->m_ulPB)
            pimpl->m_ulPB = pimpl->m_ulCB;

        // A block without a slot still shows the letter of the source it came from.
        if (ulDebug && g_poslog)
            OsReport(Source(a_szSource), a_lLine, static_cast<int32_t>(a_ulFlags & 0xFFFF),
                             "mem>>> %c+   AD:%p   SZ:%-9d  AC:%-6d  FC:%-6d  CC:%-6d  CB:%-9d  PB:%-9d",
                             TypeLetter(eosmemtype), pvMem, static_cast<int>(ulSize), static_cast<int>(pimpl->m_ulAC),
                             static_cast<int>(pimpl->m_ulFC), static_cast<int>(pimpl->m_ulCC),
                             static_cast<int>(pimpl->m_ulCB), static_cast<int>(pimpl->m_ulPB));

        // An untracked block has its counters undone and its slot emptied right away. Only AC
        // keeps the request, and FC counts it as already freed.
        if (a_ulFlags & OS_MEMFLAG_UNTRACKED)
        {
            pimpl->m_ulFC += 1;
            pimpl->m_ulCC -= 1;
            pimpl->m_ulCB -= ulSize;
            if (ulDebug && g_poslog)
                OsReport(Source(a_szSource), a_lLine, static_cast<int32_t>(a_ulFlags & 0xFFFF),
                                 "mem>>> %c-*  AD:%p   SZ:%-9d  AC:%-6d  FC:%-6d  CC:%-6d  CB:%-9d  PB:%-9d",
                                 TypeLetter(eosmemtype), pvMem, static_cast<int>(ulSize),
                                 static_cast<int>(pimpl->m_ulAC), static_cast<int>(pimpl->m_ulFC),
                                 static_cast<int>(pimpl->m_ulCC), static_cast<int>(pimpl->m_ulCB),
                                 static_cast<int>(pimpl->m_ulPB));
            if (iSlot >= 0)
                COsMem::ClearSlot(pimpl, iSlot);
            else
                OS_REPORT(OS_LOG_FAULT, "mem>>> Failed to find address...");
        }
    }
    else
    {
        if (g_poslog)
            OsReport(Source(a_szSource), a_lLine, OS_LOG_ERROR, "mem>>> Error occurred here...");
        // On failure the whole table is logged and a memory picture is written to the named file,
        // still under the lock; List takes no lock of its own.
        List(nullptr);
        DumpSystem("VrnMemCrash.txt");
    }

    OsSyncSpinUnlock(&pimpl->m_ulLock);
    return pvMem;
}

void COsMem::Free(void *a_pvMem, const char *a_szSource, int32_t a_lLine, uint32_t a_ulFlags)
{
    if (!m_posmemimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posmemimpl is null...");
        return;
    }
    // A null pointer is refused before the lock is taken and changes no counter.
    if (!a_pvMem)
    {
        OS_REPORT(OS_LOG_ERROR, "mem>>> Attempt to free a NULL value...");
        if (g_poslog)
            OsReport(Source(a_szSource), a_lLine, OS_LOG_ERROR, "mem>>> The error occurred here...");
        return;
    }

    COsMemImpl *pimpl = m_posmemimpl;
    OsSyncSpinLock(&pimpl->m_ulLock);

    // With duplicate registrations of one address, the lowest slot is freed first.
    int iSlot = FindSlot(pimpl, a_pvMem);
    if (iSlot < 0)
    {
        OS_REPORT(OS_LOG_ERROR, "mem>>> Can't find managed item...%p", a_pvMem);
        if (g_poslog)
            OsReport(Source(a_szSource), a_lLine, OS_LOG_ERROR, "mem>>> The error occurred here...");
        OsSyncSpinUnlock(&pimpl->m_ulLock);
        return;
    }

    // What the release needs once the slot is emptied (the name stays behind).
    const OsMemSlot &osmemslotLive = pimpl->m_aosmemslot[iSlot];
    struct
    {
        EOSMEMTYPE eosmemtype;
        uint32_t sizetSize;
        uint32_t sizetView;
        void *hFile;
        void *hMap;
    } osmemslot = {osmemslotLive.eosmemtype, osmemslotLive.sizetSize, osmemslotLive.sizetView, osmemslotLive.hFile,
                   osmemslotLive.hMap};
    // Counters are updated from the copied size before the slot is emptied.
    pimpl->m_ulFC += 1;
    pimpl->m_ulCC -= 1;
    pimpl->m_ulCB -= osmemslot.sizetSize;

    if (DebugFlags() && g_poslog)
        OsReport(Source(a_szSource), a_lLine, static_cast<int32_t>(a_ulFlags & OS_MEMFLAG_LEVEL),
                         "mem>>> %c-%s AD:%p   SZ:%-9d  AC:%-6d  FC:%-6d  CC:%-6d  CB:%-9d  PB:%-9d %s",
                         TypeLetter(osmemslot.eosmemtype), (a_ulFlags & OS_MEMFLAG_UNTRACKED) ? "**" : "  ", a_pvMem,
                         static_cast<int>(osmemslot.sizetSize), static_cast<int>(pimpl->m_ulAC),
                         static_cast<int>(pimpl->m_ulFC), static_cast<int>(pimpl->m_ulCC),
                         static_cast<int>(pimpl->m_ulCB), static_cast<int>(pimpl->m_ulPB),
                         osmemslot.eosmemtype == OS_MEMTYPE_MEMORYMAP ? osmemslotLive.szFile : "");

    // The slot is emptied before the release, so it is free even if releasing faults.
    COsMem::ClearSlot(pimpl, iSlot);

    // A fault while releasing (a damaged block, a stale view) is caught and reported.
    auto release = [&]() {
        // With the untracked flag the slot is emptied but the memory is not released.
        if (!(a_ulFlags & OS_MEMFLAG_UNTRACKED))
        {
            switch (osmemslot.eosmemtype)
            {
            case OS_MEMTYPE_MALLOC:
                free(a_pvMem);
                break;
            case OS_MEMTYPE_GLOBALALLOC:
                ValidateHeap(HEAPCHECK_BEFOREFREE);
                OsPlatGlobalFree(a_pvMem);
                ValidateHeap(HEAPCHECK_AFTERFREE);
                break;
            case OS_MEMTYPE_VIRTUAL:
                // Pages are returned using the region size recorded when they were taken.
                OsPlatPageFree(a_pvMem, osmemslot.sizetSize);
                break;
            case OS_MEMTYPE_MEMORYMAP:
            {
                // A slot whose Remap failed has no view and no mapping left: the
                // address may belong to someone else by now.
                if (osmemslot.hMap)
                {
                    uintptr_t uiMem = reinterpret_cast<uintptr_t>(a_pvMem);
                    uint32_t ulGranularity = pimpl->m_ulGranularity ? pimpl->m_ulGranularity : 1;
                    // The view is unmapped from the granularity boundary below the address.
                    // Example: granularity 0x10000 and address 0x12345678 give base 0x12340000 and
                    // length view + 0x5678.
                    uintptr_t uiBase = uiMem - uiMem % ulGranularity;
                    OsPlatMapUnview(reinterpret_cast<void *>(uiBase), osmemslot.sizetView + (uiMem - uiBase));
                }
                OsPlatMapCloseMapping(osmemslot.hMap);
                OsPlatMapCloseFile(osmemslot.hFile);
                break;
            }
            case OS_MEMTYPE_EXTERNAL:
                break;
            default:
                OS_REPORT(OS_LOG_ERROR, "mem>>> Unrecognized eosmemtype...%d", static_cast<int>(osmemslot.eosmemtype));
                if (g_poslog)
                    OsReport(Source(a_szSource), a_lLine, OS_LOG_ERROR, "mem>>> The error occurred here...");
                break;
            }
        }
    };
    // The lambda's closure is passed as the context pointer to a captureless function, which the
    // platform runs guarded. A false result means the release faulted.
    if (!OsPlatGuardedCall([](void *a_pv) { (*static_cast<decltype(release) *>(a_pv))(); }, &release))
    {
        OS_REPORT(OS_LOG_ERROR, "mem>>> Exception thrown during free...");
        if (g_poslog)
            OsReport(Source(a_szSource), a_lLine, OS_LOG_ERROR, "mem>>> The error occurred here...");
    }

    OsSyncSpinUnlock(&pimpl->m_ulLock);
}

int COsMem::Manage(void *a_pvMem, uint32_t a_sizetSize)
{
    if (!m_posmemimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posmemimpl is null...");
        return 1;
    }

    COsMemImpl *pimpl = m_posmemimpl;
    OsSyncSpinLock(&pimpl->m_ulLock);
    pimpl->m_ulAC += 1;
    pimpl->m_ulCC += 1;

    int iResult = 1;
    // A null address fails without looking for a slot; the counters are still raised.
    int iSlot = a_pvMem ? FindFreeSlot(pimpl) : -1;
    if (iSlot >= 0)
    {
        // An external block is only recorded; Free later leaves its memory alone.
        COsMem::TakeSlot(pimpl, iSlot, OS_MEMTYPE_EXTERNAL, a_pvMem, a_sizetSize);
        pimpl->m_ulCB += a_sizetSize;
        if (DebugFlags() && g_poslog)
            OsReport(s_szOsSource, __LINE__, static_cast<int32_t>(OS_MEM_TRACE_PAGES),
                             "mem>>> e+   AD:%p   SZ:%-9d  AC:%-6d  FC:%-6d  CC:%-6d  CB:%-9d  PB:%-9d", a_pvMem,
                             static_cast<int>(a_sizetSize), static_cast<int>(pimpl->m_ulAC),
                             static_cast<int>(pimpl->m_ulFC), static_cast<int>(pimpl->m_ulCC),
                             static_cast<int>(pimpl->m_ulCB), static_cast<int>(pimpl->m_ulPB));
        // 0 means registered; every failure path returns 1.
        iResult = 0;
    }
    else
        OS_REPORT(OS_LOG_ERROR, "mem>>> Manage failed...<%p>", a_pvMem);

    OsSyncSpinUnlock(&pimpl->m_ulLock);
    return iResult;
}

void *COsMem::Lock(void *a_pvMem)
{
    if (!m_posmemimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posmemimpl is null...");
        return nullptr;
    }

    COsMemImpl *pimpl = m_posmemimpl;
    OsSyncSpinLock(&pimpl->m_ulLock);
    void *pvAddress = nullptr;
    int iSlot = a_pvMem ? FindSlot(pimpl, a_pvMem) : -1;
    // Only a slot of another type is refused; an address the table does not hold is still passed
    // to the global lock.
    if (iSlot >= 0 && pimpl->m_aosmemslot[iSlot].eosmemtype != OS_MEMTYPE_GLOBALALLOC)
        OS_REPORT(OS_LOG_FAULT, "mem>>> Unrecognized memtype...%d",
                  static_cast<int>(pimpl->m_aosmemslot[iSlot].eosmemtype));
    else
        pvAddress = OsPlatGlobalLock(a_pvMem);
    OsSyncSpinUnlock(&pimpl->m_ulLock);
    return pvAddress;
}

void COsMem::Unlock(void *a_pvMem)
{
    if (!m_posmemimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posmemimpl is null...");
        return;
    }

    COsMemImpl *pimpl = m_posmemimpl;
    OsSyncSpinLock(&pimpl->m_ulLock);
    int iSlot = a_pvMem ? FindSlot(pimpl, a_pvMem) : -1;
    if (iSlot >= 0 && pimpl->m_aosmemslot[iSlot].eosmemtype != OS_MEMTYPE_GLOBALALLOC)
        OS_REPORT(OS_LOG_FAULT, "mem>>> Unrecognized memtype...%d",
                  static_cast<int>(pimpl->m_aosmemslot[iSlot].eosmemtype));
    else
        OsPlatGlobalUnlock(a_pvMem);
    OsSyncSpinUnlock(&pimpl->m_ulLock);
}

// Takes no lock: Alloc lists the table while it holds it.
void COsMem::List(void *a_pvMem)
{
    if (!m_posmemimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posmemimpl is null...");
        return;
    }
    if (!g_poslog)
        return;

    // Without an address every slot is listed, empty ones included; with one, only slots holding
    // that address.
    for (int ii = 0; ii < OS_MEM_SLOTS; ii++)
    {
        if (a_pvMem && m_posmemimpl->m_apvMem[ii] != a_pvMem)
            continue;
        const OsMemSlot *pslot = &m_posmemimpl->m_aosmemslot[ii];
        char szName[16];
        // Type values up to OS_MEMTYPE_LAST have names; larger ones print as '?' followed by the
        // number.
        if (pslot->eosmemtype <= OS_MEMTYPE_LAST)
            SStrCpy(szName, sizeof(szName), s_aszTypeNames[pslot->eosmemtype]);
        else
            SStrPrintf(szName, sizeof(szName), "?%d", static_cast<int>(pslot->eosmemtype));
        char szLine[1024];
        SStrPrintf(szLine, sizeof(szLine), "%04d %12s %p(%p) s:%p o:%p v:%p f:%p m:%p <%s>", ii, szName, pslot->pvMem,
                   m_posmemimpl->m_apvMem[ii], PtrFromSize(pslot->sizetSize), PtrFromSize(pslot->sizetOffset),
                   PtrFromSize(pslot->sizetView), pslot->hFile, pslot->hMap, pslot->szFile);
        OS_REPORT(OS_LOG_ERROR, "%s", szLine);
    }
}

uint32_t COsMem::GetGranularity()
{
    if (!m_posmemimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posmemimpl is null...");
        // Without a record, callers get 1 so that rounding by it stays harmless.
        return 1;
    }
    return m_posmemimpl->m_ulGranularity;
}

EOSSTS COsMem::GetCounters(OsMemCounters *a_posmemcounters)
{
    if (!m_posmemimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posmemimpl is null...");
        return OS_STS_FAILURE;
    }
    if (!a_posmemcounters)
    {
        OS_REPORT(OS_LOG_ERROR, "a_posmemcounters is NULL...");
        return OS_STS_BADARG;
    }
    // The five counters are read under the lock so the snapshot is consistent.
    OsSyncSpinLock(&m_posmemimpl->m_ulLock);
    a_posmemcounters->ulAC = m_posmemimpl->m_ulAC;
    a_posmemcounters->ulCC = m_posmemimpl->m_ulCC;
    a_posmemcounters->ulCB = m_posmemimpl->m_ulCB;
    a_posmemcounters->ulPB = m_posmemimpl->m_ulPB;
    a_posmemcounters->ulFC = m_posmemimpl->m_ulFC;
    OsSyncSpinUnlock(&m_posmemimpl->m_ulLock);
    return OS_STS_SUCCESS;
}

void *OsMemAllocAt(size_t a_sizetSize, const char *a_szSource, int32_t a_lLine, uint32_t a_ulFlags)
{
    // Without a manager, allocation quietly yields null and freeing does nothing.
    return g_posmem ? g_posmem->Alloc(a_sizetSize, a_szSource, a_lLine, a_ulFlags) : nullptr;
}

void OsMemFreeAt(void *a_pvMem, const char *a_szSource, int32_t a_lLine, uint32_t a_ulFlags)
{
    if (g_posmem)
        g_posmem->Free(a_pvMem, a_szSource, a_lLine, a_ulFlags);
}

void OsMemNewReport(const char *a_szSource, int32_t a_lLine, const void *a_pvRecord, size_t a_sizetRecord,
                    const char *a_szClass)
{
    if (!g_poslog)
        return;
    // A null record is reported as a fault whenever a log exists; successful ones are traced only
    // with debug bits set.
    if (!a_pvRecord)
        OsReport(Source(a_szSource), a_lLine, OS_LOG_FAULT, "OsMemNew failed...");
    else if (OsReportGetDebug())
        OsReport(Source(a_szSource), a_lLine, OS_LOG_TRACE, "mem>>> addr:%p  size:%7d  new %s", a_pvRecord,
                         static_cast<int>(a_sizetRecord), a_szClass ? a_szClass : "");
}

int OsMemHeapCheck()
{
    // Runs the debug heap check with the before-allocation message; the result is always 1.
    ValidateHeap(HEAPCHECK_BEFOREALLOC);
    return 1;
}

void OsMemSwapBytes(void *a_pvDest, const void *a_pvSrc, size_t a_sizetLength)
{
    if (!a_pvDest || !a_pvSrc)
    {
        OS_REPORT(OS_LOG_ERROR, "a_pvDest or a_pvSrc is NULL...");
        return;
    }
    unsigned char *pbyDest = static_cast<unsigned char *>(a_pvDest);
    const unsigned char *pbySrc = static_cast<const unsigned char *>(a_pvSrc);
    size_t ii;
    // Swaps each pair of bytes. An odd last byte is copied unchanged, so "ABC" becomes "BAC".
    for (ii = 0; ii + 1 < a_sizetLength; ii += 2)
    {
        // Read both first so that the copy may be done in place.
        unsigned char byLow = pbySrc[ii];
        unsigned char byHigh = pbySrc[ii + 1];
        pbyDest[ii] = byHigh;
        pbyDest[ii + 1] = byLow;
    }
    if (ii < a_sizetLength)
        pbyDest[ii] = pbySrc[ii];
}

uint32_t OsMemChecksum(uint32_t a_ulSum, const void *a_pvMem, size_t a_sizetLength)
{
    const unsigned char *pby = static_cast<const unsigned char *>(a_pvMem);
    // A null pointer skips the sum, so only the incoming value is folded.
    for (size_t ii = 0; pby && ii < a_sizetLength; ii++)
        a_ulSum += pby[ii];
    // Folds the carries into 16 bits; the second fold absorbs the carry of the first. Example:
    // 0x1FFFF gives 0x10000, then 1.
    a_ulSum = (a_ulSum >> 16) + (a_ulSum & 0xFFFF);
    a_ulSum = (a_ulSum >> 16) + (a_ulSum & 0xFFFF);
    return a_ulSum;
}

EOSSTS OsMemObscure(unsigned char *a_pbyText, size_t a_sizetBuffer)
{
    if (!a_pbyText)
    {
        OS_REPORT(OS_LOG_ERROR, "a_pbyText is NULL...");
        return OS_STS_BADARG;
    }
    size_t sizetText = 0;
    // The text ends at the first pair of zero bytes; a single zero inside the text does not end
    // it.
    while (sizetText + 1 < a_sizetBuffer && (a_pbyText[sizetText] || a_pbyText[sizetText + 1]))
        sizetText++;
    if (sizetText + 1 >= a_sizetBuffer)
        return OS_STS_BADARG; // no closing pair inside the buffer

    // Key byte in front, the text, the key byte again and the closing zeros.
    size_t sizetKeyAt = sizetText + 1;
    // Example: text "AB" has 2 bytes, so the key goes after it at position 3 and 6 bytes are
    // needed: key, A^k, B^k, key, 0, 0. Only one closing zero is written when the key position is
    // 54 or more.
    size_t sizetNeeded = sizetKeyAt + (sizetKeyAt < 54 ? 3 : 2);
    if (sizetNeeded > a_sizetBuffer)
        return OS_STS_NOFIT;

    bool abSeen[256] = {};
    for (size_t ii = 0; ii < sizetText; ii++)
        abSeen[a_pbyText[ii]] = true;
    unsigned uKey = 1;
    // The key is the lowest value from 1 up that does not occur in the text, so no encoded byte is
    // zero. OsMemRestore depends on this, because it finds the end at the first zero.
    while (uKey < 256 && abSeen[uKey])
        uKey++;
    if (uKey == 256)
        return OS_STS_FAILURE; // every byte value is in use: no key can be told apart
    unsigned char byKey = static_cast<unsigned char>(uKey);

    // Works from the end backwards so that each byte is read before the shift by one overwrites
    // it.
    for (size_t ii = sizetText; ii > 0; ii--)
        a_pbyText[ii] = a_pbyText[ii - 1] ^ byKey;
    a_pbyText[0] = byKey;
    a_pbyText[sizetKeyAt] = byKey;
    a_pbyText[sizetKeyAt + 1] = 0;
    if (sizetKeyAt < 54)
        a_pbyText[sizetKeyAt + 2] = 0;
    return OS_STS_SUCCESS;
}

EOSSTS OsMemRestore(unsigned char *a_pbyText, size_t a_sizetBuffer)
{
    if (!a_pbyText)
    {
        OS_REPORT(OS_LOG_ERROR, "a_pbyText is NULL...");
        return OS_STS_BADARG;
    }
    size_t sizetEnd = 1;
    // Finds the first zero after the key byte. A buffer of 0 or 1 bytes, or one with no zero, is
    // refused.
    while (sizetEnd < a_sizetBuffer && a_pbyText[sizetEnd])
        sizetEnd++;
    if (sizetEnd >= a_sizetBuffer)
        return OS_STS_BADARG; // not an obscured block: no end inside the buffer

    unsigned char byKey = a_pbyText[0];
    // Undoes the shift and the XOR. For the "AB" block, the end is at 4 and the loop gives A, B,
    // then 0 from the trailing key XORed with itself.
    for (size_t ii = 1; ii < sizetEnd; ii++)
        a_pbyText[ii - 1] = a_pbyText[ii] ^ byKey;
    a_pbyText[sizetEnd - 1] = 0;
    // Clears the two bytes the shift left behind, so the text is followed by zeros.
    a_pbyText[sizetEnd] = 0;
    return OS_STS_SUCCESS;
}
