// Mapped files and shared memory in the memory manager: views, locks on the first
// byte, moving views, lookups, failures, and one mapping shared by two processes.
#include "os_coscfg.h"
#include "os_coscfg_names.h"
#include "os_cosmem.h"
#include "os_cosstring.h"
#include "vrnchild.h"
#include "vrnenv.h"
#include "vrnlog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

// Handed to the manager calls that take a caller's source, together with __LINE__.
static const char s_szOsSource[] = ".\\test_cosmem_shared.cpp";

namespace
{

// printf-style formatting into a 1024-byte buffer through SStrVprintf; expected lines must fit
// that buffer.
std::string Format(const char *a_szFormat, ...)
{
    char sz[1024];
    va_list valist;
    va_start(valist, a_szFormat);
    SStrVprintf(sz, sizeof(sz), a_szFormat, valist);
    va_end(valist);
    return sz;
}

// Reads the manager's counters, recording a test failure if GetCounters does not succeed; the
// struct is returned either way.
OsMemCounters Counters(COsMem &a_osmem)
{
    OsMemCounters counters;
    EXPECT_EQ(a_osmem.GetCounters(&counters), OS_STS_SUCCESS);
    return counters;
}

bool AllZero(const void *a_pv, size_t a_sizet)
{
    const unsigned char *pby = static_cast<const unsigned char *>(a_pv);
    return std::all_of(pby, pby + a_sizet, [](unsigned char by) { return by == 0; });
}

// Byte for file offset a_sizetAt, always in 1 to 251 and never 0, so a zero-filled view cannot
// pass for it. For example, offset 0 gives 1 and offset 36 gives 252 % 251 + 1 = 2. A cycle of 251
// bytes means a view read from a shifted place does not match.
unsigned char Pattern(size_t a_sizetAt) { return static_cast<unsigned char>(a_sizetAt * 7 % 251 + 1); }

void WritePattern(const std::filesystem::path &a_path, size_t a_sizetBytes)
{
    std::string str(a_sizetBytes, 0);
    for (size_t ii = 0; ii < a_sizetBytes; ii++)
        str[ii] = static_cast<char>(Pattern(ii));
    // Written in binary so that no newline translation changes the file's bytes or length.
    std::ofstream(a_path, std::ios::binary).write(str.data(), static_cast<std::streamsize>(str.size()));
}

// True when the bytes past the pointer are the pattern from a_sizetAt of the file.
bool ShowsPattern(const void *a_pv, size_t a_sizetAt, size_t a_sizetBytes)
{
    // Stops at the first mismatch. a_sizetAt is the file offset the view is expected to start at.
    const unsigned char *pby = static_cast<const unsigned char *>(a_pv);
    for (size_t ii = 0; ii < a_sizetBytes; ii++)
        if (pby[ii] != Pattern(a_sizetAt + ii))
            return false;
    return true;
}

size_t Count(const std::vector<std::string> &a_vstr, const std::string &a_str)
{
    // Exact whole-line matches only.
    return static_cast<size_t>(std::count(a_vstr.begin(), a_vstr.end(), a_str));
}

// A manager reporting to a log of its own, and a folder for the mapped files.
class Shared : public ::testing::Test
{
protected:
    vrntest::LogCapture m_logcapture{0};
    COsMem m_osmem{OS_MEMTYPE_GLOBALALLOC, 1};
    // A fresh folder for each test, so mapped files from one test cannot reach another.
    vrntest::TempDir m_tempdir;

    // Backslash layer form of the path, as the manager is given it; File below is the native path
    // for checking on disk.
    std::string Name(const char *a_szName) const { return m_tempdir.LayerPath(a_szName); }
    std::filesystem::path File(const char *a_szName) const { return m_tempdir.Path() / a_szName; }
    // The manager's granularity; file sizes and offsets in these tests are built from it.
    uint32_t Granularity() { return m_osmem.GetGranularity(); }

    // Every call through this helper reports this helper's own line as the source line, not the
    // caller's.
    void *Map(EOSSHAREDALLOC a_eossharedalloc, const std::string &a_strName, int32_t a_lSize, uint32_t a_ulOffset,
              int32_t a_lView, EOSSHAREDLOCK a_eossharedlock = OS_SHAREDLOCK_NONE)
    {
        return m_osmem.SharedAlloc(a_eossharedalloc, a_strName.c_str(), a_lSize, a_ulOffset, a_lView,
                                   a_eossharedlock, s_szOsSource, __LINE__);
    }

