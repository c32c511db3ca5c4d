// The diagnostic log and its header records.
#include "os_coscfg.h"
#include "os_coslog.h"
#include "osplat.h"
#include "vrnlog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

using vrntest::LogCapture;
using vrntest::LogLine;
using vrntest::StderrCapture;
using vrntest::TempDir;

namespace
{

// Sets an environment variable for one test and removes it afterwards.
class ScopedEnv
{
public:
    // The name is copied into a member string because the destructor needs it after the caller's
    // pointer may be gone; the value is only read here, so a temporary's c_str() is enough.
    ScopedEnv(const char *a_szName, const char *a_szValue) : m_strName(a_szName) { SetEnv(a_szName, a_szValue); }
    ~ScopedEnv() { SetEnv(m_strName.c_str(), nullptr); }

private:
    std::string m_strName;
};

// Registered as a global googletest environment, so SetUp runs once before any test; it removes
// VRN_DEBUG and VRN_DEBUGDIR so a value set in the calling shell can neither add flag bits at
// Configure nor send lines to a stamped file elsewhere.
class LogEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        SetEnv("VRN_DEBUG", nullptr);
        SetEnv("VRN_DEBUGDIR", nullptr);
    }
};
// Runs during static initialisation, before main; googletest owns the environment object from here
// on, and the returned pointer is kept only so the call has a place to run.
const auto *s_penvironment = ::testing::AddGlobalTestEnvironment(new LogEnvironment);

// Builds the thread column as every line's prefix prints it: "T" and the id zero-padded to at
// least four digits, so id 42 gives "T0042" and 123456 gives "T123456".
std::string ThreadField()
{
    char sz[32];
    snprintf(sz, sizeof(sz), "T%04u", static_cast<unsigned>(OsPlatThreadId()));
    return sz;
}

// Matches the 24-wide source column: a longer name is cut to its first 24 characters and a shorter
// one is padded with spaces, so "os_cosfile" (10 characters) gains 14 spaces.
std::string Pad24(const std::string &a_str)
{
    std::string str = a_str.substr(0, 24);
    str.resize(24, ' ');
    return str;
}

// The lines that are neither the start line nor a "### " record.
std::vector<LogLine> BodyLines(const std::vector<LogLine> &a_vlines)
{
    std::vector<LogLine> v;
    // The start line is recognised by a message opening with "(" and header records by "### "; a
    // body line whose own message starts the same way would be dropped as well.
    for (const LogLine &line : a_vlines)
        if (line.strMessage.rfind("### ", 0) != 0 && line.strMessage.rfind("(", 0) != 0)
            v.push_back(line);
    return v;
}

// Gives a path in the backslash form the log's path arguments use here, for example
// "/tmp/t/old.log" becomes "\tmp\t\old.log".
std::string FileLayerPath(const std::filesystem::path &a_path)
{
    std::string str = a_path.string();
    std::replace(str.begin(), str.end(), '/', '\\');
    return str;
}

} // namespace

TEST(CosLog, LineHasTheExactPrefixAndEnding)
{
    // Each pair shows how the source column is derived: the folder part goes whichever separator
    // is used, only the last extension is removed, the name is lower-cased ("MyUnit.CPP" gives
    // "myunit"), a dot in a folder does not count, and a name without an extension stays whole.
    struct
    {
        const char *szSource;
        const char *szShown;
    } acase[] = {
        {".\\os_cosfile.cpp", "os_cosfile"},
        {".\\readme", "readme"},
        {"C:/Src/Sub/MyUnit.CPP", "myunit"},
        {"dir.v2\\x.y.cpp", "x.y"},
        {".\\a_source_name_longer_than_24_characters.cpp", "a_source_name_longer_than_24_characters"},
    };
    LogCapture capture;
    for (const auto &c : acase)
    {
        // Set before every call so the last-error column reads 5; it is set again each time in
        // case the previous Printf changed it.
        OsPlatSetLastError(5);
        capture.Log().Printf(c.szSource, 1652, OS_LOG_ERROR, "m_posfileimpl is null...%d", 7);
    }
    std::string strText = capture.Text();
    std::vector<LogLine> vlines = capture.Lines();
    // A new file opens with three header records (start line, systemInfo, osInfo), so body line i
    // sits at index 3 + i and carries sequence 3 + i.
    ASSERT_EQ(vlines.size(), 3 + std::size(acase));
    for (size_t i = 0; i < std::size(acase); ++i)
    {
        const LogLine &line = vlines[3 + i];
        char szSequence[16];
        // The sequence column is five zero-padded digits, so the first body line expects "00003".
        snprintf(szSequence, sizeof(szSequence), "%05zu", 3 + i);
        // The time column is nine digits, hours, minutes and seconds of two digits each plus three
        // for milliseconds; it cannot be predicted, so the expected text reuses the parsed value.
        ASSERT_EQ(line.strTime.size(), 9u);
        EXPECT_TRUE(std::all_of(line.strTime.begin(), line.strTime.end(), ::isdigit));
        // "S9" is the state column of a log with no state pointer set, the same 9 that GetState
        // reports in StateByteAccessors.
        std::string strExpected = std::string(szSequence) + " " + line.strTime + " " + Pad24(acase[i].szShown) +
                                  "  1652     5 " + ThreadField() + " S9 m_posfileimpl is null...7";
        EXPECT_EQ(line.strText, strExpected);
        // The raw text must hold the line followed by CRLF, not only the parsed form.
        EXPECT_NE(strText.find(strExpected + "\r\n"), std::string::npos);
    }
    EXPECT_EQ(strText.substr(strText.size() - 2), "\r\n");
}

