// Memory diagnostics: the dump file, the crash file of a failed allocation, page
// protection and the working-set trim.
#include "os_coscfg.h"
#include "os_coscfg_names.h"
#include "os_cosmem.h"
#include "os_cosstring.h"
#include "vrnenv.h"
#include "vrnlog.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

static const char s_szOsSource[] = ".\\test_cosmem_diag.cpp";

namespace
{

// Builds an expected line printf-style through SStrVprintf into a 1024-byte stack buffer, so every
// expected line must fit in that buffer.
std::string Format(const char *a_szFormat, ...)
{
    char sz[1024];
    va_list valist;
    va_start(valist, a_szFormat);
    SStrVprintf(sz, sizeof(sz), a_szFormat, valist);
    va_end(valist);
    return sz;
}

std::vector<std::string> SplitLines(const std::string &a_strText)
{
    std::vector<std::string> vstr;
    size_t sizetStart = 0;
    for (size_t sizetEnd; (sizetEnd = a_strText.find("\r\n", sizetStart)) != std::string::npos;
         sizetStart = sizetEnd + 2)
        vstr.push_back(a_strText.substr(sizetStart, sizetEnd - sizetStart));
    if (sizetStart < a_strText.size())
        vstr.push_back(a_strText.substr(sizetStart));
    return vstr;
}

bool Has(const std::vector<std::string> &a_vstr, const std::string &a_str)
{
    // Compares whole lines exactly. A prefix or substring match does not count.
    for (const std::string &str : a_vstr)
        if (str == a_str)
            return true;
    return false;
}

// The dump taken apart: its lines, and the pages of its page map with their letters.
struct Dump
{
    // Every CRLF-separated line of the file in order; the fixed-position checks index into it
    // directly.
    std::vector<std::string> vstrLine;
    // Only pages whose letter is not '.' are kept, as (page address, letter).
    std::vector<std::pair<uint64_t, char>> vpagePages; // ascending
    // Index of the first page-map line, three lines after the "Memory Dump" header (header, tilde
    // rule, blank). It stays 0 when no header is found, and 0 then also switches the map parse
    // off.
    size_t sizetMapStart = 0;

    explicit Dump(const std::string &a_strText) : vstrLine(SplitLines(a_strText))
    {
        // The bound ii + 2 < size asks for the two lines after the header to exist. If the header
        // appears more than once, the last one wins.
        for (size_t ii = 0; ii + 2 < vstrLine.size(); ii++)
            if (vstrLine[ii] == "Memory Dump")
                sizetMapStart = ii + 3;
        for (size_t ii = sizetMapStart; sizetMapStart && ii < vstrLine.size(); ii++)
        {
            // Blank lines inside the map separate blocks that are not contiguous; they carry no
            // pages.
            if (vstrLine[ii].empty())
                continue;
            void *pvBase = nullptr;
            char szMap[65] = "";
            // Each map line is a block address followed by exactly 64 letters, one per 4096-byte
            // page.
            EXPECT_EQ(sscanf(vstrLine[ii].c_str(), "%p %64s", &pvBase, szMap), 2) << vstrLine[ii];
            EXPECT_EQ(strlen(szMap), 64u) << vstrLine[ii];
            uint64_t ullBase = reinterpret_cast<uintptr_t>(pvBase);
            // A block covers 64 * 4096 = 262144 bytes, so its base must be a multiple of that.
            EXPECT_EQ(ullBase % (64 * 4096), 0u) << vstrLine[ii];
            // Letter jj is the page at base + jj * 4096; for example, jj = 2 on a block at 0x40000
            // is page 0x42000.
            for (int jj = 0; jj < 64 && szMap[jj]; jj++)
                if (szMap[jj] != '.')
                    vpagePages.emplace_back(ullBase + jj * 4096ull, szMap[jj]);
        }
    }

    // The letter of a page, '.' when it is not listed.
    char Letter(uint64_t a_ullPage) const
    {
        for (const auto &page : vpagePages)
            if (page.first == a_ullPage)
                return page.second;
        return '.';
    }

