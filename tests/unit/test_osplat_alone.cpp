// The platform seam linked alone, every object of it: it must need nothing from the
// layers above. A few round trips show the linked seam works by itself.
#include "osplat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace
{

// The layer's form of a path: backslash separators.
std::string LayerPath(const std::filesystem::path &a_path)
{
    // Each forward slash becomes a backslash and backslashes already there stay, so the result is
    // the same whichever separator the platform's string() gives.
    std::string str = a_path.string();
    for (char &ch : str)
        if (ch == '/')
            ch = '\\';
    return str;
}

// Each test gets its own directory under the system temp directory, named with the calling
// thread's id and removed again in TearDown.
class PlatAlone : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Errors go to ec, so neither temp_directory_path nor remove_all throws; a failure
        // surfaces only through the assertion on create_directories.
        std::error_code ec;
        m_path = std::filesystem::temp_directory_path(ec) /
                 ("vrn_platalone_" + std::to_string(static_cast<unsigned long>(OsPlatThreadId())));
        // A leftover tree from an earlier run is cleared first, because create_directories returns
        // false for a directory that already exists.
        std::filesystem::remove_all(m_path, ec);
        ASSERT_TRUE(std::filesystem::create_directories(m_path, ec)) << m_path;
    }
    void TearDown() override
    {
        std::error_code ec;
        // Runs even when a test stopped early, so the tree goes away; errors are ignored.
        std::filesystem::remove_all(m_path, ec);
    }
    std::filesystem::path m_path;
};

TEST_F(PlatAlone, FilesAndDirectoriesRoundTrip)
{
    // The subdirectory is made through the layer, not std::filesystem, so OsPlatDirCreate is
    // exercised too.
    const std::string strDir = LayerPath(m_path / "sub");
    ASSERT_TRUE(OsPlatDirCreate(strDir.c_str()));
    const std::string strFile = strDir + "\\a.txt";

    OSPLATFILE hfile = OS_PLATFILE_INVALID;
    ASSERT_EQ(OsPlatFileOpen(strFile.c_str(), OS_FILEOPEN_CREATE, OS_FILEACCESS_READWRITE, OS_FILESHARE_NONE, &hfile),
              OS_STS_SUCCESS);
    uint32_t sizetDone = 0;
    ASSERT_TRUE(OsPlatFileWrite(hfile, "seam", 4, &sizetDone));
    EXPECT_EQ(sizetDone, 4u);
    // Starts at 99 so the check below shows that the seek really wrote the position.
    uint32_t sizetPosition = 99;
    ASSERT_TRUE(OsPlatFileSeek(hfile, 0, OS_FILEPOINTER_BEGIN, &sizetPosition));
    EXPECT_EQ(sizetPosition, 0u);
    char achRead[8] = {};
    // Asks for 8 bytes from a 4-byte file; the string is built from the reported count, 4, not
    // from the buffer's size.
    ASSERT_TRUE(OsPlatFileRead(hfile, achRead, sizeof(achRead), &sizetDone));
    EXPECT_EQ(std::string(achRead, sizetDone), "seam");
    OsPlatFileClose(hfile);

    void *hfind = nullptr;
    OsPlatDirEntry entry;
    // Only a.txt matches the pattern, so the next call reports NOTFOUND instead of a second entry.
    ASSERT_EQ(OsPlatDirFindFirst((strDir + "\\*.txt").c_str(), &hfind, &entry), OS_STS_SUCCESS);
    EXPECT_STREQ(entry.szName, "a.txt");
    EXPECT_EQ(entry.sizetBytes, 4u);
    EXPECT_EQ(OsPlatDirFindNext(hfind, &entry), OS_STS_NOTFOUND);
    OsPlatDirFindClose(hfind);

    EXPECT_TRUE(OsPlatDirRemoveTree(strDir.c_str()));
    // The removal is checked through std::filesystem, not only through the layer's own return
    // value.
    EXPECT_FALSE(std::filesystem::exists(m_path / "sub"));
}

