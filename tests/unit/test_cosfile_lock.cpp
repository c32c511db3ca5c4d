#include "os_cosfile.h"
#include "vrnlog.h"
#include "vrntest.h"

#include "vrnalloc.h"
#include "vrnchild.h"
#include "vrnreport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>


namespace
{

class CosFileLock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_strFile = m_tempdir.LayerPath("lock.loc");
        ASSERT_EQ(Open(m_osfile), OS_STS_SUCCESS);
    }
    EOSSTS Open(COsFile &a_osfile)
    {
        return a_osfile.Open(m_strFile.c_str(), OS_FILEOPEN_ALWAYS, OS_FILEACCESS_READWRITE, OS_FILESHARE_READWRITE);
    }

    vrntest::TempDir m_tempdir;
    std::string m_strFile;
    COsFile m_osfile;
};

} // namespace

TEST_F(CosFileLock, SecondObjectInTheProcessConflicts)
{
    COsFile osfileOther;
    ASSERT_EQ(Open(osfileOther), OS_STS_SUCCESS);
    EXPECT_EQ(m_osfile.Lock(0, 1), OS_STS_SUCCESS);
    EXPECT_EQ(m_osfile.Lock(0, 1), OS_STS_SUCCESS); // already held here
    EXPECT_EQ(osfileOther.Lock(0, 1), OS_STS_LOCKED);
    EXPECT_EQ(osfileOther.TestLock(0, 1), OS_STS_LOCKED);
    EXPECT_EQ(osfileOther.Lock(1, 1), OS_STS_SUCCESS); // the next byte is free

    // One Unlock frees the range: the second Lock took no second slot.
    EXPECT_EQ(m_osfile.Unlock(0, 1), OS_STS_SUCCESS);
    EXPECT_EQ(osfileOther.Lock(0, 1), OS_STS_SUCCESS);
}

TEST_F(CosFileLock, SixtyFourSlots)
{
    for (uint32_t ul = 0; ul < 64; ++ul)
        ASSERT_EQ(m_osfile.Lock(ul * 2, 1), OS_STS_SUCCESS) << ul;
    EXPECT_EQ(m_osfile.Lock(200, 1), OS_STS_FAILURE);
    EXPECT_EQ(m_osfile.Lock(10, 1), OS_STS_SUCCESS); // held ranges are still found
    EXPECT_EQ(m_osfile.Unlock(10, 1), OS_STS_SUCCESS);
    EXPECT_EQ(m_osfile.Lock(200, 1), OS_STS_SUCCESS);
    COsFile osfileOther;
    ASSERT_EQ(Open(osfileOther), OS_STS_SUCCESS);
    EXPECT_EQ(osfileOther.Lock(200, 1), OS_STS_LOCKED);
    EXPECT_EQ(osfileOther.Lock(10, 1), OS_STS_SUCCESS);
}

TEST_F(CosFileLock, BadUse)
{
    EXPECT_EQ(m_osfile.Lock(0, 0), OS_STS_FAILURE);
    EXPECT_EQ(m_osfile.Unlock(0, 0), OS_STS_FAILURE);
    EXPECT_EQ(m_osfile.TestLock(0, 0), OS_STS_FAILURE);
    EXPECT_EQ(m_osfile.Unlock(5, 1), OS_STS_SUCCESS); // never locked
    COsFile osfileClosed;
    EXPECT_EQ(osfileClosed.Lock(0, 1), OS_STS_FAILURE);
    EXPECT_EQ(osfileClosed.Unlock(0, 1), OS_STS_FAILURE);
    EXPECT_EQ(osfileClosed.TestLock(0, 1), OS_STS_FAILURE);
}

TEST_F(CosFileLock, UnlockNeedsTheExactRange)
{
    ASSERT_EQ(m_osfile.Lock(0, 4), OS_STS_SUCCESS);
    EXPECT_EQ(m_osfile.Unlock(0, 1), OS_STS_SUCCESS);
    COsFile osfileOther;
    ASSERT_EQ(Open(osfileOther), OS_STS_SUCCESS);
    EXPECT_EQ(osfileOther.Lock(0, 1), OS_STS_LOCKED);
}

