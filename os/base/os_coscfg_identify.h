// Operating-system and processor identification: gathered once per process and
// answered by selector code. Every query identifies first while nothing is identified;
// a code the query does not answer is reported ("Unsupported...", level 64) and gives
// 0 or null, and a per-processor code with a processor number outside the records is
// reported ("bad processor...", level 64) and gives 0 or null too.
#ifndef OS_COSCFG_IDENTIFY_H
#define OS_COSCFG_IDENTIFY_H

#include "os_cosglobal.h"

enum EOSCFGSYSTEM : uint32_t
{
    OS_CFGSYSTEM_OSBUILD = 1,
    OS_CFGSYSTEM_OSNAME = 2,
    OS_CFGSYSTEM_OSVERSION = 3,
    OS_CFGSYSTEM_RESERVED4 = 4,
    OS_CFGSYSTEM_RESERVED5 = 5,
    OS_CFGSYSTEM_IDENTIFIED = 6,
    OS_CFGSYSTEM_OSCODE = 7,
    OS_CFGSYSTEM_TOTALPHYS = 8,
    OS_CFGSYSTEM_AVAILPHYS = 9,
    OS_CFGSYSTEM_TOTALVIRTUAL = 10,
    OS_CFGSYSTEM_AVAILVIRTUAL = 11,
    OS_CFGSYSTEM_MEMORYLOAD = 12,
    OS_CFGSYSTEM_CPUL2CACHE = 13,
    OS_CFGSYSTEM_CPUFAMILY = 14,
    OS_CFGSYSTEM_CPUFPU = 15,
    OS_CFGSYSTEM_CPUMMX = 16,
    OS_CFGSYSTEM_CPUSSE = 17,
    OS_CFGSYSTEM_CPUSSE2 = 18,
    OS_CFGSYSTEM_RESERVED19 = 19,
    OS_CFGSYSTEM_CPUMODEL = 20,
    OS_CFGSYSTEM_CPUMHZ = 21,
    OS_CFGSYSTEM_CPUBRAND = 22,
    OS_CFGSYSTEM_CPUSTEPPING = 23,
    OS_CFGSYSTEM_CPUCOUNT = 24,
    OS_CFGSYSTEM_CPUVENDOR = 25
};

// Release codes.
constexpr int32_t OS_CFGOS_OTHER = 1;
constexpr int32_t OS_CFGOS_NT4 = 6;
constexpr int32_t OS_CFGOS_WIN2K = 7;
constexpr int32_t OS_CFGOS_WINXP = 8;
constexpr int32_t OS_CFGOS_WINVISTA = 10;

constexpr int OS_CFG_MAXPROCESSORS = 32;
constexpr int OS_CFG_CPUFEATURES = 27;

struct OsCfgProcessor
{
    int32_t lIndex;
    char szVendor[64];
    int32_t lFamily;
    int32_t lModel;
    char szBrand[64];
    int32_t lStepping;
    int32_t lSpeed;   // MHz, -1 when unknown
    int32_t lL2Cache; // KB
    int32_t lReserved;
    // CPUID leaf 1 EDX bits 0-9, 11-19 and 21-28, one byte each.
    uint8_t abyFeature[OS_CFG_CPUFEATURES];
};

struct OsCfgSystemInfo
{
    char szOsName[OS_MAX_PATH];
    char szVersion[OS_MAX_PATH];
    char szBuild[OS_MAX_PATH];
    int32_t lIdentified;
    int32_t lOsCode;
    int32_t lReserved4;
    int32_t lReserved5;
    uint64_t ullTotalPhys;
    uint64_t ullAvailPhys;
    uint64_t ullTotalVirtual;
    uint64_t ullAvailVirtual;
    uint32_t ulMemoryLoad;
    int32_t lProcessorCount; // the system's; 0 until identified
    int32_t lProcessorRecords; // records filled, one per processor of the affinity mask
    OsCfgProcessor aoscfgprocessor[OS_CFG_MAXPROCESSORS];
};

// Fills (or refills) the record: release, processors and their speeds, memory status.
void OsCfgIdentify();
// Re-reads the memory status only.
void OsCfgRefreshMemory();
// Every 32-bit field: the release code and flags, the processor count, the memory
// load as last refreshed, and the per-processor numbers and feature bits.
int32_t OsCfgQueryInt(EOSCFGSYSTEM a_eoscfgsystem, int32_t a_lProcessor);
// As OsCfgQueryInt, and the memory sizes; the available sizes and the load are
// refreshed before they are answered.
int64_t OsCfgQueryInt64(EOSCFGSYSTEM a_eoscfgsystem, int32_t a_lProcessor);
// The feature bits only (FPU, MMX, SSE, SSE2), 0 or 1.
uint8_t OsCfgQueryByte(EOSCFGSYSTEM a_eoscfgsystem, int32_t a_lProcessor);
// The build, release name, version, processor brand or vendor: text inside the
// record, valid for the process's lifetime.
const char *OsCfgQueryString(EOSCFGSYSTEM a_eoscfgsystem, int32_t a_lProcessor);
// The system's processor count.
int32_t OsCfgProcessorCount();
// The number of processor records (valid processor numbers are below it).
int32_t OsCfgProcessorRecords();

// Tests only: processor speeds are read from the registry key formatted from
// a_szFormat with the processor number (null puts back the system's key), and the
// identification is forgotten, so that the next query identifies again.
void OsCfgTestSetSpeedKey(const char *a_szFormat);

// The steps of the identification, usable on their own.
// The release's short name and code from the platform number and the version: NT 4,
// 5.0, 5.x and 6.x are named; any other gives code 1 and "WinNTmmnn" or "WinXXmmnn".
void OsCfgNameRelease(uint32_t a_ulPlatform, uint32_t a_ulMajor, uint32_t a_ulMinor, char *a_szName,
                      size_t a_sizetName, int32_t *a_plCode);
// One processor record from the CPUID leaves a_pfnCpuid answers (false: no CPUID, and
// the record stays zero with speed -1).
typedef bool (*OsCfgCpuidFn)(uint32_t a_ulLeaf, uint32_t a_aulRegs[4]);
void OsCfgFillProcessor(OsCfgProcessor *a_poscfgprocessor, int32_t a_lIndex, OsCfgCpuidFn a_pfnCpuid);

#endif
