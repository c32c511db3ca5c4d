// The diagnostic log: one line per report, appended to the log file, which is opened
// and closed for every line so that it is complete whenever the process dies.
#include "os_coslog_impl.h"

#include "os_cosenv.h"
#include "os_cosfile.h"
#include "os_cosstring.h"
#include "os_cossync.h"
#include "osplat.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

void *g_hmoduledll = nullptr;
void *g_hmodulefilter = nullptr;

namespace
{

// Asks the next written line to look at "VRN_DEBUGDIR".
std::atomic<int> s_iDebugDirPending{1};

bool IsSeparator(char a_ch)
{
    return a_ch == '\\' || a_ch == '/';
}

// The log path is read and replaced by several threads; copies are taken under the
// path lock, which guards nothing else and is never held across a report.
struct CPathLock
{
    explicit CPathLock(COsLogImpl *a_poslogimpl) : m_pul(&a_poslogimpl->ulPathLock) { OsSyncSpinLock(m_pul); }
    ~CPathLock() { OsSyncSpinUnlock(m_pul); }
    volatile uint32_t *m_pul;
};

void ReadPath(COsLogImpl *a_poslogimpl, char *a_szPath)
{
    CPathLock lock(a_poslogimpl);
    memcpy(a_szPath, a_poslogimpl->szPath, OS_MAX_PATH);
}

void StorePath(COsLogImpl *a_poslogimpl, const char *a_szPath)
{
    CPathLock lock(a_poslogimpl);
    memcpy(a_poslogimpl->szPath, a_szPath, OS_MAX_PATH);
    a_poslogimpl->szPath[OS_MAX_PATH - 1] = '\0';
}

// Splits the filter text at spaces, in place, into the word list.
void SplitFilter(COsLogImpl *a_poslogimpl)
{
    int iWords = 0;
    char *szFilter = a_poslogimpl->szFilter;
    for (size_t i = 0; i < OSLOG_FILTER;)
    {
        if (szFilter[i] == ' ')
        {
            szFilter[i++] = '\0';
            continue;
        }
        if (szFilter[i] == '\0')
            break;
        if (iWords < OSLOG_FILTERWORDS)
            a_poslogimpl->aiFilterWord[iWords++] = static_cast<int>(i);
        while (i < OSLOG_FILTER && szFilter[i] && szFilter[i] != ' ')
            ++i;
    }
    a_poslogimpl->iFilterWords.store(iWords);
}

// The folder of the module's folder, lower-cased: "c:\drivers\alpha\bin\x.dll" gives
// "alpha".
void ModuleFolderName(char *a_szName, size_t a_sizetName)
{
    char szModule[OS_MAX_PATH] = "";
    a_szName[0] = '\0';
    if (OsPlatGetModuleFileName(OsCfgGetModule(), szModule, sizeof(szModule)) != OS_STS_SUCCESS)
        return;
    OsFileFixSlashes(szModule, '\\');
    SStrLower(szModule, sizeof(szModule));
    for (int i = 0; i < 2; ++i)
    {
        char *pch = strrchr(szModule, '\\');
        if (pch)
            *pch = '\0';
    }
    char *pch = strrchr(szModule, '\\');
    SStrCpy(a_szName, a_sizetName, pch ? pch + 1 : szModule);
}

// A file name of the form "@NAME@rest" takes its folder from an environment variable;
// false when a_szFile is not of that form (the caller then copies it).
bool ExpandVariable(const char *a_szFile, char *a_szPath, bool a_bNormalise)
{
    if (!strchr(a_szFile, '@'))
        return false;
    char szAfter[OS_MAX_PATH];
    if (a_bNormalise)
        OsFileCopyPath(szAfter, sizeof(szAfter), a_szFile + 1);
    else
        SStrCpy(szAfter, sizeof(szAfter), a_szFile + 1);
    char *pchAt = strrchr(szAfter, '@');
    if (!pchAt)
        return false;
    *pchAt = '\0';
    char szValue[OS_MAX_PATH] = "";
    GetEnv(szAfter, ".", sizeof(szValue), szValue);
    SStrCpy(a_szPath, OS_MAX_PATH, szValue);
    SStrCat(a_szPath, OS_MAX_PATH, pchAt + 1);
    return true;
}

// The log path of a construction: separators normalised; with a variable, the name
// is cut at its last '.' and gets the module's folder name and ".log".
void ConstructionPath(const char *a_szFile, char *a_szPath)
{
    a_szPath[0] = '\0';
    if (!a_szFile)
        return;
    if (!ExpandVariable(a_szFile, a_szPath, true))
    {
        OsFileCopyPath(a_szPath, OS_MAX_PATH, a_szFile);
        return;
    }
    OsFileFixSlashes(a_szPath, '\\');
    char *pchDot = strrchr(a_szPath, '.');
    if (pchDot)
        *pchDot = '\0';
    char szFolder[OS_MAX_PATH];
    ModuleFolderName(szFolder, sizeof(szFolder));
    SStrCat(a_szPath, OS_MAX_PATH, "_");
    SStrCat(a_szPath, OS_MAX_PATH, szFolder);
    SStrCat(a_szPath, OS_MAX_PATH, ".log");
}

// ".\os_cosfile.cpp" becomes "os_cosfile": lower-cased, last component, no extension.
void ReduceSource(const char *a_szSource, char *a_szName)
{
    char szCopy[OS_MAX_PATH];
    OsFileCopyPath(szCopy, sizeof(szCopy), a_szSource ? a_szSource : "");
    SStrLower(szCopy, sizeof(szCopy));
    char *pchSep = strrchr(szCopy, '\\');
    char *szBase = pchSep ? pchSep + 1 : szCopy;
    char *pchDot = strrchr(szBase, '.');
    if (pchDot)
        *pchDot = '\0';
    size_t sizetBase = strlen(szBase);
    memmove(a_szName, szBase, sizetBase + 1);
}

// The calling thread's id (the platform keeps it at hand).
uint32_t CurrentThreadId()
{
    return OsPlatThreadId();
}

bool LevelPasses(COsLogImpl *a_poslogimpl, int32_t a_lLevel, uint32_t a_ulDebug)
{
    if (a_lLevel == OS_LOG_ERROR || a_lLevel == OS_LOG_FAULT)
        return true;
    if (a_lLevel == 32)
        return a_poslogimpl->iLevel32.load() != 0;
    if (a_ulDebug & OS_LOGDEBUG_LEVEL8)
        return a_lLevel == 8;
    if (a_ulDebug & OS_LOGDEBUG_MEMORY)
        return a_lLevel == 256 || a_lLevel == 4352 || a_lLevel == 33024 || a_lLevel == 33280;
    return true;
}

bool FilterPasses(COsLogImpl *a_poslogimpl, const char *a_szSource)
{
    if (a_poslogimpl->iFilterWords.load() == 0)
        return true;
    bool bMatch = false;
    OsSyncSpinLock(&a_poslogimpl->ulFilterLock);
    int iWords = a_poslogimpl->iFilterWords.load();
    for (int i = 0; i < iWords && !bMatch; ++i)
        bMatch = strstr(a_szSource, a_poslogimpl->szFilter + a_poslogimpl->aiFilterWord[i]) != nullptr;
    if (iWords == 0)
        bMatch = true;
    OsSyncSpinUnlock(&a_poslogimpl->ulFilterLock);
    return bMatch;
}

// The steps that prepare the file run one thread at a time. Reports made by that
// thread meanwhile are not written (they would re-enter the step); other threads wait
// for it, so that none of their lines is lost.
void EnterGuard(COsLogImpl *a_poslogimpl)
{
    // A lock like the spin locks: a forced end of this thread waits until it is left.
    OsPlatThreadEnterLock();
    int iFree = 0;
    while (!a_poslogimpl->iGuard.compare_exchange_weak(iFree, 1))
    {
        iFree = 0;
        OsPlatYield();
    }
    a_poslogimpl->ulGuardOwner.store(CurrentThreadId());
}

void LeaveGuard(COsLogImpl *a_poslogimpl)
{
    a_poslogimpl->ulGuardOwner.store(0);
    a_poslogimpl->iGuard.store(0);
    OsPlatThreadLeaveLock();
}

// False for a report of the thread inside a guarded step; otherwise waits for the step.
bool PassGuard(COsLogImpl *a_poslogimpl)
{
    while (a_poslogimpl->iGuard.load())
    {
        if (a_poslogimpl->ulGuardOwner.load() == CurrentThreadId())
            return false;
        OsPlatYield();
    }
    return true;
}

// The caller's slot, claiming a free one or one whose thread has ended.
COsLogSlot *FindSlot(COsLogImpl *a_poslogimpl, uint32_t a_ulThreadId)
{
    for (COsLogSlot &slot : a_poslogimpl->aslot)
        if (slot.ulThreadId.load(std::memory_order_acquire) == a_ulThreadId)
            return &slot;
    COsLogSlot *pslot = nullptr;
    OsSyncSpinLock(&a_poslogimpl->ulSlotLock);
    for (COsLogSlot &slot : a_poslogimpl->aslot)
    {
        uint32_t ulOwner = slot.ulThreadId.load(std::memory_order_acquire);
        if (ulOwner == 0 || !OsPlatThreadExists(ulOwner))
        {
            slot.iDepth = 0;
            slot.iLockHeld = 0;
            slot.iInHeader = 0;
            slot.ulThreadId.store(a_ulThreadId, std::memory_order_release);
            pslot = &slot;
            break;
        }
    }
    OsSyncSpinUnlock(&a_poslogimpl->ulSlotLock);
    return pslot;
}

// Creates the missing folders of a path, from its first component to the one holding
// the file. A leading separator is kept, so an absolute path stays absolute.
void CreateFolders(COsLogFrame *a_pframe)
{
    char *szCopy = a_pframe->szDirCopy;
    size_t sizetCopy = 0;
    for (const char *pch = a_pframe->szPath; *pch && sizetCopy + 1 < OS_MAX_PATH; ++pch)
        if (!(IsSeparator(*pch) && sizetCopy > 0 && IsSeparator(szCopy[sizetCopy - 1])))
            szCopy[sizetCopy++] = *pch;
    szCopy[sizetCopy] = '\0';

    char *szPartial = a_pframe->szDirPartial;
    szPartial[0] = '\0';
    size_t sizetPartial = 0;
    if (IsSeparator(szCopy[0]))
        szPartial[sizetPartial++] = '\\';
    const char *pch = szCopy;
    while (*pch)
    {
        while (IsSeparator(*pch))
            ++pch;
        const char *pchEnd = pch;
        while (*pchEnd && !IsSeparator(*pchEnd))
            ++pchEnd;
        if (pchEnd == pch)
            break;
        if (!*pchEnd)
            break; // the file name itself
        if (sizetPartial > 0 && szPartial[sizetPartial - 1] != '\\')
            szPartial[sizetPartial++] = '\\';
        size_t sizetComponent = static_cast<size_t>(pchEnd - pch);
        if (sizetPartial + sizetComponent + 1 > OS_MAX_PATH)
            break;
        memcpy(szPartial + sizetPartial, pch, sizetComponent);
        sizetPartial += sizetComponent;
        szPartial[sizetPartial] = '\0';
        if (szPartial[sizetPartial - 1] != ':')
            OsFileCreateDirectory(szPartial);
        pch = pchEnd;
    }
}

// The bounded text conversion of the output step: the layer's 8-bit text is written
// as it is.
size_t CopyOutput(char *a_szDest, size_t a_sizetDest, const char *a_szSrc)
{
    size_t sizetSrc = strnlen(a_szSrc, a_sizetDest - 1);
    memcpy(a_szDest, a_szSrc, sizetSrc);
    a_szDest[sizetSrc] = '\0';
    return sizetSrc;
}

// Level-64 echo on the standard error stream, in one write so that echoes of several
// threads never mix; then the log file is flushed to disk.
void Echo(COsLogImpl *a_poslogimpl, COsLogSlot *a_pslot, const char *a_szSource, int32_t a_lLine,
          const char *a_szFormat)
{
    const char *szSource = a_szSource ? a_szSource : "";
    const char *szFormat = a_szFormat ? a_szFormat : "";
    char szLine[16];
    SStrPrintf(szLine, sizeof(szLine), "%ld", static_cast<long>(a_lLine));
    const char *apsz[] = {"<", szSource, "> <", szLine, "> <", szFormat, ">\r\n"};
    char szEcho[1024];
    size_t sizetEcho = 0;
    bool bFits = true;
    for (const char *sz : apsz)
    {
        size_t sizet = strlen(sz);
        if (sizetEcho + sizet > sizeof(szEcho))
        {
            bFits = false;
            break;
        }
        memcpy(szEcho + sizetEcho, sz, sizet);
        sizetEcho += sizet;
    }
    if (bFits)
        OsPlatWriteStderr(szEcho, sizetEcho);
    else
    {
        OsSyncSpinLock(&a_poslogimpl->ulEchoLock);
        for (const char *sz : apsz)
            OsPlatWriteStderr(sz, strlen(sz));
        OsSyncSpinUnlock(&a_poslogimpl->ulEchoLock);
    }

    char szPath[OS_MAX_PATH];
    ReadPath(a_poslogimpl, szPath);
    if (!szPath[0] || (a_pslot && a_pslot->iLockHeld))
        return;
    OSPLATLOGFILE hfile = OsPlatLogOpen(szPath);
    if (hfile != OSPLATLOG_NOFILE)
    {
        OsPlatLogFlush(hfile);
        OsPlatLogClose(hfile);
    }
}

// One "%d" conversion as the C library makes it: a_iWidth the field width, a_iPrecision
// the least number of digits (-1 for none), a_bZero the '0' flag (ignored with a
// precision). Returns the end of what it wrote, at most 11 characters or the width.
char *AppendDecimal(char *a_pch, int a_iValue, int a_iWidth, int a_iPrecision, bool a_bZero)
{
    char achDigits[16];
    unsigned uValue = a_iValue < 0 ? 0u - static_cast<unsigned>(a_iValue) : static_cast<unsigned>(a_iValue);
    int iDigits = 0;
    do
    {
        achDigits[iDigits++] = static_cast<char>('0' + uValue % 10);
        uValue /= 10;
    } while (uValue);
    int iZeros = a_iPrecision > iDigits ? a_iPrecision - iDigits : 0;
    int iSign = a_iValue < 0 ? 1 : 0;
    int iPad = a_iWidth - (iSign + iZeros + iDigits);
    if (iPad > 0 && a_bZero && a_iPrecision < 0)
        iZeros += iPad;
    else
        for (; iPad > 0; --iPad)
            *a_pch++ = ' ';
    if (iSign)
        *a_pch++ = '-';
    for (; iZeros > 0; --iZeros)
        *a_pch++ = '0';
    while (iDigits > 0)
        *a_pch++ = achDigits[--iDigits];
    return a_pch;
}

} // namespace

