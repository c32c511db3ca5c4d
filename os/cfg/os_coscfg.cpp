// The configuration service: the value table, its start-up sequence and the
// profile-file functions.
#include "os_coscfg_impl.h"
#include "os_coscfg_names.h"
#include "os_cosmem.h"
#include "os_cosstring.h"
#include "osplat.h"

#include <cstdlib>
#include <cstring>

static const char s_szOsSource[] = ".\\os_coscfg.cpp";

namespace
{
// Answer of Get for anything unset; never null.
const char s_szEmpty[] = "";

// Default text of the profile reader that no stored value is expected to have.
const char s_szProfileMissing[] = "@!@";

// Receives SANETWAIN_VERSION and stays referenced by its tag, so it outlives runs.
char s_szSaneTwainVersion[32];

// What the layers below the configuration ask of it (os_coshook.h).
const char *HookGet(EOSCFGVALUE a_eoscfgvalue)
{
    switch (a_eoscfgvalue)
    {
    case OS_CFGVALUE_LOGDIRECTORY:
        return g_poscfg->Get(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY);
    case OS_CFGVALUE_TMPDIRECTORY:
        return g_poscfg->Get(OS_CFGSECTION_MAIN, OS_CFGTAG_TMPDIRECTORY);
    case OS_CFGVALUE_DISPLAYLENGTH:
        return g_poscfg->Get(OS_CFGSECTION_MAIN, OS_CFGTAG_DEBUG_DISPLAYLENGTH);
    case OS_CFGVALUE_FORCEMEASUREMENT:
        return g_poscfg->Get(OS_CFGSECTION_MAIN, OS_CFGTAG_FORCE_MEASUREMENT);
    case OS_CFGVALUE_SOUNDPLAYER:
        return g_poscfg->Get(OS_CFGSECTION_MAIN, OS_CFGTAG_FORCE_PLAYSOUND);
    }
    return s_szEmpty;
}

void HookPrepareLogDirectory(const char *a_szDirectory)
{
    g_poscfg->PrepareLogDirectory(a_szDirectory);
}

EOSSTS HookDump(const char *a_szDirectory)
{
    return g_poscfg->Dump(a_szDirectory);
}

const OsCfgHook s_oscfghook = {HookGet, HookPrepareLogDirectory, HookDump};
} // namespace

// ---- The record ----

const char *COsCfgImpl::Get(unsigned a_uSection, unsigned a_uTag) const
{
    if (a_uSection < 1 || a_uSection > OS_CFG_SECTIONS || a_uTag < 1 || a_uTag > OS_CFG_TAGS)
        return s_szEmpty;
    const char *szValue = m_apszTable[a_uSection][a_uTag];
    return szValue ? szValue : s_szEmpty;
}

EOSSTS COsCfgImpl::Set(unsigned a_uSection, unsigned a_uTag, const char *a_szValue)
{
    if (a_uSection < 1 || a_uSection > OS_CFG_SECTIONS || a_uTag < 1 || a_uTag > OS_CFG_TAGS)
        return OS_STS_BADARG;
    m_apszTable[a_uSection][a_uTag] = a_szValue;
    m_ullSectionsSet |= uint64_t(1) << a_uSection;
    return OS_STS_SUCCESS;
}

// Only the sections written to: the record starts zero-filled and most of the table's
// pages are never touched by a run.
void COsCfgImpl::ClearTable()
{
    static_assert(OS_CFG_SECTIONS < 64, "one bit per section");
    for (unsigned uSection = 0; uSection <= OS_CFG_SECTIONS; ++uSection)
        if (m_ullSectionsSet & (uint64_t(1) << uSection))
            memset(m_apszTable[uSection], 0, sizeof(m_apszTable[uSection]));
    m_ullSectionsSet = 0;
}

