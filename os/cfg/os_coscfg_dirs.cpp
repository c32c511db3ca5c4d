// Directory layout: home, user and common directories, the company folder opened to
// all users, the log directory and the housekeeping of old log directories.
#include "os_coscfg_impl.h"
#include "os_coscfg_names.h"
#include "os_cosfile.h"
#include "os_cosstring.h"
#include "os_costime.h"
#include "osplat.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

static const char s_szOsSource[] = ".\\os_coscfg.cpp";

namespace
{

// Driver owners: their model directory is the module's own folder, their log directory is a
// time-stamped log.* folder below the user directory, and only they publish the component log
// paths.
bool IsDriverOwner(const char *a_szOwner)
{
    return !strcmp(a_szOwner, "vrn") || !strcmp(a_szOwner, "wia") || !strcmp(a_szOwner, "wiamini");
}

// Sub-component owners: their model name comes from the folder above the module's folder, and
// their constants file lies in the common directory.
bool IsSubComponentOwner(const char *a_szOwner)
{
    return !strcmp(a_szOwner, "otter") || !strcmp(a_szOwner, "firmware");
}

// Case-insensitive suffix test; a text shorter than the suffix never matches.
bool EndsWithIgnoringCase(const char *a_szText, const char *a_szSuffix)
{
    size_t sizetText = strlen(a_szText);
    size_t sizetSuffix = strlen(a_szSuffix);
    return sizetText >= sizetSuffix && SStrEqualNoCase(a_szText + sizetText - sizetSuffix, a_szSuffix);
}

// The folder name of the company: the built-in brand keeps its short folder name.
const char *CompanyFolderName(const char *a_szCompanyShort)
{
    return SStrEqualNoCase(a_szCompanyShort, "vrn_norvo") ? "norvo" : a_szCompanyShort;
}

// Cuts the text just after its last '\'; false when there is none.
bool CutAfterLastSeparator(char *a_szPath)
{
    // Example: "c:\a\b.dll" becomes "c:\a\". A text without any '\' is left unchanged and the
    // answer is false.
    char *szSep = strrchr(a_szPath, '\\');
    if (!szSep)
        return false;
    szSep[1] = 0;
    return true;
}

// Removes only one trailing '\'; an empty text is left as it is.
void DropTrailingSeparator(char *a_szPath)
{
    size_t sizetLen = strlen(a_szPath);
    if (sizetLen && a_szPath[sizetLen - 1] == '\\')
        a_szPath[sizetLen - 1] = 0;
}

// Exactly one folder name: not empty, not "." or "..", no separator of either kind, no
// drive colon, no wildcard ('<', '>' and '"' are wildcards to Windows too), no '|' and no
// control character. Windows drops a trailing dot or blank ("..." and ".. " would name
// the folder above), so a name may not end in one. The trail byte of a double-byte
// character is never taken for one of them.
bool IsOneFolderName(const char *a_szName)
{
    size_t sizetLen = strlen(a_szName);
    if (!sizetLen || !strcmp(a_szName, ".") || !strcmp(a_szName, ".."))
        return false;
    // Example: "...", "co." and "co " are refused here before any character is examined.
    if (a_szName[sizetLen - 1] == '.' || a_szName[sizetLen - 1] == ' ')
        return false;
    for (const char *sz = a_szName; *sz; ++sz)
    {
        unsigned char uch = static_cast<unsigned char>(*sz);
        // A lead byte that has a following byte skips the pair. A lead byte at the very end is
        // checked as a single byte.
        if (OsPlatIsLeadByte(uch) && sz[1])
        {
            ++sz;
            continue;
        }
        if (uch < 0x20 || uch == 0x7f || strchr("\\/:*?<>\"|", uch))
            return false;
    }
    return true;
}

// A folder path the system can place: from a root ("\...") or a drive ("X:\...").
bool IsAbsoluteFolder(const char *a_szPath)
{
    // "\x" and "c:\x" pass; "c:x", "x\y" and empty text fail. The first-character test keeps an
    // empty text from reading past its end.
    return a_szPath[0] == '\\' || (a_szPath[0] && a_szPath[1] == ':' && a_szPath[2] == '\\');
}

// True when a_szPath lies strictly below a_szFolder ('\'-ended): at least one more
// component, none of them empty, "." or "..".
bool IsStrictlyBelow(const char *a_szFolder, const char *a_szPath)
{
    // The prefix comparison is case-sensitive. Example: folder "c:\d\co\" and path "c:\d\co\m\"
    // leave "m" after stripping, giving true; "c:\d\co\..\x" gives false.
    size_t sizetFolder = strlen(a_szFolder);
    if (strncmp(a_szPath, a_szFolder, sizetFolder) != 0)
        return false;
    char szRest[OS_MAX_PATH];
    SStrCpy(szRest, sizeof(szRest), a_szPath + sizetFolder);
    OsFileStripSlash(szRest);
    // A path equal to the folder leaves nothing, so it is not strictly below.
    if (!szRest[0])
        return false;
    // A rest that starts with '\' means an empty first component, as in "c:\d\co\\m".
    if (szRest[0] == '\\')
        return false;
    for (const char *szPart = szRest; szPart;)
    {
        const char *szSep = strchr(szPart, '\\');
        size_t sizetPart = szSep ? static_cast<size_t>(szSep - szPart) : strlen(szPart);
        if ((sizetPart == 1 && szPart[0] == '.') || (sizetPart == 2 && szPart[0] == '.' && szPart[1] == '.'))
            return false;
        szPart = szSep ? szSep + 1 : nullptr;
    }
    return true;
}

// Every user may write to the company folder, so nothing below it is trusted: the
// folders below it are made without following a link planted there.
void CreateBelowCompanyFolder(const char *a_szCompany, const char *a_szPath)
{
    // Whether the path starts with the company folder follows the platform's case rule. When it
    // does, only the relative rest is handed to OsPlatCreateBeneath; any other path is created
    // directly.
    size_t sizetCompany = strlen(a_szCompany);
    bool bBelow = strlen(a_szPath) >= sizetCompany &&
                  (OsPlatPathsIgnoreCase() ? SStrStartsNoCase(a_szPath, a_szCompany)
                                           : !strncmp(a_szPath, a_szCompany, sizetCompany));
    if (bBelow)
        OsPlatCreateBeneath(a_szCompany, a_szPath + sizetCompany);
    else
        OsFileCreateDirectory(a_szPath);
}

} // namespace

