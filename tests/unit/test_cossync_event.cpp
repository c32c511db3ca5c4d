#include "os_cossync_event.h"
#include "os_cossync_event_impl.h"

#include "os_coscfg.h"
#include "os_coscfg_names.h"
#include "os_cosmem.h"
#include "os_cosstring.h"
#include "osplat.h"
#include "vrnchild.h"
#include "vrnenv.h"
#include "vrnlog.h"
#include "vrnwatchdog.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Event names are machine-wide: each run of the tests uses its own.
std::string Unique(const std::string &a_str)
{
    return "vrntest" + std::to_string(OsPlatProcessId()) + "_" + a_str;
}

std::string WaitName(COsSync &a_ossync, int32_t a_lMilliseconds, EOSSTS *a_peossts)
{
    char szName[OS_MAX_PATH] = "untouched";
    *a_peossts = a_ossync.Wait(a_lMilliseconds, szName, sizeof(szName));
    return szName;
}

// The services a group needs, with the root common directory in a folder of its own.
// A child process makes the same with the folder it is given, in the environment it
// inherits (so that both see one event directory).
class GroupServices
{
public:
    explicit GroupServices(const std::string &a_strRootCommon)
        : m_strRootCommon(a_strRootCommon), m_osmem(OS_MEMTYPE_MALLOC, 1), m_oscfg("test", nullptr, "")
    {
        // The table keeps the pointer.
        m_oscfg.Set(OS_CFGSECTION_MAIN, OS_CFGTAG_ROOTCOMMONDIRECTORY, m_strRootCommon.c_str());
    }

private:
    std::string m_strRootCommon;
    COsMem m_osmem;
    COsCfg m_oscfg;
};

// Keeps the configuration away from the machine's folders.
class SandboxEnv
{
public:
    SandboxEnv()
    {
        std::filesystem::create_directories(m_tempdir.Path() / "tmp");
        m_env.Set("VRN_SYSROOT", m_tempdir.LayerPath().c_str());
        m_env.Set("VRN_USERDIR", m_tempdir.LayerPath().c_str());
        m_env.Set("VRN_CONSTINI", m_tempdir.LayerPath("none.ini").c_str());
    }

private:
    vrntest::TempDir m_tempdir;
    vrntest::EnvGuard m_env;
};

class GroupTest : public ::testing::Test
{
protected:
    GroupTest() : m_services(m_rootcommon.LayerPath()) {}
    std::filesystem::path TableFile(const std::string &a_strGroup) const { return m_rootcommon.Path() / a_strGroup; }

    SandboxEnv m_sandboxenv;
    vrntest::TempDir m_rootcommon;
    GroupServices m_services;
};

} // namespace

// ---- Events ----

TEST(COsSync, WaitReportsTheNameAndTakesTheSetting)
{
    vrntest::LogCapture logcapture;
    const std::string strName = Unique("ready");
    struct
    {
        const char *szName;
        std::string strReported;
    } const aCases[] = {
        {strName.c_str(), "Global\\" + strName},
        {nullptr, ""},
        {"", ""}, // an empty name is an unnamed event
    };
    for (const auto &c : aCases)
    {
        SCOPED_TRACE(c.szName ? c.szName : "(null)");
        COsSync ossync;
        ASSERT_EQ(ossync.Create(c.szName, nullptr), OS_STS_SUCCESS);
        EOSSTS eossts;
        EXPECT_EQ(WaitName(ossync, 0, &eossts), "untouched");
        EXPECT_EQ(eossts, OS_STS_TIMEOUT);
        // Set twice is set once: one wait takes it.
        ASSERT_EQ(ossync.Set(), OS_STS_SUCCESS);
        ASSERT_EQ(ossync.Set(), OS_STS_SUCCESS);
        EXPECT_EQ(WaitName(ossync, 1000, &eossts), c.strReported);
        EXPECT_EQ(eossts, OS_STS_SUCCESS);
        EXPECT_EQ(ossync.Wait(0, nullptr, 0), OS_STS_TIMEOUT);
        ossync.Set();
        ossync.Reset();
        EXPECT_EQ(ossync.Wait(0, nullptr, 0), OS_STS_TIMEOUT);
        // Closed, the object can make an event again.
        ossync.Close();
        EXPECT_EQ(ossync.Create(c.szName, nullptr), OS_STS_SUCCESS);
    }
    EXPECT_TRUE(logcapture.Messages().empty());
}