// The prefix is built by the log itself: every number, at every width and sign, reads
// as the C library's format would print it.
TEST(CosLog, PrefixNumbersReadAsTheCFormatPrintsThem)
{
    struct
    {
        const char *szSource;
        const char *szShown;
        int32_t lLine;
        uint32_t ulLastError;
        int iState; // -1: no byte attached
    } acase[] = {
        {".\\a.cpp", "a", 0, 0, 0},
        {".\\exactly_twenty_four_char.cpp", "exactly_twenty_four_char", -1, 99999, 255},
        {".\\Twenty_Three_Characters.cpp", "twenty_three_characters", 99999, 100000, 9},
        {".\\twenty_five_characters_xy.cpp", "twenty_five_characters_xy", 100000, 0xFFFFFFFFu, 3},
        {"", "", INT32_MIN, 0x80000000u, -1},
        {".\\b", "b", INT32_MAX, 0x7FFFFFFFu, 100},
        {".\\c", "c", -12345, 12345, 10},
    };
    // The log's format, kept out of the compiler's sight: it warns about the '0' flag
    // next to a precision, which the C library ignores.
    const std::string strFormat = "%05.5d %02.2d%02.2d%02.2d%03.3d %-24.24s %5d %5d T%04d S%d end";
    LogCapture capture;
    // One byte serves every case; its address is handed to the log and its value rewritten before
    // each call, so the state column shows the current case's value.
    uint8_t byState = 0;
    for (const auto &c : acase)
    {
        byState = static_cast<uint8_t>(c.iState);
        // A negative case hands over a null pointer through the raw setter, which the expected
        // text prints as state 1, matching GetState after SetStatePointerRaw(nullptr).
        capture.Log().SetStatePointerRaw(c.iState < 0 ? nullptr : &byState);
        OsPlatSetLastError(c.ulLastError);
        capture.Log().Printf(c.szSource, c.lLine, OS_LOG_ERROR, "end");
    }
    std::vector<LogLine> vlines = capture.Lines();
    ASSERT_EQ(vlines.size(), 3 + std::size(acase));
    for (size_t i = 0; i < std::size(acase); ++i)
    {
        const std::string &strText = vlines[3 + i].strText;
        ASSERT_GT(strText.size(), 16u);
        // The time is read back from the line because it cannot be known beforehand; "093015042"
        // parses as 9, 30, 15, 42 and prints again as "093015042" through the %02.2d and %03.3d
        // fields.
        int aiTime[4] = {};
        ASSERT_EQ(sscanf(strText.substr(6, 9).c_str(), "%2d%2d%2d%3d", &aiTime[0], &aiTime[1], &aiTime[2], &aiTime[3]),
                  4);
        char szExpected[256];
        snprintf(szExpected, sizeof(szExpected), strFormat.c_str(),
                 static_cast<int>(3 + i), aiTime[0], aiTime[1], aiTime[2], aiTime[3], acase[i].szShown,
                 static_cast<int>(acase[i].lLine), static_cast<int>(acase[i].ulLastError),
                 static_cast<int>(OsPlatThreadId()), acase[i].iState < 0 ? 1 : acase[i].iState);
        EXPECT_EQ(strText, szExpected);
    }
}

TEST(CosLog, FaultEchoIsExactAndOtherLevelsAreNotEchoed)
{
    TempDir dir;
    // A null file name gives a log with no file, as the empty QueryFileName result below shows;
    // faults are still echoed.
    COsLog oslog("echo", nullptr, 0, nullptr);
    StderrCapture capture;
    oslog.Printf(".\\os_cosfile.cpp", 1652, OS_LOG_FAULT, "m_posfileimpl is null...%d", 5);
    oslog.Printf(".\\os_cosfile.cpp", 1653, OS_LOG_ERROR, "not echoed");
    oslog.Printf(".\\os_cosfile.cpp", 1654, OS_LOG_TRACE, "not echoed");
    // The echo carries the source, the line and the raw format string: "%d" stays unexpanded, and
    // only the OS_LOG_FAULT call is echoed.
    EXPECT_EQ(capture.Stop(), "<.\\os_cosfile.cpp> <1652> <m_posfileimpl is null...%d>\r\n");
    // The buffer is filled with "x" first, so an empty result proves QueryFileName wrote the empty
    // name rather than leaving the buffer as it was.
    char szPath[8] = "x";
    EXPECT_EQ(oslog.QueryFileName(szPath, sizeof(szPath)), OS_STS_SUCCESS);
    EXPECT_STREQ(szPath, "");
}

TEST(CosLog, LevelSelectionFollowsTheFlagWord)
{
    struct
    {
        uint32_t ulDebug;
        int32_t lLevel;
        bool bWritten;
    } acase[] = {
        {0, 4, true},        {0, 8, true},          {0, 32, false},       {0x400, 32, true},
        {0x10, 4, false},    {0x10, 8, true},       {0x10, 256, false},   {0x10, 1, true},
        {0x10, 64, true},    {0x40, 256, true},     {0x40, 4352, true},   {0x40, 33024, true},
        {0x40, 33280, true}, {0x40, 4, false},      {0x40, 8, false},     {0x50, 8, true},
        {0x50, 256, false},  {0x40, 1, true},
    };
    for (const auto &c : acase)
    {
        // Each case gets a fresh log so a bit taken out by an earlier line cannot affect the next;
        // stderr is captured so any echo stays out of the test output.
        LogCapture capture(c.ulDebug);
        StderrCapture stderrcapture;
        capture.Log().Printf(".\\os_cosmem.cpp", 1, c.lLevel, "level %d", static_cast<int>(c.lLevel));
        stderrcapture.Stop();
        EXPECT_EQ(capture.Contains("level " + std::to_string(c.lLevel)), c.bWritten)
            << "debug 0x" << std::hex << c.ulDebug << std::dec << " level " << c.lLevel;
    }
    // With all three bits given, GetDebug keeps only 0x10, while GetLevel32 and GetDumpRequest
    // each report 1.
    LogCapture capture(0x400 | 0x100 | 0x10);
    EXPECT_EQ(capture.Log().GetDebug(), 0x10u);
    EXPECT_EQ(capture.Log().GetLevel32(), 1);
    EXPECT_EQ(capture.Log().GetDumpRequest(), 1);
}

TEST(CosLog, ModuleFilterMatchesSubstringsOfTheSourceName)
{
    struct
    {
        const char *szFilter;
        bool bConfigure;
        const char *szSource;
        int32_t lLevel;
        bool bWritten;
    } acase[] = {
        {"file", false, ".\\os_cosfile.cpp", 4, true},
        {"mem", false, ".\\os_cosfile.cpp", 4, false},
        {"mem", false, ".\\os_cosfile.cpp", 1, true},
        {"mem", false, ".\\os_cosfile.cpp", 64, false},
        // Not lower-cased at construction: the word TWAIN never matches.
        {"TWAIN xml", false, ".\\twain.cpp", 4, false},
        {"TWAIN xml", false, ".\\xml.cpp", 4, true},
        {"TWAIN xml", true, ".\\twn_ctwngui.cpp", 4, true},
        {"TWAIN xml", true, ".\\db_cdbdatum.cpp", 4, true},
        {"TWAIN xml", true, ".\\os_cosfile.cpp", 4, false},
        {"wire\tMEM", true, ".\\vrnprot.cpp", 4, true},
        {"wire\tMEM", true, ".\\os_cosmem.cpp", 4, true},
        {"", true, ".\\os_cosfile.cpp", 4, true},
    };
    for (const auto &c : acase)
    {
        // A filter given to the LogCapture constructor is used exactly as written; the Configure
        // path instead expands words and lower-cases them, so only there do "TWAIN", "wire" and
        // "MEM" match the rows marked true.
        LogCapture capture(0, c.bConfigure ? nullptr : c.szFilter);
        if (c.bConfigure)
            capture.Log().Configure(nullptr, 0, c.szFilter, nullptr);
        StderrCapture stderrcapture;
        capture.Log().Printf(c.szSource, 1, c.lLevel, "probe");
        stderrcapture.Stop();
        EXPECT_EQ(capture.Contains("probe"), c.bWritten) << c.szFilter << " " << c.szSource;
    }
}