    // Quiet flag 0: a lookup that fails here also logs a loud message.
    OsMemSettings Settings(const void *a_pv)
    {
        OsMemSettings osmemsettings;
        EXPECT_EQ(m_osmem.GetSettings(a_pv, &osmemsettings, 0), 0);
        return osmemsettings;
    }
};

TEST_F(Shared, TemporaryFileIsOneGranularityLongAndGoesWhenFreed)
{
    const std::string strName = Name("temp.map");
    // A view of 2116 bytes is asked for, which is smaller than one granularity.
    void *pv = OsMemSharedAlloc(OS_SHAREDALLOC_CREATETEMP, strName.c_str(), 2116, 0, 2116, OS_SHAREDLOCK_NONE);
    ASSERT_NE(pv, nullptr) << m_logcapture.Text();
    // The temporary file is grown to one full granularity, even though 2116 bytes were asked for.
    EXPECT_EQ(std::filesystem::file_size(File("temp.map")), Granularity());
    EXPECT_TRUE(AllZero(pv, 2116));
    // Every byte of the view can be written.
    memset(pv, 0x5A, 2116);

    OsMemSettings osmemsettings = Settings(pv);
    EXPECT_EQ(osmemsettings.pvMem, pv);
    EXPECT_EQ(osmemsettings.eosmemtype, OS_MEMTYPE_MEMORYMAP);
    EXPECT_EQ(osmemsettings.sizetSize, 2116u);
    EXPECT_EQ(osmemsettings.sizetOffset, 0u);
    EXPECT_EQ(osmemsettings.sizetView, 2116u);
    // The file name is kept as given, in layer form.
    EXPECT_EQ(std::string(osmemsettings.szFile), strName);
    OsMemSettings osmemsettingsByName;
    // Looking up by file name finds the same slot and pointer as looking up by pointer.
    ASSERT_EQ(m_osmem.GetFileSettings(strName.c_str(), &osmemsettingsByName, 0), 0);
    EXPECT_EQ(osmemsettingsByName.ulSlot, osmemsettings.ulSlot);
    EXPECT_EQ(osmemsettingsByName.pvMem, pv);

    OsMemCounters counters = Counters(m_osmem);
    // After the one mapping, ulAC and ulCC are 1 and ulCB is the 2116 bytes asked for.
    EXPECT_EQ(counters.ulAC, 1u);
    EXPECT_EQ(counters.ulCC, 1u);
    EXPECT_EQ(counters.ulCB, 2116u);

    OsMemFree(pv, OS_MEM_TRACE);
    // Freeing the last view of a temporary file removes the file.
    EXPECT_FALSE(std::filesystem::exists(File("temp.map")));
    counters = Counters(m_osmem);
    EXPECT_EQ(counters.ulFC, 1u);
    EXPECT_EQ(counters.ulCC, 0u);
    EXPECT_EQ(counters.ulCB, 0u);
    // With flag 1, a freed pointer is simply not found, and the call returns 1.
    EXPECT_EQ(m_osmem.GetSettings(pv, &osmemsettings, 1), 1);
}

// Only OPEN maps a file to its end; every other kind needs a view size.
TEST_F(Shared, ViewSizeOfZeroOrLessOnlyForOpen)
{
    struct Case
    {
        EOSSHAREDALLOC eossharedalloc;
        int32_t lView;
    } acase[] = {{OS_SHAREDALLOC_CREATE, -1}, {OS_SHAREDALLOC_CREATETEMP, 0}, {OS_SHAREDALLOC_OPENALWAYS, -1}};
    for (const Case &c : acase)
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.eossharedalloc << " view " << c.lView);
        // Each refused kind returns null, logging the reason and then the error marker.
        EXPECT_EQ(Map(c.eossharedalloc, Name("refused.map"), 4096, 0, c.lView), nullptr);
        std::vector<std::string> vstr = m_logcapture.Messages();
        ASSERT_GE(vstr.size(), 2u);
        EXPECT_EQ(vstr[vstr.size() - 2], "mem>>> a_sizetView can only be -1 for OS_SHAREDALLOC_OPEN...");
        EXPECT_EQ(vstr.back(), "mem>>> Error occurred here...");
    }
    // No allocation was counted and no file was made for any refused call.
    EXPECT_EQ(Counters(m_osmem).ulAC, 0u);
    EXPECT_FALSE(std::filesystem::exists(File("refused.map")));
}

// The first mapper of a file holds its first byte; the lock keeps others out until it
// is given back.
TEST_F(Shared, CreatorLockTellsTheFirstMapperApart)
{
    const std::string strName = Name("group.map");
    // The first OPENALWAYS call creates the file and takes the first-byte lock. The second finds
    // the file and, under the same lock kind, does not get it. The third opens it while the first
    // still holds the byte.
    void *pvFirst = Map(OS_SHAREDALLOC_OPENALWAYS, strName, 4096, 0, 4096, OS_SHAREDLOCK_CREATOR);
    void *pvSecond = Map(OS_SHAREDALLOC_OPENALWAYS, strName, 4096, 0, 4096, OS_SHAREDLOCK_CREATOR);
    void *pvThird = Map(OS_SHAREDALLOC_OPEN, strName, 4096, 0, 4096, OS_SHAREDLOCK_ALWAYS);
    ASSERT_NE(pvFirst, nullptr) << m_logcapture.Text();
    ASSERT_NE(pvSecond, nullptr);
    ASSERT_NE(pvThird, nullptr);
    EXPECT_EQ(m_osmem.IsMappingLocked(pvFirst, s_szOsSource, __LINE__), OS_STS_MAPLOCKED);
    EXPECT_EQ(m_osmem.IsMappingLocked(pvSecond, s_szOsSource, __LINE__), OS_STS_MAPNOTLOCKED);
    EXPECT_EQ(m_osmem.IsMappingLocked(pvThird, s_szOsSource, __LINE__), OS_STS_MAPNOTLOCKED);
    // A lock attempt fails while another view holds the first byte.
    EXPECT_EQ(m_osmem.LockMapping(pvSecond, s_szOsSource, __LINE__), OS_STS_MAPNOTLOCKED);

    // One file behind all three views.
    memcpy(pvFirst, "table", 6);
    // All three views show what was written through the first.
    EXPECT_STREQ(static_cast<const char *>(pvSecond), "table");
    EXPECT_STREQ(static_cast<const char *>(pvThird), "table");

    // After unlocking, the status reports not locked.
    EXPECT_EQ(m_osmem.UnlockMapping(pvFirst, s_szOsSource, __LINE__), OS_STS_MAPNOTLOCKED);
    EXPECT_EQ(m_osmem.IsMappingLocked(pvFirst, s_szOsSource, __LINE__), OS_STS_MAPNOTLOCKED);
    // WaitMappingLock returns locked once the byte is free.
    EXPECT_EQ(m_osmem.WaitMappingLock(pvSecond, s_szOsSource, __LINE__), OS_STS_MAPLOCKED);
    // LockMapping by the view that already holds the byte reports locked, while every other view
    // is still refused.
    EXPECT_EQ(m_osmem.LockMapping(pvSecond, s_szOsSource, __LINE__), OS_STS_MAPLOCKED);
    EXPECT_EQ(m_osmem.LockMapping(pvFirst, s_szOsSource, __LINE__), OS_STS_MAPNOTLOCKED);
    // Freeing a view gives its lock back with its file.
    OsMemFree(pvSecond, OS_MEM_TRACE);
    // The third view can lock only once the second view, which held the byte, has been freed.
    EXPECT_EQ(m_osmem.LockMapping(pvThird, s_szOsSource, __LINE__), OS_STS_MAPLOCKED);
    OsMemFree(pvFirst, OS_MEM_TRACE);
    OsMemFree(pvThird, OS_MEM_TRACE);
    // A file made with OPENALWAYS outlives its views, unlike a temporary one.
    EXPECT_TRUE(std::filesystem::exists(File("group.map")));
    EXPECT_EQ(Counters(m_osmem).ulCC, 0u);
}