    // Finds the first line that begins with the label and parses the decimal after it; strtol
    // skips the padding spaces. A missing label records a failure and returns -1, so the caller's
    // comparison fails as well.
    long Figure(const char *a_szLabel) const
    {
        for (const std::string &str : vstrLine)
            if (str.compare(0, strlen(a_szLabel), a_szLabel) == 0)
                return strtol(str.c_str() + strlen(a_szLabel), nullptr, 10);
        ADD_FAILURE() << "no line " << a_szLabel;
        return -1;
    }
};

// A memory manager, a configuration whose log directory is the log's own folder, and
// the log they report to.
class MemDiag : public ::testing::Test
{
protected:
    // Clears or overrides the environment variables the configuration reads, for the life of each
    // test.
    vrntest::EnvGuard m_envguard;
    // Debug level 0: lookups that fail quietly log nothing at this level.
    vrntest::LogCapture m_logcapture{0};
    COsMem m_osmem{OS_MEMTYPE_GLOBALALLOC, 1};
    // Owned here and deleted in TearDown. DumpThatCannotStart deletes it early and nulls it, which
    // turns TearDown's delete into a no-op.
    COsCfg *m_poscfg = nullptr;
    std::string m_strLogDirectory; // the table keeps the pointer, not a copy

    // The variables that could redirect the user directory are cleared, and VRN_USERDIR is pointed
    // at the capture folder, before the configuration object is built, so it is built with them in
    // place.
    void SetUp() override
    {
        for (const char *szName : {"VRN_USERROOTDIRECTORY", "VRN_CONSTINI", "VRN_CSIDL", "VRN_SHELLFOLDEROVERRIDE"})
            m_envguard.Set(szName, nullptr);
        m_envguard.Set("VRN_USERDIR", m_logcapture.Dir().LayerPath().c_str());
        m_poscfg = new COsCfg("homeprep", nullptr, "");
        SetLogDirectory(m_logcapture.Dir().LayerPath());
    }

    void TearDown() override
    {
        delete m_poscfg;
        // Puts the diagnostic library back to its default so that the override in
        // MissingStatusLibrary cannot reach later tests.
        OsMemTestSetDiagLibrary(nullptr);
    }

    void SetLogDirectory(const std::string &a_strDirectory)
    {
        // The string is stored in the member before Set is called, because only its c_str pointer
        // is handed over, and it must outlive the configuration.
        m_strLogDirectory = a_strDirectory;
        m_poscfg->Set(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY, m_strLogDirectory.c_str());
    }