int OsLogState(COsLogImpl *a_poslogimpl)
{
    uint8_t *pbyState = a_poslogimpl->pbyState.load();
    return pbyState ? OsSyncLoadRelaxed(pbyState) : 1;
}

size_t OsLogFormatPrefix(COsLogSlot *a_pslot, COsLogFrame *a_pframe, int32_t a_lSequence, int a_iState,
                         char *a_szPrefix)
{
    // "%05.5d %02.2d%02.2d%02.2d%03.3d %-24.24s %5d %5d T%04d S%d ", built by hand: every
    // line and header record has one, and the general formatter costs several times more.
    const OsTimeRecord &t = a_pframe->timerecord;
    char *pch = a_szPrefix;
    pch = AppendDecimal(pch, static_cast<int>(a_lSequence), 5, 5, false);
    *pch++ = ' ';
    pch = AppendDecimal(pch, t.wHour, 2, 2, false);
    pch = AppendDecimal(pch, t.wMinute, 2, 2, false);
    pch = AppendDecimal(pch, t.wSecond, 2, 2, false);
    pch = AppendDecimal(pch, t.wMilliseconds, 3, 3, false);
    *pch++ = ' ';
    size_t sizetSource = strnlen(a_pframe->szSource, OSLOG_SOURCEWIDTH);
    memcpy(pch, a_pframe->szSource, sizetSource);
    memset(pch + sizetSource, ' ', OSLOG_SOURCEWIDTH - sizetSource);
    pch += OSLOG_SOURCEWIDTH;
    *pch++ = ' ';
    pch = AppendDecimal(pch, static_cast<int>(a_pframe->lLine), 5, -1, false);
    *pch++ = ' ';
    pch = AppendDecimal(pch, static_cast<int>(a_pframe->ulLastError), 5, -1, false);
    *pch++ = ' ';
    *pch++ = 'T';
    pch = AppendDecimal(pch, static_cast<int>(a_pslot->ulThreadId.load(std::memory_order_relaxed)), 4, -1, true);
    *pch++ = ' ';
    *pch++ = 'S';
    pch = AppendDecimal(pch, a_iState, 0, -1, false);
    *pch++ = ' ';
    *pch = '\0';
    return static_cast<size_t>(pch - a_szPrefix);
}