TEST_F(Shared, LockAndFlushRefuseWhatIsNoMapping)
{
    void *pvHeap = OsMemAlloc(100, OS_MEM_TRACE);
    ASSERT_NE(pvHeap, nullptr);
    int iStack = 0;
    // Lock, test and unlock share one signature, so one loop checks the same three refusals for
    // each.
    typedef EOSSTS (COsMem::*PFNLOCK)(const void *, const char *, int32_t);
    const PFNLOCK apfn[] = {&COsMem::LockMapping, &COsMem::IsMappingLocked, &COsMem::UnlockMapping};
    for (PFNLOCK pfn : apfn)
    {
        // A heap allocation is known to the table but is not a mapping.
        EXPECT_EQ((m_osmem.*pfn)(pvHeap, s_szOsSource, __LINE__), OS_STS_MAPNOTLOCKED);
        std::vector<std::string> vstr = m_logcapture.Messages();
        ASSERT_GE(vstr.size(), 2u);
        EXPECT_EQ(vstr[vstr.size() - 2], "mem>>> This isn't a memory mapped pointer...");
        EXPECT_EQ(vstr.back(), "mem>>> Error occurred here...");

        // A stack address is not in the table at all.
        EXPECT_EQ((m_osmem.*pfn)(&iStack, s_szOsSource, __LINE__), OS_STS_MAPNOTLOCKED);
        vstr = m_logcapture.Messages();
        EXPECT_EQ(vstr[vstr.size() - 2], "mem>>> Manage didn't find mapping...");

        // Null fails outright with FAILURE, rather than reporting not locked.
        EXPECT_EQ((m_osmem.*pfn)(nullptr, s_szOsSource, __LINE__), OS_STS_FAILURE);
        EXPECT_EQ(m_logcapture.Messages().back(), "mem>>> a_pvMem is NULL...");
    }
    // The waiting lock gives up at once on what can never be locked.
    EXPECT_EQ(m_osmem.WaitMappingLock(pvHeap, s_szOsSource, __LINE__), OS_STS_FAILURE);
    // Waiting must not loop on a pointer that can never be locked; it fails on the first check.
    EXPECT_EQ(m_logcapture.Messages().back(), "mem>>> Error occurred here...");
    EXPECT_EQ(m_osmem.WaitMappingLock(&iStack, s_szOsSource, __LINE__), OS_STS_FAILURE);
    EXPECT_EQ(m_osmem.WaitMappingLock(nullptr, s_szOsSource, __LINE__), OS_STS_FAILURE);
    typedef int (COsMem::*PFNFLUSH)(const void *);
    const PFNFLUSH apfnFlush[] = {&COsMem::FlushMapping, &COsMem::CheckMapping};
    for (PFNFLUSH pfn : apfnFlush)
    {
        // Flush and check return 0 for a heap or stack pointer, with a message, and 1 only for
        // null.
        EXPECT_EQ((m_osmem.*pfn)(pvHeap), 0);
        EXPECT_EQ(m_logcapture.Messages().back(), "mem>>> This isn't a memory mapped pointer...");
        EXPECT_EQ((m_osmem.*pfn)(&iStack), 0);
        EXPECT_EQ(m_logcapture.Messages().back(), "mem>>> Manage didn't find mapping...");
        EXPECT_EQ((m_osmem.*pfn)(nullptr), 1);
        EXPECT_EQ(m_logcapture.Messages().back(), "mem>>> a_pvMem is NULL...");
    }
    OsMemFree(pvHeap, OS_MEM_TRACE);

    // A mapping is flushed without a word.
    void *pv = Map(OS_SHAREDALLOC_CREATE, Name("flush.map"), 100, 0, 100);
    // The CREATE mapping is the counterpart: both calls succeed silently, and the log line count
    // must not change.
    ASSERT_NE(pv, nullptr);
    memcpy(pv, "kept", 4);
    size_t sizetLines = m_logcapture.Messages().size();
    EXPECT_EQ(m_osmem.FlushMapping(pv), 0);
    EXPECT_EQ(m_osmem.CheckMapping(pv), 0);
    EXPECT_EQ(m_logcapture.Messages().size(), sizetLines);
    // The file on disk shows what was written through the view, read without going through the
    // manager.
    EXPECT_EQ(vrntest::ReadFile(File("flush.map")).substr(0, 4), "kept");
    OsMemFree(pv, OS_MEM_TRACE);
}

