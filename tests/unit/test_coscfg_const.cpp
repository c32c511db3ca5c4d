// The constants file: parsing, reading the file and expanding its name.
#include "os_coscfg_impl.h"
#include "os_coscfg_names.h"
#include "os_cosmem.h"
#include "os_cosstring.h"
#include "vrnlog.h"
#include "vrntest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace
{

std::unique_ptr<COsCfgImpl> NewRecord()
{
    return std::unique_ptr<COsCfgImpl>(new COsCfgImpl());
}

// Parses a text the way the file buffer holds it.
std::unique_ptr<COsCfgImpl> Parse(const std::string &a_strText)
{
    auto poscfgimpl = NewRecord();
    memcpy(poscfgimpl->m_szFileData, a_strText.data(), a_strText.size());
    poscfgimpl->ParseFileData(poscfgimpl->m_szFileData, sizeof(poscfgimpl->m_szFileData));
    return poscfgimpl;
}

void WriteFile(const std::filesystem::path &a_path, const std::string &a_strText)
{
    std::ofstream out(a_path, std::ios::binary);
    out << a_strText;
}

TEST(CfgConstParse, Lines)
{
    struct
    {
        const char *szText;
        unsigned uSection, uTag;
        const char *szValue; // null: nothing stored
    } const acase[] = {
        {"[dsIdentity]\nDebug=0x10", 1, 24, "0x10"},
        // Sections by any of their names, sections and keys in any case.
        {"[DSFILES]\r\nDEBUG=3", 1, 24, "3"},
        {"[simulation]\nSimulation=true", 37, 30, "true"},
        {"[VRN_sx16.DS]\nJpegQuantization_Y_50=AB", 27, 195, "AB"},
        {"[vrn.ds]\nJpegQuantization_Y_50=AB", 11, 195, "AB"},
        {"[SupportedSizes]\nN5=A4\nN50=Letter\nN51=Legal", 6, 222, "A4"},
        {"[SupportedSizes]\nN5=A4\nN50=Letter\nN51=Legal", 6, 267, "Letter"},
        // A key is not bound to a section.
        {"[Brand]\nDebug=2", 36, 24, "2"},
        // Keys are taken as written; values lose leading blanks only.
        {"[dsIdentity]\nDebug = 1", 1, 24, nullptr},
        {"[dsIdentity]\nDebug= \t 1 ", 1, 24, "1 "},
        {"[dsIdentity]\nDebugFilter=", 1, 25, ""},
        {"[dsIdentity]\nForceProgramName=a=b", 1, 136, "a=b"},
        {"[dsIdentity]\nDebug=1\nDebug=2", 1, 24, "2"},
        // Headers: unknown ones keep the previous section; the name ends at ']'.
        {"[dsIdentity]\n[ Brand ]\nCompanyName=X", 1, 268, "X"},
        {"[dsIdentity]\n[ Brand ]\nCompanyName=X", 36, 268, nullptr},
        {"[Brand]tail\nCompanyName=Y", 36, 268, "Y"},
        {"[Brand\nCompanyName=Z", 36, 268, "Z"},
        // Dropped: before any known header, comments, no '=', unknown keys.
        {"Debug=5\n[dsIdentity]", 1, 24, nullptr},
        {"[nothing]\nDebug=5", 1, 24, nullptr},
        {"[dsIdentity]\n;Debug=4", 1, 24, nullptr},
        {"[dsIdentity]\n Debug=4", 1, 24, nullptr},
        {"[dsIdentity]\nDebug\nDebugFilter=TWAIN XML", 1, 25, "TWAIN XML"},
        // Line ends of every kind, with blank lines between.
        {"[dsIdentity]\rDebug=6\r\rDebugFilter=x", 1, 24, "6"},
        {"\n\n[dsIdentity]\n\n\nDebug=7\n", 1, 24, "7"},
        {"[dsIdentity]\r\n\r\nDebug=8\r\n\n\rDebugFilter=y\r\n", 1, 25, "y"},
    };
    for (const auto &c : acase)
    {
        SCOPED_TRACE(c.szText);
        auto poscfgimpl = Parse(c.szText);
        const char *szStored = poscfgimpl->m_apszTable[c.uSection][c.uTag];
        if (c.szValue)
        {
            ASSERT_NE(szStored, nullptr);
            EXPECT_STREQ(szStored, c.szValue);
            // Values are not copied: they live in the file buffer.
            EXPECT_GE(szStored, poscfgimpl->m_szFileData);
            EXPECT_LT(szStored, poscfgimpl->m_szFileData + sizeof(poscfgimpl->m_szFileData));
        }
        else
            EXPECT_EQ(szStored, nullptr);
    }
}

TEST(CfgConstParse, OnlyKnownPositionsAreStored)
{
    auto poscfgimpl = Parse("Debug=1\n[Nowhere]\nDebug=2\n[dsIdentity]\nBogus=3\nUserRootDirectory=x\n"
                            "[Brand]\nCompanyName=Acme\n");
    unsigned uStored = 0;
    for (unsigned uSection = 0; uSection <= OS_CFG_SECTIONS; ++uSection)
        for (unsigned uTag = 0; uTag <= OS_CFG_TAGS; ++uTag)
            uStored += poscfgimpl->m_apszTable[uSection][uTag] != nullptr;
    EXPECT_EQ(uStored, 1u);
    EXPECT_STREQ(poscfgimpl->Get(36, 268), "Acme");
}

TEST(CfgConstParse, TextWithoutTerminatorStaysInsideTheBuffer)
{
    auto poscfgimpl = NewRecord();
    char szBuffer[] = {'[', 'B', 'r', 'a', 'n', 'd', ']', '\n', 'C', 'o', 'p', 'y', 'r', 'i', 'g', 'h', 't', '=', 'a', 'b'};
    poscfgimpl->ParseFileData(szBuffer, sizeof(szBuffer));
    EXPECT_STREQ(poscfgimpl->Get(36, 270), "a");
}

class CfgConstFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_poscfgimpl = NewRecord();
        m_strPath = m_tempdir.LayerPath("homeprep.ini");
    }

    EOSSTS Load() { return m_poscfgimpl->LoadFile(m_strPath.c_str(), m_poscfgimpl->m_szFileData); }

    vrntest::TempDir m_tempdir;
    std::unique_ptr<COsCfgImpl> m_poscfgimpl;
    std::string m_strPath;
};

