/*
 * Unit tests of the configuration layer: the COsCfg table and what its constructor and Reload
 * read, the environment helpers, profile file reads and writes, registry reads, the module handle
 * and a run of the built homeprep program. Tests keep their effects local: EnvGuard restores every
 * variable they change, TempDir holds the files and folders they make, and LogCapture collects the
 * reports they check. Profile files are written in binary mode, so line ends reach the code under
 * test byte for byte.
 */
#include "os_coscfg.h"
#include "os_coscfg_names.h"
#include "os_cosstring.h"
#include "osplat.h"
#include "vrnlog.h"
#include "vrnreg.h"
#include "vrntest.h"

#include "vrnenv.h"

#include "vrnalloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// Keep the configuration's member from being renamed to the win.ini writer.
#undef WriteProfileString
#else
#include <spawn.h>
#include <sys/wait.h>
// POSIX declares environ in no header. RunHomeprep passes it to posix_spawn so the child sees the
// variables the test set.
extern char **environ;
#endif

namespace
{

// Keeps configurations made by the tests away from the machine's folders.
class CfgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // All three are set through m_env, so they return to their earlier state when the fixture
        // ends; no test here creates none.ini.
        m_env.Set("VRN_SYSROOT", m_tempdir.LayerPath().c_str());
        m_env.Set("VRN_USERDIR", m_tempdir.LayerPath().c_str());
        m_env.Set("VRN_CONSTINI", m_tempdir.LayerPath("none.ini").c_str());
    }

    // Declared before m_env, so m_env is destroyed first and the variables are restored before the
    // folder they name is removed.
    vrntest::TempDir m_tempdir;
    vrntest::EnvGuard m_env;
};

const char s_szVar[] = "VRNTEST_COSCFG_VAR";

} // namespace

// ---- The table ----

TEST_F(CfgTest, GetAndSetHonourTheTableBounds)
{
    COsCfg oscfg("test", nullptr, "");
    EXPECT_EQ(g_poscfg, &oscfg);

    // This is static because Set keeps the pointer it is given, as the check below shows, so it
    // must outlive every Get.
    static const char s_szValue[] = "value";
    // Valid sections run from 1 to 37 and tags from 1 to 271. The rows probe both zeros, one past
    // each top, the top corner and 1,1.
    struct
    {
        unsigned uSection, uTag;
        EOSSTS eosstsSet;
    } const aCases[] = {
        {0, 1, OS_STS_BADARG},  {38, 1, OS_STS_BADARG}, {1, 0, OS_STS_BADARG},
        {1, 272, OS_STS_BADARG}, {37, 271, OS_STS_SUCCESS}, {1, 1, OS_STS_SUCCESS},
    };
    for (const auto &c : aCases)
    {
        SCOPED_TRACE(testing::Message() << c.uSection << "," << c.uTag);
        EXPECT_EQ(oscfg.Set(c.uSection, c.uTag, s_szValue), c.eosstsSet);
        const char *szGot = oscfg.Get(c.uSection, c.uTag);
        ASSERT_NE(szGot, nullptr);
        // A rejected Set stores nothing, and Get out of range gives empty text rather than null.
        if (c.eosstsSet == OS_STS_SUCCESS)
            EXPECT_EQ(szGot, s_szValue) << "the pointer itself is stored";
        else
            EXPECT_STREQ(szGot, "");
    }

    // Setting null resets the entry: Get then gives empty text, not null.
    EXPECT_EQ(oscfg.Set(1, 30, s_szValue), OS_STS_SUCCESS);
    EXPECT_EQ(oscfg.Set(1, 30, nullptr), OS_STS_SUCCESS);
    ASSERT_NE(oscfg.Get(1, 30), nullptr);
    EXPECT_STREQ(oscfg.Get(1, 30), "");
}

TEST_F(CfgTest, ModuleArgumentDecidesTheKindOfOwner)
{
    // The kind shows in the log file name: none for no module, owner.log in the log
    // directory for the application or a module.
    std::string strLog = m_tempdir.LayerPath("test.log");
    OSHMODULE hmodule = nullptr;
    // No module gives no log file. The application sentinel, and a module handle with either a
    // null or an unset variable name, all log to test.log in the fixture's folder.
    struct
    {
        OSHMODULE *phmodule;
        const char *szEnvName;
        std::string strLogFile;
    } const aCases[] = {
        {nullptr, "", ""},
        {OSCFG_APPLICATION_PATH, "", strLog},
        {&hmodule, nullptr, strLog},
        {&hmodule, "VRNTEST_COSCFG_UNSET", strLog},
    };
    // Removed here so the fourth row behaves like the third, whatever the machine has set.
    m_env.Set("VRNTEST_COSCFG_UNSET", nullptr);
    for (const auto &c : aCases)
    {
        SCOPED_TRACE(c.strLogFile);
        COsCfg oscfg("test", c.phmodule, c.szEnvName);
        EXPECT_STREQ(oscfg.Get(OS_CFGSECTION_MAIN, OS_CFGTAG_VRN_LOG), c.strLogFile.c_str());
    }

    // A named variable with a value is the user directory.
    vrntest::TempDir tempdirOwn;
    // With this variable set, the user directory comes from it rather than from VRN_USERDIR, which
    // the fixture points at a different folder.
    m_env.Set("VRNTEST_COSCFG_DIR", tempdirOwn.LayerPath().c_str());
    COsCfg oscfg("test", &hmodule, "VRNTEST_COSCFG_DIR");
    EXPECT_STREQ(oscfg.Get(OS_CFGSECTION_MAIN, OS_CFGTAG_USERDIRECTORY), tempdirOwn.LayerPath().c_str());
}

