// Module resources: load, enumerate and update named raw-data resources, and the
// resource store appended to executable files.
#include "os_cosresource.h"
#include "os_cosenv.h"
#include "os_cosfile.h"
#include "os_cosmem.h"
#include "os_cosstring.h"
#include "osplat.h"

#include <cstdlib>
#include <cstring>
#include <new>

static const char s_szOsSource[] = ".\\os_cosresource.cpp";

// The nine characters without the terminator are what RewriteStore writes at
// OS_RESSTORE_MARKEROFFSET and what the parser compares there; the array's size of 10 counts the
// terminator.
const char g_szOsResourceMarker[10] = "@!@vrn@!@";

namespace
{

// Size of FindFirst's name list: names follow each other zero-terminated, and a further zero byte
// ends the list.
constexpr uint32_t s_sizetNames = 4096;
// Bytes a listed name may take with its terminator, so at most 63 characters are kept.
constexpr uint32_t s_sizetNameCopy = 64;
// Byte offsets within a slot of its little-endian 64-bit data offset and data size; the slot
// begins with the zero-terminated name.
constexpr uint32_t s_ulSlotOffset = 32;
constexpr uint32_t s_ulSlotSize = 40;
constexpr size_t s_sizetMarker = sizeof(g_szOsResourceMarker) - 1;

// Bytes a store rewrite may write before its writes fail; tests cut rewrites short.
uint32_t s_sizetWriteLimit = 0xffffffff;

// Reads eight bytes little-endian whatever the host's order; e.g. bytes 10 01 00 00 00 00 00 00
// give 0x110 = 272.
uint64_t GetLe64(const uint8_t *a_pb)
{
    uint64_t ull = 0;
    for (int ii = 7; ii >= 0; --ii)
        ull = (ull << 8) | a_pb[ii];
    return ull;
}

void SetLe64(uint8_t *a_pb, uint64_t a_ull)
{
    for (int ii = 0; ii < 8; ++ii)
        a_pb[ii] = static_cast<uint8_t>(a_ull >> (8 * ii));
}

// Slot 0 starts at the trailer's first byte; entries occupy slots from OS_RESSTORE_FIRSTSLOT
// downward, so slot 0 never holds one.
uint8_t *Slot(uint8_t *a_pbTrailer, int a_iSlot)
{
    return a_pbTrailer + static_cast<size_t>(a_iSlot) * OS_RESSTORE_SLOTSIZE;
}

} // namespace

// State behind one COsResource: the loaded resource (data, size, platform handles, module, whether
// the library was loaded here) and FindFirst's name list with its cursor.
struct COsResourceImpl
{
    const void *m_pvData;
    uint32_t m_sizetData;
    // OsMemAlloc'd list of s_sizetNames bytes, kept between FindFirst calls and freed only by
    // FindClose.
    char *m_pchNames;
    // The next name FindNext hands out.
    char *m_pchNextName;
    OSPLATRESOURCE m_hResource;
    OSPLATRESDATA m_hGlobal;
    OSHMODULE m_hModule;
    // 1 only when Load loaded the library itself, so Free and Load's failure path unload nothing
    // they did not load.
    int32_t m_bFreeLibrary;
};

// ---- The appended store ----

