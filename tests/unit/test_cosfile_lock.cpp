#include "os_cosfile.h"
#include "vrnlog.h"
#include "vrntest.h"

#include "vrnalloc.h"
#include "vrnreport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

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

// Another process holds byte 0 until told to let go.
#ifdef _WIN32

// Run as a child: holds the lock until the release file appears.
TEST(CosFileLockChild, Hold)
{
    char szFile[OS_MAX_PATH];
    if (GetEnvironmentVariableA("VRN_TEST_LOCKFILE", szFile, sizeof(szFile)) == 0)
        GTEST_SKIP() << "runs only as the child of CosFileLock.OtherProcessConflicts";
    COsFile osfile;
    ASSERT_EQ(osfile.Open(szFile, OS_FILEOPEN_ALWAYS, OS_FILEACCESS_READWRITE, OS_FILESHARE_READWRITE),
              OS_STS_SUCCESS);
    ASSERT_EQ(osfile.Lock(0, 1), OS_STS_SUCCESS);
    std::string strReady = std::string(szFile) + ".ready", strRelease = std::string(szFile) + ".release";
    CloseHandle(CreateFileA(strReady.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    for (int ii = 0; ii < 3000 && GetFileAttributesA(strRelease.c_str()) == INVALID_FILE_ATTRIBUTES; ++ii)
        Sleep(10);
}

TEST_F(CosFileLock, OtherProcessConflicts)
{
    char szExe[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, szExe, sizeof(szExe)), 0u);
    std::string strCommand = std::string("\"") + szExe + "\" --gtest_filter=CosFileLockChild.Hold";
    ASSERT_TRUE(SetEnvironmentVariableA("VRN_TEST_LOCKFILE", m_strFile.c_str()));
    STARTUPINFOA startupinfo = {};
    startupinfo.cb = sizeof(startupinfo);
    PROCESS_INFORMATION processinformation = {};
    BOOL bStarted = CreateProcessA(nullptr, &strCommand[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startupinfo, &processinformation);
    SetEnvironmentVariableA("VRN_TEST_LOCKFILE", nullptr);
    ASSERT_TRUE(bStarted);
    std::string strReady = m_strFile + ".ready";
    for (int ii = 0; ii < 3000 && GetFileAttributesA(strReady.c_str()) == INVALID_FILE_ATTRIBUTES; ++ii)
        Sleep(10);
    EXPECT_EQ(m_osfile.TestLock(0, 1), OS_STS_LOCKED);
    EXPECT_EQ(m_osfile.Lock(0, 1), OS_STS_LOCKED);
    std::string strRelease = m_strFile + ".release";
    CloseHandle(CreateFileA(strRelease.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    EXPECT_EQ(WaitForSingleObject(processinformation.hProcess, 30000), WAIT_OBJECT_0);
    DWORD dwExit = 1;
    GetExitCodeProcess(processinformation.hProcess, &dwExit);
    EXPECT_EQ(dwExit, 0u);
    CloseHandle(processinformation.hThread);
    CloseHandle(processinformation.hProcess);
    EXPECT_EQ(m_osfile.TestLock(0, 1), OS_STS_SUCCESS);
}

#else

TEST_F(CosFileLock, OtherProcessConflicts)
{
    int aiReady[2], aiRelease[2];
    ASSERT_EQ(pipe(aiReady), 0);
    ASSERT_EQ(pipe(aiRelease), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        close(aiRelease[1]);
        COsFile osfile;
        char ch = Open(osfile) == OS_STS_SUCCESS && osfile.Lock(0, 1) == OS_STS_SUCCESS ? 'y' : 'n';
        if (write(aiReady[1], &ch, 1) != 1 || read(aiRelease[0], &ch, 1) < 0)
            _exit(2);
        _exit(0);
    }
    char ch = 0;
    ASSERT_EQ(read(aiReady[0], &ch, 1), 1);
    EXPECT_EQ(ch, 'y');
    EXPECT_EQ(m_osfile.TestLock(0, 1), OS_STS_LOCKED);
    EXPECT_EQ(m_osfile.Lock(0, 1), OS_STS_LOCKED);
    close(aiRelease[1]); // the child reads end of file and exits
    int iStatus = 0;
    ASSERT_EQ(waitpid(pid, &iStatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);
    close(aiReady[0]);
    close(aiReady[1]);
    close(aiRelease[0]);
    EXPECT_EQ(m_osfile.TestLock(0, 1), OS_STS_SUCCESS);
}

#endif
