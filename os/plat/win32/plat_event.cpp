// Events on Windows: event objects, process handles and WaitForMultipleObjects.
#include "osplat_event.h"
#include "plat_win32.h"

#include <windows.h>
#include <aclapi.h>

// Creates an auto-reset event that starts unset, or opens an existing one of the same name, which
// a_pbExisted then reports.
OSPLATHANDLE OsPlatEventCreate(const char *a_szName, bool *a_pbExisted)
{
    if (a_pbExisted)
        *a_pbExisted = false;
    // Cleared first, so that ERROR_ALREADY_EXISTS can only come from this call.
    SetLastError(ERROR_SUCCESS);
    HANDLE hEvent = CreateEventA(nullptr, FALSE, FALSE, a_szName);
    if (hEvent && a_pbExisted)
        *a_pbExisted = GetLastError() == ERROR_ALREADY_EXISTS;
    return hEvent;
}

OSPLATHANDLE OsPlatEventOpen(const char *a_szName)
{
    if (!a_szName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Enough to wait on the event and to set or reset it.
    return OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, a_szName);
}

bool OsPlatEventSet(OSPLATHANDLE a_hEvent)
{
    return SetEvent(a_hEvent) != FALSE;
}

void OsPlatEventReset(OSPLATHANDLE a_hEvent)
{
    ResetEvent(a_hEvent);
}

void OsPlatEventClose(OSPLATHANDLE a_hHandle)
{
    if (a_hHandle)
        CloseHandle(a_hHandle);
}

OSPLATHANDLE OsPlatProcessOpen(uint32_t a_ulProcessId)
{
    // SYNCHRONIZE only: the handle can be waited on for the process to end, and nothing more.
    return OpenProcess(SYNCHRONIZE, FALSE, a_ulProcessId);
}

// Replaces the list of a kernel object with one that grants a_ulAccess to Everyone and Users. The
// list is freed whether or not it was installed.
EOSPLATGRANT OsPlatEventGrantAll(OSPLATHANDLE a_hHandle, uint32_t a_ulAccess, uint32_t *a_pulError)
{
    PACL pacl = nullptr;
    EOSPLATGRANT eGrant = OsWin32AllUsersAcl(a_ulAccess, &pacl, a_pulError);
    if (eGrant != OSPLAT_GRANT_DONE)
        return eGrant;
    DWORD dwError =
        SetSecurityInfo(a_hHandle, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, pacl, nullptr);
    LocalFree(pacl);
    *a_pulError = dwError;
    return dwError == ERROR_SUCCESS ? OSPLAT_GRANT_DONE : OSPLAT_GRANT_INSTALL;
}

EOSPLATWAIT OsPlatWaitAny(const OSPLATHANDLE *a_ahHandle, size_t a_sizetCount, uint32_t a_ulMilliseconds,
                          size_t *a_psizetIndex, uint32_t *a_pulResult)
{
    *a_psizetIndex = 0;
    *a_pulResult = 0;
    if (a_sizetCount == 0 || a_sizetCount > OSPLAT_WAIT_MAX)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        *a_pulResult = WAIT_FAILED;
        return OSPLAT_WAIT_FAILED;
    }
    HANDLE ahHandle[OSPLAT_WAIT_MAX];
    for (size_t ii = 0; ii < a_sizetCount; ++ii)
        ahHandle[ii] = a_ahHandle[ii];
    // With wait-all FALSE, the lowest signalled index is reported when several are set.
    DWORD dwResult = WaitForMultipleObjects(static_cast<DWORD>(a_sizetCount), ahHandle, FALSE, a_ulMilliseconds);
    // WAIT_OBJECT_0 is 0, so any result below the count is the index of a signalled handle.
    if (dwResult < WAIT_OBJECT_0 + a_sizetCount)
    {
        *a_psizetIndex = dwResult - WAIT_OBJECT_0;
        return OSPLAT_WAIT_SIGNALLED;
    }
    // Only mutexes can be abandoned. With three handles, a result of WAIT_ABANDONED_0 + 1 gives
    // index 1.
    if (dwResult >= WAIT_ABANDONED_0 && dwResult < WAIT_ABANDONED_0 + a_sizetCount)
    {
        *a_psizetIndex = dwResult - WAIT_ABANDONED_0;
        return OSPLAT_WAIT_ABANDONED;
    }
    if (dwResult == WAIT_TIMEOUT)
        return OSPLAT_WAIT_TIMEDOUT;
    *a_pulResult = dwResult;
    return OSPLAT_WAIT_FAILED;
}
