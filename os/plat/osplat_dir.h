// Platform interface: dir. Paths cross this seam in the layer's form ('\' separators);
// each side converts to its own form (OsPlatToNativePath) and back.
#ifndef OSPLAT_DIR_H
#define OSPLAT_DIR_H

#include "osplat_types.h"

// One entry found by a directory search, as the platform sees it.
struct OsPlatDirEntry
{
    char szName[OS_MAX_PATH];
    uint32_t sizetBytes;   // low 32 bits of the size
    bool bDirectory;       // a link to a directory counts as one (Windows reparse points)
    bool bSystem;          // system attribute; never set on POSIX
    bool bReadOnly;        // read-only attribute; on POSIX no write bit for anyone
    bool bLink;            // symbolic link, junction or other reparse point
};

// Directory search. The pattern's last component may hold '*' and '?'; without them the
// search yields the named entry itself. 0 and an entry, or 257 (nothing, or no more).
EOSSTS OsPlatDirFindFirst(const char *a_szPattern, void **a_phFind, OsPlatDirEntry *a_pentry);
EOSSTS OsPlatDirFindNext(void *a_hFind, OsPlatDirEntry *a_pentry);
void OsPlatDirFindClose(void *a_hFind);

// Absolute form of a path, in the layer's form. Returns the length of the result, or
// the size it needs (terminator included) when it does not fit, or 0 on failure.
size_t OsPlatDirGetFullPath(const char *a_szName, char *a_szAbsolute, size_t a_sizetAbsolute);

// The path as the file system reaches it, in the layer's form: absolute, with every
// link in its folders resolved; the last component stays as named (it is never
// followed). When a folder cannot be resolved (missing), the plain absolute form.
// 0, or 1 when no absolute form fits.
EOSSTS OsPlatDirResolve(const char *a_szPath, char *a_szResolved, size_t a_sizetResolved);

// Current directory in the layer's form: 0, 2 when it does not fit, 1 on failure.
EOSSTS OsPlatDirGetCurrent(char *a_szBuffer, size_t a_sizetBuffer);
// Single operations: true when done. On failure the system's error is the thread's
// last error (OsPlatGetLastError), for the report the caller makes.
bool OsPlatDirSetCurrent(const char *a_szDirectory);
bool OsPlatDirCreate(const char *a_szDirectory);
bool OsPlatDirRemove(const char *a_szDirectory);
bool OsPlatDirRemoveFile(const char *a_szFilename);
bool OsPlatDirSetNormal(const char *a_szFilename);
bool OsPlatDirMove(const char *a_szFilename, const char *a_szNewFilename);   // fails when the target exists
bool OsPlatDirCopy(const char *a_szFilename, const char *a_szNewFilename);   // fails when the target exists

// Unique temporary name in the directory, at most three characters of the prefix.
// With a_uUnique 0 the empty file is made; otherwise the name is formed from it only.
EOSSTS OsPlatDirTempName(const char *a_szDirectory, const char *a_szPrefix, unsigned a_uUnique, char *a_szName,
                         size_t a_sizetName);

// Removes a directory and everything below it, depth first, read-only entries
// included. Never follows a link: a link inside the tree is removed as itself, the
// directory itself is opened without following a link. Stops at the first failure
// (an entry with the system attribute is one) and returns false, the failing call's
// error left as the last error; true when all is gone.
bool OsPlatDirRemoveTree(const char *a_szDirectory);

#endif
