// The header records of a log file: the start line, the machine, the operating system,
// the hosting library, the filter module and the TWAIN identities.
#include "os_coslog_impl.h"

#include "os_coscfg_identify.h"
#include "os_coslocale.h"
#include "os_cosstring.h"
#include "os_cossync.h"
#include "osplat.h"

#include <cstdarg>
#include <cstring>

namespace
{

// Formats one record behind its prefix into the frame's line buffer and appends it;
// the caller holds the write lock.
void WriteRecord(COsLogImpl *a_poslogimpl, COsLogSlot *a_pslot, COsLogFrame *a_pframe, const char *a_szFormat, ...)
{
    // The prefix goes first, numbered with the current sequence and showing the attached state.
    // The record's text follows it in the rest of the buffer: with a 40-character prefix and a
    // 4096-byte buffer, the text gets 4056 bytes.
    char *szLine = a_pframe->szLine;
    size_t sizetPrefix =
        OsLogFormatPrefix(a_pslot, a_pframe, a_poslogimpl->lSequence.load(), OsLogState(a_poslogimpl), szLine);
    va_list valist;
    va_start(valist, a_szFormat);
    SStrVprintf(szLine + sizetPrefix, a_pframe->sizetBuffer - sizetPrefix, a_szFormat, valist);
    va_end(valist);
    // The length is capped at sizetBuffer - 1, so the copy below moves at most sizetBuffer bytes,
    // terminator included, even when the formatter cut the text.
    size_t sizetLine = strnlen(szLine, a_pframe->sizetBuffer - 1);
    memcpy(a_pframe->szOutput, szLine, sizetLine + 1);
    // The copy in szOutput is what gets appended. The flush argument is false, so a header record
    // is not flushed to disk by this call.
    OsLogAppendLocked(a_poslogimpl, a_pframe, a_pframe->szOutput, sizetLine, false);
}

// Writes one identity as a single record labelled with a_szKind. The numbers are cast to int for
// %d and the supported groups to unsigned for %x, so the arguments match the format on every
// platform.
void WriteIdentity(COsLogImpl *a_poslogimpl, COsLogSlot *a_pslot, COsLogFrame *a_pframe, const char *a_szKind,
                   const COsLogIdentity &a_identity)
{
    WriteRecord(a_poslogimpl, a_pslot, a_pframe,
                "### %s <Mnft:'%s'  Prdfm:'%s'  Prdnm:'%s'  v%d.%d  Lang:%d  Ctry:%d  Info:'%s'  TWAIN:%d.%d  "
                "Grps:0x%x>\r\n",
                a_szKind, a_identity.szManufacturer, a_identity.szProductFamily, a_identity.szProductName,
                static_cast<int>(a_identity.lVersionMajor), static_cast<int>(a_identity.lVersionMinor),
                static_cast<int>(a_identity.lLanguage), static_cast<int>(a_identity.lCountry),
                a_identity.szVersionInfo, static_cast<int>(a_identity.lProtocolMajor),
                static_cast<int>(a_identity.lProtocolMinor), static_cast<unsigned>(a_identity.ulSupportedGroups));
}

// A null source is copied as an empty text. When the locale object exists the text is converted
// from multibyte, otherwise copied as it is; either way the copy is bounded by OSLOG_IDTEXT.
void CopyIdentityText(char *a_szDest, const char *a_szSrc)
{
    if (g_poslocale)
        g_poslocale->CopyStringFromMultibyte(a_szDest, OSLOG_IDTEXT, a_szSrc ? a_szSrc : "");
    else
        SStrCpy(a_szDest, OSLOG_IDTEXT, a_szSrc ? a_szSrc : "");
}

// Stores an identity: the texts are converted outside the write lock (a cut is
// reported), then the record is replaced under it and marked as not written.
void SetIdentity(COsLogImpl *a_poslogimpl, bool a_bApp, const char *a_szManufacturer,
                 const char *a_szProductFamily, const char *a_szProductName, int32_t a_lVersionMajor,
                 int32_t a_lVersionMinor, int32_t a_lLanguage, int32_t a_lCountry, const char *a_szVersionInfo,
                 int32_t a_lProtocolMajor, int32_t a_lProtocolMinor, uint32_t a_ulSupportedGroups)
{
    // The record is built on the stack and zero-filled. This lets the conversions, which may
    // report a cut, run before the write lock is taken; a report made under that lock would only
    // be echoed.
    COsLogIdentity identity;
    memset(&identity, 0, sizeof(identity));
    CopyIdentityText(identity.szManufacturer, a_szManufacturer);
    CopyIdentityText(identity.szProductFamily, a_szProductFamily);
    CopyIdentityText(identity.szProductName, a_szProductName);
    CopyIdentityText(identity.szVersionInfo, a_szVersionInfo);
    identity.lVersionMajor = a_lVersionMajor;
    identity.lVersionMinor = a_lVersionMinor;
    identity.lLanguage = a_lLanguage;
    identity.lCountry = a_lCountry;
    identity.lProtocolMajor = a_lProtocolMajor;
    identity.lProtocolMinor = a_lProtocolMinor;
    identity.ulSupportedGroups = a_ulSupportedGroups;

    // Under the write lock a header pass never sees a half-replaced record. Setting the written
    // flag to 0 makes the next header pass write the record again.
    OsSyncSpinLock(&a_poslogimpl->ulWriteLock);
    if (a_bApp)
    {
        a_poslogimpl->appidentity = identity;
        a_poslogimpl->iAppWritten.store(0);
    }
    else
    {
        a_poslogimpl->dsidentity = identity;
        a_poslogimpl->iDsWritten.store(0);
    }
    OsSyncSpinUnlock(&a_poslogimpl->ulWriteLock);
}

// Fills each non-null output and leaves the others alone. The text outputs point into the log's
// record, so a later Set changes what they show.
void GetIdentity(const COsLogIdentity &a_identity, const char **a_pszManufacturer, const char **a_pszProductFamily,
                 const char **a_pszProductName, int32_t *a_plVersionMajor, int32_t *a_plVersionMinor,
                 int32_t *a_plLanguage, int32_t *a_plCountry, const char **a_pszVersionInfo,
                 int32_t *a_plProtocolMajor, int32_t *a_plProtocolMinor, uint32_t *a_pulSupportedGroups)
{
    if (a_pszManufacturer)
        *a_pszManufacturer = a_identity.szManufacturer;
    if (a_pszProductFamily)
        *a_pszProductFamily = a_identity.szProductFamily;
    if (a_pszProductName)
        *a_pszProductName = a_identity.szProductName;
    if (a_plVersionMajor)
        *a_plVersionMajor = a_identity.lVersionMajor;
    if (a_plVersionMinor)
        *a_plVersionMinor = a_identity.lVersionMinor;
    if (a_plLanguage)
        *a_plLanguage = a_identity.lLanguage;
    if (a_plCountry)
        *a_plCountry = a_identity.lCountry;
    if (a_pszVersionInfo)
        *a_pszVersionInfo = a_identity.szVersionInfo;
    if (a_plProtocolMajor)
        *a_plProtocolMajor = a_identity.lProtocolMajor;
    if (a_plProtocolMinor)
        *a_plProtocolMinor = a_identity.lProtocolMinor;
    if (a_pulSupportedGroups)
        *a_pulSupportedGroups = a_identity.ulSupportedGroups;
}

// Declared ahead because OsLogWriteHeader, outside this namespace, calls it before its definition
// further down.
void WriteHeaderRecords(COsLogImpl *a_poslogimpl, COsLogSlot *a_pslot, COsLogFrame *a_pframe);

} // namespace