EOSRESSTORE OsResourceStoreParse(const uint8_t *a_pbTrailer, size_t a_sizetTrailer, uint64_t a_ullFileSize,
                                 OsResourceStore *a_posresourcestore)
{
    OsResourceStore &store = *a_posresourcestore;
    memset(&store, 0, sizeof(store));
    // A store reported absent or corrupt still leaves the base at the file size, i.e. the whole
    // file counts as base content.
    store.ullBase = a_ullFileSize;
    if (!a_pbTrailer || a_sizetTrailer < OS_RESSTORE_TRAILER || a_ullFileSize < OS_RESSTORE_TRAILER)
        return OS_RESSTORE_NONE;
    if (memcmp(a_pbTrailer + OS_RESSTORE_MARKEROFFSET, g_szOsResourceMarker, s_sizetMarker) != 0)
        return OS_RESSTORE_NONE;

    // The entries' data must lie back to back between the base and the trailer, so
    // that cutting the file at the base removes the store and nothing else.
    const uint64_t ullPayload = a_ullFileSize - OS_RESSTORE_TRAILER;
    uint64_t ullRunning = ullPayload;
    // Slots are read from the top slot down and stop at the first whose name starts with a zero
    // byte; the first entry's offset sets where the run begins.
    for (int iSlot = OS_RESSTORE_FIRSTSLOT; iSlot >= 1; --iSlot)
    {
        const uint8_t *pbSlot = a_pbTrailer + static_cast<size_t>(iSlot) * OS_RESSTORE_SLOTSIZE;
        if (pbSlot[0] == 0)
            break;
        OsResourceEntry &entry = store.aentry[store.iEntries];
        entry.ullOffset = GetLe64(pbSlot + s_ulSlotOffset);
        entry.ullSize = GetLe64(pbSlot + s_ulSlotSize);
        if (store.iEntries == 0)
            ullRunning = entry.ullOffset;
        // Each name must end within its slot, and each entry must start where the previous one
        // ended and fit before the trailer; e.g. with payload end P, entries at 400 of size 100
        // and at 500 of size P-500 pass, but a second entry at 510 fails.
        if (!memchr(pbSlot, 0, OS_RESSTORE_NAME) || entry.ullOffset != ullRunning || ullRunning > ullPayload ||
            entry.ullSize > ullPayload - ullRunning)
        {
            memset(&store, 0, sizeof(store));
            store.ullBase = a_ullFileSize;
            return OS_RESSTORE_CORRUPT;
        }
        memcpy(entry.szName, pbSlot, OS_RESSTORE_NAME);
        ullRunning += entry.ullSize;
        ++store.iEntries;
    }
    // The last entry has to end exactly at the trailer, or bytes between them would be neither
    // base nor store.
    if (ullRunning != ullPayload)
    {
        memset(&store, 0, sizeof(store));
        store.ullBase = a_ullFileSize;
        return OS_RESSTORE_CORRUPT;
    }
    // A marker over an empty list leaves everything before the trailer as base content.
    store.ullBase = store.iEntries ? store.aentry[0].ullOffset : ullPayload;
    return OS_RESSTORE_VALID;
}

// The limit applies to each later rewrite; RewriteStore reads it when it starts one.
void OsResourceSetWriteLimit(uint32_t a_sizetLimit)
{
    s_sizetWriteLimit = a_sizetLimit;
}

// Linear search with the platform's name comparison; -1 for a null store or name, or when no entry
// matches.
int OsResourceStoreFind(const OsResourceStore *a_posresourcestore, const char *a_szName)
{
    if (!a_posresourcestore || !a_szName)
        return -1;
    for (int ii = 0; ii < a_posresourcestore->iEntries; ++ii)
        if (OsPlatResourceCompareName(a_posresourcestore->aentry[ii].szName, a_szName) == 0)
            return ii;
    return -1;
}

// ---- Reading resources ----
// Where the platform keeps a module's resources in the appended store, they are read
// here from the module's file; elsewhere the platform's own resources are used.