    // Native path of a file in the log folder, for std::filesystem. LayerPath gives the backslash
    // form that the manager and the configuration are given.
    std::filesystem::path File(const char *a_szName) const { return m_logcapture.Dir().Path() / a_szName; }
};

TEST_F(MemDiag, DumpFileLayout)
{
    // With no name, the dump goes to VrnMem.txt in the configured log directory, which is where
    // File looks.
    m_osmem.DumpSystem(nullptr);
    Dump dump(vrntest::ReadFile(File("VrnMem.txt")));
    const std::vector<std::string> &vstr = dump.vstrLine;
    ASSERT_GT(vstr.size(), 60u) << m_logcapture.Text();
    EXPECT_TRUE(m_logcapture.Contains("mem>>> DumpSystem running..."));

    EXPECT_TRUE(std::regex_match(vstr[0], std::regex(R"(VRN Memory Dump \(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}\))")))
        << vstr[0];
    EXPECT_EQ(vstr[1], "");
    EXPECT_TRUE(std::regex_match(vstr[2], std::regex(R"(Application:          .*test_cosmem_diag(\.exe)?)")))
        << vstr[2];
    EXPECT_EQ(vstr[3].substr(0, 22), "Module:               ");
    EXPECT_EQ(vstr[4], "");
    EXPECT_TRUE(std::regex_match(vstr[5], std::regex(R"(Memory Load:          \d+% in use)"))) << vstr[5];
    // The seven figure lines take indexes 6 to 12; each value is printed in MB with three decimals
    // after padding.
    const char *const aszFigure[] = {"Total Physical:     ", "Total Virtual:      ", "Total Pagefile:     ",
                                     "Avail Physical:     ", "Avail Virtual:      ", "Avail Pagefile:     ",
                                     "Avail Extended:     "};
    for (int ii = 0; ii < 7; ii++)
        EXPECT_TRUE(std::regex_match(vstr[6 + ii], std::regex(std::string(aszFigure[ii]) + R"( *\d+\.\d{3} MB)")))
            << vstr[6 + ii];
    EXPECT_EQ(vstr[13], "");
    EXPECT_TRUE(std::regex_match(vstr[14], std::regex(R"(Bytes:              +\d+\.\d{3} MB)"))) << vstr[14];
    EXPECT_EQ(vstr[18], "");

    // Sixteen lines per table, largest first, each size spanning both boundary pages.
    for (size_t sizetTitle : {19u, 37u})
    {
        // Each table is a title, 16 rows and a blank line, 18 lines in all: the free table runs
        // from 19 to 36 and the used table from 37 to 54, which puts "DLLs" at 55.
        EXPECT_EQ(vstr[sizetTitle], sizetTitle == 19 ? "Top 16 Largest Contiguous Free Chunks in User-Space:"
                                                     : "Top 16 Largest Contiguous Used Chunks in User-Space:");
        double dPrevious = 1e300;
        for (size_t ii = sizetTitle + 1; ii <= sizetTitle + 16; ii++)
        {
            const std::string &strLine = vstr[ii];
            size_t sizetColon = strLine.find(':');
            // Each line ends in " MB", so size - 4 is the last digit of the number; searching back
            // from there finds the space just before the number, and atof skips it.
            size_t sizetSize = strLine.rfind(' ', strLine.size() - 4);
            ASSERT_TRUE(sizetColon != std::string::npos && sizetSize != std::string::npos) << strLine;
            double dMb = atof(strLine.c_str() + sizetSize);
            EXPECT_LE(dMb, dPrevious) << strLine;
            dPrevious = dMb;
            void *pvStart = nullptr;
            void *pvEnd = nullptr;
            uint64_t ullSpan = 0;
            // A row with a size of 0.000 keeps both pointers null and a span of 0, so it must
            // print as two null pointers and 0.000.
            if (dMb > 0)
            {
                // The first free chunk starts at address 0, which glibc shows as "(nil)".
                if (strLine.compare(2, 5, "(nil)") != 0)
                {
                    ASSERT_EQ(sscanf(strLine.c_str(), " %p", &pvStart), 1) << strLine;
                }
                ASSERT_EQ(sscanf(strLine.c_str() + sizetColon + 1, "%p", &pvEnd), 1) << strLine;
                // The end address is the chunk's last page, so the span adds one page. For
                // example, 0x10000 to 0x12000 is 0x3000 = 12288 bytes, shown as 0.012 MB (the
                // divisor is 1e6, not 2^20).
                ullSpan = reinterpret_cast<uintptr_t>(pvEnd) - reinterpret_cast<uintptr_t>(pvStart) + 4096;
            }
            // The row is rebuilt with the same format, so column widths and pointer form are
            // checked as well as the values.
            EXPECT_EQ(strLine, Format("  %p:%p %10.3f MB", pvStart, pvEnd, static_cast<double>(ullSpan) / 1e6));
        }
        EXPECT_EQ(vstr[sizetTitle + 17], "");
    }

    EXPECT_EQ(vstr[55], "DLLs");
    EXPECT_EQ(vstr[56], "Address    Size     Filename");
    EXPECT_EQ(vstr[57], std::string(73, '~'));
    // DLL rows start right after the tilde rule and run until the first blank line; ii is left on
    // that blank line for the key check below.
    size_t ii = 58;
    uintptr_t uiPrevious = 0;
    bool bExecutable = false;
    for (; ii < vstr.size() && !vstr[ii].empty(); ii++)
    {
        void *pvBase = nullptr;
        int iSize = 0;
        char szFile[300] = "";
        // Address, decimal size and the rest of the line as the file name (names may contain
        // spaces).
        ASSERT_EQ(sscanf(vstr[ii].c_str(), "%p %d %299[^\r]", &pvBase, &iSize, szFile), 3) << vstr[ii];
        // Strictly greater, so duplicate addresses fail as well as descending ones.
        EXPECT_GT(reinterpret_cast<uintptr_t>(pvBase), uiPrevious) << "in address order";
        uiPrevious = reinterpret_cast<uintptr_t>(pvBase);
        EXPECT_GT(iSize, 0) << vstr[ii];
        if (std::string(szFile).find("test_cosmem_diag") != std::string::npos)
            bExecutable = true;
    }
    EXPECT_TRUE(bExecutable);
    std::vector<std::string> vstrKey = {"",
                                        "Key",
                                        std::string(73, '~'),
                                        "",
                                        "r - readonly          w - read/write       x - executable",
                                        "c - copy-on-write     g - guard page       ? - not accessed",
                                        ". - free              (uppercase means it's shared)",
                                        "",
                                        "Memory Dump",
                                        std::string(73, '~'),
                                        ""};
    // Bounds check before the slice, so a short file fails here instead of reading past the end.
    ASSERT_GE(vstr.size(), ii + vstrKey.size());
    EXPECT_EQ(std::vector<std::string>(vstr.begin() + ii, vstr.begin() + ii + vstrKey.size()), vstrKey);
    // The key block is 11 lines long, so the map must begin exactly where the key ends.
    EXPECT_EQ(dump.sizetMapStart, ii + vstrKey.size());
    EXPECT_FALSE(dump.vpagePages.empty());
}

// The counts and the largest chunks agree with the pages the map shows: runs of
// consecutive pages are the used chunks, the gaps before them (from address 0) the free.
TEST_F(MemDiag, ChunksFollowThePageMap)
{
    // Naming VrnMem.txt explicitly must land in the same file as the default name does.
    m_osmem.DumpSystem("VrnMem.txt");
    Dump dump(vrntest::ReadFile(File("VrnMem.txt")));
    ASSERT_FALSE(dump.vpagePages.empty());

    uint64_t ullLargestRun = 0;
    uint64_t ullLargestGap = 0;
    long lRuns = 0;
    uint64_t ullPreviousLast = 0;
    const auto &vpage = dump.vpagePages;
    // Walks the ascending pages in runs. For pages 0x10000, 0x11000 and 0x20000: the first gap is
    // 0x10000 - 0 + 0x1000 = 0x11000 and the run is 0x2000; the second gap is 0x20000 - 0x11000 +
    // 0x1000 = 0x10000 and the run is 0x1000, giving 2 runs.
    for (size_t ii = 0; ii < vpage.size(); ii++)
    {
        uint64_t ullFirst = vpage[ii].first;
        // Measured the way the dump prints a chunk, with both ends counted as pages; the first gap
        // runs from address 0.
        ullLargestGap = std::max(ullLargestGap, ullFirst - ullPreviousLast + 4096);
        // A run continues only while the next listed page lies exactly one page further on.
        while (ii + 1 < vpage.size() && vpage[ii + 1].first == vpage[ii].first + 4096)
            ii++;
        ullLargestRun = std::max(ullLargestRun, vpage[ii].first - ullFirst + 4096);
        ullPreviousLast = vpage[ii].first;
        lRuns++;
    }
    // Pages counts the non-'.' letters of the map.
    EXPECT_EQ(dump.Figure("Pages:"), static_cast<long>(vpage.size()));
    EXPECT_EQ(dump.Figure("Used Chunks:"), lRuns);
    // Each run has exactly one gap before it, so the two counts are equal.
    EXPECT_EQ(dump.Figure("Free Chunks:"), lRuns);
    // Bytes is the page count times 4096, shown in units of 1e6 with three decimals.
    EXPECT_TRUE(Has(dump.vstrLine, Format("Bytes:              %10.3f MB", vpage.size() * 4096.0 / 1e6)));
    // The top line of each table holds the largest chunk.
    EXPECT_NE(dump.vstrLine[20].find(Format(" %10.3f MB", static_cast<double>(ullLargestGap) / 1e6)), std::string::npos)
        << dump.vstrLine[20];
    EXPECT_NE(dump.vstrLine[38].find(Format(" %10.3f MB", static_cast<double>(ullLargestRun) / 1e6)), std::string::npos)
        << dump.vstrLine[38];
    // The map's blank lines mark the blocks skipped.
    for (size_t ii = dump.sizetMapStart + 1; ii < dump.vstrLine.size(); ii++)
    {
        // Two adjacent non-blank map lines must be consecutive 262144-byte blocks; only a blank
        // line between them allows a jump.
        void *pvPrevious = nullptr;
        void *pvThis = nullptr;
        if (dump.vstrLine[ii].empty() || dump.vstrLine[ii - 1].empty())
            continue;
        sscanf(dump.vstrLine[ii - 1].c_str(), "%p", &pvPrevious);
        sscanf(dump.vstrLine[ii].c_str(), "%p", &pvThis);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pvThis), reinterpret_cast<uintptr_t>(pvPrevious) + 64 * 4096);
    }
}

