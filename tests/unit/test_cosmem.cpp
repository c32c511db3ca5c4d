/*
 * Unit tests for the COsMem memory manager and the OsMem byte helpers. They cover publishing
 * through g_posmem, zero-filled blocks, the recorded sizes with their 64 bytes of slack, the page
 * path, untracked and external blocks, the fixed slot table, the counters, the trace and fault
 * messages, and concurrent use. Each test builds its own COsMem, and most check ulAC, ulFC, ulCC,
 * ulCB and ulPB through Counters after each step. vrntest::LogCapture sets the debug flags for its
 * scope and collects the messages, so trace checks can rebuild the expected lines with Format from
 * counters read just after the call.
 */
#include "os_cosmem.h"
#include "os_cosstring.h"
#include "vrnlog.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

// Source name passed with every Alloc and Free; the trace test looks for "test_cosmem" in the
// source reported with logged lines.
static const char s_szOsSource[] = ".\\test_cosmem.cpp";

namespace
{

// Reads a counter snapshot and records a test failure if GetCounters does not succeed. It still
// returns the struct, so callers can carry on comparing.
OsMemCounters Counters(COsMem &a_osmem)
{
    OsMemCounters counters;
    EXPECT_EQ(a_osmem.GetCounters(&counters), OS_STS_SUCCESS);
    return counters;
}

// Returns true when every byte in the range is zero, and true for a zero length.
bool AllZero(const void *a_pv, size_t a_sizet)
{
    const unsigned char *pby = static_cast<const unsigned char *>(a_pv);
    for (size_t ii = 0; ii < a_sizet; ii++)
        if (pby[ii])
            return false;
    return true;
}

// printf-style formatting through SStrVprintf into a 1024-byte stack buffer, used to build
// expected log lines the same way the manager prints them.
std::string Format(const char *a_szFormat, ...)
{
    char sz[1024];
    va_list valist;
    va_start(valist, a_szFormat);
    SStrVprintf(sz, sizeof(sz), a_szFormat, valist);
    va_end(valist);
    return sz;
}

// The allocation and release traces as the counters stand now.
std::string AllocTrace(COsMem &a_osmem, char a_chLetter, const void *a_pv, uint32_t a_ulSize)
{
    // The counters are read after the call being traced, so they match what the manager printed
    // once it had updated them.
    OsMemCounters c = Counters(a_osmem);
    return Format("mem>>> %c+   AD:%p   SZ:%-9d  AC:%-6d  FC:%-6d  CC:%-6d  CB:%-9d  PB:%-9d", a_chLetter, a_pv,
                  static_cast<int>(a_ulSize), static_cast<int>(c.ulAC), static_cast<int>(c.ulFC),
                  static_cast<int>(c.ulCC), static_cast<int>(c.ulCB), static_cast<int>(c.ulPB));
}

// a_szMark fills the two characters after the minus sign: "  " for an ordinary free and "**" for
// an untracked one. The trailing %s with an empty string leaves one space at the end of the line.
std::string FreeTrace(COsMem &a_osmem, char a_chLetter, const char *a_szMark, const void *a_pv, uint32_t a_ulSize)
{
    OsMemCounters c = Counters(a_osmem);
    return Format("mem>>> %c-%s AD:%p   SZ:%-9d  AC:%-6d  FC:%-6d  CC:%-6d  CB:%-9d  PB:%-9d %s", a_chLetter, a_szMark,
                  a_pv, static_cast<int>(a_ulSize), static_cast<int>(c.ulAC), static_cast<int>(c.ulFC),
                  static_cast<int>(c.ulCC), static_cast<int>(c.ulCB), static_cast<int>(c.ulPB), "");
}

// The newest captured message, or an empty string when nothing was logged.
std::string Last(const vrntest::LogCapture &a_logcapture)
{
    std::vector<std::string> vstr = a_logcapture.Messages();
    return vstr.empty() ? std::string() : vstr.back();
}

} // namespace

// Before any COsMem exists, OsMemAlloc returns nullptr. Inside the block the instance is published
// as g_posmem, and its destructor sets g_posmem back to nullptr.
TEST(COsMem, PublishesItselfAndWithdraws)
{
    EXPECT_EQ(OsMemAlloc(10, OS_MEM_TRACE), nullptr);
    {
        COsMem osmem(OS_MEMTYPE_GLOBALALLOC, 1);
        EXPECT_EQ(g_posmem, &osmem);
        EXPECT_GE(osmem.GetGranularity(), 4096u);
        void *pv = OsMemAlloc(10, OS_MEM_TRACE);
        ASSERT_NE(pv, nullptr);
        OsMemFree(pv, OS_MEM_TRACE);
        EXPECT_EQ(Counters(osmem).ulFC, 1u);
    }
    EXPECT_EQ(g_posmem, nullptr);
}