namespace
{

// A resource found in a module's store: where its bytes lie in the module's file.
struct StoreResource
{
    OSHMODULE hmodule;
    uint64_t ullOffset;
    uint32_t sizetSize;
};

// Reads only the trailer from the end of the module's file; false also for a corrupt store, so
// readers treat that like having no store.
bool ReadModuleStore(OSHMODULE a_hmodule, OsResourceStore *a_posresourcestore)
{
    uint64_t ullSize = 0;
    uint8_t abyTrailer[OS_RESSTORE_TRAILER];
    // The size is checked before the subtraction, so ullSize - OS_RESSTORE_TRAILER never wraps.
    if (!OsPlatResourceModuleSize(a_hmodule, &ullSize) || ullSize < OS_RESSTORE_TRAILER ||
        !OsPlatResourceModuleRead(a_hmodule, ullSize - OS_RESSTORE_TRAILER, abyTrailer, sizeof(abyTrailer)))
        return false;
    return OsResourceStoreParse(abyTrailer, sizeof(abyTrailer), ullSize, a_posresourcestore) == OS_RESSTORE_VALID;
}

// In store mode the handle returned is a heap StoreResource that ResourceRelease deletes; null for
// a null name, no valid store, or no match.
OSPLATRESOURCE ResourceFind(OSHMODULE a_hmodule, const char *a_szName)
{
    if (!OsPlatResourceInStore())
        return OsPlatResourceFind(a_hmodule, a_szName);
    OsResourceStore store;
    if (!a_szName || !ReadModuleStore(a_hmodule, &store))
        return nullptr;
    int iEntry = OsResourceStoreFind(&store, a_szName);
    if (iEntry < 0)
        return nullptr;
    // The entry's size is narrowed to 32 bits; a failed nothrow allocation gives null, which Load
    // treats as not found.
    return new (std::nothrow) StoreResource{a_hmodule, store.aentry[iEntry].ullOffset,
                                            static_cast<uint32_t>(store.aentry[iEntry].ullSize)};
}

OSPLATRESDATA ResourceLoad(OSHMODULE a_hmodule, OSPLATRESOURCE a_hresource)
{
    if (!OsPlatResourceInStore())
        return OsPlatResourceLoad(a_hmodule, a_hresource);
    const StoreResource *pstoreresource = static_cast<const StoreResource *>(a_hresource);
    if (!pstoreresource)
        return nullptr;
    // At least one byte is allocated so an empty entry still yields non-null data, since Load
    // takes null as failure.
    void *pvData = malloc(pstoreresource->sizetSize ? pstoreresource->sizetSize : 1);
    if (pvData && !OsPlatResourceModuleRead(pstoreresource->hmodule, pstoreresource->ullOffset, pvData,
                                            pstoreresource->sizetSize))
    {
        free(pvData);
        pvData = nullptr;
    }
    return pvData;
}

const void *ResourceLock(OSPLATRESDATA a_hresdata)
{
    // In store mode the buffer from ResourceLoad already is the data, so there is nothing to lock.
    return OsPlatResourceInStore() ? a_hresdata : OsPlatResourceLock(a_hresdata);
}

uint32_t ResourceSize(OSHMODULE a_hmodule, OSPLATRESOURCE a_hresource)
{
    if (!OsPlatResourceInStore())
        return OsPlatResourceSize(a_hmodule, a_hresource);
    return a_hresource ? static_cast<const StoreResource *>(a_hresource)->sizetSize : 0;
}

// In store mode both handles are freed, and null ones are harmless; with the platform's resources
// nothing is freed, as they go with the module.
void ResourceRelease(OSPLATRESOURCE a_hresource, OSPLATRESDATA a_hresdata)
{
    if (!OsPlatResourceInStore())
        return OsPlatResourceRelease(a_hresource, a_hresdata);
    delete static_cast<StoreResource *>(a_hresource);
    free(a_hresdata);
}

bool ResourceEnumNames(OSHMODULE a_hmodule, OSPLATRESNAMEPROC a_pfnName, void *a_pvContext)
{
    if (!OsPlatResourceInStore())
        return OsPlatResourceEnumNames(a_hmodule, a_pfnName, a_pvContext);
    OsResourceStore store;
    // An empty store counts as failure, which FindFirst reports as OS_STS_NOMORE.
    if (!ReadModuleStore(a_hmodule, &store) || store.iEntries == 0)
        return false;
    for (int ii = 0; ii < store.iEntries; ++ii)
        a_pfnName(store.aentry[ii].szName, a_pvContext);
    return true;
}

} // namespace

// ---- COsResource ----

COsResource::COsResource() : m_posresourceimpl(OsMemNew(COsResourceImpl))
{
}

// Free and FindClose run before the state is deleted, so loaded data, a loaded library and the
// name list are all released.
COsResource::~COsResource()
{
    if (!m_posresourceimpl)
        return;
    Free();
    FindClose();
    delete m_posresourceimpl;
    m_posresourceimpl = nullptr;
}