TEST_F(CfgTest, DestructionClearsTheGlobal)
{
    {
        // Leaving this scope destroys the configuration, after which g_poscfg is null.
        COsCfg oscfg("test", nullptr, nullptr);
        EXPECT_EQ(g_poscfg, &oscfg);
    }
    EXPECT_EQ(g_poscfg, nullptr);
}

TEST_F(CfgTest, ReloadClearsCallerValuesAndRereadsSaneTwainVersion)
{
    m_env.Set("SANETWAIN_VERSION", "12345678");
    // The constructor reads SANETWAIN_VERSION. Reload drops values set by callers and reads the
    // variable again, giving "00000000" when it is unset.
    COsCfg oscfg("test", nullptr, "");
    EXPECT_STREQ(oscfg.Get(OS_CFGSECTION_MAIN, OS_CFGTAG_SANETWAIN_VERSION), "12345678");

    static const char s_szMine[] = "mine";
    // Section 5, tag 5 is an in-range entry; s_szMine is static because the pointer itself is
    // stored.
    oscfg.Set(5, 5, s_szMine);
    m_env.Set("SANETWAIN_VERSION", nullptr);
    oscfg.Reload(nullptr, nullptr);
    EXPECT_STREQ(oscfg.Get(5, 5), "");
    EXPECT_STREQ(oscfg.Get(OS_CFGSECTION_MAIN, OS_CFGTAG_SANETWAIN_VERSION), "00000000");

    // A value too long for its buffer leaves what the last run read.
    m_env.Set("SANETWAIN_VERSION", std::string(40, '7').c_str());
    oscfg.Reload(nullptr, nullptr);
    EXPECT_STREQ(oscfg.Get(OS_CFGSECTION_MAIN, OS_CFGTAG_SANETWAIN_VERSION), "00000000");
}

TEST_F(CfgTest, MissingRecordRefusesEveryOperation)
{
    vrntest::LogCapture logcapture;
    // Nothrow allocations fail only while the constructor runs, so the configuration is built
    // without its internal record; the message Get logs confirms this.
    vrntest::SetFailNothrowNew(true);
    COsCfg oscfg("test", nullptr, "");
    vrntest::SetFailNothrowNew(false);

    EXPECT_EQ(oscfg.Get(1, 1), nullptr);
    EXPECT_TRUE(logcapture.Contains("m_poscfgimpl is null..."));
    EXPECT_EQ(oscfg.Set(1, 1, "x"), OS_STS_FAILURE);
    EXPECT_EQ(oscfg.Dump(nullptr), OS_STS_FAILURE);
    // Reload and PrepareLogDirectory return nothing; they are called only to check that they
    // return normally without the record.
    oscfg.Reload(nullptr, nullptr);
    oscfg.PrepareLogDirectory(m_tempdir.LayerPath("log").c_str());

    std::string strFile = m_tempdir.LayerPath("p.ini");
    char szBuffer[8] = "keep";
    // The failing read leaves the caller's buffer as it was, unlike the free
    // OsCfgReadProfileString, which empties it on failure.
    EXPECT_EQ(oscfg.ReadProfileString(strFile.c_str(), "s", "k", szBuffer, sizeof(szBuffer)), OS_STS_FAILURE);
    EXPECT_STREQ(szBuffer, "keep");
    EXPECT_EQ(oscfg.WriteProfileString(strFile.c_str(), "s", "k", "v"), OS_STS_FAILURE);
    EXPECT_EQ(oscfg.FlushProfile(strFile.c_str()), OS_STS_FAILURE);
    // ReadFile gives empty text for a missing file, so this passes whether or not p.ini exists, as
    // long as it holds no bytes.
    EXPECT_EQ(vrntest::ReadFile(m_tempdir.Path() / "p.ini"), "") << "nothing was written";
}

// ---- Environment ----

TEST(CfgEnv, GetEnvChecksArgumentsAndSizes)
{
    vrntest::EnvGuard env;
    env.Set(s_szVar, nullptr);
    char szBuffer[16];

    // Size 1 is refused even though it could hold empty text, as is size 0.
    EXPECT_EQ(GetEnv(nullptr, "d", sizeof(szBuffer), szBuffer), OS_STS_BADARG);
    EXPECT_EQ(GetEnv(s_szVar, "d", sizeof(szBuffer), nullptr), OS_STS_BADARG);
    EXPECT_EQ(GetEnv(s_szVar, "d", 0, szBuffer), OS_STS_BADARG);
    EXPECT_EQ(GetEnv(s_szVar, "d", 1, szBuffer), OS_STS_BADARG);

    // Started after the argument checks, so only the reports of the calls below are searched.
    vrntest::LogCapture logcapture;
    // Unset: the default when it fits, empty text without one.
    SStrCpy(szBuffer, sizeof(szBuffer), "old");
    // "abc" needs 4 bytes with its terminator. Size 4 fits; size 3 gives OS_STS_NOFIT, leaves
    // "old" and logs the name, the default and the size.
    EXPECT_EQ(GetEnv(s_szVar, "abc", 4, szBuffer), OS_STS_SUCCESS);
    EXPECT_STREQ(szBuffer, "abc");
    SStrCpy(szBuffer, sizeof(szBuffer), "old");
    EXPECT_EQ(GetEnv(s_szVar, "abc", 3, szBuffer), OS_STS_NOFIT);
    EXPECT_STREQ(szBuffer, "old");
    EXPECT_TRUE(logcapture.Contains("GetEnv error...<VRNTEST_COSCFG_VAR> <abc> 3"));
    EXPECT_EQ(GetEnv(s_szVar, nullptr, sizeof(szBuffer), szBuffer), OS_STS_SUCCESS);
    EXPECT_STREQ(szBuffer, "");

    // Set: exactly size - 1 characters fit; one more does not and leaves the buffer.
    env.Set(s_szVar, "12345");
    EXPECT_EQ(GetEnv(s_szVar, "d", 6, szBuffer), OS_STS_SUCCESS);
    EXPECT_STREQ(szBuffer, "12345");
    SStrCpy(szBuffer, sizeof(szBuffer), "old");
    EXPECT_EQ(GetEnv(s_szVar, "d", 5, szBuffer), OS_STS_NOFIT);
    EXPECT_STREQ(szBuffer, "old");
    EXPECT_TRUE(logcapture.Contains("GetEnv error...<VRNTEST_COSCFG_VAR> 6 5")) << "needed size, then given size";

    // Empty counts as unset.
    env.Set(s_szVar, "");
    // GetEnv treats an empty value like an unset one and gives the default, whereas IsEnvUnset
    // still reports an empty variable as present.
    EXPECT_EQ(GetEnv(s_szVar, "dflt", sizeof(szBuffer), szBuffer), OS_STS_SUCCESS);
    EXPECT_STREQ(szBuffer, "dflt");
}

