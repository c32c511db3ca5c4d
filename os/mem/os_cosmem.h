// The tracked memory manager: data buffers from the C heap, the global heap or
// committed pages, each recorded in a fixed slot table with counters and traces.
#ifndef OS_COSMEM_H
#define OS_COSMEM_H

#include "os_cosglobal.h"

#include <new>
#include <utility>

// How a block was obtained.
enum EOSMEMTYPE : uint32_t
{
    OS_MEMTYPE_UNDEFINED = 0,
    OS_MEMTYPE_MALLOC = 1,
    OS_MEMTYPE_GLOBALALLOC = 2,
    OS_MEMTYPE_VIRTUAL = 3,
    OS_MEMTYPE_MEMORYMAP = 4,
    OS_MEMTYPE_EXTERNAL = 5,
    OS_MEMTYPE_LAST = 6
};

// Bits of the flags word of Alloc and Free.
constexpr uint32_t OS_MEMFLAG_LEVEL = 0x0FFF;      // log level of the trace lines
constexpr uint32_t OS_MEMFLAG_PAGES = 0x1000;      // with 0x100: serve from committed pages
constexpr uint32_t OS_MEMFLAG_UNTRACKED = 0x8000;  // hand out, but keep out of the table
constexpr uint32_t OS_MEMFLAG_MOVEABLE = 0x10000;  // moveable global-heap block (a handle)

// What callers pass: ordinary buffers, and large long-lived ones.
constexpr uint32_t OS_MEM_TRACE = 0x100;
constexpr uint32_t OS_MEM_TRACE_PAGES = 0x1100;

constexpr int OS_MEM_SLOTS = 1024;
// Entries of the address index: twice the slots, so that probe runs stay short.
constexpr int OS_MEM_INDEX = 2 * OS_MEM_SLOTS;

// Protection of a page block (SetAccess).
enum EOSMEMACCESS : uint32_t
{
    OS_MEMACCESS_READ = 1,     // read-only pages
    OS_MEMACCESS_READWRITE = 2 // read/write pages
};

// One block of the table; same index as the address table.
struct OsMemSlot
{
    EOSMEMTYPE eosmemtype;
    void *pvMem;
    uint32_t sizetSize;
    uint32_t sizetOffset;
    uint32_t sizetView;
    char szFile[OS_MAX_PATH];
    int32_t bLocked;
    void *hFile;
    void *hMap;
};

// How SharedAlloc opens the file behind a mapping.
enum EOSSHAREDALLOC : uint32_t
{
    OS_SHAREDALLOC_CREATE = 1,     // create always (an existing file is emptied)
    OS_SHAREDALLOC_CREATETEMP = 2, // as CREATE; the file goes when its last holder closes it
    OS_SHAREDALLOC_OPEN = 3,       // existing only
    OS_SHAREDALLOC_OPENALWAYS = 4  // open, creating the file when missing
};

// Whether SharedAlloc locks the mapped file's first byte, the mark between processes.
enum EOSSHAREDLOCK : uint32_t
{
    OS_SHAREDLOCK_NONE = 1,
    OS_SHAREDLOCK_ALWAYS = 2,
    OS_SHAREDLOCK_CREATOR = 3 // only when this call made the file
};

// A caller's copy of one slot (GetSettings, GetFileSettings).
struct OsMemSettings
{
    uint32_t ulSlot;
    void *pvMem;
    EOSMEMTYPE eosmemtype;
    uint32_t sizetSize;
    uint32_t sizetOffset;
    uint32_t sizetView;
    char szFile[OS_MAX_PATH];
};

// The counters, as one snapshot.
struct OsMemCounters
{
    uint32_t ulAC; // allocations asked (Alloc and Manage, failures included)
    uint32_t ulCC; // current count: AC - FC
    uint32_t ulCB; // current bytes
    uint32_t ulPB; // peak of CB
    uint32_t ulFC; // frees
};

// A large record taken zero-filled from the system, so that pages the program never
// uses are never touched (a value-initialising new would clear every one). Such a
// record has an empty constructor of its own, so that new does not clear it again.
struct OsZeroedRecord
{
    static void *operator new(size_t a_sizet);
    static void *operator new(size_t a_sizet, const std::nothrow_t &) noexcept;
    static void operator delete(void *a_pv) noexcept;
    static void operator delete(void *a_pv, const std::nothrow_t &) noexcept;
};

