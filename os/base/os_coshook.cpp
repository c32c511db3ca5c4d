// The registered calls into higher layers.
#include "os_coshook.h"
#include "os_cosglobal.h"

#include <atomic>

namespace
{
// Each pointer holds the table last registered, or null. Only the pointer is stored, so the table
// must stay alive while it is registered. The atomic gives a caller on any thread either null or a
// whole pointer.
std::atomic<const OsReportHook *> s_posreporthook{nullptr};
std::atomic<const OsCfgHook *> s_poscfghook{nullptr};
} // namespace

void OsReportRegister(const OsReportHook *a_posreporthook)
{
    s_posreporthook.store(a_posreporthook);
}

// The hook is loaded once, so the null check and the call both use the same table even if another
// thread registers a new one meanwhile. The va_list goes to the hook as it is, and the hook's
// result comes back unchanged.
int OsReport(const char *a_szSource, int32_t a_lLine, int32_t a_lLevel, const char *a_szFormat, ...)
{
    const OsReportHook *posreporthook = s_posreporthook.load();
    if (!posreporthook)
        return 0;
    va_list valist;
    va_start(valist, a_szFormat);
    int iResult = posreporthook->pfnReport(a_szSource, a_lLine, a_lLevel, a_szFormat, valist);
    va_end(valist);
    return iResult;
}

uint32_t OsReportGetDebug()
{
    const OsReportHook *posreporthook = s_posreporthook.load();
    return posreporthook ? posreporthook->pfnGetDebug() : 0;
}

void OsCfgHookRegister(const OsCfgHook *a_poscfghook)
{
    s_poscfghook.store(a_poscfghook);
}

// Both g_poscfg and a registered hook are needed. A null answer from the hook also becomes empty
// text, so callers never receive null.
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
