// Module resources: named raw-data resources of executables and libraries, and the
// resource store appended to an executable file.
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

    EOSSTS Load(const char *a_szLibrary, const char *a_szResourceName, EOSRESOURCETYPE a_eosresourcetype);
    const void *GetData();
    uint32_t GetSize();
    void Free();

    // Stores, replaces or (no data) removes a named block in an executable file, as a
    // module resource or, with a_bAppend, in the appended store.
    EOSSTS Update(const char *a_szFilename, const char *a_szResourceName, EOSRESOURCETYPE a_eosresourcetype,
                  uint32_t a_sizetData, const void *a_pvData, int32_t a_bAppend);

    EOSSTS FindFirst(const char *a_szLibrary, char *a_szName, size_t a_sizetName);
    EOSSTS FindNext(char *a_szName, size_t a_sizetName);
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

// Index of the entry named so (ignoring case), or -1.
int OsResourceStoreFind(const OsResourceStore *a_posresourcestore, const char *a_szName);

#endif
