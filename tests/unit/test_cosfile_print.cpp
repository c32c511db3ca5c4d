/*
 * Tests COsFile::Print on every platform for argument checks and for a spooler library that cannot
 * be loaded, each checked through its report. On Linux, a private cupsd started once per suite
 * receives real jobs. SpoolerLibraryGuard points Print at a chosen library name for one test.
 * PrintServer writes a throwaway server configuration under a temporary folder, starts cupsd on a
 * free loopback port and keeps each queue's job bytes in a file of its own. The fixture shares one
 * server across its tests and points CUPS_SERVER at it before each one.
 */
#include "os_cosfile.h"
#include "vrnenv.h"
#include "vrnreport.h"
#include "vrntest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace
{

// The library Print loads, put back after the test.
struct SpoolerLibraryGuard
{
    explicit SpoolerLibraryGuard(const char *a_szLibrary) { OsFileTestSetSpoolerLibrary(a_szLibrary); }
    // Being a destructor, the reset also runs when a fatal assertion ends the test early.
    ~SpoolerLibraryGuard() { OsFileTestSetSpoolerLibrary(nullptr); }
};

} // namespace

TEST(CosFilePrint, ReportsArgumentsAndAMissingSpooler)
{
    COsFile osfile;
    const char ach[] = "data";
#if defined(_WIN32)
    const char *szAbsent = "vrnnospooler.drv";
    const char *szNotFound = "LoadLibrary failed...<126>"; // ERROR_MOD_NOT_FOUND
#else
    const char *szAbsent = "libvrnnospooler.so.2";
    const char *szNotFound = "LoadLibrary failed...<2>"; // ENOENT
#endif
    // The library name stays set for all three rows. Only the last row gets as far as loading it,
    // because the first two are refused on their arguments, as their reports show.
    SpoolerLibraryGuard guard(szAbsent);
    vrntest::ExpectReports(".\\os_cosfile.cpp", {
        {"no printer", [&] { return osfile.Print(nullptr, ach, 4); }, OS_STS_BADARG, "a_szPrinter is NULL...", 1},
        {"no data", [&] { return osfile.Print("vrnraw", nullptr, 4); }, OS_STS_BADARG, "a_pvData is NULL...", 1},
        {"no spooler", [&] { return osfile.Print("vrnraw", ach, 4); }, OS_STS_FAILURE, szNotFound, 1},
    });
}

#if defined(_WIN32)
// Spooler failures are the result alone, without a report. (On Linux the private
// print server below shows it, and the machine's own is left alone.)
TEST(CosFilePrint, UnknownPrinterFails)
{
    COsFile osfile;
    const char ach[] = "data";
    vrntest::ExpectReports(".\\os_cosfile.cpp", {
        {"unknown", [&] { return osfile.Print("vrn-no-such-printer", ach, 4); }, OS_STS_FAILURE, nullptr, 0},
    });
}
#endif

#if !defined(_WIN32)

namespace
{

// SetUpTestSuite skips the server tests when cupsd is not executable at this path. cups-exec is
// linked into the private ServerBin folder.
const char s_szCupsd[] = "/usr/sbin/cupsd";
const char s_szCupsExec[] = "/usr/lib/cups/daemon/cups-exec";

// A port on 127.0.0.1 that nothing listens on at the moment.
int FreePort()
{
    // Binding with port 0 makes the kernel choose an unused port, which getsockname reads back.
    // The socket is then closed, so the port is left unbound for the Listen line or for the
    // stopped-server test. A failure at any step gives -1.
    const int iSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t socklen = sizeof(sin);
    int iPort = -1;
    if (iSocket >= 0 && bind(iSocket, reinterpret_cast<sockaddr *>(&sin), sizeof(sin)) == 0 &&
        getsockname(iSocket, reinterpret_cast<sockaddr *>(&sin), &socklen) == 0)
        iPort = ntohs(sin.sin_port);
    if (iSocket >= 0)
        close(iSocket);
    return iPort;
}

bool Accepts(int a_iPort)
{
    // A successful connect is taken to mean that the server listens. Any failure, including a
    // socket that could not be made, gives false.
    const int iSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = htons(static_cast<uint16_t>(a_iPort));
    const bool bConnected = connect(iSocket, reinterpret_cast<sockaddr *>(&sin), sizeof(sin)) == 0;
    close(iSocket);
    return bConnected;
}

void WriteText(const std::filesystem::path &a_path, const std::string &a_str)
{
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete on return.
    std::ofstream(a_path, std::ios::binary) << a_str;
}

// A private print server: its own configuration, spool, cache, state and log folders
// below a temporary folder, its own port, and raw queues whose device is a backend
// that writes each job's bytes to the file its device URI names.
class PrintServer
{
public:
    static const char *const s_aszQueues[2];

    ~PrintServer() { Stop(); }