TEST_F(CosFileLock, TestLockLeavesRangesAsTheyWere)
{
    COsFile osfileOther;
    ASSERT_EQ(Open(osfileOther), OS_STS_SUCCESS);
    // A free byte stays free.
    EXPECT_EQ(m_osfile.TestLock(0, 1), OS_STS_SUCCESS);
    EXPECT_EQ(osfileOther.Lock(0, 1), OS_STS_SUCCESS);
    EXPECT_EQ(osfileOther.Unlock(0, 1), OS_STS_SUCCESS);
    // A byte held by the tester stays held.
    ASSERT_EQ(m_osfile.Lock(0, 1), OS_STS_SUCCESS);
    EXPECT_EQ(m_osfile.TestLock(0, 1), OS_STS_SUCCESS);
    EXPECT_EQ(osfileOther.Lock(0, 1), OS_STS_LOCKED);
}

TEST_F(CosFileLock, CloseDropsTheRanges)
{
    ASSERT_EQ(m_osfile.Lock(0, 1), OS_STS_SUCCESS);
    m_osfile.Close();
    COsFile osfileOther;
    ASSERT_EQ(Open(osfileOther), OS_STS_SUCCESS);
    EXPECT_EQ(osfileOther.TestLock(0, 1), OS_STS_SUCCESS);
    // Reopened, the object locks the range for real again.
    ASSERT_EQ(Open(m_osfile), OS_STS_SUCCESS);
    EXPECT_EQ(m_osfile.Lock(0, 1), OS_STS_SUCCESS);
    EXPECT_EQ(osfileOther.Lock(0, 1), OS_STS_LOCKED);
}

TEST_F(CosFileLock, ReportsOfBadUse)
{
    COsFile osfileClosed, osfileFull;
    ASSERT_EQ(Open(osfileFull), OS_STS_SUCCESS);
    for (uint32_t ul = 0; ul < 64; ++ul)
        ASSERT_EQ(osfileFull.Lock(100 + ul, 1), OS_STS_SUCCESS) << ul;
    const char *szNeedOpen = "Need to open a file first...";
    const char *szRegion = "a_sizetRegion must be greater than zero...";
    vrntest::ExpectReports(".\\os_cosfile.cpp", {
        {"lock closed", [&] { return osfileClosed.Lock(0, 1); }, OS_STS_FAILURE, szNeedOpen, 1},
        {"unlock closed", [&] { return osfileClosed.Unlock(0, 1); }, OS_STS_FAILURE, szNeedOpen, 1},
        {"test closed", [&] { return osfileClosed.TestLock(0, 1); }, OS_STS_FAILURE, szNeedOpen, 1},
        {"lock nothing", [&] { return m_osfile.Lock(0, 0); }, OS_STS_FAILURE, szRegion, 1},
        {"unlock nothing", [&] { return m_osfile.Unlock(0, 0); }, OS_STS_FAILURE, szRegion, 1},
        {"test nothing", [&] { return m_osfile.TestLock(0, 0); }, OS_STS_FAILURE, szRegion, 1},
        {"unlock never locked", [&] { return m_osfile.Unlock(5, 1); }, OS_STS_SUCCESS, nullptr, 0},
        {"slots full", [&] { return osfileFull.Lock(0, 1); }, OS_STS_FAILURE, "lock slots are all full...", 1},
        {"test with slots full", [&] { return osfileFull.TestLock(0, 1); }, OS_STS_FAILURE,
         "lock slots are all full...", 1},
        // A conflict is no error: at most a trace.
        {"held by another", [&] { return m_osfile.Lock(100, 1); }, OS_STS_LOCKED, nullptr, 0},
    });
}

