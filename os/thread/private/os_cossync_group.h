// The shared group table of events: joining, leaving, and the members a wait takes.
#ifndef OS_COSSYNC_GROUP_H
#define OS_COSSYNC_GROUP_H

#include "os_cossync_event_impl.h"

// Maps the group's table (made when it is the first member) and takes an entry for the
// event a_szName. Reports and returns 1 on failure, with nothing held.
EOSSTS OsSyncGroupJoin(COsSyncImpl *a_possyncimpl, const char *a_szName, const char *a_szGroup);
// Frees the entry and unmaps the table.
void OsSyncGroupLeave(COsSyncImpl *a_possyncimpl);
// Opens, by name, the events of the other members, each with its name beside it; entries
// that cannot be read or opened are left out. Returns how many were opened.
size_t OsSyncGroupOpenMembers(COsSyncImpl *a_possyncimpl, OSPLATHANDLE *a_ahMember,
                              char a_aszName[OS_SYNC_GROUP_MEMBERS][OS_MAX_PATH]);

#endif