    // Empty text when the server runs, else why it does not.
    std::string Start()
    {
        const std::filesystem::path &dir = m_tempdir.Path();
        for (const char *szSub : {"conf", "spool", "cache", "state", "log", "tmp", "out", "bin/backend", "bin/daemon"})
            std::filesystem::create_directories(dir / szSub);
        // ServerBin below points at the private bin folder, so the system's cups-exec is linked in
        // beside the capture backend.
        std::filesystem::create_symlink(s_szCupsExec, dir / "bin/daemon/cups-exec");
        // Run with no arguments, the backend describes its device scheme. Otherwise it takes the
        // job from its sixth argument, or from standard input when there is no sixth argument. It
        // writes to a .part name and renames that only when the job is done, so WaitForJob never
        // reads half a job.
        WriteText(dir / "bin/backend/capture",
                  "#!/bin/sh\n"
                  "[ $# -eq 0 ] && { echo 'file capture \"Unknown\" \"Capture\"'; exit 0; }\n"
                  "target=${DEVICE_URI#capture:}\n"
                  "if [ $# -ge 6 ]; then cat \"$6\"; else cat; fi > \"$target.part\" && "
                  "chmod 644 \"$target.part\" && mv \"$target.part\" \"$target\"\n");
        // Every folder the server's user passes through is open to it; the backend
        // and its folder belong to us and no one else writes them.
        for (const char *szSub : {"", "bin", "bin/backend", "bin/daemon", "out"})
            chmod((dir / szSub).c_str(), 0755);
        // The backend must be executable by the user the server runs jobs as.
        chmod((dir / "bin/backend/capture").c_str(), 0755);

        // The port is chosen before the configuration is written, since both the Listen line and
        // CUPS_SERVER need it.
        m_iPort = FreePort();
        if (m_iPort < 0)
            return "no free port on 127.0.0.1";
        // The server listens on loopback only, with browsing and the web interface off, no
        // authentication and every location allowed.
        WriteText(dir / "conf/cupsd.conf", "Listen 127.0.0.1:" + std::to_string(m_iPort) +
                                               "\nLogLevel warn\nBrowsing No\nWebInterface No\n"
                                               "DefaultAuthType None\n"
                                               "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                               "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                               "  </Limit>\n</Policy>\n");
        // Every root, spool, cache, state, temp and log path is moved into the temporary folder,
        // so nothing touches the machine's own server.
        std::string strFiles = "ServerRoot " + (dir / "conf").string() + "\nServerBin " + (dir / "bin").string() +
                               "\nRequestRoot " + (dir / "spool").string() + "\nCacheDir " +
                               (dir / "cache").string() + "\nStateDir " + (dir / "state").string() +
                               "\nTempDir " + (dir / "tmp").string() + "\nAccessLog " +
                               (dir / "log/access_log").string() + "\nErrorLog " + (dir / "log/error_log").string() +
                               "\nPageLog " + (dir / "log/page_log").string() + "\n";
        // As root the server must run jobs as an unprivileged user.
        if (geteuid() == 0)
        {
            // "lp" is tried before "nobody". The group is written as the numeric gid, and the out
            // folder is handed to that user so the backend can write its captures.
            const passwd *ppasswd = getpwnam("lp");
            if (!ppasswd)
                ppasswd = getpwnam("nobody");
            if (!ppasswd)
                return "no unprivileged user (lp, nobody) to run the print server's jobs";
            strFiles += "User " + std::string(ppasswd->pw_name) + "\nGroup " + std::to_string(ppasswd->pw_gid) + "\n";
            if (chown((dir / "out").c_str(), ppasswd->pw_uid, ppasswd->pw_gid) != 0)
                return "cannot hand the capture folder to the server's user";
        }
        WriteText(dir / "conf/cups-files.conf", strFiles);
        std::string strPrinters;
        // Each device URI is "capture:" followed by the capture file, such as
        // capture:<temp>/out/vrnraw. The backend strips the prefix to get the path.
        for (const char *szQueue : s_aszQueues)
            strPrinters += std::string("<Printer ") + szQueue + ">\nState Idle\nAccepting Yes\nDeviceURI capture:" +
                           Capture(szQueue).string() + "\n</Printer>\n";
        WriteText(dir / "conf/printers.conf", strPrinters);

        const std::string strConf = (dir / "conf/cupsd.conf").string();
        const std::string strConfFiles = (dir / "conf/cups-files.conf").string();
        // The pid is read before the fork so that the child can detect a parent that died before
        // the death signal was set; its parent would then differ, and it exits.
        const pid_t pidParent = getpid();
        m_pid = fork();
        if (m_pid == 0)
        {
            // The server ends with the test process, whatever way that ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != pidParent)
                _exit(127);
            // Standard input and output go to /dev/null while standard error stays. The -f flag
            // keeps cupsd in the foreground, so m_pid is the server itself, which Stop signals and
            // reaps.
            const int iNull = open("/dev/null", O_RDWR);
            dup2(iNull, 0);
            dup2(iNull, 1);
            execl(s_szCupsd, "cupsd", "-f", "-c", strConf.c_str(), "-s", strConfFiles.c_str(),
                  static_cast<char *>(nullptr));
            // This is reached only when execl fails; the parent sees it as an early exit.
            _exit(127);
        }
        if (m_pid < 0)
            return "fork failed";
        // This polls 100 times at 50 ms, the 5 s in the message. A child that exits early is
        // reaped and reported with the server's error log.
        for (int ii = 0; ii < 100; ++ii)
        {
            if (Accepts(m_iPort))
                return std::string();
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            {
                m_pid = -1;
                return "cupsd ended at start: " + vrntest::ReadFile(dir / "log/error_log");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "cupsd did not listen within 5 s: " + vrntest::ReadFile(dir / "log/error_log");
    }

    void Stop()
    {
        // Setting m_pid to -1 after a stop makes a second call, such as from the destructor, do
        // nothing.
        if (m_pid <= 0)
            return;
        // SIGTERM is sent first with up to 5 s to finish, then SIGKILL and a blocking wait, so the
        // child is reaped either way.
        kill(m_pid, SIGTERM);
        for (int ii = 0; ii < 100; ++ii)
        {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            {
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    int Port() const { return m_iPort; }
    std::filesystem::path Capture(const char *a_szQueue) const { return m_tempdir.Path() / "out" / a_szQueue; }

    // What the queue's device received, once the job is complete; empty text after
    // a_iMs without it.
    std::string WaitForJob(const char *a_szQueue, int a_iMs) const
    {
        // This polls every 20 ms, so a_iMs/20 tries: 10000 gives 500. The backend's rename means
        // an existing file holds the whole job.
        for (int ii = 0; ii < a_iMs / 20; ++ii)
        {
            if (std::filesystem::exists(Capture(a_szQueue)))
                return vrntest::ReadFile(Capture(a_szQueue));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::string();
    }
    std::string Log() const { return vrntest::ReadFile(m_tempdir.Path() / "log/error_log"); }

private:
    vrntest::TempDir m_tempdir;
    int m_iPort = -1;
    pid_t m_pid = -1;
};

// These are the queues the tests print to, and each becomes a printer in printers.conf.
const char *const PrintServer::s_aszQueues[2] = {"vrnraw", "vrnraw2"};

class CosFilePrintServer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // When cupsd is missing, the pointer stays null and SetUp skips each test.
        if (access(s_szCupsd, X_OK) != 0)
            return;
        s_pprintserver = new PrintServer();
        // A failed start is kept as text and fails each test in SetUp, rather than failing here
        // once.
        s_strStartFailure = s_pprintserver->Start();
    }
    static void TearDownTestSuite()
    {
        // Deleting runs ~PrintServer, which stops the server.
        delete s_pprintserver;
        s_pprintserver = nullptr;
    }
    void SetUp() override
    {
        if (!s_pprintserver)
            GTEST_SKIP() << s_szCupsd << " is not installed (scripts/setup.sh installs cups-daemon)";
        ASSERT_TRUE(s_strStartFailure.empty()) << s_strStartFailure;
        // Print reads this variable for each job, so the jobs go to the private server.
        m_envguard.Set("CUPS_SERVER", ("127.0.0.1:" + std::to_string(s_pprintserver->Port())).c_str());
    }

    static PrintServer *s_pprintserver;
    static std::string s_strStartFailure;
    vrntest::EnvGuard m_envguard;
};

PrintServer *CosFilePrintServer::s_pprintserver = nullptr;
std::string CosFilePrintServer::s_strStartFailure;

} // namespace

TEST_F(CosFilePrintServer, DeliversExactlyTheBytesGiven)
{
    std::string strEvery;
    // These 16384 bytes hold every byte value 64 times, NUL and line ends included.
    for (int ii = 0; ii < 64 * 256; ++ii)
        strEvery += static_cast<char>(ii & 0xff);
    // The explicit length 19 keeps the embedded NUL, where a C-string constructor would stop at
    // it.
    const std::string strText("line one\r\nline\0two\n", 19);
    COsFile osfile;
    ASSERT_EQ(osfile.Print("vrnraw", strEvery.data(), static_cast<uint32_t>(strEvery.size())), OS_STS_SUCCESS);
    ASSERT_EQ(osfile.Print("vrnraw2", strText.data(), static_cast<uint32_t>(strText.size())), OS_STS_SUCCESS);
    // A plain comparison keeps a mismatch from printing 16 KiB of binary; only the server log is
    // shown.
    EXPECT_TRUE(s_pprintserver->WaitForJob("vrnraw", 10000) == strEvery) << s_pprintserver->Log();
    EXPECT_EQ(s_pprintserver->WaitForJob("vrnraw2", 10000), strText) << s_pprintserver->Log();
}

TEST_F(CosFilePrintServer, UnknownQueueAndStoppedServerFail)
{
    COsFile osfile;
    const char ach[] = "data";
    // The server is running, so this failure comes from the unknown queue alone.
    EXPECT_EQ(osfile.Print("vrn-no-such-queue", ach, 4), OS_STS_FAILURE);

    // Each job asks the environment for the server anew: a port nothing listens on.
    m_envguard.Set("CUPS_SERVER", ("127.0.0.1:" + std::to_string(FreePort())).c_str());
    EXPECT_EQ(osfile.Print("vrnraw", ach, 4), OS_STS_FAILURE);
}

#endif
