// Platform interface: sys. The system's version, processors and memory status.
#ifndef OSPLAT_SYS_H
#define OSPLAT_SYS_H

#include "osplat_types.h"

// The platform number of the NT family; every other value is "another platform".
constexpr uint32_t OSPLAT_SYS_PLATFORM_NT = 2;
// What the POSIX side reports: not NT.
constexpr uint32_t OSPLAT_SYS_PLATFORM_OTHER = 0;

struct OsPlatSysVersion
{
    uint32_t ulMajor;
    uint32_t ulMinor;
    uint32_t ulBuild;
    uint32_t ulPlatform;
    char szServicePack[128]; // Windows: the service-pack text; POSIX: system name and version
};

// The system's processor record.
struct OsPlatSysInfo
{
    uint32_t ulArchitecture; // 0 x86, 9 x64, 12 arm64, 0xffff unknown (the Windows numbers)
    uint32_t ulPageSize;
    uint64_t ullActiveProcessorMask;
    uint32_t ulProcessors;
    uint32_t ulProcessorType; // 386, 486, 586, 8664, or 0 when the system names none
    uint32_t ulProcessorLevel;
    uint32_t ulProcessorRevision;
};

struct OsPlatSysMemory
{
    uint64_t ullTotalPhys;
    uint64_t ullAvailPhys;
    uint64_t ullTotalVirtual; // the process's address space
    uint64_t ullAvailVirtual;
    uint32_t ulMemoryLoad;    // percent of physical memory in use
};

void OsPlatSysGetVersion(OsPlatSysVersion *a_posplatsysversion);
void OsPlatSysGetInfo(OsPlatSysInfo *a_posplatsysinfo);
void OsPlatSysGetMemory(OsPlatSysMemory *a_posplatsysmemory);

// The processors the process may run on, one bit each (only the first 64 are seen).
uint64_t OsPlatSysGetProcessAffinity();
// Binds the calling thread to the processors of the mask.
void OsPlatSysSetThreadAffinity(uint64_t a_ullMask);
// The processors the calling thread may run on now.
uint64_t OsPlatSysGetThreadAffinity();

// True when the system shows that every processor of the mask identifies itself alike
// (vendor, family, model, stepping, brand, cache and features), so that CPUID read on
// any one of them answers for all; false when it cannot tell.
bool OsPlatSysProcessorsAlike(uint64_t a_ullMask);

// Runs CPUID leaf a_ulLeaf (sub-leaf 0) into EAX, EBX, ECX, EDX; false off x86.
bool OsPlatSysCpuid(uint32_t a_ulLeaf, uint32_t a_aulRegs[4]);

#endif
