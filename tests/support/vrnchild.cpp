/*
 * Runs a role of this same test program in a child process. The Child constructor starts the
 * program's own executable with the role name and argument in two environment variables. Early in
 * its run, the child calls RunChildRole, which sees the matching role, runs the role function and
 * exits with its result instead of returning. Wait polls for the child's exit within a time limit,
 * and the destructor kills a child that Wait never saw finish. Signal and WaitSignal use the
 * existence of a file as a one-way flag between the processes.
 */
#include "vrnchild.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char **environ;
#endif

namespace vrntest
{

namespace
{

const char s_szRoleVar[] = "VRN_TEST_CHILD";
const char s_szArgVar[] = "VRN_TEST_CHILDARG";

} // namespace

bool RunChildRole(const char *a_szRole, int (*a_pfnRole)(const std::string &a_strArg))
{
    const char *szRole = std::getenv(s_szRoleVar);
    if (!szRole || std::string(szRole) != a_szRole)
        return false;
    const char *szArg = std::getenv(s_szArgVar);
    int iExit = a_pfnRole(szArg ? szArg : "");
    // Streams are flushed by hand because _Exit skips atexit handlers and static destructors, so
    // the child never runs the rest of the program's teardown.
    std::fflush(nullptr);
    std::_Exit(iExit);
}

#ifdef _WIN32

Child::Child(const char *a_szRole, const std::string &a_strArg)
{
    char szExe[MAX_PATH];
    if (GetModuleFileNameA(nullptr, szExe, sizeof(szExe)) == 0)
        return;
    std::string strCommand = std::string("\"") + szExe + "\"";
    // The variables are set in this process so the child inherits them, then cleared right after
    // CreateProcessA so that neither this process nor later children carry them.
    SetEnvironmentVariableA(s_szRoleVar, a_szRole);
    SetEnvironmentVariableA(s_szArgVar, a_strArg.c_str());
    STARTUPINFOA startupinfo = {};
    startupinfo.cb = sizeof(startupinfo);
    PROCESS_INFORMATION processinformation = {};
    m_bStarted = CreateProcessA(nullptr, &strCommand[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startupinfo,
                                &processinformation) != FALSE;
    SetEnvironmentVariableA(s_szRoleVar, nullptr);
    SetEnvironmentVariableA(s_szArgVar, nullptr);
    if (!m_bStarted)
        return;
    CloseHandle(processinformation.hThread);
    m_hProcess = reinterpret_cast<intptr_t>(processinformation.hProcess);
}

Child::~Child()
{
    if (!m_bStarted)
        return;
    HANDLE hProcess = reinterpret_cast<HANDLE>(m_hProcess);
    // A child that Wait has not seen exit is terminated with code 99 and waited on before its
    // handle is closed.
    if (!m_bDone)
    {
        TerminateProcess(hProcess, 99);
        WaitForSingleObject(hProcess, INFINITE);
    }
    CloseHandle(hProcess);
}

bool Child::Wait(int a_iMs, int *a_piExit)
{
    HANDLE hProcess = reinterpret_cast<HANDLE>(m_hProcess);
    // On a timeout or a failed wait this returns false and leaves *a_piExit untouched.
    if (!m_bStarted || WaitForSingleObject(hProcess, static_cast<DWORD>(a_iMs)) != WAIT_OBJECT_0)
        return false;
    DWORD dwExit = 0;
    GetExitCodeProcess(hProcess, &dwExit);
    *a_piExit = static_cast<int>(dwExit);
    m_bDone = true;
    return true;
}

#else

Child::Child(const char *a_szRole, const std::string &a_strArg)
{
    // The child gets a copy of this environment with the two role variables appended; vszEnv
    // points into vstrEnv's strings, so both must live until posix_spawn returns.
    std::vector<std::string> vstrEnv;
    for (char **psz = environ; *psz; ++psz)
        vstrEnv.emplace_back(*psz);
    vstrEnv.push_back(std::string(s_szRoleVar) + "=" + a_szRole);
    vstrEnv.push_back(std::string(s_szArgVar) + "=" + a_strArg);
    std::vector<char *> vszEnv;
    for (std::string &str : vstrEnv)
        vszEnv.push_back(&str[0]);
    vszEnv.push_back(nullptr);
    char szExe[] = "/proc/self/exe";
    char *aszArgv[] = {szExe, nullptr};
    pid_t pid = 0;
    m_bStarted = posix_spawn(&pid, szExe, nullptr, nullptr, aszArgv, vszEnv.data()) == 0;
    m_hProcess = pid;
}

Child::~Child()
{
    // Only a child that Wait has not reaped is killed, then reaped here so it is not left behind
    // as a zombie.
    if (!m_bStarted || m_bDone)
        return;
    kill(static_cast<pid_t>(m_hProcess), SIGKILL);
    int iStatus;
    waitpid(static_cast<pid_t>(m_hProcess), &iStatus, 0);
}

bool Child::Wait(int a_iMs, int *a_piExit)
{
    if (!m_bStarted)
        return false;
    // Polls every 5 ms: with a_iMs of 12 it checks at 0, 5, 10 and 15 before giving up, and a_iMs
    // of 0 checks once.
    for (int iMs = 0;; iMs += 5)
    {
        int iStatus = 0;
        pid_t pid = waitpid(static_cast<pid_t>(m_hProcess), &iStatus, WNOHANG);
        if (pid == static_cast<pid_t>(m_hProcess))
        {
            m_bDone = true;
            *a_piExit = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus);
            return true;
        }
        if (pid < 0 || iMs >= a_iMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

#endif

void Signal(const std::string &a_strPath)
{
    // Creating or truncating the file is the whole signal; the stream closes at once.
    std::ofstream out(a_strPath, std::ios::binary);
}

bool WaitSignal(const std::string &a_strPath, int a_iMs)
{
    for (int iMs = 0;; iMs += 5)
    {
        // An error from exists counts as not yet present, so polling goes on until the limit.
        std::error_code ec;
        if (std::filesystem::exists(a_strPath, ec))
            return true;
        if (iMs >= a_iMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace vrntest
