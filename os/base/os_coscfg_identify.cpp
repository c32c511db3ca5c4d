// Operating-system and processor identification.
#include "os_coscfg_identify.h"
#include "os_cosenv.h"
#include "os_cosstring.h"
#include "osplat.h"

#include <cstring>

// Identifies the running Windows release, the processors and the memory status into one static
// record, and answers selector-code queries from it. OsCfgIdentify fills the record in this order:
// release name and code through OsCfgNameRelease, then one processor record per affinity-mask bit
// through OsCfgFillProcessor and CPUID, then each record's speed from the registry, then memory
// through OsCfgRefreshMemory. Every public query first calls EnsureIdentified, which runs
// OsCfgIdentify while the processor count is still 0. Integer queries funnel into QueryInt32, and
// per-processor codes are bounds-checked through Processor before any field is read.
static const char s_szOsSource[] = ".\\os_coscfg.cpp";

namespace
{

OsCfgSystemInfo s_oscfgsysteminfo;
// Formatted with the processor number and passed to OsCfgReadRegistry, which splits at the last
// backslash: for processor 3 it reads value ~MHz of sub-key ...\CentralProcessor\3.
const char s_szSpeedKey[] = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\%d\\~MHz";
// The format in use; OsCfgTestSetSpeedKey repoints it, and null puts back s_szSpeedKey.
const char *s_szSpeedKeyFormat = s_szSpeedKey;
// The processor (affinity bit) each record describes, for its speed.
int32_t s_alProcessorNumber[OS_CFG_MAXPROCESSORS];

// Byte index of a kept CPUID leaf-1 EDX bit; bits 10, 20 and 29-31 are not kept.
int FeatureIndex(int a_iBit)
{
    // Skipping bits 10 and 20 shifts the later bits down: bit 23 maps to 21, bit 25 to 23, bit 26
    // to 24 and bit 28 to 26, the last of the 27 feature bytes.
    if (a_iBit >= 0 && a_iBit <= 9)
        return a_iBit;
    if (a_iBit >= 11 && a_iBit <= 19)
        return a_iBit - 1;
    if (a_iBit >= 21 && a_iBit <= 28)
        return a_iBit - 2;
    return -1;
}

void CopyRegister(char *a_szDest, uint32_t a_ulRegister)
{
    // Stores the register lowest byte first, so registers laid end to end give the characters in
    // the order CPUID returns them; no terminator is written.
    for (int ii = 0; ii < 4; ++ii)
        a_szDest[ii] = static_cast<char>((a_ulRegister >> (8 * ii)) & 0xff);
}

void EnsureIdentified()
{
    // The processor count doubles as the identified mark: it is 0 before the first identification
    // and after OsCfgTestSetSpeedKey, and if the system reports 0 processors each query identifies
    // again.
    if (s_oscfgsysteminfo.lProcessorCount == 0)
        OsCfgIdentify();
}

bool IsProcessorCode(EOSCFGSYSTEM a_eoscfgsystem)
{
    // These codes are answered from a processor record and so need a valid processor number; every
    // other code ignores a_lProcessor.
    switch (a_eoscfgsystem)
    {
    case OS_CFGSYSTEM_CPUL2CACHE:
    case OS_CFGSYSTEM_CPUFAMILY:
    case OS_CFGSYSTEM_CPUFPU:
    case OS_CFGSYSTEM_CPUMMX:
    case OS_CFGSYSTEM_CPUSSE:
    case OS_CFGSYSTEM_CPUSSE2:
    case OS_CFGSYSTEM_RESERVED19:
    case OS_CFGSYSTEM_CPUMODEL:
    case OS_CFGSYSTEM_CPUMHZ:
    case OS_CFGSYSTEM_CPUBRAND:
    case OS_CFGSYSTEM_CPUSTEPPING:
    case OS_CFGSYSTEM_CPUVENDOR:
        return true;
    default:
        return false;
    }
}

// The record of processor n; null (reported) when n names no filled record, so a
// caller's bad number never reads outside the table.
const OsCfgProcessor *Processor(int32_t a_lProcessor)
{
    if (a_lProcessor < 0 || a_lProcessor >= s_oscfgsysteminfo.lProcessorRecords)
    {
        OS_REPORT(OS_LOG_FAULT, "bad processor...%d", static_cast<int>(a_lProcessor));
        return nullptr;
    }
    return &s_oscfgsysteminfo.aoscfgprocessor[a_lProcessor];
}

uint8_t Feature(const OsCfgProcessor *a_poscfgprocessor, int a_iBit)
{
    // The callers shown pass only kept bits (0, 23, 25, 26), so FeatureIndex gives a real slot
    // here.
    return a_poscfgprocessor->abyFeature[FeatureIndex(a_iBit)];
}

// The 32-bit fields; false for a code that has none.
bool QueryInt32(EOSCFGSYSTEM a_eoscfgsystem, int32_t a_lProcessor, int32_t *a_plValue)
{
    *a_plValue = 0;
    // Stays null for system-wide codes; their cases below never dereference it.
    const OsCfgProcessor *poscfgprocessor = nullptr;
    if (IsProcessorCode(a_eoscfgsystem))
    {
        poscfgprocessor = Processor(a_lProcessor);
        // Processor has already reported the bad number, and returning true with 0 keeps the
        // caller from also reporting the code as unsupported. So CPUBRAND asked as an integer
        // reports bad processor for a bad number but Unsupported for a good one.
        if (!poscfgprocessor)
            return true;
    }
    switch (a_eoscfgsystem)
    {
    case OS_CFGSYSTEM_RESERVED4: *a_plValue = s_oscfgsysteminfo.lReserved4; return true;
    case OS_CFGSYSTEM_RESERVED5: *a_plValue = s_oscfgsysteminfo.lReserved5; return true;
    case OS_CFGSYSTEM_IDENTIFIED: *a_plValue = s_oscfgsysteminfo.lIdentified; return true;
    case OS_CFGSYSTEM_OSCODE: *a_plValue = s_oscfgsysteminfo.lOsCode; return true;
    // The load as last refreshed; only OsCfgQueryInt64 re-reads it before answering.
    case OS_CFGSYSTEM_MEMORYLOAD: *a_plValue = static_cast<int32_t>(s_oscfgsysteminfo.ulMemoryLoad); return true;
    case OS_CFGSYSTEM_CPUCOUNT: *a_plValue = s_oscfgsysteminfo.lProcessorCount; return true;
    case OS_CFGSYSTEM_CPUL2CACHE: *a_plValue = poscfgprocessor->lL2Cache; return true;
    case OS_CFGSYSTEM_CPUFAMILY: *a_plValue = poscfgprocessor->lFamily; return true;
    // Feature codes are read by CPUID leaf-1 EDX bit number: FPU is bit 0, MMX bit 23, SSE bit 25,
    // SSE2 bit 26.
    case OS_CFGSYSTEM_CPUFPU: *a_plValue = Feature(poscfgprocessor, 0); return true;
    case OS_CFGSYSTEM_CPUMMX: *a_plValue = Feature(poscfgprocessor, 23); return true;
    case OS_CFGSYSTEM_CPUSSE: *a_plValue = Feature(poscfgprocessor, 25); return true;
    case OS_CFGSYSTEM_CPUSSE2: *a_plValue = Feature(poscfgprocessor, 26); return true;
    case OS_CFGSYSTEM_RESERVED19: *a_plValue = poscfgprocessor->lReserved; return true;
    case OS_CFGSYSTEM_CPUMODEL: *a_plValue = poscfgprocessor->lModel; return true;
    case OS_CFGSYSTEM_CPUMHZ: *a_plValue = poscfgprocessor->lSpeed; return true;
    case OS_CFGSYSTEM_CPUSTEPPING: *a_plValue = poscfgprocessor->lStepping; return true;
    // String codes and the 64-bit-only memory sizes land here, and the caller reports them.
    default: return false;
    }
}

void ReportUnsupported(EOSCFGSYSTEM a_eoscfgsystem)
{
    OS_REPORT(OS_LOG_FAULT, "Unsupported...%d", static_cast<int>(a_eoscfgsystem));
}

} // namespace