TEST_F(CfgConstFile, ReadsAndParses)
{
    WriteFile(m_tempdir.Path() / "homeprep.ini", "; comment\r\n[dsIdentity]\r\nDebug=0x10\r\nDebugFilter=TWAIN XML\r\n"
                                                "[Simulation]\r\nsimulation=true\r\n");
    // Whatever the buffer held before, the text read ends where the file does.
    memset(m_poscfgimpl->m_szFileData, 'Z', sizeof(m_poscfgimpl->m_szFileData));
    EXPECT_EQ(Load(), OS_STS_SUCCESS);
    EXPECT_STREQ(m_poscfgimpl->Get(1, 24), "0x10");
    EXPECT_STREQ(m_poscfgimpl->Get(1, 25), "TWAIN XML");
    EXPECT_STREQ(m_poscfgimpl->Get(37, 30), "true");
    EXPECT_STREQ(m_poscfgimpl->m_szConfigFilename, m_strPath.c_str());
}

TEST_F(CfgConstFile, NoNameOrNoFile)
{
    EXPECT_EQ(m_poscfgimpl->LoadFile(nullptr, m_poscfgimpl->m_szFileData), OS_STS_SUCCESS);
    EXPECT_EQ(m_poscfgimpl->LoadFile("", m_poscfgimpl->m_szFileData), OS_STS_SUCCESS);
    EXPECT_EQ(m_poscfgimpl->m_szConfigFilename[0], 0);

    EXPECT_EQ(m_poscfgimpl->LoadFile(m_tempdir.LayerPath("none\\homeprep.ini").c_str(), m_poscfgimpl->m_szFileData),
              OS_STS_NOTFOUND);
    EXPECT_EQ(Load(), OS_STS_NOTFOUND);
    EXPECT_STREQ(m_poscfgimpl->m_szConfigFilename, m_strPath.c_str());

    // The name in the record itself, as the start-up sequence passes it.
    WriteFile(m_tempdir.Path() / "homeprep.ini", "[dsIdentity]\nDebug=9\n");
    EXPECT_EQ(m_poscfgimpl->LoadFile(m_poscfgimpl->m_szConfigFilename, m_poscfgimpl->m_szFileData), OS_STS_SUCCESS);
    EXPECT_STREQ(m_poscfgimpl->Get(1, 24), "9");
}

