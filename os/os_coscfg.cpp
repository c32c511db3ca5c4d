// The configuration service: the value table, its start-up sequence, and the
// environment, registry, profile-file and module-handle functions.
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

// The sentinel is told by its address; its value is the name, for a reader's sake.
OSHMODULE s_hmoduleApplicationPath = const_cast<char *>("OSCFG_APPLICATION_PATH");
} // namespace

OSHMODULE g_hmodule = nullptr;
OSHMODULE *const OSCFG_APPLICATION_PATH = &s_hmoduleApplicationPath;

// ---- The record ----

const char *COsCfgImpl::Get(unsigned a_uSection, unsigned a_uTag) const
{
    // Valid indexes run from 1 to OS_CFG_SECTIONS and from 1 to OS_CFG_TAGS inclusive, and the
    // table has one extra row and column, so row and column 0 are never used. A call with section
    // 0 or tag OS_CFG_TAGS + 1 gets the empty string, not null.
    if (a_uSection < 1 || a_uSection > OS_CFG_SECTIONS || a_uTag < 1 || a_uTag > OS_CFG_TAGS)
        return s_szEmpty;
    const char *szValue = m_apszTable[a_uSection][a_uTag];
    return szValue ? szValue : s_szEmpty;
}

EOSSTS COsCfgImpl::Set(unsigned a_uSection, unsigned a_uTag, const char *a_szValue)
{
    if (a_uSection < 1 || a_uSection > OS_CFG_SECTIONS || a_uTag < 1 || a_uTag > OS_CFG_TAGS)
        return OS_STS_BADARG;
    // Only the pointer is stored, not a copy, so the text must live as long as the entry. This is
    // why the values put here come from static buffers or record members. A null value is allowed,
    // and Get then answers with the empty string.
    m_apszTable[a_uSection][a_uTag] = a_szValue;
    return OS_STS_SUCCESS;
}

void COsCfgImpl::SetDefaults(OSHMODULE *a_phmodule, const char *a_szEnvName)
{
    // ReadBrand runs before the table is wiped below, so the entries it sets do not survive. Its
    // member strings do, and PublishBrand writes them back after the constants file is loaded.
    OsCfgIdentify();
    ReadBrand(a_phmodule);
    // On failure the table keeps what it had: the brand's entries, or a previous run.
    if (SetDirectories(a_phmodule, a_szEnvName) != OS_STS_SUCCESS)
    {
        // Returning here skips the wipe, so the table keeps whatever it held before this call.
        OS_REPORT(OS_LOG_ERROR, "SetDirectories failed...");
        return;
    }
    // The constants filename must be final before LoadFile reads it and before its path is stored
    // under OS_CFGTAG_CONST_INI.
    ExpandConfigFilename();

    OS_TRACE("Setting configuration defaults...");

    // Clears the table and the file text for a new run. This drops every earlier entry, including
    // any value a caller put in with Set.
    memset(m_apszTable, 0, sizeof(m_apszTable));
    memset(m_szFileData, 0, sizeof(m_szFileData));

    StoreBuiltInDefaults();

    // A missing constants file (OS_STS_NOTFOUND) is not reported, and the built-in defaults stay
    // in place. Any other failure is reported but does not stop the sequence.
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

    // strtol with base 0 reads hex, octal or decimal text, and an unset entry gives 0. For
    // example, "0x0102" gives 258 and the stored value is kept. The default "00000000" gives 0, so
    // if the variable stays unset, a later run consults the environment again.
    if (strtol(Get(OS_CFGSECTION_MAIN, OS_CFGTAG_SANETWAIN_VERSION), nullptr, 0) == 0)
    {
        GetEnv("SANETWAIN_VERSION", "00000000", sizeof(s_szSaneTwainVersion), s_szSaneTwainVersion);
        Set(OS_CFGSECTION_MAIN, OS_CFGTAG_SANETWAIN_VERSION, s_szSaneTwainVersion);
    }

    // Runs last, once the table holds every published value.
    IdentifyProgram();
}

