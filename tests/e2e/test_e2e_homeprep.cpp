// homeprep as a new user would run it: a real process, a real (sandboxed) file system.
#include "os_cosmem.h"
#include "os_cosresource.h"
#include "vrntest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#else
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace
{

struct RunResult
{
    int iExit = -1;
    std::string strStderr;
};

using EnvMap = std::map<std::string, std::string>;

// homeprep lies two folders above this test.
fs::path HomeprepPath()
{
#ifdef _WIN32
    char szSelf[MAX_PATH];
    GetModuleFileNameA(nullptr, szSelf, MAX_PATH);
    return fs::path(szSelf).parent_path().parent_path().parent_path() / "homeprep.exe";
#else
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path() / "homeprep";
#endif
}

#ifdef _WIN32
RunResult RunProcess(const std::vector<std::string> &a_vArgs, const EnvMap &a_env, const fs::path &a_pathStderr,
                     const fs::path &a_pathProgram)
{
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE hErr = CreateFileA(a_pathStderr.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string strCommand = "\"" + a_pathProgram.string() + "\"";
    for (const std::string &str : a_vArgs)
        strCommand += " \"" + str + "\"";

    // The environment of this process with the overrides; an empty value removes.
    std::map<std::string, std::string> env;
    LPCH pchEnv = GetEnvironmentStringsA();
    for (const char *sz = pchEnv; *sz; sz += strlen(sz) + 1)
    {
        const char *szEq = strchr(sz + 1, '=');
        if (szEq)
            env[std::string(sz, szEq)] = szEq + 1;
    }
    FreeEnvironmentStringsA(pchEnv);
    for (const auto &kv : a_env)
        env[kv.first] = kv.second;
    std::string strBlock;
    for (const auto &kv : env)
        strBlock += kv.first + "=" + kv.second + '\0';
    strBlock += '\0';

    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = hErr;
    PROCESS_INFORMATION pi = {};
    RunResult result;
    std::vector<char> vCommand(strCommand.begin(), strCommand.end());
    vCommand.push_back(0);
    if (CreateProcessA(nullptr, vCommand.data(), nullptr, nullptr, TRUE, 0, strBlock.data(), nullptr, &si, &pi))
    {
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD dwExit = 0;
        GetExitCodeProcess(pi.hProcess, &dwExit);
        result.iExit = static_cast<int>(dwExit);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(hErr);
    result.strStderr = vrntest::ReadFile(a_pathStderr);
    return result;
}
#else
RunResult RunProcess(const std::vector<std::string> &a_vArgs, const EnvMap &a_env, const fs::path &a_pathStderr,
                     const fs::path &a_pathProgram)
{
    pid_t pid = fork();
    if (pid == 0)
    {
        int fd = open(a_pathStderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        for (const auto &kv : a_env)
            kv.second.empty() ? unsetenv(kv.first.c_str()) : setenv(kv.first.c_str(), kv.second.c_str(), 1);
        std::string strPath = a_pathProgram.string();
        std::vector<char *> vArgv{const_cast<char *>(strPath.c_str())};
        for (const std::string &str : a_vArgs)
            vArgv.push_back(const_cast<char *>(str.c_str()));
        vArgv.push_back(nullptr);
        execv(strPath.c_str(), vArgv.data());
        _exit(127);
    }
    RunResult result;
    int iStatus = 0;
    waitpid(pid, &iStatus, 0);
    result.iExit = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
    result.strStderr = vrntest::ReadFile(a_pathStderr);
    return result;
}
#endif

// The two start-up reports, exactly in the echo format, and nothing else.
void ExpectStartupEcho(const std::string &a_strStderr)
{
    std::regex re("<\\.\\\\os_coscfg\\.cpp> <[0-9]+> <unrecognized m_eoscfgentity\\.\\.\\.%d>\r\n"
                  "<\\.\\\\os_coscfg\\.cpp> <[0-9]+> <Unrecognized entity\\.\\.\\.%d>\r\n");
    EXPECT_TRUE(std::regex_match(a_strStderr, re)) << a_strStderr;
}

// Per test: a sandbox holding the machine's shared folder, and the variables that
// must not leak in from the caller's environment.
class Homeprep : public ::testing::Test
{
protected:
    vrntest::TempDir m_tmp;
    EnvMap m_env{{"VRN_COMPANYNAMESHORT", ""}, {"VRN_USERDIR", ""},        {"VRN_USERROOTDIRECTORY", ""},
                 {"VRN_CSIDL", ""},            {"VRN_FORCESETACCESS", ""}, {"VRN_CONSTINI", ""},
                 {"VRN_DEBUG", ""},            {"VRN_DEBUGDIR", ""},       {"VRN_SHELLFOLDEROVERRIDE", ""}};
    fs::path m_pathShared;
    std::vector<fs::path> m_vCleanup;

    void SetUp() override
    {
#ifdef _WIN32
        char szShared[MAX_PATH] = "";
        ExpandEnvironmentStringsA("%ProgramData%", szShared, MAX_PATH);
        m_pathShared = szShared;
#else
        m_env["VRN_SYSROOT"] = m_tmp.Path().string();
        m_pathShared = m_tmp.Path() / "var" / "lib";
        fs::create_directories(m_pathShared);
#endif
    }

    void TearDown() override
    {
        std::error_code ec;
        for (const fs::path &path : m_vCleanup)
            fs::remove_all(path, ec);
    }

    // A company name of this test's own, so runs under Wine share no folder.
    std::string Company(const std::string &a_strBase)
    {
        std::string str = a_strBase + "_" + m_tmp.Path().filename().string();
        m_vCleanup.push_back(m_pathShared / str);
        return str;
    }

    RunResult RunHomeprep(const std::vector<std::string> &a_vArgs = {}, const fs::path &a_pathProgram = HomeprepPath())
    {
        return RunProcess(a_vArgs, m_env, m_tmp.Path() / "stderr.txt", a_pathProgram);
    }

    // What a run leaves behind: the company folder and its common folder only.
    void ExpectLayout(const fs::path &a_pathCompany)
    {
        EXPECT_TRUE(fs::is_directory(a_pathCompany));
        EXPECT_TRUE(fs::is_directory(a_pathCompany / "common"));
        std::vector<std::string> vNames;
        for (const auto &entry : fs::directory_iterator(a_pathCompany))
            vNames.push_back(entry.path().filename().string());
        EXPECT_EQ(vNames, std::vector<std::string>{"common"});
    }
};

#ifdef _WIN32
// An entry for Everyone granting read, write and execute, inherited by files and
// folders below. (Wine keeps access lists as mode bits, so only Everyone's rights
// come back from it; Windows also shows the entry for Users.)
bool IsOpenToAll(const fs::path &a_path)
{
    PACL pacl = nullptr;
    PSECURITY_DESCRIPTOR psd = nullptr;
    if (GetNamedSecurityInfoA(a_path.string().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &pacl, nullptr, &psd) != ERROR_SUCCESS)
        return false;
    const DWORD dwAll = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE;
    bool bFound = false;
    for (DWORD ii = 0; pacl && ii < pacl->AceCount; ++ii)
    {
        ACCESS_ALLOWED_ACE *pace = nullptr;
        if (!GetAce(pacl, ii, reinterpret_cast<void **>(&pace)) || pace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        char *szSid = nullptr;
        ConvertSidToStringSidA(&pace->SidStart, &szSid);
        bool bInherits = (pace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) ==
                         (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        bool bAll = (pace->Mask & dwAll) == dwAll || (pace->Mask & GENERIC_ALL);
        if (szSid && !strcmp(szSid, "S-1-1-0") && bInherits && bAll)
            bFound = true;
        LocalFree(szSid);
    }
    LocalFree(psd);
    return bFound;
}

// Leaves only the local system's entry on the folder.
bool CloseToOthers(const fs::path &a_path)
{
    PSID psid = nullptr;
    if (!ConvertStringSidToSidA("S-1-5-18", &psid))
        return false;
    EXPLICIT_ACCESS_A ea = {};
    ea.grfAccessPermissions = GENERIC_ALL;
    ea.grfAccessMode = SET_ACCESS;
    ea.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    ea.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    ea.Trustee.TrusteeType = TRUSTEE_IS_USER;
    ea.Trustee.ptstrName = static_cast<LPSTR>(psid);
    PACL pacl = nullptr;
    bool bDone = SetEntriesInAclA(1, &ea, nullptr, &pacl) == ERROR_SUCCESS &&
                 SetNamedSecurityInfoA(const_cast<char *>(a_path.string().c_str()), SE_FILE_OBJECT,
                                       DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, pacl, nullptr) == ERROR_SUCCESS;
    LocalFree(pacl);
    LocalFree(psid);
    return bDone;
}
#else
std::string AclText(const fs::path &a_path, acl_type_t a_type)
{
    acl_t acl = acl_get_file(a_path.c_str(), a_type);
    if (!acl)
        return "";
    char *szText = acl_to_text(acl, nullptr);
    std::string str = szText ? szText : "";
    acl_free(szText);
    acl_free(acl);
    return str;
}

bool IsOpenToAll(const fs::path &a_path)
{
    std::string strAccess = AclText(a_path, ACL_TYPE_ACCESS);
    std::string strDefault = AclText(a_path, ACL_TYPE_DEFAULT);
    for (const std::string &str : {strAccess, strDefault})
        if (str.find("user::rwx") == std::string::npos || str.find("group::rwx") == std::string::npos ||
            str.find("other::rwx") == std::string::npos || str.find("mask::rwx") == std::string::npos)
            return false;
    return true;
}

// Runs a_fn in a child process as the given user; true when it returned true.
template <typename Fn> bool AsUser(uid_t a_uid, Fn a_fn)
{
    pid_t pid = fork();
    if (pid == 0)
    {
        if (setgid(a_uid) != 0 || setuid(a_uid) != 0)
            _exit(2);
        _exit(a_fn() ? 0 : 1);
    }
    int iStatus = 0;
    waitpid(pid, &iStatus, 0);
    return WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0;
}
#endif

TEST_F(Homeprep, NoArgumentPreparesTheBuiltInCompanyFolder)
{
#ifdef _WIN32
    // The built-in brand's folder is shared by every run in the prefix.
    m_vCleanup.push_back(m_pathShared / "vrn_norvo");
#endif
    RunResult result = RunHomeprep();
    EXPECT_EQ(result.iExit, 0);
    ExpectStartupEcho(result.strStderr);
    ExpectLayout(m_pathShared / "vrn_norvo");
    EXPECT_TRUE(IsOpenToAll(m_pathShared / "vrn_norvo"));
}

TEST_F(Homeprep, ArgumentNamesTheCompanyAndOnlyTheFirstCounts)
{
    std::string strCompany = Company("acme");
    RunResult result = RunHomeprep({strCompany, "ignored"});
    EXPECT_EQ(result.iExit, 0);
    ExpectStartupEcho(result.strStderr);
    ExpectLayout(m_pathShared / strCompany);
    EXPECT_FALSE(fs::exists(m_pathShared / "ignored"));
    EXPECT_TRUE(IsOpenToAll(m_pathShared / strCompany));
}

TEST_F(Homeprep, BrandResourceOfTheProgramNamesTheCompany)
{
    // A copy of the program carrying a brand of its own.
    std::string strCompany = Company("branded");
    fs::path pathProgram = m_tmp.Path() / "bin" / HomeprepPath().filename();
    fs::create_directories(pathProgram.parent_path());
    fs::copy_file(HomeprepPath(), pathProgram);
    std::string strBrand = "<brand><copyright>(c) Branded</copyright><companyname>Branded Inc</companyname>"
                           "<companynameshort>" + strCompany + "</companynameshort></brand>";
    std::string strLayer = pathProgram.string();
    for (char &ch : strLayer)
        if (ch == '/')
            ch = '\\';
    COsMem osmem(OS_MEMTYPE_GLOBALALLOC, 1); // the update reads the file into its buffers
    COsResource osresource;
    ASSERT_EQ(osresource.Update(strLayer.c_str(), "BRAND", OS_RESOURCETYPE_RCDATA,
                                static_cast<uint32_t>(strBrand.size()), strBrand.data(), 0),
              OS_STS_SUCCESS);

    RunResult result = RunHomeprep({}, pathProgram);
    EXPECT_EQ(result.iExit, 0);
    ExpectStartupEcho(result.strStderr);
    ExpectLayout(m_pathShared / strCompany);
}

TEST_F(Homeprep, UserDirectoryFromTheEnvironmentCreatesNothing)
{
    std::string strCompany = Company("given");
    m_env["VRN_USERDIR"] = (m_tmp.Path() / "given" / "user").string();
    RunResult result = RunHomeprep({strCompany});
    EXPECT_EQ(result.iExit, 0);
    ExpectStartupEcho(result.strStderr);
    EXPECT_FALSE(fs::exists(m_pathShared / strCompany));
    EXPECT_FALSE(fs::exists(m_tmp.Path() / "given"));
}

TEST_F(Homeprep, SecondRunKeepsTheFolderAndForcedAccessOpensItAgain)
{
    std::string strCompany = Company("again");
    fs::path pathCompany = m_pathShared / strCompany;
    ASSERT_EQ(RunHomeprep({strCompany}).iExit, 0);
    std::ofstream(pathCompany / "common" / "keep.txt") << "kept";

    // An existing folder is left as it is unless access is forced.
#ifdef _WIN32
    ASSERT_TRUE(CloseToOthers(pathCompany));
#else
    ASSERT_EQ(acl_delete_def_file(pathCompany.c_str()), 0);
    ASSERT_EQ(chmod(pathCompany.c_str(), 0700), 0);
#endif
    RunResult result = RunHomeprep({strCompany});
    EXPECT_EQ(result.iExit, 0);
    ExpectStartupEcho(result.strStderr);
    ExpectLayout(pathCompany);
    EXPECT_EQ(vrntest::ReadFile(pathCompany / "common" / "keep.txt"), "kept");
    EXPECT_FALSE(IsOpenToAll(pathCompany));

    m_env["VRN_FORCESETACCESS"] = "1";
    result = RunHomeprep({strCompany});
    EXPECT_EQ(result.iExit, 0);
    ExpectStartupEcho(result.strStderr);
    EXPECT_TRUE(IsOpenToAll(pathCompany));
}

#ifndef _WIN32
TEST_F(Homeprep, WhatAnotherUserCreatesBelowIsWritableByAll)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as other users";
    std::string strCompany = Company("shared");
    ASSERT_EQ(RunHomeprep({strCompany}).iExit, 0);
    fs::path pathFile = m_pathShared / strCompany / "common" / "by-nobody.txt";
    EXPECT_TRUE(AsUser(65534, [&] {
        int fd = open(pathFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        return fd >= 0 && close(fd) == 0;
    }));
    EXPECT_TRUE(AsUser(65533, [&] {
        int fd = open(pathFile.c_str(), O_WRONLY | O_APPEND);
        return fd >= 0 && write(fd, "x", 1) == 1 && close(fd) == 0;
    }));
}

TEST_F(Homeprep, PlantedLinksAndReadOnlyEntriesNeverReachOutside)
{
    std::string strCompany = Company("planted");
    fs::path pathOutside = m_tmp.Path() / "outside";
    fs::create_directories(pathOutside / "deep");
    std::ofstream(pathOutside / "precious.txt") << "precious";
    std::ofstream(pathOutside / "deep" / "data.txt") << "data";

    // The program's own tree, as another user could have left it.
    fs::path pathRoot = m_pathShared / strCompany / "homeprep";
    fs::create_directories(pathRoot / "homeprep" / "sub");
    fs::create_directory_symlink(pathOutside, pathRoot / "link-dir");
    fs::create_directory_symlink(pathOutside / "deep", pathRoot / "homeprep" / "sub" / "link-deep");
    fs::create_symlink(pathOutside / "precious.txt", pathRoot / "homeprep" / "link-file");
    std::ofstream(pathRoot / "homeprep" / "sub" / "ro.txt") << "ro";
    fs::permissions(pathRoot / "homeprep" / "sub" / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
    fs::permissions(pathRoot / "homeprep" / "sub", fs::perms::owner_read | fs::perms::owner_exec);

    RunResult result = RunHomeprep({strCompany});
    EXPECT_EQ(result.iExit, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(pathRoot)));
    ExpectLayout(m_pathShared / strCompany);
    EXPECT_EQ(vrntest::ReadFile(pathOutside / "precious.txt"), "precious");
    EXPECT_EQ(vrntest::ReadFile(pathOutside / "deep" / "data.txt"), "data");
    std::vector<fs::path> vOutside;
    for (const auto &entry : fs::recursive_directory_iterator(pathOutside))
        vOutside.push_back(entry.path());
    EXPECT_EQ(vOutside.size(), 3u);
}

TEST_F(Homeprep, UserRootThatIsALinkLeavesItsTargetUntouched)
{
    std::string strCompany = Company("linked");
    fs::path pathOutside = m_tmp.Path() / "outside";
    fs::create_directories(pathOutside);
    std::ofstream(pathOutside / "precious.txt") << "precious";
    fs::create_directories(m_pathShared / strCompany);
    fs::create_directory_symlink(pathOutside, m_pathShared / strCompany / "homeprep");

    RunResult result = RunHomeprep({strCompany});
    EXPECT_EQ(result.iExit, 0);
    // The link is refused as a directory to remove; nothing is made or removed through it.
    EXPECT_TRUE(fs::is_symlink(m_pathShared / strCompany / "homeprep"));
    std::vector<std::string> vNames;
    for (const auto &entry : fs::directory_iterator(pathOutside))
        vNames.push_back(entry.path().filename().string());
    EXPECT_EQ(vNames, std::vector<std::string>{"precious.txt"});
    EXPECT_EQ(vrntest::ReadFile(pathOutside / "precious.txt"), "precious");
}
#endif

} // namespace
