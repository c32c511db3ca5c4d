#include "os_coscfg.h"
#include "os_coscfg_names.h"
#include "os_cosfile.h"
#include "osplat.h"
#include "vrnenv.h"
#include "vrnreport.h"
#include "vrntest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

TEST(CosFileSound, NullNameIsReported)
{
    COsFile osfile;
    vrntest::ExpectReports(".\\os_cosfile.cpp", {
        {"null", [&] { return osfile.PlaySoundFile(nullptr); }, OS_STS_BADARG, "a_szSoundName is NULL...", 1},
    });
}

#if defined(_WIN32)

// Windows plays through winmm without waiting and without looking at the outcome, so
// a file that is not there is no failure; Wine shows no more than that.
TEST(CosFileSound, StartsWithoutWaiting)
{
    COsFile osfile;
    EXPECT_EQ(osfile.PlaySoundFile("c:\\vrn-no-such-sound.wav"), OS_STS_SUCCESS);
}

#else

namespace
{

// A player script that writes its arguments, each ended by a NUL byte, to a_strRecord
// (or, when empty, to its first argument), once complete.
void WritePlayer(const std::filesystem::path &a_path, const std::string &a_strRecord)
{
    std::ofstream ofs(a_path);
    ofs << "#!/bin/sh\n";
    if (a_strRecord.empty())
        ofs << "out=$1; shift\n";
    else
        ofs << "out='" << a_strRecord << "'\n";
    ofs << "for a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.part\" && mv \"$out.part\" \"$out\"\n";
    ofs.close();
    chmod(a_path.c_str(), 0755);
}

// The recorded arguments (the program first), or nothing after 5 s.
std::vector<std::string> WaitForRecord(const std::filesystem::path &a_path)
{
    for (int ii = 0; ii < 250 && !std::filesystem::exists(a_path); ++ii)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> vec;
    const std::string strText = vrntest::ReadFile(a_path);
    for (size_t sizetStart = 0; sizetStart < strText.size();)
    {
        const size_t sizetEnd = strText.find('\0', sizetStart);
        vec.push_back(strText.substr(sizetStart, sizetEnd - sizetStart));
        sizetStart = sizetEnd + 1;
    }
    return vec;
}

// Children of this process that ended and were not reaped.
int CountZombieChildren()
{
    int iZombies = 0;
    const std::string strSelf = std::to_string(getpid());
    DIR *pdir = opendir("/proc");
    for (dirent *pdirent = pdir ? readdir(pdir) : nullptr; pdirent; pdirent = readdir(pdir))
    {
        const std::string strStat = vrntest::ReadFile(std::string("/proc/") + pdirent->d_name + "/stat");
        const size_t sizetParen = strStat.rfind(')');
        if (sizetParen == std::string::npos)
            continue;
        char chState = 0;
        long lParent = 0;
        if (sscanf(strStat.c_str() + sizetParen + 1, " %c %ld", &chState, &lParent) == 2 && chState == 'Z' &&
            std::to_string(lParent) == strSelf)
            ++iZombies;
    }
    if (pdir)
        closedir(pdir);
    return iZombies;
}

class CosFileSoundPlayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_envguard.Set("VRN_SYSROOT", m_tempdir.LayerPath("root").c_str());
        m_poscfg.reset(new COsCfg("test", nullptr, ""));
        std::filesystem::create_directories(m_tempdir.Path() / "players");
        WritePlayer(m_tempdir.Path() / "recorder", "");
    }
    void TearDown() override
    {
        OsPlatSoundSetPlayerFolder(nullptr);
        m_poscfg.reset();
    }
    // The configuration keeps the text it is given, not a copy.
    void SetPlayer(const std::string &a_strPlayer)
    {
        m_strPlayer = a_strPlayer;
        ASSERT_EQ(m_poscfg->Set(OS_CFGSECTION_MAIN, OS_CFGTAG_FORCE_PLAYSOUND, m_strPlayer.c_str()), OS_STS_SUCCESS);
    }

    vrntest::TempDir m_tempdir;
    vrntest::EnvGuard m_envguard;
    std::unique_ptr<COsCfg> m_poscfg;
    std::string m_strPlayer;
    COsFile m_osfile;
};

} // namespace