EOSSTS COsResource::Load(const char *a_szLibrary, const char *a_szResourceName, EOSRESOURCETYPE a_eosresourcetype)
{
    if (!m_posresourceimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posresourceimpl is null...");
        return OS_STS_FAILURE;
    }
    COsResourceImpl &impl = *m_posresourceimpl;
    // One resource per object: Free must run before another Load.
    if (impl.m_pvData)
    {
        OS_REPORT(OS_LOG_FAULT, "this osresource is already in use...");
        return OS_STS_FAILURE;
    }
    if (!a_szResourceName)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szResourceName is NULL...");
        return OS_STS_BADARG;
    }
    if (a_eosresourcetype != OS_RESOURCETYPE_RCDATA)
    {
        OS_REPORT(OS_LOG_ERROR, "Unrecognized resource type: %d", static_cast<int>(a_eosresourcetype));
        return OS_STS_FAILURE;
    }

    impl.m_bFreeLibrary = 0;
    // A null module handle is passed on as it is; the Win32 resource and module-name calls take
    // null as the process's executable.
    if (!a_szLibrary)
        impl.m_hModule = nullptr;
    else if (strcmp(a_szLibrary, OS_RESOURCE_LOCAL) == 0)
        impl.m_hModule = OsCfgGetModule();
    else
    {
        if (!OsPlatResourceLoadLibrary(a_szLibrary, false, &impl.m_hModule))
            return OS_STS_FAILURE;
        // Only a library loaded here is marked for unloading.
        impl.m_bFreeLibrary = 1;
    }

    impl.m_hResource = ResourceFind(impl.m_hModule, a_szResourceName);
    if (!impl.m_hResource)
        OS_TRACE("FindResource failed...<%s>", a_szResourceName);
    else
    {
        impl.m_hGlobal = ResourceLoad(impl.m_hModule, impl.m_hResource);
        if (!impl.m_hGlobal)
            OS_TRACE("LoadResource failed...<%s>", a_szResourceName);
        else
        {
            impl.m_pvData = ResourceLock(impl.m_hGlobal);
            if (!impl.m_pvData)
                OS_TRACE("LockResource failed...<%s>", a_szResourceName);
            else
            {
                // The size is read only once the data is locked, so a failed Load never leaves a
                // size behind.
                impl.m_sizetData = ResourceSize(impl.m_hModule, impl.m_hResource);
                return OS_STS_SUCCESS;
            }
        }
    }

    // Releases whatever the failed step left (null handles are accepted), then unloads a library
    // loaded here and resets the object so Load can be called again.
    ResourceRelease(impl.m_hResource, impl.m_hGlobal);
    impl.m_hResource = nullptr;
    impl.m_hGlobal = nullptr;
    if (impl.m_bFreeLibrary == 1)
        OsPlatResourceFreeLibrary(impl.m_hModule);
    impl.m_bFreeLibrary = 0;
    impl.m_hModule = nullptr;
    return OS_STS_FAILURE;
}

const void *COsResource::GetData()
{
    if (!m_posresourceimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posresourceimpl is null...");
        return nullptr;
    }
    return m_posresourceimpl->m_pvData;
}

uint32_t COsResource::GetSize()
{
    if (!m_posresourceimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posresourceimpl is null...");
        return 0;
    }
    return m_posresourceimpl->m_sizetData;
}

void COsResource::Free()
{
    if (!m_posresourceimpl)
        return;
    COsResourceImpl &impl = *m_posresourceimpl;
    // Data is released only when something was loaded; the module is handled separately because
    // Load can set it without loading data.
    if (impl.m_hGlobal)
    {
        ResourceRelease(impl.m_hResource, impl.m_hGlobal);
        impl.m_hResource = nullptr;
        impl.m_hGlobal = nullptr;
        impl.m_pvData = nullptr;
    }
    if (impl.m_hModule)
    {
        // For a null or OS_RESOURCE_LOCAL library the flag is 0, so the handle is only forgotten,
        // never unloaded.
        if (impl.m_bFreeLibrary == 1)
            OsPlatResourceFreeLibrary(impl.m_hModule);
        impl.m_hModule = nullptr;
    }
    impl.m_bFreeLibrary = 0;
}

// ---- Update ----

namespace
{

EOSSTS UpdateModule(const char *a_szFilename, const char *a_szResourceName, uint32_t a_sizetData,
                    const void *a_pvData)
{
    // Queues the change through the platform's resource update; nothing reaches the file until the
    // end call.
    OSPLATRESUPDATE hupdate = OsPlatResourceBeginUpdate(a_szFilename);
    if (!hupdate)
    {
        OS_TRACE("BeginUpdateResource failed...<%s>", a_szFilename ? a_szFilename : "");
        return OS_STS_FAILURE;
    }
    if (!OsPlatResourceUpdate(hupdate, a_szResourceName, a_pvData, a_sizetData))
    {
        OS_TRACE("UpdateResource failed...<%s>", a_szResourceName ? a_szResourceName : "");
        // Drop the pending update so that the file stays as it was.
        OsPlatResourceEndUpdate(hupdate, true);
        return OS_STS_FAILURE;
    }
    if (!OsPlatResourceEndUpdate(hupdate, false))
    {
        OS_REPORT(OS_LOG_ERROR, "::EndUpdateResource failed...%s", a_szResourceName ? a_szResourceName : "");
        return OS_STS_FAILURE;
    }
    return OS_STS_SUCCESS;
}

// The replacement file of a store rewrite, and what it may still take.
struct StoreWriter
{
    OSPLATRESREPLACE hreplace;
    // Starts at s_sizetWriteLimit and shrinks by each write.
    uint32_t sizetRoom;

