// Platform interface: the folders the system provides.
#ifndef OSPLAT_SHELL_H
#define OSPLAT_SHELL_H

#include "osplat_types.h"

// Shell folder numbers the layer asks for.
constexpr int OS_CSIDL_PERSONAL = 0x05;
constexpr int OS_CSIDL_APPDATA = 0x1a;
constexpr int OS_CSIDL_LOCAL_APPDATA = 0x1c;
constexpr int OS_CSIDL_COMMON_APPDATA = 0x23;
constexpr int OS_CSIDL_PROFILE = 0x28;

// The current path of a shell folder, in the layer's form: 0, or 257 with empty text
// when the platform has no such folder or cannot tell (or the path does not fit).
EOSSTS OsPlatGetShellFolder(int a_iCsidl, char *a_szBuffer, size_t a_sizetBuffer);
// The Windows directory and the system directory, in the layer's form.
void OsPlatGetWindowsDirectory(char *a_szBuffer, size_t a_sizetBuffer);
void OsPlatGetSystemDirectory(char *a_szBuffer, size_t a_sizetBuffer);
// Whether the file system ignores case, so that paths may be lower-cased.
bool OsPlatPathsIgnoreCase();

#endif
