// The registered calls into higher layers.
#include "os_coshook.h"
#include "os_cosglobal.h"

#include <atomic>

namespace
{
std::atomic<OSREPORTPROC> s_pfnReport{nullptr};
std::atomic<OSREPORTDEBUGPROC> s_pfnGetDebug{nullptr};
std::atomic<const OsCfgHook *> s_poscfghook{nullptr};
} // namespace

void OsReportRegister(OSREPORTPROC a_pfnReport, OSREPORTDEBUGPROC a_pfnGetDebug)
{
    s_pfnReport.store(a_pfnReport);
    s_pfnGetDebug.store(a_pfnGetDebug);
}

int OsReport(const char *a_szSource, int32_t a_lLine, int32_t a_lLevel, const char *a_szFormat, ...)
{
    OSREPORTPROC pfnReport = s_pfnReport.load();
    if (!pfnReport)
        return 0;
    va_list valist;
    va_start(valist, a_szFormat);
    int iResult = pfnReport(a_szSource, a_lLine, a_lLevel, a_szFormat, valist);
    va_end(valist);
    return iResult;
}

uint32_t OsReportGetDebug()
{
    OSREPORTDEBUGPROC pfnGetDebug = s_pfnGetDebug.load();
    return pfnGetDebug ? pfnGetDebug() : 0;
}

void OsCfgHookRegister(const OsCfgHook *a_poscfghook)
{
    s_poscfghook.store(a_poscfghook);
}

const char *OsCfgHookGet(EOSCFGVALUE a_eoscfgvalue)
{
    const OsCfgHook *poscfghook = s_poscfghook.load();
    if (!g_poscfg || !poscfghook)
        return "";
    const char *szValue = poscfghook->pfnGet(a_eoscfgvalue);
    return szValue ? szValue : "";
}

void OsCfgHookPrepareLogDirectory(const char *a_szDirectory)
{
    const OsCfgHook *poscfghook = s_poscfghook.load();
    if (g_poscfg && poscfghook)
        poscfghook->pfnPrepareLogDirectory(a_szDirectory);
}

EOSSTS OsCfgHookDump(const char *a_szDirectory)
{
    const OsCfgHook *poscfghook = s_poscfghook.load();
    if (!g_poscfg || !poscfghook)
        return OS_STS_FAILURE;
    return poscfghook->pfnDump(a_szDirectory);
}
