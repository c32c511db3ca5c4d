// Win32: environment, module names, profile files and the registry.
#include "osplat_env.h"

#include <windows.h>

// OS_STS_NOTFOUND means the variable is unset. OS_STS_NOFIT puts the size needed, with the
// terminator, into *a_psizetNeeded when that is given. A set but empty variable succeeds with an
// empty string.
EOSSTS OsPlatGetEnv(const char *a_szName, char *a_szBuffer, size_t a_sizetBuffer, size_t *a_psizetNeeded)
{
    DWORD dwSize = a_sizetBuffer > MAXDWORD ? MAXDWORD : static_cast<DWORD>(a_sizetBuffer);
    // An empty value also returns 0; only the error code tells it from a missing one.
    SetLastError(ERROR_SUCCESS);
    DWORD dwResult = GetEnvironmentVariableA(a_szName, a_szBuffer, dwSize);
    if (dwResult == 0)
    {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
            return OS_STS_NOTFOUND;
        if (a_szBuffer && dwSize)
            a_szBuffer[0] = 0;
        return OS_STS_SUCCESS;
    }
    // On a short buffer the call returns the size needed with the terminator: abc in a 3-byte
    // buffer returns 4, and in a 4-byte buffer it returns 3.
    if (dwResult >= dwSize)
    {
        if (a_psizetNeeded)
            *a_psizetNeeded = dwResult;
        return OS_STS_NOFIT;
    }
    return OS_STS_SUCCESS;
}

EOSSTS OsPlatSetEnv(const char *a_szName, const char *a_szValue)
{
    // A null a_szValue deletes the variable.
    if (SetEnvironmentVariableA(a_szName, a_szValue))
        return OS_STS_SUCCESS;
    // Removing what is not there leaves the environment as asked.
    if (!a_szValue && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return OS_STS_SUCCESS;
    return OS_STS_FAILURE;
}

OSHMODULE OsPlatGetExecutableModule()
{
    return GetModuleHandleA(nullptr);
}

EOSSTS OsPlatGetModuleFileName(OSHMODULE a_hmodule, char *a_szBuffer, size_t a_sizetBuffer)
{
    if (!a_szBuffer || a_sizetBuffer == 0)
        return OS_STS_BADARG;
    DWORD dwSize = a_sizetBuffer > MAXDWORD ? MAXDWORD : static_cast<DWORD>(a_sizetBuffer);
    // On a short buffer the name is cut to dwSize characters and dwSize is returned. The call may
    // leave it without a terminator, so one is written.
    DWORD dwResult = GetModuleFileNameA(static_cast<HMODULE>(a_hmodule), a_szBuffer, dwSize);
    if (dwResult == 0)
    {
        a_szBuffer[0] = 0;
        return OS_STS_FAILURE;
    }
    if (dwResult >= dwSize)
    {
        a_szBuffer[dwSize - 1] = 0;
        return OS_STS_NOFIT;
    }
    return OS_STS_SUCCESS;
}

size_t OsPlatReadProfileString(const char *a_szFile, const char *a_szSection, const char *a_szKey,
                               const char *a_szDefault, char *a_szBuffer, size_t a_sizetBuffer)
{
    DWORD dwSize = a_sizetBuffer > MAXDWORD ? MAXDWORD : static_cast<DWORD>(a_sizetBuffer);
    // Returns the count copied, without the terminator; a missing key gives a_szDefault.
    return GetPrivateProfileStringA(a_szSection, a_szKey, a_szDefault, a_szBuffer, dwSize, a_szFile);
}

EOSSTS OsPlatWriteProfileString(const char *a_szFile, const char *a_szSection, const char *a_szKey,
                                const char *a_szValue)
{
    return WritePrivateProfileStringA(a_szSection, a_szKey, a_szValue, a_szFile) ? OS_STS_SUCCESS : OS_STS_FAILURE;
}

EOSSTS OsPlatRegOpenKey(EOSCFGREGISTRY a_eoscfgregistry, const char *a_szSubKey, OSPLATREGKEY *a_phkey,
                        uint32_t *a_pulCode)
{
    // Any value other than OS_CFGREGISTRY_CURRENTUSER opens under HKEY_LOCAL_MACHINE.
    HKEY hkeyRoot = a_eoscfgregistry == OS_CFGREGISTRY_CURRENTUSER ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    HKEY hkey = nullptr;
    // Opened for reading values only. *a_phkey is written even on failure, when it stays null.
    LONG lResult = RegOpenKeyExA(hkeyRoot, a_szSubKey, 0, KEY_QUERY_VALUE, &hkey);
    *a_phkey = hkey;
    *a_pulCode = static_cast<uint32_t>(lResult);
    return lResult == ERROR_SUCCESS ? OS_STS_SUCCESS : OS_STS_FAILURE;
}

EOSSTS OsPlatRegQueryValue(OSPLATREGKEY a_hkey, const char *a_szValueName, void *a_pvBuffer, size_t a_sizetBuffer,
                           uint32_t *a_pulCode)
{
    DWORD dwSize = a_sizetBuffer > MAXDWORD ? MAXDWORD : static_cast<DWORD>(a_sizetBuffer);
    // The value's type is not returned, and neither is the size read. A buffer that is too small
    // fails with ERROR_MORE_DATA in *a_pulCode.
    LONG lResult = RegQueryValueExA(static_cast<HKEY>(a_hkey), a_szValueName, nullptr, nullptr,
                                    static_cast<LPBYTE>(a_pvBuffer), &dwSize);
    *a_pulCode = static_cast<uint32_t>(lResult);
    return lResult == ERROR_SUCCESS ? OS_STS_SUCCESS : OS_STS_FAILURE;
}

void OsPlatRegCloseKey(OSPLATREGKEY a_hkey)
{
    // A null key is ignored, so a key from a failed open can be passed.
    if (a_hkey)
        RegCloseKey(static_cast<HKEY>(a_hkey));
}
