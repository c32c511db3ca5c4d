// Event groups: a table of up to eight members in a file of the root common directory,
// mapped by every member in every process. A waiter reaches the other members' events
// by the names the table keeps, so a group spans processes.
#include "os_cossync_group.h"

#include "os_coscfg.h"
#include "os_coscfg_names.h"
#include "os_cosfile.h"
#include "os_cosmem.h"
#include "os_cosstring.h"
#include "os_cossync.h"

#include <cstring>

static const char s_szOsSource[] = ".\\os_cossync.cpp";

namespace
{

// The group names one file of the root common directory, never a place elsewhere.
bool IsGroupFileName(const char *a_szGroup)
{
    size_t sizetGroup = strnlen(a_szGroup, OS_MAX_PATH);
    if (sizetGroup == 0 || sizetGroup >= OS_MAX_PATH || strpbrk(a_szGroup, "\\/:"))
        return false;
    return strcmp(a_szGroup, ".") != 0 && strcmp(a_szGroup, "..") != 0;
}

// The table's file: the root common directory and the group. False when there is no
// such directory, or the group is no file name, or the path would not fit.
bool GroupFile(const char *a_szGroup, char *a_szFile)
{
    const char *szRoot = g_poscfg ? g_poscfg->Get(OS_CFGSECTION_MAIN, OS_CFGTAG_ROOTCOMMONDIRECTORY) : nullptr;
    if (!szRoot || !szRoot[0] || !IsGroupFileName(a_szGroup) || strlen(szRoot) + 1 + strlen(a_szGroup) >= OS_MAX_PATH)
        return false;
    OsFileCopyPath(a_szFile, OS_MAX_PATH, szRoot);
    OsFileAppendPath(a_szFile, OS_MAX_PATH, a_szGroup);
    return true;
}

// The first member makes the file; the others open it. When another process makes it,
// or its last member removes it, between the look and the mapping, the other way is
// tried once more.
OsSyncGroup *MapGroup(const char *a_szFile)
{
    for (int iTry = 0; iTry < 2; ++iTry)
    {
        EOSSHAREDALLOC eossharedalloc = OsFileExists(a_szFile) ? OS_SHAREDALLOC_OPEN : OS_SHAREDALLOC_CREATETEMP;
        void *pv = OsMemSharedAlloc(eossharedalloc, a_szFile, static_cast<int32_t>(sizeof(OsSyncGroup)), 0,
                                    static_cast<int32_t>(sizeof(OsSyncGroup)), OS_SHAREDLOCK_NONE);
        if (pv)
            return static_cast<OsSyncGroup *>(pv);
    }
    return nullptr;
}

// The table is another process's file: every access runs guarded, so a table cut short
// under us is a failure, not a fault.
struct GroupCall
{
    OsSyncGroup *possyncgroup;
    int32_t lSlot;             // the entry taken or freed, -1 none
    uint32_t ulProcessId;
    const char *szName;
    bool bFileLocked;          // holds the table file's first byte
    bool bLockBroken;
    char aszName[OS_SYNC_GROUP_MEMBERS][OS_MAX_PATH]; // read: copies of the names in use
};

// A member that died holding the lock word would leave it set for ever. So every holder
// of the word also holds the lock on the table file's first byte, which the system lets
// go when its process ends: whoever holds that lock and finds the word set knows that
// its holder is gone. On a file that keeps no such locks the word alone serves, as it
// does for every member of that file.
bool TakeFileLock(OsSyncGroup *a_possyncgroup)
{
    return g_posmem && g_posmem->WaitMappingLock(a_possyncgroup, s_szOsSource, __LINE__) == OS_STS_MAPLOCKED;
}

// The lock word holds 0 or 1; anything else was written by no member.
bool LockTable(GroupCall *a_pgroupcall)
{
    OsSyncGroup *possyncgroup = a_pgroupcall->possyncgroup;
    if (possyncgroup->lLock > 1)
        return false;
    if (a_pgroupcall->bFileLocked && possyncgroup->lLock == 1)
    {
        OS_REPORT(OS_LOG_ERROR, "Group table lock left by a member that ended, taken over...");
        possyncgroup->lLock = 0;
    }
    OsSyncSpinLock(&possyncgroup->lLock);
    return true;
}

void TakeEntry(void *a_pvCall)
{
    GroupCall *pgroupcall = static_cast<GroupCall *>(a_pvCall);
    OsSyncGroup *possyncgroup = pgroupcall->possyncgroup;
    if (!LockTable(pgroupcall))
    {
        pgroupcall->bLockBroken = true;
        return;
    }
    for (int32_t ll = 0; ll < OS_SYNC_GROUP_MEMBERS; ++ll)
    {
        if (possyncgroup->ahEvent[ll] != 0)
            continue;
        possyncgroup->ahEvent[ll] = pgroupcall->ulProcessId;
        SStrCpy(possyncgroup->aszName[ll], OS_MAX_PATH, pgroupcall->szName);
        pgroupcall->lSlot = ll;
        break;
    }
    OsSyncSpinUnlock(&possyncgroup->lLock);
}

void FreeEntry(void *a_pvCall)
{
    GroupCall *pgroupcall = static_cast<GroupCall *>(a_pvCall);
    OsSyncGroup *possyncgroup = pgroupcall->possyncgroup;
    if (!LockTable(pgroupcall))
    {
        pgroupcall->bLockBroken = true;
        return;
    }
    possyncgroup->ahEvent[pgroupcall->lSlot] = 0;
    memset(possyncgroup->aszName[pgroupcall->lSlot], 0, OS_MAX_PATH);
    OsSyncSpinUnlock(&possyncgroup->lLock);
}

// Copies the names of the other entries in use; the lock is held only for the copy.
void ReadEntries(void *a_pvCall)
{
    GroupCall *pgroupcall = static_cast<GroupCall *>(a_pvCall);
    OsSyncGroup *possyncgroup = pgroupcall->possyncgroup;
    if (!LockTable(pgroupcall))
    {
        pgroupcall->bLockBroken = true;
        return;
    }
    for (int32_t ll = 0; ll < OS_SYNC_GROUP_MEMBERS; ++ll)
    {
        if (ll != pgroupcall->lSlot && possyncgroup->ahEvent[ll] != 0)
            memcpy(pgroupcall->aszName[ll], possyncgroup->aszName[ll], OS_MAX_PATH);
    }
    OsSyncSpinUnlock(&possyncgroup->lLock);
}

bool RunGuarded(void (*a_pfn)(void *), GroupCall *a_pgroupcall)
{
    // The file lock is one of the layer's locks: a forced end of this thread waits until
    // it is let go, as for the word.
    OsPlatThreadEnterLock();
    a_pgroupcall->bFileLocked = TakeFileLock(a_pgroupcall->possyncgroup);
    bool bDone = OsPlatGuardedCall(a_pfn, a_pgroupcall) && !a_pgroupcall->bLockBroken;
    if (a_pgroupcall->bFileLocked)
        g_posmem->UnlockMapping(a_pgroupcall->possyncgroup, s_szOsSource, __LINE__);
    OsPlatThreadLeaveLock();
    return bDone;
}

} // namespace

