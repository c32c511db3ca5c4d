// The environment, the registry and the module handle. They report under the
// configuration's name, whose free functions they are.
#include "os_cosenv.h"
#include "os_cosstring.h"
#include "osplat.h"

#include <cstdlib>
#include <cstring>

// Reads and sets this process's environment variables, reads registry values, and keeps the module
// handle, each as a check-and-report layer over the osplat calls. GetEnv is the base of GetEnvBool
// and GetEnvInt, which pass their default as text so that an unset variable goes through the same
// parse. The only shared state is g_hmodule, written by OsCfgSetModule and read by OsCfgGetModule.
static const char s_szOsSource[] = ".\\os_coscfg.cpp";

namespace
{
// The sentinel is told by its address; its value is the name, for a reader's sake.
OSHMODULE s_hmoduleApplicationPath = const_cast<char *>("OSCFG_APPLICATION_PATH");
} // namespace

OSHMODULE g_hmodule = nullptr;
// Only this exact address selects the executable's module; a pointer to any other variable is
// dereferenced for its handle.
OSHMODULE *const OSCFG_APPLICATION_PATH = &s_hmoduleApplicationPath;

// ---- Environment ----

EOSSTS GetEnv(const char *a_szName, const char *a_szDefault, size_t a_sizetBuffer, char *a_szBuffer)
{
    if (!a_szName)
    {
        OS_REPORT(OS_LOG_ERROR, "GetEnv bad arg...");
        return OS_STS_BADARG;
    }
    if (!a_szBuffer)
    {
        OS_REPORT(OS_LOG_ERROR, "GetEnv bad arg...<%s>", a_szName);
        return OS_STS_BADARG;
    }
    // A buffer must hold at least one character and its terminator.
    if (a_sizetBuffer < 2)
    {
        OS_REPORT(OS_LOG_ERROR, "GetEnv bad arg...<%s> %d", a_szName, static_cast<int>(a_sizetBuffer));
        return OS_STS_BADARG;
    }

    size_t sizetNeeded = 0;
    EOSSTS eossts = OsPlatGetEnv(a_szName, a_szBuffer, a_sizetBuffer, &sizetNeeded);
    // A value that does not fit is an error and does not fall back to the default; sizetNeeded is
    // the size the platform reports.
    if (eossts == OS_STS_NOFIT)
    {
        OS_REPORT(OS_LOG_ERROR, "GetEnv error...<%s> %d %d", a_szName, static_cast<int>(sizetNeeded),
                  static_cast<int>(a_sizetBuffer));
        return OS_STS_NOFIT;
    }
    // Any other status, not found included, also goes on to the default below.
    if (eossts == OS_STS_SUCCESS && a_szBuffer[0])
        return OS_STS_SUCCESS;

    // Unset or empty: the default stands in.
    if (!a_szDefault)
    {
        a_szBuffer[0] = 0;
        return OS_STS_SUCCESS;
    }
    // Requiring a length below the size leaves room for the terminator: a 16-byte buffer takes a
    // default of up to 15 characters.
    if (strlen(a_szDefault) < a_sizetBuffer)
    {
        SStrCpy(a_szBuffer, a_sizetBuffer, a_szDefault);
        return OS_STS_SUCCESS;
    }
    OS_REPORT(OS_LOG_ERROR, "GetEnv error...<%s> <%s> %d", a_szName, a_szDefault, static_cast<int>(a_sizetBuffer));
    return OS_STS_NOFIT;
}

bool GetEnvBool(const char *a_szName, bool a_bDefault)
{
    char szValue[16];
    // A value longer than 15 characters does not fit and so gives the default.
    if (GetEnv(a_szName, a_bDefault ? "true" : "false", sizeof(szValue), szValue) != OS_STS_SUCCESS)
        return a_bDefault;
    if (!strcmp(szValue, "false") || !strcmp(szValue, "FALSE") || !strcmp(szValue, "0"))
        return false;
    if (!strcmp(szValue, "true") || !strcmp(szValue, "TRUE") || !strcmp(szValue, "1"))
        return true;
    return a_bDefault;
}

int GetEnvInt(const char *a_szName, int a_iDefault)
{
    char szDefault[32];
    char szValue[32];
    // The default goes in as text so an unset variable comes back through atoi unchanged: -5
    // becomes "-5" and then -5 again.
    SStrPrintf(szDefault, sizeof(szDefault), "%d", a_iDefault);
    if (GetEnv(a_szName, szDefault, sizeof(szValue), szValue) != OS_STS_SUCCESS)
        return a_iDefault;
    return atoi(szValue);
}