TEST(CosLog, ConfiguredFilterIsExpandedAndShownInTheStartLine)
{
    struct
    {
        const char *szFilter;
        bool bConfigure;
        const char *szShown;
    } acase[] = {
        {"TWAIN xml", true, "DebugFilter=<vrndat twn_ db_cdbdatum twn_ctwngui img_cimgotter>"},
        {"Wire  Foo", true, "DebugFilter=<vrnhal vrnprot foo>"},
        {"TWAIN xml", false, "DebugFilter=<TWAIN xml>"},
    };
    for (const auto &c : acase)
    {
        LogCapture capture(0, c.bConfigure ? nullptr : c.szFilter);
        if (c.bConfigure)
            capture.Log().Configure(capture.Dir().LayerPath("test.log").c_str(), 0, c.szFilter, nullptr);
        capture.Log().Printf(".\\x.cpp", 1, OS_LOG_ERROR, "probe");
        std::vector<LogLine> vlines = capture.Lines();
        ASSERT_FALSE(vlines.empty());
        EXPECT_NE(vlines[0].strMessage.find(c.szShown), std::string::npos) << vlines[0].strMessage;
    }
}

TEST(CosLog, EveryFilterWordIsConsultedBeyondThirtyOne)
{
    // 40 two-letter words; only the last one matches.
    std::string strFilter;
    for (int i = 0; i < 39; ++i)
        strFilter += std::string(1, static_cast<char>('a' + i / 26)) + static_cast<char>('a' + i % 26) + " ";
    strFilter += "zz";
    // The filter comes to 39 × 3 + 2 = 119 characters; the assertion keeps it below 128.
    ASSERT_LT(strFilter.size(), 128u);
    LogCapture capture(0, strFilter.c_str());
    capture.Log().Printf(".\\zz_unit.cpp", 1, OS_LOG_TRACE, "last word");
    capture.Log().Printf(".\\qq_unit.cpp", 1, OS_LOG_TRACE, "no word");
    EXPECT_TRUE(capture.Contains("last word"));
    EXPECT_FALSE(capture.Contains("no word"));
}

TEST(CosLog, PrefixOnlyAndAnonymousLines)
{
    {
        // With 0x008 every line keeps its prefix but loses its message: the text ends with the
        // space after "S9", and "hidden" appears nowhere in the file.
        LogCapture capture(0x008);
        capture.Log().Printf(".\\os_cosfile.cpp", 1, OS_LOG_ERROR, "hidden");
        std::vector<LogLine> vlines = capture.Lines();
        ASSERT_EQ(vlines.size(), 4u);
        EXPECT_EQ(vlines[3].strMessage, "");
        EXPECT_EQ(vlines[3].strText.back(), ' ');
        EXPECT_EQ(capture.Text().find("hidden"), std::string::npos);
        EXPECT_EQ(capture.Text().substr(capture.Text().size() - 6), " S9 \r\n");
    }
    {
        // With 0x020 body lines are anonymous: sequence and time print as zeros and the last-error
        // column as 0 although 7 was set before each call.
        LogCapture capture(0x020);
        OsPlatSetLastError(7);
        capture.Log().Printf(".\\os_cosfile.cpp", 1, OS_LOG_ERROR, "first");
        OsPlatSetLastError(7);
        capture.Log().Printf(".\\os_cosfile.cpp", 2, OS_LOG_ERROR, "second");
        std::vector<LogLine> vlines = capture.Lines();
        ASSERT_EQ(vlines.size(), 5u);
        // Header records keep their numbers.
        EXPECT_EQ(vlines[0].lSequence, 0);
        EXPECT_EQ(vlines[2].lSequence, 2);
        for (size_t i = 3; i < 5; ++i)
        {
            EXPECT_EQ(vlines[i].strText.substr(0, 16), "00000 000000000 ");
            // Offset 46 is 5 + 1 + 9 + 1 + 24 + 1 + 5, the space in front of the last-error
            // column, so the seven characters are that space, "    0" and the next space.
            EXPECT_EQ(vlines[i].strText.substr(46, 7), "     0 ");
            EXPECT_EQ(vlines[i].lLastError, 0);
        }
    }
}

TEST(CosLog, FlushBitIsTakenOutByTheFirstWrittenLine)
{
    {
        // Bit 0x2000 stays in the word while 0x004 is removed by the first line that is written,
        // so GetDebug goes from 0x2004 to 0x2000.
        LogCapture capture(0x004 | 0x2000);
        EXPECT_EQ(capture.Log().GetDebug(), 0x2004u);
        capture.Log().Printf(".\\a.cpp", 1, OS_LOG_ERROR, "line");
        EXPECT_EQ(capture.Log().GetDebug(), 0x2000u);
        EXPECT_TRUE(capture.Contains("line"));
    }
    {
        // "VRN_DEBUG" adds its bits at a Configure that starts a file.
        ScopedEnv env("VRN_DEBUG", "4");
        LogCapture capture;
        // Configure with a file name adds the bits of VRN_DEBUG=4; the start line reports "Debug=4
        // " although the first written line then takes the bit out again.
        capture.Log().Configure(capture.Dir().LayerPath("test.log").c_str(), 0, nullptr, nullptr);
        EXPECT_EQ(capture.Log().GetDebug(), 4u);
        capture.Log().Printf(".\\a.cpp", 1, OS_LOG_ERROR, "line");
        EXPECT_EQ(capture.Log().GetDebug(), 0u);
        EXPECT_NE(capture.Lines()[0].strMessage.find("Debug=4 "), std::string::npos);
    }
    {
        // A VRN_DEBUG value of "x12" adds no bits: only the 0x1000 passed to Configure remains.
        ScopedEnv env("VRN_DEBUG", "x12");
        LogCapture capture;
        capture.Log().Configure(capture.Dir().LayerPath("test.log").c_str(), 0x1000, nullptr, nullptr);
        EXPECT_EQ(capture.Log().GetDebug(), 0x1000u);
    }
}