void OsCfgNameRelease(uint32_t a_ulPlatform, uint32_t a_ulMajor, uint32_t a_ulMinor, char *a_szName,
                      size_t a_sizetName, int32_t *a_plCode)
{
    // Any platform but NT gets OS_CFGOS_OTHER and a numbered name: version 4.10 gives "WinXX0410".
    if (a_ulPlatform != OSPLAT_SYS_PLATFORM_NT)
    {
        *a_plCode = OS_CFGOS_OTHER;
        SStrPrintf(a_szName, a_sizetName, "WinXX%02d%02d", static_cast<int>(a_ulMajor), static_cast<int>(a_ulMinor));
        return;
    }
    switch (a_ulMajor)
    {
    case 4:
        *a_plCode = OS_CFGOS_NT4;
        SStrCpy(a_szName, a_sizetName, "WinNT");
        break;
    case 5:
        *a_plCode = a_ulMinor == 0 ? OS_CFGOS_WIN2K : OS_CFGOS_WINXP;
        SStrCpy(a_szName, a_sizetName, a_ulMinor == 0 ? "Win2K" : "WinXP");
        break;
    case 6:
        *a_plCode = OS_CFGOS_WINVISTA;
        SStrCpy(a_szName, a_sizetName, "WinVista");
        break;
    // Unlisted NT majors keep their numbers: 10.0 gives "WinNT1000".
    default:
        *a_plCode = OS_CFGOS_OTHER;
        SStrPrintf(a_szName, a_sizetName, "WinNT%02d%02d", static_cast<int>(a_ulMajor), static_cast<int>(a_ulMinor));
        break;
    }
}