// The manager's record; the mapping unit works on it too, under m_ulLock.
struct COsMemImpl : OsZeroedRecord
{
    COsMemImpl() {}

    EOSMEMTYPE m_eosmemtype;
    uint32_t m_ulAC;
    uint32_t m_ulCC;
    uint32_t m_ulCB;
    uint32_t m_ulPB;
    uint32_t m_ulFC;
    int32_t m_bRelease;
    void *m_apvMem[OS_MEM_SLOTS];
    OsMemSlot m_aosmemslot[OS_MEM_SLOTS];
    // Constant-time lookups over the table: an open-addressing index from address to
    // slot (slot + 1; 0 empty), and a bitmap of taken slots with one bit per full word,
    // so that the first free slot is the one a scan from slot 0 would find.
    uint16_t m_ausIndex[OS_MEM_INDEX];
    uint64_t m_aullTaken[OS_MEM_SLOTS / 64];
    uint32_t m_ulFullWords;
    uint32_t m_ulGranularity;
    volatile uint32_t m_ulLock;
};

class COsMem
{
public:
    COsMem(EOSMEMTYPE a_eosmemtype, int32_t a_bRelease);
    ~COsMem();
    COsMem(const COsMem &) = delete;
    COsMem &operator=(const COsMem &) = delete;

    void *Alloc(size_t a_sizetSize, const char *a_szSource, int32_t a_lLine, uint32_t a_ulFlags);
    void Free(void *a_pvMem, const char *a_szSource, int32_t a_lLine, uint32_t a_ulFlags);
    int Manage(void *a_pvMem, uint32_t a_sizetSize);
    void *Lock(void *a_pvMem);
    void Unlock(void *a_pvMem);
    void List(void *a_pvMem);
    uint32_t GetGranularity();
    EOSSTS GetCounters(OsMemCounters *a_posmemcounters);

    // Views of mapped files and of paging-file memory (a null name), kept as slots of
    // type OS_MEMTYPE_MEMORYMAP and released by Free. A view size of 0 or less, which
    // maps the file to its end, is taken only with OS_SHAREDALLOC_OPEN.
    void *SharedAlloc(EOSSHAREDALLOC a_eossharedalloc, const char *a_szFile, int32_t a_sizetSize,
                      uint32_t a_sizetOffset, int32_t a_sizetView, EOSSHAREDLOCK a_eossharedlock,
                      const char *a_szSource, int32_t a_lLine);
    // Moves a mapping's view to another part of its file; the new pointer, or null.
    void *Remap(void *a_pvMem, uint32_t a_sizetOffset, uint32_t a_sizetView, const char *a_szSource,
                int32_t a_lLine);
    // A copy of the slot holding the address, or of the first mapping of the file: 0, or 1
    // when there is none (reported at level 4 only when a_bQuiet).
    int GetSettings(const void *a_pvMem, OsMemSettings *a_posmemsettings, int32_t a_bQuiet);
    int GetFileSettings(const char *a_szFile, OsMemSettings *a_posmemsettings, int32_t a_bQuiet);
    // The lock on a mapped file's first byte: OS_STS_MAPLOCKED, OS_STS_MAPNOTLOCKED, or 1
    // for a null pointer.
    EOSSTS LockMapping(const void *a_pvMem, const char *a_szSource, int32_t a_lLine);
    // LockMapping that waits while another opener holds the lock: OS_STS_MAPLOCKED, or 1
    // when it cannot be had at all (no such mapping, or a file that keeps no locks).
    EOSSTS WaitMappingLock(const void *a_pvMem, const char *a_szSource, int32_t a_lLine);
    EOSSTS IsMappingLocked(const void *a_pvMem, const char *a_szSource, int32_t a_lLine);
    EOSSTS UnlockMapping(const void *a_pvMem, const char *a_szSource, int32_t a_lLine);
    // Writes a mapping's view back to its file; CheckMapping only reports what Flush
    // would find. 1 for a null pointer, else 0.
    int FlushMapping(const void *a_pvMem);
    int CheckMapping(const void *a_pvMem);