TEST(COsSync, OpenFindsOnlyAnEventThatExists)
{
    vrntest::LogCapture logcapture;
    const std::string strName = Unique("open");
    COsSync ossyncMissing;
    EXPECT_EQ(ossyncMissing.Open(Unique("nothing").c_str()), OS_STS_NOTFOUND);
    EXPECT_TRUE(logcapture.Contains("OpenEvent failed..."));
    // The failed open left the object free to make one, and made nothing itself.
    EXPECT_EQ(ossyncMissing.Create(nullptr, nullptr), OS_STS_SUCCESS);
    COsSync ossyncCheck;
    EXPECT_EQ(ossyncCheck.Open(Unique("nothing").c_str()), OS_STS_NOTFOUND);

    {
        COsSync ossyncMade;
        ASSERT_EQ(ossyncMade.Create(strName.c_str(), nullptr), OS_STS_SUCCESS);
        COsSync ossyncOpened;
        ASSERT_EQ(ossyncOpened.Open(strName.c_str()), OS_STS_SUCCESS);
        // One event: a set through either wakes a wait on the other.
        ASSERT_EQ(ossyncOpened.Set(), OS_STS_SUCCESS);
        EOSSTS eossts;
        EXPECT_EQ(WaitName(ossyncMade, 1000, &eossts), "Global\\" + strName);
        EXPECT_EQ(eossts, OS_STS_SUCCESS);
        ossyncMade.Set();
        EXPECT_EQ(WaitName(ossyncOpened, 1000, &eossts), "Global\\" + strName);
        EXPECT_EQ(eossts, OS_STS_SUCCESS);
    }
    // The event went with its last holder.
    COsSync ossyncAfter;
    EXPECT_EQ(ossyncAfter.Open(strName.c_str()), OS_STS_NOTFOUND);
}

TEST(COsSync, RefusedCallsReportAndKeepTheEvent)
{
    vrntest::LogCapture logcapture;
    const std::string strName = Unique("refused");
    char szName[16];
    struct
    {
        const char *szCase;
        EOSSTS (*pfnCall)(COsSync &, const std::string &, char *);
        const char *szMessage;
    } const aCases[] = {
        {"set", [](COsSync &o, const std::string &, char *) { return o.Set(); }, "Must create event first..."},
        {"watch", [](COsSync &o, const std::string &, char *) { return o.WatchProcess(1); },
         "Must create event first..."},
        {"wait", [](COsSync &o, const std::string &, char *) { return o.Wait(0, nullptr, 0); },
         "Must create event first..."},
        {"wait size 0", [](COsSync &o, const std::string &, char *sz) { return o.Wait(0, sz, 0); },
         "a_sizetName is 0 with a non-null a_szName..."},
        {"group unnamed", [](COsSync &o, const std::string &, char *) { return o.Create(nullptr, "grp"); },
         "cannot specify a group for an unnamed event..."},
        {"open null", [](COsSync &o, const std::string &, char *) { return o.Open(nullptr); },
         "a_szName is null or empty..."},
        {"open empty", [](COsSync &o, const std::string &, char *) { return o.Open(""); },
         "a_szName is null or empty..."},
    };
    for (const auto &c : aCases)
    {
        SCOPED_TRACE(c.szCase);
        COsSync ossync;
        EXPECT_EQ(c.pfnCall(ossync, strName, szName), OS_STS_FAILURE);
        EXPECT_TRUE(logcapture.Contains(c.szMessage));
    }

    // A second create or open is refused; the event the object has keeps its name.
    COsSync ossync;
    ASSERT_EQ(ossync.Create(strName.c_str(), nullptr), OS_STS_SUCCESS);
    EXPECT_EQ(ossync.Create(nullptr, nullptr), OS_STS_FAILURE);
    EXPECT_TRUE(logcapture.Contains("Event already created..."));
    EXPECT_EQ(ossync.Open(strName.c_str()), OS_STS_FAILURE);
    EXPECT_TRUE(logcapture.Contains("Event already opened..."));
    ossync.Set();
    EOSSTS eossts;
    EXPECT_EQ(WaitName(ossync, 1000, &eossts), "Global\\" + strName);
}

