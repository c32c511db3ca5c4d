// Libraries, spooler and sounds, POSIX: dlopen and dlsym; libcups loaded at run time
// for raw jobs; sounds through a player program started without a shell.
#include "osplat_library.h"

#include "osplat_file.h"
#include "plat_str.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace
{

// The layer's path in the system's form, with ".so" added when the last component
// has no extension. False when it does not fit.
bool NativeLibraryName(const char *a_szLibrary, std::string *a_pstrNative)
{
    char szNative[OS_MAX_PATH * 2];
    if (OsPlatToNativePath(a_szLibrary, szNative, sizeof(szNative)) != OS_STS_SUCCESS)
        return false;
    *a_pstrNative = szNative;
    const size_t sizetSlash = a_pstrNative->find_last_of('/');
    const size_t sizetName = sizetSlash == std::string::npos ? 0 : sizetSlash + 1;
    if (a_pstrNative->find('.', sizetName) == std::string::npos)
        *a_pstrNative += OsPlatLibrarySuffix();
    return true;
}

// dlopen keeps its reason in dlerror, not errno; callers still get a last error.
void SetLoadError(int a_iErrno)
{
    errno = a_iErrno != 0 ? a_iErrno : ENOENT;
}

} // namespace

const char *OsPlatLibrarySuffix()
{
    return ".so";
}