// What the bit does: from the first written line on, every line is flushed to the
// disk itself, header records included. Without it only a line whose level has the
// bit 0x10 is flushed, and the header records before it are not.
TEST(CosLog, FlushBitFlushesEveryLineToTheDisk)
{
    struct
    {
        uint32_t ulDebug;
        int32_t lLevel;
        uint32_t ulFirstLine; // flushes of the first line (with the three header records)
        uint32_t ulNextLine;
    } const acase[] = {
        {0, OS_LOG_ERROR, 0, 0},
        {0x004, OS_LOG_ERROR, 4, 1},
        {0x004 | 0x2000, 4, 4, 1},
        {0, 16, 1, 1},
    };
    for (const auto &c : acase)
    {
        LogCapture capture(c.ulDebug);
        // The platform counts its log flushes; differences of the counter around each Printf give
        // the flushes that call caused.
        uint32_t ulBefore = OsPlatLogFlushCount();
        capture.Log().Printf(".\\a.cpp", 1, c.lLevel, "first");
        uint32_t ulFirst = OsPlatLogFlushCount();
        capture.Log().Printf(".\\a.cpp", 2, c.lLevel, "next");
        uint32_t ulNext = OsPlatLogFlushCount();
        EXPECT_EQ(ulFirst - ulBefore, c.ulFirstLine) << c.ulDebug << " " << c.lLevel;
        EXPECT_EQ(ulNext - ulFirst, c.ulNextLine) << c.ulDebug << " " << c.lLevel;
        // Flushing must not change what is written: both messages appear, in order.
        EXPECT_EQ(capture.Messages(), (std::vector<std::string>{"first", "next"}));
    }
}

TEST(CosLog, DebugDirectorySendsLinesToAStampedFile)
{
    TempDir dir;
    std::string strTrace = dir.LayerPath("trace");
    ScopedEnv env("VRN_DEBUGDIR", strTrace.c_str());
    LogCapture capture;
    capture.Log().Printf(".\\a.cpp", 1, OS_LOG_ERROR, "to the trace folder");
    char szPath[OS_MAX_PATH];
    ASSERT_EQ(capture.Log().QueryFileName(szPath, sizeof(szPath)), OS_STS_SUCCESS);
    std::string strPath = szPath;
    // The name must be the folder, one separator, a 17-digit stamp and ".log", nothing more.
    ASSERT_EQ(strPath.size(), strTrace.size() + 1 + 17 + 4) << strPath;
    EXPECT_EQ(strPath.substr(0, strTrace.size() + 1), strTrace + "\\");
    std::string strStamp = strPath.substr(strTrace.size() + 1, 17);
    EXPECT_TRUE(std::all_of(strStamp.begin(), strStamp.end(), ::isdigit)) << strStamp;
    EXPECT_EQ(strPath.substr(strPath.size() - 4), ".log");
    // The log reports a backslash path, so the file is read back through std::filesystem with the
    // stamp taken from that name.
    auto vlines = vrntest::ParseLog(vrntest::ReadFile(dir.Path() / "trace" / (strStamp + ".log")));
    ASSERT_EQ(vlines.size(), 4u);
    EXPECT_EQ(vlines[3].strMessage, "to the trace folder");
    // While the debug folder is set, the capture's own file is never created.
    EXPECT_FALSE(std::filesystem::exists(capture.File()));
}

TEST(CosLog, MissingFoldersAreCreatedAtAnyDepth)
{
    TempDir dir;
    std::string strDeep;
    for (int i = 0; i < 40; ++i)
        strDeep += "d\\";
    struct
    {
        std::string strBelow;
    } acase[] = {{"a\\b\\\\c\\log.txt"}, {strDeep + "log.txt"}};
    for (const auto &c : acase)
    {
        std::string strPath = dir.LayerPath("") + "\\" + c.strBelow;
        // Kept below 260 characters so the depth, not the path length, is what is tested.
        ASSERT_LT(strPath.size(), 260u);
        COsLog oslog("deep", strPath.c_str(), 0, nullptr);
        oslog.Printf(".\\a.cpp", 1, OS_LOG_ERROR, "deep line");
        std::string strFile = c.strBelow;
        // The same relative path with forward slashes lets std::filesystem read the file; "a/b//c"
        // reaches the same folder.
        std::replace(strFile.begin(), strFile.end(), '\\', '/');
        auto vlines = vrntest::ParseLog(vrntest::ReadFile(dir.Path() / strFile));
        ASSERT_EQ(vlines.size(), 4u) << strPath;
        EXPECT_EQ(vlines[3].strMessage, "deep line");
    }
}

#ifndef _WIN32
// A forked child is another thread: its lines carry its own id, not the one its
// parent's thread had cached.
TEST(CosLog, ForkedChildLogsUnderItsOwnThreadId)
{
    LogCapture capture;
    capture.Log().Printf(".\\a.cpp", 1, OS_LOG_ERROR, "parent");
    // The child inherits the log object and writes through its copy of it; the parent only waits
    // and then reads the shared file.
    pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0)
    {
        capture.Log().Printf(".\\a.cpp", 2, OS_LOG_ERROR, "child");
        _exit(0);
    }
    int iStatus = 0;
    bool bEnded = false;
    // Polls up to 1000 times at 10 ms, about 10 seconds, without blocking, so a stuck child cannot
    // hang the run.
    for (int i = 0; i < 1000 && !bEnded; ++i)
    {
        bEnded = waitpid(pid, &iStatus, WNOHANG) == pid;
        if (!bEnded)
            usleep(10000);
    }
    if (!bEnded)
    {
        // A child still running is killed and reaped before failing, so no process is left behind.
        kill(pid, SIGKILL);
        waitpid(pid, &iStatus, 0);
        FAIL() << "the child did not end within 10 s";
    }
    ASSERT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);
    std::vector<LogLine> vbody = BodyLines(capture.Lines());
    ASSERT_EQ(vbody.size(), 2u);
    EXPECT_EQ(vbody[0].ulThread, static_cast<unsigned long>(OsPlatThreadId()));
    EXPECT_EQ(vbody[1].strMessage, "child");
    // The test expects the child's thread id to equal its process id, while the parent's line
    // keeps the parent's own id.
    EXPECT_EQ(vbody[1].ulThread, static_cast<unsigned long>(pid));
}
#endif