// Runs one load with debugging on but only level 8 of the ordinary levels written:
// errors (level 1) still show, traces do not. Returns the messages; level 1 is not
// echoed on the standard error stream.
std::vector<std::string> LoadReports(const std::function<EOSSTS()> &a_fnLoad, EOSSTS a_eossts)
{
    vrntest::LogCapture logcapture(OS_LOGDEBUG_LEVEL8);
    vrntest::StderrCapture stderrcapture;
    EXPECT_EQ(a_fnLoad(), a_eossts);
    EXPECT_EQ(stderrcapture.Stop(), "");
    std::vector<std::string> vstr = logcapture.Messages();
    if (!vstr.empty())
    {
        const std::string strSource = logcapture.Lines().back().strSource;
        EXPECT_EQ(strSource.substr(0, strSource.find(' ')), "os_coscfg");
    }
    return vstr;
}

TEST_F(CfgConstFile, Reports)
{
    const std::string strHead = "[dsIdentity]\r\nDebugFilter=";
    const std::string strExact = strHead + std::string(65535 - strHead.size(), 'x');
    std::filesystem::create_directory(m_tempdir.Path() / "dir");
    struct
    {
        const char *szLabel;
        std::string strFile; // written as homeprep.ini when not empty
        std::string strName; // the name passed; homeprep.ini when empty
        EOSSTS eossts;
        const char *szMessage; // null: no report
    } const acase[] = {
        {"exactly the limit", strExact, "", OS_STS_SUCCESS, nullptr},
        {"one byte more", strExact + "y", "", OS_STS_SUCCESS, "cfg file is too big, truncating it..."},
        {"unknown lines", "Debug=1\n[None]\n[dsIdentity]\nBogus=2\nno equals\n", "", OS_STS_SUCCESS, nullptr},
        // Open failures are the caller's to report.
        {"missing file", "", m_tempdir.LayerPath("none.ini"), OS_STS_NOTFOUND, nullptr},
        {"missing folder", "", m_tempdir.LayerPath("none\\x.ini"), OS_STS_NOTFOUND, nullptr},
        {"directory", "", m_tempdir.LayerPath("dir"), OS_STS_ACCESSDENIED, nullptr},
    };
    for (const auto &c : acase)
    {
        SCOPED_TRACE(c.szLabel);
        SetUp();
        if (!c.strFile.empty())
            WriteFile(m_tempdir.Path() / "homeprep.ini", c.strFile);
        if (!c.strName.empty())
            m_strPath = c.strName;
        std::vector<std::string> vstrExpected;
        if (c.szMessage)
            vstrExpected.push_back(c.szMessage);
        EXPECT_EQ(LoadReports([this] { return Load(); }, c.eossts), vstrExpected);
    }
}