// A view that does not start at a granularity boundary still holds every byte asked,
// read from the right place of the file.
TEST_F(Shared, UnalignedOffsetGivesEveryByteAsked)
{
    // The file is three granularities of pattern, so any offset can be checked against Pattern.
    const uint32_t ulFile = 3 * Granularity();
    WritePattern(File("data.map"), ulFile);
    struct Case
    {
        uint32_t ulOffset;
        int32_t lView;
        uint32_t ulUsable;
    } acase[] = {
        {100, static_cast<int32_t>(ulFile - 100), ulFile - 100},
        {Granularity() + 17, 1000, 1000},
        {Granularity() + 17, -1, ulFile - Granularity() - 17}, // to the end of the file
        {ulFile - 5, 100, 5},                                  // cut where the file ends
        {0, 0, ulFile},
    };
    // With a granularity of 4096: the file is 12288 bytes, offset 4113 with view -1 gives 8175
    // bytes, and offset 12283 with view 100 gives 5. The offset is reported as asked, not rounded
    // down to a boundary.
    for (const Case &c : acase)
    {
        SCOPED_TRACE(testing::Message() << "offset " << c.ulOffset << " view " << c.lView);
        void *pv = Map(OS_SHAREDALLOC_OPEN, Name("data.map"), 0, c.ulOffset, c.lView);
        ASSERT_NE(pv, nullptr) << m_logcapture.Text();
        OsMemSettings osmemsettings = Settings(pv);
        EXPECT_EQ(osmemsettings.sizetSize, ulFile);
        EXPECT_EQ(osmemsettings.sizetOffset, c.ulOffset);
        EXPECT_EQ(osmemsettings.sizetView, c.ulUsable);
        EXPECT_TRUE(ShowsPattern(pv, c.ulOffset, c.ulUsable));
        OsMemFree(pv, OS_MEM_TRACE);
    }
    // Opening and freeing views never changes the file's length.
    EXPECT_EQ(std::filesystem::file_size(File("data.map")), ulFile);
}

TEST_F(Shared, RemapMovesTheView)
{
    // The extra 100 bytes leave a partial last granularity, so the case at ulSize - 10 tests a
    // view cut short by the end of the file.
    const uint32_t ulSize = 3 * Granularity() + 100;
    WritePattern(File("remap.map"), ulSize);
    void *pv = Map(OS_SHAREDALLOC_OPEN, Name("remap.map"), 0, 0, 100);
    ASSERT_NE(pv, nullptr) << m_logcapture.Text();

    struct Case
    {
        uint32_t ulOffset;
        uint32_t ulView;
        uint32_t ulOffsetUsed;
        uint32_t ulViewUsed;
    } acase[] = {
        {Granularity() + 5, 50, Granularity() + 5, 50},
        {ulSize - 10, 1000, ulSize - 10, 10}, // cut where the mapping ends
        {2 * Granularity(), 0, 0, Granularity()}, // view 0: the start of the file
    };
    // Cases run in order on the same view, each moving it on from the last. The view-0 case
    // ignores the offset asked and maps one granularity from the start.
    for (const Case &c : acase)
    {
        SCOPED_TRACE(testing::Message() << "offset " << c.ulOffset << " view " << c.ulView);
        // Remap may return the same pointer or a new one.
        void *pvNew = m_osmem.Remap(pv, c.ulOffset, c.ulView, s_szOsSource, __LINE__);
        ASSERT_NE(pvNew, nullptr) << m_logcapture.Text();
        OsMemSettings osmemsettings = Settings(pvNew);
        EXPECT_EQ(osmemsettings.sizetSize, ulSize);
        EXPECT_EQ(osmemsettings.sizetOffset, c.ulOffsetUsed);
        EXPECT_EQ(osmemsettings.sizetView, c.ulViewUsed);
        EXPECT_TRUE(ShowsPattern(pvNew, c.ulOffsetUsed, c.ulViewUsed));
        // When the view moved, the old pointer must be unknown to the table.
        if (pvNew != pv)
        {
            EXPECT_EQ(m_osmem.GetSettings(pv, &osmemsettings, 1), 1);
        }
        pv = pvNew;
    }

    // An offset equal to the file size is refused, with a null result and a logged reason.
    EXPECT_EQ(m_osmem.Remap(pv, ulSize, 10, s_szOsSource, __LINE__), nullptr);
    std::vector<std::string> vstr = m_logcapture.Messages();
    EXPECT_EQ(vstr[vstr.size() - 2], "mem>>> The offset is larger than the file...");
    // A refused remap leaves the existing view in place, still at offset 0 from the last case.
    EXPECT_EQ(Settings(pv).sizetOffset, 0u);
    EXPECT_TRUE(ShowsPattern(pv, 0, Granularity()));

    OsMemFree(pv, OS_MEM_TRACE);
    // Remaps must not leave bytes counted once the view is freed.
    EXPECT_EQ(Counters(m_osmem).ulCB, 0u);
}