    bool Write(const void *a_pvData, uint32_t a_sizetData)
    {
        // A write larger than the room writes only what fits and fails; e.g. room 100 and 150
        // bytes: 100 are written, the room drops to 0 and the result is false.
        uint32_t sizetWrite = a_sizetData < sizetRoom ? a_sizetData : sizetRoom;
        bool bWritten = sizetWrite == 0 || OsPlatResourceReplaceWrite(hreplace, a_pvData, sizetWrite);
        sizetRoom -= sizetWrite;
        return bWritten && sizetWrite == a_sizetData;
    }
};

// The rewrite of the appended store; a_pbCopy is the whole file as it was.
EOSSTS RewriteStore(const char *a_szFilename, const char *a_szResourceName,
                    uint32_t a_sizetData, const void *a_pvData, const uint8_t *a_pbCopy, uint32_t a_sizetFile)
{
    // A file shorter than the trailer leaves the buffer zeroed, and the parser reports no store
    // since the file size is below the trailer's.
    uint8_t abyTrailer[OS_RESSTORE_TRAILER] = {};
    if (a_sizetFile >= OS_RESSTORE_TRAILER)
        memcpy(abyTrailer, a_pbCopy + a_sizetFile - OS_RESSTORE_TRAILER, OS_RESSTORE_TRAILER);

    OsResourceStore store;
    EOSRESSTORE eosresstore = OsResourceStoreParse(abyTrailer, sizeof(abyTrailer), a_sizetFile, &store);
    if (eosresstore == OS_RESSTORE_CORRUPT)
    {
        OS_REPORT(OS_LOG_ERROR, "resource store is corrupt...<%s>", a_szFilename);
        return OS_STS_FAILURE;
    }
    if (eosresstore == OS_RESSTORE_NONE)
    {
        // A file without a store gets a fresh trailer holding only the marker; its base is then
        // the whole file.
        memset(abyTrailer, 0, sizeof(abyTrailer));
        memcpy(abyTrailer + OS_RESSTORE_MARKEROFFSET, g_szOsResourceMarker, s_sizetMarker);
    }
    else
    {
        // A marker over an empty list keeps no slot that could be taken for an entry.
        for (int iSlot = OS_RESSTORE_FIRSTSLOT - store.iEntries; iSlot >= 1; --iSlot)
            memset(Slot(abyTrailer, iSlot), 0, OS_RESSTORE_SLOTSIZE);
    }
    // The base fits in 32 bits because the file size it came from was 32-bit.
    const uint32_t sizetBase = static_cast<uint32_t>(store.ullBase);
    // Null data or a size of 0 removes the named entry.
    const bool bData = a_pvData && a_sizetData != 0;

    int iLast = OS_RESSTORE_FIRSTSLOT - store.iEntries; // the first empty slot, 0 when full
    int iNew = 0;
    // 0 means not found, since slot 0 never holds an entry.
    int iFound = 0;
    // Only occupied slots are searched: those from the top slot down to iLast + 1.
    for (int iSlot = OS_RESSTORE_FIRSTSLOT; iSlot > iLast; --iSlot)
        if (OsPlatResourceCompareName(reinterpret_cast<const char *>(Slot(abyTrailer, iSlot)), a_szResourceName) == 0)
        {
            iFound = iSlot;
            break;
        }
    if (iFound && !bData)
    {
        // Removal shifts the slots below the found one up by one over it and clears the lowest;
        // e.g. with entries in F, F-1, F-2 (iLast F-3), removing F-1 moves F-2 into F-1, clears
        // F-2 and makes iLast F-2.
        memmove(Slot(abyTrailer, iLast + 2), Slot(abyTrailer, iLast + 1),
                static_cast<size_t>(iFound - iLast - 1) * OS_RESSTORE_SLOTSIZE);
        memset(Slot(abyTrailer, iLast + 1), 0, OS_RESSTORE_SLOTSIZE);
        ++iLast;
    }
    else if (iFound)
        iNew = iFound;
    else if (bData)
    {
        // iLast 0 means every slot from the top down to 1 is taken.
        if (iLast < 1)
        {
            OS_REPORT(OS_LOG_ERROR, "no free slots...");
            return OS_STS_FAILURE;
        }
        // A new entry takes the first empty slot, below the existing ones, so its data comes last
        // in the file.
        iNew = iLast--;
        memset(Slot(abyTrailer, iNew), 0, OS_RESSTORE_SLOTSIZE);
        // The name fits the slot, since Update refused longer names before calling here.
        SStrCpy(reinterpret_cast<char *>(Slot(abyTrailer, iNew)), OS_RESSTORE_NAME, a_szResourceName);
    }

    // Positions and sizes are 32-bit: refuse a store that would outgrow them before
    // anything in the file changes.
    uint64_t ullTotal = sizetBase;
    for (int iSlot = OS_RESSTORE_FIRSTSLOT; iSlot > iLast; --iSlot)
        ullTotal += iSlot == iNew ? a_sizetData : GetLe64(Slot(abyTrailer, iSlot) + s_ulSlotSize);
    if (ullTotal + OS_RESSTORE_TRAILER > 0xffffffffULL)
    {
        OS_REPORT(OS_LOG_ERROR, "resource store too large...<%s>", a_szFilename);
        return OS_STS_FAILURE;
    }

    // A file without a store, and nothing to store: it stays as it is.
    if (eosresstore == OS_RESSTORE_NONE && !bData)
        return OS_STS_SUCCESS;

    // The new file is written whole beside the old one and then takes its place, so
    // the store reads as before or as after, whatever stops the writing.
    StoreWriter storewriter = {OsPlatResourceReplaceBegin(a_szFilename), s_sizetWriteLimit};
    // The base content is copied unchanged first; a null replacement handle fails here and leads
    // to the abort below.
    bool bWritten = storewriter.hreplace && storewriter.Write(a_pbCopy, sizetBase);
    uint64_t ullRunning = sizetBase;
    for (int iSlot = OS_RESSTORE_FIRSTSLOT; bWritten && iSlot > iLast; --iSlot)
    {
        uint8_t *pbSlot = Slot(abyTrailer, iSlot);
        const void *pvWrite = a_pvData;
        uint32_t sizetWrite = a_sizetData;
        // Kept entries are copied from the old file at their old offsets and the new one from the
        // caller; every offset is then rewritten, since a resized entry moves the ones after it,
        // e.g. A (base, 10) and B (base+10, 5) with A replaced by 20 bytes give B at base+20.
        if (iSlot != iNew)
        {
            // Checked by the parser: the old data lies inside the copy.
            pvWrite = a_pbCopy + static_cast<size_t>(GetLe64(pbSlot + s_ulSlotOffset));
            sizetWrite = static_cast<uint32_t>(GetLe64(pbSlot + s_ulSlotSize));
        }
        bWritten = storewriter.Write(pvWrite, sizetWrite);
        SetLe64(pbSlot + s_ulSlotOffset, ullRunning);
        SetLe64(pbSlot + s_ulSlotSize, sizetWrite);
        ullRunning += sizetWrite;
    }
    // After the last entry is removed the file is exactly its base content again.
    if (bWritten && Slot(abyTrailer, OS_RESSTORE_FIRSTSLOT)[0] != 0)
        bWritten = storewriter.Write(abyTrailer, OS_RESSTORE_TRAILER);
    if (!bWritten)
    {
        OsPlatResourceReplaceAbort(storewriter.hreplace);
        OS_REPORT(OS_LOG_ERROR, "Write failed...<%s>", a_szFilename);
        return OS_STS_FAILURE;
    }
    // The commit frees the record whether it succeeds or fails, so no abort follows here.
    if (!OsPlatResourceReplaceCommit(storewriter.hreplace))
    {
        OS_REPORT(OS_LOG_ERROR, "Write failed...<%s>", a_szFilename);
        return OS_STS_FAILURE;
    }
    return OS_STS_SUCCESS;
}

EOSSTS UpdateStore(const char *a_szFilename, const char *a_szResourceName, uint32_t a_sizetData,
                   const void *a_pvData)
{
    COsFile osfileBinary;
    // OS_FILEOPEN_EXISTING makes a missing file an error rather than creating one.
    if (osfileBinary.Open(a_szFilename, OS_FILEOPEN_EXISTING, OS_FILEACCESS_READWRITE, OS_FILESHARE_READWRITE) !=
        OS_STS_SUCCESS)
    {
        OS_REPORT(OS_LOG_ERROR, "osfileBinary.Open...<%s>", a_szFilename ? a_szFilename : "");
        return OS_STS_FAILURE;
    }

    uint32_t sizetFile = 0;
    uint8_t *pbCopy = nullptr;
    if (osfileBinary.GetSize(&sizetFile) == OS_STS_SUCCESS)
        pbCopy = static_cast<uint8_t *>(OsMemAlloc(sizetFile ? sizetFile : 1, OS_MEM_TRACE));
    if (!pbCopy)
    {
        OS_REPORT(OS_LOG_ERROR, "OsMemAlloc failed...<%s>", a_szFilename);
        osfileBinary.Close();
        return OS_STS_FAILURE;
    }

    EOSSTS eossts = OS_STS_FAILURE;
    uint32_t sizetRead = 0;
    // An empty file needs no read.
    bool bRead = sizetFile == 0 ||
                 (osfileBinary.Read(pbCopy, sizetFile, &sizetRead) == OS_STS_SUCCESS && sizetRead == sizetFile);
    // Closed before the rewrite: a file still open cannot be replaced everywhere.
    osfileBinary.Close();
    if (!bRead)
        OS_REPORT(OS_LOG_ERROR, "osfileBinary.Read failed...<%s>", a_szFilename);
    else
        eossts = RewriteStore(a_szFilename, a_szResourceName, a_sizetData, a_pvData, pbCopy, sizetFile);

    // The copy is freed on every path once allocated.
    OsMemFree(pbCopy, OS_MEM_TRACE);
    return eossts;
}

} // namespace

