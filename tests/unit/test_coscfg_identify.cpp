/*
 * Tests the machine identification layer: release naming, filling processor records from CPUID,
 * and the query functions over the identified machine. OsCfgFillProcessor takes a CPUID callback.
 * A scripted table (FakeCpuid) or a failing one (NoCpuid) therefore fixes exact record contents,
 * while the real OsPlatSysCpuid checks records against each processor. OsCfgIdentify builds
 * records for the processors in the low 32 bits of the affinity mask, and each OsCfgQuery function
 * answers only some codes and valid record numbers. s_pfakeleaf and s_sizetFakeLeaves are shared
 * state that a test sets before filling and resets afterwards.
 */
#include "os_coscfg.h"
#include "os_cosstring.h"
#include "osplat.h"
#include "vrnlog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace
{

// Counts set bits by clearing the lowest one each pass: 0b1011 takes three passes and returns 3.
int PopCount(uint64_t a_ull)
{
    int iCount = 0;
    for (; a_ull; a_ull &= a_ull - 1)
        ++iCount;
    return iCount;
}

// Restricts the whole process (POSIX: its main thread, which runs the tests).
void SetProcessAffinity(uint64_t a_ullMask)
{
#ifdef _WIN32
    SetProcessAffinityMask(GetCurrentProcess(), static_cast<DWORD_PTR>(a_ullMask));
    SetThreadAffinityMask(GetCurrentThread(), static_cast<DWORD_PTR>(a_ullMask));
#else
    // Only processors 0 to 63 can be named. sched_setaffinity with pid 0 applies to the calling
    // thread only.
    cpu_set_t cpuset;
    CPU_ZERO(&cpuset);
    for (int ii = 0; ii < 64; ++ii)
        if (a_ullMask & (1ull << ii))
            CPU_SET(ii, &cpuset);
    sched_setaffinity(0, sizeof(cpuset), &cpuset);
#endif
}

// A scripted processor: leaf -> EAX, EBX, ECX, EDX.
struct FakeLeaf
{
    uint32_t ulLeaf;
    uint32_t aulRegs[4];
};
// The script FakeCpuid reads. A test points it at its own table and resets it to null afterwards.
const FakeLeaf *s_pfakeleaf = nullptr;
size_t s_sizetFakeLeaves = 0;

// Searches the script linearly and copies all four registers of the matching leaf. It reports
// success for unknown leaves too.
bool FakeCpuid(uint32_t a_ulLeaf, uint32_t a_aulRegs[4])
{
    for (size_t ii = 0; ii < s_sizetFakeLeaves; ++ii)
        if (s_pfakeleaf[ii].ulLeaf == a_ulLeaf)
        {
            memcpy(a_aulRegs, s_pfakeleaf[ii].aulRegs, sizeof(s_pfakeleaf[ii].aulRegs));
            return true;
        }
    // Like Intel parts: an unknown leaf answers with the highest basic leaf's data.
    a_aulRegs[0] = a_aulRegs[1] = a_aulRegs[2] = a_aulRegs[3] = 0x11111111;
    return true;
}

// Stands for a processor without CPUID: it zeroes every register and returns false.
bool NoCpuid(uint32_t, uint32_t a_aulRegs[4])
{
    a_aulRegs[0] = a_aulRegs[1] = a_aulRegs[2] = a_aulRegs[3] = 0;
    return false;
}

// Packs four characters little-endian, so the register's bytes read as the text in memory order.
// Chars("Genu") puts 'G' in the low byte.
uint32_t Chars(const char *a_sz)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a_sz[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(a_sz[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(a_sz[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(a_sz[3])) << 24;
}

} // namespace

// Runs first in a fresh process: nothing has identified the machine yet.
TEST(OsCfgIdentify, QueryBeforeIdentificationIdentifiesFirst)
{
    // The query itself must trigger identification and then report it as done.
    EXPECT_EQ(OsCfgQueryInt(OS_CFGSYSTEM_IDENTIFIED, 0), 1);
    EXPECT_GT(OsCfgProcessorCount(), 0);
    EXPECT_STRNE(OsCfgQueryString(OS_CFGSYSTEM_OSNAME, 0), "");
}

TEST(OsCfgIdentify, ReleaseNamesAndCodes)
{
    struct
    {
        uint32_t ulPlatform, ulMajor, ulMinor;
        const char *szName;
        int32_t lCode;
    } const aCases[] = {
        {OSPLAT_SYS_PLATFORM_NT, 4, 0, "WinNT", 6},     {OSPLAT_SYS_PLATFORM_NT, 5, 0, "Win2K", 7},
        {OSPLAT_SYS_PLATFORM_NT, 5, 1, "WinXP", 8},     {OSPLAT_SYS_PLATFORM_NT, 5, 2, "WinXP", 8},
        {OSPLAT_SYS_PLATFORM_NT, 6, 0, "WinVista", 10}, {OSPLAT_SYS_PLATFORM_NT, 6, 1, "WinVista", 10},
        {OSPLAT_SYS_PLATFORM_NT, 10, 0, "WinNT1000", 1}, {OSPLAT_SYS_PLATFORM_NT, 3, 51, "WinNT0351", 1},
        {OSPLAT_SYS_PLATFORM_OTHER, 6, 1, "WinXX0601", 1}, {1, 4, 90, "WinXX0490", 1},
    };
    for (const auto &c : aCases)
    {
        SCOPED_TRACE(testing::Message() << c.ulPlatform << " " << c.ulMajor << "." << c.ulMinor);
        // Stale output values show that both outputs are overwritten in every case.
        char szName[OS_MAX_PATH] = "stale";
        int32_t lCode = -5;
        OsCfgNameRelease(c.ulPlatform, c.ulMajor, c.ulMinor, szName, sizeof(szName), &lCode);
        EXPECT_STREQ(szName, c.szName);
        EXPECT_EQ(lCode, c.lCode);
    }
}

TEST(OsCfgIdentify, ProcessorRecordFromCpuidLeaves)
{
    // Family 6, model 0xA, stepping 3, with extended family and model bits that are
    // not taken into account; EDX with FPU, bit 10, CMOV, bit 20, MMX, SSE, SSE2,
    // bit 28 and bit 31.
    const uint32_t ulEdx = (1u << 0) | (1u << 10) | (1u << 15) | (1u << 20) | (1u << 23) | (1u << 25) | (1u << 26) |
                           (1u << 28) | (1u << 31);
    const char szBrand[49] = "   Test CPU @ 3.00GHz\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0";
    // Leaf 0 is read in EBX, EDX, ECX order as CPUID defines, so "Genu", "ineI" and "ntel" give
    // "GenuineIntel". Leaf 1 EAX 0x0ff306a3 yields stepping 3, model 0xA and family 6 from its low
    // 12 bits. The upper half of leaf 0x80000006 ECX, 0x0200, is the expected L2 size of 512.
    const FakeLeaf afakeleaf[] = {
        {0, {0xd, Chars("Genu"), Chars("ntel"), Chars("ineI")}},
        {1, {0x0ff306a3, 0, 0, ulEdx}},
        {0x80000000u, {0x80000008u, 0, 0, 0}},
        {0x80000002u, {Chars(szBrand), Chars(szBrand + 4), Chars(szBrand + 8), Chars(szBrand + 12)}},
        {0x80000003u, {Chars(szBrand + 16), Chars(szBrand + 20), Chars(szBrand + 24), Chars(szBrand + 28)}},
        {0x80000004u, {Chars(szBrand + 32), Chars(szBrand + 36), Chars(szBrand + 40), Chars(szBrand + 44)}},
        {0x80000006u, {0, 0, 0x02006140, 0}},
    };
    s_pfakeleaf = afakeleaf;
    s_sizetFakeLeaves = sizeof(afakeleaf) / sizeof(afakeleaf[0]);

    OsCfgProcessor oscfgprocessor;
    // Filling with 0x5a first exposes any field the filler leaves unwritten.
    memset(&oscfgprocessor, 0x5a, sizeof(oscfgprocessor));
    OsCfgFillProcessor(&oscfgprocessor, 3, FakeCpuid);
    EXPECT_EQ(oscfgprocessor.lIndex, 3);
    EXPECT_STREQ(oscfgprocessor.szVendor, "GenuineIntel");
    EXPECT_EQ(oscfgprocessor.lFamily, 6);
    EXPECT_EQ(oscfgprocessor.lModel, 0xA);
    EXPECT_EQ(oscfgprocessor.lStepping, 3);
    // The brand's leading spaces are dropped.
    EXPECT_STREQ(oscfgprocessor.szBrand, "Test CPU @ 3.00GHz");
    EXPECT_EQ(oscfgprocessor.lL2Cache, 512);
    EXPECT_EQ(oscfgprocessor.lSpeed, -1);
    EXPECT_EQ(oscfgprocessor.lReserved, 0);
    // Kept bits: 0-9 -> 0-9, 11-19 -> 10-18, 21-28 -> 19-26.
    uint8_t abyExpected[OS_CFG_CPUFEATURES] = {};
    // Traced through the mapping: EDX bit 0 goes to 0, 15 to 14, 23 to 21, 25 to 23, 26 to 24 and
    // 28 to 26. Bits 10, 20 and 31 have no slot.
    abyExpected[0] = abyExpected[14] = abyExpected[21] = abyExpected[23] = abyExpected[24] = abyExpected[26] = 1;
    EXPECT_EQ(memcmp(oscfgprocessor.abyFeature, abyExpected, sizeof(abyExpected)), 0);

    // Without extended leaves the brand and cache stay empty; a bogus highest
    // extended leaf still ends.
    const uint32_t aulMaxExtended[] = {0x80000000u, 0x7fffffffu, 0xffffffffu};
    for (uint32_t ulMax : aulMaxExtended)
    {
        SCOPED_TRACE(ulMax);
        // Same vendor and signature, but the highest extended leaf is 0x80000000, below it, or
        // 0xffffffff.
        FakeLeaf afakeleafShort[] = {afakeleaf[0], afakeleaf[1], {0x80000000u, {ulMax, 0, 0, 0}}};
        s_pfakeleaf = afakeleafShort;
        s_sizetFakeLeaves = 3;
        // The record from the full fill is reused, so brand and cache must be cleared, not left
        // from before.
        OsCfgFillProcessor(&oscfgprocessor, 0, FakeCpuid);
        EXPECT_STREQ(oscfgprocessor.szVendor, "GenuineIntel");
        if (ulMax == 0xffffffffu)
        {
            // With 0xffffffff the brand leaves are requested and FakeCpuid answers them with 0x11
            // bytes, giving 48 non-zero characters.
            EXPECT_EQ(strlen(oscfgprocessor.szBrand), 48u) << "unanswered leaves read as filler";
        }
        else
        {
            EXPECT_STREQ(oscfgprocessor.szBrand, "");
            EXPECT_EQ(oscfgprocessor.lL2Cache, 0);
        }
    }
    // Resets the shared script so no later call reads this function's arrays after they are gone.
    s_pfakeleaf = nullptr;
    s_sizetFakeLeaves = 0;
}

TEST(OsCfgIdentify, NoCpuidLeavesEmptyFields)
{
    OsCfgProcessor oscfgprocessor;
    memset(&oscfgprocessor, 0x5a, sizeof(oscfgprocessor));
    // A CPUID that fails must leave every text empty and every number and feature byte zero,
    // overwriting the 0x5a fill.
    OsCfgFillProcessor(&oscfgprocessor, 1, NoCpuid);
    EXPECT_EQ(oscfgprocessor.lIndex, 1);
    EXPECT_STREQ(oscfgprocessor.szVendor, "");
    EXPECT_STREQ(oscfgprocessor.szBrand, "");
    EXPECT_EQ(oscfgprocessor.lFamily + oscfgprocessor.lModel + oscfgprocessor.lStepping + oscfgprocessor.lL2Cache, 0);
    for (uint8_t by : oscfgprocessor.abyFeature)
        EXPECT_EQ(by, 0);
}

TEST(OsCfgIdentify, MachineDescriptionIsConsistent)
{
    OsCfgIdentify();

    EXPECT_EQ(OsCfgQueryInt(OS_CFGSYSTEM_IDENTIFIED, 0), 1);
    EXPECT_EQ(OsCfgQueryInt64(OS_CFGSYSTEM_RESERVED4, 0), 0);
    EXPECT_EQ(OsCfgQueryInt(OS_CFGSYSTEM_RESERVED5, 0), 0);
    // The 32-bit count must match the standard library's hardware count, and the 64-bit form the
    // direct count.
    EXPECT_EQ(static_cast<unsigned>(OsCfgQueryInt(OS_CFGSYSTEM_CPUCOUNT, 0)), std::thread::hardware_concurrency());
    EXPECT_EQ(OsCfgQueryInt64(OS_CFGSYSTEM_CPUCOUNT, 0), OsCfgProcessorCount());

    OsPlatSysVersion osplatsysversion;
    OsPlatSysGetVersion(&osplatsysversion);
    char szVersion[16];
    // The version is major and minor as two digits each: 6.1 gives "0601".
    SStrPrintf(szVersion, sizeof(szVersion), "%02u%02u", osplatsysversion.ulMajor, osplatsysversion.ulMinor);
    EXPECT_STREQ(OsCfgQueryString(OS_CFGSYSTEM_OSVERSION, 0), szVersion);
    EXPECT_EQ(std::string(OsCfgQueryString(OS_CFGSYSTEM_OSBUILD, 0)), std::to_string(osplatsysversion.ulBuild));
    const std::string strName = OsCfgQueryString(OS_CFGSYSTEM_OSNAME, 0);
    const int32_t lCode = OsCfgQueryInt(OS_CFGSYSTEM_OSCODE, 0);
#ifdef _WIN32
    // On Windows the name is either WinVista with code 10 or the generic WinNT form with code 1.
    // Other systems always get the WinXX form with code 1.
    EXPECT_TRUE(strName == "WinVista" ? lCode == 10 : strName == "WinNT" + std::string(szVersion) && lCode == 1)
        << strName << " " << lCode;
#else
    EXPECT_EQ(strName, "WinXX" + std::string(szVersion));
    EXPECT_EQ(lCode, 1);
#endif

    // One record per processor of the affinity mask, numbered from 0.
    const uint64_t ullMask = OsPlatSysGetProcessAffinity() & 0xffffffffull;
    const int32_t lRecords = OsCfgProcessorRecords();
    EXPECT_EQ(lRecords, ullMask ? PopCount(ullMask) : 1);
    for (int32_t ll = 0; ll < lRecords; ++ll)
    {
        SCOPED_TRACE(ll);
        const int32_t lSpeed = OsCfgQueryInt(OS_CFGSYSTEM_CPUMHZ, ll);
        // Speed is -1 when unknown, otherwise positive, and the 64-bit query must carry -1 through
        // unchanged.
        EXPECT_TRUE(lSpeed == -1 || lSpeed > 0) << lSpeed;
        EXPECT_EQ(OsCfgQueryInt64(OS_CFGSYSTEM_CPUMHZ, ll), lSpeed) << "widened with its sign";
        EXPECT_EQ(OsCfgQueryInt(OS_CFGSYSTEM_RESERVED19, ll), 0);
        const std::string strBrand = OsCfgQueryString(OS_CFGSYSTEM_CPUBRAND, ll);
        // A brand never starts with a space, since the filler trims leading spaces.
        EXPECT_TRUE(strBrand.empty() || strBrand[0] != ' ') << strBrand;
#if defined(__i386__) || defined(__x86_64__)
        // On x86 a real vendor, FPU, MMX and SSE are expected. Other architectures give an empty
        // vendor and family 0.
        const std::string strVendor = OsCfgQueryString(OS_CFGSYSTEM_CPUVENDOR, ll);
        EXPECT_TRUE(strVendor == "GenuineIntel" || strVendor == "AuthenticAMD") << strVendor;
        EXPECT_GT(OsCfgQueryInt(OS_CFGSYSTEM_CPUFAMILY, ll), 0);
        EXPECT_EQ(OsCfgQueryByte(OS_CFGSYSTEM_CPUFPU, ll), 1);
        EXPECT_EQ(OsCfgQueryInt(OS_CFGSYSTEM_CPUMMX, ll), 1);
        EXPECT_EQ(OsCfgQueryInt64(OS_CFGSYSTEM_CPUSSE, ll), 1);
        EXPECT_FALSE(strBrand.empty());
#else
        EXPECT_STREQ(OsCfgQueryString(OS_CFGSYSTEM_CPUVENDOR, ll), "");
        EXPECT_EQ(OsCfgQueryInt(OS_CFGSYSTEM_CPUFAMILY, ll), 0);
#endif
#if defined(__x86_64__)
        // SSE2 is part of every x86-64 processor.
        EXPECT_EQ(OsCfgQueryByte(OS_CFGSYSTEM_CPUSSE2, ll), 1);
#endif
    }
}

TEST(OsCfgIdentify, MemoryFigures)
{
    const int64_t llTotalPhys = OsCfgQueryInt64(OS_CFGSYSTEM_TOTALPHYS, 0);
    const int64_t llAvailPhys = OsCfgQueryInt64(OS_CFGSYSTEM_AVAILPHYS, 0);
    const int64_t llTotalVirtual = OsCfgQueryInt64(OS_CFGSYSTEM_TOTALVIRTUAL, 0);
    const int64_t llAvailVirtual = OsCfgQueryInt64(OS_CFGSYSTEM_AVAILVIRTUAL, 0);
    const int64_t llLoad = OsCfgQueryInt64(OS_CFGSYSTEM_MEMORYLOAD, 0);
    // Total physical memory must exceed 16 MiB.
    EXPECT_GT(llTotalPhys, 16ll << 20);
    EXPECT_GT(llAvailPhys, 0);
    EXPECT_LE(llAvailPhys, llTotalPhys);
    EXPECT_GT(llTotalVirtual, 0);
    EXPECT_LE(llAvailVirtual, llTotalVirtual);
    // Memory load is a percentage, so it lies between 0 and 100.
    EXPECT_GE(llLoad, 0);
    EXPECT_LE(llLoad, 100);
    // The 32-bit memory load answers from the last refresh.
    EXPECT_LE(OsCfgQueryInt(OS_CFGSYSTEM_MEMORYLOAD, 0), 100);
}

TEST(OsCfgIdentify, QueriesRefuseCodesTheyDoNotAnswer)
{
    OsCfgIdentify();
    // Each refused query below returns 0 or null and logs an "Unsupported..." report.
    vrntest::LogCapture logcapture;
    // Total physical memory is answered only by the 64-bit query, so the 32-bit one refuses it.
    EXPECT_EQ(OsCfgQueryInt(OS_CFGSYSTEM_TOTALPHYS, 0), 0);
    EXPECT_TRUE(logcapture.Contains("Unsupported...8"));
    EXPECT_GT(OsCfgQueryInt64(OS_CFGSYSTEM_TOTALPHYS, 0), 0);
    EXPECT_EQ(OsCfgQueryString(OS_CFGSYSTEM_OSCODE, 0), nullptr);
    EXPECT_TRUE(logcapture.Contains("Unsupported...7"));
    // Codes built from bare numbers are refused as well.
    EXPECT_EQ(OsCfgQueryString(static_cast<EOSCFGSYSTEM>(26), 0), nullptr);
    EXPECT_EQ(OsCfgQueryInt(OS_CFGSYSTEM_OSNAME, 0), 0);
    EXPECT_EQ(OsCfgQueryInt(static_cast<EOSCFGSYSTEM>(0), 0), 0);
    EXPECT_EQ(OsCfgQueryInt64(OS_CFGSYSTEM_CPUBRAND, 0), 0);
    EXPECT_EQ(OsCfgQueryByte(OS_CFGSYSTEM_CPUFAMILY, 0), 0);
    EXPECT_EQ(OsCfgQueryByte(OS_CFGSYSTEM_OSCODE, 0), 0);

    // A processor number without a record reads nothing outside the table.
    const int32_t lRecords = OsCfgProcessorRecords();
    // A negative index, one past the last record, the table size and a far larger value must each
    // read nothing and log "bad processor..." with the index.
    const int32_t alBad[] = {-1, lRecords, OS_CFG_MAXPROCESSORS, 1000000};
    for (int32_t lBad : alBad)
    {
        SCOPED_TRACE(lBad);
        EXPECT_EQ(OsCfgQueryInt(OS_CFGSYSTEM_CPUFAMILY, lBad), 0);
        EXPECT_EQ(OsCfgQueryInt64(OS_CFGSYSTEM_CPUMHZ, lBad), 0);
        EXPECT_EQ(OsCfgQueryByte(OS_CFGSYSTEM_CPUSSE2, lBad), 0);
        EXPECT_EQ(OsCfgQueryString(OS_CFGSYSTEM_CPUVENDOR, lBad), nullptr);
        EXPECT_TRUE(logcapture.Contains("bad processor..." + std::to_string(lBad)));
    }
}

TEST(OsCfgIdentify, AffinityWalkNumbersRecordsFromZeroAndRestoresTheMask)
{
    const uint64_t ullMask = OsPlatSysGetProcessAffinity();
    int iHighest = -1;
    for (int ii = 0; ii < 32; ++ii)
        if (ullMask & (1ull << ii))
            iHighest = ii;
    // Needs a processor above bit 0 among the low 32, so that record 0 differs from the
    // processor's number.
    if (iHighest < 1)
        GTEST_SKIP() << "needs a second processor";

    // With only the highest processor allowed, its single record must be numbered 0, not by
    // processor number.
    SetProcessAffinity(1ull << iHighest);
    ASSERT_EQ(OsPlatSysGetProcessAffinity(), 1ull << iHighest);
    OsCfgIdentify();
    const int32_t lRecords = OsCfgProcessorRecords();
    // Read before the mask is restored: identification must leave the thread on the process mask
    // it found.
    const uint64_t ullThreadAfter = OsPlatSysGetThreadAffinity();
    SetProcessAffinity(ullMask);

    EXPECT_EQ(lRecords, 1);
    EXPECT_EQ(OsCfgQueryInt(OS_CFGSYSTEM_CPUFAMILY, 1), 0) << "no second record";
    EXPECT_EQ(ullThreadAfter, 1ull << iHighest) << "bound back to the process mask";

    // With the full mask back, a fresh identification again yields one record per processor and
    // leaves the thread on the full mask.
    OsCfgIdentify();
    EXPECT_EQ(OsCfgProcessorRecords(), PopCount(ullMask & 0xffffffffull));
    EXPECT_EQ(OsPlatSysGetThreadAffinity(), ullMask);
}

// Whether or not the system lets identification skip moving to each processor, every
// record is what CPUID reads on that processor.
TEST(OsCfgIdentify, RecordsMatchCpuidReadOnEachProcessor)
{
    const uint64_t ullMask = OsPlatSysGetProcessAffinity() & 0xffffffffull;
    if (!ullMask)
        GTEST_SKIP() << "no affinity mask";
    OsCfgIdentify();
    // Identification must leave the thread on the whole mask.
    ASSERT_EQ(OsPlatSysGetThreadAffinity() & 0xffffffffull, ullMask);
    // Records are numbered densely: only set mask bits advance lRecord.
    int32_t lRecord = 0;
    for (int iBit = 0; iBit < 32; ++iBit)
    {
        if (!(ullMask & (1ull << iBit)))
            continue;
        SCOPED_TRACE(iBit);
        // Pinning the thread makes OsPlatSysCpuid read that processor.
        OsPlatSysSetThreadAffinity(1ull << iBit);
        OsCfgProcessor oscfgprocessor;
        OsCfgFillProcessor(&oscfgprocessor, lRecord, OsPlatSysCpuid);
        EXPECT_STREQ(OsCfgQueryString(OS_CFGSYSTEM_CPUVENDOR, lRecord), oscfgprocessor.szVendor);
        EXPECT_STREQ(OsCfgQueryString(OS_CFGSYSTEM_CPUBRAND, lRecord), oscfgprocessor.szBrand);
        EXPECT_EQ(OsCfgQueryInt(OS_CFGSYSTEM_CPUFAMILY, lRecord), oscfgprocessor.lFamily);
        EXPECT_EQ(OsCfgQueryInt(OS_CFGSYSTEM_CPUMODEL, lRecord), oscfgprocessor.lModel);
        EXPECT_EQ(OsCfgQueryInt(OS_CFGSYSTEM_CPUSTEPPING, lRecord), oscfgprocessor.lStepping);
        EXPECT_EQ(OsCfgQueryInt(OS_CFGSYSTEM_CPUL2CACHE, lRecord), oscfgprocessor.lL2Cache);
        // Feature bytes of EDX bits 0, 23, 25 and 26.
        EXPECT_EQ(OsCfgQueryByte(OS_CFGSYSTEM_CPUFPU, lRecord), oscfgprocessor.abyFeature[0]);
        EXPECT_EQ(OsCfgQueryByte(OS_CFGSYSTEM_CPUMMX, lRecord), oscfgprocessor.abyFeature[21]);
        EXPECT_EQ(OsCfgQueryByte(OS_CFGSYSTEM_CPUSSE, lRecord), oscfgprocessor.abyFeature[23]);
        EXPECT_EQ(OsCfgQueryByte(OS_CFGSYSTEM_CPUSSE2, lRecord), oscfgprocessor.abyFeature[24]);
        ++lRecord;
    }
    // Restores the thread's mask. The record count must then equal the processors visited.
    OsPlatSysSetThreadAffinity(ullMask);
    EXPECT_EQ(lRecord, OsCfgProcessorRecords());
}