void OsLogAppendLocked(COsLogImpl *a_poslogimpl, COsLogFrame *a_pframe, const char *a_szText, size_t a_sizetText,
                       bool a_bFlush)
{
    OsPlatLogSeekEnd(a_pframe->hfile);
    a_pframe->ulWritten = OsPlatLogWrite(a_pframe->hfile, a_szText, static_cast<uint32_t>(a_sizetText));
    if (a_bFlush || a_poslogimpl->iFlushEveryLine.load())
        OsPlatLogFlush(a_pframe->hfile);
}

void OsLogLockWrite(COsLogImpl *a_poslogimpl, COsLogSlot *a_pslot)
{
    OsSyncSpinLock(&a_poslogimpl->ulWriteLock);
    a_pslot->iLockHeld = 1;
}

void OsLogUnlockWrite(COsLogImpl *a_poslogimpl, COsLogSlot *a_pslot)
{
    a_pslot->iLockHeld = 0;
    OsSyncSpinUnlock(&a_poslogimpl->ulWriteLock);
}

namespace
{

// The frame for a new report on the caller's thread, or null when the line cannot be
// written (no slot, or a report made while this thread is inside the log: the one
// report of the formatter, a cut, gets the second buffer set; deeper ones and any made
// while the write lock is held are only echoed).
COsLogFrame *EnterFrame(COsLogSlot *a_pslot, uint32_t a_ulLastError, const char *a_szSource, int32_t a_lLine)
{
    if (!a_pslot || a_pslot->iDepth >= OSLOG_FRAMES || a_pslot->iLockHeld)
        return nullptr;
    COsLogFrame *pframe = &a_pslot->aframe[a_pslot->iDepth];
    if (a_pslot->iDepth == 0)
    {
        pframe->szLine = a_pslot->szLine;
        pframe->szOutput = a_pslot->szOutput;
        pframe->sizetBuffer = OSLOG_LINE;
    }
    else
    {
        pframe->szLine = a_pslot->szNestedLine;
        pframe->szOutput = a_pslot->szNestedOutput;
        pframe->sizetBuffer = OSLOG_NESTEDLINE;
    }
    pframe->hfile = OSPLATLOG_NOFILE;
    a_pslot->iDepth++;
    pframe->ulLastError = a_ulLastError;
    ReduceSource(a_szSource, pframe->szSource);
    pframe->lLine = a_lLine;
    return pframe;
}

// Closes what the report opened and gives its buffers back.
void LeaveFrame(COsLogSlot *a_pslot, COsLogFrame *a_pframe)
{
    if (a_pframe->hfile != OSPLATLOG_NOFILE)
    {
        OsPlatLogClose(a_pframe->hfile);
        a_pframe->hfile = OSPLATLOG_NOFILE;
    }
    a_pslot->iDepth--;
}

// Flag bit 0x004 becomes the flush-every-line flag at the first line that passes.
void TakeFlushBit(COsLogImpl *a_poslogimpl)
{
    if (a_poslogimpl->ulDebug.load() & OS_LOGDEBUG_FLUSH)
    {
        a_poslogimpl->iFlushEveryLine.store(1);
        a_poslogimpl->ulDebug.fetch_and(~OS_LOGDEBUG_FLUSH);
    }
}

// The log directory, once per record: reports made meanwhile are not written.
void PrepareLogDirectory(COsLogImpl *a_poslogimpl)
{
    if (a_poslogimpl->iLogDirPrepared.load() || !g_poscfg)
        return;
    EnterGuard(a_poslogimpl);
    if (!a_poslogimpl->iLogDirPrepared.load())
    {
        OsCfgHookPrepareLogDirectory(OsCfgHookGet(OS_CFGVALUE_LOGDIRECTORY));
        a_poslogimpl->iLogDirPrepared.store(1);
    }
    LeaveGuard(a_poslogimpl);
}

// "VRN_DEBUGDIR" sends the lines of each construction or Configure to a new file.
// The flag is read before it is exchanged, so that lines do not all write its word.
void ApplyDebugDirectory(COsLogImpl *a_poslogimpl)
{
    if (!s_iDebugDirPending.load() || !s_iDebugDirPending.exchange(0))
        return;
    EnterGuard(a_poslogimpl);
    char szDir[OS_MAX_PATH] = "";
    GetEnv("VRN_DEBUGDIR", "", sizeof(szDir), szDir);
    if (szDir[0])
    {
        OsFileCreateDirectory(szDir);
        OsTimeRecord t;
        memset(&t, 0, sizeof(t));
        OsTimeGetLocal(&t, 0);
        char szStamp[32];
        OsTimeFormatStamp(t, szStamp, sizeof(szStamp));
        OsFileAppendPath(szDir, sizeof(szDir), szStamp);
        SStrCat(szDir, sizeof(szDir), ".log");
        char szPath[OS_MAX_PATH];
        OsFileCopyPath(szPath, sizeof(szPath), szDir);
        StorePath(a_poslogimpl, szPath);
    }
    LeaveGuard(a_poslogimpl);
}

// Opens the log file into the frame: missing folders are created, then the fallback
// "c:\<name>.log" is tried. False when nothing opens; the log is then disabled.
bool OpenLogFile(COsLogImpl *a_poslogimpl, COsLogFrame *a_pframe)
{
    ReadPath(a_poslogimpl, a_pframe->szPath);
    a_pframe->hfile = OsPlatLogOpen(a_pframe->szPath);
    if (a_pframe->hfile == OSPLATLOG_NOFILE)
    {
        CreateFolders(a_pframe);
        a_pframe->hfile = OsPlatLogOpen(a_pframe->szPath);
    }
    if (a_pframe->hfile != OSPLATLOG_NOFILE)
        return true;
    SStrPrintf(a_pframe->szPath, OS_MAX_PATH, "c:\\%s.log", a_poslogimpl->szName);
    StorePath(a_poslogimpl, a_pframe->szPath);
    a_pframe->hfile = OsPlatLogOpen(a_pframe->szPath);
    if (a_pframe->hfile != OSPLATLOG_NOFILE)
        return true;
    a_poslogimpl->iDisabled.store(1);
    return false;
}

bool HeaderPending(COsLogImpl *a_poslogimpl)
{
    return a_poslogimpl->iStartPending.load() || !a_poslogimpl->iSystemWritten.load() ||
           (!a_poslogimpl->iDllWritten.load() && g_hmoduledll) ||
           (!a_poslogimpl->iFilterInfoWritten.load() && g_hmodulefilter) || !a_poslogimpl->iDsWritten.load() ||
           !a_poslogimpl->iAppWritten.load();
}

// A line made outside the write lock: its prefix carries the number the line will
// most likely get, and its text (message and line end) waits in the frame's output
// buffer right behind that prefix.
struct CLineDraft
{
    char szPrefix[OSLOG_PREFIX];
    size_t sizetPrefix;
    size_t sizetNumber; // the width of the number at the prefix's start
    int32_t lGuess;
    int iState;
    bool bAnonymous;
    size_t sizetText;
};

// Prefix and text of the draft. The message gets all the room the prefix leaves, less
// the line end and the terminator.
void DraftLine(COsLogImpl *a_poslogimpl, COsLogSlot *a_pslot, COsLogFrame *a_pframe, CLineDraft *a_pdraft,
               const char *a_szFormat, va_list a_valist)
{
    uint32_t ulDebug = a_poslogimpl->ulDebug.load();
    a_pdraft->bAnonymous = (ulDebug & OS_LOGDEBUG_ANONYMOUS) != 0;
    if (a_pdraft->bAnonymous)
    {
        memset(&a_pframe->timerecord, 0, sizeof(a_pframe->timerecord));
        a_pframe->ulLastError = 0;
    }
    a_pdraft->iState = OsLogState(a_poslogimpl);
    a_pdraft->lGuess = a_pdraft->bAnonymous ? 0 : a_poslogimpl->lSequence.load(std::memory_order_relaxed) + 1;
    a_pdraft->sizetPrefix =
        OsLogFormatPrefix(a_pslot, a_pframe, a_pdraft->lGuess, a_pdraft->iState, a_pdraft->szPrefix);
    a_pdraft->sizetNumber = static_cast<size_t>(strchr(a_pdraft->szPrefix, ' ') - a_pdraft->szPrefix);

    char *szMessage = a_pframe->szLine + a_pdraft->sizetPrefix;
    size_t sizetRoom = a_pframe->sizetBuffer - a_pdraft->sizetPrefix - 2;
    szMessage[0] = '\0';
    if (!(ulDebug & OS_LOGDEBUG_PREFIXONLY))
        SStrVprintf(szMessage, sizetRoom, a_szFormat, a_valist);
    size_t sizetText = strnlen(szMessage, sizetRoom - 1);
    szMessage[sizetText++] = '\r';
    szMessage[sizetText++] = '\n';
    szMessage[sizetText] = '\0';
    a_pdraft->sizetText = CopyOutput(a_pframe->szOutput + a_pdraft->sizetPrefix,
                                     a_pframe->sizetBuffer - a_pdraft->sizetPrefix, szMessage);
}

// Gives the draft's prefix the line's real number; the prefix's new length. Only the
// number is rewritten unless its width changed.
size_t Renumber(COsLogSlot *a_pslot, COsLogFrame *a_pframe, CLineDraft *a_pdraft, int32_t a_lSequence)
{
    if (a_lSequence == a_pdraft->lGuess)
        return a_pdraft->sizetPrefix;
    char szNumber[16];
    size_t sizetNumber = static_cast<size_t>(AppendDecimal(szNumber, static_cast<int>(a_lSequence), 5, 5, false) -
                                             szNumber);
    if (sizetNumber == a_pdraft->sizetNumber)
    {
        memcpy(a_pdraft->szPrefix, szNumber, sizetNumber);
        return a_pdraft->sizetPrefix;
    }
    return OsLogFormatPrefix(a_pslot, a_pframe, a_lSequence, a_pdraft->iState, a_pdraft->szPrefix);
}

// Numbers the draft under the write lock, so that numbers follow the file's order,
// and appends it.
void AppendDraft(COsLogImpl *a_poslogimpl, COsLogSlot *a_pslot, COsLogFrame *a_pframe, CLineDraft *a_pdraft,
                 bool a_bFlush)
{
    char *szText = a_pframe->szOutput + a_pdraft->sizetPrefix;
    size_t sizetText = a_pdraft->sizetText;
    OsLogLockWrite(a_poslogimpl, a_pslot);
    int32_t lSequence = ++a_poslogimpl->lSequence;
    if (a_pdraft->bAnonymous)
        lSequence = a_poslogimpl->lSequence = 0;
    size_t sizetPrefix = Renumber(a_pslot, a_pframe, a_pdraft, lSequence);
    if (sizetPrefix != a_pdraft->sizetPrefix)
    {
        // Another thread's lines changed the number's width meanwhile: the text moves,
        // and loses at its end what no longer fits.
        if (sizetPrefix + sizetText > a_pframe->sizetBuffer - 1)
        {
            sizetText = a_pframe->sizetBuffer - 1 - sizetPrefix;
            szText[sizetText - 2] = '\r';
            szText[sizetText - 1] = '\n';
        }
        memmove(a_pframe->szOutput + sizetPrefix, szText, sizetText);
    }
    memcpy(a_pframe->szOutput, a_pdraft->szPrefix, sizetPrefix);
    OsLogAppendLocked(a_poslogimpl, a_pframe, a_pframe->szOutput, sizetPrefix + sizetText, a_bFlush);
    OsLogUnlockWrite(a_poslogimpl, a_pslot);
}

// Everything a report that got a frame goes through: the module filter, the file's
// preparation, the header records and the line itself.
void WriteReport(COsLogImpl *a_poslogimpl, COsLogSlot *a_pslot, COsLogFrame *a_pframe, int32_t a_lLevel,
                 const char *a_szFormat, va_list a_valist)
{
    if (a_lLevel != OS_LOG_ERROR && !FilterPasses(a_poslogimpl, a_pframe->szSource))
        return;
    TakeFlushBit(a_poslogimpl);
    OsTimeGetLocal(&a_pframe->timerecord, 0);
    PrepareLogDirectory(a_poslogimpl);
    ApplyDebugDirectory(a_poslogimpl);
    if (!OpenLogFile(a_poslogimpl, a_pframe))
        return;
    if (HeaderPending(a_poslogimpl))
        OsLogWriteHeader(a_poslogimpl, a_pslot, a_pframe);
    CLineDraft draft;
    DraftLine(a_poslogimpl, a_pslot, a_pframe, &draft, a_szFormat, a_valist);
    AppendDraft(a_poslogimpl, a_pslot, a_pframe, &draft, (a_lLevel & 0x10) != 0);
}

// The log is the layer's report channel: OS_REPORT reaches it through these.
int ReportThroughLog(const char *a_szSource, int32_t a_lLine, int32_t a_lLevel, const char *a_szFormat,
                     va_list a_valist)
{
    COsLog *poslog = g_poslog;
    return poslog ? poslog->VPrintf(a_szSource, a_lLine, a_lLevel, a_szFormat, a_valist) : 0;
}

uint32_t DebugOfLog()
{
    COsLog *poslog = g_poslog;
    return poslog ? poslog->GetDebug() : 0;
}

const OsReportHook s_osreporthook = {ReportThroughLog, DebugOfLog};

} // namespace

