// The file object's implementation record, shared by the os_cosfile units that
// work on an open file (the object itself, its locks, its library).
#ifndef OS_COSFILE_IMPL_H
#define OS_COSFILE_IMPL_H

#include "os_cosfile.h"
#include "osplat_file.h"

constexpr int OS_FILE_LOCKSLOTS = 64;

// A byte range held through the object; a length of 0 marks a free slot.
struct OsFileLockSlot
{
    uint32_t sizetOffset;
    uint32_t sizetRegion;
};

struct COsFileImpl
{
    char m_szName[OS_MAX_PATH];                  // name given to the last Open
    OsFileLockSlot m_aoslock[OS_FILE_LOCKSLOTS];
    uint32_t m_sizetPrintf;                      // size of the formatted-write buffer
    char *m_szPrintf;                            // null until the first formatted write
    OSPLATFILE m_hFile;                          // OS_PLATFILE_INVALID when closed
    void *m_hLibrary;                            // library carried by the object, or null
    uint32_t m_bFreeLibrary;                     // 1: loaded by us, released at destruction
};

// 0 when the record exists and holds an open file; otherwise reports the fault
// ("m_posfileimpl is null...", 1) or the misuse ("Need to open a file first...", 3).
EOSSTS OsFileCheckOpen(const COsFileImpl *a_posfileimpl);

// 1 when a recursive delete must refuse the path: a file-system, drive or share root,
// the system root, the system's own folders, the machine's shared folder, any folder
// above them, or a path that cannot be resolved. Decided on names alone.
int OsFileIsPreserved(const char *a_szPath);

#endif
