// POSIX side of the system identification: uname, sysconf, sched affinity, CPUID
// on x86, /proc for memory.
#include "osplat_sys.h"
#include "plat_str.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sched.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace
{

// Skips to the next decimal digit and reads the number there, moving the text past it; with no
// digits left it returns 0 and leaves the text at its end.
uint32_t NextNumber(const char **a_pszText)
{
    const char *sz = *a_pszText;
    while (*sz && (*sz < '0' || *sz > '9'))
        ++sz;
    char *szEnd = nullptr;
    unsigned long ul = strtoul(sz, &szEnd, 10);
    *a_pszText = szEnd ? szEnd : sz;
    return static_cast<uint32_t>(ul);
}

// One "Name:   value kB" line of a /proc file, in bytes; false when absent.
bool ReadProcKb(const char *a_szFile, const char *a_szName, uint64_t *a_pullBytes)
{
    FILE *pfile = fopen(a_szFile, "re");
    if (!pfile)
        return false;
    size_t sizetName = strlen(a_szName);
    char szLine[256];
    bool bFound = false;
    while (!bFound && fgets(szLine, sizeof(szLine), pfile))
    {
        // The name must be followed at once by ':', so "MemTotal" never matches a longer name that
        // starts with it.
        if (strncmp(szLine, a_szName, sizetName) == 0 && szLine[sizetName] == ':')
        {
            *a_pullBytes = strtoull(szLine + sizetName + 1, nullptr, 10) * 1024ull;
            bFound = true;
        }
    }
    fclose(pfile);
    return bFound;
}

// Only processors 0 to 63 fit the mask; higher ones are dropped.
uint64_t MaskFromSet(const cpu_set_t &a_cpuset)
{
    uint64_t ullMask = 0;
    for (int ii = 0; ii < 64; ++ii)
        if (CPU_ISSET(ii, &a_cpuset))
            ullMask |= 1ull << ii;
    return ullMask;
}

// The lines of a /proc/cpuinfo block that come from CPUID and that the identification
// keeps; "cpu MHz", the APIC and core numbers differ between processors and are not.
bool IsIdentityKey(const char *a_szLine)
{
    static const char *const s_aszKeys[] = {"vendor_id", "cpu family", "model", "model name",
                                            "stepping",  "cache size", "flags"};
    // The key runs up to the tab padding or the colon, and the lengths must agree, so "model\t\t:
    // 142" matches "model" but never "model name".
    size_t sizetKey = strcspn(a_szLine, "\t:");
    for (const char *szKey : s_aszKeys)
        if (strlen(szKey) == sizetKey && strncmp(a_szLine, szKey, sizetKey) == 0)
            return true;
    return false;
}

} // namespace

void OsPlatSysGetVersion(OsPlatSysVersion *a_posplatsysversion)
{
    // Zeroed first, so a failing uname leaves version 0.0.0 and an empty text.
    memset(a_posplatsysversion, 0, sizeof(*a_posplatsysversion));
    a_posplatsysversion->ulPlatform = OSPLAT_SYS_PLATFORM_OTHER;
    struct utsname utsname;
    if (uname(&utsname) != 0)
        return;
    // "6.1.0-18-amd64": major, minor and the third number as the build.
    const char *sz = utsname.release;
    a_posplatsysversion->ulMajor = NextNumber(&sz);
    a_posplatsysversion->ulMinor = NextNumber(&sz);
    a_posplatsysversion->ulBuild = NextNumber(&sz);
    // The system name may fill at most half the buffer; after a space, the kernel's version text
    // takes what room is left, less one byte for the terminator.
    OsPlatStrNcpy(a_posplatsysversion->szServicePack, sizeof(a_posplatsysversion->szServicePack), utsname.sysname,
             sizeof(a_posplatsysversion->szServicePack) / 2);
    OsPlatStrCat(a_posplatsysversion->szServicePack, sizeof(a_posplatsysversion->szServicePack), " ");
    OsPlatStrNcat(a_posplatsysversion->szServicePack, sizeof(a_posplatsysversion->szServicePack), utsname.version,
             sizeof(a_posplatsysversion->szServicePack) - strlen(a_posplatsysversion->szServicePack) - 1);
}