// A system file whose size is a page while reading it yields a few bytes.
TEST_F(CfgConstFile, ShortReadIsReported)
{
    const std::filesystem::path path("/sys/devices/system/cpu/online");
    std::error_code ec;
    uintmax_t sizetFile = std::filesystem::file_size(path, ec);
    if (ec || sizetFile <= vrntest::ReadFile(path).size())
        GTEST_SKIP() << "no file here reads shorter than its size";
#ifdef _WIN32
    m_strPath = "Z:\\sys\\devices\\system\\cpu\\online";
#else
    m_strPath = "\\sys\\devices\\system\\cpu\\online";
#endif
    memset(m_poscfgimpl->m_szFileData, 'Z', sizeof(m_poscfgimpl->m_szFileData) - 1);
    EXPECT_EQ(LoadReports([this] { return Load(); }, OS_STS_FAILURE), std::vector<std::string>{"Read failed..."});
    // What was read, and nothing the buffer held before.
    EXPECT_EQ(std::string(m_poscfgimpl->m_szFileData), vrntest::ReadFile(path));
}

TEST_F(CfgConstFile, SizeLimit)
{
    const std::string strHead = "[dsIdentity]\r\nDebugFilter=";
    const size_t sizetValue = 65535 - strHead.size();
    for (size_t sizetExtra : {0, 1, 1000})
    {
        SCOPED_TRACE(sizetExtra);
        WriteFile(m_tempdir.Path() / "homeprep.ini", strHead + std::string(sizetValue + sizetExtra, 'x'));
        memset(m_poscfgimpl->m_szFileData, 0, sizeof(m_poscfgimpl->m_szFileData));
        EXPECT_EQ(Load(), OS_STS_SUCCESS);
        // The first 65,535 bytes are used, whatever follows them.
        EXPECT_EQ(strlen(m_poscfgimpl->Get(1, 25)), sizetValue);
        EXPECT_EQ(m_poscfgimpl->m_szFileData[65535], 0);
    }
}

// The whole start-up: the name from the environment, expanded against the user
// directory, and the values published after the file winning over it.
TEST_F(CfgConstFile, ReadAtStartUp)
{
    WriteFile(m_tempdir.Path() / "extra.ini", "[dsFiles]\nDebug=3\nHomeDirectory=X\nLogDirectory=Y\n");
    ASSERT_EQ(SetEnv("VRN_USERDIR", m_tempdir.LayerPath().c_str()), OS_STS_SUCCESS);
    ASSERT_EQ(SetEnv("VRN_CONSTINI", "@s\\extra.ini"), OS_STS_SUCCESS);
    {
        COsCfg oscfg("homeprep", nullptr, "");
        EXPECT_STREQ(oscfg.Get(1, 24), "3");
        EXPECT_STRNE(oscfg.Get(1, 1), "X");
        EXPECT_STRNE(oscfg.Get(1, 6), "Y");
        EXPECT_STREQ(oscfg.Get(1, 20), m_tempdir.LayerPath("extra.ini").c_str());
        EXPECT_STREQ(oscfg.Get(1, 27), "512");
    }
    SetEnv("VRN_CONSTINI", nullptr);
    SetEnv("VRN_USERDIR", nullptr);
}