// Without a name the memory comes from the paging file; a moved view keeps its data.
TEST_F(Shared, PagingFileMemory)
{
    // A second capture at debug level 1 records the manager's trace lines during this test.
    vrntest::LogCapture logcapture(1);
    const int32_t lSize = static_cast<int32_t>(3 * Granularity());
    // A null name asks for memory backed by the paging file, not by a named file.
    void *pv = m_osmem.SharedAlloc(OS_SHAREDALLOC_CREATE, nullptr, lSize, 0, lSize, OS_SHAREDLOCK_ALWAYS,
                                   s_szOsSource, __LINE__);
    ASSERT_NE(pv, nullptr) << logcapture.Text();
    // The trace line gives the pointer, the size and the counters right after this first
    // allocation.
    EXPECT_TRUE(logcapture.Contains(Format("mem>>> f+   AD:%p   SZ:%-9d  AC:%-6d  FC:%-6d  CC:%-6d  CB:%-9d  PB:%-9d",
                                           pv, lSize, 1, 0, 1, lSize, 0)))
        << logcapture.Text();
    EXPECT_TRUE(AllZero(pv, static_cast<size_t>(lSize)));
    for (int32_t ii = 0; ii < lSize; ii++)
        static_cast<unsigned char *>(pv)[ii] = Pattern(static_cast<size_t>(ii));
    OsMemSettings osmemsettings = Settings(pv);
    EXPECT_STREQ(osmemsettings.szFile, "");
    EXPECT_EQ(osmemsettings.sizetView, static_cast<uint32_t>(lSize));
    EXPECT_EQ(m_osmem.IsMappingLocked(pv, s_szOsSource, __LINE__), OS_STS_MAPNOTLOCKED);
    EXPECT_EQ(m_osmem.LockMapping(pv, s_szOsSource, __LINE__), OS_STS_MAPNOTLOCKED);
    // With no file there is no first byte to hold: the test reports not locked, locking fails, and
    // waiting fails at once.
    EXPECT_EQ(m_osmem.WaitMappingLock(pv, s_szOsSource, __LINE__), OS_STS_FAILURE);

    // The data written through the old view must appear at the new offset, so it lives in the
    // mapping and not in the view.
    void *pvMoved = m_osmem.Remap(pv, Granularity() + 3, 100, s_szOsSource, __LINE__);
    ASSERT_NE(pvMoved, nullptr) << logcapture.Text();
    EXPECT_TRUE(logcapture.Contains(
        Format("mem>>> remap: %p %9d %9d %s", pv, static_cast<int>(Granularity() + 3), 100, "")));
    EXPECT_TRUE(ShowsPattern(pvMoved, Granularity() + 3, 100));
    OsMemFree(pvMoved, OS_MEM_TRACE);
    EXPECT_EQ(Counters(m_osmem).ulCC, 0u);
}

TEST_F(Shared, SettingsLookupsQuietAndLoud)
{
    void *pvHeap = OsMemAlloc(100, OS_MEM_TRACE);
    ASSERT_NE(pvHeap, nullptr);
    OsMemSettings osmemsettings;
    // Filling with 0xFF first means any field checked below must have been written by GetSettings.
    memset(&osmemsettings, 0xFF, sizeof(osmemsettings));
    // Every kind of slot answers.
    ASSERT_EQ(m_osmem.GetSettings(pvHeap, &osmemsettings, 0), 0);
    EXPECT_EQ(osmemsettings.eosmemtype, OS_MEMTYPE_GLOBALALLOC);
    EXPECT_EQ(osmemsettings.sizetOffset, 0u);
    EXPECT_STREQ(osmemsettings.szFile, "");

    int iStack = 0;
    const std::string strAddress = Format("%p", static_cast<void *>(&iStack));
    const std::string strName = Name("none.map");
    // With the quiet flag, nothing goes to stderr; the "(this is okay)" line is logged once for
    // each lookup at level 1 and not at all at level 0.
    for (uint32_t ulDebug : {0u, 1u})
    {
        SCOPED_TRACE(testing::Message() << "debug " << ulDebug);
        vrntest::LogCapture logcapture(ulDebug);
        vrntest::StderrCapture stderrcapture;
        EXPECT_EQ(m_osmem.GetSettings(&iStack, &osmemsettings, 1), 1);
        EXPECT_EQ(m_osmem.GetFileSettings(strName.c_str(), &osmemsettings, 1), 1);
        EXPECT_EQ(stderrcapture.Stop(), "");
        std::vector<std::string> vstr = logcapture.Messages();
        EXPECT_EQ(Count(vstr, "mem>>> Manage didn't find mapping (this is okay)..." + strAddress), ulDebug);
        EXPECT_EQ(Count(vstr, "mem>>> Manage didn't find mapping (this is okay)...<" + strName + ">"), ulDebug);
        EXPECT_EQ(vstr.size(), 2u * ulDebug);
    }
    {
        vrntest::StderrCapture stderrcapture;
        // With flag 0, the same misses are logged without "(this is okay)" and also written to
        // stderr.
        EXPECT_EQ(m_osmem.GetSettings(&iStack, &osmemsettings, 0), 1);
        EXPECT_EQ(m_logcapture.Messages().back(), "mem>>> Manage didn't find mapping..." + strAddress);
        EXPECT_EQ(m_osmem.GetFileSettings(strName.c_str(), &osmemsettings, 0), 1);
        EXPECT_EQ(m_logcapture.Messages().back(), "mem>>> Manage didn't find mapping...<" + strName + ">");
        EXPECT_NE(stderrcapture.Stop().find("Manage didn't find mapping"), std::string::npos);
    }
    struct Case
    {
        bool bByName;
        bool bNullKey;
        const char *szMessage;
    } acase[] = {
        {false, true, "mem>>> a_pvMem is NULL..."},
        {false, false, "mem>>> a_posmemsettings is NULL..."},
        {true, true, "mem>>> a_szFile is NULL..."},
        {true, false, "mem>>> a_posmemsettings is NULL..."},
    };
    // Each case makes exactly one argument null: the key when bNullKey is set, otherwise the
    // settings pointer. The message must name that argument.
    for (const Case &c : acase)
    {
        SCOPED_TRACE(c.szMessage);
        OsMemSettings *posmemsettings = c.bNullKey ? &osmemsettings : nullptr;
        int iResult = c.bByName ? m_osmem.GetFileSettings(c.bNullKey ? nullptr : "x", posmemsettings, 0)
                                : m_osmem.GetSettings(c.bNullKey ? nullptr : pvHeap, posmemsettings, 0);
        EXPECT_EQ(iResult, 1);
        EXPECT_EQ(m_logcapture.Messages().back(), c.szMessage);
    }
    OsMemFree(pvHeap, OS_MEM_TRACE);
}