// ---- The handle ----

COsCfg::COsCfg(const char *a_szOwnerName, OSHMODULE *a_phmodule, const char *a_szEnvName) : m_poscfgimpl(nullptr)
{
    // The global is set before the allocation. If the allocation fails, it still points at this
    // handle, and each method then reports the null record.
    g_poscfg = this;

    // Value-initialised: every member not constructed by its own type starts zeroed.
    // The allocation reports itself, and its failure.
    m_poscfgimpl = OsMemNew(COsCfgImpl);
    if (!m_poscfgimpl)
        return;
    SStrCpy(m_poscfgimpl->m_szOwnerName, sizeof(m_poscfgimpl->m_szOwnerName), a_szOwnerName ? a_szOwnerName : "");

    // The variable is read before the entity is chosen, because the MODULE_ENVDIR case depends on
    // whether it held any text.
    if (a_szEnvName && a_szEnvName[0])
        GetEnv(a_szEnvName, "", sizeof(m_poscfgimpl->m_szEnvValue), m_poscfgimpl->m_szEnvValue);

    if (a_phmodule)
    {
        // The sentinel is compared by address only and is never dereferenced here.
        if (a_phmodule == OSCFG_APPLICATION_PATH)
            m_poscfgimpl->m_eoscfgentity = OS_CFGENTITY_APPLICATION;
        else if (m_poscfgimpl->m_szEnvValue[0])
            m_poscfgimpl->m_eoscfgentity = OS_CFGENTITY_MODULE_ENVDIR;
        else
            m_poscfgimpl->m_eoscfgentity = OS_CFGENTITY_MODULE;
        // SetDefaults is given the address of g_hmodule, not a_phmodule, so it works from the
        // global handle.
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
        // Owner names are matched exactly and case-sensitively.
        if ((!strcmp(szOwner, "vrn") || !strcmp(szOwner, "wia") || !strcmp(szOwner, "wiamini")) &&
            m_poscfgimpl->m_osfileLock.IsOpen())
        {
            // The lock is released before the file is closed.
            m_poscfgimpl->m_osfileLock.Unlock(0, 1);
            m_poscfgimpl->m_osfileLock.Close();
        }
    }
    // Deleting a null record, after a failed allocation, does nothing.
    delete m_poscfgimpl;
    m_poscfgimpl = nullptr;
    // Nobody may reach a configuration that no longer exists.
    if (g_poscfg == this)
        g_poscfg = nullptr;
}

// Unlike the record's Get, this returns nullptr when there is no record, so callers must test the
// result.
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

// Reruns the whole start-up sequence. Once SetDirectories succeeds, this wipes the table,
// including values put in with Set.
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

// The pointer refers into the record and becomes invalid once the handle is destroyed.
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

// The record is checked here even though the function called below does not use it.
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

// ---- Environment ----

EOSSTS GetEnv(const char *a_szName, const char *a_szDefault, size_t a_sizetBuffer, char *a_szBuffer)
{
    if (!a_szName)
    {
        OS_REPORT(OS_LOG_ERROR, "GetEnv bad arg...");
        return OS_STS_BADARG;
    }
    if (!a_szBuffer)
    {
        OS_REPORT(OS_LOG_ERROR, "GetEnv bad arg...<%s>", a_szName);
        return OS_STS_BADARG;
    }
    // A buffer needs room for at least one character and the terminator.
    if (a_sizetBuffer < 2)
    {
        OS_REPORT(OS_LOG_ERROR, "GetEnv bad arg...<%s> %d", a_szName, static_cast<int>(a_sizetBuffer));
        return OS_STS_BADARG;
    }

    size_t sizetNeeded = 0;
    // sizetNeeded is used only to report the size the platform asked for on OS_STS_NOFIT.
    EOSSTS eossts = OsPlatGetEnv(a_szName, a_szBuffer, a_sizetBuffer, &sizetNeeded);
    if (eossts == OS_STS_NOFIT)
    {
        OS_REPORT(OS_LOG_ERROR, "GetEnv error...<%s> %d %d", a_szName, static_cast<int>(sizetNeeded),
                  static_cast<int>(a_sizetBuffer));
        return OS_STS_NOFIT;
    }
    // A set but empty variable is treated like an unset one and falls through to the default.
    if (eossts == OS_STS_SUCCESS && a_szBuffer[0])
        return OS_STS_SUCCESS;

    // Unset or empty: the default stands in.
    if (!a_szDefault)
    {
        a_szBuffer[0] = 0;
        return OS_STS_SUCCESS;
    }
    // The strict comparison leaves room for the terminator. For example, "00000000" has 8
    // characters and needs a buffer of at least 9 bytes.
    if (strlen(a_szDefault) < a_sizetBuffer)
    {
        SStrCpy(a_szBuffer, a_sizetBuffer, a_szDefault);
        return OS_STS_SUCCESS;
    }
    OS_REPORT(OS_LOG_ERROR, "GetEnv error...<%s> <%s> %d", a_szName, a_szDefault, static_cast<int>(a_sizetBuffer));
    return OS_STS_NOFIT;
}

