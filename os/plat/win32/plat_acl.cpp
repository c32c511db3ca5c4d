// The access list that opens an object to every local user.
#include "plat_win32.h"

#include <aclapi.h>
#include <sddl.h>

// Builds a new list that grants a_dwRights to the well-known Everyone SID and to the built-in
// Users group, inherited by subfolders and files. On success the caller owns *a_ppacl and frees it
// with LocalFree. On failure it is null and a_pulError holds the Win32 code.
EOSPLATGRANT OsWin32AllUsersAcl(DWORD a_dwRights, PACL *a_ppacl, uint32_t *a_pulError)
{
    *a_ppacl = nullptr;
    *a_pulError = 0;
    PSID psidEveryone = nullptr;
    PSID psidUsers = nullptr;
    if (!ConvertStringSidToSidA("S-1-1-0", &psidEveryone) || !ConvertStringSidToSidA("S-1-5-32-545", &psidUsers))
    {
        *a_pulError = GetLastError();
        // Null when the first conversion failed; set when only the second one did.
        LocalFree(psidEveryone);
        return OSPLAT_GRANT_SID;
    }

    EXPLICIT_ACCESS_A aea[2] = {};
    for (int ii = 0; ii < 2; ++ii)
    {
        aea[ii].grfAccessPermissions = a_dwRights;
        aea[ii].grfAccessMode = GRANT_ACCESS;
        aea[ii].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
        aea[ii].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    }
    aea[0].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    aea[0].Trustee.ptstrName = static_cast<LPSTR>(psidEveryone);
    aea[1].Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    aea[1].Trustee.ptstrName = static_cast<LPSTR>(psidUsers);

    // With no old list, the result holds only these two entries. The SIDs are copied into it, so
    // they can be freed right after.
    DWORD dwError = SetEntriesInAclA(2, aea, nullptr, a_ppacl);
    LocalFree(psidUsers);
    LocalFree(psidEveryone);
    if (dwError == ERROR_SUCCESS)
        return OSPLAT_GRANT_DONE;
    *a_ppacl = nullptr;
    *a_pulError = dwError;
    return OSPLAT_GRANT_LIST;
}