// Each source and flag mix must give a zero-filled block whose whole recorded size is usable: 100
// bytes asked for, 164 recorded.
TEST(COsMem, BlocksAreZeroFilledAndSizedBySource)
{
    struct Case
    {
        EOSMEMTYPE eosmemtype;
        uint32_t ulFlags;
    } acase[] = {
        {OS_MEMTYPE_MALLOC, OS_MEM_TRACE},
        {OS_MEMTYPE_GLOBALALLOC, OS_MEM_TRACE},
        {OS_MEMTYPE_GLOBALALLOC, OS_MEM_TRACE | OS_MEMFLAG_MOVEABLE},
        {OS_MEMTYPE_MALLOC, OS_MEM_TRACE_PAGES},
    };
    for (const Case &c : acase)
    {
        SCOPED_TRACE(testing::Message() << "method " << c.eosmemtype << " flags 0x" << std::hex << c.ulFlags);
        COsMem osmem(c.eosmemtype, 1);
        void *pv = osmem.Alloc(100, s_szOsSource, __LINE__, c.ulFlags);
        ASSERT_NE(pv, nullptr);
        // For the global heap the block has to be locked before its bytes are touched, and
        // unlocked afterwards.
        unsigned char *pby = static_cast<unsigned char *>(osmem.Lock(pv));
        if (c.eosmemtype == OS_MEMTYPE_MALLOC)
            pby = static_cast<unsigned char *>(pv); // Lock refuses anything but the global heap
        else
            ASSERT_NE(pby, nullptr);
        // 164 bytes are checked and then written, not 100, so the 64 bytes of slack must also be
        // zeroed and writable.
        EXPECT_TRUE(AllZero(pby, 164));
        memset(pby, 0xA5, 164);
        if (c.eosmemtype != OS_MEMTYPE_MALLOC)
            osmem.Unlock(pv);

        OsMemCounters counters = Counters(osmem);
        EXPECT_EQ(counters.ulAC, 1u);
        EXPECT_EQ(counters.ulCC, 1u);
        // With one block live, the peak equals the current bytes.
        EXPECT_EQ(counters.ulPB, counters.ulCB);
        // The page path rounds the size up to whole 4096-byte pages and returns a page-aligned
        // address. Plain malloc records exactly request plus 64, and the global heap may round up
        // further.
        if (c.ulFlags == OS_MEM_TRACE_PAGES)
        {
            EXPECT_EQ(counters.ulCB % 4096, 0u);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(pv) % 4096, 0u);
        }
        else if (c.eosmemtype == OS_MEMTYPE_MALLOC)
            EXPECT_EQ(counters.ulCB, 164u);
        else
            EXPECT_GE(counters.ulCB, 164u);

        osmem.Free(pv, s_szOsSource, __LINE__, c.ulFlags);
        counters = Counters(osmem);
        EXPECT_EQ(counters.ulFC, 1u);
        EXPECT_EQ(counters.ulCC, 0u);
        EXPECT_EQ(counters.ulCB, 0u);
        // After the free the current counters drop to zero while the peak keeps the block's size.
        EXPECT_GE(counters.ulPB, 164u);
    }
}

// The page path is taken only when the flags match exactly and the 0x200 debug flag is clear. A
// 5000-byte request is recorded as at least 5064 bytes, so a multiple of 4096 can only come from
// the page path.
TEST(COsMem, PageHintNeedsExactFlagsAndHeapDebugOff)
{
    struct Case
    {
        uint32_t ulDebug;
        uint32_t ulFlags;
        bool bPages;
    } acase[] = {
        {0, 0x1100, true},
        {0, 0x9100, true},    // untracked keeps the hint: only the low fifteen bits count
        {0, 0x1101, false},
        {0, 0x0100, false},
        {0x200, 0x1100, false},
        {0x001, 0x1100, true},
    };
    for (const Case &c : acase)
    {
        SCOPED_TRACE(testing::Message() << "debug 0x" << std::hex << c.ulDebug << " flags 0x" << c.ulFlags);
        // The capture sets the debug flags this case runs under.
        vrntest::LogCapture logcapture(c.ulDebug);
        COsMem osmem(OS_MEMTYPE_GLOBALALLOC, 1);
        void *pv = osmem.Alloc(5000, s_szOsSource, __LINE__, c.ulFlags);
        ASSERT_NE(pv, nullptr);
        OsMemCounters after = Counters(osmem);
        // ulPB stands for the block's size because it is the only allocation this manager has
        // made.
        uint32_t ulSize = after.ulPB; // the one block's recorded size
        ASSERT_GE(ulSize, 5064u);
        EXPECT_EQ(ulSize % 4096 == 0, c.bPages);
        if (c.ulFlags & OS_MEMFLAG_UNTRACKED)
        {
            // Out of the table at once: the memory is ours to keep, the manager cannot free it.
            osmem.Free(pv, s_szOsSource, __LINE__, OS_MEM_TRACE);
            // The untracked block left the table at once, so this Free finds nothing and ulFC does
            // not move.
            EXPECT_EQ(Counters(osmem).ulFC, after.ulFC);
            continue;
        }
        osmem.Free(pv, s_szOsSource, __LINE__, c.ulFlags);
        EXPECT_EQ(Counters(osmem).ulCB, 0u);
    }
}

