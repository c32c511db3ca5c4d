// homeprep: prepares the family's shared data folder on this machine. Bringing up
// the configuration resolves and creates the directory layout; what the utility made
// for itself below the company folder is removed again before it exits.
#include "os_cosglobal.h"
#include "os_coscfg.h"
#include "os_coscfg_names.h"
#include "os_cosfile.h"
#include "os_coslocale.h"
#include "os_coslog.h"
#include "os_cosmem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#ifndef VRN_VERSION
#error "VRN_VERSION is set by the build from the project's version"
#endif

static const char s_szOsSource[] = ".\\homeprep.cpp";

static void CreateServices()
{
    OsCfgSetModule(nullptr);

    g_poslog = new (std::nothrow) COsLog("homeprep", "", 0, nullptr);
    g_posmem = new (std::nothrow) COsMem(OS_MEMTYPE_GLOBALALLOC, 1);

    // The constructor publishes itself in g_poscfg before its start-up runs.
    g_poscfg = new (std::nothrow) COsCfg("homeprep", nullptr, "");

    g_poslocale = new (std::nothrow) COsLocale();

    if (!g_poslog)
        return;

    // A configuration without its record answers null; read that as unset.
    auto Value = [](unsigned a_uTag) -> const char * {
        const char *szValue = g_poscfg ? g_poscfg->Get(OS_CFGSECTION_MAIN, a_uTag) : nullptr;
        return szValue ? szValue : "";
    };
    uint32_t ulDebug = g_poslog->GetDebug();
    const char *szFilter = Value(OS_CFGTAG_DEBUG_FILTER);
    uint32_t ulLevel = static_cast<uint32_t>(strtol(Value(OS_CFGTAG_DEBUG_LEVEL), nullptr, 0));
    const char *szFile = Value(OS_CFGTAG_VRN_LOG);
    g_poslog->Configure(szFile, ulDebug | ulLevel, szFilter, nullptr);
}

static void DestroyServices()
{
    if (g_poslocale)
    {
        delete g_poslocale;
        g_poslocale = nullptr;
    }
    if (g_poscfg)
    {
        delete g_poscfg;
        g_poscfg = nullptr;
    }
    if (g_posmem)
    {
        delete g_posmem;
        g_posmem = nullptr;
    }
    if (g_poslog)
    {
        delete g_poslog;
        g_poslog = nullptr;
    }
}

// The company folder and its common folder hold what other programs keep there; the
// user root must never be one of them, nor a folder above them.
static bool IsSharedByOthers(const char *a_szUserRoot)
{
    if (!a_szUserRoot || !a_szUserRoot[0] || !g_poscfg)
        return false;
    const char *aszShared[] = {g_poscfg->GetCompanyDirectory(),
                               g_poscfg->Get(OS_CFGSECTION_MAIN, OS_CFGTAG_ROOTCOMMONDIRECTORY)};
    for (const char *szShared : aszShared)
        if (szShared && szShared[0] && OsFileIsWithin(szShared, a_szUserRoot))
            return true;
    return false;
}

static const char s_szUsage[] =
    "Usage: homeprep [COMPANY]\n"
    "Prepares the shared data folder of the scanner driver family on this machine: creates\n"
    "the folder COMPANY in the machine's shared application-data folder (opening it to every\n"
    "user when it is new), then removes the folders it made there for itself.\n"
    "COMPANY defaults to the family's built-in company short name.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
#ifdef _WIN32
    "  /?             show this help and exit\n"
#endif
    "\n"
    "Exit status is 0; faults are echoed on standard error. See homeprep(1).\n";

// Only these exact words are options; any other first argument is the company name.
// The exit status of an option, or -1 for a company name; output that cannot be
// written (a full disk, a closed pipe) is a failure.
static int HandleOption(const char *a_szArg)
{
    bool bHelp = !strcmp(a_szArg, "--help") || !strcmp(a_szArg, "-h");
#ifdef _WIN32
    bHelp = bHelp || !strcmp(a_szArg, "/?");
#endif
    if (bHelp)
        fputs(s_szUsage, stdout);
    else if (!strcmp(a_szArg, "--version"))
        fputs("homeprep " VRN_VERSION "\n", stdout);
    else
        return -1;
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
}

int main(int a_iArgc, char **a_aszArgv)
{
    int iOption = a_iArgc > 1 ? HandleOption(a_aszArgv[1]) : -1;
    if (iOption >= 0)
        return iOption;

    // The company short name reaches the brand only through the environment.
    if (a_iArgc > 1)
        SetEnv("VRN_COMPANYNAMESHORT", a_aszArgv[1]);

    CreateServices();

    // What the configuration made for this program below the company folder goes;
    // whether it could be removed does not change the outcome.
    const char *szUserRoot = g_poscfg ? g_poscfg->Get(OS_CFGSECTION_MAIN, OS_CFGTAG_USERROOTDIRECTORY) : nullptr;
    if (IsSharedByOthers(szUserRoot))
        OS_REPORT(OS_LOG_FAULT, "Refusing to delete the company, common or shared folder...<%s>", szUserRoot);
    else
        OsFileDelete(szUserRoot, OS_FILETYPE_DIRECTORY, true);

    DestroyServices();
    return 0;
}
