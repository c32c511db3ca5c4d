// The folders the system provides.
#include "osplat_shell.h"

#include <windows.h>
#include <shlobj.h>

EOSSTS OsPlatGetShellFolder(int a_iCsidl, char *a_szBuffer, size_t a_sizetBuffer)
{
    if (a_sizetBuffer == 0)
        return OS_STS_NOTFOUND;
    char szPath[MAX_PATH] = "";
    // A folder the shell cannot give, or one that does not fit, stays empty.
    if (SHGetFolderPathA(nullptr, a_iCsidl, nullptr, 0, szPath) != S_OK ||
        static_cast<size_t>(lstrlenA(szPath)) >= a_sizetBuffer)
    {
        a_szBuffer[0] = 0;
        return OS_STS_NOTFOUND;
    }
    lstrcpynA(a_szBuffer, szPath, static_cast<int>(a_sizetBuffer));
    return OS_STS_SUCCESS;
}

void OsPlatGetWindowsDirectory(char *a_szBuffer, size_t a_sizetBuffer)
{
    // A result of 0, or the size it would need, leaves the buffer unfilled.
    UINT uLen = GetWindowsDirectoryA(a_szBuffer, static_cast<UINT>(a_sizetBuffer));
    if ((uLen == 0 || uLen >= a_sizetBuffer) && a_sizetBuffer)
        a_szBuffer[0] = 0;
}

void OsPlatGetSystemDirectory(char *a_szBuffer, size_t a_sizetBuffer)
{
    // A result of 0, or the size it would need, leaves the buffer unfilled.
    UINT uLen = GetSystemDirectoryA(a_szBuffer, static_cast<UINT>(a_sizetBuffer));
    if ((uLen == 0 || uLen >= a_sizetBuffer) && a_sizetBuffer)
        a_szBuffer[0] = 0;
}

bool OsPlatPathsIgnoreCase()
{
    return true;
}