// With the untracked flag on Alloc, the block is counted in and out at once. With the flag on
// Free, the entry is dropped but the memory stays allocated. Either way the caller must release it
// with free.
TEST(COsMem, UntrackedBlocksLeaveTheTable)
{
    COsMem osmem(OS_MEMTYPE_MALLOC, 1);

    // Alloc with 0x8000 hands the block out and counts it freed at once.
    void *pvOut = osmem.Alloc(100, s_szOsSource, __LINE__, OS_MEM_TRACE | OS_MEMFLAG_UNTRACKED);
    ASSERT_NE(pvOut, nullptr);
    OsMemCounters counters = Counters(osmem);
    EXPECT_EQ(counters.ulAC, 1u);
    EXPECT_EQ(counters.ulFC, 1u);
    EXPECT_EQ(counters.ulCC, 0u);
    EXPECT_EQ(counters.ulCB, 0u);
    // The peak still records the 164 bytes even though the block left the table straight away.
    EXPECT_EQ(counters.ulPB, 164u);
    osmem.Free(pvOut, s_szOsSource, __LINE__, OS_MEM_TRACE); // not managed: nothing changes
    EXPECT_EQ(Counters(osmem).ulFC, 1u);
    memset(pvOut, 1, 100);
    // Releasing with the C runtime's free relies on the malloc source.
    free(pvOut);

    // Free with 0x8000 forgets the block but leaves the memory alone.
    void *pvKept = osmem.Alloc(100, s_szOsSource, __LINE__, OS_MEM_TRACE);
    ASSERT_NE(pvKept, nullptr);
    osmem.Free(pvKept, s_szOsSource, __LINE__, OS_MEM_TRACE | OS_MEMFLAG_UNTRACKED);
    counters = Counters(osmem);
    EXPECT_EQ(counters.ulFC, 2u);
    EXPECT_EQ(counters.ulCC, 0u);
    EXPECT_EQ(counters.ulCB, 0u);
    // Writing all 164 bytes after the untracked Free checks that the memory was not released.
    memset(pvKept, 2, 164);
    osmem.Free(pvKept, s_szOsSource, __LINE__, OS_MEM_TRACE);
    EXPECT_EQ(Counters(osmem).ulFC, 2u);
    free(pvKept);
}

// These expectations assume 1024 slots. Block 1025 is still handed out and counted in ulAC, ulCC
// and ulCB (1025 × 80 bytes, 16 plus 64 each), but it has no slot.
TEST(COsMem, FullTableStillHandsOutBlocks)
{
    COsMem osmem(OS_MEMTYPE_MALLOC, 1);
    std::vector<void *> apv;
    for (int ii = 0; ii < OS_MEM_SLOTS; ii++)
    {
        apv.push_back(osmem.Alloc(16, s_szOsSource, __LINE__, OS_MEM_TRACE));
        ASSERT_NE(apv.back(), nullptr);
    }

    void *pvExtra = osmem.Alloc(16, s_szOsSource, __LINE__, OS_MEM_TRACE);
    ASSERT_NE(pvExtra, nullptr);
    memset(pvExtra, 3, 16);
    OsMemCounters counters = Counters(osmem);
    EXPECT_EQ(counters.ulAC, 1025u);
    EXPECT_EQ(counters.ulCC, 1025u);
    EXPECT_EQ(counters.ulCB, 1025u * 80);
    osmem.Free(pvExtra, s_szOsSource, __LINE__, OS_MEM_TRACE); // unknown to the table
    // No slot holds the extra block, so Free reports it and ulFC stays at zero.
    EXPECT_EQ(Counters(osmem).ulFC, 0u);
    free(pvExtra);

    char achOwn[8];
    // With no free slot, Manage returns 1 but is still counted.
    EXPECT_EQ(osmem.Manage(achOwn, sizeof(achOwn)), 1);

    // One slot given back is taken by the next block.
    osmem.Free(apv[500], s_szOsSource, __LINE__, OS_MEM_TRACE);
    apv[500] = osmem.Alloc(16, s_szOsSource, __LINE__, OS_MEM_TRACE);
    for (void *pv : apv)
        osmem.Free(pv, s_szOsSource, __LINE__, OS_MEM_TRACE);
    // ulAC 1027 is the 1024 slot blocks, the extra block, the refused Manage and the reallocation
    // of slot 500. ulFC 1025 is the early free of slot 500 plus the 1024 frees of the loop.
    counters = Counters(osmem);
    EXPECT_EQ(counters.ulAC, 1027u);
    EXPECT_EQ(counters.ulFC, 1025u);
    EXPECT_EQ(counters.ulCC, 2u); // the block without a slot and the refused Manage stay counted
}

TEST(COsMem, CountersFollowAllocsAndFrees)
{
    // Sizes run 10, 310, 610, … in steps of 300, and every third request (ii 0, 3, 6, 9) takes the
    // page path. Each block's recorded size is measured as the rise in ulCB, so the test does not
    // need to know how either source rounds.
    for (EOSMEMTYPE eosmemtype : {OS_MEMTYPE_MALLOC, OS_MEMTYPE_GLOBALALLOC})
    {
        SCOPED_TRACE(testing::Message() << "method " << eosmemtype);
        COsMem osmem(eosmemtype, 1);
        const int n = 12, m = 5;
        std::vector<void *> apv;
        std::vector<uint32_t> aulSize;
        uint32_t ulPeak = 0;
        for (int ii = 0; ii < n; ii++)
        {
            uint32_t ulBefore = Counters(osmem).ulCB;
            apv.push_back(osmem.Alloc(10 + 300 * ii, s_szOsSource, __LINE__, ii % 3 ? OS_MEM_TRACE : OS_MEM_TRACE_PAGES));
            ASSERT_NE(apv.back(), nullptr);
            aulSize.push_back(Counters(osmem).ulCB - ulBefore);
            ulPeak += aulSize.back();
        }
        uint32_t ulLeft = ulPeak;
        // Frees indexes 0, 2, 4, 6 and 8, subtracting their sizes from the running total.
        for (int ii = 0; ii < m; ii++)
        {
            osmem.Free(apv[ii * 2], s_szOsSource, __LINE__, OS_MEM_TRACE);
            ulLeft -= aulSize[ii * 2];
        }
        osmem.Free(nullptr, s_szOsSource, __LINE__, OS_MEM_TRACE); // reported, counts nothing

        OsMemCounters counters = Counters(osmem);
        EXPECT_EQ(counters.ulAC, static_cast<uint32_t>(n));
        EXPECT_EQ(counters.ulFC, static_cast<uint32_t>(m));
        EXPECT_EQ(counters.ulCC, static_cast<uint32_t>(n - m));
        EXPECT_EQ(counters.ulCB, ulLeft);
        EXPECT_EQ(counters.ulPB, ulPeak);

        // Frees what is left: the odd indexes plus 10, the only even index at or above 2 × m.
        for (int ii = 0; ii < n; ii++)
            if (ii % 2 || ii >= 2 * m)
                osmem.Free(apv[ii], s_szOsSource, __LINE__, OS_MEM_TRACE);
        EXPECT_EQ(Counters(osmem).ulCB, 0u);
    }
}