bool GetEnvBool(const char *a_szName, bool a_bDefault)
{
    char szValue[16];
    // The default is passed as text, so an unset variable goes through the same matching below. A
    // value of 16 or more characters does not fit the buffer, and the default is returned.
    if (GetEnv(a_szName, a_bDefault ? "true" : "false", sizeof(szValue), szValue) != OS_STS_SUCCESS)
        return a_bDefault;
    if (!strcmp(szValue, "false") || !strcmp(szValue, "FALSE") || !strcmp(szValue, "0"))
        return false;
    if (!strcmp(szValue, "true") || !strcmp(szValue, "TRUE") || !strcmp(szValue, "1"))
        return true;
    // Any other text, for example "yes", returns the default.
    return a_bDefault;
}

int GetEnvInt(const char *a_szName, int a_iDefault)
{
    char szDefault[32];
    char szValue[32];
    // The default is formatted as text so that an unset variable reads back as that number. atoi
    // turns non-numeric text into 0, not into the default.
    SStrPrintf(szDefault, sizeof(szDefault), "%d", a_iDefault);
    if (GetEnv(a_szName, szDefault, sizeof(szValue), szValue) != OS_STS_SUCCESS)
        return a_iDefault;
    return atoi(szValue);
}

bool IsEnvUnset(const char *a_szName)
{
    if (!a_szName)
        return true;
    char szProbe[16];
    // Only OS_STS_NOTFOUND counts as unset. Any other status, including one caused by a value too
    // long for the probe, counts as set.
    return OsPlatGetEnv(a_szName, szProbe, sizeof(szProbe), nullptr) == OS_STS_NOTFOUND;
}

EOSSTS SetEnv(const char *a_szName, const char *a_szValue)
{
    if (!a_szName)
    {
        OS_REPORT(OS_LOG_ERROR, "SetEnv bad arg...");
        return OS_STS_BADARG;
    }
    if (OsPlatSetEnv(a_szName, a_szValue) != OS_STS_SUCCESS)
    {
        OS_REPORT(OS_LOG_ERROR, "SetEnv error...<%s> <%s>", a_szName, a_szValue ? a_szValue : "(null)");
        // Every platform failure is reported to the caller as OS_STS_NOFIT.
        return OS_STS_NOFIT;
    }
    return OS_STS_SUCCESS;
}

// ---- Registry ----

