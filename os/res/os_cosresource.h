// Module resources: named raw-data resources of executables and libraries, and the
// resource store appended to an executable file. Every member first checks its
// record: when it could not be made, each reports "m_posresourceimpl is null..." at
// level 64 and answers OS_STS_FAILURE, null or 0 (Free and FindClose do nothing).
#ifndef OS_COSRESOURCE_H
#define OS_COSRESOURCE_H

#include "os_cosglobal.h"

// Resource kinds; only raw data is handled.
enum EOSRESOURCETYPE : uint32_t
{
    OS_RESOURCETYPE_RCDATA = 1
};

// The library name that means the module registered with the configuration
// (OsCfgGetModule), else the executable.
#define OS_RESOURCE_LOCAL "OsResourceGetLocal"

struct COsResourceImpl;

class COsResource
{
public:
    COsResource();
    ~COsResource();
    COsResource(const COsResource &) = delete;
    COsResource &operator=(const COsResource &) = delete;

    // Loads one raw-data resource of a library (null: the executable; OS_RESOURCE_LOCAL:
    // the configured module; a file name is loaded and released by Free). OS_STS_BADARG
    // for a null name; OS_STS_FAILURE while a resource is held (level 64), for another
    // kind (level 1), or when the library, the resource or its data cannot be had (a
    // trace at most); the object then holds nothing.
    EOSSTS Load(const char *a_szLibrary, const char *a_szResourceName, EOSRESOURCETYPE a_eosresourcetype);
    // The loaded bytes (not terminated), null when nothing is loaded; valid until Free.
    const void *GetData();
    // The size recorded by the last successful Load; Free does not clear it.
    uint32_t GetSize();
    // Drops the resource and releases a library Load loaded.
    void Free();

    // Stores, replaces or (no data) removes a named block in an executable file, as a
    // module resource or, with a_bAppend (or where the platform keeps resources there),
    // in the appended store. OS_STS_BADARG for a null file name or a null, empty or (in
    // the store) over 31-character resource name; OS_STS_FAILURE for another kind or any
    // failure to update, reported at level 1 (the module's first steps by a trace only).
    // The store's file is replaced whole, so it reads as before or as after; a
    // successful store update leaves this object empty, as Free and FindClose.
    EOSSTS Update(const char *a_szFilename, const char *a_szResourceName, EOSRESOURCETYPE a_eosresourcetype,
                  uint32_t a_sizetData, const void *a_pvData, int32_t a_bAppend);

    // Lists a module's raw-data resource names (library as for Load, mapped as data only)
    // and copies the first, bounded. OS_STS_BADARG for a null name buffer or size 0,
    // OS_STS_NOMORE when the module has none, OS_STS_FAILURE (reported) when the list
    // cannot be allocated or the library cannot be loaded.
    EOSSTS FindFirst(const char *a_szLibrary, char *a_szName, size_t a_sizetName);
    // The next name of the list; OS_STS_NOMORE after the last, OS_STS_FAILURE (level 1)
    // before any FindFirst, OS_STS_BADARG for a null name buffer or size 0.
    EOSSTS FindNext(char *a_szName, size_t a_sizetName);
    // Frees the list of names.
    void FindClose();

private:
    COsResourceImpl *m_posresourceimpl;
};

// ---- The appended store ----
// File layout: base content, the entries' data back to back, then a trailer of 64
// slots of 56 bytes. Slot 0 is unused, slots 62, 61, ... hold the entries, and the
// marker sits at the start of slot 63, 56 bytes before the end of the file.

constexpr uint32_t OS_RESSTORE_SLOTSIZE = 56;
constexpr uint32_t OS_RESSTORE_TRAILER = 64 * OS_RESSTORE_SLOTSIZE; // 3,584
constexpr uint32_t OS_RESSTORE_MARKEROFFSET = 63 * OS_RESSTORE_SLOTSIZE;  // 3,528
constexpr int OS_RESSTORE_FIRSTSLOT = 62;
constexpr int OS_RESSTORE_ENTRIES = 62;
constexpr uint32_t OS_RESSTORE_NAME = 32;
extern const char g_szOsResourceMarker[10]; // "@!@vrn@!@"

// One entry as found in a trailer.
struct OsResourceEntry
{
    char szName[OS_RESSTORE_NAME];
    uint64_t ullOffset;
    uint64_t ullSize;
};

// What a trailer says about its file.
struct OsResourceStore
{
    int iEntries;        // entries in slot order 62, 61, ...
    uint64_t ullBase;    // size of the base content
    OsResourceEntry aentry[OS_RESSTORE_ENTRIES];
};

enum EOSRESSTORE : uint32_t
{
    OS_RESSTORE_NONE = 0,    // no marker: the whole file is base content
    OS_RESSTORE_VALID = 1,
    OS_RESSTORE_CORRUPT = 2  // a marker, but slots that do not describe this file
};

// Reads the last OS_RESSTORE_TRAILER bytes of a file of a_ullFileSize bytes (null, or
// a_sizetTrailer short, for a file too small to hold one). A valid store has
// terminated names, entries back to back from the base and ending where the trailer
// begins; anything else is corrupt and a_posresourcestore is then left empty.
EOSRESSTORE OsResourceStoreParse(const uint8_t *a_pbTrailer, size_t a_sizetTrailer, uint64_t a_ullFileSize,
                                 OsResourceStore *a_posresourcestore);

// For tests: every later rewrite of a store stops with a write failure once it has
// written this many bytes (0xffffffff, the default: no limit).
void OsResourceSetWriteLimit(uint32_t a_sizetLimit);

// Index of the entry named so (ignoring case), or -1 (also for a null argument).
int OsResourceStoreFind(const OsResourceStore *a_posresourcestore, const char *a_szName);

#endif