// The order of these steps matters. The module file name is read into m_szScratch, and
// SetModelName reads it from there. The model directory is published before the user directories
// are resolved, because they read it back through Get. The config and log file names need the
// resolved directories. The module handle argument is not used; the module comes from
// OsCfgGetModule.
EOSSTS COsCfgImpl::SetDirectories(OSHMODULE *, const char *a_szEnvName)
{
    m_szScratch[0] = 0;
    // m_szScratch keeps the raw module file name so that SetModelName can test for ".exe"; nothing
    // between here and that call may reuse the buffer.
    OsPlatGetModuleFileName(OsCfgGetModule(), m_szScratch, sizeof(m_szScratch));

    m_szLibraryPath[0] = 0;
    OsFileGetFullPath(m_szLibraryPath, sizeof(m_szLibraryPath), m_szScratch);
    // Lower-cased only where paths ignore case, so later plain comparisons, such as the "system32"
    // test, see one spelling.
    if (OsPlatPathsIgnoreCase())
        SStrLower(m_szLibraryPath, sizeof(m_szLibraryPath));
    char *szSep = strrchr(m_szLibraryPath, '\\');
    // Points into m_szLibraryPath at the file name, or is null when the path has no '\'; it is
    // later published as the driver name.
    m_szLibraryName = szSep ? szSep + 1 : nullptr;

    SStrCpy(m_szHomeDirectory, sizeof(m_szHomeDirectory), m_szLibraryPath);
    // Example: "c:\prog\vrn\vrn.dll" gives the home directory "c:\prog\vrn\".
    CutAfterLastSeparator(m_szHomeDirectory);

    // A driver path that cannot be parsed stops here with OS_STS_BADARG before any user directory
    // is resolved.
    if (SetModelName() != OS_STS_SUCCESS)
        return OS_STS_BADARG;
    Set(OS_CFGSECTION_MAIN, OS_CFGTAG_HOMEDIRECTORY, m_szHomeDirectory);
    Set(OS_CFGSECTION_MAIN, OS_CFGTAG_MODELDIRECTORY, m_szModelDirectory);

    char szEnvValue[OS_MAX_PATH] = "";
    // The variable is read only when a name is given. A set but empty variable is treated as no
    // user directory, so the shared layout is resolved instead.
    if (a_szEnvName && a_szEnvName[0])
        GetEnv(a_szEnvName, "", sizeof(szEnvValue), szEnvValue);
    ResolveUserDirectories(szEnvValue[0] ? szEnvValue : nullptr);

    Set(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY, m_szLogDirectory);
    Set(OS_CFGSECTION_MAIN, OS_CFGTAG_USERDIRECTORY, m_szUserDirectory);
    Set(OS_CFGSECTION_MAIN, OS_CFGTAG_USERROOTDIRECTORY, m_szUserRootDirectory);

    SetConfigFilename();
    SetLogFilename();

    // No log directory (nothing was resolved) gives no temporary one at the root.
    m_szTmpDirectory[0] = 0;
    if (m_szLogDirectory[0])
    {
        OsFileCopyPath(m_szTmpDirectory, sizeof(m_szTmpDirectory), m_szLogDirectory);
        OsFileAppendPath(m_szTmpDirectory, sizeof(m_szTmpDirectory), "tmp");
    }

    // Set stored pointers to these very buffers, so stripping their trailing separators also
    // changes what the table already holds.
    char *aszNormalised[] = {m_szHomeDirectory,      m_szRootCommonDirectory, m_szCommonDirectory,
                             m_szUserDirectory,      m_szUserRootDirectory,   m_szModelDirectory,
                             m_szMultimediaDirectory, m_szLibraryPath,        m_szSystemDirectory,
                             m_szTmpDirectory,       m_szLogDirectory,        m_szDriverDirectory,
                             m_szCompanyShort,       m_szEnvValue};
    for (char *sz : aszNormalised)
        OsFileStripSlash(sz);
    return OS_STS_SUCCESS;
}