#ifndef _WIN32
// The FIFOs of named events live in one directory of the machine; a name cannot leave it.
TEST(COsSync, NameThatWouldLeaveTheEventDirectoryIsRefused)
{
    vrntest::LogCapture logcapture;
    vrntest::TempDir tempdir;
    const std::string strOutside = (tempdir.Path() / "planted").string();
    for (const std::string &strName : {std::string("../") + Unique("x"), std::string(".."), std::string("."),
                                       std::string("a/b"), "../../../../../.." + strOutside, std::string(300, 'n')})
    {
        SCOPED_TRACE(strName);
        COsSync ossync;
        EXPECT_EQ(ossync.Create(strName.c_str(), nullptr), OS_STS_FAILURE);
        EXPECT_TRUE(logcapture.Contains("CreateEvent failed..."));
    }
    EXPECT_FALSE(std::filesystem::exists(strOutside));
}

// What another user may leave in the shared directory: a link or a file is never used;
// a FIFO no one holds any more is no event.
TEST(COsSync, PlantedEntriesInTheEventDirectoryAreNotUsed)
{
    vrntest::LogCapture logcapture;
    vrntest::TempDir tempdir;
    const std::filesystem::path pathTarget = tempdir.Path() / "target";
    { std::ofstream out(pathTarget); out << "keep"; }
    COsSync ossyncDirectory;
    ASSERT_EQ(ossyncDirectory.Create(Unique("dir").c_str(), nullptr), OS_STS_SUCCESS); // makes the directory
    const std::filesystem::path pathDirectory = "/tmp/.vrnsync";
    const std::string strLink = Unique("link");
    const std::string strFile = Unique("file");
    std::filesystem::create_symlink(pathTarget, pathDirectory / strLink);
    { std::ofstream out(pathDirectory / strFile); }
    for (const std::string &strName : {strLink, strFile})
    {
        SCOPED_TRACE(strName);
        COsSync ossync;
        EXPECT_EQ(ossync.Create(strName.c_str(), nullptr), OS_STS_FAILURE);
        EXPECT_EQ(ossync.Open(strName.c_str()), OS_STS_NOTFOUND);
        std::filesystem::remove(pathDirectory / strName);
    }
    EXPECT_EQ(vrntest::ReadFile(pathTarget), "keep");

    const std::string strStale = Unique("stale");
    ASSERT_EQ(mkfifo((pathDirectory / strStale).c_str(), 0600), 0);
    COsSync ossync;
    EXPECT_EQ(ossync.Open(strStale.c_str()), OS_STS_NOTFOUND);
    EXPECT_FALSE(std::filesystem::exists(pathDirectory / strStale));
}
#endif

