// Auto-reset events, unnamed or named, that a waiter can combine with the end of another
// process, and that can join a named group of up to eight kept in a shared table, so
// that one waiter wakes when any member is set and learns which one it was.
#ifndef OS_COSSYNC_EVENT_H
#define OS_COSSYNC_EVENT_H

#include "os_cosglobal.h"

struct COsSyncImpl;

// Wait: without end.
constexpr int32_t OS_SYNC_INFINITE = -1;
// The full access mask of an event (what Create and Open grant to every local user).
constexpr uint32_t OS_SYNC_EVENT_ALL_ACCESS = 0x1F0003;

// Lets every local user use the object (an event's handle) with the access mask.
// 0 set; 1 on failure (reported).
EOSSTS OsSyncSetSecurity(uint32_t a_ulAccess, void *a_hObject);

class COsSync
{
public:
    COsSync();
    ~COsSync();
    COsSync(const COsSync &) = delete;
    COsSync &operator=(const COsSync &) = delete;

    // a_szName null: an unnamed event. a_szGroup null or empty: no group.
    EOSSTS Create(const char *a_szName, const char *a_szGroup);
    // Opens the named event another object made: 257 when there is none.
    EOSSTS Open(const char *a_szName);
    EOSSTS Set();
    void Reset();
    // 0 stops watching.
    EOSSTS WatchProcess(int32_t a_lProcessId);
    // 0 woken by an event (its name copied when a buffer is given), 5 time-out, 13 the
    // watched process ended, 1 failure.
    EOSSTS Wait(int32_t a_lMilliseconds, char *a_szName, size_t a_sizetName);
    void Close();

private:
    COsSyncImpl *m_possyncimpl;
};

#endif
