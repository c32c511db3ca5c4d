// Platform interface: module resources. Windows has real raw-data resources; POSIX
// keeps a module's raw-data resources in the store appended to its file.
#ifndef OSPLAT_RESOURCE_H
#define OSPLAT_RESOURCE_H

#include "osplat_types.h"

typedef void *OSPLATRESOURCE; // a resource found in a module
typedef void *OSPLATRESDATA;  // a resource loaded from a module
typedef void *OSPLATRESUPDATE;

// True when the platform's module resources are the appended store, so that an update
// of a module resource is an update of that store (POSIX).
bool OsPlatResourceInStore();

// Loads a library for its resources: fully (its code may run) or, with a_bDataFile, as
// a data file only. A name without extension gets the platform's library extension.
// False when it cannot be loaded; *a_phmodule is then null.
bool OsPlatResourceLoadLibrary(const char *a_szLibrary, bool a_bDataFile, OSHMODULE *a_phmodule);
void OsPlatResourceFreeLibrary(OSHMODULE a_hmodule);

// The file of a module (null: the executable; a library loaded as a data file: its
// file), read for the store appended to it: its size, and bytes at an offset. False
// when it is no regular file that can be read, or not every byte was read.
bool OsPlatResourceModuleSize(OSHMODULE a_hmodule, uint64_t *a_pullSize);
bool OsPlatResourceModuleRead(OSHMODULE a_hmodule, uint64_t a_ullOffset, void *a_pvBuffer, uint32_t a_sizetBytes);

// Native raw-data resources (none where OsPlatResourceInStore: the resource service
// reads the store through the two calls above).
// The raw-data resource of that name in the module (null: the executable), or null.
OSPLATRESOURCE OsPlatResourceFind(OSHMODULE a_hmodule, const char *a_szName);
// Loads a found resource, or null; Lock gives its bytes, Size their count.
OSPLATRESDATA OsPlatResourceLoad(OSHMODULE a_hmodule, OSPLATRESOURCE a_hresource);
const void *OsPlatResourceLock(OSPLATRESDATA a_hresdata);
uint32_t OsPlatResourceSize(OSHMODULE a_hmodule, OSPLATRESOURCE a_hresource);
// Gives back what Find and Load hold (either may be null).
void OsPlatResourceRelease(OSPLATRESOURCE a_hresource, OSPLATRESDATA a_hresdata);

// Calls a_pfnName for every named raw-data resource of the module (resources known by
// number are skipped). False when the module has none or cannot be read.
typedef void (*OSPLATRESNAMEPROC)(const char *a_szName, void *a_pvContext);
bool OsPlatResourceEnumNames(OSHMODULE a_hmodule, OSPLATRESNAMEPROC a_pfnName, void *a_pvContext);

// Resource updates of an executable file, keeping its other resources. A null or empty
// block removes the resource. EndUpdate with a_bDiscard writes nothing. Platforms that
// keep resources in the store (OsPlatResourceInStore) have no such calls: they fail.
OSPLATRESUPDATE OsPlatResourceBeginUpdate(const char *a_szFilename);
bool OsPlatResourceUpdate(OSPLATRESUPDATE a_hupdate, const char *a_szName, const void *a_pvData,
                          uint32_t a_sizetData);
bool OsPlatResourceEndUpdate(OSPLATRESUPDATE a_hupdate, bool a_bDiscard);

// A new content for an existing file, written under a fresh name beside it (beside
// the file a link names) and put in its place in one step by Commit, with the old
// file's access mode and owner where the system allows. A reader, or a crash at any
// point, sees the old file or the new one, never a mix. Null when it cannot be made.
// Commit and Abort end the replacement; a failed Commit leaves the old file and
// removes the new one, as Abort does.
typedef void *OSPLATRESREPLACE;
OSPLATRESREPLACE OsPlatResourceReplaceBegin(const char *a_szFilename);
bool OsPlatResourceReplaceWrite(OSPLATRESREPLACE a_hreplace, const void *a_pvData, uint32_t a_sizetData);
bool OsPlatResourceReplaceCommit(OSPLATRESREPLACE a_hreplace);
void OsPlatResourceReplaceAbort(OSPLATRESREPLACE a_hreplace);

// Compares resource names ignoring case, multibyte-aware in the current code page:
// 0 when equal.
int OsPlatResourceCompareName(const char *a_sz1, const char *a_sz2);

#endif