void OsPlatSysGetInfo(OsPlatSysInfo *a_posplatsysinfo)
{
    memset(a_posplatsysinfo, 0, sizeof(*a_posplatsysinfo));
#if defined(__x86_64__)
    a_posplatsysinfo->ulArchitecture = 9;
    a_posplatsysinfo->ulProcessorType = 8664;
#elif defined(__i386__)
    a_posplatsysinfo->ulArchitecture = 0;
    a_posplatsysinfo->ulProcessorType = 586;
#elif defined(__aarch64__)
    a_posplatsysinfo->ulArchitecture = 12;
#elif defined(__arm__)
    a_posplatsysinfo->ulArchitecture = 5;
#else
    a_posplatsysinfo->ulArchitecture = 0xffff;
#endif
    long lPage = sysconf(_SC_PAGESIZE);
    // When sysconf fails, a 4096-byte page and one processor are assumed.
    a_posplatsysinfo->ulPageSize = lPage > 0 ? static_cast<uint32_t>(lPage) : 4096;
    long lCpus = sysconf(_SC_NPROCESSORS_ONLN);
    a_posplatsysinfo->ulProcessors = lCpus > 0 ? static_cast<uint32_t>(lCpus) : 1;
    // Processors are taken as numbered from 0 upward: 4 give 0xf; 64 or more set every bit, which
    // also avoids a shift by 64.
    a_posplatsysinfo->ullActiveProcessorMask =
        a_posplatsysinfo->ulProcessors >= 64 ? ~0ull : (1ull << a_posplatsysinfo->ulProcessors) - 1;
    // Level and revision as Windows derives them on x86: family, then model and stepping.
    uint32_t aulRegs[4];
    // Leaf 1 is read only when leaf 0 reports it. For eax 0x000906EA: family 6 is the level, and
    // model 0xE with stepping 0xA gives revision 0x0E0A; the extended family and model bits are
    // not used.
    if (OsPlatSysCpuid(0, aulRegs) && aulRegs[0] >= 1 && OsPlatSysCpuid(1, aulRegs))
    {
        a_posplatsysinfo->ulProcessorLevel = (aulRegs[0] >> 8) & 0xf;
        a_posplatsysinfo->ulProcessorRevision = (((aulRegs[0] >> 4) & 0xf) << 8) | (aulRegs[0] & 0xf);
    }
}

void OsPlatSysGetMemory(OsPlatSysMemory *a_posplatsysmemory)
{
    memset(a_posplatsysmemory, 0, sizeof(*a_posplatsysmemory));
    // Both lines are needed; if either is missing, sysinfo replaces both, taking free plus buffer
    // memory as available.
    if (!ReadProcKb("/proc/meminfo", "MemTotal", &a_posplatsysmemory->ullTotalPhys) ||
        !ReadProcKb("/proc/meminfo", "MemAvailable", &a_posplatsysmemory->ullAvailPhys))
    {
        struct sysinfo si;
        if (sysinfo(&si) == 0)
        {
            a_posplatsysmemory->ullTotalPhys = static_cast<uint64_t>(si.totalram) * si.mem_unit;
            a_posplatsysmemory->ullAvailPhys = static_cast<uint64_t>(si.freeram + si.bufferram) * si.mem_unit;
        }
    }
    // Clamped so the load below cannot go negative: a total of 16 GiB with 4 GiB available gives
    // 75.
    if (a_posplatsysmemory->ullAvailPhys > a_posplatsysmemory->ullTotalPhys)
        a_posplatsysmemory->ullAvailPhys = a_posplatsysmemory->ullTotalPhys;
    if (a_posplatsysmemory->ullTotalPhys)
        a_posplatsysmemory->ulMemoryLoad = static_cast<uint32_t>(
            (a_posplatsysmemory->ullTotalPhys - a_posplatsysmemory->ullAvailPhys) * 100 /
            a_posplatsysmemory->ullTotalPhys);

    // The address space: a limit when one is set, else what user space can address.
    uint64_t ullTotal = sizeof(void *) == 8 ? (1ull << 47) : (3ull << 30);
    struct rlimit rlimit;
    // A soft limit counts only when it is lower than the default.
    if (getrlimit(RLIMIT_AS, &rlimit) == 0 && rlimit.rlim_cur != RLIM_INFINITY && rlimit.rlim_cur < ullTotal)
        ullTotal = rlimit.rlim_cur;
    a_posplatsysmemory->ullTotalVirtual = ullTotal;
    uint64_t ullUsed = 0;
    // Without a VmSize line the use stays 0 and all of the address space counts as available.
    ReadProcKb("/proc/self/status", "VmSize", &ullUsed);
    a_posplatsysmemory->ullAvailVirtual = ullUsed < ullTotal ? ullTotal - ullUsed : 0;
}