void OsCfgFillProcessor(OsCfgProcessor *a_poscfgprocessor, int32_t a_lIndex, OsCfgCpuidFn a_pfnCpuid)
{
    // Zeroing first leaves every unanswered field 0 and keeps the vendor and brand texts
    // terminated. The speed starts at -1 for unknown because CPUID gives none.
    memset(a_poscfgprocessor, 0, sizeof(*a_poscfgprocessor));
    a_poscfgprocessor->lIndex = a_lIndex;
    a_poscfgprocessor->lSpeed = -1;

    uint32_t aulRegs[4];
    if (!a_pfnCpuid(0, aulRegs))
        return;
    // Leaf 0 gives the highest basic leaf in EAX and the 12 vendor characters in EBX, EDX, ECX
    // order; the zeroing above terminates them.
    uint32_t ulMaxBasic = aulRegs[0];
    CopyRegister(a_poscfgprocessor->szVendor, aulRegs[1]);
    CopyRegister(a_poscfgprocessor->szVendor + 4, aulRegs[3]);
    CopyRegister(a_poscfgprocessor->szVendor + 8, aulRegs[2]);

    if (ulMaxBasic >= 1 && a_pfnCpuid(1, aulRegs))
    {
        // Leaf 1 EAX packs stepping in bits 0-3, model in 4-7 and family in 8-11: EAX 0x6F2 gives
        // stepping 2, model 15, family 6. The extended model and family bits are not kept.
        a_poscfgprocessor->lStepping = static_cast<int32_t>(aulRegs[0] & 0xf);
        a_poscfgprocessor->lModel = static_cast<int32_t>((aulRegs[0] >> 4) & 0xf);
        a_poscfgprocessor->lFamily = static_cast<int32_t>((aulRegs[0] >> 8) & 0xf);
        // Each kept EDX bit becomes a 0 or 1 byte at its FeatureIndex slot; bits 10, 20 and 29-31
        // are skipped.
        for (int iBit = 0; iBit < 32; ++iBit)
        {
            int iIndex = FeatureIndex(iBit);
            if (iIndex >= 0)
                a_poscfgprocessor->abyFeature[iIndex] = static_cast<uint8_t>((aulRegs[3] >> iBit) & 1);
        }
    }

    // Only the extended leaves that are kept are asked for; a bogus highest leaf
    // cannot make this loop long.
    if (!a_pfnCpuid(0x80000000u, aulRegs))
        return;
    uint32_t ulMaxExtended = aulRegs[0];
    // A value below 0x80000000 means there are no extended leaves, so the record keeps vendor,
    // numbers and features but gets no brand or L2 size.
    if (ulMaxExtended < 0x80000000u)
        return;
    // Leaves 0x80000002 to 0x80000004 each give 16 brand bytes from EAX, EBX, ECX and EDX, placed
    // at offsets 0, 16 and 32. A leaf past the highest, or a failing call, leaves the rest zero.
    for (uint32_t ulLeaf = 0x80000002u; ulLeaf <= 0x80000004u && ulLeaf <= ulMaxExtended; ++ulLeaf)
    {
        if (!a_pfnCpuid(ulLeaf, aulRegs))
            break;
        char *szPart = a_poscfgprocessor->szBrand + 16 * (ulLeaf - 0x80000002u);
        for (int ii = 0; ii < 4; ++ii)
            CopyRegister(szPart + 4 * ii, aulRegs[ii]);
    }
    // Terminates the 48 brand bytes even when all three leaves filled them.
    a_poscfgprocessor->szBrand[48] = 0;
    // Leaf 0x80000006 ECX bits 16-31 hold the L2 size in KB.
    if (ulMaxExtended >= 0x80000006u && a_pfnCpuid(0x80000006u, aulRegs))
        a_poscfgprocessor->lL2Cache = static_cast<int32_t>(aulRegs[2] >> 16);

    // Leading blanks are removed by moving the text, terminator included, to the front: three
    // blanks before "Abc" leave "Abc".
    size_t sizetBlanks = 0;
    while (a_poscfgprocessor->szBrand[sizetBlanks] == ' ')
        ++sizetBlanks;
    if (sizetBlanks)
        memmove(a_poscfgprocessor->szBrand, a_poscfgprocessor->szBrand + sizetBlanks,
                strlen(a_poscfgprocessor->szBrand + sizetBlanks) + 1);
}