#ifndef _WIN32
// A link planted at the name is never followed, whatever the kind: the file it points
// at keeps its content.
TEST_F(Shared, LinkAtTheNameIsRefused)
{
    // The link points at a 100-byte patterned file, whose length and bytes are checked afterwards.
    WritePattern(File("target"), 100);
    std::filesystem::create_symlink(File("target"), File("link.map"));
    for (EOSSHAREDALLOC eossharedalloc : {OS_SHAREDALLOC_CREATE, OS_SHAREDALLOC_CREATETEMP, OS_SHAREDALLOC_OPEN,
                                          OS_SHAREDALLOC_OPENALWAYS})
    {
        SCOPED_TRACE(testing::Message() << "kind " << eossharedalloc);
        // The number logged is 2 for kinds at or below OS_SHAREDALLOC_CREATETEMP and the kind's
        // own value otherwise.
        EXPECT_EQ(Map(eossharedalloc, Name("link.map"), 4096, 0, 4096), nullptr);
        EXPECT_TRUE(m_logcapture.Contains(Format("mem>>> CreateFile failed...<%s> %d", Name("link.map").c_str(),
                                                 eossharedalloc <= OS_SHAREDALLOC_CREATETEMP
                                                     ? 2
                                                     : static_cast<int>(eossharedalloc))));
    }
    EXPECT_EQ(std::filesystem::file_size(File("target")), 100u);
    std::string strText = vrntest::ReadFile(File("target"));
    EXPECT_TRUE(ShowsPattern(strText.data(), 0, 100));
}