EOSSTS COsResource::Update(const char *a_szFilename, const char *a_szResourceName, EOSRESOURCETYPE a_eosresourcetype,
                           uint32_t a_sizetData, const void *a_pvData, int32_t a_bAppend)
{
    if (!m_posresourceimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posresourceimpl is null...");
        return OS_STS_FAILURE;
    }
    if (a_eosresourcetype != OS_RESOURCETYPE_RCDATA)
    {
        OS_REPORT(OS_LOG_ERROR, "Unrecognized resource type: %d", static_cast<int>(a_eosresourcetype));
        return OS_STS_FAILURE;
    }
    if (!a_szFilename)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szFilename is NULL...");
        return OS_STS_BADARG;
    }
    if (!a_szResourceName)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szResourceName is NULL...");
        return OS_STS_BADARG;
    }
    if (!a_szResourceName[0])
    {
        OS_REPORT(OS_LOG_ERROR, "a_szResourceName is empty...");
        return OS_STS_BADARG;
    }
    // OsPlatResourceInStore returns false on this platform, so a_bAppend alone chooses the
    // appended store over the module's own resources.
    const bool bStore = a_bAppend || OsPlatResourceInStore();
    // A store slot holds 31 characters: a longer name would be stored cut and never found.
    if (bStore && !memchr(a_szResourceName, 0, OS_RESSTORE_NAME))
    {
        OS_REPORT(OS_LOG_ERROR, "a_szResourceName too long...<%s>", a_szResourceName);
        return OS_STS_BADARG;
    }
    // The platform update path has no slot and so no name-length limit.
    if (!bStore)
        return UpdateModule(a_szFilename, a_szResourceName, a_sizetData, a_pvData);

    EOSSTS eossts = UpdateStore(a_szFilename, a_szResourceName, a_sizetData, a_pvData);
    if (eossts == OS_STS_SUCCESS)
    {
        // After a store rewrite this object's loaded data and name list may no longer match the
        // file, so both are dropped.
        Free();
        FindClose();
    }
    return eossts;
}