OSHMODULE OsPlatLibraryLoad(const char *a_szLibrary)
{
    std::string strNative;
    if (!a_szLibrary || !NativeLibraryName(a_szLibrary, &strNative))
    {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    errno = 0;
    void *hmodule = dlopen(strNative.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!hmodule)
        SetLoadError(errno);
    return hmodule;
}

OSHMODULE OsPlatLibraryAttach(const char *a_szLibrary)
{
    std::string strNative;
    if (!a_szLibrary || !NativeLibraryName(a_szLibrary, &strNative))
        return nullptr;
    void *hmodule = dlopen(strNative.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // Drop the reference the no-load open took: the handle stays valid for as long
    // as the module stays loaded, as a module handle does on Windows.
    if (hmodule)
        dlclose(hmodule);
    return hmodule;
}

void OsPlatLibraryFree(OSHMODULE a_hmodule)
{
    if (a_hmodule)
        dlclose(a_hmodule);
}

void *OsPlatLibraryGetProc(OSHMODULE a_hmodule, const char *a_szName)
{
    if (!a_hmodule || !a_szName)
        return nullptr;
    return dlsym(a_hmodule, a_szName);
}

// ---- Print spooler: libcups ----

namespace
{

constexpr int s_iHttpContinue = 100;        // HTTP_STATUS_CONTINUE
constexpr int s_iIppSuccessLimit = 0x0100;  // IPP successful-ok-* codes lie below
constexpr int s_iConnectTimeoutMs = 30000;
const char s_szFormatRaw[] = "application/vnd.cups-raw";

typedef void (*CUPSSETSERVER)(const char *);
typedef const char *(*CUPSSERVER)();
typedef int (*IPPPORT)();
typedef int (*CUPSENCRYPTION)();
typedef void *(*HTTPCONNECT2)(const char *, int, void *, int, int, int, int, int *);
typedef void (*HTTPCLOSE)(void *);
typedef int (*CUPSCREATEJOB)(void *, const char *, const char *, int, void *);
typedef int (*CUPSSTARTDOCUMENT)(void *, const char *, int, const char *, const char *, int);
typedef int (*CUPSWRITEREQUESTDATA)(void *, const char *, size_t);
typedef int (*CUPSFINISHDOCUMENT)(void *, const char *);
typedef int (*CUPSCANCELJOB2)(void *, const char *, int, int);

} // namespace

struct OsPlatSpooler
{
    void *hLibrary;
    CUPSSETSERVER pfnSetServer;
    CUPSSERVER pfnServer;
    IPPPORT pfnPort;
    CUPSENCRYPTION pfnEncryption;
    HTTPCONNECT2 pfnConnect;
    HTTPCLOSE pfnClose;
    CUPSCREATEJOB pfnCreateJob;
    CUPSSTARTDOCUMENT pfnStartDocument;
    CUPSWRITEREQUESTDATA pfnWrite;
    CUPSFINISHDOCUMENT pfnFinishDocument;
    CUPSCANCELJOB2 pfnCancelJob;

    void *phttp;            // connection to the server holding the queue
    char szPrinter[OS_MAX_PATH];
    int iJob;               // 0 until a job was created
    bool bJobDone;          // the job was handed over (or withdrawn)
    bool bWriteFailed;
};

namespace
{

template <typename T>
bool Entry(OsPlatSpooler *a_pspooler, const char *a_szName, T *a_ppfn)
{
    *a_ppfn = reinterpret_cast<T>(dlsym(a_pspooler->hLibrary, a_szName));
    return *a_ppfn != nullptr;
}

bool TakeEntries(OsPlatSpooler *a_pspooler)
{
    return Entry(a_pspooler, "cupsSetServer", &a_pspooler->pfnSetServer) &&
           Entry(a_pspooler, "cupsServer", &a_pspooler->pfnServer) &&
           Entry(a_pspooler, "ippPort", &a_pspooler->pfnPort) &&
           Entry(a_pspooler, "cupsEncryption", &a_pspooler->pfnEncryption) &&
           Entry(a_pspooler, "httpConnect2", &a_pspooler->pfnConnect) &&
           Entry(a_pspooler, "httpClose", &a_pspooler->pfnClose) &&
           Entry(a_pspooler, "cupsCreateJob", &a_pspooler->pfnCreateJob) &&
           Entry(a_pspooler, "cupsStartDocument", &a_pspooler->pfnStartDocument) &&
           Entry(a_pspooler, "cupsWriteRequestData", &a_pspooler->pfnWrite) &&
           Entry(a_pspooler, "cupsFinishDocument", &a_pspooler->pfnFinishDocument) &&
           Entry(a_pspooler, "cupsCancelJob2", &a_pspooler->pfnCancelJob);
}

void CancelJob(OsPlatSpooler *a_pspooler)
{
    if (a_pspooler->iJob != 0 && !a_pspooler->bJobDone)
        a_pspooler->pfnCancelJob(a_pspooler->phttp, a_pspooler->szPrinter, a_pspooler->iJob, 0);
    a_pspooler->bJobDone = true;
}

} // namespace

EOSSTS OsPlatSpoolerLoad(const char *a_szLibrary, OsPlatSpooler **a_ppspooler)
{
    *a_ppspooler = nullptr;
    OsPlatSpooler *pspooler = new (std::nothrow) OsPlatSpooler();
    if (!pspooler)
    {
        errno = ENOMEM;
        return OS_STS_NOTFOUND;
    }
    // libcups keeps per-thread data whose destructor runs when the thread ends; the
    // library must stay mapped after it is released, or that thread's end would jump
    // into unmapped code.
    errno = 0;
    pspooler->hLibrary = dlopen(a_szLibrary ? a_szLibrary : "libcups.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!pspooler->hLibrary)
    {
        SetLoadError(errno);
        delete pspooler;
        return OS_STS_NOTFOUND;
    }
    if (!TakeEntries(pspooler))
    {
        dlclose(pspooler->hLibrary);
        delete pspooler;
        return OS_STS_FAILURE;
    }
    *a_ppspooler = pspooler;
    return OS_STS_SUCCESS;
}

void OsPlatSpoolerRelease(OsPlatSpooler *a_pspooler)
{
    if (!a_pspooler)
        return;
    OsPlatSpoolerClosePrinter(a_pspooler);
    dlclose(a_pspooler->hLibrary);
    delete a_pspooler;
}

bool OsPlatSpoolerOpenPrinter(OsPlatSpooler *a_pspooler, const char *a_szPrinter)
{
    if (a_pspooler->phttp || !a_szPrinter || !OsPlatStrCpy(a_pspooler->szPrinter, sizeof(a_pspooler->szPrinter), a_szPrinter))
        return false;
    // Forget the server the library remembered, so that each job goes to the one the
    // environment and the client files name now.
    a_pspooler->pfnSetServer(nullptr);
    a_pspooler->phttp = a_pspooler->pfnConnect(a_pspooler->pfnServer(), a_pspooler->pfnPort(), nullptr, AF_UNSPEC,
                                               a_pspooler->pfnEncryption(), 1, s_iConnectTimeoutMs, nullptr);
    return a_pspooler->phttp != nullptr;
}

bool OsPlatSpoolerStartDoc(OsPlatSpooler *a_pspooler, const char *a_szDocName)
{
    if (!a_pspooler->phttp || a_pspooler->iJob != 0)
        return false;
    a_pspooler->iJob = a_pspooler->pfnCreateJob(a_pspooler->phttp, a_pspooler->szPrinter, a_szDocName, 0, nullptr);
    if (a_pspooler->iJob == 0)
        return false;
    if (a_pspooler->pfnStartDocument(a_pspooler->phttp, a_pspooler->szPrinter, a_pspooler->iJob, a_szDocName,
                                     s_szFormatRaw, 1) != s_iHttpContinue)
    {
        CancelJob(a_pspooler);
        return false;
    }
    return true;
}

bool OsPlatSpoolerStartPage(OsPlatSpooler *a_pspooler)
{
    return a_pspooler->iJob != 0 && !a_pspooler->bJobDone;
}

bool OsPlatSpoolerWrite(OsPlatSpooler *a_pspooler, const void *a_pvData, uint32_t a_sizetData,
                        uint32_t *a_psizetWritten)
{
    *a_psizetWritten = 0;
    if (a_pspooler->iJob == 0 || a_pspooler->bJobDone)
        return false;
    if (a_sizetData != 0 && a_pspooler->pfnWrite(a_pspooler->phttp, static_cast<const char *>(a_pvData),
                                                 a_sizetData) != s_iHttpContinue)
    {
        a_pspooler->bWriteFailed = true;
        return false;
    }
    *a_psizetWritten = a_sizetData;
    return true;
}

bool OsPlatSpoolerEndPage(OsPlatSpooler *a_pspooler)
{
    return a_pspooler->iJob != 0 && !a_pspooler->bJobDone;
}

bool OsPlatSpoolerEndDoc(OsPlatSpooler *a_pspooler)
{
    if (a_pspooler->iJob == 0 || a_pspooler->bJobDone)
        return false;
    if (a_pspooler->bWriteFailed)
    {
        CancelJob(a_pspooler);
        return true;
    }
    const int iStatus = a_pspooler->pfnFinishDocument(a_pspooler->phttp, a_pspooler->szPrinter);
    if (iStatus >= s_iIppSuccessLimit)
    {
        CancelJob(a_pspooler);
        return false;
    }
    a_pspooler->bJobDone = true;
    return true;
}

bool OsPlatSpoolerClosePrinter(OsPlatSpooler *a_pspooler)
{
    if (!a_pspooler->phttp)
        return false;
    CancelJob(a_pspooler);
    a_pspooler->pfnClose(a_pspooler->phttp);
    a_pspooler->phttp = nullptr;
    a_pspooler->iJob = 0;
    a_pspooler->bJobDone = false;
    a_pspooler->bWriteFailed = false;
    return true;
}

// ---- Sounds: a player program ----

namespace
{

const char s_szPlayerFolderDefault[] = "/usr/bin";
// Sound servers first: PipeWire is the default on current desktops, PulseAudio's
// client also reaches PipeWire's pulse layer, plain ALSA bypasses any server last.
const char *const s_aszCommonPlayers[] = {"pw-play", "paplay", "aplay"};
char s_szPlayerFolder[OS_MAX_PATH] = "/usr/bin";

bool IsProgram(const std::string &a_strPath)
{
    struct stat st;
    return !a_strPath.empty() && stat(a_strPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(a_strPath.c_str(), X_OK) == 0;
}

// Splits "$program$argument-format"; text without the leading '$' is a program alone.
void SplitPlayer(const char *a_szPlayer, std::string *a_pstrProgram, std::string *a_pstrFormat)
{
    const char *szText = a_szPlayer ? a_szPlayer : "";
    if (*szText == '$')
        ++szText;
    const char *szEnd = strchr(szText, '$');
    if (!szEnd)
    {
        *a_pstrProgram = szText;
        a_pstrFormat->clear();
        return;
    }
    a_pstrProgram->assign(szText, static_cast<size_t>(szEnd - szText));
    *a_pstrFormat = szEnd + 1;
}

// The format's blank-separated words with "%s" replaced by the name (as text, never
// through a formatter); the name is added as a word of its own when no word has it.
std::vector<std::string> BuildArguments(const std::string &a_strFormat, const std::string &a_strName)
{
    std::vector<std::string> vecArgs;
    bool bNamed = false;
    size_t sizetPos = 0;
    while (sizetPos < a_strFormat.size())
    {
        const size_t sizetStart = a_strFormat.find_first_not_of(" \t", sizetPos);
        if (sizetStart == std::string::npos)
            break;
        size_t sizetEnd = a_strFormat.find_first_of(" \t", sizetStart);
        if (sizetEnd == std::string::npos)
            sizetEnd = a_strFormat.size();
        const std::string strWord = a_strFormat.substr(sizetStart, sizetEnd - sizetStart);
        std::string strArg;
        for (size_t ii = 0; ii < strWord.size(); ++ii)
        {
            if (strWord[ii] == '%' && ii + 1 < strWord.size() && strWord[ii + 1] == 's')
            {
                strArg += a_strName;
                bNamed = true;
                ++ii;
            }
            else
                strArg += strWord[ii];
        }
        vecArgs.push_back(strArg);
        sizetPos = sizetEnd;
    }
    if (!bNamed)
        vecArgs.push_back(a_strName);
    return vecArgs;
}

void *ReapPlayer(void *a_pvPid)
{
    const pid_t pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(a_pvPid));
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
    {
    }
    return nullptr;
}

// Starts the program without waiting for it; a detached thread reaps it when it ends.
bool StartDetached(const std::string &a_strProgram, const std::vector<std::string> &a_vecArgs)
{
    std::vector<char *> vecArgv;
    vecArgv.push_back(const_cast<char *>(a_strProgram.c_str()));
    for (const std::string &strArg : a_vecArgs)
        vecArgv.push_back(const_cast<char *>(strArg.c_str()));
    vecArgv.push_back(nullptr);

    posix_spawnattr_t spawnattr;
    if (posix_spawnattr_init(&spawnattr) != 0)
        return false;
    sigset_t sigset;
    sigemptyset(&sigset);
    posix_spawnattr_setsigmask(&spawnattr, &sigset);
    posix_spawnattr_setflags(&spawnattr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int iError = posix_spawn(&pid, a_strProgram.c_str(), nullptr, &spawnattr, vecArgv.data(), environ);
    posix_spawnattr_destroy(&spawnattr);
    if (iError != 0)
    {
        errno = iError;
        return false;
    }

    pthread_attr_t threadattr;
    pthread_t thread;
    bool bReaper = pthread_attr_init(&threadattr) == 0;
    if (bReaper)
    {
        pthread_attr_setdetachstate(&threadattr, PTHREAD_CREATE_DETACHED);
        bReaper = pthread_create(&thread, &threadattr, ReapPlayer, reinterpret_cast<void *>(static_cast<intptr_t>(pid))) == 0;
        pthread_attr_destroy(&threadattr);
    }
    // Without a reaper the player is waited for here rather than left a zombie.
    if (!bReaper)
        ReapPlayer(reinterpret_cast<void *>(static_cast<intptr_t>(pid)));
    return true;
}

} // namespace

EOSPLATSOUND OsPlatSoundPlay(const char *a_szSoundName, const char *a_szPlayer)
{
    char szNative[OS_MAX_PATH * 2];
    if (OsPlatToNativePath(a_szSoundName, szNative, sizeof(szNative)) != OS_STS_SUCCESS)
    {
        errno = ENAMETOOLONG;
        return OS_PLATSOUND_NOSTART;
    }
    // A name that looks like an option is still the file.
    std::string strName = szNative[0] == '-' ? std::string("./") + szNative : std::string(szNative);

    std::string strProgram, strFormat;
    SplitPlayer(a_szPlayer, &strProgram, &strFormat);
    if (!strProgram.empty() && OsPlatToNativePath(strProgram.c_str(), szNative, sizeof(szNative)) == OS_STS_SUCCESS)
        strProgram = szNative;
    if (!IsProgram(strProgram))
    {
        strProgram.clear();
        strFormat.clear();
        for (const char *szCommon : s_aszCommonPlayers)
        {
            const std::string strCandidate = std::string(s_szPlayerFolder) + "/" + szCommon;
            if (IsProgram(strCandidate))
            {
                strProgram = strCandidate;
                break;
            }
        }
        if (strProgram.empty())
            return OS_PLATSOUND_NOPLAYER;
    }
    return StartDetached(strProgram, BuildArguments(strFormat, strName)) ? OS_PLATSOUND_STARTED
                                                                          : OS_PLATSOUND_NOSTART;
}

void OsPlatSoundReset()
{
    // Nothing is cached here: the player is looked for at every sound.
}

void OsPlatSoundSetPlayerFolder(const char *a_szFolder)
{
    OsPlatStrCpy(s_szPlayerFolder, sizeof(s_szPlayerFolder), a_szFolder ? a_szFolder : s_szPlayerFolderDefault);
}