void COsCfgImpl::SetDefaults(OSHMODULE *a_phmodule, const char *a_szEnvName)
{
    OsCfgIdentify();
    ReadBrand(a_phmodule);
    // On failure the table keeps what it had: the brand's entries, or a previous run.
    if (SetDirectories(a_phmodule, a_szEnvName) != OS_STS_SUCCESS)
    {
        OS_REPORT(OS_LOG_ERROR, "SetDirectories failed...");
        return;
    }
    ExpandConfigFilename();

    OS_TRACE("Setting configuration defaults...");

    ClearTable();
    // The text read ends with a zero byte of its own; nothing else of the buffer is read.
    m_szFileData[0] = 0;

    StoreBuiltInDefaults();

    EOSSTS eossts = LoadFile(m_szConfigFilename, m_szFileData);
    if (eossts != OS_STS_SUCCESS && eossts != OS_STS_NOTFOUND)
        OS_REPORT(OS_LOG_FAULT, "LoadFile failed...");

    OS_TRACE("Done setting configuration defaults...");

    // Published after the constants file, so that it cannot change them.
    PublishDirectories();
    PublishBrand();
    PublishLogFilename();
    PublishComponentLogDirectories();
    PublishDerivedFilenames();
    Set(OS_CFGSECTION_MAIN, OS_CFGTAG_OSNAME, OsCfgQueryString(OS_CFGSYSTEM_OSNAME, 0));
    Set(OS_CFGSECTION_MAIN, OS_CFGTAG_CONST_INI, m_szConfigFilename);

    if (strtol(Get(OS_CFGSECTION_MAIN, OS_CFGTAG_SANETWAIN_VERSION), nullptr, 0) == 0)
    {
        GetEnv("SANETWAIN_VERSION", "00000000", sizeof(s_szSaneTwainVersion), s_szSaneTwainVersion);
        Set(OS_CFGSECTION_MAIN, OS_CFGTAG_SANETWAIN_VERSION, s_szSaneTwainVersion);
    }

    IdentifyProgram();
}

// ---- The handle ----

COsCfg::COsCfg(const char *a_szOwnerName, OSHMODULE *a_phmodule, const char *a_szEnvName) : m_poscfgimpl(nullptr)
{
    g_poscfg = this;
    OsCfgHookRegister(&s_oscfghook);

    // Value-initialised: every member not constructed by its own type starts zeroed.
    // The allocation reports itself, and its failure.
    m_poscfgimpl = OsMemNew(COsCfgImpl);
    if (!m_poscfgimpl)
        return;
    SStrCpy(m_poscfgimpl->m_szOwnerName, sizeof(m_poscfgimpl->m_szOwnerName), a_szOwnerName ? a_szOwnerName : "");

    if (a_szEnvName && a_szEnvName[0])
        GetEnv(a_szEnvName, "", sizeof(m_poscfgimpl->m_szEnvValue), m_poscfgimpl->m_szEnvValue);

    if (a_phmodule)
    {
        if (a_phmodule == OSCFG_APPLICATION_PATH)
            m_poscfgimpl->m_eoscfgentity = OS_CFGENTITY_APPLICATION;
        else if (m_poscfgimpl->m_szEnvValue[0])
            m_poscfgimpl->m_eoscfgentity = OS_CFGENTITY_MODULE_ENVDIR;
        else
            m_poscfgimpl->m_eoscfgentity = OS_CFGENTITY_MODULE;
        m_poscfgimpl->SetDefaults(&g_hmodule, a_szEnvName);
    }
    else
    {
        m_poscfgimpl->SetDefaults(nullptr, nullptr);
    }
}

COsCfg::~COsCfg()
{
    // Driver owners release their log directory's lock explicitly; for the others the
    // file object's destructor closes it.
    if (m_poscfgimpl)
    {
        const char *szOwner = m_poscfgimpl->m_szOwnerName;
        if ((!strcmp(szOwner, "vrn") || !strcmp(szOwner, "wia") || !strcmp(szOwner, "wiamini")) &&
            m_poscfgimpl->m_osfileLock.IsOpen())
        {
            m_poscfgimpl->m_osfileLock.Unlock(0, 1);
            m_poscfgimpl->m_osfileLock.Close();
        }
    }
    delete m_poscfgimpl;
    m_poscfgimpl = nullptr;
    // Nobody may reach a configuration that no longer exists.
    if (g_poscfg == this)
        g_poscfg = nullptr;
}

const char *COsCfg::Get(unsigned a_uSection, unsigned a_uTag)
{
    if (!m_poscfgimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_poscfgimpl is null...");
        return nullptr;
    }
    return m_poscfgimpl->Get(a_uSection, a_uTag);
}

EOSSTS COsCfg::Set(unsigned a_uSection, unsigned a_uTag, const char *a_szValue)
{
    if (!m_poscfgimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_poscfgimpl is null...");
        return OS_STS_FAILURE;
    }
    return m_poscfgimpl->Set(a_uSection, a_uTag, a_szValue);
}

