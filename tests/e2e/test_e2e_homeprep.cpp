// homeprep as a new user would run it: a real process, a real (sandboxed) file system.
#include "os_cosmem.h"
#include "os_cosresource.h"
#include "vrntest.h"

#include <gtest/gtest.h>

#include <algorithm>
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
#include <signal.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace
{

// The outcome of one run. iExit stays -1 when the process could not be started, was killed at the
// time limit, or on POSIX ended by a signal.
struct RunResult
{
    int iExit = -1;
    std::string strStderr;
    std::string strStdout;
};

// Standard output goes beside the file that receives standard error.
fs::path StdoutPath(const fs::path &a_pathStderr)
{
    return a_pathStderr.parent_path() / "stdout.txt";
}

using EnvMap = std::map<std::string, std::string>;

// homeprep lies two folders above this test.
fs::path HomeprepPath()
{
#ifdef _WIN32
    // The test executable's own path; three parent_path steps go from the file to its folder and
    // then two folders up, e.g. C:\b\tests\e2e\t.exe gives C:\b\homeprep.exe.
    char szSelf[MAX_PATH];
    GetModuleFileNameA(nullptr, szSelf, MAX_PATH);
    return fs::path(szSelf).parent_path().parent_path().parent_path() / "homeprep.exe";
#else
    // /proc/self/exe names the running test binary; the same three steps apply, e.g.
    // /b/tests/e2e/t gives /b/homeprep.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path() / "homeprep";
#endif
}

#ifdef _WIN32
RunResult RunProcess(const std::vector<std::string> &a_vArgs, const EnvMap &a_env, const fs::path &a_pathStderr,
                     const fs::path &a_pathProgram)
{
    // bInheritHandle is TRUE so both output files can pass to the child; CREATE_ALWAYS empties
    // them from any earlier run.
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE hErr = CreateFileA(a_pathStderr.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE hOut = CreateFileA(StdoutPath(a_pathStderr).string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Program and each argument are wrapped in double quotes so paths and names with spaces stay
    // one argument.
    std::string strCommand = "\"" + a_pathProgram.string() + "\"";
    for (const std::string &str : a_vArgs)
        strCommand += " \"" + str + "\"";

    // The environment of this process with the overrides; an empty value removes.
    std::map<std::string, std::string> env;
    LPCH pchEnv = GetEnvironmentStringsA();
    // The block is a run of NUL-terminated NAME=value strings ending with an empty one; the search
    // for '=' starts one character in, so a name that itself begins with '=' keeps it.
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
    // std::map walks its keys in ascending byte order, which gives the sorted block Windows
    // expects; each entry carries its own NUL.
    for (const auto &kv : env)
        strBlock += kv.first + "=" + kv.second + '\0';
    // The second NUL ends the whole block.
    strBlock += '\0';

    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = hOut;
    si.hStdError = hErr;
    PROCESS_INFORMATION pi = {};
    RunResult result;
    std::vector<char> vCommand(strCommand.begin(), strCommand.end());
    vCommand.push_back(0);
    // Handle inheritance is on so the child writes to hOut and hErr; strBlock becomes the child's
    // whole environment.
    if (CreateProcessA(nullptr, vCommand.data(), nullptr, nullptr, TRUE, 0, strBlock.data(), nullptr, &si, &pi))
    {
        DWORD dwExit = 0;
        // A run gets 60000 ms; a late one is failed, killed and waited for, and its exit code is
        // not read.
        if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0)
        {
            ADD_FAILURE() << "homeprep did not end within 60 s";
            TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, INFINITE);
        }
        else if (GetExitCodeProcess(pi.hProcess, &dwExit))
            result.iExit = static_cast<int>(dwExit);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(hErr);
    CloseHandle(hOut);
    result.strStderr = vrntest::ReadFile(a_pathStderr);
    result.strStdout = vrntest::ReadFile(StdoutPath(a_pathStderr));
    return result;
}
#else
RunResult RunProcess(const std::vector<std::string> &a_vArgs, const EnvMap &a_env, const fs::path &a_pathStderr,
                     const fs::path &a_pathProgram)
{
    pid_t pid = fork();
    if (pid == 0)
    {
        // In the child only: the files replace descriptors 2 and 1 before exec, so the program's
        // output lands in them while the parent's own streams stay as they were.
        int fd = open(a_pathStderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        int fdOut = open(StdoutPath(a_pathStderr).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fdOut, 1);
        // The environment is changed only in the forked child; an empty value unsets the variable,
        // any other sets it.
        for (const auto &kv : a_env)
            kv.second.empty() ? unsetenv(kv.first.c_str()) : setenv(kv.first.c_str(), kv.second.c_str(), 1);
        std::string strPath = a_pathProgram.string();
        // argv[0] is the program path itself; execv takes non-const char pointers, and the strings
        // live until the call.
        std::vector<char *> vArgv{const_cast<char *>(strPath.c_str())};
        for (const std::string &str : a_vArgs)
            vArgv.push_back(const_cast<char *>(str.c_str()));
        vArgv.push_back(nullptr);
        execv(strPath.c_str(), vArgv.data());
        // Reached only when execv fails; _exit ends the child without the parent's exit handlers
        // or its copied stream buffers, and 127 marks the failed start.
        _exit(127);
    }
    RunResult result;
    int iStatus = 0;
    // Bounded: a run that hangs fails the test instead of the whole suite.
    for (int iWait = 0; waitpid(pid, &iStatus, WNOHANG) == 0; ++iWait)
    {
        // 3000 polls of 10 ms each make the 30 s limit; a hung run is killed and then waited for
        // so no zombie is left.
        if (iWait == 3000)
        {
            ADD_FAILURE() << "homeprep did not end within 30 s";
            kill(pid, SIGKILL);
            waitpid(pid, &iStatus, 0);
            break;
        }
        usleep(10000);
    }
    // Only a normal exit yields a code; a run ended by a signal, the kill above included, reports
    // -1.
    result.iExit = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
    result.strStderr = vrntest::ReadFile(a_pathStderr);
    result.strStdout = vrntest::ReadFile(StdoutPath(a_pathStderr));
    return result;
}
#endif

// The two start-up reports, exactly in the echo format, and nothing else.
void ExpectStartupEcho(const std::string &a_strStderr)
{
    // regex_match must cover the whole of stderr, so any extra line fails; each line is the source
    // name, a number and the message with its literal %d, ending in CR LF.
    std::regex re("<\\.\\\\os_coscfg\\.cpp> <[0-9]+> <unrecognized m_eoscfgentity\\.\\.\\.%d>\r\n"
                  "<\\.\\\\os_coscfg\\.cpp> <[0-9]+> <Unrecognized entity\\.\\.\\.%d>\r\n");
    EXPECT_TRUE(std::regex_match(a_strStderr, re)) << a_strStderr;
}

// Declared ahead so the fixture's MachineSnapshot can call it; it is defined after the fixture.
std::string Snapshot(const fs::path &a_pathTop, bool a_bRecursive, const fs::path &a_pathLeaveOut);

// Per test: a sandbox holding the machine's shared folder, and the variables that
// must not leak in from the caller's environment.
class Homeprep : public ::testing::Test
{
protected:
    vrntest::TempDir m_tmp;
    // Every listed variable starts empty, which RunProcess on POSIX turns into unsetenv, so values
    // from the caller's shell cannot steer a run; tests overwrite single entries.
    EnvMap m_env{{"VRN_COMPANYNAMESHORT", ""}, {"VRN_USERDIR", ""},        {"VRN_USERROOTDIRECTORY", ""},
                 {"VRN_CSIDL", ""},            {"VRN_FORCESETACCESS", ""}, {"VRN_CONSTINI", ""},
                 {"VRN_DEBUG", ""},            {"VRN_DEBUGDIR", ""},       {"VRN_SHELLFOLDEROVERRIDE", ""}};
    fs::path m_pathShared;
    std::vector<fs::path> m_vCleanup;

    // On Windows the real %ProgramData% is used, hence the per-test suffix in Company and the
    // cleanup list; on POSIX VRN_SYSROOT points at the sandbox and company folders are expected
    // under its var/lib.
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
        // The error_code overload keeps a folder that cannot be removed from throwing out of
        // TearDown.
        std::error_code ec;
        for (const fs::path &path : m_vCleanup)
            fs::remove_all(path, ec);
    }

    // A company name of this test's own, so runs under Wine share no folder.
    std::string Company(const std::string &a_strBase)
    {
        // The sandbox folder's name is the suffix, e.g. base acme in folder tmpX gives acme_tmpX;
        // the path is queued for removal before any run creates it.
        std::string str = a_strBase + "_" + m_tmp.Path().filename().string();
        m_vCleanup.push_back(m_pathShared / str);
        return str;
    }

    RunResult RunHomeprep(const std::vector<std::string> &a_vArgs = {}, const fs::path &a_pathProgram = HomeprepPath())
    {
        return RunProcess(a_vArgs, m_env, m_tmp.Path() / "stderr.txt", a_pathProgram);
    }

    // A copy of the program under another name, optionally carrying a brand of its own.
    fs::path CopyOfProgram(const std::string &a_strName, const std::string &a_strBrandShort = "")
    {
        // Each copy gets its own numbered binN folder, so the same file name can be copied more
        // than once; the bin prefix also keeps copies out of Snapshot.
        fs::path pathProgram = m_tmp.Path() / ("bin" + std::to_string(++m_iCopies)) / a_strName;
        fs::create_directories(pathProgram.parent_path());
        fs::copy_file(HomeprepPath(), pathProgram);
        if (a_strBrandShort.empty())
            return pathProgram;
        std::string strBrand = "<brand><copyright>(c) Branded</copyright><companyname>Branded Inc</companyname>"
                               "<companynameshort>" + a_strBrandShort + "</companynameshort></brand>";
        std::string strLayer = pathProgram.string();
        for (char &ch : strLayer)
            if (ch == '/')
                ch = '\\';
        COsMem osmem(OS_MEMTYPE_GLOBALALLOC, 1); // the update reads the file into its buffers
        COsResource osresource;
        // The brand XML goes into the copy as an RCDATA resource named BRAND, carrying
        // a_strBrandShort as the short company name.
        EXPECT_EQ(osresource.Update(strLayer.c_str(), "BRAND", OS_RESOURCETYPE_RCDATA,
                                    static_cast<uint32_t>(strBrand.size()), strBrand.data(), 0),
                  OS_STS_SUCCESS);
        return pathProgram;
    }
    fs::path BrandedCopy(const std::string &a_strBrandShort)
    {
        return CopyOfProgram(HomeprepPath().filename().string(), a_strBrandShort);
    }
    int m_iCopies = 0;

    // A company folder of another program, with its data.
    std::string PlantOtherCompany()
    {
        // Its file lets tests check afterwards that nothing they provoked touched another
        // company's data.
        std::string strOther = Company("other");
        fs::create_directories(m_pathShared / strOther / "theirs");
        std::ofstream(m_pathShared / strOther / "theirs" / "data.txt") << "theirs";
        return strOther;
    }

    // What the machine holds where a run could reach: on POSIX the whole sandbox, under
    // Wine the shared folder and the top of the drive. Kinds, file contents, and on
    // POSIX modes and access lists; this test's own output files are left out.
    std::string MachineSnapshot(const fs::path &a_pathLeaveOut = fs::path())
    {
#ifdef _WIN32
        return Snapshot(m_pathShared, true, a_pathLeaveOut) + Snapshot("C:\\", false, a_pathLeaveOut);
#else
        return Snapshot(m_tmp.Path(), true, a_pathLeaveOut);
#endif
    }

    // What a run leaves behind: the company folder and its common folder only.
    void ExpectLayout(const fs::path &a_pathCompany)
    {
        EXPECT_TRUE(fs::is_directory(a_pathCompany));
        EXPECT_TRUE(fs::is_directory(a_pathCompany / "common"));
        // With only the common entry expected, the unspecified order of directory_iterator does
        // not matter.
        std::vector<std::string> vNames;
        for (const auto &entry : fs::directory_iterator(a_pathCompany))
            vNames.push_back(entry.path().filename().string());
        EXPECT_EQ(vNames, std::vector<std::string>{"common"});
    }
};

#ifndef _WIN32
std::string AclText(const fs::path &a_path, acl_type_t a_type);
#endif

std::string Snapshot(const fs::path &a_pathTop, bool a_bRecursive, const fs::path &a_pathLeaveOut)
{
    std::vector<fs::path> vPaths;
    std::error_code ec;
    if (a_bRecursive)
    {
        // Unreadable folders are skipped and errors go to ec, so the walk never throws; a walk
        // that cannot start yields the end iterator and an empty list.
        for (auto it = fs::recursive_directory_iterator(a_pathTop, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec))
        {
            // The test's copies of the program are no part of the machine.
            if (it->path().filename().string().rfind("bin", 0) == 0)
                it.disable_recursion_pending();
            vPaths.push_back(it->path());
        }
    }
    else
    {
        for (auto it = fs::directory_iterator(a_pathTop, ec); it != fs::directory_iterator(); it.increment(ec))
            vPaths.push_back(it->path());
    }
    // Sorting makes two snapshots comparable whatever order the file system lists entries in.
    std::sort(vPaths.begin(), vPaths.end());
    std::string strSnapshot;
    for (const fs::path &path : vPaths)
    {
        std::string strName = path.filename().string();
        // The test's own output, trace and program-copy entries change between runs and are left
        // out by name prefix.
        if (strName.rfind("stderr", 0) == 0 || strName.rfind("stdout", 0) == 0 || strName.rfind("trace", 0) == 0 ||
            strName.rfind("bin", 0) == 0)
            continue;
        // a_pathLeaveOut drops that path and everything below it, compared as a string prefix.
        if (!a_pathLeaveOut.empty() && path.string().rfind(a_pathLeaveOut.string(), 0) == 0)
            continue;
        strSnapshot += path.string();
        // symlink_status comes first so a link is recorded as such and never followed; file
        // contents are read only on the recursive walk.
        if (fs::is_symlink(fs::symlink_status(path, ec)))
            strSnapshot += " link";
        else if (fs::is_directory(path, ec))
            strSnapshot += " dir";
        else if (a_bRecursive)
            strSnapshot += " file " + vrntest::ReadFile(path);
#ifndef _WIN32
        struct stat st;
        // lstat reports the entry itself, not a link's target; the mode and both ACLs make any
        // change of rights show up as a difference.
        if (lstat(path.c_str(), &st) == 0)
            strSnapshot += " " + std::to_string(st.st_mode) + " " + AclText(path, ACL_TYPE_ACCESS) + " " +
                           AclText(path, ACL_TYPE_DEFAULT);
#endif
        strSnapshot += "\n";
    }
    return strSnapshot;
}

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
    // A null DACL ends the loop at once and gives false.
    for (DWORD ii = 0; pacl && ii < pacl->AceCount; ++ii)
    {
        ACCESS_ALLOWED_ACE *pace = nullptr;
        if (!GetAce(pacl, ii, reinterpret_cast<void **>(&pace)) || pace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        char *szSid = nullptr;
        ConvertSidToStringSidA(&pace->SidStart, &szSid);
        // S-1-1-0 is the well-known SID of Everyone; both inherit flags must be set so files and
        // folders below receive the entry.
        bool bInherits = (pace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) ==
                         (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        // Either all three generic file rights together or GENERIC_ALL counts as full access.
        bool bAll = (pace->Mask & dwAll) == dwAll || (pace->Mask & GENERIC_ALL);
        if (szSid && !strcmp(szSid, "S-1-1-0") && bInherits && bAll)
            bFound = true;
        LocalFree(szSid);
    }
    // pacl points into psd, so freeing psd releases both.
    LocalFree(psd);
    return bFound;
}

// Leaves only the local system's entry on the folder.
bool CloseToOthers(const fs::path &a_path)
{
    PSID psid = nullptr;
    // S-1-5-18 is the local system account.
    if (!ConvertStringSidToSidA("S-1-5-18", &psid))
        return false;
    EXPLICIT_ACCESS_A ea = {};
    ea.grfAccessPermissions = GENERIC_ALL;
    // SET_ACCESS with no old ACL builds an ACL of just this entry; the protected flag below keeps
    // the parent's entries from being inherited, so other users lose access.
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
    // A failed read gives an empty string, and an empty ACL converts to empty text as well.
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
    // Both the access ACL and the default ACL, which new entries below inherit, must grant rwx to
    // owner, group, others and the mask; a folder without a default ACL fails.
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
        // setgid comes first, since once setuid has dropped root it would no longer be allowed;
        // the group id reuses the user id number. A failed switch exits 2, which reads as false.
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
    // With no argument the built-in company folder vrn_norvo is expected, holding only common and
    // open to all.
    RunResult result = RunHomeprep();
    EXPECT_EQ(result.iExit, 0);
    ExpectStartupEcho(result.strStderr);
    ExpectLayout(m_pathShared / "vrn_norvo");
    EXPECT_TRUE(IsOpenToAll(m_pathShared / "vrn_norvo"));
}

TEST_F(Homeprep, HelpAndVersionPrintAndCreateNothing)
{
    struct Case
    {
        const char *szArg;
        const char *szFirstLine;
    };
    // Each option paired with the first line it must print; /? is an option on Windows only.
    std::vector<Case> vcase = {{"--help", "Usage: homeprep [COMPANY]"},
                               {"-h", "Usage: homeprep [COMPANY]"},
                               {"--version", "homeprep " VRN_VERSION}};
#ifdef _WIN32
    vcase.push_back({"/?", "Usage: homeprep [COMPANY]"});
#endif
    // Only the shared folder's top level is compared: an option run must create no company folder
    // there.
    std::string strBefore = Snapshot(m_pathShared, false, {});
    for (const Case &c : vcase)
    {
        SCOPED_TRACE(c.szArg);
        // Set, the company variable would be what a run without options creates.
        m_env["VRN_COMPANYNAMESHORT"] = Company("optioned");
        // acme follows the option to show that the option wins over a company name.
        RunResult result = RunHomeprep({c.szArg, "acme"});
        EXPECT_EQ(result.iExit, 0);
        EXPECT_EQ(result.strStderr, "");
        std::string strOut = result.strStdout;
        // CRs are stripped so Windows line ends compare equal.
        strOut.erase(std::remove(strOut.begin(), strOut.end(), '\r'), strOut.end());
        EXPECT_EQ(strOut.substr(0, strOut.find('\n')), c.szFirstLine) << strOut;
        EXPECT_EQ(Snapshot(m_pathShared, false, {}), strBefore);
    }
}

TEST_F(Homeprep, OnlyTheExactOptionWordsAreOptions)
{
    // Near misses are company names: refused as such, never taken for an option.
    for (const char *szArg : {"--HELP", "-help", "--versions", "-v"})
    {
        SCOPED_TRACE(szArg);
        // Each near miss becomes a company folder of that name, with stdout empty, and is queued
        // for removal afterwards.
        RunResult result = RunHomeprep({szArg});
        EXPECT_EQ(result.iExit, 0);
        EXPECT_EQ(result.strStdout, "");
        ExpectLayout(m_pathShared / szArg);
        m_vCleanup.push_back(m_pathShared / szArg);
    }
}

TEST_F(Homeprep, ArgumentNamesTheCompanyAndOnlyTheFirstCounts)
{
    std::string strCompany = Company("acme");
    // The second argument must not become a folder.
    RunResult result = RunHomeprep({strCompany, "ignored"});
    EXPECT_EQ(result.iExit, 0);
    ExpectStartupEcho(result.strStderr);
    ExpectLayout(m_pathShared / strCompany);
    EXPECT_FALSE(fs::exists(m_pathShared / "ignored"));
    EXPECT_TRUE(IsOpenToAll(m_pathShared / strCompany));
}

TEST_F(Homeprep, BrandResourceOfTheProgramNamesTheCompany)
{
    std::string strCompany = Company("branded");
    // The branded copy carries strCompany as its short name and gets no argument, so the brand
    // alone names the folder.
    RunResult result = RunHomeprep({}, BrandedCopy(strCompany));
    EXPECT_EQ(result.iExit, 0);
    ExpectStartupEcho(result.strStderr);
    ExpectLayout(m_pathShared / strCompany);
}

TEST_F(Homeprep, UserDirectoryFromTheEnvironmentCreatesNothing)
{
    std::string strCompany = Company("given");
    // With a user directory given from outside nothing is prepared: neither the company folder nor
    // the given path appears.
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
    // The first run creates the layout; keep.txt then shows that later runs leave existing content
    // alone.
    ASSERT_EQ(RunHomeprep({strCompany}).iExit, 0);
    std::ofstream(pathCompany / "common" / "keep.txt") << "kept";

    // An existing folder is left as it is unless access is forced.
#ifdef _WIN32
    ASSERT_TRUE(CloseToOthers(pathCompany));
#else
    // Removing the default ACL and setting 0700 closes the folder to others, so IsOpenToAll turns
    // false.
    ASSERT_EQ(acl_delete_def_file(pathCompany.c_str()), 0);
    ASSERT_EQ(chmod(pathCompany.c_str(), 0700), 0);
#endif
    RunResult result = RunHomeprep({strCompany});
    EXPECT_EQ(result.iExit, 0);
    ExpectStartupEcho(result.strStderr);
    ExpectLayout(pathCompany);
    EXPECT_EQ(vrntest::ReadFile(pathCompany / "common" / "keep.txt"), "kept");
    EXPECT_FALSE(IsOpenToAll(pathCompany));

    // With VRN_FORCESETACCESS set the same folder is opened to all again.
    m_env["VRN_FORCESETACCESS"] = "1";
    result = RunHomeprep({strCompany});
    EXPECT_EQ(result.iExit, 0);
    ExpectStartupEcho(result.strStderr);
    EXPECT_TRUE(IsOpenToAll(pathCompany));
}

#ifndef _WIN32
TEST_F(Homeprep, WhatAnotherUserCreatesBelowIsWritableByAll)
{
    // Only root may switch to other users in AsUser.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as other users";
    std::string strCompany = Company("shared");
    ASSERT_EQ(RunHomeprep({strCompany}).iExit, 0);
    fs::path pathFile = m_pathShared / strCompany / "common" / "by-nobody.txt";
    // User 65534 creates the file with O_EXCL, so it is new and owned by that user; user 65533
    // then appends to it, which needs write access granted beyond its owner.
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
    // A tree as another user could have left it: links out of the sandbox at three depths, a
    // read-only file, and a folder its owner may only read and enter.
    fs::create_directories(pathRoot / "homeprep" / "sub");
    fs::create_directory_symlink(pathOutside, pathRoot / "link-dir");
    fs::create_directory_symlink(pathOutside / "deep", pathRoot / "homeprep" / "sub" / "link-deep");
    fs::create_symlink(pathOutside / "precious.txt", pathRoot / "homeprep" / "link-file");
    std::ofstream(pathRoot / "homeprep" / "sub" / "ro.txt") << "ro";
    fs::permissions(pathRoot / "homeprep" / "sub" / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
    // With only read and execute for its owner, entries in sub cannot be removed until its mode is
    // changed.
    fs::permissions(pathRoot / "homeprep" / "sub", fs::perms::owner_read | fs::perms::owner_exec);

    RunResult result = RunHomeprep({strCompany});
    EXPECT_EQ(result.iExit, 0);
    // symlink_status makes the check hold for the tree's top entry itself, not just for what it
    // might point to.
    EXPECT_FALSE(fs::exists(fs::symlink_status(pathRoot)));
    ExpectLayout(m_pathShared / strCompany);
    EXPECT_EQ(vrntest::ReadFile(pathOutside / "precious.txt"), "precious");
    EXPECT_EQ(vrntest::ReadFile(pathOutside / "deep" / "data.txt"), "data");
    std::vector<fs::path> vOutside;
    for (const auto &entry : fs::recursive_directory_iterator(pathOutside))
        vOutside.push_back(entry.path());
    // outside holds exactly deep, deep/data.txt and precious.txt, so nothing was added or removed
    // through the links.
    EXPECT_EQ(vOutside.size(), 3u);
}

TEST_F(Homeprep, UserRootThatIsALinkLeavesItsTargetUntouched)
{
    std::string strCompany = Company("linked");
    fs::path pathOutside = m_tmp.Path() / "outside";
    fs::create_directories(pathOutside);
    std::ofstream(pathOutside / "precious.txt") << "precious";
    fs::create_directories(m_pathShared / strCompany);
    // The user root itself is a link to outside.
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

// ---- Input that would reach outside the program's own folders ----

TEST_F(Homeprep, CompanyNameThatIsNotOneFolderNameIsRefused)
{
    // Another company's folder that the refused names try to reach.
    std::string strOther = PlantOtherCompany();
    std::string strId = m_tmp.Path().filename().string();
    m_env["VRN_FORCESETACCESS"] = "1"; // the worst case: an existing folder would be opened
    struct
    {
        std::string strName;
        int iSource; // 0 argument, 1 environment, 2 BRAND resource
    } acases[] = {
        {"..", 0}, {".", 0}, {"../../escape_" + strId, 0}, {"..\\..\\escape_" + strId, 0}, {"C:\\x", 0},
        {"a*b", 0}, {"line\nbreak", 0}, {std::string(249, 'n'), 0}, {std::string(250, 'n'), 0},
        {"...", 0}, {".. ", 0}, {"acme.", 0}, {"a<b", 0}, {"a|b", 0},
        {"..", 1}, {"../" + strOther, 1}, {"..", 2},
    };
    for (const auto &c : acases)
    {
        // Names are cut to 20 characters in the trace label so the long cases stay readable; the
        // number gives the source.
        SCOPED_TRACE(c.strName.substr(0, 20) + " from " + std::to_string(c.iSource));
        // A name from the BRAND resource needs a copy carrying it, placed in a bin folder that the
        // snapshot skips.
        fs::path pathProgram = c.iSource == 2 ? BrandedCopy(c.strName) : HomeprepPath();
        // The variable carries the name only for source 1 and is empty otherwise, so each case has
        // one source.
        m_env["VRN_COMPANYNAMESHORT"] = c.iSource == 1 ? c.strName : "";
        // Taken per case, after any copy was made, so only the run itself can change the snapshot.
        std::string strBefore = MachineSnapshot();
        RunResult result = RunHomeprep(c.iSource == 0 ? std::vector<std::string>{c.strName} : std::vector<std::string>{},
                                       pathProgram);
        // A refusal still ends with exit code 0; the report and an unchanged machine are what show
        // it.
        EXPECT_EQ(result.iExit, 0);
        EXPECT_NE(result.strStderr.find("Company name is not one folder name"), std::string::npos) << result.strStderr;
        EXPECT_EQ(MachineSnapshot(), strBefore);
    }
    EXPECT_EQ(vrntest::ReadFile(m_pathShared / strOther / "theirs" / "data.txt"), "theirs");
}

TEST_F(Homeprep, NameTooLongForTheEnvironmentGivesTheBuiltInBrand)
{
#ifdef _WIN32
    m_vCleanup.push_back(m_pathShared / "vrn_norvo");
#endif
    // A 260-character argument ends in the built-in company folder, not one of that name.
    RunResult result = RunHomeprep({std::string(260, 'n')});
    EXPECT_EQ(result.iExit, 0);
    ExpectStartupEcho(result.strStderr);
    ExpectLayout(m_pathShared / "vrn_norvo");
}

// The user root "shared\company\model\" no longer fits, or is the company folder itself.
TEST_F(Homeprep, UserRootThatIsCutOrNotBelowTheCompanyIsNeitherMadeNorRemoved)
{
    std::string strOther = PlantOtherCompany();
    std::string strShared = m_pathShared.string();
    // Separators become backslashes so the length is counted in the form the comment below uses.
    for (char &ch : strShared)
        if (ch == '/')
            ch = '\\';
    // "shared\name\" is then exactly 259 characters, or a few fewer.
    size_t sizetExact = 259 - strShared.size() - 2;
    std::string strId = m_tmp.Path().filename().string();
    struct
    {
        std::string strCompany;
        std::string strProgram; // empty: the program itself
    } acases[] = {
        {strId + std::string(sizetExact - strId.size(), 'n'), ""},
        {strId + std::string(sizetExact - 3 - strId.size(), 'm'), ""},
        {strOther, ".exe"},
        {strOther, "...exe"},
    };
    for (const auto &c : acases)
    {
        SCOPED_TRACE(c.strCompany.substr(0, 30) + " " + c.strProgram);
        fs::path pathCompany = m_pathShared / c.strCompany;
        m_vCleanup.push_back(pathCompany);
        // Whether the company folder existed decides what it may hold afterwards: a new one only
        // common, the planted one also theirs.
        bool bNew = !fs::exists(pathCompany);
        // The company folder is left out of the comparison, since making it is allowed; everything
        // else must stay the same.
        std::string strBefore = MachineSnapshot(pathCompany);
        RunResult result = RunHomeprep({c.strCompany}, c.strProgram.empty() ? HomeprepPath() : CopyOfProgram(c.strProgram));
        EXPECT_EQ(result.iExit, 0);
        EXPECT_NE(result.strStderr.find("User root directory does not fit or is not below"), std::string::npos)
            << result.strStderr;
        EXPECT_EQ(MachineSnapshot(pathCompany), strBefore);
        // The company folder, when made, is whole; nothing of the program's own tree is in it.
        if (fs::exists(pathCompany))
        {
            // A folder the run created must already carry the open access.
            EXPECT_TRUE(!bNew || IsOpenToAll(pathCompany));
            for (const auto &entry : fs::directory_iterator(pathCompany))
                EXPECT_TRUE(entry.path().filename() == "common" || (!bNew && entry.path().filename() == "theirs"))
                    << entry.path();
        }
    }
    EXPECT_EQ(vrntest::ReadFile(m_pathShared / strOther / "theirs" / "data.txt"), "theirs");
    EXPECT_TRUE(fs::is_directory(m_pathShared / strOther / "common"));
}

TEST_F(Homeprep, UnknownShellFolderCreatesNothing)
{
    std::string strCompany = Company("csidl");
    // The expected report says no shell folder is found; forced access is on so even an existing
    // folder would be opened.
    m_env["VRN_CSIDL"] = "1";
    m_env["VRN_FORCESETACCESS"] = "1";
    std::string strBefore = MachineSnapshot();
    for (const std::string &strName : {strCompany, std::string(".")})
    {
        RunResult result = RunHomeprep({strName});
        EXPECT_EQ(result.iExit, 0);
        EXPECT_NE(result.strStderr.find("Shell folder not found"), std::string::npos) << result.strStderr;
        EXPECT_EQ(MachineSnapshot(), strBefore);
    }
#ifdef _WIN32
    EXPECT_FALSE(fs::exists(fs::path("C:\\") / strCompany));
#else
    EXPECT_FALSE(fs::exists(fs::path("/") / strCompany));
#endif
}

// The recursive delete refuses roots, the system's folders and the shared folder, and
// homeprep never removes the company or common folder, whatever names them.
TEST_F(Homeprep, UserRootNamingASharedOrSystemFolderIsRefused)
{
    std::string strOther = PlantOtherCompany();
    fs::path pathOtherCompany = m_pathShared / strOther;
    struct
    {
        fs::path pathRoot;
        bool bGivenUserDirectory; // nothing is created; the layer's own rule decides
        const char *szReport;
    } acases[] = {
        {m_pathShared, true, "Refusing to delete a root, system or shared folder"},
        {m_pathShared.parent_path(), true, "Refusing to delete a root, system or shared folder"},
#ifndef _WIN32
        {m_tmp.Path(), true, "Refusing to delete a root, system or shared folder"},
#endif
        {pathOtherCompany, false, "Refusing to delete the company, common or shared folder"},
        {m_pathShared, false, "Refusing to delete the company, common or shared folder"},
    };
    for (const auto &c : acases)
    {
        SCOPED_TRACE(c.pathRoot.string());
        // Each case sets all three variables, so nothing carries over from the case before.
        m_env["VRN_USERDIR"] = c.bGivenUserDirectory ? (m_tmp.Path() / "given" / "user").string() : "";
        m_env["VRN_USERROOTDIRECTORY"] = c.pathRoot.string();
        // Without a given user directory the run names the planted company, so the user root given
        // is that company's folder or the shared folder.
        m_env["VRN_COMPANYNAMESHORT"] = c.bGivenUserDirectory ? "" : strOther;
        RunResult result = RunHomeprep();
        EXPECT_EQ(result.iExit, 0);
        EXPECT_NE(result.strStderr.find(c.szReport), std::string::npos) << result.strStderr;
        // The planted data and the shared folder must survive every case.
        EXPECT_EQ(vrntest::ReadFile(pathOtherCompany / "theirs" / "data.txt"), "theirs");
        EXPECT_TRUE(fs::is_directory(m_pathShared));
    }
}

#ifndef _WIN32
// Runs homeprep under strace with the given options before the program.
RunResult RunTraced(const std::vector<std::string> &a_vOptions, const std::vector<std::string> &a_vArgs,
                    const EnvMap &a_env, const fs::path &a_pathStderr)
{
    // -f follows forked children and -qq quiets strace's own attach and exit messages; its options
    // come before the program, the program's arguments after.
    std::vector<std::string> vArgs{"-f", "-qq"};
    vArgs.insert(vArgs.end(), a_vOptions.begin(), a_vOptions.end());
    vArgs.push_back(HomeprepPath().string());
    vArgs.insert(vArgs.end(), a_vArgs.begin(), a_vArgs.end());
    // The leak check of a sanitized build cannot run under a tracer.
    EnvMap env = a_env;
    env["ASAN_OPTIONS"] = "detect_leaks=0";
    // strace is the program run; its exit code follows the traced program's, so iExit still
    // reports homeprep's.
    return RunProcess(vArgs, env, a_pathStderr, "/usr/bin/strace");
}

TEST_F(Homeprep, FileSystemRootIsRefusedBeforeAnythingIsRemoved)
{
    if (!fs::exists("/usr/bin/strace"))
        GTEST_SKIP() << "strace is not installed";
    // Every removal fails anyway, so nothing can be lost even if the rule were broken.
    fs::path pathTrace = m_tmp.Path() / "trace.txt";
    // A given user directory means nothing is created, so only the removal rule is exercised.
    m_env["VRN_USERDIR"] = (m_tmp.Path() / "given" / "user").string();
    m_env["VRN_USERROOTDIRECTORY"] = "/tmp/.."; // "/" itself loses its only separator to normalisation
    // Only removal calls are traced, and each is made to fail with EPERM.
    RunResult result = RunTraced({"-o", pathTrace.string(), "-e", "trace=unlink,unlinkat,rmdir",
                                  "-e", "inject=unlink,unlinkat,rmdir:error=EPERM"},
                                 {}, m_env, m_tmp.Path() / "stderr.txt");
    EXPECT_EQ(result.iExit, 0);
    EXPECT_NE(result.strStderr.find("Refusing to delete a root, system or shared folder"), std::string::npos)
        << result.strStderr;
    // The walk removes with unlinkat and rmdir; a sanitizer's runtime may unlink its own files.
    std::string strTrace = vrntest::ReadFile(pathTrace);
    // Not one unlinkat or rmdir may appear: the refusal has to come before the walk's first
    // removal.
    EXPECT_EQ(strTrace.find("unlinkat("), std::string::npos) << strTrace;
    EXPECT_EQ(strTrace.find("rmdir("), std::string::npos) << strTrace;
}

// Killed at each step that makes or changes the company folder, a run leaves it absent
// or whole; the next run completes the layout with the inherited access.
TEST_F(Homeprep, CrashWhileMakingTheCompanyFolderNeverLeavesItHalfMade)
{
    if (!fs::exists("/usr/bin/strace"))
        GTEST_SKIP() << "strace is not installed";
    // KILL injections end the run at the first or second mkdirat, at either setxattr or at the
    // rename; error injections let it go on with that call failed. when=N picks the Nth call.
    const char *aszInject[] = {"mkdirat:signal=KILL:when=1", "setxattr:signal=KILL:when=1",
                               "setxattr:signal=KILL:when=2", "renameat2:signal=KILL:when=1",
                               "mkdirat:signal=KILL:when=2",  "setxattr:error=EPERM:when=1",
                               "setxattr:error=EPERM:when=2", "renameat2:error=EIO:when=1"};
    for (const char *szInject : aszInject)
    {
        SCOPED_TRACE(szInject);
        // Company returns the same name each round, which is why the folder is removed at the end
        // of the loop.
        std::string strCompany = Company("crash");
        fs::path pathCompany = m_pathShared / strCompany;
        // The traced run's result is not checked: it may have been killed.
        RunTraced({"-o", "/dev/null", "-e", std::string("inject=") + szInject}, {strCompany}, m_env,
                  m_tmp.Path() / "stderr.txt");
        // Absent, or whole.
        EXPECT_TRUE(!fs::exists(pathCompany) || IsOpenToAll(pathCompany));
        // What a kill before the rename left beside it, dated as if a while ago.
        const std::string strSibling = "." + strCompany + ".";
        auto siblings = [&] {
            std::vector<fs::path> vpath;
            for (const fs::directory_entry &entry : fs::directory_iterator(m_pathShared))
                if (entry.path().filename().string().compare(0, strSibling.size(), strSibling) == 0)
                    vpath.push_back(entry.path());
            return vpath;
        };
        for (const fs::path &path : siblings())
        {
            // Access and modification times both go 300 s back; AT_SYMLINK_NOFOLLOW changes a
            // link's own times, not its target's.
            struct timespec ats[2] = {{time(nullptr) - 300, 0}, {time(nullptr) - 300, 0}};
            utimensat(AT_FDCWD, path.c_str(), ats, AT_SYMLINK_NOFOLLOW);
        }

        // An untraced run must finish the layout and leave no sibling behind.
        RunResult result = RunHomeprep({strCompany});
        EXPECT_EQ(result.iExit, 0);
        ExpectLayout(pathCompany);
        EXPECT_TRUE(IsOpenToAll(pathCompany));
        EXPECT_TRUE(IsOpenToAll(pathCompany / "common"));
        // gtest evaluates the streamed message only on failure, so front() runs only when the list
        // is not empty.
        EXPECT_TRUE(siblings().empty()) << siblings().front();
        // Removed so the next injection starts with the folder absent.
        fs::remove_all(pathCompany);
    }
}

TEST_F(Homeprep, TwoRunsStartedTogetherLeaveCommonWithTheInheritedAccess)
{
    // Ten rounds, each with its own company name, give the race several chances to show.
    for (int iRound = 0; iRound < 10; ++iRound)
    {
        std::string strCompany = Company("race" + std::to_string(iRound));
        std::vector<pid_t> vPids;
        for (int ii = 0; ii < 2; ++ii)
        {
            // Two children are forked back to back and exec homeprep with the same company, so
            // their runs overlap.
            pid_t pid = fork();
            if (pid == 0)
            {
                // The environment is applied inside each child as RunProcess does; stderr goes to
                // /dev/null since both runs would otherwise share one file.
                for (const auto &kv : m_env)
                {
                    if (kv.second.empty())
                        unsetenv(kv.first.c_str());
                    else
                        setenv(kv.first.c_str(), kv.second.c_str(), 1);
                }
                int fd = open("/dev/null", O_WRONLY);
                dup2(fd, 2);
                std::string strPath = HomeprepPath().string();
                execl(strPath.c_str(), strPath.c_str(), strCompany.c_str(), static_cast<char *>(nullptr));
                _exit(127);
            }
            vPids.push_back(pid);
        }
        // Both are waited for before the folder is checked; each must exit with 0.
        for (pid_t pid : vPids)
        {
            int iStatus = 0;
            waitpid(pid, &iStatus, 0);
            EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0);
        }
        fs::path pathCompany = m_pathShared / strCompany;
        ExpectLayout(pathCompany);
        EXPECT_TRUE(IsOpenToAll(pathCompany)) << iRound;
        EXPECT_TRUE(IsOpenToAll(pathCompany / "common")) << iRound;
    }
}

TEST_F(Homeprep, ConstantsFileThatIsNoRegularFileIsSkipped)
{
    std::string strCompany = Company("fifo");
    // Opening a FIFO for reading blocks while no writer exists, so a run that tried would hang;
    // the bounded run turns that into a failure.
    fs::path pathFifo = m_tmp.Path() / "const.fifo";
    ASSERT_EQ(mkfifo(pathFifo.c_str(), 0600), 0);
    // /dev/null is a character device, another entry that is not a regular file.
    for (const std::string &strName : {pathFifo.string(), std::string("/dev/null")})
    {
        SCOPED_TRACE(strName);
        m_env["VRN_CONSTINI"] = strName;
        RunResult result = RunHomeprep({strCompany}); // bounded: a hang fails the test
        EXPECT_EQ(result.iExit, 0);
        // The constants file is reported as not loaded, yet the layout is still made.
        EXPECT_NE(result.strStderr.find("LoadFile failed..."), std::string::npos) << result.strStderr;
        ExpectLayout(m_pathShared / strCompany);
    }
}
#endif

} // namespace