TEST(CfgEnv, GetEnvBoolAndIntConvertOrFallBack)
{
    vrntest::EnvGuard env;
    // GetEnvBool accepts only "true", "TRUE", "1", "false", "FALSE" and "0"; any other text, an
    // empty value or an unset variable gives the default. GetEnvInt takes a leading number ("-42x"
    // gives -42), gives 0 for text with no number, and gives the default for unset, empty or
    // 34-digit values.
    struct
    {
        const char *szValue; // null: unset
        bool bIfDefaultFalse, bIfDefaultTrue;
        int iIfDefault7;
    } const aCases[] = {
        {"true", true, true, 0},     {"TRUE", true, true, 0},    {"1", true, true, 1},
        {"false", false, false, 0},  {"FALSE", false, false, 0}, {"0", false, false, 0},
        {"yes", false, true, 0},     {"True", false, true, 0},   {nullptr, false, true, 7},
        {"", false, true, 7},        {"-42x", false, true, -42}, {"1234567890123456789012345678901234", false, true, 7},
    };
    for (const auto &c : aCases)
    {
        SCOPED_TRACE(c.szValue ? c.szValue : "(unset)");
        // Every Set is recorded, and the guard's reverse restore ends with the value from before
        // the first row.
        env.Set(s_szVar, c.szValue);
        EXPECT_EQ(GetEnvBool(s_szVar, false), c.bIfDefaultFalse);
        EXPECT_EQ(GetEnvBool(s_szVar, true), c.bIfDefaultTrue);
        EXPECT_EQ(GetEnvInt(s_szVar, 7), c.iIfDefault7);
    }
}

TEST(CfgEnv, SetEnvAndIsEnvUnset)
{
    vrntest::EnvGuard env;
    env.Set(s_szVar, nullptr);
    EXPECT_TRUE(IsEnvUnset(s_szVar));
    EXPECT_EQ(SetEnv(s_szVar, nullptr), OS_STS_SUCCESS) << "removing what is not there";

    EXPECT_EQ(SetEnv(s_szVar, ""), OS_STS_SUCCESS);
    EXPECT_FALSE(IsEnvUnset(s_szVar)) << "empty still exists";
    EXPECT_EQ(SetEnv(s_szVar, std::string(100, 'x').c_str()), OS_STS_SUCCESS);
    EXPECT_FALSE(IsEnvUnset(s_szVar)) << "longer than the probe still exists";
    EXPECT_EQ(SetEnv(s_szVar, nullptr), OS_STS_SUCCESS);
    EXPECT_TRUE(IsEnvUnset(s_szVar));

    EXPECT_EQ(SetEnv(nullptr, "v"), OS_STS_BADARG);
    // A name containing '=' is reported as not fitting rather than as a bad argument, while a null
    // name is a bad argument.
    EXPECT_EQ(SetEnv("VRNTEST=BAD", "v"), OS_STS_NOFIT);
}

// ---- Profile files ----

TEST(CfgProfile, ReadsWithTheSystemRules)
{
    vrntest::TempDir tempdir;
    {
        // Section and key names match regardless of case or surrounding blanks, values lose their
        // outer blanks, and one pair of double quotes is removed with the blanks inside kept.
        std::string strText = "; a comment\r\n"
                              "[General]\r\n"
                              "  Name  =  Value One  \r\n"
                              "marker=@!@\r\n"
                              "quoted=\"  kept  \"\r\n"
                              "empty=\r\n"
                              "\r\n"
                              "[ Other ]\r\n"
                              "name=other\r\n";
        // Binary mode keeps the \r\n ends exactly as given on every platform.
        FILE *pfile = fopen((tempdir.Path() / "t.ini").string().c_str(), "wb");
        ASSERT_NE(pfile, nullptr);
        fwrite(strText.data(), 1, strText.size(), pfile);
        fclose(pfile);
    }
    std::string strFile = tempdir.LayerPath("t.ini");
    std::string strMissingFile = tempdir.LayerPath("missing.ini");

    // The key whose value is @!@ reads as missing, the same as an absent key. Every failing row
    // turns "junk" into empty text.
    struct
    {
        const char *szFile, *szSection, *szKey;
        EOSSTS eossts;
        const char *szValue;
    } const aCases[] = {
        {strFile.c_str(), "general", "NAME", OS_STS_SUCCESS, "Value One"},
        {strFile.c_str(), "GENERAL", "quoted", OS_STS_SUCCESS, "  kept  "},
        {strFile.c_str(), "General", "empty", OS_STS_SUCCESS, ""},
        {strFile.c_str(), "other", "name", OS_STS_SUCCESS, "other"},
        {strFile.c_str(), "General", "marker", OS_STS_FAILURE, ""},
        {strFile.c_str(), "General", "nokey", OS_STS_FAILURE, ""},
        {strFile.c_str(), "NoSection", "name", OS_STS_FAILURE, ""},
        {strMissingFile.c_str(), "General", "name", OS_STS_FAILURE, ""},
    };
    for (const auto &c : aCases)
    {
        SCOPED_TRACE(testing::Message() << c.szSection << "/" << c.szKey);
        char szBuffer[64] = "junk";
        EXPECT_EQ(OsCfgReadProfileString(c.szFile, c.szSection, c.szKey, szBuffer, sizeof(szBuffer)), c.eossts);
        EXPECT_STREQ(szBuffer, c.szValue);
    }

    // A buffer too small for the marker still tells a missing key from a value.
    char szSmall[3] = "xx";
    // szSmall holds two characters. A missing key still fails with empty text, while "Value One"
    // is cut to "Va" and the read succeeds.
    EXPECT_EQ(OsCfgReadProfileString(strFile.c_str(), "General", "nokey", szSmall, sizeof(szSmall)), OS_STS_FAILURE);
    EXPECT_STREQ(szSmall, "");
    EXPECT_EQ(OsCfgReadProfileString(strFile.c_str(), "General", "name", szSmall, sizeof(szSmall)), OS_STS_SUCCESS);
    EXPECT_STREQ(szSmall, "Va");
}