// A block of 64 written, unshared read/write pages is a line of 'w'; made read-only it
// is a line of 'r', and writable again afterwards.
TEST_F(MemDiag, PageBlockProtection)
{
    const size_t sizetBlock = 64 * 4096;
    // Three blocks are asked for so that one whole aligned 64-page block is sure to lie inside,
    // whatever the alignment of the returned pointer.
    char *pchPages = static_cast<char *>(OsMemAlloc(3 * sizetBlock, OS_MEM_TRACE_PAGES));
    ASSERT_NE(pchPages, nullptr);
    // Rounds up to the next multiple of 262144. For example, 0x7f0000041000 becomes
    // 0x7f0000080000; at most 262143 bytes are skipped, which leaves at least two blocks after it.
    uintptr_t uiBlock = (reinterpret_cast<uintptr_t>(pchPages) + sizetBlock - 1) / sizetBlock * sizetBlock;
    // Writing every page of the block is what makes it show as 'w' in the map below.
    memset(reinterpret_cast<void *>(uiBlock), 0x5a, sizetBlock);

    m_osmem.DumpSystem(nullptr);
    {
        Dump dump(vrntest::ReadFile(File("VrnMem.txt")));
        // The block's map line must be its aligned address followed by 64 'w' letters.
        EXPECT_TRUE(Has(dump.vstrLine, Format("%p %s", reinterpret_cast<void *>(uiBlock), std::string(64, 'w').c_str())));
    }

    // SetAccess takes the allocation's start pointer, not the aligned block, and returns 0 on
    // success; the aligned block inside must then read 'r'.
    EXPECT_EQ(m_osmem.SetAccess(pchPages, OS_MEMACCESS_READ), 0);
    m_osmem.DumpSystem(nullptr);
    {
        Dump dump(vrntest::ReadFile(File("VrnMem.txt")));
        EXPECT_TRUE(Has(dump.vstrLine, Format("%p %s", reinterpret_cast<void *>(uiBlock), std::string(64, 'r').c_str())));
    }
#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
    // A write to the read-only block must kill the process.
    EXPECT_DEATH(*reinterpret_cast<volatile char *>(uiBlock) = 1, "");
#endif

    // Access is given back before freeing. Writing the very last byte of the three blocks shows
    // that the whole range is writable again.
    EXPECT_EQ(m_osmem.SetAccess(pchPages, OS_MEMACCESS_READWRITE), 0);
    pchPages[3 * sizetBlock - 1] = 7;
    EXPECT_EQ(pchPages[3 * sizetBlock - 1], 7);
    OsMemFree(pchPages, OS_MEM_TRACE_PAGES);
}