TEST(CosLog, UnopenableFileFallsBackToTheNamedFileAtTheDriveRoot)
{
    TempDir dir;
#ifndef _WIN32
    // Off Windows the drive root is taken from VRN_SYSROOT, here the temporary folder, so the
    // fallback file lands where the test can read and delete it.
    ScopedEnv root("VRN_SYSROOT", dir.Path().string().c_str());
#endif
    // "plain" is a regular file, so no folder can be created below it and the second case's path
    // cannot be opened.
    std::ofstream(dir.Path() / "plain").put('x');
    struct
    {
        const char *szName;
        std::string strFile;
        const char *szExpected;
        const char *szOnDisk;
    } acase[] = {
        {"fallback", "", "c:\\fallback.log", "fallback.log"},
        {"", dir.LayerPath("plain") + "\\below\\x.log", "c:\\.log", ".log"},
    };
    for (const auto &c : acase)
    {
        COsLog oslog(c.szName, c.strFile.c_str(), 0, nullptr);
        oslog.Configure(c.strFile.c_str(), 0, nullptr, nullptr);
        oslog.Printf(".\\a.cpp", 1, OS_LOG_ERROR, "fallback line");
        char szPath[OS_MAX_PATH];
        ASSERT_EQ(oslog.QueryFileName(szPath, sizeof(szPath)), OS_STS_SUCCESS);
        EXPECT_STREQ(szPath, c.szExpected);
#ifdef _WIN32
        std::filesystem::path pathOnDisk = std::string("c:\\") + c.szOnDisk;
#else
        std::filesystem::path pathOnDisk = dir.Path() / c.szOnDisk;
#endif
        auto vlines = vrntest::ParseLog(vrntest::ReadFile(pathOnDisk));
        ASSERT_EQ(vlines.size(), 4u);
        EXPECT_EQ(vlines[3].strMessage, "fallback line");
        std::error_code ec;
        // Removed so each case and each later run starts without an old fallback file; the
        // error_code overload keeps a failure from throwing.
        std::filesystem::remove(pathOnDisk, ec);
    }
}

TEST(CosLog, DisabledLogCreatesNothingAndStillEchoes)
{
    TempDir dir;
    // An empty, non-null file name disables the file, yet faults are still echoed to stderr and
    // error lines are not.
    COsLog oslog("off", "", 0, nullptr);
    StderrCapture capture;
    oslog.Printf(".\\a.cpp", 9, OS_LOG_FAULT, "fault");
    oslog.Printf(".\\a.cpp", 9, OS_LOG_ERROR, "error");
    EXPECT_EQ(capture.Stop(), "<.\\a.cpp> <9> <fault>\r\n");
    // Configure without a file on a log without a path leaves it disabled.
    oslog.Configure(nullptr, 0, nullptr, nullptr);
    oslog.Printf(".\\a.cpp", 9, OS_LOG_ERROR, "error");
    char szPath[4];
    EXPECT_EQ(oslog.QueryFileName(szPath, sizeof(szPath)), OS_STS_SUCCESS);
    EXPECT_STREQ(szPath, "");
}

TEST(CosLog, FileNamesWithAVariable)
{
    TempDir dir;
    char szModule[OS_MAX_PATH];
    ASSERT_EQ(OsPlatGetModuleFileName(nullptr, szModule, sizeof(szModule)), OS_STS_SUCCESS);
    std::string strModule = szModule;
    std::replace(strModule.begin(), strModule.end(), '\\', '/');
    // The module's grandparent folder, lower-cased, for example "Build" from ".../Build/bin/tests"
    // gives "build".
    std::string strFolder = std::filesystem::path(strModule).parent_path().parent_path().filename().string();
    std::transform(strFolder.begin(), strFolder.end(), strFolder.begin(), ::tolower);

    ScopedEnv env("VRNTEST_LOGS", dir.LayerPath().c_str());
    struct
    {
        const char *szGiven;
        bool bConfigure;
        std::string strExpected;
    } acase[] = {
        {"@VRNTEST_LOGS@\\scan.txt", false, dir.LayerPath() + "\\scan_" + strFolder + ".log"},
        {"@VRNTEST_LOGS@/scan.txt", true, dir.LayerPath() + "/scan.txt"},
        {"@VRNTEST_UNSET@\\scan.txt", false, ".\\scan_" + strFolder + ".log"},
        {"@VRNTEST_UNSET@\\scan.txt", true, ".\\scan.txt"},
        {"sub//plain.txt", false, "sub\\plain.txt"},
        {"sub//plain.txt", true, "sub//plain.txt"},
    };
    for (const auto &c : acase)
    {
        COsLog oslog("named", c.bConfigure ? nullptr : c.szGiven, 0, nullptr);
        if (c.bConfigure)
            oslog.Configure(c.szGiven, 0, nullptr, nullptr);
        char szPath[OS_MAX_PATH];
        ASSERT_EQ(oslog.QueryFileName(szPath, sizeof(szPath)), OS_STS_SUCCESS);
        EXPECT_EQ(std::string(szPath), c.strExpected) << c.szGiven;
    }
}

TEST(CosLog, QueryFileNameNeedsRoomForTheTerminator)
{
    LogCapture capture;
    std::string strPath = capture.Dir().LayerPath("test.log");
    // Exactly one byte more than the path: room for the name and its terminator.
    std::vector<char> vch(strPath.size() + 1, '#');
    EXPECT_EQ(capture.Log().QueryFileName(vch.data(), static_cast<int>(vch.size())), OS_STS_SUCCESS);
    EXPECT_EQ(std::string(vch.data()), strPath);
    std::fill(vch.begin(), vch.end(), '#');
    // One byte less is refused with OS_STS_BADARG and the buffer is left untouched, first
    // character included.
    EXPECT_EQ(capture.Log().QueryFileName(vch.data(), static_cast<int>(vch.size()) - 1), OS_STS_BADARG);
    EXPECT_EQ(vch[0], '#');
    // A null buffer is refused whatever size is claimed.
    EXPECT_EQ(capture.Log().QueryFileName(nullptr, 300), OS_STS_BADARG);
}

TEST(CosLog, StateByteAccessors)
{
    LogCapture capture;
    COsLog &log = capture.Log();
    // Without a state pointer GetState reports 9 and GetKnownState reports 0.
    EXPECT_EQ(log.GetState(), 9);
    EXPECT_EQ(log.GetKnownState(), 0);
    uint8_t byState = 0;
    log.SetStatePointer(&byState);
    // With a pointer to a zero byte GetKnownState reports 1, and once the byte holds 5 both
    // getters follow it.
    EXPECT_EQ(log.GetKnownState(), 1);
    byState = 5;
    EXPECT_EQ(log.GetState(), 5);
    EXPECT_EQ(log.GetKnownState(), 5);
    log.Printf(".\\a.cpp", 1, OS_LOG_ERROR, "five");
    // The raw setter with null gives state 1 and known state 0, while SetStatePointer(nullptr)
    // below returns GetState to 9; the written lines carry 5 and then 1.
    log.SetStatePointerRaw(nullptr);
    EXPECT_EQ(log.GetState(), 1);
    EXPECT_EQ(log.GetKnownState(), 0);
    log.Printf(".\\a.cpp", 1, OS_LOG_ERROR, "none");
    log.SetStatePointer(nullptr);
    EXPECT_EQ(log.GetState(), 9);
    auto vbody = BodyLines(capture.Lines());
    ASSERT_EQ(vbody.size(), 2u);
    EXPECT_EQ(vbody[0].iState, 5);
    EXPECT_EQ(vbody[1].iState, 1);
}

