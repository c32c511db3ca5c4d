// Memory diagnostics: the picture of the process's memory written to a file, the
// working-set trim, and the protection of page blocks.
#include "os_cosmem.h"

#include "os_coscfg_identify.h"
#include "os_cosenv.h"
#include "os_cosfile_path.h"
#include "os_cosstring.h"
#include "os_cossync.h"
#include "os_costime.h"
#include "osplat.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

// Source name passed along with the file's reports.
static const char s_szOsSource[] = ".\\os_cosmem.cpp";

namespace
{

constexpr uint64_t s_ullPage = 4096;
// Clears the low 12 bits, which hold a page's offset within its 4096 bytes; in a working-set entry
// those bits carry the page's attributes, so Page() keeps only the address.
constexpr uint64_t s_ullPageMask = ~static_cast<uint64_t>(0xFFF);
constexpr uint64_t s_ullBlock = 64 * s_ullPage; // one line of the page map
// How many entries each top table in Analysis keeps.
constexpr int s_iChunks = 16;
// The most modules PutModules asks the system to list; any beyond this are reported and left out.
constexpr size_t s_sizetModules = 256;
// Room for one formatted piece in DumpFile::Put; longer output is cut to what the buffer holds.
constexpr size_t s_sizetLine = 1024;

const char s_szDefaultName[] = "VrnMem.txt";
const char s_szTilde[] = "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~";
static_assert(sizeof(s_szTilde) == 74, "a rule of 73 characters");

// The library the dump reads the process from; tests may point it elsewhere.
char s_szDiagLibrary[OS_MAX_PATH] = "psapi.dll";

// A run of pages. ullStart and ullEnd are page addresses, not a half-open range: a used chunk
// names its first and last page, and a free chunk names the last used page before the gap and the
// first used page after it. ullSize is in bytes.
struct Chunk
{
    uint64_t ullStart;
    uint64_t ullEnd;
    uint64_t ullSize;
};

// Tables in ascending order of size: a chunk no larger than the smallest kept one is
// dropped, any other pushes the smallest out.
void OfferChunk(Chunk *a_achunk, uint64_t a_ullStart, uint64_t a_ullEnd, uint64_t a_ullSize)
{
    // Finds the first slot whose size is not below the offer. Example with kept sizes {2,5,8,…}:
    // offering 6 stops at the slot holding 8, so 2 is shifted out and 6 lands between 5 and 8. If
    // the smallest kept size already equals or exceeds the offer, iAt stays 0 and nothing changes;
    // since Analyse starts from zeroed tables, an offer of size 0 is never kept.
    int iAt = 0;
    while (iAt < s_iChunks && a_achunk[iAt].ullSize < a_ullSize)
        iAt++;
    if (iAt == 0)
        return;
    for (int ii = 0; ii < iAt - 1; ii++)
        a_achunk[ii] = a_achunk[ii + 1];
    a_achunk[iAt - 1] = Chunk{a_ullStart, a_ullEnd, a_ullSize};
}

// Strips the attribute bits so that entries compare and sort by page address alone.
uint64_t Page(uint64_t a_ullEntry) { return a_ullEntry & s_ullPageMask; }

// Asked anew each time: the figure may be refreshed meanwhile.
uint64_t Limit() { return static_cast<uint64_t>(OsCfgQueryInt64(OS_CFGSYSTEM_TOTALVIRTUAL, 0)); }

// Letter of a page by the protection bits of its entry; shared or guard pages in
// upper case.
char PageLetter(uint64_t a_ullEntry)
{
    // Indexed by the entry's low five bits, so any entry picks one of its 32 letters.
    static const char s_szLetters[] = "?rxxwcxx?rxxwcxx?ggggggg?ggggggg";
    char ch = s_szLetters[a_ullEntry & 0x1F];
    // Only letters change case; a '?' from the table stays as it is whatever the other bits say.
    if ((a_ullEntry & 0xD0) && ch >= 'a' && ch <= 'z')
        ch = static_cast<char>(ch - 'a' + 'A');
    return ch;
}

void *Address(uint64_t a_ullValue) { return reinterpret_cast<void *>(static_cast<uintptr_t>(a_ullValue)); }

// Decimal megabytes: 1,000,000 bytes each, not 2^20.
double Megabytes(uint64_t a_ullBytes) { return static_cast<double>(a_ullBytes) / 1000000.0; }

// The dump's file: every piece formatted into a bounded line and written as it is.
// Written through the seam: the file service lies above the memory manager.
class DumpFile
{
public:
    ~DumpFile() { Close(); }
    // Creates the file for writing with no sharing; false when the platform call does not succeed,
    // in which case m_hfile is left to the platform call.
    bool Open(const char *a_szPath)
    {
        return OsPlatFileOpen(a_szPath, OS_FILEOPEN_CREATE, OS_FILEACCESS_WRITE, OS_FILESHARE_NONE, &m_hfile) ==
               OS_STS_SUCCESS;
    }
    void Close()
    {
        if (m_hfile != OS_PLATFILE_INVALID)
            OsPlatFileClose(m_hfile);
        m_hfile = OS_PLATFILE_INVALID;
    }
    // Each call formats into its own stack buffer and writes it at once, so nothing is buffered
    // between calls and a failed open simply turns every Put into a no-op.
    void Put(const char *a_szFormat, ...)
    {
        char szLine[s_sizetLine];
        va_list valist;
        va_start(valist, a_szFormat);
        int iLen = SStrVprintf(szLine, sizeof(szLine), a_szFormat, valist);
        va_end(valist);
        uint32_t sizetWritten = 0;
        // The byte count comes from the buffer itself rather than from iLen, so a piece cut short
        // by the buffer writes only what was kept; the written count is not checked.
        if (iLen > 0 && m_hfile != OS_PLATFILE_INVALID)
            OsPlatFileWrite(m_hfile, szLine, static_cast<uint32_t>(strlen(szLine)), &sizetWritten);
    }

private:
    // Stays invalid until Open succeeds and again after Close, which is what lets Close and the
    // destructor both run without closing twice.
    OSPLATFILE m_hfile = OS_PLATFILE_INVALID;
};

// Figures of the address space taken from the sorted working set.
struct Analysis
{
    Chunk achunkFree[s_iChunks];
    Chunk achunkUsed[s_iChunks];
    // Counts of every chunk found, not only of the ones kept in the tables.
    int iFree;
    int iUsed;
};

// Runs of consecutive pages below the address-space limit: the gaps before them are
// the free chunks, the runs themselves the used ones. Both boundary pages count.
void Analyse(const uint64_t *a_aullEntry, size_t a_sizetCount, Analysis *a_panalysis)
{
    // Zeroes both tables so every kept size starts at 0 and the first real chunks displace the
    // empty entries.
    memset(a_panalysis, 0, sizeof(*a_panalysis));
    uint64_t ullPrevious = 0;
    for (size_t ii = 0; ii < a_sizetCount; ii++)
    {
        uint64_t ullFirst = Page(a_aullEntry[ii]);
        // Entries are sorted, so the first page above the limit ends both passes; the limit is
        // fetched again on every test.
        if (ullFirst > Limit())
            break;
        // Example with pages 0x10000, 0x11000, 0x12000 and 0x20000: this offers the gap from 0 to
        // 0x10000 as 0x11000 bytes, then after skipping the run, the gap from 0x12000 to 0x20000
        // as 0xF000 bytes, since both boundary pages are counted.
        OfferChunk(a_panalysis->achunkFree, ullPrevious, ullFirst, ullFirst - ullPrevious + s_ullPage);
        a_panalysis->iFree++;
        // Advances ii to the last page of a run of consecutive pages; the run also stops once a
        // page reaches the limit.
        while (ii + 1 < a_sizetCount && Page(a_aullEntry[ii]) < Limit() &&
               Page(a_aullEntry[ii + 1]) == Page(a_aullEntry[ii]) + s_ullPage)
            ii++;
        ullPrevious = Page(a_aullEntry[ii]);
    }
    // Second pass over the same runs; with the pages above it offers 0x10000–0x12000 as 0x3000
    // bytes and 0x20000–0x20000 as 0x1000 bytes.
    for (size_t ii = 0; ii < a_sizetCount; ii++)
    {
        uint64_t ullFirst = Page(a_aullEntry[ii]);
        if (ullFirst > Limit())
            break;
        while (ii + 1 < a_sizetCount && Page(a_aullEntry[ii]) < Limit() &&
               Page(a_aullEntry[ii + 1]) == Page(a_aullEntry[ii]) + s_ullPage)
            ii++;
        uint64_t ullLast = Page(a_aullEntry[ii]);
        OfferChunk(a_panalysis->achunkUsed, ullFirst, ullLast, ullLast - ullFirst + s_ullPage);
        a_panalysis->iUsed++;
    }
}

void PutChunks(DumpFile &a_dumpfile, const char *a_szTitle, const Chunk *a_achunk)
{
    a_dumpfile.Put("%s\r\n", a_szTitle);
    // The tables are ascending, so walking backwards prints the largest first; slots never filled
    // print as zero-sized chunks at address 0.
    for (int ii = s_iChunks - 1; ii >= 0; ii--)
        a_dumpfile.Put("  %p:%p %10.3f MB\r\n", Address(a_achunk[ii].ullStart), Address(a_achunk[ii].ullEnd),
                       Megabytes(a_achunk[ii].ullSize));
    a_dumpfile.Put("\r\n");
}

// The module list in address order. Returns false when the system cannot list them.
bool PutModules(DumpFile &a_dumpfile, OsPlatMemDiag *a_posplatmemdiag)
{
    // Taken from the global heap, like the working-set list, because DumpSystem can run while the
    // table lock is held.
    OsPlatMemModule *aosplatmemmodule =
        static_cast<OsPlatMemModule *>(OsPlatGlobalAlloc(s_sizetModules * sizeof(OsPlatMemModule), false));
    size_t sizetPresent = 0;
    if (aosplatmemmodule)
    {
        if (OsPlatMemEnumModules(a_posplatmemdiag, aosplatmemmodule, s_sizetModules, &sizetPresent) !=
            OS_STS_SUCCESS)
        {
            OS_REPORT(OS_LOG_ERROR, "mem>>> QueryWorkingSet failed...");
            OsPlatGlobalFree(aosplatmemmodule);
            return false;
        }
        // The system reports how many modules exist even when that is more than the buffer holds;
        // only the first s_sizetModules are printed.
        if (sizetPresent > s_sizetModules)
        {
            OS_REPORT(OS_LOG_ERROR, "mem>>> Only got %d of %d modules...", static_cast<int>(s_sizetModules),
                      static_cast<int>(sizetPresent));
            sizetPresent = s_sizetModules;
        }
    }

    a_dumpfile.Put("DLLs\r\n");
    a_dumpfile.Put("Address    Size     Filename\r\n");
    a_dumpfile.Put("%s\r\n", s_szTilde);
    // When the buffer could not be had, the headings are still written and the call counts as
    // success, so the page map still follows.
    if (!aosplatmemmodule)
        return true;
    // Sorted by base address so the listing runs in address order whatever order the system
    // returned.
    std::sort(aosplatmemmodule, aosplatmemmodule + sizetPresent,
              [](const OsPlatMemModule &a_left, const OsPlatMemModule &a_right) {
                  return a_left.uiBase < a_right.uiBase;
              });
    for (size_t ii = 0; ii < sizetPresent; ii++)
    {
        char szLine[512];
        // Formatted into a local buffer first and then written with "%s", so nothing in the file
        // name is read as a format directive.
        SStrPrintf(szLine, sizeof(szLine), "%p %10d %s\r\n", reinterpret_cast<void *>(aosplatmemmodule[ii].uiBase),
                   static_cast<int>(aosplatmemmodule[ii].ulSize), aosplatmemmodule[ii].szFile);
        a_dumpfile.Put("%s", szLine);
    }
    OsPlatGlobalFree(aosplatmemmodule);
    return true;
}

// One line per 256 KiB block that holds listed pages, a blank line where blocks are
// skipped.
void PutPageMap(DumpFile &a_dumpfile, const uint64_t *a_aullEntry, size_t a_sizetCount)
{
    // End of the last printed block; a block starting anywhere else gets a blank line first, which
    // also puts one before the first block unless it begins at 0.
    uint64_t ullLastEnd = 0;
    size_t ii = 0;
    while (ii < a_sizetCount)
    {
        // Rounds the page down to its 256 KiB block: an entry at 0x7FFE3000 gives base 0x7FFC0000,
        // and the slot inside the row is (0x7FFE3000 >> 12) & 63 = 35.
        uint64_t ullBase = Page(a_aullEntry[ii]) & ~(s_ullBlock - 1);
        char szMap[65];
        memset(szMap, '.', 64);
        szMap[64] = 0;
        // Relies on the entries being sorted by page so that all pages of one block are adjacent;
        // each slot without a listed page stays '.'.
        for (; ii < a_sizetCount && (Page(a_aullEntry[ii]) & ~(s_ullBlock - 1)) == ullBase; ii++)
            szMap[(a_aullEntry[ii] >> 12) & 63] = PageLetter(a_aullEntry[ii]);
        if (ullBase != ullLastEnd)
            a_dumpfile.Put("\r\n");
        a_dumpfile.Put("%p %s\r\n", Address(ullBase), szMap);
        ullLastEnd = ullBase + s_ullBlock;
    }
}

// The working set, sorted by page; null after a report when it cannot be had. The
// list comes from the global heap: the caller may hold the table lock.
uint64_t *QueryWorkingSet(OsPlatMemDiag *a_posplatmemdiag, size_t *a_psizetCount)
{
    uint64_t ullCount = 0;
    // Asks with room for a single word only to learn how many entries there are; a result saying
    // the list did not fit is expected here.
    EOSSTS eossts = OsPlatMemQueryWorkingSet(a_posplatmemdiag, &ullCount, 1);
    if (eossts != OS_STS_SUCCESS && eossts != OS_STS_NOFIT)
    {
        OS_REPORT(OS_LOG_ERROR, "mem>>> QueryWorkingSet failed...");
        return nullptr;
    }
    // Room for pages added between the two questions.
    const uint64_t ullMaxWords = SIZE_MAX / sizeof(uint64_t) / 2;
    // Example: a count of 100000 gives 100000 + 97 + 1024 = 101121 words; the cap keeps the byte
    // size of the request within size_t.
    uint64_t ullWords = ullCount + ullCount / 1024 + 1024;
    if (ullCount > ullMaxWords || ullWords > ullMaxWords)
        ullWords = ullMaxWords;
    size_t sizetWords = static_cast<size_t>(ullWords);
    uint64_t *pullList = static_cast<uint64_t *>(OsPlatGlobalAlloc(sizetWords * sizeof(uint64_t), false));
    if (!pullList)
    {
        OS_REPORT(OS_LOG_ERROR, "mem>>> GlobalAlloc failed...");
        return nullptr;
    }
    if (OsPlatMemQueryWorkingSet(a_posplatmemdiag, pullList, sizetWords) != OS_STS_SUCCESS)
    {
        OS_REPORT(OS_LOG_ERROR, "mem>>> QueryWorkingSet failed...");
        OsPlatGlobalFree(pullList);
        return nullptr;
    }
    // Word 0 of the list holds the entry count, so one word fewer is left for the entries
    // themselves.
    size_t sizetCapacity = sizetWords - 1;
    if (pullList[0] > sizetCapacity)
    {
        OS_REPORT(OS_LOG_ERROR, "mem>>> Buffer overflow (we'll keep going)...%ld %ld", static_cast<long>(pullList[0]),
                  static_cast<long>(sizetCapacity));
        pullList[0] = sizetCapacity;
    }
    *a_psizetCount = static_cast<size_t>(pullList[0]);
    // Sorts only the entries after the count word, by page address, which Analyse and PutPageMap
    // both depend on.
    std::sort(pullList + 1, pullList + 1 + *a_psizetCount,
              [](uint64_t a_ullLeft, uint64_t a_ullRight) { return Page(a_ullLeft) < Page(a_ullRight); });
    return pullList;
}

} // namespace

