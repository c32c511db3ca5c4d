// The log's implementation record, shared by os_coslog.cpp and os_coslog_header.cpp.
#ifndef OS_COSLOG_IMPL_H
#define OS_COSLOG_IMPL_H

#include "os_coslog.h"
#include "os_costime.h"
#include "osplat_log.h"
#include "osplat_sys.h"

#include <atomic>

constexpr int OSLOG_SLOTS = 64;
constexpr size_t OSLOG_LINE = 65536;
// A report made while a line is being formatted (a cut reported by the formatter) is
// built in a second, smaller set of buffers of the same slot.
constexpr size_t OSLOG_NESTEDLINE = 4096;
constexpr int OSLOG_FRAMES = 2;
// The longest prefix a line can have, with every number at its widest.
constexpr size_t OSLOG_PREFIX = 128;
// The width of the source name in a line's prefix.
constexpr size_t OSLOG_SOURCEWIDTH = 24;
constexpr size_t OSLOG_NAME = 64;
constexpr size_t OSLOG_FILTER = 128;
// Every word of a 128-character filter fits: at most 64 one-letter words.
constexpr int OSLOG_FILTERWORDS = OSLOG_FILTER / 2 + 1;
constexpr size_t OSLOG_IDTEXT = 256;
constexpr uint8_t OSLOG_NOSTATE = 9;

struct COsLogIdentity
{
    char szManufacturer[OSLOG_IDTEXT];
    char szProductFamily[OSLOG_IDTEXT];
    char szProductName[OSLOG_IDTEXT];
    int32_t lVersionMajor;
    int32_t lVersionMinor;
    int32_t lLanguage;
    int32_t lCountry;
    char szVersionInfo[OSLOG_IDTEXT];
    int32_t lProtocolMajor;
    int32_t lProtocolMinor;
    uint32_t ulSupportedGroups;
};

// One report in progress on a thread.
struct COsLogFrame
{
    uint32_t ulLastError;
    char szSource[OS_MAX_PATH];
    int32_t lLine;
    OsTimeRecord timerecord;
    OSPLATLOGFILE hfile;
    char *szLine;
    char *szOutput;
    size_t sizetBuffer;
    uint32_t ulWritten;
    char szPath[OS_MAX_PATH]; // the log path this report opened
    // Folder creation scratch.
    char szDirCopy[OS_MAX_PATH];
    char szDirPartial[OS_MAX_PATH];
};

struct COsLogSlot
{
    std::atomic<uint32_t> ulThreadId; // 0 = free
    int iDepth;                       // reports in progress on the owner thread
    int iLockHeld;                    // the owner holds the write lock
    int iInHeader;                    // the owner is inside the header step
    COsLogFrame aframe[OSLOG_FRAMES];
    char szLine[OSLOG_LINE];
    char szOutput[OSLOG_LINE];
    char szNestedLine[OSLOG_NESTEDLINE];
    char szNestedOutput[OSLOG_NESTEDLINE];
    // Header scratch.
    uint8_t abyVersionBlock[512];
    OsPlatSysInfo sysinfo;
    OsPlatSysVersion sysversion;
};

// Allocated zero-filled; every field starts at 0.
struct COsLogImpl
{
    volatile uint32_t ulSlotLock;
    volatile uint32_t ulWriteLock;
    volatile uint32_t ulFilterLock; // the filter words, while they are read or rebuilt
    volatile uint32_t ulPathLock;   // the log path, while it is copied or replaced
    volatile uint32_t ulEchoLock;   // an echo too long for one write
    volatile uint32_t ulHeaderLock; // one thread at a time in the header step
    std::atomic<uint32_t> ulDebug;
    std::atomic<uint8_t *> pbyState;
    int aiFilterWord[OSLOG_FILTERWORDS]; // offsets into szFilter
    std::atomic<int> iFilterWords;
    char szFilter[OSLOG_FILTER];
    char szPath[OS_MAX_PATH];           // under the path lock
    uint32_t ulRequestedDebug;
    char szDebugFilter[OSLOG_FILTER];
    std::atomic<int> iDumpRequest;
    char szName[OSLOG_NAME];
    std::atomic<int> iAppend;
    // Header state.
    std::atomic<int> iSystemWritten;
    std::atomic<int> iDllWritten;
    std::atomic<int> iFilterInfoWritten;
    std::atomic<int> iDsWritten;
    COsLogIdentity dsidentity;           // under the write lock
    std::atomic<int> iAppWritten;
    COsLogIdentity appidentity;          // under the write lock
    std::atomic<int> iStartPending;
    std::atomic<int32_t> lSequence;      // changed under the write lock; read outside it only as a guess
    std::atomic<int> iFlushEveryLine;
    std::atomic<int> iDisabled;
    std::atomic<int> iGuard;             // 1 while a thread prepares the file; its own reports are not written
    std::atomic<uint32_t> ulGuardOwner;  // that thread
    std::atomic<int32_t> lDisplayLength;
    std::atomic<int> iLevel32;
    std::atomic<int> iLogDirPrepared;
    uint8_t byNoState;
    COsLogSlot aslot[OSLOG_SLOTS];
};

// The value the lines show for the attached state byte (1 when none is attached).
int OsLogState(COsLogImpl *a_poslogimpl);
// The prefix of a line or header record into a_szPrefix (OSLOG_PREFIX); its length.
size_t OsLogFormatPrefix(COsLogSlot *a_pslot, COsLogFrame *a_pframe, int32_t a_lSequence, int a_iState,
                         char *a_szPrefix);
// The write lock around every append; a report made while it is held is only echoed.
void OsLogLockWrite(COsLogImpl *a_poslogimpl, COsLogSlot *a_pslot);
void OsLogUnlockWrite(COsLogImpl *a_poslogimpl, COsLogSlot *a_pslot);
// Appends a finished text under the write lock held by the caller.
void OsLogAppendLocked(COsLogImpl *a_poslogimpl, COsLogFrame *a_pframe, const char *a_szText, size_t a_sizetText,
                       bool a_bFlush);
// The header step: writes every pending header record to the frame's open file.
void OsLogWriteHeader(COsLogImpl *a_poslogimpl, COsLogSlot *a_pslot, COsLogFrame *a_pframe);
// Resets the header state of a new record.
void OsLogResetHeader(COsLogImpl *a_poslogimpl);

#endif