// An EOSMEMTYPE outside the known sources makes ordinary Alloc return nullptr. Since the call is
// counted before it fails, ulAC and ulCC stay at 1 with no bytes and no matching free.
TEST(COsMem, UnrecognisedMethodFailsOrdinaryAllocs)
{
    COsMem osmem(static_cast<EOSMEMTYPE>(3), 1);
    EXPECT_EQ(osmem.Alloc(100, s_szOsSource, __LINE__, OS_MEM_TRACE), nullptr);
    OsMemCounters counters = Counters(osmem);
    EXPECT_EQ(counters.ulAC, 1u);
    EXPECT_EQ(counters.ulCC, 1u); // failures are counted on entry
    EXPECT_EQ(counters.ulCB, 0u);
    EXPECT_EQ(counters.ulFC, 0u);

    // Pages do not depend on the method.
    void *pv = osmem.Alloc(100, s_szOsSource, __LINE__, OS_MEM_TRACE_PAGES);
    ASSERT_NE(pv, nullptr);
    osmem.Free(pv, s_szOsSource, __LINE__, OS_MEM_TRACE_PAGES);
    EXPECT_EQ(Counters(osmem).ulFC, 1u);
}

// The slack added to a request must not wrap it round to a small block.
TEST(COsMem, OversizedRequestsFail)
{
    struct Case
    {
        EOSMEMTYPE eosmemtype;
        uint32_t ulFlags;
    } acase[] = {
        {OS_MEMTYPE_MALLOC, OS_MEM_TRACE},
        {OS_MEMTYPE_GLOBALALLOC, OS_MEM_TRACE},
        {OS_MEMTYPE_GLOBALALLOC, OS_MEM_TRACE_PAGES},
    };
    for (const Case &c : acase)
        for (size_t sizet : {SIZE_MAX, SIZE_MAX - 8, static_cast<size_t>(0xFFFFFFF0u)})
        {
            SCOPED_TRACE(testing::Message() << "method " << c.eosmemtype << " size " << sizet);
            COsMem osmem(c.eosmemtype, 1);
            // A fresh manager per size, so ulAC 1 and ulCB 0 show this one failed request and
            // nothing recorded.
            EXPECT_EQ(osmem.Alloc(sizet, s_szOsSource, __LINE__, c.ulFlags), nullptr);
            OsMemCounters counters = Counters(osmem);
            EXPECT_EQ(counters.ulAC, 1u);
            EXPECT_EQ(counters.ulCB, 0u);
        }
}

// Manage returns 0, registers the caller's buffer in ulAC and ulCB and leaves the peak alone. Lock
// refuses the buffer, and Free only drops the entry.
TEST(COsMem, ManageCountsWithoutOwning)
{
    COsMem osmem(OS_MEMTYPE_GLOBALALLOC, 1);
    static char s_achOwn[256];
    EXPECT_EQ(osmem.Manage(s_achOwn, sizeof(s_achOwn)), 0);
    OsMemCounters counters = Counters(osmem);
    EXPECT_EQ(counters.ulAC, 1u);
    EXPECT_EQ(counters.ulCB, 256u);
    EXPECT_EQ(counters.ulPB, 0u); // only Alloc moves the peak
    EXPECT_EQ(osmem.Lock(s_achOwn), nullptr);

    // Freeing an external block must not hand static memory to a heap.
    osmem.Free(s_achOwn, s_szOsSource, __LINE__, OS_MEM_TRACE);
    counters = Counters(osmem);
    EXPECT_EQ(counters.ulFC, 1u);
    EXPECT_EQ(counters.ulCB, 0u);

    // A null pointer is refused with 1, yet still counted in ulAC.
    EXPECT_EQ(osmem.Manage(nullptr, 10), 1);
    EXPECT_EQ(Counters(osmem).ulAC, 2u);
}

// Lock returns nullptr for a page block and for nullptr. Unlock on a page block is called only to
// show it returns without harm, and the later Free still clears the block.
TEST(COsMem, LockRefusesBlocksOutsideTheGlobalHeap)
{
    COsMem osmem(OS_MEMTYPE_GLOBALALLOC, 1);
    void *pvPages = osmem.Alloc(100, s_szOsSource, __LINE__, OS_MEM_TRACE_PAGES);
    ASSERT_NE(pvPages, nullptr);
    EXPECT_EQ(osmem.Lock(pvPages), nullptr);
    osmem.Unlock(pvPages);
    EXPECT_EQ(osmem.Lock(nullptr), nullptr);
    osmem.Free(pvPages, s_szOsSource, __LINE__, OS_MEM_TRACE);
    EXPECT_EQ(Counters(osmem).ulCC, 0u);
}