COsLog::COsLog(const char *a_szName, const char *a_szFile, uint32_t a_lDebug, const char *a_szFilter)
    : m_poslogimpl(nullptr)
{
    OsReportRegister(&s_osreporthook);
    s_iDebugDirPending.store(1);
    // Zero pages from the allocator: the 8 MiB of slots cost nothing until used.
    void *pv = calloc(1, sizeof(COsLogImpl));
    if (!pv)
        return;
    COsLogImpl *p = new (pv) COsLogImpl;
    SStrCpy(p->szName, OSLOG_NAME, a_szName ? a_szName : "");

    uint32_t ulDebug = a_lDebug;
    p->ulRequestedDebug = a_lDebug;
    if (ulDebug & OS_LOGDEBUG_DUMP)
    {
        p->iDumpRequest.store(1);
        ulDebug &= ~OS_LOGDEBUG_DUMP;
    }

    ConstructionPath(a_szFile, p->szPath);

    if (a_szFilter)
    {
        SStrCpy(p->szFilter, OSLOG_FILTER, a_szFilter);
        SStrCpy(p->szDebugFilter, OSLOG_FILTER, a_szFilter);
        SplitFilter(p);
    }

    p->byNoState = OSLOG_NOSTATE;
    p->pbyState.store(&p->byNoState);
    p->iStartPending.store(1);
    p->lSequence = -1;
    OsLogResetHeader(p);
    p->iDisabled.store(p->szPath[0] ? 0 : 1);
    if (ulDebug & OS_LOGDEBUG_LEVEL32)
    {
        p->iLevel32.store(1);
        ulDebug &= ~OS_LOGDEBUG_LEVEL32;
    }
    p->ulDebug.store(ulDebug);
    m_poslogimpl = p;
}