// The system, module and filter records become pending again. Both identities are cleared and
// marked as written, so neither is written until a Set stores one. The start-line flag is left as
// it is.
void OsLogResetHeader(COsLogImpl *a_poslogimpl)
{
    a_poslogimpl->iSystemWritten.store(0);
    a_poslogimpl->iDllWritten.store(0);
    a_poslogimpl->iFilterInfoWritten.store(0);
    memset(&a_poslogimpl->dsidentity, 0, sizeof(a_poslogimpl->dsidentity));
    memset(&a_poslogimpl->appidentity, 0, sizeof(a_poslogimpl->appidentity));
    a_poslogimpl->iDsWritten.store(1);
    a_poslogimpl->iAppWritten.store(1);
}

void OsLogWriteHeader(COsLogImpl *a_poslogimpl, COsLogSlot *a_pslot, COsLogFrame *a_pframe)
{
    // A report made while this thread gathers the records goes on without them.
    if (a_pslot->iInHeader)
        return;
    a_pslot->iInHeader = 1;
    // One thread at a time: the identification queries are not made for several
    // threads, and the records stay together at the top of the file.
    OsSyncSpinLock(&a_poslogimpl->ulHeaderLock);
    WriteHeaderRecords(a_poslogimpl, a_pslot, a_pframe);
    OsSyncSpinUnlock(&a_poslogimpl->ulHeaderLock);
    a_pslot->iInHeader = 0;
}

