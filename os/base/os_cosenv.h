// The environment, the registry and the module the layer serves: the small free
// functions every layer may call (they belong to the configuration's vocabulary but
// need nothing of its table).
#ifndef OS_COSENV_H
#define OS_COSENV_H

#include "os_cosglobal.h"

EOSSTS GetEnv(const char *a_szName, const char *a_szDefault, size_t a_sizetBuffer, char *a_szBuffer);
bool GetEnvBool(const char *a_szName, bool a_bDefault);
int GetEnvInt(const char *a_szName, int a_iDefault);
bool IsEnvUnset(const char *a_szName);
EOSSTS SetEnv(const char *a_szName, const char *a_szValue);

EOSSTS OsCfgReadRegistry(EOSCFGREGISTRY a_eoscfgregistry, const char *a_szKey, void *a_szBuffer, size_t a_sizetBuffer);

void OsCfgSetModule(OSHMODULE *a_phmodule);
OSHMODULE OsCfgGetModule();

// Passed where a module handle pointer is expected, meaning the application's own
// module; recognised by address.
extern OSHMODULE *const OSCFG_APPLICATION_PATH;

#endif