EOSSTS OsCfgReadRegistry(EOSCFGREGISTRY a_eoscfgregistry, const char *a_szKey, void *a_szBuffer,
                         size_t a_sizetBuffer)
{
    if (!a_szKey)
    {
        OS_REPORT(OS_LOG_ERROR, "bad a_szKey...");
        return OS_STS_BADARG;
    }
    if (!a_szBuffer)
    {
        OS_REPORT(OS_LOG_ERROR, "bad a_szBuffer...");
        return OS_STS_BADARG;
    }
    if (a_eoscfgregistry != OS_CFGREGISTRY_LOCALMACHINE && a_eoscfgregistry != OS_CFGREGISTRY_CURRENTUSER)
    {
        OS_REPORT(OS_LOG_ERROR, "bad a_eoscfgregistry...%d", static_cast<int>(a_eoscfgregistry));
        return OS_STS_BADARG;
    }

    // "A/B/C" and "A\B\C" both name value C of sub-key A\B; without a separator the
    // whole text is the sub-key and its default value is read.
    char szSubKey[256];
    SStrCpy(szSubKey, sizeof(szSubKey), a_szKey);
    for (char *pch = szSubKey; *pch; pch++)
        if (*pch == '/')
            *pch = '\\';
    const char *szValueName = nullptr;
    // The last separator splits the text. For example, "Software/Foo/Bar" opens sub-key
    // "Software\Foo" and reads value "Bar".
    char *pchLast = strrchr(szSubKey, '\\');
    if (pchLast)
    {
        *pchLast = 0;
        szValueName = pchLast + 1;
    }

    OSPLATREGKEY hkey = nullptr;
    uint32_t ulCode = 0;
    if (OsPlatRegOpenKey(a_eoscfgregistry, szSubKey, &hkey, &ulCode) != OS_STS_SUCCESS)
    {
        OS_REPORT(OS_LOG_ERROR, "RegOpenKeyEx failed...%d <%s>", static_cast<int>(ulCode), szSubKey);
        // A failure to open the key is reported to the caller as OS_STS_BADARG, the same status as
        // a bad argument.
        return OS_STS_BADARG;
    }
    EOSSTS eossts = OsPlatRegQueryValue(hkey, szValueName, a_szBuffer, a_sizetBuffer, &ulCode);
    if (eossts != OS_STS_SUCCESS)
        OS_REPORT(OS_LOG_ERROR, "RegQueryValueEx failed...%d <%s> <%s>", static_cast<int>(ulCode), szSubKey,
                  szValueName ? szValueName : "(null)");
    // The key is closed whether or not the query succeeded, and any query failure is then reported
    // as OS_STS_BADARG.
    OsPlatRegCloseKey(hkey);
    return eossts == OS_STS_SUCCESS ? OS_STS_SUCCESS : OS_STS_BADARG;
}

// ---- Profile files ----

EOSSTS OsCfgReadProfileString(const char *a_szFile, const char *a_szSection, const char *a_szKey, char *a_szBuffer,
                              size_t a_sizetBuffer)
{
    if (!a_szBuffer || a_sizetBuffer == 0)
    {
        OS_REPORT(OS_LOG_ERROR, "OsCfgReadProfileString bad arg...");
        return OS_STS_BADARG;
    }
    // This path applies when the buffer can hold the whole marker with its terminator, which takes
    // four bytes or more.
    if (a_sizetBuffer >= sizeof(s_szProfileMissing))
    {
        // If the platform returns the marker, the key is absent, and the buffer is emptied before
        // failure is returned.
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
    // The copy is clipped to a_sizetBuffer - 1 characters, so a 2-byte buffer gets one character
    // and its terminator.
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
    // Passes null section, key and value. The status is ignored, so this always reports success.
    OsPlatWriteProfileString(a_szFile, nullptr, nullptr, nullptr);
    return OS_STS_SUCCESS;
}

// ---- Module handle ----

void OsCfgSetModule(OSHMODULE *a_phmodule)
{
    // A null argument clears the handle, and the sentinel selects the executable's module. Any
    // other argument is dereferenced and its handle copied.
    if (!a_phmodule)
        g_hmodule = nullptr;
    else if (a_phmodule == OSCFG_APPLICATION_PATH)
        g_hmodule = OsPlatGetExecutableModule();
    else
        g_hmodule = *a_phmodule;
}

OSHMODULE OsCfgGetModule()
{
    // Returns the handle last set by OsCfgSetModule, or nullptr before any such call.
    return g_hmodule;
}