COsLog::~COsLog()
{
    g_poslog = nullptr;
    if (m_poslogimpl)
    {
        m_poslogimpl->~COsLogImpl();
        free(m_poslogimpl);
        m_poslogimpl = nullptr;
    }
}

int COsLog::Printf(const char *a_szSource, int32_t a_lLine, int32_t a_lLevel, const char *a_szFormat, ...)
{
    va_list valist;
    va_start(valist, a_szFormat);
    int iResult = VPrintf(a_szSource, a_lLine, a_lLevel, a_szFormat, valist);
    va_end(valist);
    return iResult;
}

int COsLog::VPrintf(const char *a_szSource, int32_t a_lLine, int32_t a_lLevel, const char *a_szFormat,
                    va_list a_valist)
{
    COsLogImpl *p = m_poslogimpl;
    if (!p)
        return 0;
    // The caller's last error is the line's, taken before anything can change it.
    uint32_t ulLastError = OsPlatGetLastError();
    // A forced end of this thread waits until the line is written: it would otherwise
    // leave the system's own locks (the heap's, the file's) held by a thread that is gone.
    OsPlatThreadEnterLock();
    COsLogSlot *pslot = nullptr;
    if (!p->iDisabled.load() && PassGuard(p) && LevelPasses(p, a_lLevel, p->ulDebug.load()))
    {
        pslot = FindSlot(p, CurrentThreadId());
        COsLogFrame *pframe = EnterFrame(pslot, ulLastError, a_szSource, a_lLine);
        if (pframe)
        {
            va_list valist;
            va_copy(valist, a_valist);
            WriteReport(p, pslot, pframe, a_lLevel, a_szFormat, valist);
            va_end(valist);
            LeaveFrame(pslot, pframe);
        }
    }
    // Every fault is echoed: written, filtered out, disabled or without a slot.
    if (a_lLevel == OS_LOG_FAULT)
        Echo(p, pslot, a_szSource, a_lLine, a_szFormat);
    OsPlatThreadLeaveLock();
    return 0;
}

