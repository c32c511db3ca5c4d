// Calls a lower layer makes into a higher one. The lower layer calls the functions
// here; the higher one registers its implementation when its object is made (the log
// in its constructor, the configuration in its own). Until then each call answers as
// if the service did not exist.
#ifndef OS_COSHOOK_H
#define OS_COSHOOK_H

#include "osplat_types.h"

#include <cstdarg>

// ---- Reports: every layer to the log ----

typedef int (*OSREPORTPROC)(const char *a_szSource, int32_t a_lLine, int32_t a_lLevel, const char *a_szFormat,
                            va_list a_valist);
typedef uint32_t (*OSREPORTDEBUGPROC)();
struct OsReportHook
{
    OSREPORTPROC pfnReport;
    OSREPORTDEBUGPROC pfnGetDebug;
};
void OsReportRegister(const OsReportHook *a_posreporthook);

// One line through g_poslog; 0 and nothing written while no log is registered.
int OsReport(const char *a_szSource, int32_t a_lLine, int32_t a_lLevel, const char *a_szFormat, ...);
// The log's debug flags, 0 while no log is registered.
uint32_t OsReportGetDebug();

// ---- The configuration, asked by the log, memory, files and locale ----

// The values the lower layers read; the configuration maps each to its own tag.
enum EOSCFGVALUE : uint32_t
{
    OS_CFGVALUE_LOGDIRECTORY = 1,
    OS_CFGVALUE_TMPDIRECTORY = 2,
    OS_CFGVALUE_DISPLAYLENGTH = 3,
    OS_CFGVALUE_FORCEMEASUREMENT = 4,
    OS_CFGVALUE_SOUNDPLAYER = 5
};

struct OsCfgHook
{
    const char *(*pfnGet)(EOSCFGVALUE a_eoscfgvalue);
    void (*pfnPrepareLogDirectory)(const char *a_szDirectory);
    EOSSTS (*pfnDump)(const char *a_szDirectory);
};
void OsCfgHookRegister(const OsCfgHook *a_poscfghook);

// The value from g_poscfg; empty text while there is no configuration.
const char *OsCfgHookGet(EOSCFGVALUE a_eoscfgvalue);
// COsCfg::PrepareLogDirectory and COsCfg::Dump on g_poscfg; nothing (status 1) without one.
void OsCfgHookPrepareLogDirectory(const char *a_szDirectory);
EOSSTS OsCfgHookDump(const char *a_szDirectory);

#endif
