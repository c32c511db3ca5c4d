// Platform interface: map. Files and paging-file memory mapped into the address space
// and shared between processes.
#ifndef OSPLAT_MAP_H
#define OSPLAT_MAP_H

#include "osplat_types.h"

// How the file behind a mapping is opened.
enum EOSPLATMAPOPEN : uint32_t
{
    OS_PLATMAP_CREATE = 1,     // create always: an existing file is emptied
    OS_PLATMAP_CREATETEMP = 2, // as CREATE; removed when its last mapper closes it
    OS_PLATMAP_OPEN = 3,       // existing only
    OS_PLATMAP_OPENALWAYS = 4  // open, creating the file when missing
};

// The file handle of paging-file memory: the invalid-handle value.
inline void *OsPlatMapNoFile() { return reinterpret_cast<void *>(~static_cast<uintptr_t>(0)); }

// Opens the file for reading and writing, shared with every other opener, as the kind
// says. Clears the last error first. A last component that is a link, or that is not
// an ordinary file, is refused. *a_pbExisted: the file was there before this call
// (known for the kinds that may create; false for OPEN). False, with the system's
// error as the last error, when it cannot be opened.
bool OsPlatMapOpenFile(const char *a_szPath, EOSPLATMAPOPEN a_eosplatmapopen, void **a_phFile, bool *a_pbExisted);
// Closes the file (null and OsPlatMapNoFile() are skipped). A temporary file is
// removed when no other mapper in any process holds it.
void OsPlatMapCloseFile(void *a_hFile);

// The file's size (low 32 bits); moving to a position; ending the file there.
bool OsPlatMapGetFileSize(void *a_hFile, uint32_t *a_pulSize);
bool OsPlatMapSeek(void *a_hFile, uint32_t a_ulPosition);
bool OsPlatMapSetEnd(void *a_hFile);

// The lock on the file's first byte, taken without waiting. It belongs to this open
// file: another opener, in this process or another, is refused while it is held, and
// the system lets it go when its process ends.
enum EOSPLATMAPLOCK
{
    OS_PLATMAPLOCK_TAKEN,
    OS_PLATMAPLOCK_HELD,       // by another opener
    OS_PLATMAPLOCK_UNAVAILABLE // the file (or its file system) keeps no such lock
};
EOSPLATMAPLOCK OsPlatMapLockFirstByte(void *a_hFile);
void OsPlatMapUnlockFirstByte(void *a_hFile);

// A read/write mapping object of a_ulSize bytes over the file, or over paging-file
// memory when a_hFile is OsPlatMapNoFile(). A file shorter than the size grows to it;
// a size of 0 means the file's size. Null, with the last error set, on failure.
void *OsPlatMapCreate(void *a_hFile, uint32_t a_ulSize);
void OsPlatMapCloseMapping(void *a_hMap);

// A read/write view of a_sizetBytes (not 0) from a_ulOffset, a multiple of the
// granularity. Null when the range does not lie inside the mapping object.
void *OsPlatMapView(void *a_hMap, uint32_t a_ulOffset, size_t a_sizetBytes);
// a_pvBase is what OsPlatMapView returned, a_sizetBytes what it was asked for.
bool OsPlatMapUnview(void *a_pvBase, size_t a_sizetBytes);
// Writes the bytes of a view from a_pvMem on back to the file.
bool OsPlatMapFlush(void *a_pvMem, size_t a_sizetBytes);

#endif