TEST(COsMem, ThreadsShareTheTable)
{
    COsMem osmem(OS_MEMTYPE_GLOBALALLOC, 1);
    // Each of the 4 threads cycles 8 held blocks through 500 rounds, freeing the old block in a
    // slot before reallocating it. Every 50th round takes the page path. If the table is shared
    // correctly, the totals come out at 2000 allocations and 2000 frees with nothing left.
    const int iThreads = 4, iRounds = 500, iHeld = 8;
    std::vector<std::thread> athread;
    for (int it = 0; it < iThreads; it++)
        athread.emplace_back([&osmem, it] {
            void *apv[iHeld] = {};
            for (int ir = 0; ir < iRounds; ir++)
            {
                int ii = ir % iHeld;
                if (apv[ii])
                    osmem.Free(apv[ii], s_szOsSource, __LINE__, OS_MEM_TRACE);
                apv[ii] = osmem.Alloc(8 + ir % 200, s_szOsSource, __LINE__, ir % 50 ? OS_MEM_TRACE : OS_MEM_TRACE_PAGES);
                // Writing into the first 8 bytes checks that no two threads get the same block.
                if (apv[ii])
                    memset(apv[ii], it, 8);
            }
            for (void *pv : apv)
                if (pv)
                    osmem.Free(pv, s_szOsSource, __LINE__, OS_MEM_TRACE);
        });
    for (std::thread &thread : athread)
        thread.join();

    OsMemCounters counters = Counters(osmem);
    EXPECT_EQ(counters.ulAC, static_cast<uint32_t>(iThreads * iRounds));
    EXPECT_EQ(counters.ulFC, counters.ulAC);
    EXPECT_EQ(counters.ulCC, 0u);
    EXPECT_EQ(counters.ulCB, 0u);
}

// OsMemNew must return a zero-filled object, and the test releases it with plain delete.
TEST(OsMemNew, MakesZeroFilledRecords)
{
    struct CRecordImpl
    {
        int32_t m_lValue;
        char m_sz[32];
    };
    vrntest::LogCapture logcapture(1);
    CRecordImpl *precord = OsMemNew(CRecordImpl);
    ASSERT_NE(precord, nullptr);
    EXPECT_TRUE(AllZero(precord, sizeof(*precord)));
    delete precord;
}

TEST(OsMemBytes, SwapAndChecksum)
{
    const unsigned char abySrc[] = {1, 2, 3, 4, 5};
    unsigned char abyDest[5] = {};
    OsMemSwapBytes(abyDest, abySrc, sizeof(abySrc));
    const unsigned char abySwapped[] = {2, 1, 4, 3, 5};
    EXPECT_EQ(memcmp(abyDest, abySwapped, sizeof(abyDest)), 0);
    // Source and destination may be the same buffer. Swapping the first four bytes again restores
    // 1, 2, 3, 4.
    OsMemSwapBytes(abyDest, abyDest, 4); // in place
    EXPECT_EQ(memcmp(abyDest, abySrc, 4), 0);

    std::vector<unsigned char> aby(1000, 0xFF);
    // 255000 = 0x3E418 -> 0x3 + 0xE418 = 0xE41B
    EXPECT_EQ(OsMemChecksum(0, aby.data(), aby.size()), 0xE41Bu);
    // A carry out of the first fold needs the second: 0x1FFFF -> 0x10000 -> 0x1.
    EXPECT_EQ(OsMemChecksum(0x1FFFF, nullptr, 0), 0x1u);
}

TEST(OsMemBytes, ObscureAndRestore)
{
    // The layout is key byte, text XORed with the key, key again as terminator, then zero. For
    // "AB", 1 is the smallest byte not in the text, giving {1, 'A'^1, 'B'^1, 1, 0, 0}.
    unsigned char aby[8] = {'A', 'B', 0, 0, 0x55, 0x55, 0x55, 0x55};
    ASSERT_EQ(OsMemObscure(aby, sizeof(aby)), OS_STS_SUCCESS);
    const unsigned char abyObscured[] = {1, 'A' ^ 1, 'B' ^ 1, 1, 0, 0};
    EXPECT_EQ(memcmp(aby, abyObscured, sizeof(abyObscured)), 0);
    ASSERT_EQ(OsMemRestore(aby, sizeof(aby)), OS_STS_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(aby), "AB");

    // The key is the smallest value not in the text; long texts get one closing zero.
    for (size_t sizetText : {0, 5, 52, 53, 60, 200})
    {
        SCOPED_TRACE(sizetText);
        // The text cycles 1, 2, 3, so the key is 4. An empty text gets 1. The buffer has room for
        // the text plus four bytes, and 0xEE marks bytes the call should leave alone.
        std::vector<unsigned char> abyText(sizetText + 4, 0xEE);
        for (size_t ii = 0; ii < sizetText; ii++)
            abyText[ii] = static_cast<unsigned char>(1 + ii % 3);
        abyText[sizetText] = abyText[sizetText + 1] = 0;
        std::vector<unsigned char> abyOrig(abyText.begin(), abyText.begin() + sizetText + 2);
        ASSERT_EQ(OsMemObscure(abyText.data(), abyText.size()), OS_STS_SUCCESS);
        unsigned char byKey = sizetText == 0 ? 1 : 4;
        EXPECT_EQ(abyText[0], byKey);
        EXPECT_EQ(abyText[sizetText + 1], byKey);
        EXPECT_EQ(abyText[sizetText + 2], 0);
        // Texts up to 52 bytes get a second zero at n+3. For 53 bytes and longer, 53 + 1 is not
        // below 54, so that byte keeps 0xEE.
        EXPECT_EQ(abyText[sizetText + 3], sizetText + 1 < 54 ? 0 : 0xEE);
        ASSERT_EQ(OsMemRestore(abyText.data(), abyText.size()), OS_STS_SUCCESS);
        EXPECT_EQ(std::vector<unsigned char>(abyText.begin(), abyText.begin() + sizetText + 2), abyOrig);
    }

    // Two bytes of text in a 4-byte buffer do not leave room for the encoded form. The call
    // returns OS_STS_NOFIT and leaves the buffer unchanged.
    unsigned char abyTight[4] = {'A', 'B', 0, 0};
    EXPECT_EQ(OsMemObscure(abyTight, sizeof(abyTight)), OS_STS_NOFIT);
    EXPECT_EQ(abyTight[0], 'A');
    // A buffer with no zero terminator is refused by both calls.
    unsigned char abyOpen[3] = {'A', 'B', 'C'};
    EXPECT_EQ(OsMemObscure(abyOpen, sizeof(abyOpen)), OS_STS_BADARG);
    EXPECT_EQ(OsMemRestore(abyOpen, sizeof(abyOpen)), OS_STS_BADARG);

    // Every value from 1 to 255 occurs in the text, so no key byte exists and Obscure fails.
    std::vector<unsigned char> abyEvery(260, 0);
    for (int ii = 0; ii < 255; ii++)
        abyEvery[ii] = static_cast<unsigned char>(ii + 1);
    EXPECT_EQ(OsMemObscure(abyEvery.data(), abyEvery.size()), OS_STS_FAILURE);
}

