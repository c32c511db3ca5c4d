// Directory layout, brand, dump and old-log housekeeping of the configuration.
#include "os_coscfg_impl.h"
#include "os_coscfg_names.h"
#include "os_cosfile.h"
#include "os_cosmem.h"
#include "os_cosstring.h"
#include "vrnlog.h"
#include "vrntest.h"

#include "vrnenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace
{

// Turns every forward slash into a backslash, so expected paths match the backslash-separated
// strings the configuration reports on every platform. For example, "/tmp/x/a" becomes "\tmp\x\a".
std::string Layer(const fs::path &a_path)
{
    std::string str = a_path.string();
    for (char &ch : str)
        if (ch == '/')
            ch = '\\';
    return str;
}

// A sandboxed machine: the shared folder and the system directory in a temporary folder.
class Layout : public ::testing::Test
{
protected:
    // Per-test temporary folder. On POSIX it is also the system root, so the whole shared tree
    // lands inside it.
    vrntest::TempDir m_tmp;
    // Environment changes made through this guard. The tests pass nullptr to leave a variable
    // unset; the root test further down expects an empty result after doing so.
    vrntest::EnvGuard m_env;
    // The folder under which the company tree is built: the machine's ProgramData on Windows,
    // var/lib inside the temporary folder elsewhere.
    fs::path m_pathShared;
    // Brand name unique to this test's temporary folder, so runs that share ProgramData never meet
    // each other's company folder.
    std::string m_strCompany;
    // The model directory name expected under the company folder. It differs between the two
    // platforms.
    std::string m_strModel;

    void SetUp() override
    {
        // Every variable that can redirect or rebrand the layout is cleared, so the host
        // environment cannot change the expected paths.
        for (const char *szName : {"VRN_USERDIR", "VRN_USERROOTDIRECTORY", "VRN_CSIDL", "VRN_FORCESETACCESS",
                                   "VRN_CONSTINI", "VRN_SHELLFOLDEROVERRIDE", "VRN_COMPANYNAMESHORT"})
            m_env.Set(szName, nullptr);
        // Built from the temporary folder's own name: a folder ".../abc" gives "layout_abc".
        m_strCompany = "layout_" + m_tmp.Path().filename().string();
#ifdef _WIN32
        char szShared[MAX_PATH] = "";
        ExpandEnvironmentStringsA("%ProgramData%", szShared, MAX_PATH);
        m_pathShared = szShared;
        m_strModel = "test_coscfg_dirs";
#else
        // With the system root here, every directory the configuration creates stays inside the
        // temporary folder.
        m_env.Set("VRN_SYSROOT", m_tmp.Path().string().c_str());
        m_pathShared = m_tmp.Path() / "var" / "lib";
        m_strModel = "homeprep"; // no ".exe": the owner's name
#endif
        // Set after the loop above cleared it, so each test starts with the unique brand.
        m_env.Set("VRN_COMPANYNAMESHORT", m_strCompany.c_str());
    }

    void TearDown() override
    {
        std::error_code ec;
        // On Windows the company folder lies outside the temporary folder, so it is removed here.
        // The error_code overload keeps a missing folder from throwing.
        fs::remove_all(m_pathShared / m_strCompany, ec);
    }

    // Copies the value into a std::string so EXPECT_EQ compares text, not pointers.
    std::string Tag(COsCfg &a_oscfg, unsigned a_uTag) { return a_oscfg.Get(OS_CFGSECTION_MAIN, a_uTag); }
};

TEST_F(Layout, SharedFolderGivesTheWholeLayout)
{
    // With no overrides, the whole tree derives from the shared folder: company/model as user
    // root, company/common, root/common, and root/homeprep as both user and log directory, with
    // tmp and the ini file below it.
    COsCfg oscfg("homeprep", nullptr, "");
    fs::path pathCompany = m_pathShared / m_strCompany;
    std::string strRoot = Layer(pathCompany / m_strModel);
    std::string strUser = strRoot + "\\homeprep";

    EXPECT_EQ(Tag(oscfg, OS_CFGTAG_MODELDIRECTORY), m_strModel);
    EXPECT_EQ(Tag(oscfg, OS_CFGTAG_USERROOTDIRECTORY), strRoot);
    EXPECT_EQ(Tag(oscfg, OS_CFGTAG_ROOTCOMMONDIRECTORY), Layer(pathCompany / "common"));
    EXPECT_EQ(Tag(oscfg, OS_CFGTAG_COMMONDIRECTORY), strRoot + "\\common");
    EXPECT_EQ(Tag(oscfg, OS_CFGTAG_USERDIRECTORY), strUser);
    EXPECT_EQ(Tag(oscfg, OS_CFGTAG_LOGDIRECTORY), strUser);
    EXPECT_EQ(Tag(oscfg, OS_CFGTAG_TMPDIRECTORY), strUser + "\\tmp");
    EXPECT_EQ(Tag(oscfg, OS_CFGTAG_CONST_INI), strUser + "\\homeprep.ini");
    EXPECT_EQ(Tag(oscfg, OS_CFGTAG_VRN_LOG), "");
    // Only the last component is compared, since the parent of the system directory is platform
    // specific. It must end in the brand name.
    std::string strSystem = Tag(oscfg, OS_CFGTAG_SYSTEMDIRECTORY);
    EXPECT_EQ(strSystem.substr(strSystem.rfind('\\')), "\\" + m_strCompany);

    // Construction must also create these four directories on disk, not just report them.
    for (const fs::path &path : {pathCompany, pathCompany / "common", pathCompany / m_strModel / "common",
                                 pathCompany / m_strModel / "homeprep"})
        EXPECT_TRUE(fs::is_directory(path)) << path;
}

TEST_F(Layout, BuiltInBrandUsesTheShortFolderNameForTheSystemDirectory)
{
    // A user directory four levels below the temporary folder. Its ancestors become the roots
    // checked further down.
    m_env.Set("VRN_USERDIR", Layer(m_tmp.Path() / "a" / "b" / "c" / "d").c_str());
    for (const char *szBrand : {"vrn_norvo", "VRN_Norvo"})
    {
        m_env.Set("VRN_COMPANYNAMESHORT", szBrand);
        COsCfg oscfg("homeprep", nullptr, "");
        std::string strSystem = Tag(oscfg, OS_CFGTAG_SYSTEMDIRECTORY);
        EXPECT_EQ(strSystem, "") << "a given user directory derives no system directory";
    }
    m_env.Set("VRN_COMPANYNAMESHORT", "VRN_Norvo");
    // Calling ResolveUserDirectories on a bare implementation, with only owner and brand filled
    // in, shows what it derives from the same four-level path.
    COsCfgImpl *poscfgimpl = new COsCfgImpl();
    SStrCpy(poscfgimpl->m_szOwnerName, sizeof(poscfgimpl->m_szOwnerName), "homeprep");
    SStrCpy(poscfgimpl->m_szCompanyShort, sizeof(poscfgimpl->m_szCompanyShort), "VRN_Norvo");
    poscfgimpl->ResolveUserDirectories(Layer(m_tmp.Path() / "a" / "b" / "c" / "d").c_str());
    std::string strSystem = poscfgimpl->m_szSystemDirectory;
    // The last five characters are "norvo" in lower case, although the brand was given as
    // "VRN_Norvo".
    EXPECT_EQ(strSystem.substr(strSystem.size() - 5), "norvo");
    // From tmp/a/b/c/d the user root is tmp\a with a trailing backslash, while the root common
    // folder is "common" directly under tmp.
    EXPECT_EQ(std::string(poscfgimpl->m_szUserRootDirectory), Layer(m_tmp.Path() / "a") + "\\");
    EXPECT_EQ(std::string(poscfgimpl->m_szRootCommonDirectory), Layer(m_tmp.Path()) + "\\common");
    delete poscfgimpl;
}

TEST_F(Layout, UserDirectoryFromTheEnvironmentCreatesNothing)
{
    std::string strUser = Layer(m_tmp.Path() / "given" / "user");
    m_env.Set("VRN_USERDIR", strUser.c_str());
    m_env.Set("VRN_USERROOTDIRECTORY", Layer(m_tmp.Path() / "root").c_str());
    COsCfg oscfg("homeprep", nullptr, "");
    EXPECT_EQ(Tag(oscfg, OS_CFGTAG_USERDIRECTORY), strUser);
    EXPECT_EQ(Tag(oscfg, OS_CFGTAG_USERROOTDIRECTORY), Layer(m_tmp.Path() / "root"));
    EXPECT_EQ(Tag(oscfg, OS_CFGTAG_ROOTCOMMONDIRECTORY), "");
    EXPECT_EQ(Tag(oscfg, OS_CFGTAG_SYSTEMDIRECTORY), "");
    // Reporting the given paths must create neither them nor the shared company tree.
    EXPECT_FALSE(fs::exists(m_tmp.Path() / "given"));
    EXPECT_FALSE(fs::exists(m_pathShared / m_strCompany));

    // With the root variable unset, the user root comes back empty rather than derived from the
    // user directory.
    m_env.Set("VRN_USERROOTDIRECTORY", nullptr);
    COsCfg oscfgNoRoot("homeprep", nullptr, "");
    EXPECT_EQ(Tag(oscfgNoRoot, OS_CFGTAG_USERROOTDIRECTORY), "");
}

TEST_F(Layout, BrandFromTheEnvironmentIsPublished)
{
    // The unique brand from SetUp is published under entries 268 and 269 and as the manufacturer.
    // Entry 270 keeps its default text.
    COsCfg oscfg("homeprep", nullptr, "");
    EXPECT_EQ(std::string(oscfg.Get(36, 268)), m_strCompany);
    EXPECT_EQ(std::string(oscfg.Get(36, 269)), m_strCompany);
    EXPECT_EQ(std::string(oscfg.Get(36, 270)), "Harwell Norvo Company");
    EXPECT_EQ(Tag(oscfg, OS_CFGTAG_MANUFACTURER), m_strCompany);

    // Empty text counts as unset: the built-in brand, whose texts stay the defaults.
    m_env.Set("VRN_COMPANYNAMESHORT", "");
    // A given user directory creates nothing, as the test above shows. So the built-in brand
    // leaves no folder in the shared location, where TearDown removes only the unique brand's
    // folder.
    m_env.Set("VRN_USERDIR", Layer(m_tmp.Path() / "u").c_str());
    COsCfg oscfgBuiltIn("homeprep", nullptr, "");
    EXPECT_EQ(std::string(oscfgBuiltIn.Get(36, 269)), "Norvo");
    EXPECT_EQ(Tag(oscfgBuiltIn, OS_CFGTAG_MANUFACTURER), "");
}

TEST(Brand, ResourceDocumentFillsTheBrandMembers)
{
    COsMem osmem(OS_MEMTYPE_GLOBALALLOC, 1); // the reader copies documents into its buffers
    // Each case starts from the short name "vrn_norvo" and lists what the four brand members must
    // hold afterwards.
    struct
    {
        const char *szDocument;
        const char *szCompanyShort;
        const char *szCompanyName;
        const char *szCopyright;
        const char *szProductFamily;
    } acases[] = {
        {"<b><companynameshort>acme</companynameshort><companyname>Acme Inc</companyname></b>", "acme", "Acme Inc", "",
         "Paperwise"},
        {"<b><copyright>(c) Acme</copyright></b>", "vrn_norvo", "", "(c) Acme", ""},
        {"<b x='1'><Companyname>no</Companyname><o><companyname>deep</companyname></o></b>", "vrn_norvo", "", "", ""},
        {"<b><copyright>one</copyright><copyright>two</copyright></b>", "vrn_norvo", "", "two", ""},
        {"<b></b>", "vrn_norvo", "", "", ""},
        {"<b><copyright>unclosed</b>", "vrn_norvo", "", "", ""},
    };
    // 260 characters need 261 bytes with the terminator, one more than the buffer holds.
    std::string strLong = "<b><companyname>" + std::string(260, 'n') + "</companyname><copyright>c</copyright></b>";
    // The cases fix the reader's rules. Tag names match case-sensitively ("Companyname" is
    // ignored), and only direct children of the root count ("deep" is ignored). A repeated tag
    // keeps its last text ("two"). An unclosed child makes the whole document change nothing. The
    // first case also expects the product family "Paperwise", although the document names none.
    for (const auto &c : acases)
    {
        std::unique_ptr<COsCfgImpl> poscfgimpl(new COsCfgImpl());
        // Preset before each document so a case can tell whether the short name was replaced or
        // left alone.
        SStrCpy(poscfgimpl->m_szCompanyShort, OS_MAX_PATH, "vrn_norvo");
        poscfgimpl->ApplyBrandDocument(c.szDocument, static_cast<int32_t>(strlen(c.szDocument)));
        EXPECT_STREQ(poscfgimpl->m_szCompanyShort, c.szCompanyShort) << c.szDocument;
        EXPECT_STREQ(poscfgimpl->m_szCompanyName, c.szCompanyName) << c.szDocument;
        EXPECT_STREQ(poscfgimpl->m_szCopyright, c.szCopyright) << c.szDocument;
        EXPECT_STREQ(poscfgimpl->m_szProductFamily, c.szProductFamily) << c.szDocument;
        EXPECT_STREQ(poscfgimpl->Get(36, 270), c.szCopyright) << c.szDocument;
    }
    // A text that does not fit its 260-byte buffer is skipped; the next child still counts.
    std::unique_ptr<COsCfgImpl> poscfgimpl(new COsCfgImpl());
    poscfgimpl->ApplyBrandDocument(strLong.c_str(), static_cast<int32_t>(strLong.size()));
    EXPECT_STREQ(poscfgimpl->m_szCompanyName, "");
    EXPECT_STREQ(poscfgimpl->m_szCopyright, "c");
}

TEST_F(Layout, WindowsFolderMovesToDocumentsAndSettings)
{
    struct
    {
        // A second component of WINDOWS or WinNT is replaced by "Documents and Settings", keeping
        // the drive and the rest. Any other path stays unchanged.
        const char *szShell;
        const char *szExpected;
    } acases[] = {
        {"C:\\WINDOWS\\All Users\\Application Data", "C:\\Documents and Settings\\All Users\\Application Data"},
        {"D:\\WinNT\\Profiles\\x", "D:\\Documents and Settings\\Profiles\\x"},
        {"C:\\ProgramData", "C:\\ProgramData"},
    };
    for (const auto &c : acases)
    {
        std::unique_ptr<COsCfgImpl> poscfgimpl(new COsCfgImpl());
        SStrCpy(poscfgimpl->m_szUserDirectory, OS_MAX_PATH, c.szShell);
        poscfgimpl->MoveOffWindowsDirectory();
        EXPECT_EQ(std::string(poscfgimpl->m_szUserDirectory), c.szExpected) << c.szShell;
    }
}

TEST_F(Layout, DumpWritesEveryValueAndTheMembers)
{
    COsMem osmem(OS_MEMTYPE_GLOBALALLOC, 1); // formatted file writes use its buffers
    // A given user directory keeps this test out of the shared folder and fixes the
    // m_szUserDirectory line checked below.
    m_env.Set("VRN_USERDIR", Layer(m_tmp.Path() / "u").c_str());
    COsCfg oscfg("homeprep", nullptr, "");
    fs::path pathDir = m_tmp.Path() / "dump";
    ASSERT_EQ(oscfg.Dump(Layer(pathDir).c_str()), OS_STS_SUCCESS);
    std::string strText = vrntest::ReadFile(pathDir / "VrnOsCfg.txt");
    // The file starts with the main section's name, and every line ends in CR LF.
    EXPECT_EQ(strText.rfind("OS_CFGSECTION_MAIN\r\n", 0), 0u);
    // An unset tag prints as its hex number, 40 spaces of padding and an empty "<>".
    EXPECT_NE(strText.find(std::string("0x000005") + std::string(40, ' ') + " <>\r\n"), std::string::npos);
    EXPECT_NE(strText.find("OS_CFGTAG_DEBUG_LEVEL"), std::string::npos);
    EXPECT_NE(strText.find("\r\nOS_CFGSECTION_SUPPORTEDSIZES\r\nN00"), std::string::npos);
    EXPECT_NE(strText.find("\r\n0x000024\r\nOS_CFGTAG_SCANNERFAMILY"), std::string::npos);
    EXPECT_NE(strText.find("m_szUserDirectory         = <" + Layer(m_tmp.Path() / "u") + ">\r\n"),
              std::string::npos);
    EXPECT_NE(strText.rfind("\r\nm_szSimulatorFilename     = <"), std::string::npos);
    EXPECT_EQ(strText.substr(strText.size() - 3), ">\r\n");
    // 1 + 172, 5 x (2 + 51), 27 x (2 + 43), 1 + 24 lines.
    size_t sizetLines = 0;
    for (size_t pos = 0; (pos = strText.find("\r\n", pos)) != std::string::npos; pos += 2)
        ++sizetLines;
    // The breakdown above totals 173 + 265 + 1215 + 25 = 1678 line ends. Adding a tag, section or
    // member changes this count.
    EXPECT_EQ(sizetLines, 173u + 5 * 53 + 27 * 45 + 25);

    // A second, shorter dump leaves nothing of the first behind it.
    std::string strLong(600, 'x'); // the table keeps the pointer, not a copy
    oscfg.Set(OS_CFGSECTION_MAIN, 5, strLong.c_str());
    ASSERT_EQ(oscfg.Dump(Layer(pathDir).c_str()), OS_STS_SUCCESS);
    std::string strLongDump = vrntest::ReadFile(pathDir / "VrnOsCfg.txt");
    // Unsetting tag 5 restores the first state, so the third dump must equal the first byte for
    // byte. Any tail left from the longer file would break the comparison.
    oscfg.Set(OS_CFGSECTION_MAIN, 5, nullptr);
    ASSERT_EQ(oscfg.Dump(Layer(pathDir).c_str()), OS_STS_SUCCESS);
    EXPECT_EQ(vrntest::ReadFile(pathDir / "VrnOsCfg.txt"), strText);
    EXPECT_GT(strLongDump.size(), strText.size());
}

TEST_F(Layout, DumpIntoAFileNameFailsWithReports)
{
    m_env.Set("VRN_USERDIR", Layer(m_tmp.Path() / "u").c_str());
    COsCfg oscfg("homeprep", nullptr, "");
    // A regular file takes the place of the dump directory.
    std::ofstream(m_tmp.Path() / "plain") << "x";
    // Capture starts before Dump so its error report is recorded.
    vrntest::LogCapture logcapture;
    EXPECT_EQ(oscfg.Dump(Layer(m_tmp.Path() / "plain").c_str()), OS_STS_CANNOTMAKE);
    EXPECT_TRUE(logcapture.Contains("Error creating...<"));
}

// ---- Old log directories ----

class OldLogs : public ::testing::Test
{
protected:
    // The user directory. Every old and current log directory is created directly in it.
    vrntest::TempDir m_tmp;
    std::unique_ptr<COsCfgImpl> m_poscfgimpl{new COsCfgImpl()};
    std::string m_strUser;

    void SetUp() override
    {
        // The trailing backslash lets log directory names be appended straight to the user
        // directory.
        m_strUser = Layer(m_tmp.Path()) + "\\";
        SStrCpy(m_poscfgimpl->m_szUserDirectory, OS_MAX_PATH, m_strUser.c_str());
        SStrCpy(m_poscfgimpl->m_szOwnerName, 128, "vrn");
        // A 2099 timestamp makes the current directory sort after every "log.2024..." one made by
        // MakeOld.
        SStrCpy(m_poscfgimpl->m_szLogTimeStamp, OS_MAX_PATH, "20991231235959999");
        SStrCpy(m_poscfgimpl->m_szLogDirectory, OS_MAX_PATH, (m_strUser + "log.20991231235959999").c_str());
        m_poscfgimpl->Set(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY, m_poscfgimpl->m_szLogDirectory);
        m_poscfgimpl->Set(OS_CFGSECTION_MAIN, OS_CFGTAG_DEBUG_LEVEL, "0");
    }

    void MakeOld(int a_iCount)
    {
        for (int ii = 0; ii < a_iCount; ++ii)
        {
            char szName[32];
            // The name is "log.2024" plus the index in 13 zero-padded digits: 5 gives
            // "log.20240000000000005". Every name has 21 characters, so name order equals index
            // order.
            SStrPrintf(szName, sizeof(szName), "log.2024%013d", ii);
            // Each old directory holds a nested file, so purging must delete whole non-empty
            // trees.
            fs::create_directories(m_tmp.Path() / szName / "sub");
            std::ofstream(m_tmp.Path() / szName / "sub" / "a.log") << "x";
        }
    }

    std::vector<std::string> Remaining()
    {
        std::vector<std::string> v;
        for (const auto &entry : fs::directory_iterator(m_tmp.Path()))
            if (entry.is_directory())
                v.push_back(entry.path().filename().string());
        // Sorted, the old names run by ascending index and the current "log.2099..." comes last.
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(OldLogs, KeepCountsDecideWhatStays)
{
    struct
    {
        const char *szKeep;
        const char *szDebug;
        size_t sizetKept;
    } acases[] = {{"3", "0", 3}, {"3", "1", 5}, {"0", "1", 0}, {"-1", "0", 8}};
    for (const auto &c : acases)
    {
        // Each case starts from an empty folder and a fresh implementation, so no earlier purge
        // affects it.
        for (const auto &entry : fs::directory_iterator(m_tmp.Path()))
            fs::remove_all(entry.path());
        MakeOld(8);
        std::unique_ptr<COsCfgImpl> poscfgimpl(new COsCfgImpl());
        SStrCpy(poscfgimpl->m_szUserDirectory, OS_MAX_PATH, m_strUser.c_str());
        SStrCpy(poscfgimpl->m_szLogTimeStamp, OS_MAX_PATH, "20991231235959999");
        poscfgimpl->Set(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY, m_poscfgimpl->m_szLogDirectory);
        poscfgimpl->Set(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGSTOSAVE, c.szKeep);
        poscfgimpl->Set(OS_CFGSECTION_MAIN, OS_CFGTAG_DEBUG_LEVEL, c.szDebug);
        poscfgimpl->PurgeOldLogs();

        std::vector<std::string> v = Remaining();
        // Plus one for the current log directory, which must survive every case.
        ASSERT_EQ(v.size(), c.sizetKept + 1) << c.szKeep << " " << c.szDebug;
        EXPECT_EQ(v.back(), "log.20991231235959999");
        // The purge leaves a ".loc" file named after the timestamp inside the current directory.
        EXPECT_TRUE(fs::exists(m_tmp.Path() / "log.20991231235959999" / "20991231235959999.loc"));
        // The newest are the ones kept.
        for (size_t ii = 0; ii < c.sizetKept; ++ii)
        {
            char szName[32];
            // The kept ones have the highest indices: keeping 3 of 8 leaves 5, 6 and 7.
            SStrPrintf(szName, sizeof(szName), "log.2024%013d", static_cast<int>(8 - c.sizetKept + ii));
            EXPECT_EQ(v[ii], szName);
        }
    }
}

TEST_F(OldLogs, OnlySixteenAreConsidered)
{
    // 17 old directories plus the current one; with keep 0, exactly one old directory survives.
    MakeOld(17);
    m_poscfgimpl->Set(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGSTOSAVE, "0");
    m_poscfgimpl->PurgeOldLogs();
    // One directory found is never a candidate: which one depends on the search order,
    // so only the count is fixed.
    EXPECT_EQ(Remaining().size(), 2u);
}

TEST_F(OldLogs, DirectoryLockedByAnotherProcessIsKept)
{
    MakeOld(2);
    // The lock file inside the oldest directory, named after that directory's own timestamp.
    std::string strLock = Layer(m_tmp.Path() / "log.20240000000000000" / "20240000000000000.loc");
    m_poscfgimpl->Set(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGSTOSAVE, "0");
#ifdef _WIN32
    // Byte-range locks are per handle: a second object stands for another process.
    COsFile osfile;
    ASSERT_EQ(osfile.Open(strLock.c_str(), OS_FILEOPEN_ALWAYS, OS_FILEACCESS_READWRITE, OS_FILESHARE_READ),
              OS_STS_SUCCESS);
    ASSERT_EQ(osfile.Lock(0, 1), OS_STS_SUCCESS);
    m_poscfgimpl->PurgeOldLogs();
    osfile.Close();
#else
    // The child reports on afdReady whether it holds the lock, then waits on afdDone until the
    // parent has purged.
    int afdReady[2], afdDone[2];
    ASSERT_EQ(pipe(afdReady), 0);
    ASSERT_EQ(pipe(afdDone), 0);
    pid_t pid = fork();
    if (pid == 0)
    {
        // The child closes its copy of the write end. Otherwise its read below would never see end
        // of file when the parent closes its own.
        close(afdDone[1]);
        COsFile osfile;
        bool bLocked = osfile.Open(strLock.c_str(), OS_FILEOPEN_ALWAYS, OS_FILEACCESS_READWRITE,
                                   OS_FILESHARE_READ) == OS_STS_SUCCESS &&
                       osfile.Lock(0, 1) == OS_STS_SUCCESS;
        char ch = bLocked ? '1' : '0';
        // Blocks until the parent closes afdDone[1]. The read then returns 0 and the child exits,
        // dropping the lock; _exit skips gtest's teardown in the forked copy.
        if (write(afdReady[1], &ch, 1) != 1 || read(afdDone[0], &ch, 1) < 0)
            _exit(1);
        _exit(0);
    }
    char ch = 0;
    ASSERT_EQ(read(afdReady[0], &ch, 1), 1);
    // Purging starts only once the child confirms it holds the lock.
    ASSERT_EQ(ch, '1');
    m_poscfgimpl->PurgeOldLogs();
    // Closing the last write end releases the child. Waiting for it ensures the lock is gone
    // before the fixture deletes the folder.
    close(afdDone[1]);
    waitpid(pid, nullptr, 0);
    for (int fd : {afdReady[0], afdReady[1], afdDone[0]})
        close(fd);
#endif
    // Only the unlocked old directory is removed; the locked one and the current one remain.
    EXPECT_EQ(Remaining(), (std::vector<std::string>{"log.20240000000000000", "log.20991231235959999"}));
}

} // namespace