TEST_F(MemDiag, SetAccessRefusals)
{
    // Page allocations are the kind SetAccess works on. The OS_MEM_TRACE allocation is there to be
    // refused by its type.
    void *pvPages = OsMemAlloc(100, OS_MEM_TRACE_PAGES);
    void *pvGlobal = OsMemAlloc(100, OS_MEM_TRACE);
    ASSERT_NE(pvPages, nullptr);
    ASSERT_NE(pvGlobal, nullptr);
    int iStray = 0;
    struct
    {
        void *pv;
        uint32_t ulAccess;
        std::string strMessage;
    } const acase[] = {
        {nullptr, OS_MEMACCESS_READ, "mem>>> SetAccess on unmanaged handle..."},
        {&iStray, OS_MEMACCESS_READ, "mem>>> SetAccess on unmanaged handle..."},
        {pvGlobal, OS_MEMACCESS_READ, "mem>>> Unrecognized memtype...2"},
        {pvPages, 0, "mem>>> Unrecognized a_eosmemaccess...0"},
        {pvPages, 3, "mem>>> Unrecognized a_eosmemaccess...3"},
    };
    // Every refusal returns 1, and the reason must be the last logged message, not just one of
    // them.
    for (const auto &c : acase)
    {
        EXPECT_EQ(m_osmem.SetAccess(c.pv, static_cast<EOSMEMACCESS>(c.ulAccess)), 1) << c.strMessage;
        std::vector<std::string> vstr = m_logcapture.Messages();
        ASSERT_FALSE(vstr.empty());
        EXPECT_EQ(vstr.back(), c.strMessage);
    }
    // The table lock was given back every time.
    OsMemFree(pvGlobal, OS_MEM_TRACE);
    // These frees would hang or fail if a refusal had kept the table lock.
    OsMemFree(pvPages, OS_MEM_TRACE_PAGES);
}