// Each source prints its own letter: 'm' for malloc, 'v' for pages, 'e' for external buffers and
// 'g' for the global heap. Sizes are the recorded ones: 164 for 100 bytes through malloc and 4096
// through pages.
TEST(COsMemTrace, LettersSizesAndCounters)
{
    vrntest::LogCapture logcapture(1);
    COsMem osmem(OS_MEMTYPE_MALLOC, 1);

    void *pvHeap = osmem.Alloc(100, s_szOsSource, 1001, OS_MEM_TRACE);
    EXPECT_EQ(Last(logcapture), AllocTrace(osmem, 'm', pvHeap, 164));
    void *pvPages = osmem.Alloc(100, s_szOsSource, 1002, OS_MEM_TRACE_PAGES);
    EXPECT_EQ(Last(logcapture), AllocTrace(osmem, 'v', pvPages, 4096));
    static char s_achOwn[48];
    ASSERT_EQ(osmem.Manage(s_achOwn, sizeof(s_achOwn)), 0);
    EXPECT_EQ(Last(logcapture), AllocTrace(osmem, 'e', s_achOwn, 48));

    osmem.Free(pvPages, s_szOsSource, 1003, OS_MEM_TRACE_PAGES);
    EXPECT_EQ(Last(logcapture), FreeTrace(osmem, 'v', "  ", pvPages, 4096));
    osmem.Free(s_achOwn, s_szOsSource, 1004, OS_MEM_TRACE);
    EXPECT_EQ(Last(logcapture), FreeTrace(osmem, 'e', "  ", s_achOwn, 48));
    // An untracked Free is marked "**" and leaves the memory allocated, so free is still needed.
    osmem.Free(pvHeap, s_szOsSource, 1005, OS_MEM_TRACE | OS_MEMFLAG_UNTRACKED);
    EXPECT_EQ(Last(logcapture), FreeTrace(osmem, 'm', "**", pvHeap, 164));
    free(pvHeap);

    // An untracked block is traced in, then out at once.
    void *pvOut = osmem.Alloc(10, s_szOsSource, 1006, OS_MEM_TRACE | OS_MEMFLAG_UNTRACKED);
    std::vector<std::string> vstr = logcapture.Messages();
    ASSERT_GE(vstr.size(), 2u);
    OsMemCounters c = Counters(osmem);
    // The "+" line was printed before the block was counted out. Against the counters now, its
    // ulFC is one lower, its ulCC one higher and its ulCB 74 (10 plus 64). The "-" line then shows
    // ulCB back at 0.
    EXPECT_EQ(vstr[vstr.size() - 2], Format("mem>>> m+   AD:%p   SZ:%-9d  AC:%-6d  FC:%-6d  CC:%-6d  CB:%-9d  PB:%-9d",
                                            pvOut, 74, static_cast<int>(c.ulAC), static_cast<int>(c.ulFC - 1),
                                            static_cast<int>(c.ulCC + 1), 74, static_cast<int>(c.ulPB)));
    EXPECT_EQ(vstr.back(), Format("mem>>> m-*  AD:%p   SZ:%-9d  AC:%-6d  FC:%-6d  CC:%-6d  CB:%-9d  PB:%-9d", pvOut, 74,
                                  static_cast<int>(c.ulAC), static_cast<int>(c.ulFC), static_cast<int>(c.ulCC), 0,
                                  static_cast<int>(c.ulPB)));
    free(pvOut);

    // Traces are reported under the caller's source and line.
    std::vector<vrntest::LogLine> alogline = logcapture.Lines();
    bool bFound = false;
    for (const vrntest::LogLine &logline : alogline)
        if (logline.lLine == 1003)
        {
            bFound = true;
            EXPECT_NE(logline.strSource.find("test_cosmem"), std::string::npos);
        }
    EXPECT_TRUE(bFound);
}