// ---- Enumeration ----

namespace
{

// Where the next name goes and the end of FindFirst's buffer.
struct NameList
{
    char *pchCursor;
    char *pchEnd;
};

void AddName(const char *a_szName, void *a_pvContext)
{
    NameList &namelist = *static_cast<NameList *>(a_pvContext);
    // Empty names are skipped, since an empty string would read as the end of the list.
    if (!a_szName || !a_szName[0])
        return;
    // A long name is kept cut, as the bounded copy leaves it; a name that no longer
    // fits is dropped whole, and one zero byte always ends the list.
    size_t sizetLength = strlen(a_szName);
    // E.g. a 100-character name is stored as its first 63 characters and a zero.
    size_t sizetStored = sizetLength < s_sizetNameCopy ? sizetLength : s_sizetNameCopy - 1;
    // The 2 covers the name's terminator and one byte kept for the list's final zero; with 10
    // bytes left an 8-character name fits (8 + 2 = 10) and a 9-character one is dropped.
    if (sizetStored + 2 > static_cast<size_t>(namelist.pchEnd - namelist.pchCursor))
        return;
    SStrCpy(namelist.pchCursor, sizetStored + 1, a_szName);
    namelist.pchCursor += sizetStored + 1;
}

} // namespace

EOSSTS COsResource::FindFirst(const char *a_szLibrary, char *a_szName, size_t a_sizetName)
{
    if (!m_posresourceimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posresourceimpl is null...");
        return OS_STS_FAILURE;
    }
    COsResourceImpl &impl = *m_posresourceimpl;
    if (!a_szName || a_sizetName == 0)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szName is NULL...");
        return OS_STS_BADARG;
    }
    // A buffer left from an earlier enumeration is zeroed so that no old name follows the new
    // list.
    if (impl.m_pchNames)
        memset(impl.m_pchNames, 0, s_sizetNames);
    else
    {
        impl.m_pchNames = static_cast<char *>(OsMemAlloc(s_sizetNames, OS_MEM_TRACE));
        if (!impl.m_pchNames)
        {
            OS_REPORT(OS_LOG_FAULT, "OsMemAlloc failed...");
            return OS_STS_FAILURE;
        }
        memset(impl.m_pchNames, 0, s_sizetNames);
    }
    impl.m_pchNextName = impl.m_pchNames;

    OSHMODULE hmodule = nullptr;
    bool bLoaded = false;
    if (a_szLibrary && strcmp(a_szLibrary, OS_RESOURCE_LOCAL) == 0)
        hmodule = OsCfgGetModule();
    else if (a_szLibrary)
    {
        // Loaded as a data file and unloaded right after the enumeration, since the names are
        // copied into the list.
        if (!OsPlatResourceLoadLibrary(a_szLibrary, true, &hmodule))
        {
            OS_REPORT(OS_LOG_ERROR, "LoadLibraryEx failed...<%s>", a_szLibrary);
            return OS_STS_FAILURE;
        }
        bLoaded = true;
    }

    NameList namelist = {impl.m_pchNames, impl.m_pchNames + s_sizetNames};
    bool bEnumerated = ResourceEnumNames(hmodule, AddName, &namelist);
    if (bLoaded)
        OsPlatResourceFreeLibrary(hmodule);
    // No names and a failed enumeration both give OS_STS_NOMORE; the buffer stays allocated, and
    // FindNext then also returns OS_STS_NOMORE.
    if (!bEnumerated || impl.m_pchNames[0] == 0)
        return OS_STS_NOMORE;

    impl.m_pchNextName = impl.m_pchNames;
    // The caller's buffer may cut the name, but the cursor always moves past the whole stored
    // name.
    SStrCpy(a_szName, a_sizetName, impl.m_pchNextName);
    impl.m_pchNextName += strlen(impl.m_pchNextName) + 1;
    return OS_STS_SUCCESS;
}