// The file's name reaches the player as one argument of its own, whatever it holds.
TEST_F(CosFileSoundPlayer, PlayerGetsTheNameAsOneArgument)
{
    const std::string strRecorder = (m_tempdir.Path() / "recorder").string();
    struct
    {
        const char *szFormat;
        const char *szName;
        std::vector<std::string> vecArgs; // after the record file
    } const acase[] = {
        {"%s", "plain.wav", {"plain.wav"}},
        {"%s", "with  two spaces.wav", {"with  two spaces.wav"}},
        {"%s", "it's \"quoted\".wav", {"it's \"quoted\".wav"}},
        {"%s", "$HOME$(id)`id`%s%d.wav", {"$HOME$(id)`id`%s%d.wav"}},
        {"%s", "a;rm -rf x;b.wav", {"a;rm -rf x;b.wav"}},
        {"%s", "-v.wav", {"./-v.wav"}},         // never taken for an option
        {"%s", "dir\\x.wav", {"dir/x.wav"}},    // the layer's separator
        {"-q  --file=%s  -", "x y.wav", {"-q", "--file=x y.wav", "-"}},
        {"-q", "x y.wav", {"-q", "x y.wav"}},   // no place for it: appended
        {"", "x y.wav", {"x y.wav"}},
    };
    int iCase = 0;
    for (const auto &c : acase)
    {
        SCOPED_TRACE(c.szName);
        const std::filesystem::path pathRecord = m_tempdir.Path() / ("record" + std::to_string(iCase++));
        SetPlayer("$" + strRecorder + "$" + pathRecord.string() + " " + c.szFormat);
        ASSERT_EQ(m_osfile.PlaySoundFile(c.szName), OS_STS_SUCCESS);
        std::vector<std::string> vecExpected = {strRecorder};
        vecExpected.insert(vecExpected.end(), c.vecArgs.begin(), c.vecArgs.end());
        EXPECT_EQ(WaitForRecord(pathRecord), vecExpected);
    }
    // Every player that ended was reaped.
    int iZombies = CountZombieChildren();
    for (int ii = 0; ii < 250 && iZombies; ++ii)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        iZombies = CountZombieChildren();
    }
    EXPECT_EQ(iZombies, 0);
}

// Without the configured program, the first common player installed plays the file;
// without any, the sound is reported and refused at once.
TEST_F(CosFileSoundPlayer, CommonPlayersAndNone)
{
    const std::filesystem::path pathPlayers = m_tempdir.Path() / "players";
    const std::filesystem::path pathRecord = m_tempdir.Path() / "record";
    WritePlayer(pathPlayers / "paplay", pathRecord.string());
    WritePlayer(pathPlayers / "aplay", pathRecord.string());
    OsPlatSoundSetPlayerFolder(pathPlayers.c_str());
    SetPlayer("$" + (m_tempdir.Path() / "esdplay").string() + "$%s");

    ASSERT_EQ(m_osfile.PlaySoundFile("a b.wav"), OS_STS_SUCCESS);
    EXPECT_EQ(WaitForRecord(pathRecord), (std::vector<std::string>{(pathPlayers / "paplay").string(), "a b.wav"}));
    std::filesystem::remove(pathRecord);
    std::filesystem::remove(pathPlayers / "paplay");
    ASSERT_EQ(m_osfile.PlaySoundFile("c.wav"), OS_STS_SUCCESS);
    EXPECT_EQ(WaitForRecord(pathRecord), (std::vector<std::string>{(pathPlayers / "aplay").string(), "c.wav"}));
    std::filesystem::remove(pathPlayers / "aplay");

    // A program that cannot be started is reported with the system's reason.
    const std::filesystem::path pathBroken = m_tempdir.Path() / "broken";
    std::ofstream(pathBroken) << "#!/vrn/no/such/interpreter\n";
    chmod(pathBroken.c_str(), 0755);
    vrntest::ExpectReports(".\\os_cosfile.cpp", {
        {"none installed", [&] { return m_osfile.PlaySoundFile("c.wav"); }, OS_STS_FAILURE,
         ("No sound player installed...<$" + (m_tempdir.Path() / "esdplay").string() + "$%s>").c_str(), 1},
        {"cannot start", [&] { SetPlayer("$" + pathBroken.string() + "$%s"); return m_osfile.PlaySoundFile("c.wav"); },
         OS_STS_FAILURE, "Cannot start the sound player...<2>", 1},
    });
}

#endif