TEST(COsMemTrace, GlobalHeapLetterAndNoTracesWithoutDebug)
{
    {
        vrntest::LogCapture logcapture(1);
        COsMem osmem(OS_MEMTYPE_GLOBALALLOC, 1);
        void *pv = osmem.Alloc(100, s_szOsSource, __LINE__, OS_MEM_TRACE);
        uint32_t ulSize = Counters(osmem).ulCB;
        EXPECT_GE(ulSize, 164u);
        EXPECT_EQ(Last(logcapture), AllocTrace(osmem, 'g', pv, ulSize));
        osmem.Free(pv, s_szOsSource, __LINE__, OS_MEM_TRACE);
        EXPECT_EQ(Last(logcapture), FreeTrace(osmem, 'g', "  ", pv, ulSize));
    }
    {
        vrntest::LogCapture logcapture(0);
        COsMem osmem(OS_MEMTYPE_GLOBALALLOC, 1);
        osmem.Free(osmem.Alloc(100, s_szOsSource, __LINE__, OS_MEM_TRACE), s_szOsSource, __LINE__, OS_MEM_TRACE);
        EXPECT_FALSE(logcapture.Contains("mem>>>"));
    }
}

// Even with debug flags at 0, a null free and an unknown address are reported. Each report is
// followed by "The error occurred here..." logged under the caller's line, 2001 then 2002.
TEST(COsMemTrace, FaultsAreReportedWhereTheCallerIs)
{
    vrntest::LogCapture logcapture(0);
    COsMem osmem(OS_MEMTYPE_MALLOC, 1);

    osmem.Free(nullptr, s_szOsSource, 2001, OS_MEM_TRACE);
    int iStray = 0;
    osmem.Free(&iStray, s_szOsSource, 2002, OS_MEM_TRACE);
    std::vector<std::string> vstrExpected = {
        "mem>>> Attempt to free a NULL value...", "mem>>> The error occurred here...",
        Format("mem>>> Can't find managed item...%p", static_cast<void *>(&iStray)), "mem>>> The error occurred here...",
    };
    EXPECT_EQ(logcapture.Messages(), vstrExpected);
    std::vector<vrntest::LogLine> alogline = logcapture.Lines();
    int iHere = 0;
    for (const vrntest::LogLine &logline : alogline)
    {
        if (logline.strMessage == "mem>>> The error occurred here...")
        {
            EXPECT_EQ(logline.lLine, iHere ? 2002 : 2001);
            iHere++;
        }
    }
    EXPECT_EQ(iHere, 2);
}

// After an unrecognised method, the failing Alloc logs two header lines, one row per slot, then
// the crash dump's two lines. Row 0 is the 16-byte external buffer, and the last row, 1023, is
// empty.
TEST(COsMemTrace, UnrecognisedMethodListsTheTable)
{
    vrntest::LogCapture logcapture(0);
    COsMem osmem(static_cast<EOSMEMTYPE>(3), 1);
    static char s_achOwn[16];
    ASSERT_EQ(osmem.Manage(s_achOwn, sizeof(s_achOwn)), 0);
    EXPECT_EQ(osmem.Alloc(100, s_szOsSource, 3001, OS_MEM_TRACE), nullptr);

    std::vector<std::string> vstr = logcapture.Messages();
    // The table, then the crash file's attempt: no configuration, so no log directory.
    ASSERT_EQ(vstr.size(), 4u + OS_MEM_SLOTS);
    EXPECT_EQ(vstr[0], "mem>>> Unrecognized method...3");
    EXPECT_EQ(vstr[1], "mem>>> Error occurred here...");
    EXPECT_EQ(vstr[2], Format("%04d %12s %p(%p) s:%p o:%p v:%p f:%p m:%p <%s>", 0, "external",
                              static_cast<void *>(s_achOwn), static_cast<void *>(s_achOwn),
                              reinterpret_cast<void *>(16), nullptr, reinterpret_cast<void *>(16), nullptr, nullptr, ""));
    EXPECT_EQ(vstr[1 + OS_MEM_SLOTS], Format("%04d %12s %p(%p) s:%p o:%p v:%p f:%p m:%p <%s>", 1023, "undefined",
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ""));
    EXPECT_EQ(vstr[2 + OS_MEM_SLOTS], "mem>>> DumpSystem running...");
    EXPECT_EQ(vstr[3 + OS_MEM_SLOTS], "g_poscfg is null...");
}

TEST(COsMemTrace, FullTableAndListOfOneBlock)
{
    // With debug flags at 0, filling the table logs nothing. The first allocation without a slot
    // logs exactly the two failure lines and still returns a block.
    vrntest::LogCapture logcapture(0);
    COsMem osmem(OS_MEMTYPE_MALLOC, 1);
    std::vector<void *> apv;
    for (int ii = 0; ii < OS_MEM_SLOTS; ii++)
        apv.push_back(osmem.Alloc(8, s_szOsSource, __LINE__, OS_MEM_TRACE));
    EXPECT_TRUE(logcapture.Messages().empty());

    void *pvExtra = osmem.Alloc(8, s_szOsSource, __LINE__, OS_MEM_TRACE);
    ASSERT_NE(pvExtra, nullptr);
    std::vector<std::string> vstrExpected = {"mem>>> No free slots...", "Memory manager failed to allocate..."};
    EXPECT_EQ(logcapture.Messages(), vstrExpected);
    free(pvExtra);

    // Listing one address prints only its row: slot 7 with the 72 bytes recorded for an 8-byte
    // request.
    osmem.List(apv[7]);
    EXPECT_EQ(Last(logcapture), Format("%04d %12s %p(%p) s:%p o:%p v:%p f:%p m:%p <%s>", 7, "malloc", apv[7], apv[7],
                                       reinterpret_cast<void *>(72), nullptr, reinterpret_cast<void *>(72), nullptr,
                                       nullptr, ""));
    for (void *pv : apv)
        osmem.Free(pv, s_szOsSource, __LINE__, OS_MEM_TRACE);
}