uint32_t COsLog::GetDebug()
{
    return m_poslogimpl ? m_poslogimpl->ulDebug.load() : 0;
}

void COsLog::SetDebug(uint32_t a_lDebug)
{
    if (m_poslogimpl)
        m_poslogimpl->ulDebug.store(a_lDebug);
}

void COsLog::Configure(const char *a_szFile, uint32_t a_lDebug, const char *a_szFilter, uint8_t *a_pbyState)
{
    COsLogImpl *p = m_poslogimpl;
    if (!p)
        return;
    s_iDebugDirPending.store(1);
    char szPath[OS_MAX_PATH];
    ReadPath(p, szPath);
    if (!a_szFile && !szPath[0])
    {
        p->iDisabled.store(1);
        return;
    }
    p->iDisabled.store(0);

    if (!a_szFile)
        p->iStartPending.store(0);
    else if (!p->iStartPending.load() && strcmp(a_szFile, szPath) != 0)
        p->iStartPending.store(1);

    uint32_t ulDebug = a_lDebug;
    if (p->iStartPending.load())
    {
        char szDebug[32] = "";
        GetEnv("VRN_DEBUG", "", sizeof(szDebug), szDebug);
        const char *pch = szDebug;
        while (*pch == ' ' || *pch == '\t')
            ++pch;
        uint32_t ulValue = 0;
        for (; *pch >= '0' && *pch <= '9'; ++pch)
            ulValue = ulValue * 10 + static_cast<uint32_t>(*pch - '0');
        ulDebug |= ulValue;
        // Before the configuration exists the stored length stays as it was.
        if (g_poscfg)
        {
            const char *szLength = OsCfgHookGet(OS_CFGVALUE_DISPLAYLENGTH);
            p->lDisplayLength.store(static_cast<int32_t>(strtol(szLength, nullptr, 0)));
        }
    }

    char szDebugFilter[OSLOG_FILTER] = "";
    if (a_szFilter)
    {
        char szCopy[OSLOG_FILTER];
        SStrCpy(szCopy, sizeof(szCopy), a_szFilter);
        char *szContext = nullptr;
        for (char *szWord = SStrTok(szCopy, " \t", &szContext); szWord; szWord = SStrTok(nullptr, " \t", &szContext))
        {
            char szUpper[OSLOG_FILTER];
            SStrCpy(szUpper, sizeof(szUpper), szWord);
            for (char *pch = szUpper; *pch; ++pch)
                *pch = static_cast<char>(toupper(static_cast<unsigned char>(*pch)));
            if (strcmp(szUpper, "TWAIN") == 0)
                SStrCat(szDebugFilter, sizeof(szDebugFilter), "vrndat twn_ db_cdbdatum ");
            else if (strcmp(szUpper, "WIRE") == 0)
                SStrCat(szDebugFilter, sizeof(szDebugFilter), "vrnhal vrnprot ");
            else if (strcmp(szUpper, "XML") == 0)
                SStrCat(szDebugFilter, sizeof(szDebugFilter), "twn_ctwngui img_cimgotter ");
            else
            {
                SStrCat(szDebugFilter, sizeof(szDebugFilter), szWord);
                SStrCat(szDebugFilter, sizeof(szDebugFilter), " ");
            }
        }
        size_t sizet = strlen(szDebugFilter);
        if (sizet > 0 && szDebugFilter[sizet - 1] == ' ')
            szDebugFilter[sizet - 1] = '\0';
        SStrLower(szDebugFilter, sizeof(szDebugFilter));
    }

    OsSyncSpinLock(&p->ulFilterLock);
    memcpy(p->szDebugFilter, szDebugFilter, sizeof(szDebugFilter));
    if (a_szFilter)
    {
        memcpy(p->szFilter, szDebugFilter, sizeof(szDebugFilter));
        SplitFilter(p);
    }
    else
    {
        // The words in force are kept, lower-cased in place; terminators separate
        // them, so the whole buffer is lowered character by character.
        for (size_t ii = 0; ii < sizeof(p->szFilter); ++ii)
            SStrLower(p->szFilter + ii, 1);
    }
    OsSyncSpinUnlock(&p->ulFilterLock);

    p->ulRequestedDebug = ulDebug;
    if (ulDebug & OS_LOGDEBUG_DUMP)
    {
        p->iDumpRequest.store(1);
        if (g_poscfg)
            OsCfgHookDump(nullptr);
        ulDebug &= ~OS_LOGDEBUG_DUMP;
    }
    if (ulDebug & OS_LOGDEBUG_APPEND)
    {
        p->iAppend.store(1);
        ulDebug &= ~OS_LOGDEBUG_APPEND;
    }
    if (ulDebug & OS_LOGDEBUG_LEVEL32)
    {
        p->iLevel32.store(1);
        ulDebug &= ~OS_LOGDEBUG_LEVEL32;
    }
    p->ulDebug.store(ulDebug);

    if (a_szFile)
    {
        // The caller's text as given: no normalisation here.
        char szNew[OS_MAX_PATH] = "";
        if (!ExpandVariable(a_szFile, szNew, false))
            SStrCpy(szNew, sizeof(szNew), a_szFile);
        StorePath(p, szNew);
    }
    if (a_pbyState)
        p->pbyState.store(a_pbyState);
}