EOSSTS COsCfgImpl::SetModelName()
{
    // Taken only when there is a module and the owner is a driver or a sub-component; every other
    // case names the model after the program or the owner.
    if (OsCfgGetModule() && (IsDriverOwner(m_szOwnerName) || IsSubComponentOwner(m_szOwnerName)))
    {
        // The module's folder (drivers) or the folder above it (sub-components).
        SStrCpy(m_szScratch, sizeof(m_szScratch), m_szHomeDirectory);
        // Example for a driver: home "c:\a\b\vrn\" loses its trailing '\' and the next separator
        // precedes "vrn", so the model is "vrn". For the sub-component "otter" in "c:\a\b\otter\",
        // one more cut gives "c:\a\b" and the model "b".
        char *szSep = strrchr(m_szScratch, '\\');
        if (szSep)
        {
            *szSep = 0;
            szSep = strrchr(m_szScratch, '\\');
        }
        if (szSep && IsSubComponentOwner(m_szOwnerName))
        {
            *szSep = 0;
            szSep = strrchr(m_szScratch, '\\');
        }
        if (!szSep)
        {
            OS_REPORT(OS_LOG_ERROR, "Can't parse...<%s>", m_szLibraryPath);
            return OS_STS_BADARG;
        }
        // A sub-component gets a model name only when the remaining path contains "system32",
        // compared case-sensitively; otherwise the model directory is empty.
        if (IsDriverOwner(m_szOwnerName) || strstr(m_szScratch, "system32"))
            SStrCpy(m_szModelDirectory, sizeof(m_szModelDirectory), szSep + 1);
        else
            m_szModelDirectory[0] = 0;
        return OS_STS_SUCCESS;
    }

    // Example: the module "c:\x\Scan.exe" gives the model "Scan". The length test makes the bare
    // text ".exe" fall through to the owner name.
    if (strlen(m_szScratch) > 4 && EndsWithIgnoringCase(m_szScratch, ".exe"))
    {
        const char *szName = strrchr(m_szScratch, '\\');
        if (!szName)
            szName = strrchr(m_szScratch, '/');
        SStrCpy(m_szModelDirectory, sizeof(m_szModelDirectory), szName ? szName + 1 : m_szScratch);
        char *szDot = strrchr(m_szModelDirectory, '.');
        if (szDot)
            *szDot = 0;
    }
    else
        SStrCpy(m_szModelDirectory, sizeof(m_szModelDirectory), m_szOwnerName);
    return OS_STS_SUCCESS;
}

// A VRN_CONSTINI value is used exactly as given. Otherwise the directory is joined with the owner
// name and ".ini", except that the owner "vrn" uses "const.ini". Sub-components look in the common
// directory, and all other owners in the user directory.
void COsCfgImpl::SetConfigFilename()
{
    m_szConfigFilename[0] = 0;
    GetEnv("VRN_CONSTINI", "", sizeof(m_szConfigFilename), m_szConfigFilename);
    if (m_szConfigFilename[0])
        return;
    bool bCommon = IsSubComponentOwner(m_szOwnerName);
    // Without its directory the file would be looked for at the root: there is none.
    const char *szDirectory = bCommon ? m_szCommonDirectory : m_szUserDirectory;
    if (!szDirectory[0])
        return;
    OsFileCopyPath(m_szConfigFilename, sizeof(m_szConfigFilename), szDirectory);
    if (!strcmp(m_szOwnerName, "vrn"))
    {
        OsFileAppendPath(m_szConfigFilename, sizeof(m_szConfigFilename), "const.ini");
        return;
    }
    OsFileAppendPath(m_szConfigFilename, sizeof(m_szConfigFilename), m_szOwnerName);
    SStrCat(m_szConfigFilename, sizeof(m_szConfigFilename), ".ini");
}

void COsCfgImpl::SetLogFilename()
{
    m_szLogFilename[0] = 0;
    switch (m_eoscfgentity)
    {
    case OS_CFGENTITY_APPLICATION:
    case OS_CFGENTITY_MODULE:
        OsFileCopyPath(m_szLogFilename, sizeof(m_szLogFilename), m_szLogDirectory);
        OsFileAppendPath(m_szLogFilename, sizeof(m_szLogFilename), m_szOwnerName);
        SStrCat(m_szLogFilename, sizeof(m_szLogFilename), ".log");
        break;
    // Modules with their own directory use the logger's file name when a logger exists; otherwise
    // the name stays empty.
    case OS_CFGENTITY_MODULE_ENVDIR:
        if (g_poslog)
            g_poslog->GetFileName(m_szLogFilename, sizeof(m_szLogFilename));
        break;
    // OS_CFGENTITY_NONE ends here: a fault is reported and the log file name stays empty.
    default:
        OS_REPORT(OS_LOG_FAULT, "unrecognized m_eoscfgentity...%d", static_cast<int>(m_eoscfgentity));
        break;
    }
}

EOSSTS COsCfgImpl::ResolveUserDirectories(const char *a_szUserDirectory)
{
    // Cleared first, so a given user directory leaves the company directory empty, which
    // GetCompanyDirectory then reports.
    m_szCompanyDirectory[0] = 0;
    if (a_szUserDirectory)
        ResolveGivenUserDirectory(a_szUserDirectory);
    else
        ResolveSharedUserDirectory();
    FinishUserDirectories();
    return OS_STS_SUCCESS;
}

