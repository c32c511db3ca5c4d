// Windows side of the system identification: GetVersionEx, GetSystemInfo, the
// process affinity, CPUID and GlobalMemoryStatusEx.
#include "osplat_sys.h"
#include "plat_str.h"

#include <cstring>

#include <windows.h>

// The output is zero-filled first, and GetVersionExA's result is not checked, so a failed call
// leaves every field 0 and an empty service-pack text.
void OsPlatSysGetVersion(OsPlatSysVersion *a_posplatsysversion)
{
    memset(a_posplatsysversion, 0, sizeof(*a_posplatsysversion));
    OSVERSIONINFOEXA osversioninfoex;
    memset(&osversioninfoex, 0, sizeof(osversioninfoex));
    osversioninfoex.dwOSVersionInfoSize = sizeof(osversioninfoex);
    // The extended structure is passed through the base pointer; the size field tells the call
    // which layout it may fill.
    GetVersionExA(reinterpret_cast<OSVERSIONINFOA *>(&osversioninfoex));
    a_posplatsysversion->ulMajor = osversioninfoex.dwMajorVersion;
    a_posplatsysversion->ulMinor = osversioninfoex.dwMinorVersion;
    a_posplatsysversion->ulBuild = osversioninfoex.dwBuildNumber;
    a_posplatsysversion->ulPlatform = osversioninfoex.dwPlatformId;
    // The bounded copy is given both buffer sizes, so a service-pack text longer than the caller's
    // field is cut rather than overrunning it.
    OsPlatStrNcpy(a_posplatsysversion->szServicePack, sizeof(a_posplatsysversion->szServicePack),
             osversioninfoex.szCSDVersion, sizeof(osversioninfoex.szCSDVersion));
}

void OsPlatSysGetInfo(OsPlatSysInfo *a_posplatsysinfo)
{
    SYSTEM_INFO systeminfo;
    memset(&systeminfo, 0, sizeof(systeminfo));
    GetSystemInfo(&systeminfo);
    a_posplatsysinfo->ulArchitecture = systeminfo.wProcessorArchitecture;
    a_posplatsysinfo->ulPageSize = systeminfo.dwPageSize;
    // The active processor mask is pointer-sized on Windows and is widened to 64 bits here.
    a_posplatsysinfo->ullActiveProcessorMask = systeminfo.dwActiveProcessorMask;
    a_posplatsysinfo->ulProcessors = systeminfo.dwNumberOfProcessors;
    a_posplatsysinfo->ulProcessorType = systeminfo.dwProcessorType;
    a_posplatsysinfo->ulProcessorLevel = systeminfo.wProcessorLevel;
    a_posplatsysinfo->ulProcessorRevision = systeminfo.wProcessorRevision;
}

void OsPlatSysGetMemory(OsPlatSysMemory *a_posplatsysmemory)
{
    MEMORYSTATUSEX memorystatusex;
    memset(&memorystatusex, 0, sizeof(memorystatusex));
    memorystatusex.dwLength = sizeof(memorystatusex);
    // The result is not checked; the zeroed structure leaves every value 0 if the call fails.
    GlobalMemoryStatusEx(&memorystatusex);
    a_posplatsysmemory->ullTotalPhys = memorystatusex.ullTotalPhys;
    a_posplatsysmemory->ullAvailPhys = memorystatusex.ullAvailPhys;
    a_posplatsysmemory->ullTotalVirtual = memorystatusex.ullTotalVirtual;
    a_posplatsysmemory->ullAvailVirtual = memorystatusex.ullAvailVirtual;
    a_posplatsysmemory->ulMemoryLoad = memorystatusex.dwMemoryLoad;
}

uint64_t OsPlatSysGetProcessAffinity()
{
    DWORD_PTR dwptrProcess = 0;
    DWORD_PTR dwptrSystem = 0;
    // 0 stands for failure; a process's affinity mask always has at least one bit set, so it
    // cannot be confused with a real mask.
    if (!GetProcessAffinityMask(GetCurrentProcess(), &dwptrProcess, &dwptrSystem))
        return 0;
    return dwptrProcess;
}

void OsPlatSysSetThreadAffinity(uint64_t a_ullMask)
{
    // The previous mask returned by the call is dropped; a mask the system refuses leaves the
    // thread's affinity unchanged.
    SetThreadAffinityMask(GetCurrentThread(), static_cast<DWORD_PTR>(a_ullMask));
}

uint64_t OsPlatSysGetThreadAffinity()
{
    // Windows only tells the old mask when a new one is set: set the process's, put it back.
    DWORD_PTR dwptrOld = SetThreadAffinityMask(GetCurrentThread(), static_cast<DWORD_PTR>(OsPlatSysGetProcessAffinity()));
    // A result of 0 means the set failed, so the thread's mask was not changed, nothing is put
    // back, and 0 is returned.
    if (dwptrOld)
        SetThreadAffinityMask(GetCurrentThread(), dwptrOld);
    return dwptrOld;
}


// Windows shows no processor's CPUID results but the running one's (the registry's
// identifier texts leave out the features and the cache), so it cannot tell.
bool OsPlatSysProcessorsAlike(uint64_t) { return false; }