EOSSTS COsResource::FindNext(char *a_szName, size_t a_sizetName)
{
    if (!m_posresourceimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posresourceimpl is null...");
        return OS_STS_FAILURE;
    }
    COsResourceImpl &impl = *m_posresourceimpl;
    if (!impl.m_pchNames)
    {
        OS_REPORT(OS_LOG_ERROR, "must call FindFirst first...");
        return OS_STS_FAILURE;
    }
    // A cursor at the buffer's end or on the list's final zero byte means the names are exhausted.
    if (!impl.m_pchNextName || impl.m_pchNextName >= impl.m_pchNames + s_sizetNames || impl.m_pchNextName[0] == 0)
        return OS_STS_NOMORE;
    // The buffer is checked only after the end check, so at the list's end OS_STS_NOMORE is
    // returned even for a null buffer.
    if (!a_szName || a_sizetName == 0)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szName is NULL...");
        return OS_STS_BADARG;
    }
    SStrCpy(a_szName, a_sizetName, impl.m_pchNextName);
    impl.m_pchNextName += strlen(impl.m_pchNextName) + 1;
    return OS_STS_SUCCESS;
}

void COsResource::FindClose()
{
    if (!m_posresourceimpl)
        return;
    COsResourceImpl &impl = *m_posresourceimpl;
    // Freed with the same trace flag FindFirst allocated it with.
    if (impl.m_pchNames)
        OsMemFree(impl.m_pchNames, OS_MEM_TRACE);
    impl.m_pchNames = nullptr;
    impl.m_pchNextName = nullptr;
}