// The slot of a block, as List reports it; -1 when List shows none.
int ListedSlot(COsMem &a_osmem, void *a_pv)
{
    // List's row starts with the slot number as %04d, which atoi reads back. Any other number of
    // lines gives -1.
    vrntest::LogCapture logcapture(0);
    a_osmem.List(a_pv);
    std::vector<std::string> vstr = logcapture.Messages();
    return vstr.size() == 1 ? atoi(vstr[0].c_str()) : -1;
}

// After any churn of allocations and frees each block sits in the slot that taking
// the lowest free slot every time gives, and every live block is found by Free.
TEST(COsMemTrace, SlotsStayLowestFirstThroughChurn)
{
    COsMem osmem(OS_MEMTYPE_MALLOC, 1);
    std::vector<void *> apvSlot(OS_MEM_SLOTS, nullptr);
    // apvSlot mirrors the table. Each allocation goes into the lowest empty mirror slot, and the
    // final listing checks that the manager chose the same slot.
    auto alloc = [&]() {
        int iSlot = 0;
        while (apvSlot[iSlot])
            ++iSlot;
        apvSlot[iSlot] = osmem.Alloc(8, s_szOsSource, __LINE__, OS_MEM_TRACE);
    };
    for (int ii = 0; ii < 700; ii++)
        alloc();
    unsigned uSeed = 12345;
    for (int iRound = 0; iRound < 5000; iRound++)
    {
        uSeed = uSeed * 1103515245u + 12345u;
        // Only the first 700 slots are picked. Whenever one of them is empty, the lowest empty
        // slot is at or below it, so alloc never runs past index 699.
        int iSlot = static_cast<int>((uSeed >> 8) % 700);
        if (!apvSlot[iSlot])
            alloc();
        else
        {
            osmem.Free(apvSlot[iSlot], s_szOsSource, __LINE__, OS_MEM_TRACE);
            apvSlot[iSlot] = nullptr;
        }
    }

    std::vector<std::string> vstrWant;
    for (int ii = 0; ii < OS_MEM_SLOTS; ii++)
    {
        void *pvSize = apvSlot[ii] ? reinterpret_cast<void *>(72) : nullptr;
        vstrWant.push_back(Format("%04d %12s %p(%p) s:%p o:%p v:%p f:%p m:%p <%s>", ii,
                                  apvSlot[ii] ? "malloc" : "undefined", apvSlot[ii], apvSlot[ii], pvSize, nullptr,
                                  pvSize, nullptr, nullptr, ""));
    }
    {
        vrntest::LogCapture logcapture(0);
        // List(nullptr) prints every slot. An empty slot shows as "undefined" with null fields,
        // and a live one as "malloc" with size 72.
        osmem.List(nullptr);
        EXPECT_EQ(logcapture.Messages(), vstrWant);
        for (void *pv : apvSlot)
            if (pv)
                osmem.Free(pv, s_szOsSource, __LINE__, OS_MEM_TRACE);
        EXPECT_FALSE(logcapture.Contains("Can't find managed item"));
    }
    EXPECT_EQ(Counters(osmem).ulCC, 0u);
}

// One address registered twice: each Free takes the lower slot, the third finds none.
TEST(COsMemTrace, AnAddressTwiceIsFreedLowestSlotFirst)
{
    vrntest::LogCapture logcapture(0);
    COsMem osmem(OS_MEMTYPE_MALLOC, 1);
    static char s_achOwn[16];
    // The slots fill as 0 pvFirst, 1 s_achOwn, 2 pvSecond and 3 s_achOwn again, and List finds
    // pvSecond in slot 2.
    void *pvFirst = osmem.Alloc(8, s_szOsSource, __LINE__, OS_MEM_TRACE);
    ASSERT_EQ(osmem.Manage(s_achOwn, 16), 0);
    void *pvSecond = osmem.Alloc(8, s_szOsSource, __LINE__, OS_MEM_TRACE);
    ASSERT_EQ(osmem.Manage(s_achOwn, 16), 0);
    EXPECT_EQ(ListedSlot(osmem, pvSecond), 2);

    // Free takes the lower entry, slot 1, so List next shows s_achOwn in slot 3. The second Free
    // clears slot 3 and the third finds no entry.
    osmem.Free(s_achOwn, s_szOsSource, __LINE__, OS_MEM_TRACE);
    EXPECT_EQ(ListedSlot(osmem, s_achOwn), 3);
    osmem.Free(s_achOwn, s_szOsSource, __LINE__, OS_MEM_TRACE);
    EXPECT_EQ(ListedSlot(osmem, s_achOwn), -1);
    osmem.Free(s_achOwn, s_szOsSource, __LINE__, OS_MEM_TRACE);
    EXPECT_EQ(Last(logcapture), Format("mem>>> The error occurred here..."));
    EXPECT_TRUE(logcapture.Contains(Format("mem>>> Can't find managed item...%p", static_cast<void *>(s_achOwn))));
    osmem.Free(pvFirst, s_szOsSource, __LINE__, OS_MEM_TRACE);
    osmem.Free(pvSecond, s_szOsSource, __LINE__, OS_MEM_TRACE);
    EXPECT_EQ(Counters(osmem).ulCC, 0u);
}

// OsMemNew logs the record's address, its size and the type name it was given.
TEST(COsMemTrace, NewRecordsAreTraced)
{
    struct CTracedImpl
    {
        char m_sz[40];
    };
    vrntest::LogCapture logcapture(1);
    CTracedImpl *precord = OsMemNew(CTracedImpl);
    ASSERT_NE(precord, nullptr);
    EXPECT_EQ(Last(logcapture), Format("mem>>> addr:%p  size:%7d  new %s", static_cast<void *>(precord), 40, "CTracedImpl"));
    delete precord;
}
