// Platform interface: file handles, byte-range locks, file times, and the
// conversion of the layer's paths to the system's.
#ifndef OSPLAT_FILE_H
#define OSPLAT_FILE_H

#include "osplat_types.h"

// An open file: a descriptor on POSIX, a HANDLE on Windows.
typedef intptr_t OSPLATFILE;
constexpr OSPLATFILE OS_PLATFILE_INVALID = -1; // all bits set, as INVALID_HANDLE_VALUE

// Converts a path in the layer's form ('\' separators, optional "X:" drive) to the
// system's form. On POSIX '\' becomes '/' and a drive designation stands for the
// system root (VRN_SYSROOT when set). 0, or 2 when the result does not fit.
EOSSTS OsPlatToNativePath(const char *a_szPath, char *a_szNative, size_t a_sizetNative);

// Opens with the layer's disposition, access and sharing; clears the last system
// error first. 0, 257 not found, 258 access denied, 259 cannot make, 260 sharing
// violation, 1 anything else (*a_phfile is then OS_PLATFILE_INVALID).
EOSSTS OsPlatFileOpen(const char *a_szPath, EOSFILEOPEN a_eosfileopen, EOSFILEACCESS a_eosfileaccess,
                      EOSFILESHARE a_eosfileshare, OSPLATFILE *a_phfile);
void OsPlatFileClose(OSPLATFILE a_hfile);
// True when the open file is an ordinary file on disk: not a pipe, FIFO, socket,
// device or console. (Opening never waits for a FIFO's other end.)
bool OsPlatFileIsRegular(OSPLATFILE a_hfile);
bool OsPlatFileRead(OSPLATFILE a_hfile, void *a_pBuffer, uint32_t a_sizetBytes, uint32_t *a_psizetRead);
bool OsPlatFileWrite(OSPLATFILE a_hfile, const void *a_pBuffer, uint32_t a_sizetBytes, uint32_t *a_psizetWritten);
// Low 32 bits of the size.
bool OsPlatFileGetSize(OSPLATFILE a_hfile, uint32_t *a_psizetBytes);
// Moves the position and returns the new one (low 32 bits).
bool OsPlatFileSeek(OSPLATFILE a_hfile, int32_t a_lDistance, EOSFILEPOINTER a_eosfilepointer,
                    uint32_t *a_psizetPosition);
bool OsPlatFileSetEnd(OSPLATFILE a_hfile);
bool OsPlatFileFlush(OSPLATFILE a_hfile);

// File times in 100-nanosecond units since 1601-01-01 00:00 UTC.
bool OsPlatFileGetTimes(OSPLATFILE a_hfile, uint64_t *a_pullAccess, uint64_t *a_pullWrite);
bool OsPlatFileSetTimes(OSPLATFILE a_hfile, uint64_t a_ullAccess, uint64_t a_ullWrite);

// Byte-range locks that fail at once instead of waiting. They belong to the handle,
// so a second handle on the same file in the same process conflicts.
bool OsPlatFileLockRange(OSPLATFILE a_hfile, uint32_t a_sizetOffset, uint32_t a_sizetRegion);
bool OsPlatFileUnlockRange(OSPLATFILE a_hfile, uint32_t a_sizetOffset, uint32_t a_sizetRegion);

#endif
