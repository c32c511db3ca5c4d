// Platform interface: environment variables, module file names, initialisation
// files and the registry.
#ifndef OSPLAT_ENV_H
#define OSPLAT_ENV_H

#include "osplat_types.h"

// Reads a variable into a_szBuffer (a_sizetBuffer bytes with the terminator).
// OS_STS_SUCCESS: read, possibly empty text.
// OS_STS_NOTFOUND: the variable does not exist; the buffer is untouched.
// OS_STS_NOFIT: the value needs *a_psizetNeeded bytes (terminator included); the
// buffer is untouched.
EOSSTS OsPlatGetEnv(const char *a_szName, char *a_szBuffer, size_t a_sizetBuffer, size_t *a_psizetNeeded);

// Sets a variable of this process (inherited by its children); a null value removes
// it, and removing a variable that does not exist succeeds. OS_STS_FAILURE when the
// system refuses (a name with '=' in it, for example).
EOSSTS OsPlatSetEnv(const char *a_szName, const char *a_szValue);

// The handle of the process's executable.
OSHMODULE OsPlatGetExecutableModule();

// Full file name of a module (null: the executable) in the layer's form, '\' separated.
// OS_STS_NOFIT when it does not fit (the buffer then holds a cut, terminated text),
// OS_STS_FAILURE when the system cannot tell.
EOSSTS OsPlatGetModuleFileName(OSHMODULE a_hmodule, char *a_szBuffer, size_t a_sizetBuffer);

// Initialisation files, with the rules of the Windows profile functions: section and
// key names ignore case, blanks around names and values are dropped, a value in
// matching quotes loses them, and a missing file, section or key gives the default.
// A file name without any separator lies in the Windows directory. Returns the
// number of characters copied (at most a_sizetBuffer - 1).
size_t OsPlatReadProfileString(const char *a_szFile, const char *a_szSection, const char *a_szKey,
                               const char *a_szDefault, char *a_szBuffer, size_t a_sizetBuffer);

// Writes a key, creating the file and the section as needed. A null value deletes the
// key, a null key deletes the section, and all three null flush the cached copy of the
// file. OS_STS_FAILURE when the file cannot be written.
EOSSTS OsPlatWriteProfileString(const char *a_szFile, const char *a_szSection, const char *a_szKey,
                                const char *a_szValue);

// Registry keys of the two roots. A key is closed with OsPlatRegCloseKey; a failure
// gives the system's code in *a_pulCode (2: not found).
typedef void *OSPLATREGKEY;
EOSSTS OsPlatRegOpenKey(EOSCFGREGISTRY a_eoscfgregistry, const char *a_szSubKey, OSPLATREGKEY *a_phkey,
                        uint32_t *a_pulCode);
// Copies the value's bytes as stored; a null value name reads the key's default value.
EOSSTS OsPlatRegQueryValue(OSPLATREGKEY a_hkey, const char *a_szValueName, void *a_pvBuffer, size_t a_sizetBuffer,
                           uint32_t *a_pulCode);
void OsPlatRegCloseKey(OSPLATREGKEY a_hkey);

#endif
