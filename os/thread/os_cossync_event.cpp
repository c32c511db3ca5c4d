// Auto-reset events: create, open, set, watch a process, wait, close.
#include "os_cossync_event.h"
#include "os_cossync_event_impl.h"
#include "os_cossync_group.h"

#include "os_cosmem.h"
#include "os_cosstring.h"

static const char s_szOsSource[] = ".\\os_cossync.cpp";

namespace
{

// m_szName keeps the name with this prefix, and Wait hands that prefixed form back to its caller.
const char s_szGlobal[] = "Global\\";

// The handles one wait takes, and for a group the members opened for it by name.
struct SyncWaitSet
{
    // Filled in order: the watched process if any, then this object's event, then the group
    // members. Unused slots stay unset.
    OSPLATHANDLE ahHandle[OSPLAT_WAIT_MAX];
    size_t sizetCount;
    // OSPLAT_WAIT_MAX matches no filled slot, so a wait result can never be mistaken for the
    // process.
    size_t sizetProcess;   // index of the watched process, OSPLAT_WAIT_MAX when none
    size_t sizetOwn;       // index of this object's event
    size_t sizetMembers;   // index of the first member opened by name
    // Parallel to the member handles: the handle at sizetMembers + k has the name aszName[k].
    char aszName[OS_SYNC_GROUP_MEMBERS][OS_MAX_PATH];
};

// Only the members opened for this wait are closed. The process and the object's own event belong
// to the record and stay open.
void CloseMembers(SyncWaitSet *a_psyncwaitset)
{
    for (size_t ii = a_psyncwaitset->sizetMembers; ii < a_psyncwaitset->sizetCount; ++ii)
        OsPlatEventClose(a_psyncwaitset->ahHandle[ii]);
}

} // namespace

// Three kinds of platform failure get separate reports. ulError is logged only for the list
// failure and the last one. Callers in this file ignore the result, so a failure here does not
// fail Create or Open.
EOSSTS OsSyncSetSecurity(uint32_t a_ulAccess, void *a_hObject)
{
    uint32_t ulError = 0;
    switch (OsPlatEventGrantAll(a_hObject, a_ulAccess, &ulError))
    {
    case OSPLAT_GRANT_DONE:
        return OS_STS_SUCCESS;
    case OSPLAT_GRANT_SID:
        OS_REPORT(OS_LOG_ERROR, "usb>>> AllocateAndInitializeSid failed...");
        return OS_STS_FAILURE;
    case OSPLAT_GRANT_LIST:
        OS_REPORT(OS_LOG_ERROR, "usb>>> SetEntriesInAcl failed...%d", static_cast<int>(ulError));
        return OS_STS_FAILURE;
    default:
        OS_REPORT(OS_LOG_ERROR, "usb>>> SetNamedSecurityInfo failed...%d", static_cast<int>(ulError));
        return OS_STS_FAILURE;
    }
}

// The record may fail to be made, which is why every method first checks for it.
COsSync::COsSync() : m_possyncimpl(OsMemNew(COsSyncImpl))
{
}

COsSync::~COsSync()
{
    if (!m_possyncimpl)
        return;
    // Close releases the event and any group membership. Afterwards the process handle and then
    // the record itself go.
    Close();
    // Close keeps the watched process; the record's end releases it.
    OsPlatEventClose(m_possyncimpl->m_hProcess);
    delete m_possyncimpl;
    m_possyncimpl = nullptr;
}