void OsCfgIdentify()
{
    OsCfgSystemInfo *posinfo = &s_oscfgsysteminfo;

    OsPlatSysVersion osplatsysversion;
    OsPlatSysGetVersion(&osplatsysversion);
    // Major and minor at two digits each: 5.1 gives "0501".
    SStrPrintf(posinfo->szVersion, sizeof(posinfo->szVersion), "%02d%02d",
               static_cast<int>(osplatsysversion.ulMajor), static_cast<int>(osplatsysversion.ulMinor));
    SStrPrintf(posinfo->szBuild, sizeof(posinfo->szBuild), "%d", static_cast<int>(osplatsysversion.ulBuild));
    posinfo->lIdentified = 1;
    OsCfgNameRelease(osplatsysversion.ulPlatform, osplatsysversion.ulMajor, osplatsysversion.ulMinor,
                     posinfo->szOsName, sizeof(posinfo->szOsName), &posinfo->lOsCode);

    OsPlatSysInfo osplatsysinfo;
    OsPlatSysGetInfo(&osplatsysinfo);
    // Set before the records because this nonzero count is what EnsureIdentified tests. It is the
    // system's count, which can differ from the number of records.
    posinfo->lProcessorCount = static_cast<int32_t>(osplatsysinfo.ulProcessors);

    // One record per processor the process may run on. When the system shows them
    // all alike, CPUID is read once and serves every record; otherwise each record is
    // read while bound to its processor.
    memset(posinfo->aoscfgprocessor, 0, sizeof(posinfo->aoscfgprocessor));
    posinfo->lProcessorRecords = 0;
    // A zero mask yields a single record for processor 0. Otherwise only bits below
    // OS_CFG_MAXPROCESSORS are walked, and binding is used only when the platform says those
    // processors are not alike.
    uint64_t ullMask = OsPlatSysGetProcessAffinity();
    bool blBind = ullMask != 0 && !OsPlatSysProcessorsAlike(ullMask & ((1ull << OS_CFG_MAXPROCESSORS) - 1));
    for (int iBit = 0; iBit < OS_CFG_MAXPROCESSORS; ++iBit)
    {
        if (ullMask != 0 && !(ullMask & (1ull << iBit)))
            continue;
        if (blBind)
        {
            // Yields after binding so that the CPUID reads that follow run on the processor just
            // bound.
            OsPlatSysSetThreadAffinity(1ull << iBit);
            OsPlatSleep(0);
        }
        int32_t lRecord = posinfo->lProcessorRecords++;
        // Mask 0b1010 gives records 0 and 1 for processors 1 and 3; this map lets the speed loop
        // read each record's own processor key.
        s_alProcessorNumber[lRecord] = ullMask != 0 ? iBit : 0;
        OsCfgProcessor *poscfgprocessor = &posinfo->aoscfgprocessor[lRecord];
        // Without binding, record 0 is read once and copied into the others with only the index
        // changed.
        if (blBind || lRecord == 0)
            OsCfgFillProcessor(poscfgprocessor, lRecord, OsPlatSysCpuid);
        else
        {
            *poscfgprocessor = posinfo->aoscfgprocessor[0];
            poscfgprocessor->lIndex = lRecord;
        }
        // With no mask there are no bits to walk, so the single record ends the loop.
        if (ullMask == 0)
            break;
    }
    if (blBind)
    {
        // Puts back the process mask so the thread is no longer held to the last processor bound.
        OsPlatSysSetThreadAffinity(ullMask);
        OsPlatSleep(0);
    }

    // Each record's speed is that of the processor it describes.
    for (int32_t lRecord = 0; lRecord < posinfo->lProcessorRecords; ++lRecord)
    {
        char szKey[OS_MAX_PATH];
        SStrPrintf(szKey, sizeof(szKey), s_szSpeedKeyFormat, static_cast<int>(s_alProcessorNumber[lRecord]));
        // Any failed read, such as a missing key, leaves the speed at -1 for unknown.
        int32_t lMhz = -1;
        if (OsCfgReadRegistry(OS_CFGREGISTRY_LOCALMACHINE, szKey, &lMhz, sizeof(lMhz)) != OS_STS_SUCCESS)
            lMhz = -1;
        posinfo->aoscfgprocessor[lRecord].lSpeed = lMhz;
    }

    // Memory is read last; OsCfgQueryInt64 re-reads the available sizes and the load on each
    // query.
    OsCfgRefreshMemory();
}