namespace
{

// The start line, when one is pending: the file begins anew (unless appending) and
// the numbers start at 0.
void WriteStartLine(COsLogImpl *a_poslogimpl, COsLogSlot *a_pslot, COsLogFrame *a_pframe)
{
    // Checking and clearing the pending flag under the write lock means that, of several threads
    // reaching this step, only the first writes the start line.
    COsLogImpl *p = a_poslogimpl;
    OsLogLockWrite(p, a_pslot);
    if (p->iStartPending.load())
    {
        p->iStartPending.store(0);
        // The sequence is reset before the record is formatted, so the start line's prefix shows
        // 0. The time shown is the current report's time, and the flags shown are the requested
        // ones, not those in force.
        p->lSequence = 0;
        if (!p->iAppend.load())
            OsPlatLogTruncate(a_pframe->hfile);
        const OsTimeRecord &t = a_pframe->timerecord;
        WriteRecord(p, a_pslot, a_pframe,
                    "(%04.04d/%02.02d/%02.02d %02.02d:%02.02d:%02.02d.%03.03d) Debug=%d DebugFilter=<%s>\r\n", t.wYear,
                    t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
                    static_cast<int>(p->ulRequestedDebug), p->szDebugFilter);
    }
    OsLogUnlockWrite(p, a_pslot);
}

void WriteHeaderRecords(COsLogImpl *a_poslogimpl, COsLogSlot *a_pslot, COsLogFrame *a_pframe)
{
    COsLogImpl *p = a_poslogimpl;

    // The start line comes first, so that what the queries below report (the
    // identification runs at the first of them) is written after it, in order.
    WriteStartLine(p, a_pslot, a_pframe);

    // The machine's figures are gathered outside the write lock: the queries may
    // report, and a report needs the lock.
    bool bSystem = !p->iSystemWritten.load();
    // These stay 0 when the system records are already written, and then they are not used.
    int32_t lMhz = 0;
    int64_t allMemory[5] = {0, 0, 0, 0, 0};
    if (bSystem)
    {
        OsPlatSysGetInfo(&a_pslot->sysinfo);
        OsPlatSysGetVersion(&a_pslot->sysversion);
        lMhz = OsCfgQueryInt(OS_CFGSYSTEM_CPUMHZ, 0);
        allMemory[0] = OsCfgQueryInt64(OS_CFGSYSTEM_TOTALPHYS, 0);
        allMemory[1] = OsCfgQueryInt64(OS_CFGSYSTEM_AVAILPHYS, 0);
        allMemory[2] = OsCfgQueryInt64(OS_CFGSYSTEM_TOTALVIRTUAL, 0);
        allMemory[3] = OsCfgQueryInt64(OS_CFGSYSTEM_AVAILVIRTUAL, 0);
        allMemory[4] = OsCfgQueryInt64(OS_CFGSYSTEM_MEMORYLOAD, 0);
    }
    // The global handle is read once, so the check and the name query use the same handle. A null
    // handle means no dllInfo record.
    void *hmoduleDll = g_hmoduledll;
    bool bDll = hmoduleDll && !p->iDllWritten.load();
    char szDll[OS_MAX_PATH] = "";
    uint32_t ulMs = 0, ulLs = 0;
    if (bDll)
    {
        OsPlatGetModuleFileName(hmoduleDll, szDll, sizeof(szDll));
        // The version block is kept in the slot's scratch space. ulMs and ulLs stay 0 when the
        // file has no version resource.
        OsPlatLogFileVersion(szDll, a_pslot->abyVersionBlock, sizeof(a_pslot->abyVersionBlock), &ulMs, &ulLs);
    }
    void *hmoduleFilter = g_hmodulefilter;
    bool bFilter = hmoduleFilter && !p->iFilterInfoWritten.load();
    char szFilter[OS_MAX_PATH] = "";
    if (bFilter)
        OsPlatGetModuleFileName(hmoduleFilter, szFilter, sizeof(szFilter));

    // Checked again under the lock: another thread may have written them meanwhile.
    OsLogLockWrite(p, a_pslot);
    // Both conditions are needed: bSystem says this thread gathered the figures, and the flag says
    // no other thread wrote the records while this one was unlocked.
    if (bSystem && !p->iSystemWritten.load())
    {
        const OsPlatSysInfo &si = a_pslot->sysinfo;
        // The sequence is raised before each numbered record so its prefix shows the new number.
        // systemInfo and osInfo take one number each; dllInfo and filterInfo raise nothing and
        // repeat the number of the record before them.
        p->lSequence++;
        WriteRecord(p, a_pslot, a_pframe,
                    "### systemInfo <arch:%d ps:%d pmask:0x%08.8x ncpu:%d cputype:%d cpulevel:%d cpurev:%d spd:~%d "
                    "pmem:%lld/%lld vmem:%lld/%lld memload:%d>\r\n",
                    static_cast<int>(si.ulArchitecture), static_cast<int>(si.ulPageSize),
                    static_cast<unsigned>(si.ullActiveProcessorMask), static_cast<int>(si.ulProcessors),
                    static_cast<int>(si.ulProcessorType), static_cast<int>(si.ulProcessorLevel),
                    static_cast<int>(si.ulProcessorRevision), static_cast<int>(lMhz),
                    static_cast<long long>(allMemory[0]), static_cast<long long>(allMemory[1]),
                    static_cast<long long>(allMemory[2]), static_cast<long long>(allMemory[3]),
                    static_cast<int>(allMemory[4]));
        // The flag is set between the two records, but both are written in one hold of the write
        // lock, so no other thread can come between them.
        p->iSystemWritten.store(1);
        const OsPlatSysVersion &v = a_pslot->sysversion;
        p->lSequence++;
        WriteRecord(p, a_pslot, a_pframe, "### osInfo <Major:%d Minor:%d Build:%d/0x%08.8x Platform:%d Info:[%s]>\r\n",
                    static_cast<int>(v.ulMajor), static_cast<int>(v.ulMinor), static_cast<int>(v.ulBuild),
                    static_cast<unsigned>(v.ulBuild), static_cast<int>(v.ulPlatform), v.szServicePack);
    }
    if (bDll && !p->iDllWritten.load())
    {
        // Without a version resource the version reads 0.0.0.0.
        p->iDllWritten.store(1);
        // Each 32-bit half holds two 16-bit parts, high part first. For example, ulMs 0x00030002
        // and ulLs 0x00010000 print as 3.2.1.0.
        WriteRecord(p, a_pslot, a_pframe, "### dllInfo <%s> %d.%d.%d.%d\r\n", szDll, static_cast<int>(ulMs >> 16),
                    static_cast<int>(ulMs & 0xffff), static_cast<int>(ulLs >> 16), static_cast<int>(ulLs & 0xffff));
    }
    if (bFilter && !p->iFilterInfoWritten.load())
    {
        p->iFilterInfoWritten.store(1);
        WriteRecord(p, a_pslot, a_pframe, "### filterInfo <%s>\r\n", szFilter);
    }
    // While the stored product family is empty the record is skipped and its flag stays 0. This
    // holds for the cleared record a reset leaves, since the reset marks it as written.
    if (!p->iDsWritten.load() && p->dsidentity.szProductFamily[0])
    {
        p->lSequence++;
        p->iDsWritten.store(1);
        WriteIdentity(p, a_pslot, a_pframe, "dsIdentity", p->dsidentity);
    }
    // 9 stands for no known state.
    uint8_t *pbyState = p->pbyState.load();
    // With no byte attached the state reads 0, which keeps the application record pending.
    uint8_t byState = pbyState ? OsSyncLoadRelaxed(pbyState) : 0;
    // The application identity is written only once the state is above 2 and is not the built-in
    // 9. With state 3 it is written; with 2 or 9 it stays pending for a later header pass.
    if (!p->iAppWritten.load() && byState > 2 && byState != OSLOG_NOSTATE)
    {
        p->lSequence++;
        p->iAppWritten.store(1);
        WriteIdentity(p, a_pslot, a_pframe, "appIdentity", p->appidentity);
    }
    OsLogUnlockWrite(p, a_pslot);
}

} // namespace