// The name is stored normalised, as the table and the dump show it.
TEST_F(CfgConstFile, NameIsNormalisedForTheTableAndTheDump)
{
    WriteFile(m_tempdir.Path() / "c.ini", "[dsIdentity]\nDebug=4\n");
    std::filesystem::create_directory(m_tempdir.Path() / "x");
    std::string strGiven = m_tempdir.Path().string() + "//x/..//c.ini";
    std::string strStored = m_tempdir.LayerPath("x\\..\\c.ini");
    EXPECT_EQ(m_poscfgimpl->LoadFile(strGiven.c_str(), m_poscfgimpl->m_szFileData), OS_STS_SUCCESS);
    EXPECT_STREQ(m_poscfgimpl->m_szConfigFilename, strStored.c_str());
    EXPECT_STREQ(m_poscfgimpl->Get(1, 24), "4");

    COsMem osmem(OS_MEMTYPE_GLOBALALLOC, 1); // the dump writes through its buffers
    ASSERT_EQ(SetEnv("VRN_USERDIR", m_tempdir.LayerPath().c_str()), OS_STS_SUCCESS);
    ASSERT_EQ(SetEnv("VRN_CONSTINI", strGiven.c_str()), OS_STS_SUCCESS);
    {
        COsCfg oscfg("homeprep", nullptr, "");
        EXPECT_STREQ(oscfg.Get(1, 20), strStored.c_str());
        EXPECT_STREQ(oscfg.Get(1, 24), "4");
        ASSERT_EQ(oscfg.Dump(m_tempdir.LayerPath("dump").c_str()), OS_STS_SUCCESS);
    }
    SetEnv("VRN_CONSTINI", nullptr);
    SetEnv("VRN_USERDIR", nullptr);
    std::string strDump = vrntest::ReadFile(m_tempdir.Path() / "dump" / "VrnOsCfg.txt");
    std::string strTag = "OS_CFGTAG_CONST_INI";
    strTag += std::string(48 - strTag.size(), ' ');
    EXPECT_NE(strDump.find(strTag + " <" + strStored + ">\r\n"), std::string::npos);
    EXPECT_NE(strDump.find("m_szConfigFilename        = <" + strStored + ">\r\n"), std::string::npos);
}

#ifndef _WIN32
// Only a regular file is read: a FIFO nobody writes to, or a device, is refused at once.
TEST_F(CfgConstFile, NoRegularFileIsRefusedWithoutWaiting)
{
    std::filesystem::path pathFifo = m_tempdir.Path() / "const.fifo";
    ASSERT_EQ(mkfifo(pathFifo.c_str(), 0600), 0);
    for (const std::string &strName : {m_tempdir.LayerPath("const.fifo"), std::string("\\dev\\null")})
    {
        SCOPED_TRACE(strName);
        EXPECT_EQ(m_poscfgimpl->LoadFile(strName.c_str(), m_poscfgimpl->m_szFileData), OS_STS_FAILURE);
        EXPECT_EQ(m_poscfgimpl->m_apszTable[1][24], nullptr);
    }
}
#endif

TEST(CfgConstName, Expansion)
{
    struct
    {
        const char *szName;
        const char *szExpanded;
    } const acase[] = {
        {"@s\\extra.ini", "C:\\Users\\me\\extra.ini"},
        {"@s", "C:\\Users\\me"},
        // Only the first conversion is expanded; the rest is text.
        {"@s\\%s%n%d.ini", "C:\\Users\\me\\%s%n%d.ini"},
        {"@%s.ini", "%s.ini"},
        {"@d\\x.ini", "@d\\x.ini"},
        {"@", "@"},
        {"C:\\@s\\x.ini", "C:\\@s\\x.ini"},
        {"", ""},
    };
    for (const auto &c : acase)
    {
        SCOPED_TRACE(c.szName);
        auto poscfgimpl = NewRecord();
        poscfgimpl->Set(1, 4, "C:\\Users\\me");
        SStrCpy(poscfgimpl->m_szConfigFilename, sizeof(poscfgimpl->m_szConfigFilename), c.szName);
        poscfgimpl->ExpandConfigFilename();
        EXPECT_STREQ(poscfgimpl->m_szConfigFilename, c.szExpanded);
    }

    // Without a user directory the conversion expands to nothing.
    auto poscfgimpl = NewRecord();
    SStrCpy(poscfgimpl->m_szConfigFilename, sizeof(poscfgimpl->m_szConfigFilename), "@s\\x.ini");
    poscfgimpl->ExpandConfigFilename();
    EXPECT_STREQ(poscfgimpl->m_szConfigFilename, "\\x.ini");
}

} // namespace