TEST(COsSync, WakesAWaiterInAnotherThread)
{
    COsSync ossyncPing;
    COsSync ossyncPong;
    ASSERT_EQ(ossyncPing.Create(nullptr, nullptr), OS_STS_SUCCESS);
    ASSERT_EQ(ossyncPong.Create(Unique("pong").c_str(), nullptr), OS_STS_SUCCESS);
    constexpr int ROUNDS = 500;
    std::atomic<int> iFailed{0};
    std::thread thread([&] {
        for (int ii = 0; ii < ROUNDS; ++ii)
        {
            if (ossyncPing.Wait(10000, nullptr, 0) != OS_STS_SUCCESS)
                ++iFailed;
            ossyncPong.Set();
        }
    });
    for (int ii = 0; ii < ROUNDS && iFailed == 0; ++ii)
    {
        ossyncPing.Set();
        if (ossyncPong.Wait(OS_SYNC_INFINITE, nullptr, 0) != OS_STS_SUCCESS)
            ++iFailed;
    }
    thread.join();
    EXPECT_EQ(iFailed, 0);
    EXPECT_EQ(ossyncPing.Wait(0, nullptr, 0), OS_STS_TIMEOUT);
    EXPECT_EQ(ossyncPong.Wait(0, nullptr, 0), OS_STS_TIMEOUT);
}

// ---- Processes ----

namespace
{

// Child: writes its process id into the file it is given, then ends after a moment.
int ExitSoon(const std::string &a_strFile)
{
    {
        std::ofstream out(a_strFile + ".tmp");
        out << OsPlatProcessId();
    }
    std::filesystem::rename(a_strFile + ".tmp", a_strFile);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 0;
}
[[maybe_unused]] const bool s_bExitSoon = vrntest::RunChildRole("cossync-exit", ExitSoon);

} // namespace

TEST(COsSync, WatchedProcessEndingEndsTheWait)
{
    vrntest::LogCapture logcapture;
    vrntest::TempDir tempdir;
    const std::string strFile = (tempdir.Path() / "pid").string();
    vrntest::Child child("cossync-exit", strFile);
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(vrntest::WaitSignal(strFile, 10000)) << "the child never started";
    int32_t lProcessId = std::stoi(vrntest::ReadFile(strFile));

    COsSync ossync;
    ASSERT_EQ(ossync.Create(nullptr, nullptr), OS_STS_SUCCESS);
    ASSERT_EQ(ossync.WatchProcess(lProcessId), OS_STS_SUCCESS);
    EXPECT_EQ(ossync.Wait(10000, nullptr, 0), OS_STS_PROCESSENDED);
    // Its end stays visible until the watch stops.
    EXPECT_EQ(ossync.Wait(0, nullptr, 0), OS_STS_PROCESSENDED);
    // A set event and an ended process together: the process comes first.
    ossync.Set();
    EXPECT_EQ(ossync.Wait(0, nullptr, 0), OS_STS_PROCESSENDED);
    EXPECT_EQ(ossync.WatchProcess(0), OS_STS_SUCCESS);
    EXPECT_EQ(ossync.Wait(0, nullptr, 0), OS_STS_SUCCESS);
    EXPECT_EQ(ossync.Wait(0, nullptr, 0), OS_STS_TIMEOUT);
    int iExit = -1;
    EXPECT_TRUE(child.Wait(10000, &iExit));

    // No such process: refused and reported.
    EXPECT_EQ(ossync.WatchProcess(0x7FFFFFF0), OS_STS_FAILURE);
    EXPECT_TRUE(logcapture.Contains("OpenProcess failed..." + std::to_string(0x7FFFFFF0)));
    EXPECT_EQ(ossync.Wait(0, nullptr, 0), OS_STS_TIMEOUT);
}

namespace
{

constexpr int PINGPONG_ROUNDS = 10000;
constexpr int32_t PINGPONG_WAIT = 10000;

// Child: answers every ping with a pong; 0 when every round came in time and nothing
// was left over.
int PingPong(const std::string &a_strPrefix)
{
    COsSync ossyncPing;
    COsSync ossyncPong;
    if (ossyncPing.Open((a_strPrefix + "ping").c_str()) != OS_STS_SUCCESS ||
        ossyncPong.Open((a_strPrefix + "pong").c_str()) != OS_STS_SUCCESS)
        return 2;
    for (int ii = 0; ii < PINGPONG_ROUNDS; ++ii)
    {
        if (ossyncPing.Wait(PINGPONG_WAIT, nullptr, 0) != OS_STS_SUCCESS)
            return 3;
        ossyncPong.Set();
    }
    return ossyncPing.Wait(0, nullptr, 0) == OS_STS_TIMEOUT ? 0 : 4;
}
[[maybe_unused]] const bool s_bPingPong = vrntest::RunChildRole("cossync-pingpong", PingPong);

} // namespace