TEST(CfgProfile, WritesFlushesAndDeletes)
{
    vrntest::TempDir tempdir;
    std::string strFile = tempdir.LayerPath("w.ini");
    const char *szFile = strFile.c_str();
    char szBuffer[64];

    EXPECT_EQ(OsCfgWriteProfileString(szFile, "First", "alpha", "1"), OS_STS_SUCCESS);
    EXPECT_EQ(OsCfgWriteProfileString(szFile, "First", "beta", "2"), OS_STS_SUCCESS);
    // Names match regardless of case, and the overwrite keeps the spelling "alpha" from the first
    // write, which the search for "alpha=one" relies on.
    EXPECT_EQ(OsCfgWriteProfileString(szFile, "FIRST", "ALPHA", "one"), OS_STS_SUCCESS);
    EXPECT_EQ(OsCfgWriteProfileString(szFile, "Second", "gamma", "3"), OS_STS_SUCCESS);
    EXPECT_EQ(OsCfgFlushProfile(szFile), OS_STS_SUCCESS);

    // The bytes are read only after the flush. The order checks show that a new key goes to the
    // end of its section and a new section to the end of the file.
    std::string strText = vrntest::ReadFile(tempdir.Path() / "w.ini");
    size_t sizetFirst = strText.find("[First]");
    size_t sizetAlpha = strText.find("alpha=one");
    size_t sizetBeta = strText.find("beta=2");
    size_t sizetSecond = strText.find("[Second]");
    size_t sizetGamma = strText.find("gamma=3");
    ASSERT_NE(sizetGamma, std::string::npos) << strText;
    EXPECT_LT(sizetFirst, sizetAlpha) << strText;
    EXPECT_LT(sizetAlpha, sizetBeta) << strText;
    EXPECT_LT(sizetBeta, sizetSecond) << strText;
    EXPECT_LT(sizetSecond, sizetGamma) << strText;
    EXPECT_EQ(strText.find("=1"), std::string::npos) << "overwritten, not added: " << strText;

    // A null value removes the key, a null key the whole section.
    EXPECT_EQ(OsCfgWriteProfileString(szFile, "first", "beta", nullptr), OS_STS_SUCCESS);
    // Deletes match names regardless of case: the lower-case "first" and "second" remove the
    // entries written as "First" and "Second".
    EXPECT_EQ(OsCfgWriteProfileString(szFile, "second", nullptr, nullptr), OS_STS_SUCCESS);
    EXPECT_EQ(OsCfgFlushProfile(szFile), OS_STS_SUCCESS);
    EXPECT_EQ(OsCfgReadProfileString(szFile, "First", "beta", szBuffer, sizeof(szBuffer)), OS_STS_FAILURE);
    EXPECT_EQ(OsCfgReadProfileString(szFile, "Second", "gamma", szBuffer, sizeof(szBuffer)), OS_STS_FAILURE);
    EXPECT_EQ(OsCfgReadProfileString(szFile, "First", "alpha", szBuffer, sizeof(szBuffer)), OS_STS_SUCCESS);
    EXPECT_STREQ(szBuffer, "one");
    strText = vrntest::ReadFile(tempdir.Path() / "w.ini");
    EXPECT_EQ(strText.find("Second"), std::string::npos) << strText;
    EXPECT_EQ(strText.find("beta"), std::string::npos) << strText;

    // A file that cannot be made is a failure, not a success.
    std::string strNoDir = tempdir.LayerPath("nodir\\w.ini");
    // The missing folder is not created along the way: the write fails and nodir stays absent.
    EXPECT_EQ(OsCfgWriteProfileString(strNoDir.c_str(), "s", "k", "v"), OS_STS_FAILURE);
    EXPECT_FALSE(std::filesystem::exists(tempdir.Path() / "nodir"));
}