TEST_F(CosFileLock, ReportsOfAMissingRecord)
{
    vrntest::SetFailNothrowNew(true);
    std::unique_ptr<COsFile> posfile(new COsFile());
    vrntest::SetFailNothrowNew(false);
    vrntest::ExpectReports(".\\os_cosfile.cpp", {
        {"lock", [&] { return posfile->Lock(0, 1); }, OS_STS_FAILURE, "m_posfileimpl is null...", 64},
        {"test", [&] { return posfile->TestLock(0, 1); }, OS_STS_FAILURE, "m_posfileimpl is null...", 64},
        {"unlock", [&] { return posfile->Unlock(0, 1); }, OS_STS_SUCCESS, nullptr, 0},
    });
}

// A conflict is traced only while debugging, as an ordinary level (held back when
// only level 8 is selected).
TEST_F(CosFileLock, ConflictIsTracedWhenDebugging)
{
    COsFile osfileOther;
    ASSERT_EQ(Open(osfileOther), OS_STS_SUCCESS);
    ASSERT_EQ(osfileOther.Lock(0, 1), OS_STS_SUCCESS);
    struct
    {
        uint32_t ulDebug;
        bool bTraced;
    } const acase[] = {{0, false}, {0x1000, true}, {OS_LOGDEBUG_LEVEL8, false}};
    for (const auto &c : acase)
    {
        SCOPED_TRACE(c.ulDebug);
        vrntest::LogCapture logcapture(c.ulDebug);
        EXPECT_EQ(m_osfile.Lock(0, 1), OS_STS_LOCKED);
        EXPECT_EQ(m_osfile.TestLock(0, 1), OS_STS_LOCKED);
        std::vector<std::string> vstrExpected;
        if (c.bTraced)
            vstrExpected.assign(2, "File is already locked...");
        EXPECT_EQ(logcapture.Messages(), vstrExpected);
    }
}

// A range overlapping one the object holds is refused as held, and nothing the object
// holds is lost on the way: not by the refused lock, not by TestLock, not by unlocking a
// neighbour.
TEST_F(CosFileLock, OverlapsOfHeldRangesAreRefused)
{
    COsFile osfileOther;
    ASSERT_EQ(Open(osfileOther), OS_STS_SUCCESS);
    ASSERT_EQ(m_osfile.Lock(0, 10), OS_STS_SUCCESS);
    EXPECT_EQ(m_osfile.Lock(2, 3), OS_STS_LOCKED);  // inside
    EXPECT_EQ(m_osfile.Lock(8, 4), OS_STS_LOCKED);  // across the end
    EXPECT_EQ(m_osfile.Lock(0, 20), OS_STS_LOCKED); // around
    EXPECT_EQ(m_osfile.TestLock(5, 1), OS_STS_LOCKED);
    EXPECT_EQ(m_osfile.Lock(10, 5), OS_STS_SUCCESS); // next to it
    for (uint32_t ul : {0u, 2u, 4u, 5u, 9u, 10u, 14u})
        EXPECT_EQ(osfileOther.TestLock(ul, 1), OS_STS_LOCKED) << ul;
    ASSERT_EQ(m_osfile.Unlock(0, 10), OS_STS_SUCCESS);
    EXPECT_EQ(osfileOther.TestLock(0, 10), OS_STS_SUCCESS);
    EXPECT_EQ(osfileOther.TestLock(10, 1), OS_STS_LOCKED);
    EXPECT_EQ(osfileOther.TestLock(14, 1), OS_STS_LOCKED);
    // The refused ranges took no slot: the one held range is all there is to unlock.
    ASSERT_EQ(m_osfile.Unlock(10, 5), OS_STS_SUCCESS);
    EXPECT_EQ(osfileOther.Lock(0, 20), OS_STS_SUCCESS);
}