TEST(CosLog, DestructorClearsTheGlobalPointer)
{
    COsLog oslogOther("other", nullptr, 0, nullptr);
    // The global points at another log, yet destroying "mine" still sets it to null.
    g_poslog = &oslogOther;
    {
        COsLog oslog("mine", nullptr, 0, nullptr);
    }
    EXPECT_EQ(g_poslog, nullptr);
}

TEST(CosLog, CutReportIsWrittenBeforeTheLineThatCausedIt)
{
    LogCapture capture;
    // 70,000 characters cannot fit the 65,536-byte line, so the message is cut.
    std::string strLong(70000, 'x');
    StderrCapture stderrcapture;
    capture.Log().Printf(".\\a.cpp", 1, OS_LOG_ERROR, "%s", strLong.c_str());
    capture.Log().Printf(".\\a.cpp", 2, OS_LOG_ERROR, "after");
    EXPECT_NE(stderrcapture.Stop().find("SStrVprintf failed..."), std::string::npos);
    std::string strText = capture.Text();
    auto vbody = BodyLines(vrntest::ParseLog(strText));
    ASSERT_EQ(vbody.size(), 3u);
    // The cut report comes first in the file, ahead of the cut line, and is also echoed to stderr.
    EXPECT_EQ(vbody[0].strMessage.rfind("SStrVprintf failed...", 0), 0u) << vbody[0].strMessage.substr(0, 80);
    EXPECT_EQ(vbody[1].strMessage, std::string(vbody[1].strMessage.size(), 'x'));
    EXPECT_GT(vbody[1].strMessage.size(), 65000u);
    // The cut line with its CRLF and one more byte still fits in 65,536.
    EXPECT_LE(vbody[1].strText.size() + 3, 65536u);
    EXPECT_EQ(vbody[2].strMessage, "after");
    // Numbers follow the file's order.
    EXPECT_LT(vbody[0].lSequence, vbody[1].lSequence);
    EXPECT_LT(vbody[1].lSequence, vbody[2].lSequence);
}

// The message gets all the room its prefix leaves: a line of exactly 65,535
// characters with its "\r\n" is written whole and nothing is reported; one character
// more is cut to that length and the cut reported.
TEST(CosLog, LineThatFitsTheBufferIsWrittenWhole)
{
    LogCapture capture;
    capture.Log().Printf(".\\a.cpp", 1, OS_LOG_ERROR, "x");
    // A one-character message measures the prefix length, which every later line must share.
    const LogLine probe = BodyLines(capture.Lines()).back();
    const size_t sizetPrefix = probe.strText.size() - probe.strMessage.size();
    // The largest message that fits: 65,536 less one byte, the CRLF and the prefix; a prefix of 90
    // gives 65,443.
    const size_t sizetRoom = 65536 - 1 - 2 - sizetPrefix;
    for (size_t sizetMessage : {sizetRoom, sizetRoom + 1})
    {
        std::string strMessage(sizetMessage, 'y');
        StderrCapture stderrcapture;
        capture.Log().Printf(".\\a.cpp", 1, OS_LOG_ERROR, "%s", strMessage.c_str());
        bool bCut = stderrcapture.Stop().find("SStrVprintf failed...") != std::string::npos;
        std::string strText = capture.Text();
        EXPECT_EQ(strText.substr(strText.size() - 2), "\r\n");
        const LogLine line = BodyLines(vrntest::ParseLog(strText)).back();
        EXPECT_EQ(line.strText.size() - line.strMessage.size(), sizetPrefix);
        // Both messages come out as the first sizetRoom characters; only the longer one causes a
        // report, on stderr and in the file.
        EXPECT_EQ(line.strMessage, strMessage.substr(0, sizetRoom)) << sizetMessage;
        EXPECT_EQ(bCut, sizetMessage > sizetRoom) << sizetMessage;
        EXPECT_EQ(capture.Contains("SStrVprintf failed..."), sizetMessage > sizetRoom) << sizetMessage;
    }
}

// ---- Header records ----

TEST(CosLogHeader, NewFileStartsWithNumberedHeaderRecords)
{
    // The filter "x" makes the start line show "DebugFilter=<x>".
    LogCapture capture(0, "x");
    capture.Log().Printf(".\\os_cosfile.cpp", 1652, OS_LOG_ERROR, "first");
    std::vector<LogLine> vlines = capture.Lines();
    ASSERT_EQ(vlines.size(), 4u);
    for (long i = 0; i < 4; ++i)
        EXPECT_EQ(vlines[i].lSequence, i);
    // The start line shows the line's own prefix fields and the requested settings.
    const LogLine &start = vlines[0];
    EXPECT_EQ(start.strSource, Pad24("os_cosfile"));
    EXPECT_EQ(start.lLine, 1652);
    EXPECT_EQ(start.iState, 9);
    // The literal date only gives the expected length; the message's own date is not compared.
    ASSERT_EQ(start.strMessage.size(), std::string("(2024/03/05 00:00:00.123) Debug=0 DebugFilter=<x>").size());
    EXPECT_EQ(start.strMessage.substr(24), ") Debug=0 DebugFilter=<x>");
    // Hours, minutes, seconds and milliseconds at offsets 12, 15, 18 and 21 of the start message
    // must equal the prefix's time column.
    EXPECT_EQ(start.strMessage.substr(12, 2) + start.strMessage.substr(15, 2) + start.strMessage.substr(18, 2) +
                  start.strMessage.substr(21, 3),
              start.strTime);
    EXPECT_EQ(vlines[1].strMessage.rfind("### systemInfo <arch:", 0), 0u);
    EXPECT_NE(vlines[1].strMessage.find(" memload:"), std::string::npos);
    EXPECT_EQ(vlines[2].strMessage.rfind("### osInfo <Major:", 0), 0u);
    EXPECT_EQ(vlines[3].strMessage, "first");
    // No dllInfo or filterInfo record is written in this setup.
    EXPECT_EQ(capture.Text().find("dllInfo"), std::string::npos);
    EXPECT_EQ(capture.Text().find("filterInfo"), std::string::npos);
}