// One table for both platforms: on Windows the calls are the system's own, so the
// two must agree row for row. Every row gets a file of its own (Windows caches files).
TEST(CfgProfile, FollowsTheWindowsRulesLineByLine)
{
    // Each row has up to three reads. A row's unused entries are zero-filled, and the loop stops
    // at the first entry whose three fields are all null.
    struct Read
    {
        const char *szSection, *szKey; // a null key lists the section's keys, a null section the sections
        const char *szValue;           // null: not found; a list as "a|b|"
    };
    // Rows with bWrite false only create szBefore and read it. Rows with bWrite true write once,
    // flush, compare the bytes with szAfter and then read. For example, in "a new key ends its
    // section", c=3 goes after a=1 and before [t], not at the end of the file.
    struct Case
    {
        const char *szWhat;
        const char *szBefore;
        bool bWrite;
        const char *szSection, *szKey, *szValue; // the write (a null value deletes); unused for reads
        const char *szAfter;                     // the file's bytes after a write
        // Windows here rewrites every line in its own form (ends, blanks): the
        // bytes are ours, only what reads give is compared there.
        bool bRewritesAll;
        Read aread[3];
    } const acase[] = {
        {"CR CR LF ends a value line", "[s]\r\nk=v1\r\r\nx=1\r\n", false, 0, 0, 0, 0, false,
         {{"s", "k", "v1"}, {"s", "x", "1"}}},
        {"a lone CR ends a line", "[s]\rk1=a\rk2=b\r", false, 0, 0, 0, 0, false, {{"s", "k2", "b"}, {"s", "k1", "a"}}},
        {"a CR inside a line ends it", "[s]\r\na=x\ry\r\n", false, 0, 0, 0, 0, false, {{"s", "a", "x"}, {"s", "y", 0}}},
        {"a line without '=' is no key", "[s]\r\nbare\r\nk=1\r\n", false, 0, 0, 0, 0, false,
         {{"s", "bare", 0}, {"s", 0, "k|"}}},
        {"it hides a later key of its name", "[s]\r\nk\r\nk=2\r\n", false, 0, 0, 0, 0, false, {{"s", "k", 0}}},
        {"names are trimmed on reads", "[s]\r\n  k2 = n2  \r\n", false, 0, 0, 0, 0, false, {{" S ", " k2 ", "n2"}}},
        {"a header needs its ']'", "[s\r\nk=1\r\n[t]\r\nk=2\r\n", false, 0, 0, 0, 0, false,
         {{"s", "k", 0}, {0, 0, "t|"}}},
        {"a header reaches the last ']'", "[a]b]\r\nk=1\r\n", false, 0, 0, 0, 0, false,
         {{"a]b", "k", "1"}, {"a", "k", 0}}},
        {"comments are read but not listed", "[s]\r\n;x=1\r\nk=2\r\n", false, 0, 0, 0, 0, false,
         {{"s", ";x", "1"}, {"s", 0, "k|"}}},
        {"vertical tab and form feed are blanks", "[s]\r\nk=\v1\f\r\n", false, 0, 0, 0, 0, false, {{"s", "k", "1"}}},
        {"keys before the first header", "k=0\r\n[s]\r\nk=1\r\n", false, 0, 0, 0, 0, false, {{"", "k", "0"}}},
        {"only matching quotes go", "[s]\r\na=\"q\r\nb='r'\r\n", false, 0, 0, 0, 0, false,
         {{"s", "a", "\"q"}, {"s", "b", "r"}}},

        {"other lines keep their ends", "[s]\nx=v1\r\r\nk=a\n", true, "s", "k", "b", "[s]\nx=v1\r\r\nk=b\n", true,
         {{"s", "x", "v1"}, {"s", "k", "b"}}},
        {"a new key in a lone-CR file", "[s]\rk1=a\rk2=b\r", true, "s", "k3", "c", "[s]\rk1=a\rk2=b\rk3=c\r", true,
         {{"s", "k1", "a"}, {"s", "k2", "b"}, {"s", "k3", "c"}}},
        {"a key of a lone-CR file", "[s]\rk1=a\rk2=b\r", true, "s", "k1", "z", "[s]\rk1=z\rk2=b\r", true,
         {{"s", "k1", "z"}, {"s", "k2", "b"}}},
        {"comments, blanks and blank lines stay", "; top\r\n[s]\r\n; c\r\n  a = 1 \r\n\r\nz = 9\r\n", true, "s", "a",
         "2", "; top\r\n[s]\r\n; c\r\na=2\r\n\r\nz = 9\r\n", true, {{"s", "z", "9"}, {"s", "a", "2"}}},
        {"a deleted key takes only its line", "[s]\na=1\nb=2\n", true, "s", "a", 0, "[s]\nb=2\n", true,
         {{"s", "b", "2"}, {"s", "a", 0}}},
        {"names are trimmed on writes", "[s]\r\nk2=old\r\n", true, " s ", " k2 ", " n2 ", "[s]\r\nk2=n2 \r\n", false,
         {{" s ", " k2 ", "n2"}, {"s", "k2", "n2"}}},
        {"new names lose leading blanks", "[s]\r\nk=1\r\n", true, " t ", " k2 ", "n2",
         "[s]\r\nk=1\r\n[t ]\r\nk2 =n2\r\n", false, {{"t", "k2", "n2"}, {" t ", "k2 ", "n2"}}},
        {"a line without '=' takes the value", "[s]\r\nbare\r\nk=1\r\n", true, "s", "bare", "x",
         "[s]\r\nbare=x\r\nk=1\r\n", false, {{"s", "bare", "x"}}},
        {"and then hides the later key", "[s]\r\nk\r\nk=2\r\n", true, "s", "k", "3", "[s]\r\nk=3\r\nk=2\r\n", false,
         {{"s", "k", "3"}}},
        {"a new key ends its section", "[s]\r\na=1\r\n[t]\r\nb=2\r\n", true, "s", "c", "3",
         "[s]\r\na=1\r\nc=3\r\n[t]\r\nb=2\r\n", false, {{"s", "c", "3"}}},
        {"the first duplicate keeps its spelling", "[s]\r\nk=1\r\nK=2\r\n[S]\r\nk=3\r\n", true, "s", "k", "4",
         "[s]\r\nk=4\r\nK=2\r\n[S]\r\nk=3\r\n", false, {{"S", "k", "4"}}},
        {"the same value leaves the file", "[s]\n  k = a  \n", true, "s", "k", "a", "[s]\n  k = a  \n", false,
         {{"s", "k", "a"}}},
        {"a written line loses its blanks", "[s]\r\n  k  =  1  \r\n", true, "s", "K", "2", "[s]\r\nk=2\r\n", false,
         {{"s", "k", "2"}}},
        {"an unended last line is ended", "[s]\r\na=1", true, "s", "b", "2", "[s]\r\na=1\r\nb=2\r\n", false,
         {{"s", "a", "1"}}},
        {"an empty file", "", true, "s", "a", "1", "[s]\r\na=1\r\n", false, {{"s", "a", "1"}}},
        {"a value loses leading blanks", "[s]\r\n", true, "s", "a", "  v  ", "[s]\r\na=v  \r\n", false,
         {{"s", "a", "v"}}},
        {"an empty value", "[s]\r\nk=1\r\n", true, "s", "k", "", "[s]\r\nk=\r\n", false, {{"s", "k", ""}}},
        {"deletes compare names as given", "[s]\r\nk=1\r\nj=2\r\n", true, " s ", " k ", 0, "[s]\r\nk=1\r\nj=2\r\n",
         false, {{"s", "k", "1"}}},
        {"so do section deletes", "[s]\r\nk=1\r\n", true, " s ", 0, 0, "[s]\r\nk=1\r\n", false, {{"s", "k", "1"}}},
        {"a section delete takes the first of its name", "[s]\r\nk=1\r\n[t]\r\nj=2\r\n[S]\r\nm=3\r\n", true, "s", 0,
         0, "[t]\r\nj=2\r\n[S]\r\nm=3\r\n", false, {{"s", "m", "3"}}},
        {"a key delete looks in every one", "[s]\r\nk=1\r\n[t]\r\nj=2\r\n[S]\r\nm=3\r\n", true, "s", "m", 0,
         "[s]\r\nk=1\r\n[t]\r\nj=2\r\n[S]\r\n", false, {{"s", "k", "1"}}},
        {"a write goes to the first one", "[s]\r\nk=1\r\n[S]\r\nm=3\r\n", true, "s", "m", "4",
         "[s]\r\nk=1\r\nm=4\r\n[S]\r\nm=3\r\n", false, {{"s", "m", "4"}}},
        {"keys before the first header are written there", "[s]\r\nk=1\r\n", true, "", "x", "1",
         "x=1\r\n[s]\r\nk=1\r\n", false, {{"", "x", "1"}, {"s", "x", 0}}},
    };

    vrntest::TempDir tempdir;
    int iFile = 0;
    for (const Case &c : acase)
    {
        SCOPED_TRACE(c.szWhat);
        const std::string strName = "p" + std::to_string(iFile++) + ".ini";
        const std::filesystem::path pathNative = tempdir.Path() / strName;
        // The same file is named in two forms: the native path for fopen and ReadFile, and the
        // backslash form for the calls under test.
        const std::string strFile = tempdir.LayerPath(strName.c_str());
        {
            FILE *pfile = fopen(pathNative.string().c_str(), "wb");
            ASSERT_NE(pfile, nullptr);
            fwrite(c.szBefore, 1, strlen(c.szBefore), pfile);
            fclose(pfile);
        }
        if (c.bWrite)
        {
            EXPECT_EQ(OsCfgWriteProfileString(strFile.c_str(), c.szSection, c.szKey, c.szValue), OS_STS_SUCCESS);
            EXPECT_EQ(OsCfgFlushProfile(strFile.c_str()), OS_STS_SUCCESS);
#ifdef _WIN32
            // On Windows, a row that rewrites everything skips only the byte comparison; its reads
            // still run.
            if (!c.bRewritesAll)
#endif
            {
                EXPECT_EQ(vrntest::ReadFile(pathNative), c.szAfter);
            }
        }
        for (const Read &read : c.aread)
        {
            if (!read.szSection && !read.szKey && !read.szValue)
                break;
            SCOPED_TRACE(std::string(read.szSection ? read.szSection : "(all)") + "/" +
                         (read.szKey ? read.szKey : "(all)"));
            char szBuffer[64] = "junk";
            if (!read.szKey)
            {
                // The listing ends each name with a NUL, and the returned count covers those NULs,
                // so a single key k becomes "k|" after the replace.
                size_t sizetList = OsPlatReadProfileString(strFile.c_str(), read.szSection, nullptr, "", szBuffer,
                                                           sizeof(szBuffer));
                std::string strList(szBuffer, sizetList);
                std::replace(strList.begin(), strList.end(), '\0', '|');
                EXPECT_EQ(strList, read.szValue);
                continue;
            }
            EOSSTS eossts = OsCfgReadProfileString(strFile.c_str(), read.szSection, read.szKey, szBuffer,
                                                   sizeof(szBuffer));
            // A read must succeed exactly when the row gives a value, and must leave empty text on
            // failure.
            EXPECT_EQ(eossts, read.szValue ? OS_STS_SUCCESS : OS_STS_FAILURE);
            EXPECT_STREQ(szBuffer, read.szValue ? read.szValue : "");
        }
    }
}