// Someone else in the shared folder who keeps the file locked makes the mapping fail
// instead of hanging every allocation of the process.
TEST_F(Shared, FileHeldExclusivelyByAnotherFailsInsteadOfWaiting)
{
    WritePattern(File("held.map"), 4096);
    // O_CLOEXEC keeps this descriptor, and with it the lock, out of any child process.
    int iFd = open(File("held.map").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(iFd, 0);
    ASSERT_EQ(flock(iFd, LOCK_EX), 0);
    // The mapping must return null while the file is held, instead of blocking.
    EXPECT_EQ(Map(OS_SHAREDALLOC_OPEN, Name("held.map"), 0, 0, -1), nullptr);
    EXPECT_TRUE(m_logcapture.Contains(Format("mem>>> CreateFile failed...<%s> 3", Name("held.map").c_str())));
    close(iFd);
    // Once the holder closes, the same open succeeds and shows the file's bytes.
    void *pv = Map(OS_SHAREDALLOC_OPEN, Name("held.map"), 0, 0, -1);
    ASSERT_NE(pv, nullptr);
    EXPECT_TRUE(ShowsPattern(pv, 0, 4096));
    OsMemFree(pv, OS_MEM_TRACE);
}
#endif

// Emptying a file that another view still shows would take its data away: refused.
TEST_F(Shared, CreateOfAFileMappedElsewhereIsRefused)
{
    const std::string strName = Name("busy.map");
    void *pv = Map(OS_SHAREDALLOC_CREATE, strName, 100, 0, 100);
    ASSERT_NE(pv, nullptr);
    memcpy(pv, "busy", 5);
    // A second CREATE of a file still mapped is refused, and the first view keeps its bytes.
    EXPECT_EQ(Map(OS_SHAREDALLOC_CREATE, strName, 100, 0, 100), nullptr);
    EXPECT_TRUE(m_logcapture.Contains(Format("mem>>> CreateFile failed...<%s> 2", strName.c_str())));
    EXPECT_STREQ(static_cast<const char *>(pv), "busy");
    OsMemFree(pv, OS_MEM_TRACE);
    // Once it is free, it may be made anew.
    pv = Map(OS_SHAREDALLOC_CREATE, strName, 100, 0, 100);
    ASSERT_NE(pv, nullptr);
    // Once nothing maps the file, CREATE starts it again zero-filled.
    EXPECT_TRUE(AllZero(pv, 100));
    OsMemFree(pv, OS_MEM_TRACE);
}

// Failures after the counters were raised list the table and write the crash file.
class SharedFailure : public Shared
{
protected:
    // Same environment and configuration setup as MemDiag, so the crash file lands in the capture
    // folder.
    vrntest::EnvGuard m_envguard;
    COsCfg *m_poscfg = nullptr;
    // Holds the log directory for the test's whole life, since the configuration is given only its
    // c_str pointer.
    std::string m_strLogDirectory;

    void SetUp() override
    {
        for (const char *szName : {"VRN_USERROOTDIRECTORY", "VRN_CONSTINI", "VRN_CSIDL", "VRN_SHELLFOLDEROVERRIDE"})
            m_envguard.Set(szName, nullptr);
        m_envguard.Set("VRN_USERDIR", m_logcapture.Dir().LayerPath().c_str());
        m_poscfg = new COsCfg("homeprep", nullptr, "");
        m_strLogDirectory = m_logcapture.Dir().LayerPath();
        m_poscfg->Set(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY, m_strLogDirectory.c_str());
    }

    // The configuration is deleted after each test; Shared's members are cleaned up by their own
    // destructors.
    void TearDown() override { delete m_poscfg; }
};

TEST_F(SharedFailure, FailuresListTheTableAndWriteTheCrashFile)
{
    const std::string strName = Name("missing.map");
    struct Case
    {
        EOSSHAREDALLOC eossharedalloc;
        EOSSHAREDLOCK eossharedlock;
        std::string strMessage;
    } acase[] = {
        {OS_SHAREDALLOC_OPEN, OS_SHAREDLOCK_NONE, Format("mem>>> CreateFile failed...<%s> 3", strName.c_str())},
        {static_cast<EOSSHAREDALLOC>(7), OS_SHAREDLOCK_NONE, "mem>>> Unrecognized a_eossharedalloc...<7>"},
        {OS_SHAREDALLOC_CREATETEMP, static_cast<EOSSHAREDLOCK>(9), "mem>>> Unrecognized a_eossharedlock...<9>"},
    };
    // Counts the failed calls so far, which ulAC and ulCC are compared against.
    uint32_t ulCalls = 0;
    for (const Case &c : acase)
    {
        SCOPED_TRACE(c.strMessage);
        std::filesystem::remove(m_logcapture.Dir().Path() / "VrnMemCrash.txt");
        size_t sizetBefore = m_logcapture.Messages().size();
        EXPECT_EQ(Map(c.eossharedalloc, strName, 4096, 0, 4096, c.eossharedlock), nullptr);
        ++ulCalls;
        std::vector<std::string> vstr = m_logcapture.Messages();
        // Keeps only the messages logged by this call.
        vstr.erase(vstr.begin(), vstr.begin() + static_cast<std::ptrdiff_t>(sizetBefore));
        auto itMessage = std::find(vstr.begin(), vstr.end(), c.strMessage);
        auto itDump = std::find(vstr.begin(), vstr.end(), "mem>>> DumpSystem running...");
        ASSERT_NE(itMessage, vstr.end()) << m_logcapture.Text();
        ASSERT_NE(itDump, vstr.end());
        // The reason is followed at once by the error marker.
        EXPECT_EQ(*(itMessage + 1), "mem>>> Error occurred here...");
        // The reason, the marker and then OS_MEM_SLOTS table lines come before the dump starts.
        EXPECT_EQ(itDump - itMessage, 2 + OS_MEM_SLOTS);
        EXPECT_EQ(vrntest::ReadFile(m_logcapture.Dir().Path() / "VrnMemCrash.txt").substr(0, 17),
                  "VRN Memory Dump (");
        // Nothing was left behind: no file made, no slot taken.
        EXPECT_FALSE(std::filesystem::exists(File("missing.map")));
        OsMemCounters counters = Counters(m_osmem);
        // Each failed call raises ulAC and ulCC by one, while ulCB stays 0.
        EXPECT_EQ(counters.ulAC, ulCalls);
        EXPECT_EQ(counters.ulCC, ulCalls);
        EXPECT_EQ(counters.ulCB, 0u);
    }
}

// ---- Two processes ----

const char s_szPeerRole[] = "shared_peer";
// Upper bound in milliseconds on each wait between the two processes.
constexpr int s_iWaitMs = 20000;
// The peer writes its reply at this offset, past the test's string and inside the 2116-byte view.
constexpr uint32_t s_ulReplyAt = 1024;

// A marker file in the shared folder; Signal and WaitSignal pass it between the processes.
std::string Marker(const std::string &a_strDir, const char *a_szName) { return a_strDir + "/" + a_szName; }

// Turns the forward-slash folder into backslash form so that the child names the same file as the
// test's Name().
std::string LayerForm(std::string a_str)
{
    std::replace(a_str.begin(), a_str.end(), '/', '\\');
    return a_str;
}

// The peer opens the mapping the test made, answers in it, and lets its view go only
// after the test freed its own. Each failure has its exit code.
int PeerRole(const std::string &a_strDir)
{
    // Exit codes 10 to 16 each name the step that failed, so the test's exit check shows where.
    COsMem osmem(OS_MEMTYPE_GLOBALALLOC, 1);
    const std::string strName = LayerForm(a_strDir + "/peer.map");
    // The test made the file first, so OPENALWAYS opens it and the peer is not the creator.
    void *pv = osmem.SharedAlloc(OS_SHAREDALLOC_OPENALWAYS, strName.c_str(), 2116, 0, 2116, OS_SHAREDLOCK_CREATOR,
                                 s_szOsSource, __LINE__);
    if (!pv)
        return 10;
    if (osmem.IsMappingLocked(pv, s_szOsSource, __LINE__) != OS_STS_MAPNOTLOCKED)
        return 11;
    // Locking fails while the test still holds the first byte.
    if (osmem.LockMapping(pv, s_szOsSource, __LINE__) != OS_STS_MAPNOTLOCKED)
        return 12;
    if (strcmp(static_cast<const char *>(pv), "from the test") != 0)
        return 13;
    // The reply goes at s_ulReplyAt so that it does not overwrite the test's string at offset 0.
    SStrCpy(static_cast<char *>(pv) + s_ulReplyAt, 64, "from the peer");
    vrntest::Signal(Marker(a_strDir, "answered"));
    // Waits until the test has freed its view.
    if (!vrntest::WaitSignal(Marker(a_strDir, "released"), s_iWaitMs))
        return 14;
    // The test's view is gone, and with it the lock on the first byte.
    if (strcmp(static_cast<const char *>(pv), "from the test") != 0)
        return 15;
    // The test's free gave the first byte back, so the peer can now lock it.
    if (osmem.LockMapping(pv, s_szOsSource, __LINE__) != OS_STS_MAPLOCKED)
        return 16;
    OsMemFree(pv, OS_MEM_TRACE);
    return 0;
}

// Registers PeerRole under s_szPeerRole during static initialization; the bool only forces the
// call to run.
const bool s_bPeer = vrntest::RunChildRole(s_szPeerRole, PeerRole);

// A temporary mapper that dies: it ends without freeing its view, as a crash would.
const char s_szDeadRole[] = "shared_dead";

// Maps a temporary file, writes into it and ends through std::_Exit, which skips destructors and
// atexit handlers, so the manager never frees the view or deletes the file.
int DeadMapperRole(const std::string &a_strDir)
{
    COsMem osmem(OS_MEMTYPE_GLOBALALLOC, 1);
    void *pv = osmem.SharedAlloc(OS_SHAREDALLOC_CREATETEMP, LayerForm(a_strDir + "/dead.map").c_str(), 2116, 0, 2116,
                                 OS_SHAREDLOCK_NONE, s_szOsSource, __LINE__);
    if (!pv)
        return 10;
    SStrCpy(static_cast<char *>(pv), 64, "left by the dead");
    std::_Exit(0);
}

// Registers DeadMapperRole under s_szDeadRole in the same way as the peer.
const bool s_bDead = vrntest::RunChildRole(s_szDeadRole, DeadMapperRole);

// A temporary file lives as long as a mapping of it: once its only mapper died, an
// opener finds no file, and a new one starts empty.
TEST_F(Shared, TemporaryFileOfADeadMapperIsGone)
{
    // Forward-slash form of the folder; the child turns it into layer form with LayerForm.
    const std::string strDir = m_tempdir.Path().generic_string();
    for (EOSSHAREDALLOC eossharedalloc : {OS_SHAREDALLOC_OPEN, OS_SHAREDALLOC_OPENALWAYS})
    {
        SCOPED_TRACE(eossharedalloc);
        {
            // Each kind gets a fresh child, which must exit 0, so the file really was made before
            // the check.
            vrntest::Child child(s_szDeadRole, strDir);
            ASSERT_TRUE(child.Started());
            int iExit = -1;
            ASSERT_TRUE(child.Wait(s_iWaitMs, &iExit)) << "the mapper did not end within " << s_iWaitMs << " ms";
            ASSERT_EQ(iExit, 0);
        }
        // OPEN must find no file left behind. OPENALWAYS must start a new zero-filled one, not
        // show "left by the dead".
        void *pv = Map(eossharedalloc, Name("dead.map"), 2116, 0, 2116);
        if (eossharedalloc == OS_SHAREDALLOC_OPEN)
        {
            EXPECT_EQ(pv, nullptr);
            if (pv)
                OsMemFree(pv, OS_MEM_TRACE);
            EXPECT_FALSE(std::filesystem::exists(File("dead.map")));
            continue;
        }
        ASSERT_NE(pv, nullptr) << m_logcapture.Text();
        EXPECT_TRUE(AllZero(pv, 2116));
        OsMemFree(pv, OS_MEM_TRACE);
    }
}

TEST_F(Shared, TwoProcessesShareOneMapping)
{
    const std::string strDir = m_tempdir.Path().generic_string();
    const std::string strName = Name("peer.map");
    void *pv = Map(OS_SHAREDALLOC_CREATETEMP, strName, 2116, 0, 2116, OS_SHAREDLOCK_CREATOR);
    ASSERT_NE(pv, nullptr) << m_logcapture.Text();
    EXPECT_EQ(m_osmem.IsMappingLocked(pv, s_szOsSource, __LINE__), OS_STS_MAPLOCKED);
    SStrCpy(static_cast<char *>(pv), 64, "from the test");

    // The child is started only after the string is written, because the peer checks it at once.
    vrntest::Child child(s_szPeerRole, strDir);
    ASSERT_TRUE(child.Started());
    bool bAnswered = vrntest::WaitSignal(Marker(strDir, "answered"), s_iWaitMs);
    EXPECT_TRUE(bAnswered) << "the peer did not answer within " << s_iWaitMs << " ms";
    if (bAnswered)
    {
        // The reply is read through the test's own view, which shares the file with the peer.
        EXPECT_STREQ(static_cast<const char *>(pv) + s_ulReplyAt, "from the peer");
    }
    // The peer still holds the file: it stays until the peer lets it go too.
    OsMemFree(pv, OS_MEM_TRACE);
    // The peer still maps the temporary file, so freeing the test's view must not delete it.
    EXPECT_TRUE(std::filesystem::exists(File("peer.map")));
    // The signal is sent only after the free, because the peer then expects the lock to be free.
    vrntest::Signal(Marker(strDir, "released"));

    int iExit = -1;
    ASSERT_TRUE(child.Wait(s_iWaitMs, &iExit)) << "the peer did not end within " << s_iWaitMs << " ms";
    EXPECT_EQ(iExit, 0);
    // Once the peer frees the last view, the temporary file is gone.
    EXPECT_FALSE(std::filesystem::exists(File("peer.map")));
}

} // namespace