// Ranges reach up to the end of the 32-bit offsets; the file's sharing is unaffected by
// them, and they are unaffected by other openers.
TEST_F(CosFileLock, TheWholeRangeLeavesSharingAlone)
{
    ASSERT_EQ(m_osfile.Lock(0, 0xFFFFFFFFu), OS_STS_SUCCESS);
    ASSERT_EQ(m_osfile.Lock(0xFFFFFFFFu, 0xFFFFFFFFu), OS_STS_SUCCESS);
    COsFile osfileReader, osfileWriter, osfileRefused;
    EXPECT_EQ(osfileReader.Open(m_strFile.c_str(), OS_FILEOPEN_EXISTING, OS_FILEACCESS_READ, OS_FILESHARE_READWRITE),
              OS_STS_SUCCESS);
    EXPECT_EQ(osfileWriter.Open(m_strFile.c_str(), OS_FILEOPEN_EXISTING, OS_FILEACCESS_WRITE, OS_FILESHARE_READWRITE),
              OS_STS_SUCCESS);
    EXPECT_EQ(osfileRefused.Open(m_strFile.c_str(), OS_FILEOPEN_EXISTING, OS_FILEACCESS_READ, OS_FILESHARE_READ),
              OS_STS_SHARINGVIOLATION);
    EXPECT_EQ(osfileWriter.TestLock(0xFFFFFFFFu, 1), OS_STS_LOCKED);
    EXPECT_EQ(osfileWriter.TestLock(0xFFFFFFFEu, 1), OS_STS_LOCKED);
    ASSERT_EQ(m_osfile.Unlock(0, 0xFFFFFFFFu), OS_STS_SUCCESS);
    EXPECT_EQ(osfileWriter.TestLock(0, 0xFFFFFFFFu), OS_STS_SUCCESS);
}

namespace
{

// Child: holds bytes 0 to 9 of the file ("layer path|native path") until released.
// 3: no release came in time; 4: the locks did not behave in the child.
int HoldLock(const std::string &a_strArg)
{
    const size_t sizetBar = a_strArg.find('|');
    const std::string strLayer = a_strArg.substr(0, sizetBar), strNative = a_strArg.substr(sizetBar + 1);
    COsFile osfile;
    if (osfile.Open(strLayer.c_str(), OS_FILEOPEN_ALWAYS, OS_FILEACCESS_READWRITE, OS_FILESHARE_READWRITE) !=
            OS_STS_SUCCESS ||
        osfile.Lock(0, 10) != OS_STS_SUCCESS || osfile.TestLock(5, 1) != OS_STS_LOCKED)
        return 4;
    vrntest::Signal(strNative + ".ready");
    if (!vrntest::WaitSignal(strNative + ".release", 20000))
    {
        std::fprintf(stderr, "lock child: no release within 20 s\n");
        return 3;
    }
    return 0;
}

[[maybe_unused]] const bool s_bChild = vrntest::RunChildRole("cosfile-lock", HoldLock);

} // namespace

// Another process holds bytes 0 to 9 until told to let go.
TEST_F(CosFileLock, OtherProcessConflicts)
{
    const std::string strNative = (m_tempdir.Path() / "lock.loc").string();
    vrntest::Child child("cosfile-lock", m_strFile + "|" + strNative);
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(vrntest::WaitSignal(strNative + ".ready", 20000)) << "the locking child was not ready within 20 s";
    EXPECT_EQ(m_osfile.TestLock(0, 1), OS_STS_LOCKED);
    EXPECT_EQ(m_osfile.Lock(9, 2), OS_STS_LOCKED);
    EXPECT_EQ(m_osfile.TestLock(5, 1), OS_STS_LOCKED); // the child's own test kept its range
    EXPECT_EQ(m_osfile.Lock(10, 1), OS_STS_SUCCESS);
    vrntest::Signal(strNative + ".release");
    int iExit = -1;
    ASSERT_TRUE(child.Wait(20000, &iExit)) << "the locking child did not end within 20 s";
    EXPECT_EQ(iExit, 0) << "3: the child saw no release in time; 4: its own locks failed";
    EXPECT_EQ(m_osfile.TestLock(0, 10), OS_STS_SUCCESS);
}