EOSSTS COsSync::Create(const char *a_szName, const char *a_szGroup)
{
    if (!m_possyncimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_possyncimpl is null...");
        return OS_STS_FAILURE;
    }
    // A group counts only when it is non-empty; an empty group name means no group.
    bool bGroup = a_szGroup && a_szGroup[0];
    // An empty name makes an unnamed event, which no one else can reach.
    if (a_szName && !a_szName[0])
        a_szName = nullptr;
    if (!a_szName && bGroup)
    {
        OS_REPORT(OS_LOG_FAULT, "cannot specify a group for an unnamed event...");
        return OS_STS_FAILURE;
    }
    // A second create is refused and leaves the event this object has as it is.
    if (m_possyncimpl->m_hEvent)
    {
        OS_REPORT(OS_LOG_FAULT, "Event already created...");
        return OS_STS_FAILURE;
    }
    if (a_szName)
    {
        // The prefixed name is stored before the create. On failure it is cleared, so no stale
        // name remains.
        SStrCpy(m_possyncimpl->m_szName, OS_MAX_PATH, s_szGlobal);
        SStrCat(m_possyncimpl->m_szName, OS_MAX_PATH, a_szName);
    }
    m_possyncimpl->m_hEvent = OsPlatEventCreate(a_szName, nullptr);
    if (!m_possyncimpl->m_hEvent)
    {
        OS_REPORT(OS_LOG_ERROR, "CreateEvent failed...");
        m_possyncimpl->m_szName[0] = '\0';
        return OS_STS_FAILURE;
    }
    // Access is widened only for named events, since an unnamed one cannot be opened elsewhere.
    if (a_szName)
        OsSyncSetSecurity(OS_SYNC_EVENT_ALL_ACCESS, m_possyncimpl->m_hEvent);
    if (!bGroup)
        return OS_STS_SUCCESS;
    if (OsSyncGroupJoin(m_possyncimpl, a_szName, a_szGroup) != OS_STS_SUCCESS)
    {
        // Undoing the create through Close leaves the object with no event, so a later Create is
        // accepted.
        Close();
        return OS_STS_FAILURE;
    }
    return OS_STS_SUCCESS;
}

EOSSTS COsSync::Open(const char *a_szName)
{
    if (!m_possyncimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_possyncimpl is null...");
        return OS_STS_FAILURE;
    }
    if (!a_szName || !a_szName[0])
    {
        OS_REPORT(OS_LOG_FAULT, "a_szName is null or empty...");
        return OS_STS_FAILURE;
    }
    if (m_possyncimpl->m_hEvent)
    {
        OS_REPORT(OS_LOG_FAULT, "Event already opened...");
        return OS_STS_FAILURE;
    }
    SStrCpy(m_possyncimpl->m_szName, OS_MAX_PATH, s_szGlobal);
    SStrCat(m_possyncimpl->m_szName, OS_MAX_PATH, a_szName);
    OsPlatSetLastError(0);
    bool bExisted = false;
    // Open works by creating and checking the existed flag, so it succeeds only if the named event
    // was already there.
    OSPLATHANDLE hEvent = OsPlatEventCreate(a_szName, &bExisted);
    if (!hEvent || !bExisted)
    {
        // There was nothing to open: a new event made on the way goes again.
        OS_REPORT(OS_LOG_ERROR, "OpenEvent failed...");
        OsPlatEventClose(hEvent);
        m_possyncimpl->m_szName[0] = '\0';
        return OS_STS_NOTFOUND;
    }
    m_possyncimpl->m_hEvent = hEvent;
    OsSyncSetSecurity(OS_SYNC_EVENT_ALL_ACCESS, hEvent);
    return OS_STS_SUCCESS;
}

EOSSTS COsSync::Set()
{
    if (!m_possyncimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_possyncimpl is null...");
        return OS_STS_FAILURE;
    }
    if (!m_possyncimpl->m_hEvent)
    {
        OS_REPORT(OS_LOG_ERROR, "Must create event first...");
        return OS_STS_FAILURE;
    }
    if (!OsPlatEventSet(m_possyncimpl->m_hEvent))
    {
        OS_REPORT(OS_LOG_ERROR, "SetEvent failed...");
        return OS_STS_FAILURE;
    }
    return OS_STS_SUCCESS;
}

void COsSync::Reset()
{
    if (!m_possyncimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_possyncimpl is null...");
        return;
    }
    if (!m_possyncimpl->m_hEvent)
    {
        OS_REPORT(OS_LOG_ERROR, "Must create event first...");
        return;
    }
    OsPlatEventReset(m_possyncimpl->m_hEvent);
}

EOSSTS COsSync::WatchProcess(int32_t a_lProcessId)
{
    if (!m_possyncimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_possyncimpl is null...");
        return OS_STS_FAILURE;
    }
    if (!m_possyncimpl->m_hEvent)
    {
        OS_REPORT(OS_LOG_ERROR, "Must create event first...");
        return OS_STS_FAILURE;
    }
    // Whatever comes next, the process watched so far is let go first.
    OsPlatEventClose(m_possyncimpl->m_hProcess);
    m_possyncimpl->m_hProcess = nullptr;
    m_possyncimpl->m_lProcessId = 0;
    // An identifier of 0 just ends the watch.
    if (a_lProcessId == 0)
        return OS_STS_SUCCESS;
    // The handle opened here is the one Wait puts first in its wait set.
    m_possyncimpl->m_hProcess = OsPlatProcessOpen(static_cast<uint32_t>(a_lProcessId));
    if (!m_possyncimpl->m_hProcess)
    {
        OS_REPORT(OS_LOG_ERROR, "OpenProcess failed...%ld", static_cast<long>(a_lProcessId));
        return OS_STS_FAILURE;
    }
    m_possyncimpl->m_lProcessId = a_lProcessId;
    return OS_STS_SUCCESS;
}