uint64_t OsPlatSysGetProcessAffinity()
{
    // The process's mask is that of its main thread.
    cpu_set_t cpuset;
    CPU_ZERO(&cpuset);
    // Returns 0 when the mask cannot be read.
    if (sched_getaffinity(getpid(), sizeof(cpuset), &cpuset) != 0)
        return 0;
    return MaskFromSet(cpuset);
}

void OsPlatSysSetThreadAffinity(uint64_t a_ullMask)
{
    cpu_set_t cpuset;
    CPU_ZERO(&cpuset);
    for (int ii = 0; ii < 64; ++ii)
        if (a_ullMask & (1ull << ii))
            CPU_SET(ii, &cpuset);
    // Pid 0 names the calling thread alone, so other threads keep their masks.
    sched_setaffinity(0, sizeof(cpuset), &cpuset);
}

uint64_t OsPlatSysGetThreadAffinity()
{
    cpu_set_t cpuset;
    CPU_ZERO(&cpuset);
    if (sched_getaffinity(0, sizeof(cpuset), &cpuset) != 0)
        return 0;
    return MaskFromSet(cpuset);
}


// True only when every processor of the mask has a /proc/cpuinfo block whose identity lines equal
// those of the first one seen; an empty mask is never alike.
bool OsPlatSysProcessorsAlike(uint64_t a_ullMask)
{
    if (a_ullMask == 0)
        return false;
    FILE *pfile = fopen("/proc/cpuinfo", "re");
    if (!pfile)
        return false;
    std::string strFirst, strBlock;
    long lProcessor = -1;
    uint64_t ullSeen = 0;
    bool blAlike = true;
    char *szLine = nullptr;
    size_t sizetLine = 0;
    // One block per processor, ended by an empty line.
    for (;;)
    {
        ssize_t sszRead = getline(&szLine, &sizetLine, pfile);
        // End of file also closes a block, so a last block without a blank line after it is still
        // compared.
        bool blEnd = sszRead <= 0 || szLine[0] == '\n';
        if (!blEnd)
        {
            if (strncmp(szLine, "processor", 9) == 0 && strchr(szLine, ':'))
                lProcessor = strtol(strchr(szLine, ':') + 1, nullptr, 10);
            else if (IsIdentityKey(szLine))
                strBlock += szLine;
            continue;
        }
        // Blocks of processors outside the mask, or numbered 64 or more, are skipped; the first
        // one inside it becomes the reference.
        if (lProcessor >= 0 && lProcessor < 64 && (a_ullMask & (1ull << lProcessor)))
        {
            if (!ullSeen)
                strFirst = strBlock;
            else if (strBlock != strFirst)
                blAlike = false;
            ullSeen |= 1ull << lProcessor;
        }
        lProcessor = -1;
        strBlock.clear();
        // Reading stops at end of file or at the first mismatch.
        if (sszRead <= 0 || !blAlike)
            break;
    }
    // getline allocated the line buffer, which must be freed.
    free(szLine);
    fclose(pfile);
    // Every processor of the mask must have been seen with its CPUID identity.
    return blAlike && ullSeen == a_ullMask && strFirst.find("vendor_id") != std::string::npos;
}