void COsCfgImpl::ResolveGivenUserDirectory(const char *a_szUserDirectory)
{
    SStrCpy(m_szUserDirectory, sizeof(m_szUserDirectory), a_szUserDirectory);

    // Each derived directory is composed only while its member is still empty; a value already
    // present is kept.
    if (!m_szUserRootDirectory[0])
    {
        // Three components up from the given directory.
        OsFileCopyPath(m_szUserRootDirectory, sizeof(m_szUserRootDirectory), a_szUserDirectory);
        DropTrailingSeparator(m_szUserRootDirectory);
        for (int iCut = 0; iCut < 3; ++iCut)
        {
            char *szSep = strrchr(m_szUserRootDirectory, '\\');
            if (!szSep)
            {
                m_szUserRootDirectory[0] = 0;
                break;
            }
            szSep[iCut < 2 ? 0 : 1] = 0;
        }
    }
    if (!m_szRootCommonDirectory[0])
    {
        SStrCpy(m_szRootCommonDirectory, sizeof(m_szRootCommonDirectory), m_szUserRootDirectory);
        DropTrailingSeparator(m_szRootCommonDirectory);
        if (CutAfterLastSeparator(m_szRootCommonDirectory))
            SStrCat(m_szRootCommonDirectory, sizeof(m_szRootCommonDirectory), "common");
        else
            SStrCpy(m_szRootCommonDirectory, sizeof(m_szRootCommonDirectory), "common");
    }
    if (!m_szCommonDirectory[0])
    {
        // Starts from the parent of the user root. When there is none, only the model directory
        // and owner texts appended below remain.
        OsFileCopyPath(m_szCommonDirectory, sizeof(m_szCommonDirectory), m_szUserRootDirectory);
        DropTrailingSeparator(m_szCommonDirectory);
        if (!CutAfterLastSeparator(m_szCommonDirectory))
            m_szCommonDirectory[0] = 0;
        SStrCat(m_szCommonDirectory, sizeof(m_szCommonDirectory), Get(OS_CFGSECTION_MAIN, OS_CFGTAG_MODELDIRECTORY));
        SStrCat(m_szCommonDirectory, sizeof(m_szCommonDirectory), m_szOwnerName);
    }

    // The system directory names a folder after the company: only for a usable name.
    m_szSystemDirectory[0] = 0;
    // The system directory is named after the company, so an unusable name leaves it empty and
    // nothing further is set.
    if (!IsCompanyNameUsable())
    {
        OS_REPORT(OS_LOG_FAULT, "Company name is not one folder name that fits, nothing created...<%s>",
                  m_szCompanyShort);
        return;
    }
    char szSystem[OS_MAX_PATH];
    OsPlatGetSystemDirectory(szSystem, sizeof(szSystem));
    SStrCpy(m_szSystemDirectory, sizeof(m_szSystemDirectory), szSystem);
    SStrCat(m_szSystemDirectory, sizeof(m_szSystemDirectory), CompanyFolderName(m_szCompanyShort));
}