// The first line of a log gathers the machine's figures, and the identification then
// reports that no processor speed can be read: those reports are written after the
// start line (which must not cut them away), numbered in the file's order.
TEST(CosLogHeader, ReportsMadeWhileTheRecordsAreGatheredFollowTheStartLine)
{
    struct SpeedKey
    {
        // Points the processor-speed lookup at a key that does not exist; the destructor restores
        // the default with null so later tests are unaffected.
        SpeedKey() { OsCfgTestSetSpeedKey("HARDWARE\\DESCRIPTION\\System\\NoSuchProcessor\\%d\\~MHz"); }
        ~SpeedKey() { OsCfgTestSetSpeedKey(nullptr); }
    };
    for (uint32_t ulDebug : {0u, 0x002u})
    {
        SpeedKey speedkey;
        LogCapture capture;
        // An old line is written first: with 0x002 it is kept ahead of the new records, with 0 the
        // file is truncated.
        std::ofstream(capture.File(), std::ios::binary) << "old\r\n";
        capture.Log().Configure(capture.Dir().LayerPath("test.log").c_str(), ulDebug, nullptr, nullptr);
        capture.Log().Printf(".\\a.cpp", 1, OS_LOG_ERROR, "first");

        std::vector<LogLine> vlines = capture.Lines();
        if (ulDebug)
        {
            ASSERT_FALSE(vlines.empty());
            EXPECT_EQ(vlines[0].strText, "old");
            vlines.erase(vlines.begin());
        }
        ASSERT_GE(vlines.size(), 5u);
        EXPECT_EQ(vlines[0].strMessage.rfind("(", 0), 0u) << vlines[0].strText;
        size_t sizetReports = 0;
        for (size_t i = 0; i < vlines.size(); ++i)
        {
            EXPECT_EQ(vlines[i].lSequence, static_cast<long>(i)) << vlines[i].strText;
            if (vlines[i].strMessage.rfind("RegOpenKeyEx failed...", 0) == 0)
                ++sizetReports;
        }
        // One "RegOpenKeyEx failed..." report per processor record, each numbered in file order
        // after the start line.
        EXPECT_EQ(sizetReports, static_cast<size_t>(OsCfgProcessorRecords())) << ulDebug;
        EXPECT_NE(capture.Text().find(" spd:~-1 "), std::string::npos);
        EXPECT_EQ(vlines.back().strMessage, "first");
    }
}

TEST(CosLogHeader, StartTruncatesUnlessAppendIsRequested)
{
    for (uint32_t ulDebug : {0u, 0x002u})
    {
        TempDir dir;
        std::filesystem::path path = dir.Path() / "old.log";
        std::ofstream(path, std::ios::binary) << "99999 old content\r\n";
        std::string strPath = FileLayerPath(path);
        COsLog oslog("hdr", strPath.c_str(), 0, nullptr);
        oslog.Configure(strPath.c_str(), ulDebug, nullptr, nullptr);
        // The 0x002 bit given to Configure does not remain in GetDebug.
        EXPECT_EQ(oslog.GetDebug(), 0u);
        oslog.Printf(".\\a.cpp", 1, OS_LOG_ERROR, "new");
        std::string strText = vrntest::ReadFile(path);
        bool bAppend = ulDebug != 0;
        EXPECT_EQ(strText.rfind("99999 old content\r\n00000 ", 0) == 0, bAppend) << strText.substr(0, 40);
        EXPECT_EQ(strText.rfind("00000 ", 0) == 0, !bAppend);

        // A Configure naming another file starts it anew: only the start line repeats.
        std::string strOther = FileLayerPath(dir.Path() / "other.log");
        oslog.Configure(strOther.c_str(), 0, nullptr, nullptr);
        oslog.Printf(".\\a.cpp", 1, OS_LOG_ERROR, "other");
        auto vlines = vrntest::ParseLog(vrntest::ReadFile(dir.Path() / "other.log"));
        // The second file holds only a start line and the body line: systemInfo and osInfo are not
        // repeated.
        ASSERT_EQ(vlines.size(), 2u);
        EXPECT_EQ(vlines[0].lSequence, 0);
        EXPECT_EQ(vlines[1].lSequence, 1);
        EXPECT_EQ(vlines[1].strMessage, "other");

        // Configure without a file cancels a pending start: nothing is cut.
        oslog.Configure(strPath.c_str(), 0, nullptr, nullptr);
        oslog.Configure(nullptr, 0, nullptr, nullptr);
        std::string strBefore = vrntest::ReadFile(path);
        oslog.Printf(".\\a.cpp", 1, OS_LOG_ERROR, "kept");
        std::string strAfter = vrntest::ReadFile(path);
        // The earlier content stays as it was; only "kept" is added at the end.
        EXPECT_EQ(strAfter.substr(0, strBefore.size()), strBefore);
        EXPECT_EQ(vrntest::ParseLog(strAfter).back().strMessage, "kept");
    }
}

TEST(CosLogHeader, DataSourceIdentityNeedsAProductFamily)
{
    LogCapture capture;
    COsLog &log = capture.Log();
    log.Printf(".\\a.cpp", 1, OS_LOG_ERROR, "one");
    // An empty product family writes no record; the identity with a family is written once, ahead
    // of the next line, and not repeated.
    log.SetDsIdentity("Maker", "", "Name", 1, 2, 3, 4, "info", 2, 1, 3);
    log.Printf(".\\a.cpp", 1, OS_LOG_ERROR, "two");
    log.SetDsIdentity("Maker", "Family", "Name", 1, 2, 13, 4, "info", 2, 1, 0x1f);
    log.Printf(".\\a.cpp", 1, OS_LOG_ERROR, "three");
    log.Printf(".\\a.cpp", 1, OS_LOG_ERROR, "four");
    std::vector<LogLine> vlines = capture.Lines();
    ASSERT_EQ(vlines.size(), 8u);
    EXPECT_EQ(vlines[3].strMessage, "one");
    EXPECT_EQ(vlines[4].strMessage, "two");
    EXPECT_EQ(vlines[5].strMessage, "### dsIdentity <Mnft:'Maker'  Prdfm:'Family'  Prdnm:'Name'  v1.2  Lang:13  Ctry:4  "
                                    "Info:'info'  TWAIN:2.1  Grps:0x1f>");
    EXPECT_EQ(vlines[5].lSequence, 5);
    EXPECT_EQ(vlines[6].strMessage, "three");
    EXPECT_EQ(vlines[6].lSequence, 6);
    EXPECT_EQ(vlines[7].strMessage, "four");

    const char *szFamily = nullptr;
    int32_t lLanguage = 0;
    uint32_t ulGroups = 0;
    // Null output pointers skip the fields not wanted; the rest come back as set last.
    log.GetDsIdentity(nullptr, &szFamily, nullptr, nullptr, nullptr, &lLanguage, nullptr, nullptr, nullptr, nullptr,
                      &ulGroups);
    EXPECT_STREQ(szFamily, "Family");
    EXPECT_EQ(lLanguage, 13);
    EXPECT_EQ(ulGroups, 0x1fu);
}