void COsLog::GetFileName(char *a_szBuffer, int a_sizetBuffer)
{
    if (!m_poslogimpl || !a_szBuffer || a_sizetBuffer <= 0)
        return;
    char szPath[OS_MAX_PATH];
    ReadPath(m_poslogimpl, szPath);
    OsFileCopyPath(a_szBuffer, static_cast<size_t>(a_sizetBuffer), szPath);
}

EOSSTS COsLog::QueryFileName(char *a_szBuffer, int a_sizetBuffer)
{
    if (!m_poslogimpl)
        return OS_STS_FAILURE;
    char szPath[OS_MAX_PATH];
    ReadPath(m_poslogimpl, szPath);
    size_t sizetPath = strlen(szPath);
    if (!a_szBuffer || a_sizetBuffer <= 0 || static_cast<size_t>(a_sizetBuffer) < sizetPath + 1)
        return OS_STS_BADARG;
    memcpy(a_szBuffer, szPath, sizetPath + 1);
    return OS_STS_SUCCESS;
}

void COsLog::Flush()
{
    if (!m_poslogimpl)
        return;
    char szPath[OS_MAX_PATH];
    ReadPath(m_poslogimpl, szPath);
    if (!szPath[0])
        return;
    OSPLATLOGFILE hfile = OsPlatLogOpen(szPath);
    if (hfile != OSPLATLOG_NOFILE)
    {
        OsPlatLogFlush(hfile);
        OsPlatLogClose(hfile);
    }
}

