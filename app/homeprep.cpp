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

#include <cstdlib>
#include <new>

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

int main(int a_iArgc, char **a_aszArgv)
{
    // The company short name reaches the brand only through the environment.
    if (a_iArgc > 1)
        SetEnv("VRN_COMPANYNAMESHORT", a_aszArgv[1]);

    CreateServices();

    // What the configuration made for this program below the company folder goes;
    // whether it could be removed does not change the outcome.
    OsFileDelete(g_poscfg ? g_poscfg->Get(OS_CFGSECTION_MAIN, OS_CFGTAG_USERROOTDIRECTORY) : nullptr,
                 OS_FILETYPE_DIRECTORY, true);

    DestroyServices();
    return 0;
}