// A failed allocation lists the table and leaves the crash picture in the log directory.
TEST_F(MemDiag, FailedAllocationWritesTheCrashFile)
{
    // A SIZE_MAX request cannot succeed and must return null rather than throw or abort.
    EXPECT_EQ(OsMemAlloc(SIZE_MAX, OS_MEM_TRACE), nullptr);
    std::vector<std::string> vstr = m_logcapture.Messages();
    auto itError = std::find(vstr.begin(), vstr.end(), "mem>>> Error occurred here...");
    auto itDump = std::find(vstr.begin(), vstr.end(), "mem>>> DumpSystem running...");
    ASSERT_NE(itError, vstr.end());
    ASSERT_NE(itDump, vstr.end());
    // Exactly OS_MEM_SLOTS lines, one per table slot, lie between the error marker and the dump
    // start.
    EXPECT_EQ(itDump - itError, 1 + OS_MEM_SLOTS);

    Dump dump(vrntest::ReadFile(File("VrnMemCrash.txt")));
    ASSERT_FALSE(dump.vstrLine.empty());
    EXPECT_EQ(dump.vstrLine[0].substr(0, 17), "VRN Memory Dump (");
    EXPECT_FALSE(dump.vpagePages.empty());
    EXPECT_FALSE(std::filesystem::exists(File("VrnMem.txt")));
    // Nothing was left locked.
    void *pv = OsMemAlloc(10, OS_MEM_TRACE);
    EXPECT_NE(pv, nullptr);
    OsMemFree(pv, OS_MEM_TRACE);
}

// A new dump replaces a longer earlier one whole: no stale tail is left behind.
TEST_F(MemDiag, DumpReplacesAnEarlierFile)
{
    {
        // Prefills VrnMem.txt with 4 MiB of 'Z', longer than any dump is expected to be.
        std::ofstream out(File("VrnMem.txt"), std::ios::binary);
        out << std::string(4 << 20, 'Z');
    }
    m_osmem.DumpSystem(nullptr);
    std::string strText = vrntest::ReadFile(File("VrnMem.txt"));
    EXPECT_EQ(strText.substr(0, 17), "VRN Memory Dump (");
    // A smaller file with no 'Z' left and a final CRLF means the old file was truncated, not
    // overwritten in place.
    EXPECT_LT(strText.size(), 4u << 20);
    EXPECT_EQ(strText.find("ZZZZZZZZ"), std::string::npos);
    EXPECT_EQ(strText.substr(strText.size() - 2), "\r\n");
}

