// Program identification: names the host application the configuration runs in,
// so that driver components can adapt to a few known programs.
#include "os_coscfg_impl.h"
#include "os_coscfg_names.h"
#include "os_cosfile.h"
#include "os_cosstring.h"
#include "osplat.h"

static const char s_szOsSource[] = ".\\os_coscfg.cpp";

namespace
{

struct OsCfgProgram
{
    const char *m_szFilename;
    unsigned m_uTag;
};

// Compared with the whole file name ignoring case; the first match wins.
const OsCfgProgram s_aoscfgprogram[] = {
    {"tarvorun.exe", OS_CFGTAG_APPLICATION_TARVO},
    {"imaging.exe", OS_CFGTAG_APPLICATION_IMAGING},
    {"norvoimg.exe", OS_CFGTAG_APPLICATION_IMAGING},
    {"vrntst.exe", OS_CFGTAG_APPLICATION_VRNTST},
    {"pagecheck.exe", OS_CFGTAG_APPLICATION_PGC},
    {"rate_probe_32", OS_CFGTAG_APPLICATION_WHQL},
    {"lqrs.exe", OS_CFGTAG_APPLICATION_ZQRS},
    {"psp.exe", OS_CFGTAG_APPLICATION_PSP},
    {"paint shop pro", OS_CFGTAG_APPLICATION_PSP},
    {"fjt.exe", OS_CFGTAG_APPLICATION_FJT},
    {"hubdesk.exe", OS_CFGTAG_APPLICATION_HUBDESK},
    {"photoshop.exe", OS_CFGTAG_APPLICATION_PHOTOSHOP},
};

} // namespace

void COsCfgImpl::IdentifyProgram()
{
    // The process's own executable, whatever module the configuration belongs to.
    char szPath[OS_MAX_PATH] = "";
    if (OsPlatGetModuleFileName(nullptr, szPath, sizeof(szPath)) == OS_STS_FAILURE)
        szPath[0] = 0;
    OsFileFixSlashes(szPath, '\\');

    const char *szForced = Get(OS_CFGSECTION_MAIN, OS_CFGTAG_FORCE_PROGRAMNAME);
    if (szForced && szForced[0])
    {
        OS_TRACE("Real program is...<%s>", szPath);
        OsFileCopyPath(szPath, sizeof(szPath), szForced);
    }
    OS_TRACE("Program is...<%s>", szPath);

    char *szName = szPath;
    OsFileSplitPath(szPath, nullptr, &szName);
    if (!szName)
        return;

    for (const OsCfgProgram &oscfgprogram : s_aoscfgprogram)
    {
        if (!OsCfgNameEqual(szName, oscfgprogram.m_szFilename))
            continue;
        Set(OS_CFGSECTION_MAIN, oscfgprogram.m_uTag, "1");
        if (oscfgprogram.m_uTag == OS_CFGTAG_APPLICATION_IMAGING)
        {
            SStrFromNum(1, m_szUnitsBehavior, sizeof(m_szUnitsBehavior), 10);
            Set(OS_CFGSECTION_MAIN, OS_CFGTAG_FORCE_UNITSBEHAVIOR, m_szUnitsBehavior);
        }
        return;
    }
}