TEST(COsSync, PingPongBetweenProcessesLosesNoWakeUp)
{
    const std::string strPrefix = Unique("pp");
    COsSync ossyncPing;
    COsSync ossyncPong;
    ASSERT_EQ(ossyncPing.Create((strPrefix + "ping").c_str(), nullptr), OS_STS_SUCCESS);
    ASSERT_EQ(ossyncPong.Create((strPrefix + "pong").c_str(), nullptr), OS_STS_SUCCESS);
    vrntest::Child child("cossync-pingpong", strPrefix);
    ASSERT_TRUE(child.Started());
    int ii = 0;
    for (; ii < PINGPONG_ROUNDS; ++ii)
    {
        ossyncPing.Set();
        if (ossyncPong.Wait(PINGPONG_WAIT, nullptr, 0) != OS_STS_SUCCESS)
            break;
    }
    EXPECT_EQ(ii, PINGPONG_ROUNDS) << "no pong within " << PINGPONG_WAIT << " ms";
    EXPECT_EQ(ossyncPong.Wait(0, nullptr, 0), OS_STS_TIMEOUT);
    int iExit = -1;
    ASSERT_TRUE(child.Wait(30000, &iExit)) << "the child did not end";
    EXPECT_EQ(iExit, 0);
}

// ---- Groups ----

TEST_F(GroupTest, EightMembersWakeOneWaiterWithTheSettersName)
{
    vrntest::LogCapture logcapture;
    const std::string strGroup = Unique("grp");
    std::vector<std::string> vstrName;
    std::vector<std::unique_ptr<COsSync>> vpossync;
    for (int ii = 0; ii < 9; ++ii)
    {
        vstrName.push_back(Unique("member") + std::to_string(ii));
        vpossync.push_back(std::make_unique<COsSync>());
    }
    for (int ii = 0; ii < 8; ++ii)
        ASSERT_EQ(vpossync[ii]->Create(vstrName[ii].c_str(), strGroup.c_str()), OS_STS_SUCCESS) << ii;
    EXPECT_TRUE(std::filesystem::exists(TableFile(strGroup)));
    EXPECT_EQ(vpossync[8]->Create(vstrName[8].c_str(), strGroup.c_str()), OS_STS_FAILURE);
    EXPECT_TRUE(logcapture.Contains("m_possyncgroup is full...<" + vstrName[8] + "> <" + strGroup + ">"));
    EXPECT_EQ(vpossync[8]->Set(), OS_STS_FAILURE); // the refused member holds no event

    // Another member's name as given; the waiter's own in its "Global\" form.
    EOSSTS eossts;
    EXPECT_EQ(WaitName(*vpossync[0], 0, &eossts), "untouched");
    EXPECT_EQ(eossts, OS_STS_TIMEOUT);
    vpossync[3]->Set();
    EXPECT_EQ(WaitName(*vpossync[0], 1000, &eossts), vstrName[3]);
    EXPECT_EQ(eossts, OS_STS_SUCCESS);
    EXPECT_EQ(vpossync[3]->Wait(0, nullptr, 0), OS_STS_TIMEOUT); // the group's waiter took it
    vpossync[0]->Set();
    EXPECT_EQ(WaitName(*vpossync[0], 1000, &eossts), "Global\\" + vstrName[0]);

    // A member that leaves frees its entry for another.
    vpossync[5]->Close();
    ASSERT_EQ(vpossync[8]->Create(vstrName[8].c_str(), strGroup.c_str()), OS_STS_SUCCESS);
    vpossync[8]->Set();
    EXPECT_EQ(WaitName(*vpossync[1], 1000, &eossts), vstrName[8]);

    // The table goes with its last member.
    vpossync.clear();
    EXPECT_FALSE(std::filesystem::exists(TableFile(strGroup)));
}