void COsCfgImpl::ResolveSharedUserDirectory()
{
    m_szUserDirectory[0] = 0;
    GetEnv("VRN_USERDIR", "", sizeof(m_szUserDirectory), m_szUserDirectory);
    m_szUserRootDirectory[0] = 0;
    GetEnv("VRN_USERROOTDIRECTORY", "", sizeof(m_szUserRootDirectory), m_szUserRootDirectory);
    // A root given through the environment gets "common" appended as text. Only an empty root
    // later makes the composed layout below.
    if (m_szUserRootDirectory[0])
    {
        SStrCpy(m_szCommonDirectory, sizeof(m_szCommonDirectory), m_szUserRootDirectory);
        SStrCat(m_szCommonDirectory, sizeof(m_szCommonDirectory), "common");
    }
    // With VRN_USERDIR set, nothing is composed or created here, and the company directory stays
    // empty.
    if (m_szUserDirectory[0])
        return;

    char szCsidl[OS_MAX_PATH] = "";
    GetEnv("VRN_CSIDL", "", sizeof(szCsidl), szCsidl);
    // Read as hexadecimal; empty or unparsable text gives 0, which selects
    // OS_CSIDL_COMMON_APPDATA.
    int iCsidl = static_cast<int>(strtol(szCsidl, nullptr, 16));
    char szOverride[32] = "1";
    // Defaults to "1", so the move runs unless the variable is set to text that does not start
    // with '1'.
    GetEnv("VRN_SHELLFOLDEROVERRIDE", "1", sizeof(szOverride), szOverride);
    EOSSTS eosstsFolder =
        OsPlatGetShellFolder(iCsidl ? iCsidl : OS_CSIDL_COMMON_APPDATA, m_szUserDirectory, sizeof(m_szUserDirectory));
    // Runs before the result is checked; a failed lookup is still caught by the test below.
    if (szOverride[0] == '1')
        MoveOffWindowsDirectory();

    // Everything below is made inside this folder: without one, nothing is made.
    if (eosstsFolder != OS_STS_SUCCESS || !IsAbsoluteFolder(m_szUserDirectory))
    {
        OS_REPORT(OS_LOG_FAULT, "Shell folder not found, nothing created...%d", iCsidl ? iCsidl : OS_CSIDL_COMMON_APPDATA);
        m_szUserDirectory[0] = 0;
        return;
    }
    char szCompany[OS_MAX_PATH];
    // A negative result from SStrPrintf is taken as the path not fitting, handled the same way as
    // an unusable name.
    if (!IsCompanyNameUsable() ||
        SStrPrintf(szCompany, sizeof(szCompany), "%s\\%s\\", m_szUserDirectory, m_szCompanyShort) < 0)
    {
        OS_REPORT(OS_LOG_FAULT, "Company name is not one folder name that fits, nothing created...<%s>",
                  m_szCompanyShort);
        m_szUserDirectory[0] = 0;
        return;
    }

    const char *szModel = Get(OS_CFGSECTION_MAIN, OS_CFGTAG_MODELDIRECTORY);
    // The root, root common and common directories are composed only when the environment gave no
    // root; an environment root keeps the common directory made from it above.
    bool bRootComposed = !m_szUserRootDirectory[0];
    bool bFits = true;
    bool bRootCommonFits = true;
    if (bRootComposed)
    {
        // Example: folder "C:\PD", company "co" and model "m" give the root "C:\PD\co\m\", the
        // root common "C:\PD\co\common\" and the common "C:\PD\co\m\common\".
        bFits = SStrPrintf(m_szUserRootDirectory, sizeof(m_szUserRootDirectory), "%s\\%s\\%s\\", m_szUserDirectory,
                           m_szCompanyShort, szModel) >= 0;
        bRootCommonFits = SStrPrintf(m_szRootCommonDirectory, sizeof(m_szRootCommonDirectory), "%s\\%s\\common\\",
                                     m_szUserDirectory, m_szCompanyShort) >= 0;
        bFits = SStrPrintf(m_szCommonDirectory, sizeof(m_szCommonDirectory), "%s\\%s\\%s\\common\\",
                           m_szUserDirectory, m_szCompanyShort, szModel) >= 0 && bFits;
    }
    // szModel points at the table's model directory, not into m_szUserDirectory, so overwriting
    // the user directory here leaves it intact. Continuing the example, owner "vrn" gives
    // "C:\PD\co\m\twain\".
    SStrCpy(m_szUserDirectory, sizeof(m_szUserDirectory), szCompany);
    bFits = SStrCatf(m_szUserDirectory, sizeof(m_szUserDirectory), "%s\\%s\\", szModel,
                     strcmp(m_szOwnerName, "vrn") ? m_szOwnerName : "twain") >= 0 && bFits;

    char szSystem[OS_MAX_PATH];
    OsPlatGetSystemDirectory(szSystem, sizeof(szSystem));
    SStrPrintf(m_szSystemDirectory, sizeof(m_szSystemDirectory), "%s\\%s\\", szSystem,
               CompanyFolderName(m_szCompanyShort));

    // The company folder: opened to every user when new (it appears only with its
    // access in place), or when forced.
    OsFileCopyPath(m_szCompanyDirectory, sizeof(m_szCompanyDirectory), szCompany);
    // The stripped copy is what GetCompanyDirectory reports; szCompany keeps its trailing '\' for
    // the prefix tests below.
    OsFileStripSlash(m_szCompanyDirectory);
    EOSSTS eosstsCreate = OsFileCreateDirectoryForAllUsers(szCompany, OS_FILEACCESS_READWRITE);
    char szForce[8] = "0";
    GetEnv("VRN_FORCESETACCESS", "0", sizeof(szForce), szForce);
    // An existing folder gets its access set again only when VRN_FORCESETACCESS starts with '1'.
    if (eosstsCreate == OS_STS_ALREADYEXISTS && szForce[0] == '1')
        OsFileSetAccess(szCompany, OS_FILEACCESS_READWRITE);

    // The root common directory is created or dropped on its own test, whether or not the other
    // paths fit.
    if (!bRootCommonFits)
    {
        OS_REPORT(OS_LOG_FAULT, "Common directory does not fit, not created...<%s>", m_szRootCommonDirectory);
        m_szRootCommonDirectory[0] = 0;
    }
    else
        CreateBelowCompanyFolder(szCompany, m_szRootCommonDirectory);

    // This program's own tree is removed again at the end: a cut path, or one that is
    // not strictly below the company folder, would name something else.
    if (!bFits || (bRootComposed && !IsStrictlyBelow(szCompany, m_szUserRootDirectory)))
    {
        OS_REPORT(OS_LOG_FAULT, "User root directory does not fit or is not below the company folder, not "
                                "created...<%s>", m_szUserRootDirectory);
        m_szUserDirectory[0] = 0;
        m_szCommonDirectory[0] = 0;
        if (bRootComposed)
            m_szUserRootDirectory[0] = 0;
        return;
    }
    CreateBelowCompanyFolder(szCompany, m_szUserDirectory);
    CreateBelowCompanyFolder(szCompany, m_szCommonDirectory);
}

// Both resolving paths call this before putting the short name into a path, so the company folder
// is exactly one level below the shell folder or system directory.
bool COsCfgImpl::IsCompanyNameUsable() const
{
    return IsOneFolderName(m_szCompanyShort);
}