// A refused call leaves the system's own cause as the last error, for the caller's
// report: a missing entry is 2 on both platforms (ENOENT, ERROR_FILE_NOT_FOUND).
TEST_F(PlatAlone, FailedCallsKeepTheSystemsError)
{
    const std::string strMissing = LayerPath(m_path / "missing");
    const std::string strOther = LayerPath(m_path / "other");
    const struct
    {
        const char *szCall;
        // Every call takes both paths; the calls that need one path ignore the second.
        bool (*pfnCall)(const std::string &, const std::string &);
    } acase[] = {
        {"RemoveFile", [](const std::string &a, const std::string &) { return OsPlatDirRemoveFile(a.c_str()); }},
        {"Remove", [](const std::string &a, const std::string &) { return OsPlatDirRemove(a.c_str()); }},
        {"SetNormal", [](const std::string &a, const std::string &) { return OsPlatDirSetNormal(a.c_str()); }},
        {"Move", [](const std::string &a, const std::string &b) { return OsPlatDirMove(a.c_str(), b.c_str()); }},
        {"Copy", [](const std::string &a, const std::string &b) { return OsPlatDirCopy(a.c_str(), b.c_str()); }},
        {"SetCurrent", [](const std::string &a, const std::string &) { return OsPlatDirSetCurrent(a.c_str()); }},
    };
    for (const auto &c : acase)
    {
        // Cleared before each case, so a 2 left by the previous case cannot pass the check.
        OsPlatSetLastError(0);
        EXPECT_FALSE(c.pfnCall(strMissing, strOther)) << c.szCall;
        EXPECT_EQ(OsPlatGetLastError(), 2u) << c.szCall;
    }
}

TEST_F(PlatAlone, EnvironmentClockAndModule)
{
    ASSERT_EQ(OsPlatSetEnv("VRN_PLATALONE", "value"), OS_STS_SUCCESS);
    char szValue[16] = "";
    size_t sizetNeeded = 0;
    EXPECT_EQ(OsPlatGetEnv("VRN_PLATALONE", szValue, sizeof(szValue), &sizetNeeded), OS_STS_SUCCESS);
    EXPECT_STREQ(szValue, "value");
    // "value" needs 6 bytes with its terminator, so a 3-byte buffer gives NOFIT and a needed size
    // of 6.
    EXPECT_EQ(OsPlatGetEnv("VRN_PLATALONE", szValue, 3, &sizetNeeded), OS_STS_NOFIT);
    EXPECT_EQ(sizetNeeded, 6u);
    // A null value unsets the variable, so the lookup after it finds nothing.
    ASSERT_EQ(OsPlatSetEnv("VRN_PLATALONE", nullptr), OS_STS_SUCCESS);
    EXPECT_EQ(OsPlatGetEnv("VRN_PLATALONE", szValue, sizeof(szValue), &sizetNeeded), OS_STS_NOTFOUND);

    OsTimeRecord timerecord = {};
    OsPlatGetSystemTime(&timerecord);
    // Loose bounds: they only show that the fields were filled with a plausible date.
    EXPECT_GE(timerecord.wYear, 2020);
    EXPECT_GE(timerecord.wMonth, 1);
    EXPECT_LE(timerecord.wMonth, 12);

    // The executable's own file, read through the module calls the resource service uses.
    char szModule[OS_MAX_PATH] = "";
    // A null module stands for the running executable, whose path should name this test binary.
    ASSERT_EQ(OsPlatGetModuleFileName(nullptr, szModule, sizeof(szModule)), OS_STS_SUCCESS);
    EXPECT_NE(std::string(szModule).find("test_osplat_alone"), std::string::npos) << szModule;
    uint64_t ullSize = 0;
    ASSERT_TRUE(OsPlatResourceModuleSize(OsPlatGetExecutableModule(), &ullSize));
    char szNative[OS_MAX_PATH] = "";
    // The module path is in the layer's form, so it is converted before std::filesystem measures
    // the file.
    ASSERT_EQ(OsPlatToNativePath(szModule, szNative, sizeof(szNative)), OS_STS_SUCCESS);
    EXPECT_EQ(ullSize, std::filesystem::file_size(szNative));
    char achHead[2] = {};
    ASSERT_TRUE(OsPlatResourceModuleRead(OsPlatGetExecutableModule(), 0, achHead, sizeof(achHead)));
    // An ELF or a PE file.
    EXPECT_TRUE(memcmp(achHead, "\x7f" "E", 2) == 0 || memcmp(achHead, "MZ", 2) == 0);
}

} // namespace