TEST_F(GroupTest, GroupIsOneFileOfTheRootCommonDirectory)
{
    vrntest::LogCapture logcapture;
    for (const char *szGroup : {"..", ".", "..\\escape", "../escape", "sub\\grp", "c:grp"})
    {
        SCOPED_TRACE(szGroup);
        COsSync ossync;
        EXPECT_EQ(ossync.Create(Unique("x").c_str(), szGroup), OS_STS_FAILURE);
        EXPECT_TRUE(logcapture.Contains("Group is no file name in the root common directory...<" + Unique("x") +
                                        "> <" + szGroup + ">"));
        // The event is closed again.
        EXPECT_EQ(ossync.Set(), OS_STS_FAILURE);
    }
    EXPECT_FALSE(std::filesystem::exists(m_rootcommon.Path().parent_path() / "escape"));
    EXPECT_TRUE(std::filesystem::is_empty(m_rootcommon.Path()));
}

namespace
{

static const char s_szOsSource[] = ".\\test_cossync_event.cpp";

} // namespace

TEST_F(GroupTest, DamagedTableIsNeitherTrustedNorFatal)
{
    vrntest::LogCapture logcapture;
    const std::string strGroup = Unique("bad");
    const std::string strFile = m_rootcommon.LayerPath(strGroup);
    COsSync ossync;
    ASSERT_EQ(ossync.Create(Unique("first").c_str(), strGroup.c_str()), OS_STS_SUCCESS);
    // What another process could write into the shared table.
    OsSyncGroup *possyncgroup = static_cast<OsSyncGroup *>(
        OsMemSharedAlloc(OS_SHAREDALLOC_OPEN, strFile.c_str(), sizeof(OsSyncGroup), 0, sizeof(OsSyncGroup),
                         OS_SHAREDLOCK_NONE));
    ASSERT_NE(possyncgroup, nullptr);
    possyncgroup->ahEvent[5] = 1;
    memset(possyncgroup->aszName[5], 'x', OS_MAX_PATH); // no terminator
    possyncgroup->ahEvent[6] = 1;
    SStrCpy(possyncgroup->aszName[6], OS_MAX_PATH, "../../../../etc/passwd");
    possyncgroup->ahEvent[7] = 0xFFFFFFFF;
    SStrCpy(possyncgroup->aszName[7], OS_MAX_PATH, Unique("gone").c_str());

    EXPECT_EQ(ossync.Wait(0, nullptr, 0), OS_STS_TIMEOUT);
    EXPECT_TRUE(logcapture.Contains("Group entry holds no name, left out...5"));
    ossync.Set();
    EOSSTS eossts;
    EXPECT_EQ(WaitName(ossync, 1000, &eossts), "Global\\" + Unique("first"));

    // A lock word no member writes: refused instead of spun on.
    possyncgroup->lLock = 7;
    COsSync ossyncLate;
    EXPECT_EQ(ossyncLate.Create(Unique("late").c_str(), strGroup.c_str()), OS_STS_FAILURE);
    EXPECT_TRUE(logcapture.Contains("Group table is damaged...<" + Unique("late") + "> <" + strGroup + ">"));
    EXPECT_EQ(ossync.Wait(0, nullptr, 0), OS_STS_TIMEOUT);
    possyncgroup->lLock = 0;
    OsMemFree(possyncgroup, OS_MEM_TRACE_PAGES);
}