// Does nothing when the log has no record.
void COsLog::SetDsIdentity(const char *a_szManufacturer, const char *a_szProductFamily, const char *a_szProductName,
                           int32_t a_lVersionMajor, int32_t a_lVersionMinor, int32_t a_lLanguage, int32_t a_lCountry,
                           const char *a_szVersionInfo, int32_t a_lProtocolMajor, int32_t a_lProtocolMinor,
                           uint32_t a_ulSupportedGroups)
{
    if (m_poslogimpl)
        SetIdentity(m_poslogimpl, false, a_szManufacturer, a_szProductFamily, a_szProductName, a_lVersionMajor,
                    a_lVersionMinor, a_lLanguage, a_lCountry, a_szVersionInfo, a_lProtocolMajor, a_lProtocolMinor,
                    a_ulSupportedGroups);
}

// Without a record the outputs are left as the caller set them.
void COsLog::GetDsIdentity(const char **a_pszManufacturer, const char **a_pszProductFamily,
                           const char **a_pszProductName, int32_t *a_plVersionMajor, int32_t *a_plVersionMinor,
                           int32_t *a_plLanguage, int32_t *a_plCountry, const char **a_pszVersionInfo,
                           int32_t *a_plProtocolMajor, int32_t *a_plProtocolMinor, uint32_t *a_pulSupportedGroups)
{
    if (m_poslogimpl)
        GetIdentity(m_poslogimpl->dsidentity, a_pszManufacturer, a_pszProductFamily, a_pszProductName,
                    a_plVersionMajor, a_plVersionMinor, a_plLanguage, a_plCountry, a_pszVersionInfo,
                    a_plProtocolMajor, a_plProtocolMinor, a_pulSupportedGroups);
}

