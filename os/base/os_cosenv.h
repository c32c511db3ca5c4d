// The environment, the registry and the module the layer serves: the small free
// functions every layer may call (they belong to the configuration's vocabulary but
// need nothing of its table).
#ifndef OS_COSENV_H
#define OS_COSENV_H

#include "os_cosglobal.h"

// Reads a variable; unset or empty gives the default (null default: empty text).
// OS_STS_BADARG for a null name or buffer or a size under 2; OS_STS_NOFIT when the value
// (buffer untouched) or the default does not fit. Failures are reported at level 1.
EOSSTS GetEnv(const char *a_szName, const char *a_szDefault, size_t a_sizetBuffer, char *a_szBuffer);
// "true"/"TRUE"/"1" true, "false"/"FALSE"/"0" false, exactly; anything else, or a
// failed read, the default.
bool GetEnvBool(const char *a_szName, bool a_bDefault);
// The value's leading decimal integer (atoi: 0 when none); the default when unset,
// empty or unreadable.
int GetEnvInt(const char *a_szName, int a_iDefault);
// True only when the variable does not exist (or the name is null); a long value
// counts as set.
bool IsEnvUnset(const char *a_szName);
// Sets a variable of this process; a null value removes it. OS_STS_BADARG for a null
// name, OS_STS_NOFIT when the system refuses (both reported at level 1).
EOSSTS SetEnv(const char *a_szName, const char *a_szValue);

// Copies the bytes of a registry value as stored: "A\B\C" (or "A/B/C") is value C of
// sub-key A\B, a key without separator its default value. OS_STS_BADARG for a null key
// or buffer, an unknown root, a key that cannot be opened or a value that cannot be
// read (a buffer too small included), each reported at level 1 with the system's code.
EOSSTS OsCfgReadRegistry(EOSCFGREGISTRY a_eoscfgregistry, const char *a_szKey, void *a_szBuffer, size_t a_sizetBuffer);

// The module handle behind resources and the module path: null clears it,
// OSCFG_APPLICATION_PATH takes the executable's, anything else the handle it points at.
void OsCfgSetModule(OSHMODULE *a_phmodule);
// The handle set last; null (the executable) until one is set.
OSHMODULE OsCfgGetModule();

// Passed where a module handle pointer is expected, meaning the application's own
// module; recognised by address.
extern OSHMODULE *const OSCFG_APPLICATION_PATH;

#endif