void COsCfgImpl::MoveOffWindowsDirectory()
{
    // The first two characters are taken as the drive, and the test starts after them.
    if (strlen(m_szUserDirectory) < 2)
        return;
    const char *szFrom = m_szUserDirectory + 2;
    const char *szRest = nullptr;
    if (SStrStartsNoCase(szFrom, "\\windows\\"))
        szRest = szFrom + strlen("\\windows\\");
    else if (SStrStartsNoCase(szFrom, "\\winnt\\"))
        szRest = szFrom + strlen("\\winnt\\");
    if (!szRest)
        return;
    // "%.2s" keeps the drive letter and colon. Example: "C:\Windows\Profiles\x" becomes the drive,
    // the fixed folder and then "Profiles\x".
    SStrPrintf(m_szScratch, sizeof(m_szScratch), "%.2s\\Documents and Settings\\%s", m_szUserDirectory, szRest);
    SStrCpy(m_szUserDirectory, sizeof(m_szUserDirectory), m_szScratch);
}

void COsCfgImpl::FinishUserDirectories()
{
    // The stamp is made only while the member is empty, so a second pass reuses it and the log
    // directory and lock file keep one name.
    if (!m_szLogTimeStamp[0])
    {
        OsTimeRecord timerecord;
        OsTimeGetSystem(&timerecord);
        OsTimeFormatStamp(timerecord, m_szLogTimeStamp, OS_MAX_PATH);
    }

    // Drivers: the log directory is user\log.<stamp>, and the driver directory is the user
    // directory itself.
    if (IsDriverOwner(m_szOwnerName))
    {
        OsFileCopyPath(m_szLogDirectory, sizeof(m_szLogDirectory), m_szUserDirectory);
        OsFileAppendPath(m_szLogDirectory, sizeof(m_szLogDirectory), "log.");
        SStrCat(m_szLogDirectory, sizeof(m_szLogDirectory), m_szLogTimeStamp);
        SStrCpy(m_szDriverDirectory, sizeof(m_szDriverDirectory), m_szUserDirectory);
        return;
    }

    // Other owners log straight into the user directory.
    SStrCpy(m_szLogDirectory, sizeof(m_szLogDirectory), m_szUserDirectory);
    // The parent area two levels up, with forward slashes.
    SStrCpy(m_szDriverDirectory, sizeof(m_szDriverDirectory), m_szUserDirectory);
    OsFileFixSlashes(m_szDriverDirectory, '/');
    size_t sizetLen = strlen(m_szDriverDirectory);
    // Example: "C:\PD\co\m\app\" becomes "C:/PD/co/m/app/", then "C:/PD/co/m/app", then
    // "C:/PD/co/m", and finally "C:/PD/co/". The length test keeps a lone "/".
    if (sizetLen > 1 && m_szDriverDirectory[sizetLen - 1] == '/')
        m_szDriverDirectory[sizetLen - 1] = 0;
    char *szSep = strrchr(m_szDriverDirectory, '/');
    if (szSep)
    {
        *szSep = 0;
        szSep = strrchr(m_szDriverDirectory, '/');
        if (szSep)
            szSep[1] = 0;
    }
}

void COsCfgImpl::PublishDirectories()
{
    char szWindows[OS_MAX_PATH];
    OsPlatGetWindowsDirectory(szWindows, sizeof(szWindows));
    // The multimedia directory is the platform's Windows directory joined with "media".
    OsFileCopyPath(m_szMultimediaDirectory, sizeof(m_szMultimediaDirectory), szWindows);
    OsFileAppendPath(m_szMultimediaDirectory, sizeof(m_szMultimediaDirectory), "media");

    Set(OS_CFGSECTION_MAIN, OS_CFGTAG_HOMEDIRECTORY, m_szHomeDirectory);
    Set(OS_CFGSECTION_MAIN, OS_CFGTAG_ROOTCOMMONDIRECTORY, m_szRootCommonDirectory);
    Set(OS_CFGSECTION_MAIN, OS_CFGTAG_COMMONDIRECTORY, m_szCommonDirectory);
    Set(OS_CFGSECTION_MAIN, OS_CFGTAG_USERDIRECTORY, m_szUserDirectory);
    Set(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY, m_szLogDirectory);
    Set(OS_CFGSECTION_MAIN, OS_CFGTAG_USERROOTDIRECTORY, m_szUserRootDirectory);
    Set(OS_CFGSECTION_MAIN, OS_CFGTAG_MODELDIRECTORY, m_szModelDirectory);
    Set(OS_CFGSECTION_MAIN, OS_CFGTAG_MULTIMEDIADIRECTORY, m_szMultimediaDirectory);
    Set(OS_CFGSECTION_MAIN, OS_CFGTAG_DRIVERNAME, m_szLibraryName);
    Set(OS_CFGSECTION_MAIN, OS_CFGTAG_LIBRARYPATH, m_szLibraryPath);
    Set(OS_CFGSECTION_MAIN, OS_CFGTAG_SYSTEMDIRECTORY, m_szSystemDirectory);
    Set(OS_CFGSECTION_MAIN, OS_CFGTAG_TMPDIRECTORY, m_szTmpDirectory);
}

void COsCfgImpl::PublishLogFilename()
{
    Set(OS_CFGSECTION_MAIN, OS_CFGTAG_VRN_LOG, m_szLogFilename);
}