EOSSTS OsSyncGroupJoin(COsSyncImpl *a_possyncimpl, const char *a_szName, const char *a_szGroup)
{
    char szFile[OS_MAX_PATH];
    if (!GroupFile(a_szGroup, szFile))
    {
        OS_REPORT(OS_LOG_FAULT, "Group is no file name in the root common directory...<%s> <%s>", a_szName,
                  a_szGroup);
        return OS_STS_FAILURE;
    }
    OsSyncGroup *possyncgroup = MapGroup(szFile);
    if (!possyncgroup)
    {
        OS_REPORT(OS_LOG_FAULT, "OsMemSharedAlloc failed...<%s> <%s>", a_szName, a_szGroup);
        return OS_STS_FAILURE;
    }
    GroupCall groupcall = {};
    groupcall.possyncgroup = possyncgroup;
    groupcall.lSlot = -1;
    groupcall.ulProcessId = OsPlatProcessId();
    groupcall.szName = a_szName;
    if (!RunGuarded(TakeEntry, &groupcall))
    {
        OS_REPORT(OS_LOG_FAULT, "Group table is damaged...<%s> <%s>", a_szName, a_szGroup);
        OsMemFree(possyncgroup, OS_MEM_TRACE_PAGES);
        return OS_STS_FAILURE;
    }
    if (groupcall.lSlot < 0)
    {
        OS_REPORT(OS_LOG_FAULT, "m_possyncgroup is full...<%s> <%s>", a_szName, a_szGroup);
        OsMemFree(possyncgroup, OS_MEM_TRACE_PAGES);
        return OS_STS_FAILURE;
    }
    a_possyncimpl->m_possyncgroup = possyncgroup;
    a_possyncimpl->m_lGroupSlot = groupcall.lSlot;
    return OS_STS_SUCCESS;
}

void OsSyncGroupLeave(COsSyncImpl *a_possyncimpl)
{
    GroupCall groupcall = {};
    groupcall.possyncgroup = a_possyncimpl->m_possyncgroup;
    groupcall.lSlot = a_possyncimpl->m_lGroupSlot;
    if (!RunGuarded(FreeEntry, &groupcall))
        OS_REPORT(OS_LOG_FAULT, "Group table is damaged, entry not freed...%d", static_cast<int>(groupcall.lSlot));
    OsMemFree(a_possyncimpl->m_possyncgroup, OS_MEM_TRACE_PAGES);
    a_possyncimpl->m_possyncgroup = nullptr;
    a_possyncimpl->m_lGroupSlot = 0;
}

size_t OsSyncGroupOpenMembers(COsSyncImpl *a_possyncimpl, OSPLATHANDLE *a_ahMember,
                              char a_aszName[OS_SYNC_GROUP_MEMBERS][OS_MAX_PATH])
{
    GroupCall groupcall = {};
    GroupCall *pgroupcall = &groupcall;
    pgroupcall->possyncgroup = a_possyncimpl->m_possyncgroup;
    pgroupcall->lSlot = a_possyncimpl->m_lGroupSlot;
    if (!RunGuarded(ReadEntries, pgroupcall))
        OS_REPORT(OS_LOG_FAULT, "Group table is damaged, waiting for this event alone...");
    size_t sizetCount = 0;
    for (int32_t ll = 0; ll < OS_SYNC_GROUP_MEMBERS; ++ll)
    {
        const char *szName = pgroupcall->aszName[ll];
        if (!szName[0])
            continue;
        if (!memchr(szName, '\0', OS_MAX_PATH))
        {
            OS_REPORT(OS_LOG_FAULT, "Group entry holds no name, left out...%d", static_cast<int>(ll));
            continue;
        }
        // A member that closed since it was listed is simply not waited for.
        OSPLATHANDLE hMember = OsPlatEventOpen(szName);
        if (!hMember)
            continue;
        a_ahMember[sizetCount] = hMember;
        SStrCpy(a_aszName[sizetCount], OS_MAX_PATH, szName);
        ++sizetCount;
    }
    return sizetCount;
}