TEST_F(MemDiag, DumpThatCannotStart)
{
    // No folder to write into.
    std::string strMissing = m_logcapture.Dir().LayerPath("missing");
    // The folder is named but never created, so opening the dump file fails.
    SetLogDirectory(strMissing);
    m_osmem.DumpSystem(nullptr);
    // The reported path is the layer form, with a backslash before the file name.
    EXPECT_EQ(m_logcapture.Messages().back(), Format("mem>>> error creating...<%s\\VrnMem.txt>", strMissing.c_str()));

    // A log directory so long that the name no longer fits.
    std::string strLong = m_logcapture.Dir().LayerPath(std::string(250, 'd'));
    SetLogDirectory(strLong);
    m_osmem.DumpSystem(nullptr);
    // Only the prefix is checked, since how the too-long name is reported is not fixed here.
    EXPECT_EQ(m_logcapture.Messages().back().substr(0, 25), "mem>>> error creating...<");

    // Without a configuration there is no log directory at all.
    delete m_poscfg;
    // Nulled so TearDown's delete does nothing.
    m_poscfg = nullptr;
    m_osmem.DumpSystem(nullptr);
    std::vector<std::string> vstr = m_logcapture.Messages();
    ASSERT_GE(vstr.size(), 2u);
    // DumpSystem announces itself first, then stops when it finds no configuration.
    EXPECT_EQ(vstr[vstr.size() - 2], "mem>>> DumpSystem running...");
    EXPECT_EQ(vstr.back(), "g_poscfg is null...");
}

#ifdef _WIN32
// The process-status library is a Windows file; POSIX has its functions built in.
TEST_F(MemDiag, MissingStatusLibrary)
{
    struct
    {
        const char *szLibrary;
        const char *szMessage;
    } const acase[] = {
        {"vrn_no_such_library.dll", "mem>>> sorry, can't find psapi.dll..."},
        {"version.dll", "mem>>> sorry, can't load QueryWorkingSet..."},
    };
    for (const auto &c : acase)
    {
        // Each case names a library the dump loads. One does not exist, and the other exists but
        // does not supply QueryWorkingSet.
        OsMemTestSetDiagLibrary(c.szLibrary);
        m_osmem.DumpSystem(nullptr);
        EXPECT_EQ(m_logcapture.Messages().back(), c.szMessage);
        // The dump file is created before the library is loaded, so a library failure leaves an
        // empty file rather than none.
        EXPECT_TRUE(std::filesystem::exists(File("VrnMem.txt")));
        EXPECT_EQ(std::filesystem::file_size(File("VrnMem.txt")), 0u) << c.szLibrary;
    }
}
#endif

TEST(MemCleanRam, ReportsBeforeAndAfter)
{
    {
        // At level 0, exactly the before and after figures are logged, with nothing else.
        vrntest::LogCapture logcapture(0);
        CleanRam();
        std::vector<std::string> vstr = logcapture.Messages();
        ASSERT_EQ(vstr.size(), 2u);
        EXPECT_TRUE(std::regex_match(vstr[0], std::regex(R"(mem>>> CleanRam Before: FreePhysical:\d+ FreeVirtual:\d+)")))
            << vstr[0];
        EXPECT_TRUE(std::regex_match(vstr[1], std::regex(R"(mem>>> CleanRam After:  FreePhysical:\d+ FreeVirtual:\d+)")))
            << vstr[1];
    }
    // Without a log it still runs, and the process's memory is intact afterwards.
    std::vector<int> vecInt(100000, 42);
    // The 100000 ints fill pages that the trim may push out of the working set; reading every one
    // back shows they were not lost.
    CleanRam();
    for (int iValue : vecInt)
        ASSERT_EQ(iValue, 42);
}

} // namespace