TEST(CosLogHeader, ApplicationIdentityWaitsForAStateAboveTwo)
{
    LogCapture capture;
    COsLog &log = capture.Log();
    // The record waits for a line whose state is 3 or more: the default 9 without a pointer and an
    // explicit 2 do not release it.
    log.SetAppIdentity("App", "", "Prog", 3, 0, 2, 1, "", 2, 2, 1);
    log.Printf(".\\a.cpp", 1, OS_LOG_ERROR, "state 9");
    uint8_t byState = 2;
    log.SetStatePointer(&byState);
    log.Printf(".\\a.cpp", 1, OS_LOG_ERROR, "state 2");
    byState = 3;
    log.Printf(".\\a.cpp", 1, OS_LOG_ERROR, "state 3");
    log.Printf(".\\a.cpp", 1, OS_LOG_ERROR, "again");
    std::vector<LogLine> vlines = capture.Lines();
    ASSERT_EQ(vlines.size(), 8u);
    EXPECT_EQ(vlines[3].strMessage, "state 9");
    EXPECT_EQ(vlines[4].strMessage, "state 2");
    EXPECT_EQ(vlines[5].strMessage,
              "### appIdentity <Mnft:'App'  Prdfm:''  Prdnm:'Prog'  v3.0  Lang:2  Ctry:1  Info:''  TWAIN:2.2  Grps:0x1>");
    // The record carries the state of the line that released it, and is written only once.
    EXPECT_EQ(vlines[5].iState, 3);
    EXPECT_EQ(vlines[6].strMessage, "state 3");
    EXPECT_EQ(vlines[7].strMessage, "again");
}

// ---- Threads ----

namespace
{

// Lets a group of threads go on only once all of them arrived.
class Gate
{
public:
    explicit Gate(int a_iCount) : m_iCount(a_iCount) {}
    // Each thread counts itself in, then yields until all have arrived; the counter is never
    // reset, so a Gate serves one crossing only.
    void Arrive()
    {
        m_iArrived.fetch_add(1);
        while (m_iArrived.load() < m_iCount)
            std::this_thread::yield();
    }

private:
    int m_iCount;
    std::atomic<int> m_iArrived{0};
};

} // namespace

TEST(CosLogThreads, LinesOfManyThreadsAreWholeOnceAndInOrder)
{
    LogCapture capture;
    const int iThreads = 8;
    const int iLines = 2000;
    {
        std::vector<std::thread> vthreads;
        Gate gate(iThreads);
        for (int t = 0; t < iThreads; ++t)
            vthreads.emplace_back([&, t] {
                gate.Arrive();
                for (int i = 0; i < iLines; ++i)
                    capture.Log().Printf(".\\os_costhread.cpp", t, OS_LOG_ERROR, "w%d n%d end", t, i);
            });
        for (std::thread &thread : vthreads)
            thread.join();
    }
    std::vector<LogLine> vlines = capture.Lines();
    // 8 × 2000 = 16,000 body lines after the three header records: none lost, none doubled.
    ASSERT_EQ(vlines.size(), 3u + iThreads * iLines);
    std::vector<int> viNext(iThreads, 0);
    std::map<unsigned long, int> mapThreadOf;
    for (size_t i = 3; i < vlines.size(); ++i)
    {
        const LogLine &line = vlines[i];
        // Sequence numbers must be contiguous in file order even with eight writers.
        ASSERT_EQ(line.lSequence, static_cast<long>(i)) << line.strText;
        int t = -1, n = -1;
        char szEnd[8] = "";
        ASSERT_EQ(sscanf(line.strMessage.c_str(), "w%d n%d %7s", &t, &n, szEnd), 3) << line.strText;
        ASSERT_STREQ(szEnd, "end");
        ASSERT_TRUE(t >= 0 && t < iThreads);
        ASSERT_EQ(line.lLine, t);
        // Each thread's lines appear in the order that thread wrote them; the line column carries
        // the thread index.
        ASSERT_EQ(n, viNext[t]) << "thread " << t;
        viNext[t]++;
        // Every thread id seen must always map to the same thread index.
        auto it = mapThreadOf.emplace(line.ulThread, t).first;
        ASSERT_EQ(it->second, t);
    }
    for (int t = 0; t < iThreads; ++t)
        EXPECT_EQ(viNext[t], iLines);

    // 70 live threads at once: the main thread holds one slot, 63 more get one and
    // the slots of the ended threads above are reused; the rest only echo.
    const int iLive = 70;
    // Makes sure the main thread holds a slot before the 70 threads start.
    capture.Log().Printf(".\\main.cpp", 1, OS_LOG_ERROR, "main holds a slot");
    StderrCapture stderrcapture;
    {
        std::vector<std::thread> vthreads;
        Gate gateStart(iLive);
        // The end gate keeps all 70 threads alive until each has logged, so every slot is taken at
        // the same moment.
        Gate gateEnd(iLive);
        for (int t = 0; t < iLive; ++t)
            vthreads.emplace_back([&, t] {
                gateStart.Arrive();
                // OS_LOG_FAULT so each thread echoes to stderr, including those that get no slot.
                capture.Log().Printf(".\\live.cpp", t, OS_LOG_FAULT, "live %d", t);
                gateEnd.Arrive();
            });
        for (std::thread &thread : vthreads)
            thread.join();
    }
    std::string strEcho = stderrcapture.Stop();
    for (int t = 0; t < iLive; ++t)
        EXPECT_NE(strEcho.find("<.\\live.cpp> <" + std::to_string(t) + "> <live %d>\r\n"), std::string::npos) << t;
    int iWritten = 0;
    std::vector<bool> vbSeen(iLive, false);
    for (const LogLine &line : capture.Lines())
    {
        int t = -1;
        if (sscanf(line.strMessage.c_str(), "live %d", &t) != 1)
            continue;
        ASSERT_TRUE(t >= 0 && t < iLive);
        ASSERT_FALSE(vbSeen[t]);
        ASSERT_EQ(line.strMessage, "live " + std::to_string(t));
        vbSeen[t] = true;
        ++iWritten;
    }
    // Exactly 63 threads got a slot and wrote their line, each once and whole.
    EXPECT_EQ(iWritten, 63);
}