void OsCfgTestSetSpeedKey(const char *a_szFormat)
{
    // The format is given one int, the processor number. Clearing the count makes the next
    // EnsureIdentified rerun OsCfgIdentify with it.
    s_szSpeedKeyFormat = a_szFormat ? a_szFormat : s_szSpeedKey;
    s_oscfgsysteminfo.lProcessorCount = 0;
}

void OsCfgRefreshMemory()
{
    OsPlatSysMemory osplatsysmemory;
    OsPlatSysGetMemory(&osplatsysmemory);
    s_oscfgsysteminfo.ullTotalPhys = osplatsysmemory.ullTotalPhys;
    s_oscfgsysteminfo.ullAvailPhys = osplatsysmemory.ullAvailPhys;
    s_oscfgsysteminfo.ullTotalVirtual = osplatsysmemory.ullTotalVirtual;
    s_oscfgsysteminfo.ullAvailVirtual = osplatsysmemory.ullAvailVirtual;
    s_oscfgsysteminfo.ulMemoryLoad = osplatsysmemory.ulMemoryLoad;
}

int32_t OsCfgQueryInt(EOSCFGSYSTEM a_eoscfgsystem, int32_t a_lProcessor)
{
    EnsureIdentified();
    int32_t lValue = 0;
    if (!QueryInt32(a_eoscfgsystem, a_lProcessor, &lValue))
        ReportUnsupported(a_eoscfgsystem);
    return lValue;
}