// ---- Registry ----

TEST(CfgRegistry, RejectsBadArguments)
{
    // Every bad input here gives OS_STS_BADARG, including an out-of-range enum value and a key
    // that does not exist.
    vrntest::LogCapture logcapture;
    char szBuffer[16];
    EXPECT_EQ(OsCfgReadRegistry(OS_CFGREGISTRY_CURRENTUSER, nullptr, szBuffer, sizeof(szBuffer)), OS_STS_BADARG);
    EXPECT_EQ(OsCfgReadRegistry(OS_CFGREGISTRY_CURRENTUSER, "Software", nullptr, 16), OS_STS_BADARG);
    EXPECT_EQ(OsCfgReadRegistry(static_cast<EOSCFGREGISTRY>(3), "Software", szBuffer, sizeof(szBuffer)),
              OS_STS_BADARG);
    // Forward slashes work as separators too; the logged sub-key shows them turned into
    // backslashes.
    EXPECT_EQ(OsCfgReadRegistry(OS_CFGREGISTRY_LOCALMACHINE, "NoSuchVrnKey/Sub/Value", szBuffer, sizeof(szBuffer)),
              OS_STS_BADARG);
    // The last separator splits the sub-key from the value name.
    EXPECT_TRUE(logcapture.Contains("RegOpenKeyEx failed...2 <NoSuchVrnKey\\Sub>")) << logcapture.Text();
}