// Does nothing when the log has no record. The stored identity waits for the state condition of
// the header pass before it is written.
void COsLog::SetAppIdentity(const char *a_szManufacturer, const char *a_szProductFamily, const char *a_szProductName,
                            int32_t a_lVersionMajor, int32_t a_lVersionMinor, int32_t a_lLanguage, int32_t a_lCountry,
                            const char *a_szVersionInfo, int32_t a_lProtocolMajor, int32_t a_lProtocolMinor,
                            uint32_t a_ulSupportedGroups)
{
    if (m_poslogimpl)
        SetIdentity(m_poslogimpl, true, a_szManufacturer, a_szProductFamily, a_szProductName, a_lVersionMajor,
                    a_lVersionMinor, a_lLanguage, a_lCountry, a_szVersionInfo, a_lProtocolMajor, a_lProtocolMinor,
                    a_ulSupportedGroups);
}

// Without a record the outputs are left as the caller set them, so callers should initialise them.
void COsLog::GetAppIdentity(const char **a_pszManufacturer, const char **a_pszProductFamily,
                            const char **a_pszProductName, int32_t *a_plVersionMajor, int32_t *a_plVersionMinor,
                            int32_t *a_plLanguage, int32_t *a_plCountry, const char **a_pszVersionInfo,
                            int32_t *a_plProtocolMajor, int32_t *a_plProtocolMinor, uint32_t *a_pulSupportedGroups)
{
    if (m_poslogimpl)
        GetIdentity(m_poslogimpl->appidentity, a_pszManufacturer, a_pszProductFamily, a_pszProductName,
                    a_plVersionMajor, a_plVersionMinor, a_plLanguage, a_plCountry, a_pszVersionInfo,
                    a_plProtocolMajor, a_plProtocolMinor, a_pulSupportedGroups);
}
