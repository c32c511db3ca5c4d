// The event's record and the shared group table.
#ifndef OS_COSSYNC_EVENT_IMPL_H
#define OS_COSSYNC_EVENT_IMPL_H

#include "os_cosglobal.h"
#include "osplat.h"

constexpr int OS_SYNC_GROUP_MEMBERS = 8;

// The table every member of a group maps, in every process. An entry is in use while
// its event word is not 0; it holds the member's process id, since a handle means
// nothing in another process: members are reached by their names. Other processes
// (maybe other users) write here, so nothing read from it is trusted.
struct OsSyncGroup
{
    volatile uint32_t lLock;
    uint32_t ahEvent[OS_SYNC_GROUP_MEMBERS];
    char aszName[OS_SYNC_GROUP_MEMBERS][OS_MAX_PATH];
};
static_assert(sizeof(OsSyncGroup) == 2116, "the group table's layout is shared between processes");

struct COsSyncImpl
{
    char m_szName[OS_MAX_PATH];   // "Global\" + the name; empty for an unnamed event
    int32_t m_lProcessId;         // the watched process, 0 when none
    OSPLATHANDLE m_hEvent;
    OSPLATHANDLE m_hProcess;
    int32_t m_lGroupSlot;
    OsSyncGroup *m_possyncgroup;
};

#endif