// For firmware, otter and ui, the member always gets the log directory joined with its sub-folder.
// The table tag is set only for drivers and only while it is empty, so a value from the constants
// file wins.
void COsCfgImpl::PublishComponentLogDirectories()
{
    struct
    {
        char *szDirectory;
        const char *szBelow;
        unsigned uTag;
    } aLogDirs[] = {{m_szFwDirectory, "firmware\\", OS_CFGTAG_FW_LOGPATH},
                    {m_szOtterDirectory, "otter\\", OS_CFGTAG_OTTER_LOGPATH},
                    {m_szUiDirectory, "ui\\", OS_CFGTAG_UI_LOGPATH}};
    for (auto &logdir : aLogDirs)
    {
        OsFileCopyPath(logdir.szDirectory, OS_MAX_PATH, Get(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY));
        OsFileAppendPath(logdir.szDirectory, OS_MAX_PATH, logdir.szBelow);
        if (IsDriverOwner(m_szOwnerName) && !Get(OS_CFGSECTION_MAIN, logdir.uTag)[0])
            Set(OS_CFGSECTION_MAIN, logdir.uTag, logdir.szDirectory);
    }
}

// A setup001.ini value already in the table is copied into a member and stored again, so the table
// stops pointing into the file buffer. Otherwise it is the user directory joined with
// "setup001.ini".
void COsCfgImpl::PublishDerivedFilenames()
{
    const char *szGui = Get(OS_CFGSECTION_MAIN, OS_CFGTAG_SETUP001_INI);
    if (szGui[0])
        OsFileCopyPath(m_szGuiFilename, sizeof(m_szGuiFilename), szGui);
    else
    {
        OsFileCopyPath(m_szGuiFilename, sizeof(m_szGuiFilename), Get(OS_CFGSECTION_MAIN, OS_CFGTAG_USERDIRECTORY));
        OsFileAppendPath(m_szGuiFilename, sizeof(m_szGuiFilename), "setup001.ini");
    }
    Set(OS_CFGSECTION_MAIN, OS_CFGTAG_SETUP001_INI, m_szGuiFilename);

    const char *szSimulator = Get(OS_CFGSECTION_MAIN, OS_CFGTAG_RAMSCAN_TXT);
    if (szSimulator[0])
        OsFileCopyPath(m_szSimulatorFilename, sizeof(m_szSimulatorFilename), szSimulator);
    else
    {
        // The ramscan.txt file defaults to the user directory, or the common directory for modules
        // with their own directory; an unknown entity is reported and keeps the user directory.
        unsigned uTag = OS_CFGTAG_USERDIRECTORY;
        if (m_eoscfgentity == OS_CFGENTITY_MODULE_ENVDIR)
            uTag = OS_CFGTAG_COMMONDIRECTORY;
        else if (m_eoscfgentity != OS_CFGENTITY_APPLICATION && m_eoscfgentity != OS_CFGENTITY_MODULE)
            OS_REPORT(OS_LOG_FAULT, "Unrecognized entity...%d", static_cast<int>(m_eoscfgentity));
        OsFileCopyPath(m_szSimulatorFilename, sizeof(m_szSimulatorFilename), Get(OS_CFGSECTION_MAIN, uTag));
        OsFileAppendPath(m_szSimulatorFilename, sizeof(m_szSimulatorFilename), "ramscan.txt");
    }
    Set(OS_CFGSECTION_MAIN, OS_CFGTAG_RAMSCAN_TXT, m_szSimulatorFilename);
    // Falls back to the home directory when the chosen file does not exist; the fallback itself is
    // not checked.
    if (!OsFileExists(m_szSimulatorFilename))
    {
        OsFileCopyPath(m_szSimulatorFilename, sizeof(m_szSimulatorFilename),
                       Get(OS_CFGSECTION_MAIN, OS_CFGTAG_HOMEDIRECTORY));
        OsFileAppendPath(m_szSimulatorFilename, sizeof(m_szSimulatorFilename), "ramscan.txt");
        Set(OS_CFGSECTION_MAIN, OS_CFGTAG_RAMSCAN_TXT, m_szSimulatorFilename);
    }

    // m_szConfigFilename is the name LoadFile stored after normalising it, or the composed name
    // when no file was loaded.
    Set(OS_CFGSECTION_MAIN, OS_CFGTAG_CONST_INI, m_szConfigFilename);
}

void COsCfgImpl::PrepareLogDirectory(const char *a_szDirectory)
{
    // An empty directory would put the lock file at the root.
    if (!a_szDirectory || !a_szDirectory[0])
        return;
    // Old logs are purged once per record, never for modules with their own directory; the flag is
    // set even when nothing was removed.
    if (!m_bLogsPrepared && m_eoscfgentity != OS_CFGENTITY_MODULE_ENVDIR)
    {
        PurgeOldLogs();
        m_bLogsPrepared = 1;
    }
    OsFileCreateDirectory(a_szDirectory);
}