void COsCfg::Reload(OSHMODULE *a_phmodule, const char *a_szEnvName)
{
    if (!m_poscfgimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_poscfgimpl is null...");
        return;
    }
    m_poscfgimpl->SetDefaults(a_phmodule, a_szEnvName);
}

EOSSTS COsCfg::Dump(const char *a_szDirectory)
{
    if (!m_poscfgimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_poscfgimpl is null...");
        return OS_STS_FAILURE;
    }
    return m_poscfgimpl->Dump(a_szDirectory);
}

const char *COsCfg::GetCompanyDirectory()
{
    if (!m_poscfgimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_poscfgimpl is null...");
        return nullptr;
    }
    return m_poscfgimpl->m_szCompanyDirectory;
}

void COsCfg::PrepareLogDirectory(const char *a_szDirectory)
{
    if (!m_poscfgimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_poscfgimpl is null...");
        return;
    }
    m_poscfgimpl->PrepareLogDirectory(a_szDirectory);
}

EOSSTS COsCfg::ReadProfileString(const char *a_szFile, const char *a_szSection, const char *a_szKey,
                                 char *a_szBuffer, size_t a_sizetBuffer)
{
    if (!m_poscfgimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_poscfgimpl is null...");
        return OS_STS_FAILURE;
    }
    return OsCfgReadProfileString(a_szFile, a_szSection, a_szKey, a_szBuffer, a_sizetBuffer);
}

EOSSTS COsCfg::WriteProfileString(const char *a_szFile, const char *a_szSection, const char *a_szKey,
                                  const char *a_szValue)
{
    if (!m_poscfgimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_poscfgimpl is null...");
        return OS_STS_FAILURE;
    }
    return OsCfgWriteProfileString(a_szFile, a_szSection, a_szKey, a_szValue);
}

EOSSTS COsCfg::FlushProfile(const char *a_szFile)
{
    if (!m_poscfgimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_poscfgimpl is null...");
        return OS_STS_FAILURE;
    }
    return OsCfgFlushProfile(a_szFile);
}


EOSSTS OsCfgReadProfileString(const char *a_szFile, const char *a_szSection, const char *a_szKey, char *a_szBuffer,
                              size_t a_sizetBuffer)
{
    if (!a_szBuffer || a_sizetBuffer == 0)
    {
        OS_REPORT(OS_LOG_ERROR, "OsCfgReadProfileString bad arg...");
        return OS_STS_BADARG;
    }
    if (a_sizetBuffer >= sizeof(s_szProfileMissing))
    {
        OsPlatReadProfileString(a_szFile, a_szSection, a_szKey, s_szProfileMissing, a_szBuffer, a_sizetBuffer);
        if (!strcmp(a_szBuffer, s_szProfileMissing))
        {
            a_szBuffer[0] = 0;
            return OS_STS_FAILURE;
        }
        return OS_STS_SUCCESS;
    }
    // A buffer too small for the whole marker would hold a cut marker that passes for a
    // value: read into room for the marker and one more byte, then hand out what fits.
    char szValue[sizeof(s_szProfileMissing) + 1];
    size_t sizetValue =
        OsPlatReadProfileString(a_szFile, a_szSection, a_szKey, s_szProfileMissing, szValue, sizeof(szValue));
    if (!strcmp(szValue, s_szProfileMissing))
    {
        a_szBuffer[0] = 0;
        return OS_STS_FAILURE;
    }
    if (sizetValue > a_sizetBuffer - 1)
        sizetValue = a_sizetBuffer - 1;
    memcpy(a_szBuffer, szValue, sizetValue);
    a_szBuffer[sizetValue] = 0;
    return OS_STS_SUCCESS;
}

EOSSTS OsCfgWriteProfileString(const char *a_szFile, const char *a_szSection, const char *a_szKey,
                               const char *a_szValue)
{
    // A write that did not reach the file is no success.
    if (OsPlatWriteProfileString(a_szFile, a_szSection, a_szKey, a_szValue) != OS_STS_SUCCESS)
    {
        OS_REPORT(OS_LOG_ERROR, "WritePrivateProfileString failed...<%s> <%s> <%s>", a_szFile ? a_szFile : "(null)",
                  a_szSection ? a_szSection : "(null)", a_szKey ? a_szKey : "(null)");
        return OS_STS_FAILURE;
    }
    return OS_STS_SUCCESS;
}

EOSSTS OsCfgFlushProfile(const char *a_szFile)
{
    OsPlatWriteProfileString(a_szFile, nullptr, nullptr, nullptr);
    return OS_STS_SUCCESS;
}