void COsLog::SetStatePointer(uint8_t *a_pbyState)
{
    if (m_poslogimpl)
        m_poslogimpl->pbyState.store(a_pbyState ? a_pbyState : &m_poslogimpl->byNoState);
}

void COsLog::SetStatePointerRaw(uint8_t *a_pbyState)
{
    if (m_poslogimpl)
        m_poslogimpl->pbyState.store(a_pbyState);
}

int COsLog::GetState()
{
    if (!m_poslogimpl)
        return 0;
    uint8_t *pbyState = m_poslogimpl->pbyState.load();
    return pbyState ? OsSyncLoadRelaxed(pbyState) : 1;
}

int COsLog::GetKnownState()
{
    if (!m_poslogimpl)
        return 0;
    uint8_t *pbyState = m_poslogimpl->pbyState.load();
    if (!pbyState)
        return 0;
    uint8_t byState = OsSyncLoadRelaxed(pbyState);
    if (byState == OSLOG_NOSTATE)
        return 0;
    return byState == 0 ? 1 : byState;
}

int COsLog::GetDumpRequest()
{
    return m_poslogimpl ? m_poslogimpl->iDumpRequest.load() : 0;
}

int COsLog::GetLevel32()
{
    return m_poslogimpl ? m_poslogimpl->iLevel32.load() : 0;
}

int COsLog::GetDisplayLength()
{
    return m_poslogimpl ? m_poslogimpl->lDisplayLength.load() : 0;
}