// The lock word of a member that ended inside it stays set; the next member takes it
// over instead of waiting for ever, but waits for a member that is alive.
TEST_F(GroupTest, LockWordLeftByAMemberThatEndedIsTakenOver)
{
    vrntest::Watchdog watchdog("the group table's lock word", std::chrono::seconds(60));
    vrntest::LogCapture logcapture;
    const std::string strGroup = Unique("held");
    COsSync ossync;
    ASSERT_EQ(ossync.Create(Unique("first").c_str(), strGroup.c_str()), OS_STS_SUCCESS);
    OsSyncGroup *possyncgroup = static_cast<OsSyncGroup *>(
        OsMemSharedAlloc(OS_SHAREDALLOC_OPEN, m_rootcommon.LayerPath(strGroup).c_str(), sizeof(OsSyncGroup), 0,
                         sizeof(OsSyncGroup), OS_SHAREDLOCK_NONE));
    ASSERT_NE(possyncgroup, nullptr);

    // Alive: it holds the file's first byte with the word.
    ASSERT_EQ(g_posmem->LockMapping(possyncgroup, s_szOsSource, __LINE__), OS_STS_MAPLOCKED);
    possyncgroup->lLock = 1;
    std::atomic<int> iJoined{-1};
    COsSync ossyncSecond;
    std::thread thread([&] { iJoined = ossyncSecond.Create(Unique("second").c_str(), strGroup.c_str()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(iJoined.load(), -1) << "joined while another member held the table";
    possyncgroup->lLock = 0;
    g_posmem->UnlockMapping(possyncgroup, s_szOsSource, __LINE__);
    thread.join();
    EXPECT_EQ(iJoined.load(), OS_STS_SUCCESS);
    EXPECT_FALSE(logcapture.Contains("Group table lock left by a member that ended, taken over..."));

    // Ended: the word is set and nobody holds the byte.
    possyncgroup->lLock = 1;
    COsSync ossyncThird;
    EXPECT_EQ(ossyncThird.Create(Unique("third").c_str(), strGroup.c_str()), OS_STS_SUCCESS);
    EXPECT_TRUE(logcapture.Contains("Group table lock left by a member that ended, taken over..."));
    EXPECT_EQ(possyncgroup->lLock, 0u);
    ossyncThird.Set();
    EOSSTS eossts;
    EXPECT_EQ(WaitName(ossync, 1000, &eossts), Unique("third"));
    OsMemFree(possyncgroup, OS_MEM_TRACE_PAGES);
}

#ifndef _WIN32
// Windows refuses to cut a mapped file; elsewhere another process can cut the table
// from under its members.
TEST_F(GroupTest, TableCutShortIsAFailureNotAFault)
{
    vrntest::LogCapture logcapture;
    const std::string strGroup = Unique("cut");
    COsSync ossync;
    ASSERT_EQ(ossync.Create(Unique("y").c_str(), strGroup.c_str()), OS_STS_SUCCESS);
    std::filesystem::resize_file(TableFile(strGroup), 0);
    EXPECT_EQ(ossync.Wait(0, nullptr, 0), OS_STS_TIMEOUT);
    EXPECT_TRUE(logcapture.Contains("Group table is damaged, waiting for this event alone..."));
    ossync.Set();
    EOSSTS eossts;
    EXPECT_EQ(WaitName(ossync, 1000, &eossts), "Global\\" + Unique("y"));
    ossync.Close();
    EXPECT_TRUE(logcapture.Contains("Group table is damaged, entry not freed..."));
}
#endif

namespace
{

// Child: a member of the parent's group. Hears the parent's member, then sets its own.
// The argument: the root common directory, the folder of the markers and the names'
// prefix, separated by '|'.
int GroupMember(const std::string &a_strArg)
{
    size_t sizetBar = a_strArg.find('|');
    size_t sizetBar2 = a_strArg.find('|', sizetBar + 1);
    const std::string strRoot = a_strArg.substr(0, sizetBar);
    const std::filesystem::path pathMarkers = a_strArg.substr(sizetBar + 1, sizetBar2 - sizetBar - 1);
    const std::string strPrefix = a_strArg.substr(sizetBar2 + 1);
    GroupServices services(strRoot);
    COsSync ossync;
    if (ossync.Create((strPrefix + "B").c_str(), (strPrefix + "grp").c_str()) != OS_STS_SUCCESS)
        return 2;
    vrntest::Signal((pathMarkers / "joined").string());
    EOSSTS eossts;
    if (WaitName(ossync, 10000, &eossts) != strPrefix + "A" || eossts != OS_STS_SUCCESS)
        return 3;
    vrntest::Signal((pathMarkers / "heard").string());
    ossync.Set();
    // Our event stays until the parent has taken its setting.
    return vrntest::WaitSignal((pathMarkers / "done").string(), 10000) ? 0 : 4;
}
[[maybe_unused]] const bool s_bGroupMember = vrntest::RunChildRole("cossync-group", GroupMember);

} // namespace

namespace
{

// Child: joins the group and ends without leaving it, as a crash would. The argument:
// the root common directory, the member's name and the group, separated by '|'.
int DeadMember(const std::string &a_strArg)
{
    size_t sizetBar = a_strArg.find('|');
    size_t sizetBar2 = a_strArg.find('|', sizetBar + 1);
    GroupServices services(a_strArg.substr(0, sizetBar));
    COsSync ossync;
    if (ossync.Create(a_strArg.substr(sizetBar + 1, sizetBar2 - sizetBar - 1).c_str(),
                      a_strArg.substr(sizetBar2 + 1).c_str()) != OS_STS_SUCCESS)
        return 2;
    std::_Exit(0);
}
[[maybe_unused]] const bool s_bDeadMember = vrntest::RunChildRole("cossync-dead", DeadMember);

} // namespace

// The table lives as long as a mapping of it: a member that died with nobody else in
// the group leaves no entry behind.
TEST_F(GroupTest, DeadMemberLeavesNoEntry)
{
    const std::string strGroup = Unique("dead");
    {
        vrntest::Child child("cossync-dead", m_rootcommon.LayerPath() + "|" + Unique("gone") + "|" + strGroup);
        ASSERT_TRUE(child.Started());
        int iExit = -1;
        ASSERT_TRUE(child.Wait(10000, &iExit)) << "the child did not end";
        ASSERT_EQ(iExit, 0);
    }
    std::vector<std::unique_ptr<COsSync>> vpossync;
    for (int ii = 0; ii < 8; ++ii)
    {
        vpossync.push_back(std::make_unique<COsSync>());
        EXPECT_EQ(vpossync.back()->Create((Unique("m") + std::to_string(ii)).c_str(), strGroup.c_str()),
                  OS_STS_SUCCESS)
            << ii;
    }
    vpossync.clear();
    EXPECT_FALSE(std::filesystem::exists(TableFile(strGroup)));
}

TEST_F(GroupTest, GroupSpansProcesses)
{
    const std::string strPrefix = Unique("span");
    vrntest::TempDir tempdirMarkers;
    const std::filesystem::path &pathMarkers = tempdirMarkers.Path();
    COsSync ossync;
    ASSERT_EQ(ossync.Create((strPrefix + "A").c_str(), (strPrefix + "grp").c_str()), OS_STS_SUCCESS);
    vrntest::Child child("cossync-group", m_rootcommon.LayerPath() + "|" + pathMarkers.string() + "|" + strPrefix);
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(vrntest::WaitSignal((pathMarkers / "joined").string(), 10000)) << "the child did not join";
    ASSERT_EQ(ossync.Set(), OS_STS_SUCCESS);
    ASSERT_TRUE(vrntest::WaitSignal((pathMarkers / "heard").string(), 10000)) << "the child did not hear our member";
    EOSSTS eossts;
    EXPECT_EQ(WaitName(ossync, 10000, &eossts), strPrefix + "B");
    EXPECT_EQ(eossts, OS_STS_SUCCESS);
    vrntest::Signal((pathMarkers / "done").string());
    int iExit = -1;
    ASSERT_TRUE(child.Wait(10000, &iExit)) << "the child did not end";
    EXPECT_EQ(iExit, 0);
    ossync.Close();
    EXPECT_FALSE(std::filesystem::exists(TableFile(strPrefix + "grp")));
}
