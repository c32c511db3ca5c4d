// Platform interface: access for all users on a file-system object.
#ifndef OSPLAT_ACCESS_H
#define OSPLAT_ACCESS_H

#include "osplat_types.h"

// Which step of granting access failed.
enum EOSPLATGRANT : uint32_t
{
    OSPLAT_GRANT_DONE = 0,
    OSPLAT_GRANT_SID = 1,        // an identifier could not be made
    OSPLAT_GRANT_LIST = 2,       // the new access list could not be built
    OSPLAT_GRANT_INSTALL = 3,    // the list could not be installed on the object
    OSPLAT_GRANT_FAULT = 4,      // installing the list raised a fault
    OSPLAT_GRANT_CREATE = 5      // the folder could not be made
};

// Rights granted: 1 read, 2 write, 3 all.
// Replaces the object's explicit access list with entries granting the rights to every
// user (Win32: Everyone and built-in Users; POSIX: owner, group, the group "users" and
// others), inherited by everything created below it. A link is refused, never followed.
// On failure *a_pulError holds the system's code.
EOSPLATGRANT OsPlatGrantAllUsers(const char *a_szPath, int a_iRights, uint32_t *a_pulError);

// Creates the folder a_szPath (its parent must exist) with the access list of
// OsPlatGrantAllUsers already in place: it is made under a temporary name beside it,
// given the list, then renamed into place, so no one ever sees it without the list.
// When the name exists already (also when another process put its own folder there
// first) nothing is changed and *a_pbExisted is true. On failure nothing is left.
EOSPLATGRANT OsPlatCreateForAllUsers(const char *a_szPath, int a_iRights, bool *a_pbExisted, uint32_t *a_pulError);

// Sets the read-only attribute alone, or the normal attribute (all others cleared).
// On POSIX read-only is no write bit for anyone and normal gives the owner's write bit
// back; a link is left alone (its target is never changed). 0 or 1.
EOSSTS OsPlatSetReadOnly(const char *a_szPath, bool a_bReadOnly);

// Creates a_szBelow (a relative path, '\' separated) below the folder a_szBase, with
// every missing component, without following a link: neither the base nor any
// component of the path may be a link. Used below folders every user may write to.
// 0 when the whole path exists as directories afterwards, 1 otherwise.
EOSSTS OsPlatCreateBeneath(const char *a_szBase, const char *a_szBelow);

// Whether the release check of the access grant applies (Windows only).
bool OsPlatAccessNeedsReleaseCheck();

#endif