void OsMemTestSetDiagLibrary(const char *a_szName)
{
    // A null name puts the default library back.
    SStrCpy(s_szDiagLibrary, sizeof(s_szDiagLibrary), a_szName ? a_szName : "psapi.dll");
}

void COsMem::DumpSystem(const char *a_szFilename)
{
    // Reported as a fault and nothing is written when the manager has no implementation.
    if (!m_posmemimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posmemimpl is null...");
        return;
    }
    OS_REPORT(OS_LOG_ERROR, "mem>>> DumpSystem running...");
    // Without a configuration there is no log directory to write into.
    if (!g_poscfg)
    {
        OS_REPORT(OS_LOG_ERROR, "g_poscfg is null...");
        return;
    }

    // The name is placed in the configured log directory; with no name the default file name is
    // used.
    const char *szName = a_szFilename ? a_szFilename : s_szDefaultName;
    char szPath[OS_MAX_PATH];
    OsFileCopyPath(szPath, sizeof(szPath), OsCfgHookGet(OS_CFGVALUE_LOGDIRECTORY));
    OsFileAppendPath(szPath, sizeof(szPath), szName);
    // A path cut short would name some other file.
    size_t sizetPath = strlen(szPath);
    size_t sizetName = strlen(szName);
    DumpFile dumpfile;
    // The path must be longer than the name and end with it exactly, otherwise a truncated append
    // is taken as a failure before the file is created.
    if (sizetPath <= sizetName || strcmp(szPath + sizetPath - sizetName, szName) != 0 || !dumpfile.Open(szPath))
    {
        OS_REPORT(OS_LOG_ERROR, "mem>>> error creating...<%s>", szPath);
        return;
    }

    char szLibrary[OS_MAX_PATH];
    // The diagnostic library is looked up in the system directory, with the separators turned to
    // backslashes before the library name is appended.
    OsPlatGetSystemDirectory(szLibrary, sizeof(szLibrary));
    OsFileFixSlashes(szLibrary, '\\');
    OsFileAppendPath(szLibrary, sizeof(szLibrary), s_szDiagLibrary);
    OsPlatMemDiag osplatmemdiag;
    // Any status other than ready ends the dump with the file created but empty; each named
    // missing function has its own report, and every other status is reported as the library not
    // being found.
    switch (OsPlatMemDiagOpen(szLibrary, &osplatmemdiag))
    {
    case OSPLAT_MEMDIAG_READY:
        break;
    case OSPLAT_MEMDIAG_NOQUERYWORKINGSET:
        OS_REPORT(OS_LOG_ERROR, "mem>>> sorry, can't load QueryWorkingSet...");
        dumpfile.Close();
        return;
    case OSPLAT_MEMDIAG_NOENUMPROCESSMODULES:
        OS_REPORT(OS_LOG_ERROR, "mem>>> sorry, can't load EnumProcessModules...");
        dumpfile.Close();
        return;
    case OSPLAT_MEMDIAG_NOGETMODULEINFORMATION:
        OS_REPORT(OS_LOG_ERROR, "mem>>> sorry, can't load GetModuleInformation...");
        dumpfile.Close();
        return;
    default:
        OS_REPORT(OS_LOG_ERROR, "mem>>> sorry, can't find psapi.dll...");
        dumpfile.Close();
        return;
    }

    OsPlatMemStatus osplatmemstatus;
    // Taken before the working set is read, so the status figures and the page lists are not from
    // exactly the same moment.
    OsPlatMemGetStatus(&osplatmemstatus);

    size_t sizetCount = 0;
    uint64_t *pullList = QueryWorkingSet(&osplatmemdiag, &sizetCount);
    if (!pullList)
    {
        OsPlatMemDiagClose(&osplatmemdiag);
        dumpfile.Close();
        return;
    }
    // Skips the count word so the entries start at index 0 for the functions below.
    const uint64_t *aullEntry = pullList + 1;

    OsTimeRecord timerecord;
    // Zeroed first so that if the local time cannot be had, the header prints zeros.
    memset(&timerecord, 0, sizeof(timerecord));
    OsTimeGetLocal(&timerecord, 0);
    dumpfile.Put("VRN Memory Dump (%04d/%02d/%02d %02d:%02d:%02d.%03d)\r\n\r\n", timerecord.wYear, timerecord.wMonth,
                 timerecord.wDay, timerecord.wHour, timerecord.wMinute, timerecord.wSecond,
                 timerecord.wMilliseconds);

    Analysis analysis;
    Analyse(aullEntry, sizetCount, &analysis);

    char szApplication[256];
    // Both names fall back to an empty string when the module name cannot be fetched.
    if (OsPlatGetModuleFileName(nullptr, szApplication, sizeof(szApplication)) == OS_STS_FAILURE)
        szApplication[0] = 0;
    char szModule[OS_MAX_PATH];
    if (OsPlatGetModuleFileName(OsCfgGetModule(), szModule, sizeof(szModule)) == OS_STS_FAILURE)
        szModule[0] = 0;

    // Line by line: the whole block can outgrow one line buffer with long paths.
    dumpfile.Put("Application:          %s\r\n", szApplication);
    dumpfile.Put("Module:               %s\r\n", szModule);
    dumpfile.Put("\r\n");
    dumpfile.Put("Memory Load:          %d%% in use\r\n", static_cast<int>(osplatmemstatus.ulMemoryLoad));
    dumpfile.Put("Total Physical:     %10.3f MB\r\n", Megabytes(osplatmemstatus.ullTotalPhys));
    dumpfile.Put("Total Virtual:      %10.3f MB\r\n", Megabytes(osplatmemstatus.ullTotalVirtual));
    dumpfile.Put("Total Pagefile:     %10.3f MB\r\n", Megabytes(osplatmemstatus.ullTotalPageFile));
    dumpfile.Put("Avail Physical:     %10.3f MB\r\n", Megabytes(osplatmemstatus.ullAvailPhys));
    dumpfile.Put("Avail Virtual:      %10.3f MB\r\n", Megabytes(osplatmemstatus.ullAvailVirtual));
    dumpfile.Put("Avail Pagefile:     %10.3f MB\r\n", Megabytes(osplatmemstatus.ullAvailPageFile));
    dumpfile.Put("Avail Extended:     %10.3f MB\r\n", Megabytes(osplatmemstatus.ullAvailExtendedVirtual));
    dumpfile.Put("\r\n");
    // Bytes are the page count times 4096, in decimal megabytes.
    dumpfile.Put("Bytes:              %10.3f MB\r\n", Megabytes(static_cast<uint64_t>(sizetCount) * s_ullPage));
    dumpfile.Put("Pages:              %10d\r\n", static_cast<int>(sizetCount));
    dumpfile.Put("Free Chunks:        %10d\r\n", analysis.iFree);
    dumpfile.Put("Used Chunks:        %10d\r\n", analysis.iUsed);
    dumpfile.Put("\r\n");

    PutChunks(dumpfile, "Top 16 Largest Contiguous Free Chunks in User-Space:", analysis.achunkFree);
    PutChunks(dumpfile, "Top 16 Largest Contiguous Used Chunks in User-Space:", analysis.achunkUsed);

    // The key and the page map are written only when the module list could be produced.
    if (PutModules(dumpfile, &osplatmemdiag))
    {
        dumpfile.Put("\r\n");
        dumpfile.Put("Key\r\n");
        dumpfile.Put("%s\r\n", s_szTilde);
        dumpfile.Put("\r\n");
        dumpfile.Put("r - readonly          w - read/write       x - executable\r\n");
        dumpfile.Put("c - copy-on-write     g - guard page       ? - not accessed\r\n");
        dumpfile.Put(". - free              (uppercase means it's shared)\r\n");
        dumpfile.Put("\r\n");
        dumpfile.Put("Memory Dump\r\n");
        dumpfile.Put("%s\r\n", s_szTilde);
        dumpfile.Put("\r\n");
        PutPageMap(dumpfile, aullEntry, sizetCount);
    }

    // Released in the reverse order of acquisition: the list, then the diagnostic library, then
    // the file.
    OsPlatGlobalFree(pullList);
    OsPlatMemDiagClose(&osplatmemdiag);
    dumpfile.Close();
}