EOSSTS COsSync::Wait(int32_t a_lMilliseconds, char *a_szName, size_t a_sizetName)
{
    if (!m_possyncimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_possyncimpl is null...");
        return OS_STS_FAILURE;
    }
    // A name buffer needs room for at least its terminator.
    if (a_szName && a_sizetName == 0)
    {
        OS_REPORT(OS_LOG_FAULT, "a_sizetName is 0 with a non-null a_szName...");
        return OS_STS_FAILURE;
    }
    if (!m_possyncimpl->m_hEvent)
    {
        OS_REPORT(OS_LOG_ERROR, "Must create event first...");
        return OS_STS_FAILURE;
    }

    SyncWaitSet syncwaitset;
    syncwaitset.sizetCount = 0;
    syncwaitset.sizetProcess = OSPLAT_WAIT_MAX;
    // The process, when watched, takes slot 0, so the own event sits at 0 or 1.
    if (m_possyncimpl->m_hProcess)
    {
        syncwaitset.sizetProcess = syncwaitset.sizetCount;
        syncwaitset.ahHandle[syncwaitset.sizetCount++] = m_possyncimpl->m_hProcess;
    }
    syncwaitset.sizetOwn = syncwaitset.sizetCount;
    syncwaitset.ahHandle[syncwaitset.sizetCount++] = m_possyncimpl->m_hEvent;
    syncwaitset.sizetMembers = syncwaitset.sizetCount;
    // Member handles are opened by name for this wait only, and their count is added to the set.
    if (m_possyncimpl->m_possyncgroup)
        syncwaitset.sizetCount += OsSyncGroupOpenMembers(m_possyncimpl, &syncwaitset.ahHandle[syncwaitset.sizetCount],
                                                         syncwaitset.aszName);

    size_t sizetIndex = 0;
    uint32_t ulResult = 0;
    EOSPLATWAIT eosplatwait = OsPlatWaitAny(syncwaitset.ahHandle, syncwaitset.sizetCount,
                                            static_cast<uint32_t>(a_lMilliseconds), &sizetIndex, &ulResult);
    // Members are closed before the result is read. The index and the names stay in the set, so
    // the mapping below still works.
    CloseMembers(&syncwaitset);
    switch (eosplatwait)
    {
    case OSPLAT_WAIT_SIGNALLED:
        // A process end is reported in place of a name.
        if (sizetIndex == syncwaitset.sizetProcess)
        {
            OS_TRACE("Our process died...%ld", static_cast<long>(m_possyncimpl->m_lProcessId));
            return OS_STS_PROCESSENDED;
        }
        if (!a_szName)
            return OS_STS_SUCCESS;
        if (sizetIndex == syncwaitset.sizetOwn)
            SStrCpy(a_szName, a_sizetName, m_possyncimpl->m_szName);
        else
            SStrCpy(a_szName, a_sizetName, syncwaitset.aszName[sizetIndex - syncwaitset.sizetMembers]);
        return OS_STS_SUCCESS;
    // An abandoned wait counts as success but copies no name.
    case OSPLAT_WAIT_ABANDONED:
        OS_REPORT(OS_LOG_ERROR, "WaitForSingleObject returned WAIT_ABANDONED...");
        return OS_STS_SUCCESS;
    case OSPLAT_WAIT_TIMEDOUT:
        return OS_STS_TIMEOUT;
    default:
        OS_REPORT(OS_LOG_ERROR, "Unrecognized return from WaitForSingleObject...%d", static_cast<int>(ulResult));
        return OS_STS_FAILURE;
    }
}

void COsSync::Close()
{
    if (!m_possyncimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_possyncimpl is null...");
        return;
    }
    // A second Close finds no event and does nothing. The process watch survives Close.
    if (!m_possyncimpl->m_hEvent)
        return;
    OsPlatEventClose(m_possyncimpl->m_hEvent);
    m_possyncimpl->m_hEvent = nullptr;
    m_possyncimpl->m_szName[0] = '\0';
    // Group membership is left only when the object joined one.
    if (m_possyncimpl->m_possyncgroup)
        OsSyncGroupLeave(m_possyncimpl);
}