TEST(CfgRegistry, ProcessorSpeedIsAPlausibleDword)
{
    // The second element is a sentinel: only the size of one element is passed, so a read that
    // wrote past four bytes would change it.
    uint32_t aulMHz[2] = {0, 0xdeadbeef};
    EOSSTS eossts = OsCfgReadRegistry(OS_CFGREGISTRY_LOCALMACHINE,
                                      "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0\\~MHz", aulMHz,
                                      sizeof(aulMHz[0]));
    // Machines whose kernel tells no speed answer "not found".
    if (eossts == OS_STS_SUCCESS)
    {
        EXPECT_GT(aulMHz[0], 0u);
        EXPECT_LT(aulMHz[0], 100000u);
        EXPECT_EQ(aulMHz[1], 0xdeadbeefu) << "wrote past the value";
        // Two bytes are too few for the value, and that is reported as a bad argument as well.
        uint16_t usTooSmall = 0;
        EXPECT_EQ(OsCfgReadRegistry(OS_CFGREGISTRY_LOCALMACHINE,
                                    "HARDWARE/DESCRIPTION/System/CentralProcessor/0/~MHz", &usTooSmall,
                                    sizeof(usTooSmall)),
                  OS_STS_BADARG);
    }
    else
    {
        EXPECT_EQ(eossts, OS_STS_BADARG);
    }
    // A value name that does not exist fails even with room for eight bytes.
    EXPECT_EQ(OsCfgReadRegistry(OS_CFGREGISTRY_LOCALMACHINE,
                                "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0\\NoSuchValue", aulMHz,
                                sizeof(aulMHz)),
              OS_STS_BADARG);
}

#ifdef _WIN32
TEST(CfgRegistry, ReadsValuesAndDefaultValues)
{
    const char szKey[] = "VrnTestCfg";
    // Deleted first so leftovers from an earlier run cannot change the reads, and deleted again at
    // the end.
    vrntest::DeleteUserRegistryKey(szKey);
    uint32_t ulSpeed = 1234;
    ASSERT_TRUE(vrntest::WriteUserRegistryValue("VrnTestCfg\\Sub", "Speed", REG_DWORD, &ulSpeed, sizeof(ulSpeed)));
    // Five bytes hold "dflt" and its terminator, written as the default value of the VrnTestCfg
    // key itself.
    ASSERT_TRUE(vrntest::WriteUserRegistryValue("VrnTestCfg", nullptr, REG_SZ, "dflt", 5));

    uint32_t ulRead = 0;
    EXPECT_EQ(OsCfgReadRegistry(OS_CFGREGISTRY_CURRENTUSER, "VrnTestCfg/Sub/Speed", &ulRead, sizeof(ulRead)),
              OS_STS_SUCCESS);
    EXPECT_EQ(ulRead, 1234u);

    // Without a separator the whole text is the key and its default value is read.
    char szText[16] = "";
    EXPECT_EQ(OsCfgReadRegistry(OS_CFGREGISTRY_CURRENTUSER, "VrnTestCfg", szText, sizeof(szText)), OS_STS_SUCCESS);
    EXPECT_STREQ(szText, "dflt");
    // A missing value and a missing sub-key both give OS_STS_BADARG.
    EXPECT_EQ(OsCfgReadRegistry(OS_CFGREGISTRY_CURRENTUSER, "VrnTestCfg\\Sub\\Missing", &ulRead, sizeof(ulRead)),
              OS_STS_BADARG);
    EXPECT_EQ(OsCfgReadRegistry(OS_CFGREGISTRY_CURRENTUSER, "VrnTestCfg\\Nokey\\Speed", &ulRead, sizeof(ulRead)),
              OS_STS_BADARG);
    vrntest::DeleteUserRegistryKey(szKey);
}
#else
TEST(CfgRegistry, OnlyTheProcessorKeyExists)
{
    // Outside Windows, only the processor speed path under the local machine is answered. The same
    // path under the current user, other paths, the bare "Software" and processor 99999 are all
    // refused.
    char szBuffer[16];
    EXPECT_EQ(OsCfgReadRegistry(OS_CFGREGISTRY_CURRENTUSER,
                                "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0\\~MHz", szBuffer,
                                sizeof(szBuffer)),
              OS_STS_BADARG);
    EXPECT_EQ(OsCfgReadRegistry(OS_CFGREGISTRY_LOCALMACHINE, "SOFTWARE/Microsoft/Windows/CurrentVersion/ProgramFilesDir",
                                szBuffer, sizeof(szBuffer)),
              OS_STS_BADARG);
    EXPECT_EQ(OsCfgReadRegistry(OS_CFGREGISTRY_LOCALMACHINE, "Software", szBuffer, sizeof(szBuffer)), OS_STS_BADARG);
    EXPECT_EQ(OsCfgReadRegistry(OS_CFGREGISTRY_LOCALMACHINE,
                                "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\99999\\~MHz", szBuffer,
                                sizeof(szBuffer)),
              OS_STS_BADARG);
}
#endif

// ---- Module handle ----