bool IsEnvUnset(const char *a_szName)
{
    if (!a_szName)
        return true;
    char szProbe[16];
    // A value longer than the probe fails with a status other than OS_STS_NOTFOUND, so it counts
    // as set.
    return OsPlatGetEnv(a_szName, szProbe, sizeof(szProbe), nullptr) == OS_STS_NOTFOUND;
}

EOSSTS SetEnv(const char *a_szName, const char *a_szValue)
{
    if (!a_szName)
    {
        OS_REPORT(OS_LOG_ERROR, "SetEnv bad arg...");
        return OS_STS_BADARG;
    }
    if (OsPlatSetEnv(a_szName, a_szValue) != OS_STS_SUCCESS)
    {
        OS_REPORT(OS_LOG_ERROR, "SetEnv error...<%s> <%s>", a_szName, a_szValue ? a_szValue : "(null)");
        // Every platform failure is returned as OS_STS_NOFIT.
        return OS_STS_NOFIT;
    }
    return OS_STS_SUCCESS;
}

// ---- Registry ----

EOSSTS OsCfgReadRegistry(EOSCFGREGISTRY a_eoscfgregistry, const char *a_szKey, void *a_szBuffer,
                         size_t a_sizetBuffer)
{
    if (!a_szKey)
    {
        OS_REPORT(OS_LOG_ERROR, "bad a_szKey...");
        return OS_STS_BADARG;
    }
    if (!a_szBuffer)
    {
        OS_REPORT(OS_LOG_ERROR, "bad a_szBuffer...");
        return OS_STS_BADARG;
    }
    if (a_eoscfgregistry != OS_CFGREGISTRY_LOCALMACHINE && a_eoscfgregistry != OS_CFGREGISTRY_CURRENTUSER)
    {
        OS_REPORT(OS_LOG_ERROR, "bad a_eoscfgregistry...%d", static_cast<int>(a_eoscfgregistry));
        return OS_STS_BADARG;
    }

    // "A/B/C" and "A\B\C" both name value C of sub-key A\B; without a separator the
    // whole text is the sub-key and its default value is read.
    char szSubKey[256];
    SStrCpy(szSubKey, sizeof(szSubKey), a_szKey);
    // Forward slashes become backslashes before the split: "A/B/C" opens sub-key "A\B" and reads
    // value "C".
    for (char *pch = szSubKey; *pch; pch++)
        if (*pch == '/')
            *pch = '\\';
    const char *szValueName = nullptr;
    char *pchLast = strrchr(szSubKey, '\\');
    // Without a backslash the value name stays null, which reads the key's default value.
    if (pchLast)
    {
        *pchLast = 0;
        szValueName = pchLast + 1;
    }

    OSPLATREGKEY hkey = nullptr;
    uint32_t ulCode = 0;
    if (OsPlatRegOpenKey(a_eoscfgregistry, szSubKey, &hkey, &ulCode) != OS_STS_SUCCESS)
    {
        OS_REPORT(OS_LOG_ERROR, "RegOpenKeyEx failed...%d <%s>", static_cast<int>(ulCode), szSubKey);
        return OS_STS_BADARG;
    }
    EOSSTS eossts = OsPlatRegQueryValue(hkey, szValueName, a_szBuffer, a_sizetBuffer, &ulCode);
    if (eossts != OS_STS_SUCCESS)
        OS_REPORT(OS_LOG_ERROR, "RegQueryValueEx failed...%d <%s> <%s>", static_cast<int>(ulCode), szSubKey,
                  szValueName ? szValueName : "(null)");
    // The key is closed whether or not the query succeeded, and every failure is returned as
    // OS_STS_BADARG.
    OsPlatRegCloseKey(hkey);
    return eossts == OS_STS_SUCCESS ? OS_STS_SUCCESS : OS_STS_BADARG;
}

// ---- Module handle ----

void OsCfgSetModule(OSHMODULE *a_phmodule)
{
    // The sentinel test comes before the dereference because the sentinel's pointee is text, not a
    // handle.
    if (!a_phmodule)
        g_hmodule = nullptr;
    else if (a_phmodule == OSCFG_APPLICATION_PATH)
        g_hmodule = OsPlatGetExecutableModule();
    else
        g_hmodule = *a_phmodule;
}

OSHMODULE OsCfgGetModule()
{
    return g_hmodule;
}
