// What the Win32 implementation files share among themselves.
#ifndef PLAT_WIN32_H
#define PLAT_WIN32_H

#include "osplat_access.h"

#include <windows.h>

// An access list granting a_dwRights to Everyone and the built-in Users, inherited by
// what lies below: OSPLAT_GRANT_DONE with *a_ppacl (the caller LocalFrees it), or the
// step that failed (SID, LIST) with the system's error in *a_pulError.
EOSPLATGRANT OsWin32AllUsersAcl(DWORD a_dwRights, PACL *a_ppacl, uint32_t *a_pulError);

#endif