TEST(CfgModule, SetModuleTakesNullTheSentinelOrAHandle)
{
    // The sentinel selects the executable's own module, which is the handle
    // OsPlatGetExecutableModule gives.
    OsCfgSetModule(OSCFG_APPLICATION_PATH);
    OSHMODULE hmoduleExe = OsCfgGetModule();
    EXPECT_NE(hmoduleExe, nullptr);
    EXPECT_EQ(hmoduleExe, OsPlatGetExecutableModule());

    // A handle passed by pointer comes back from OsCfgGetModule unchanged.
    OSHMODULE hmoduleOther = reinterpret_cast<OSHMODULE>(0x1234);
    OsCfgSetModule(&hmoduleOther);
    EXPECT_EQ(OsCfgGetModule(), hmoduleOther);

    // Null clears the stored module.
    OsCfgSetModule(nullptr);
    EXPECT_EQ(OsCfgGetModule(), nullptr);

    // The executable's name, in the layer's form, whichever way it is asked for.
    char szByNull[OS_MAX_PATH], szByHandle[OS_MAX_PATH];
    // A null handle and the executable's handle must name the same file.
    ASSERT_EQ(OsPlatGetModuleFileName(nullptr, szByNull, sizeof(szByNull)), OS_STS_SUCCESS);
    ASSERT_EQ(OsPlatGetModuleFileName(hmoduleExe, szByHandle, sizeof(szByHandle)), OS_STS_SUCCESS);
    EXPECT_STREQ(szByNull, szByHandle);
    EXPECT_NE(strstr(szByNull, "test_coscfg"), nullptr) << szByNull;
    EXPECT_EQ(strchr(szByNull, '/'), nullptr) << szByNull;
    // Eight bytes are too few for the path. The result is OS_STS_NOFIT, yet the buffer still holds
    // seven characters and a terminator, unlike GetEnv, which leaves its buffer untouched on
    // NOFIT.
    char szCut[8];
    EXPECT_EQ(OsPlatGetModuleFileName(nullptr, szCut, sizeof(szCut)), OS_STS_NOFIT);
    EXPECT_EQ(strlen(szCut), sizeof(szCut) - 1);
}

// ---- The program ----

namespace
{

// Runs the built homeprep with these arguments and gives its exit status, -1 when it
// could not be run.
int RunHomeprep(const std::vector<std::string> &a_vecArgs)
{
    std::string strPath = VRN_HOMEPREP;
#ifdef _WIN32
    // The build path is the host's, seen from Windows through the drive of the root.
    for (char &ch : strPath)
        if (ch == '/')
            ch = '\\';
    // For example, "/b/homeprep" becomes "\b\homeprep" and then "Z:\b\homeprep"; a path that
    // already starts with a drive letter is left alone.
    if (!strPath.empty() && strPath[0] == '\\')
        strPath.insert(0, "Z:");
    // Each argument is wrapped in double quotes, so empty ones and ones with blanks arrive as
    // single arguments.
    std::string strCommand = "\"" + strPath + "\"";
    for (const std::string &strArg : a_vecArgs)
        strCommand += " \"" + strArg + "\"";
    // CreateProcessA takes the command line as a non-const buffer, so it gets a writable NUL-ended
    // copy.
    std::vector<char> vecCommand(strCommand.begin(), strCommand.end());
    vecCommand.push_back(0);
    STARTUPINFOA startupinfo = {};
    startupinfo.cb = sizeof(startupinfo);
    PROCESS_INFORMATION processinformation = {};
    // The environment argument is null, so the child inherits this process's environment,
    // including the variables the test set.
    if (!CreateProcessA(nullptr, vecCommand.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startupinfo,
                        &processinformation))
        return -1;
    // The wait has no limit, so a child that never ends hangs the test.
    WaitForSingleObject(processinformation.hProcess, INFINITE);
    DWORD dwExit = 0;
    GetExitCodeProcess(processinformation.hProcess, &dwExit);
    CloseHandle(processinformation.hThread);
    CloseHandle(processinformation.hProcess);
    return static_cast<int>(dwExit);
#else
    // argv[0] is the path itself, and the list ends with a null pointer as posix_spawn requires.
    std::vector<char *> vecArgv;
    vecArgv.push_back(const_cast<char *>(strPath.c_str()));
    for (const std::string &strArg : a_vecArgs)
        vecArgv.push_back(const_cast<char *>(strArg.c_str()));
    vecArgv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, strPath.c_str(), nullptr, nullptr, vecArgv.data(), environ) != 0)
        return -1;
    int iStatus = 0;
    // A child killed by a signal, or a failed wait, counts as not run and gives -1.
    if (waitpid(pid, &iStatus, 0) != pid || !WIFEXITED(iStatus))
        return -1;
    return WEXITSTATUS(iStatus);
#endif
}

} // namespace

TEST(Homeprep, ExitsWithZeroWhateverTheArguments)
{
    vrntest::TempDir tempdir;
    vrntest::EnvGuard env;
    // VRN_SYSROOT and VRN_DEBUGDIR point into the temporary folder and VRN_COMPANYNAMESHORT is
    // removed; the child inherits these through the environment.
    env.Set("VRN_SYSROOT", tempdir.LayerPath().c_str());
    env.Set("VRN_DEBUGDIR", tempdir.LayerPath().c_str());
    env.Set("VRN_COMPANYNAMESHORT", nullptr);

    // The rows pass no argument, one argument, extra arguments, an empty argument and a
    // 300-character argument; every run must exit with 0.
    const std::vector<std::vector<std::string>> aCases = {
        {}, {"acme"}, {"acme", "ignored", "also ignored"}, {""}, {std::string(300, 'n')},
    };
    for (const auto &vecArgs : aCases)
    {
        SCOPED_TRACE(testing::Message() << vecArgs.size() << " argument(s)");
        EXPECT_EQ(RunHomeprep(vecArgs), 0);
    }
}
