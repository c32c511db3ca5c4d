// The folders the system provides, below VRN_SYSROOT when that is set.
#include "osplat_shell.h"
#include "plat_posix.h"

#include <cstdlib>
#include <string>

namespace
{

// False when the path did not fit and was cut.
bool PutLayerPath(const std::string &a_strNative, char *a_szBuffer, size_t a_sizetBuffer)
{
    // A zero-size buffer cannot hold even the terminator, so nothing is written and the path
    // counts as cut.
    if (a_sizetBuffer == 0)
        return false;
    size_t ii = 0;
    for (; ii + 1 < a_sizetBuffer && ii < a_strNative.size(); ++ii)
        a_szBuffer[ii] = a_strNative[ii] == '/' ? '\\' : a_strNative[ii];
    a_szBuffer[ii] = 0;
    return ii == a_strNative.size();
}

std::string Home()
{
    const char *szHome = getenv("HOME");
    // An unset or empty HOME falls back to /root.
    return szHome && szHome[0] ? szHome : "/root";
}

// An XDG variable when set to an absolute path, else the fallback below the home.
std::string Xdg(const char *a_szName, const char *a_szBelowHome)
{
    const char *szValue = getenv(a_szName);
    // Only absolute values count: XDG_CONFIG_HOME="cfg" gives HOME plus /.config.
    if (szValue && szValue[0] == '/')
        return szValue;
    return Home() + a_szBelowHome;
}

} // namespace

std::string OsPosixSysRoot()
{
    const char *szRoot = getenv("VRN_SYSROOT");
    std::string str = szRoot ? szRoot : "";
    // Trailing slashes go, so "/sr//" becomes "/sr" and "/" becomes the empty text of the real
    // root.
    while (!str.empty() && str.back() == '/')
        str.pop_back();
    return str;
}

EOSSTS OsPlatGetShellFolder(int a_iCsidl, char *a_szBuffer, size_t a_sizetBuffer)
{
    std::string strFolder;
    switch (a_iCsidl)
    {
    case OS_CSIDL_COMMON_APPDATA:
        strFolder = "/var/lib";
        break;
    case OS_CSIDL_APPDATA:
        strFolder = Xdg("XDG_CONFIG_HOME", "/.config");
        break;
    case OS_CSIDL_LOCAL_APPDATA:
        strFolder = Xdg("XDG_DATA_HOME", "/.local/share");
        break;
    case OS_CSIDL_PERSONAL:
    case OS_CSIDL_PROFILE:
        strFolder = Home();
        break;
    default:
        PutLayerPath("", a_szBuffer, a_sizetBuffer);
        return OS_STS_NOTFOUND;
    }
    if (PutLayerPath(OsPosixSysRoot() + strFolder, a_szBuffer, a_sizetBuffer))
        return OS_STS_SUCCESS;
    // A cut path is not handed out; the buffer is left empty instead.
    PutLayerPath("", a_szBuffer, a_sizetBuffer);
    return OS_STS_NOTFOUND;
}

void OsPlatGetWindowsDirectory(char *a_szBuffer, size_t a_sizetBuffer)
{
    PutLayerPath(OsPosixSysRoot() + "/usr/share", a_szBuffer, a_sizetBuffer);
}

void OsPlatGetSystemDirectory(char *a_szBuffer, size_t a_sizetBuffer)
{
    PutLayerPath(OsPosixSysRoot() + "/usr/lib", a_szBuffer, a_sizetBuffer);
}

bool OsPlatPathsIgnoreCase()
{
    return false;
}