    // Writes the picture of the process's memory into the log directory, as
    // a_szFilename or "VrnMem.txt"; takes no lock and allocates nothing from the table.
    void DumpSystem(const char *a_szFilename);
    // Read-only or read/write protection for a page block of this manager: 0 done, 1 not.
    int SetAccess(void *a_pvMem, EOSMEMACCESS a_eosmemaccess);

    // Slot lookups for the units that share the record; the caller holds the lock.
    // Slots are taken and emptied only through TakeSlot and ClearSlot, which keep the
    // lookups in step with the address table.
    static int FindSlot(const COsMemImpl *a_posmemimpl, const void *a_pvMem);
    static int FirstFreeSlot(const COsMemImpl *a_posmemimpl);
    static void TakeSlot(COsMemImpl *a_posmemimpl, int a_iSlot, EOSMEMTYPE a_eosmemtype, void *a_pvMem,
                         uint32_t a_ulSize);
    static void ClearSlot(COsMemImpl *a_posmemimpl, int a_iSlot);

private:
    COsMemImpl *m_posmemimpl;
};

// The call forms: they fill in the calling unit's source name and line, and do
// nothing (null) while no memory manager exists.
void *OsMemAllocAt(size_t a_sizetSize, const char *a_szSource, int32_t a_lLine, uint32_t a_ulFlags);
void OsMemFreeAt(void *a_pvMem, const char *a_szSource, int32_t a_lLine, uint32_t a_ulFlags);
#define OsMemAlloc(a_sizetSize, a_ulFlags) OsMemAllocAt((a_sizetSize), s_szOsSource, __LINE__, (a_ulFlags))
#define OsMemFree(a_pvMem, a_ulFlags) OsMemFreeAt((a_pvMem), s_szOsSource, __LINE__, (a_ulFlags))
void *OsMemSharedAllocAt(EOSSHAREDALLOC a_eossharedalloc, const char *a_szFile, int32_t a_sizetSize,
                         uint32_t a_sizetOffset, int32_t a_sizetView, EOSSHAREDLOCK a_eossharedlock,
                         const char *a_szSource, int32_t a_lLine);
#define OsMemSharedAlloc(a_eossharedalloc, a_szFile, a_sizetSize, a_sizetOffset, a_sizetView, a_eossharedlock)      \
    OsMemSharedAllocAt((a_eossharedalloc), (a_szFile), (a_sizetSize), (a_sizetOffset), (a_sizetView),                 \
                       (a_eossharedlock), s_szOsSource, __LINE__)

// Implementation records come from the ordinary allocator, never from the table.
void OsMemNewReport(const char *a_szSource, int32_t a_lLine, const void *a_pvRecord, size_t a_sizetRecord,
                    const char *a_szClass);

template <class T, class... A>
T *OsMemNewT(const char *a_szSource, int32_t a_lLine, const char *a_szClass, A &&...a_args)
{
    T *pt = new (std::nothrow) T(std::forward<A>(a_args)...);
    OsMemNewReport(a_szSource, a_lLine, pt, sizeof(T), a_szClass);
    return pt;
}

// Value-initialised, so plain records start zero-filled.
#define OsMemNew(T) OsMemNewT<T>(s_szOsSource, __LINE__, #T)

// Flushes the registry and every volume and trims the working set, logging the
// available memory before and after.
void CleanRam();

// Tests only: the library file DumpSystem loads from the system directory (null puts
// back "psapi.dll").
void OsMemTestSetDiagLibrary(const char *a_szName);
// Tests only: while set, zero-filled records fail to allocate, as a failing nothrow new
// makes the other records fail.
void OsMemTestFailZeroedRecords(bool a_bFail);

// Heap check (always 1; reports a damaged heap when debug bit 0x200 is set).
int OsMemHeapCheck();

// Byte utilities.
void OsMemSwapBytes(void *a_pvDest, const void *a_pvSrc, size_t a_sizetLength);
uint32_t OsMemChecksum(uint32_t a_ulSum, const void *a_pvMem, size_t a_sizetLength);
EOSSTS OsMemObscure(unsigned char *a_pbyText, size_t a_sizetBuffer);
EOSSTS OsMemRestore(unsigned char *a_pbyText, size_t a_sizetBuffer);

#endif