void CleanRam()
{
    // Logs free physical and virtual memory before and after the three flush and trim steps so the
    // log shows what they gained.
    OS_REPORT(OS_LOG_ERROR, "mem>>> CleanRam Before: FreePhysical:%I64d FreeVirtual:%I64d",
              OsCfgQueryInt64(OS_CFGSYSTEM_AVAILPHYS, 0), OsCfgQueryInt64(OS_CFGSYSTEM_AVAILVIRTUAL, 0));
    OsPlatMemFlushRegistry();
    OsPlatMemFlushVolumes();
    OsPlatMemTrimWorkingSet();
    OS_REPORT(OS_LOG_ERROR, "mem>>> CleanRam After:  FreePhysical:%I64d FreeVirtual:%I64d",
              OsCfgQueryInt64(OS_CFGSYSTEM_AVAILPHYS, 0), OsCfgQueryInt64(OS_CFGSYSTEM_AVAILVIRTUAL, 0));
}

// Changes the protection of the whole region holding a virtual allocation from the table; returns
// 0 on success and 1 on any failure, with each failing case reported.
int COsMem::SetAccess(void *a_pvMem, EOSMEMACCESS a_eosmemaccess)
{
    if (!m_posmemimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posmemimpl is null...");
        return 1;
    }

    COsMemImpl *pimpl = m_posmemimpl;
    // The spin lock is held across the system query and protect calls so the slot cannot change
    // while its region is altered.
    OsSyncSpinLock(&pimpl->m_ulLock);
    int iResult = 1;
    // A null pointer would match the first free slot.
    int iSlot = a_pvMem ? FindSlot(pimpl, a_pvMem) : -1;
    void *pvBase = nullptr;
    size_t sizetRegion = 0;
    if (iSlot < 0)
        OS_REPORT(OS_LOG_FAULT, "mem>>> SetAccess on unmanaged handle...");
    else if (pimpl->m_aosmemslot[iSlot].eosmemtype != OS_MEMTYPE_VIRTUAL)
        OS_REPORT(OS_LOG_FAULT, "mem>>> Unrecognized memtype...%d",
                  static_cast<int>(pimpl->m_aosmemslot[iSlot].eosmemtype));
    else if (OsPlatPageQuery(a_pvMem, pimpl->m_aosmemslot[iSlot].sizetSize, &pvBase, &sizetRegion) != OS_STS_SUCCESS)
        OS_REPORT(OS_LOG_ERROR, "mem>>> VirtualQuery failed...");
    else if (a_eosmemaccess != OS_MEMACCESS_READ && a_eosmemaccess != OS_MEMACCESS_READWRITE)
        OS_REPORT(OS_LOG_ERROR, "mem>>> Unrecognized a_eosmemaccess...%d", static_cast<int>(a_eosmemaccess));
    else if (OsPlatPageProtect(pvBase, sizetRegion, a_eosmemaccess == OS_MEMACCESS_READ) != OS_STS_SUCCESS)
        OS_REPORT(OS_LOG_ERROR, "mem>>> VirtualProtect failed...");
    else
        iResult = 0;
    OsSyncSpinUnlock(&pimpl->m_ulLock);
    return iResult;
}