int64_t OsCfgQueryInt64(EOSCFGSYSTEM a_eoscfgsystem, int32_t a_lProcessor)
{
    EnsureIdentified();
    switch (a_eoscfgsystem)
    {
    // Only the 64-bit codes are answered here. Every other code falls through to QueryInt32, so
    // the integer codes are answered too, widened.
    case OS_CFGSYSTEM_TOTALPHYS:
        return static_cast<int64_t>(s_oscfgsysteminfo.ullTotalPhys);
    case OS_CFGSYSTEM_AVAILPHYS:
        OsCfgRefreshMemory();
        return static_cast<int64_t>(s_oscfgsysteminfo.ullAvailPhys);
    case OS_CFGSYSTEM_TOTALVIRTUAL:
        return static_cast<int64_t>(s_oscfgsysteminfo.ullTotalVirtual);
    case OS_CFGSYSTEM_AVAILVIRTUAL:
        OsCfgRefreshMemory();
        return static_cast<int64_t>(s_oscfgsysteminfo.ullAvailVirtual);
    case OS_CFGSYSTEM_MEMORYLOAD:
        OsCfgRefreshMemory();
        return static_cast<int64_t>(s_oscfgsysteminfo.ulMemoryLoad);
    default:
        break;
    }
    int32_t lValue = 0;
    if (!QueryInt32(a_eoscfgsystem, a_lProcessor, &lValue))
        ReportUnsupported(a_eoscfgsystem);
    return lValue;
}

uint8_t OsCfgQueryByte(EOSCFGSYSTEM a_eoscfgsystem, int32_t a_lProcessor)
{
    EnsureIdentified();
    switch (a_eoscfgsystem)
    {
    case OS_CFGSYSTEM_CPUFPU:
    case OS_CFGSYSTEM_CPUMMX:
    case OS_CFGSYSTEM_CPUSSE:
    case OS_CFGSYSTEM_CPUSSE2:
    {
        int32_t lValue = 0;
        // The result is not checked: a bad processor number has been reported by Processor and
        // leaves 0.
        QueryInt32(a_eoscfgsystem, a_lProcessor, &lValue);
        return static_cast<uint8_t>(lValue);
    }
    default:
        ReportUnsupported(a_eoscfgsystem);
        return 0;
    }
}

const char *OsCfgQueryString(EOSCFGSYSTEM a_eoscfgsystem, int32_t a_lProcessor)
{
    EnsureIdentified();
    switch (a_eoscfgsystem)
    {
    case OS_CFGSYSTEM_OSBUILD:
        return s_oscfgsysteminfo.szBuild;
    case OS_CFGSYSTEM_OSNAME:
        return s_oscfgsysteminfo.szOsName;
    case OS_CFGSYSTEM_OSVERSION:
        return s_oscfgsysteminfo.szVersion;
    case OS_CFGSYSTEM_CPUBRAND:
    case OS_CFGSYSTEM_CPUVENDOR:
    {
        // The returned text lives in the static record, and a later OsCfgIdentify rewrites it in
        // place.
        const OsCfgProcessor *poscfgprocessor = Processor(a_lProcessor);
        if (!poscfgprocessor)
            return nullptr;
        return a_eoscfgsystem == OS_CFGSYSTEM_CPUBRAND ? poscfgprocessor->szBrand : poscfgprocessor->szVendor;
    }
    default:
        ReportUnsupported(a_eoscfgsystem);
        return nullptr;
    }
}

int32_t OsCfgProcessorCount()
{
    EnsureIdentified();
    return s_oscfgsysteminfo.lProcessorCount;
}

int32_t OsCfgProcessorRecords()
{
    EnsureIdentified();
    return s_oscfgsysteminfo.lProcessorRecords;
}