void COsCfgImpl::PurgeOldLogs()
{
    const char *szLogDirectory = Get(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY);
    // The log directory is made first so that the lock file can be created inside it.
    OsFileCreateDirectory(szLogDirectory);

    // This run's lock file marks its log directory as in use until the end.
    char szLock[OS_MAX_PATH];
    OsFileCopyPath(szLock, sizeof(szLock), szLogDirectory);
    OsFileAppendPath(szLock, sizeof(szLock), m_szLogTimeStamp);
    SStrCat(szLock, sizeof(szLock), ".loc");
    // m_osfileLock stays open as a member, so the one-byte lock holds until it is closed. A failed
    // open leaves this run unlocked, and the purge goes on.
    if (m_osfileLock.Open(szLock, OS_FILEOPEN_ALWAYS, OS_FILEACCESS_READWRITE, OS_FILESHARE_READ) == OS_STS_SUCCESS)
        m_osfileLock.Lock(0, 1);

    // strtol with base 0 also accepts "0x10" or "010". The value -1 keeps everything. The value 0
    // passes none: every old directory not in use is deleted.
    long lKeep = strtol(Get(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGSTOSAVE), nullptr, 0);
    if (lKeep == -1)
        return;
    bool bDebugging = (g_poslog && g_poslog->GetDebug()) || strtol(Get(OS_CFGSECTION_MAIN, OS_CFGTAG_DEBUG_LEVEL), nullptr, 0);
    // While debugging, two more are kept; for example 3 becomes 5.
    if (lKeep != 0 && bDebugging)
        lKeep += 2;

    char aszCandidates[OS_LOG_CANDIDATES][OS_MAX_PATH];
    int iCount = CollectOldLogs(aszCandidates);
    // Newest time stamps first.
    const char *apszOrder[OS_LOG_CANDIDATES];
    for (int ii = 0; ii < iCount; ++ii)
        apszOrder[ii] = aszCandidates[ii];
    // Descending byte order of the full paths.
    std::sort(apszOrder, apszOrder + iCount, [](const char *a_sz1, const char *a_sz2) {
        return strcmp(a_sz1, a_sz2) > 0;
    });

    long lPassed = 0;
    for (int ii = 0; ii < iCount; ++ii)
    {
        // The first lKeep entries in that order are passed over. For example, 7 candidates with 5
        // kept leave the last 2 to be checked and deleted.
        if (lKeep != 0 && lPassed < lKeep)
        {
            ++lPassed;
            continue;
        }
        if (!IsLogDirectoryInUse(apszOrder[ii]))
            OsFileDelete(apszOrder[ii], OS_FILETYPE_DIRECTORY, true);
    }
}

// Candidates are the log.* directories in the user directory, other than this run's log directory,
// compared case-insensitively after stripping. When more are found than there are places, the
// array holds the most recent finds in wrap-around order, not in sorted order.
int COsCfgImpl::CollectOldLogs(char (*a_aszCandidates)[OS_MAX_PATH])
{
    char szCurrent[OS_MAX_PATH];
    OsFileCopyPath(szCurrent, sizeof(szCurrent), Get(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY));
    OsFileStripSlash(szCurrent);

    char szPattern[OS_MAX_PATH];
    OsFileCopyPath(szPattern, sizeof(szPattern), m_szUserDirectory);
    OsFileAppendPath(szPattern, sizeof(szPattern), "log.*");

    // Sixteen places; a seventeenth find takes the place of the first, and so on.
    int iCount = 0;
    int iNext = 0;
    OsFileInfo osfileinfo;
    memset(&osfileinfo, 0, sizeof(osfileinfo));
    for (EOSSTS eossts = OsFileFindFirst(szPattern, &osfileinfo); eossts == OS_STS_SUCCESS;
         eossts = OsFileFindNext(&osfileinfo))
    {
        if (osfileinfo.eosfiletype != OS_FILETYPE_DIRECTORY || !strcmp(osfileinfo.szName, ".") ||
            !strcmp(osfileinfo.szName, ".."))
            continue;
        char szPath[OS_MAX_PATH];
        OsFileCopyPath(szPath, sizeof(szPath), osfileinfo.szPath);
        if (SStrEqualNoCase(szPath, szCurrent))
            continue;
        SStrCpy(a_aszCandidates[iNext], OS_MAX_PATH, szPath);
        // Wraps to the first place; iCount stops at OS_LOG_CANDIDATES.
        iNext = (iNext + 1) % OS_LOG_CANDIDATES;
        iCount = std::min(iCount + 1, OS_LOG_CANDIDATES);
    }
    OsFileFindClose(&osfileinfo);
    return iCount;
}

// A directory counts as in use when any *.loc file in it cannot be opened for reading and writing
// or fails the one-byte lock test; the search stops at the first such file. A directory without
// any .loc file counts as free.
bool COsCfgImpl::IsLogDirectoryInUse(const char *a_szDirectory)
{
    char szPattern[OS_MAX_PATH];
    OsFileCopyPath(szPattern, sizeof(szPattern), a_szDirectory);
    OsFileAppendPath(szPattern, sizeof(szPattern), "*.loc");

    bool bInUse = false;
    OsFileInfo osfileinfo;
    memset(&osfileinfo, 0, sizeof(osfileinfo));
    for (EOSSTS eossts = OsFileFindFirst(szPattern, &osfileinfo); eossts == OS_STS_SUCCESS && !bInUse;
         eossts = OsFileFindNext(&osfileinfo))
    {
        if (osfileinfo.eosfiletype != OS_FILETYPE_FILE || !strcmp(osfileinfo.szName, ".") ||
            !strcmp(osfileinfo.szName, ".."))
            continue;
        COsFile osfile;
        bInUse = osfile.Open(osfileinfo.szPath, OS_FILEOPEN_EXISTING, OS_FILEACCESS_READWRITE,
                             OS_FILESHARE_READWRITE) != OS_STS_SUCCESS ||
                 osfile.TestLock(0, 1) != OS_STS_SUCCESS;
    }
    OsFileFindClose(&osfileinfo);
    return bInUse;
}
