// POSIX: environment, module names, profile files and the registry.
#include "osplat_env.h"
#include "plat_posix.h"
#include "plat_str.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- Environment ----

EOSSTS OsPlatGetEnv(const char *a_szName, char *a_szBuffer, size_t a_sizetBuffer, size_t *a_psizetNeeded)
{
    const char *szValue = getenv(a_szName);
    if (!szValue)
        return OS_STS_NOTFOUND;
    size_t sizetNeeded = strlen(szValue) + 1;
    if (sizetNeeded > a_sizetBuffer)
    {
        if (a_psizetNeeded)
            *a_psizetNeeded = sizetNeeded;
        return OS_STS_NOFIT;
    }
    memcpy(a_szBuffer, szValue, sizetNeeded);
    return OS_STS_SUCCESS;
}

EOSSTS OsPlatSetEnv(const char *a_szName, const char *a_szValue)
{
    int iResult = a_szValue ? setenv(a_szName, a_szValue, 1) : unsetenv(a_szName);
    return iResult == 0 ? OS_STS_SUCCESS : OS_STS_FAILURE;
}

// ---- Modules ----

OSHMODULE OsPlatGetExecutableModule()
{
    return dlopen(nullptr, RTLD_LAZY);
}

EOSSTS OsPlatGetModuleFileName(OSHMODULE a_hmodule, char *a_szBuffer, size_t a_sizetBuffer)
{
    if (!a_szBuffer || a_sizetBuffer == 0)
        return OS_STS_BADARG;
    a_szBuffer[0] = 0;

    std::string strPath;
    if (a_hmodule)
    {
        // A library knows its own file; the main program's entry has an empty name.
        struct link_map *plinkmap = nullptr;
        if (dlinfo(a_hmodule, RTLD_DI_LINKMAP, &plinkmap) != 0 || !plinkmap)
            return OS_STS_FAILURE;
        if (plinkmap->l_name && plinkmap->l_name[0])
            strPath = plinkmap->l_name;
    }
    if (strPath.empty())
    {
        char szLink[4096];
        ssize_t sizetLink = readlink("/proc/self/exe", szLink, sizeof(szLink) - 1);
        if (sizetLink <= 0)
            return OS_STS_FAILURE;
        strPath.assign(szLink, static_cast<size_t>(sizetLink));
    }

    for (char &ch : strPath)
        if (ch == '/')
            ch = '\\';
    size_t sizetCopy = strPath.size() < a_sizetBuffer ? strPath.size() : a_sizetBuffer - 1;
    memcpy(a_szBuffer, strPath.data(), sizetCopy);
    a_szBuffer[sizetCopy] = 0;
    return sizetCopy == strPath.size() ? OS_STS_SUCCESS : OS_STS_NOFIT;
}

// ---- Profile files ----

namespace
{

// The layer's path as a POSIX one: '\' becomes '/', a drive is the system root, and a
// bare name lies in the Windows directory, as Windows looks for profile files there.
std::string ProfilePath(const char *a_szFile)
{
    std::string str = a_szFile;
    for (char &ch : str)
        if (ch == '\\')
            ch = '/';
    if (str.size() >= 2 && str[1] == ':' && ((str[0] >= 'a' && str[0] <= 'z') || (str[0] >= 'A' && str[0] <= 'Z')))
    {
        str.erase(0, 2);
        if (str.empty() || str[0] != '/')
            str.insert(0, "/");
        return OsPosixSysRoot() + str;
    }
    if (str.find('/') == std::string::npos)
        return OsPosixSysRoot() + "/usr/share/" + str;
    return str;
}

// Blanks around names and values; line ends are no part of a line's text.
const char s_szBlanks[] = " \t\v\f";

std::string Trim(const std::string &a_str)
{
    size_t sizetBegin = a_str.find_first_not_of(s_szBlanks);
    if (sizetBegin == std::string::npos)
        return std::string();
    size_t sizetEnd = a_str.find_last_not_of(s_szBlanks);
    return a_str.substr(sizetBegin, sizetEnd - sizetBegin + 1);
}

std::string TrimLeft(const char *a_sz)
{
    return std::string(a_sz + strspn(a_sz, s_szBlanks));
}

bool SameName(const std::string &a_str1, const std::string &a_str2)
{
    return strcasecmp(a_str1.c_str(), a_str2.c_str()) == 0;
}

// One line: its text and its own line end, kept byte for byte so that a write
// changes nothing but the lines it writes. A line ends at a line feed (with any
// carriage returns before it) or at carriage returns that no line feed follows.
struct ProfileLine
{
    std::string strText;
    std::string strEol;
};

enum EPROFILELINE
{
    PROFILELINE_BLANK,
    PROFILELINE_HEADER,
    PROFILELINE_ENTRY
};

// "[name]" (up to the last ']') is a header. Any other line that is not blank is an
// entry: "name=value", or a bare name, which holds no value and is no key to readers.
EPROFILELINE ParseLine(const std::string &a_strLine, std::string *a_pstrName, bool *a_pbValue,
                       std::string *a_pstrValue)
{
    std::string str = Trim(a_strLine);
    if (str.empty())
        return PROFILELINE_BLANK;
    size_t sizetClose = str.rfind(']');
    if (str[0] == '[' && sizetClose != std::string::npos && sizetClose > 0)
    {
        *a_pstrName = Trim(str.substr(1, sizetClose - 1));
        return PROFILELINE_HEADER;
    }
    size_t sizetEqual = str.find('=');
    *a_pstrName = Trim(str.substr(0, sizetEqual));
    *a_pbValue = sizetEqual != std::string::npos;
    *a_pstrValue = *a_pbValue ? Trim(str.substr(sizetEqual + 1)) : std::string();
    return PROFILELINE_ENTRY;
}

struct ProfileFile
{
    std::vector<ProfileLine> vecLines;
    std::string strEol = "\r\n"; // for new lines: the first line's kind of end
};

// The lines before the first header form the section without a name.
struct ProfileSection
{
    std::string strName;
    size_t sizetHeader; // the header line; npos for the section without a name
    size_t sizetBody;
    size_t sizetEnd;
};

std::vector<ProfileSection> Sections(const ProfileFile &a_file)
{
    std::vector<ProfileSection> vecSections(1, ProfileSection{std::string(), std::string::npos, 0, 0});
    std::string strName, strValue;
    bool bValue;
    for (size_t ii = 0; ii < a_file.vecLines.size(); ii++)
        if (ParseLine(a_file.vecLines[ii].strText, &strName, &bValue, &strValue) == PROFILELINE_HEADER)
        {
            vecSections.back().sizetEnd = ii;
            vecSections.push_back(ProfileSection{strName, ii, ii + 1, ii + 1});
        }
    vecSections.back().sizetEnd = a_file.vecLines.size();
    return vecSections;
}

// The first section of that name, or null.
const ProfileSection *FindSection(const std::vector<ProfileSection> &a_vecSections, const std::string &a_strName)
{
    for (const ProfileSection &section : a_vecSections)
        if (SameName(section.strName, a_strName))
            return &section;
    return nullptr;
}

// The first entry of that name in the section, bare or with a value: its line, or npos.
size_t FindEntry(const ProfileFile &a_file, const ProfileSection &a_section, const std::string &a_strName,
                 bool *a_pbValue, std::string *a_pstrValue)
{
    std::string strName;
    for (size_t ii = a_section.sizetBody; ii < a_section.sizetEnd; ii++)
        if (ParseLine(a_file.vecLines[ii].strText, &strName, a_pbValue, a_pstrValue) == PROFILELINE_ENTRY &&
            SameName(strName, a_strName))
            return ii;
    return std::string::npos;
}

// false only when the file exists and cannot be read; a missing file is empty. Only a
// regular file is read: a FIFO or a device could block or never end.
bool LoadProfile(const std::string &a_strPath, ProfileFile *a_pfile)
{
    int fd = open(a_strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    struct stat st;
    FILE *pfile = nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(pfile = fdopen(fd, "rb")))
    {
        close(fd);
        return false;
    }
    std::string strText;
    char achBlock[4096];
    size_t sizetRead;
    while ((sizetRead = fread(achBlock, 1, sizeof(achBlock), pfile)) > 0)
        strText.append(achBlock, sizetRead);
    bool bError = ferror(pfile) != 0;
    fclose(pfile);
    if (bError)
        return false;

    size_t sizetStart = 0;
    while (sizetStart < strText.size())
    {
        size_t sizetEnd = strText.find_first_of("\r\n", sizetStart);
        if (sizetEnd == std::string::npos)
            sizetEnd = strText.size();
        size_t sizetNext = strText.find_first_not_of('\r', sizetEnd);
        if (sizetNext == std::string::npos)
            sizetNext = strText.size();
        else if (strText[sizetNext] == '\n')
            sizetNext++;
        a_pfile->vecLines.push_back(ProfileLine{strText.substr(sizetStart, sizetEnd - sizetStart),
                                                strText.substr(sizetEnd, sizetNext - sizetEnd)});
        sizetStart = sizetNext;
    }
    if (!a_pfile->vecLines.empty() && !a_pfile->vecLines[0].strEol.empty())
    {
        const std::string &strFirst = a_pfile->vecLines[0].strEol;
        a_pfile->strEol = strFirst.back() != '\n' ? "\r" : strFirst.size() > 1 ? "\r\n" : "\n";
    }
    return true;
}

// Replaces the file whole, through a new file renamed over it, so that a failed
// write never leaves half a file behind.
bool SaveProfile(const std::string &a_strPath, const ProfileFile &a_file)
{
    std::string strText;
    for (const ProfileLine &line : a_file.vecLines)
    {
        strText += line.strText;
        strText += line.strEol;
    }
    std::string strTemp = a_strPath + ".XXXXXX";
    std::vector<char> vecTemp(strTemp.begin(), strTemp.end());
    vecTemp.push_back(0);
    int iFd = mkstemp(vecTemp.data());
    if (iFd < 0)
        return false;
    struct stat statOld;
    mode_t modeNew = 0644;
    if (stat(a_strPath.c_str(), &statOld) == 0)
        modeNew = statOld.st_mode & 07777;
    bool bOk = fchmod(iFd, modeNew) == 0;
    size_t sizetDone = 0;
    while (bOk && sizetDone < strText.size())
    {
        ssize_t sizetWritten = write(iFd, strText.data() + sizetDone, strText.size() - sizetDone);
        if (sizetWritten < 0 && errno == EINTR)
            continue;
        bOk = sizetWritten > 0;
        if (bOk)
            sizetDone += static_cast<size_t>(sizetWritten);
    }
    bOk = close(iFd) == 0 && bOk;
    if (bOk)
        bOk = rename(vecTemp.data(), a_strPath.c_str()) == 0;
    if (!bOk)
        unlink(vecTemp.data());
    return bOk;
}

// Puts a new line after a_sizetAfter lines, ending an unended line before it.
void InsertLine(ProfileFile *a_pfile, size_t a_sizetAt, const std::string &a_strText)
{
    std::vector<ProfileLine> &vecLines = a_pfile->vecLines;
    if (a_sizetAt > 0 && vecLines[a_sizetAt - 1].strEol.empty())
        vecLines[a_sizetAt - 1].strEol = a_pfile->strEol;
    vecLines.insert(vecLines.begin() + static_cast<std::ptrdiff_t>(a_sizetAt), ProfileLine{a_strText, a_pfile->strEol});
}

// Sets a key: an entry of that name takes the value in its own line, under the name
// it has there; a new one goes after the section's last line that is not blank, a
// new section at the end of the file. Names come in trimmed, values without leading
// blanks. False when nothing needs to change.
bool SetKey(ProfileFile *a_pfile, const char *a_szSection, const char *a_szKey, const char *a_szValue)
{
    std::vector<ProfileSection> vecSections = Sections(*a_pfile);
    const ProfileSection *psection = FindSection(vecSections, Trim(a_szSection));
    const std::string strValue = TrimLeft(a_szValue);
    if (!psection)
    {
        InsertLine(a_pfile, a_pfile->vecLines.size(), "[" + TrimLeft(a_szSection) + "]");
        InsertLine(a_pfile, a_pfile->vecLines.size(), TrimLeft(a_szKey) + "=" + strValue);
        return true;
    }
    bool bValue = false;
    std::string strOld, strName, strDummy;
    size_t sizetEntry = FindEntry(*a_pfile, *psection, Trim(a_szKey), &bValue, &strOld);
    if (sizetEntry != std::string::npos)
    {
        if (bValue && strOld == strValue)
            return false;
        ParseLine(a_pfile->vecLines[sizetEntry].strText, &strName, &bValue, &strDummy);
        a_pfile->vecLines[sizetEntry].strText = strName + "=" + strValue;
        return true;
    }
    size_t sizetInsert = psection->sizetEnd;
    while (sizetInsert > psection->sizetBody && Trim(a_pfile->vecLines[sizetInsert - 1].strText).empty())
        sizetInsert--;
    InsertLine(a_pfile, sizetInsert, TrimLeft(a_szKey) + "=" + strValue);
    return true;
}

// Removes the first section of that name (compared as given, not trimmed). False
// when there is none.
bool DeleteSection(ProfileFile *a_pfile, const char *a_szSection)
{
    std::vector<ProfileSection> vecSections = Sections(*a_pfile);
    for (const ProfileSection &section : vecSections)
        if (SameName(section.strName, a_szSection))
        {
            size_t sizetFirst = section.sizetHeader == std::string::npos ? 0 : section.sizetHeader;
            a_pfile->vecLines.erase(a_pfile->vecLines.begin() + static_cast<std::ptrdiff_t>(sizetFirst),
                                    a_pfile->vecLines.begin() + static_cast<std::ptrdiff_t>(section.sizetEnd));
            return true;
        }
    return false;
}

// Removes the first entry of that name in the named sections (names compared as
// given). False when there is none.
bool DeleteKey(ProfileFile *a_pfile, const char *a_szSection, const char *a_szKey)
{
    std::vector<ProfileSection> vecSections = Sections(*a_pfile);
    bool bValue;
    std::string strValue;
    for (const ProfileSection &section : vecSections)
    {
        if (section.sizetHeader == std::string::npos || !SameName(section.strName, a_szSection))
            continue;
        size_t sizetEntry = FindEntry(*a_pfile, section, a_szKey, &bValue, &strValue);
        if (sizetEntry != std::string::npos)
        {
            a_pfile->vecLines.erase(a_pfile->vecLines.begin() + static_cast<std::ptrdiff_t>(sizetEntry));
            return true;
        }
    }
    return false;
}

size_t CopyOut(const std::string &a_str, char *a_szBuffer, size_t a_sizetBuffer)
{
    size_t sizetCopy = a_str.size() < a_sizetBuffer ? a_str.size() : a_sizetBuffer - 1;
    memcpy(a_szBuffer, a_str.data(), sizetCopy);
    a_szBuffer[sizetCopy] = 0;
    return sizetCopy;
}

// A list of names, each ended by a zero byte and the list by one more; a list that
// does not fit is cut and still ends with two zero bytes.
size_t CopyList(const std::string &a_strList, char *a_szBuffer, size_t a_sizetBuffer)
{
    if (a_strList.size() + 1 <= a_sizetBuffer)
    {
        memcpy(a_szBuffer, a_strList.data(), a_strList.size());
        a_szBuffer[a_strList.size()] = 0;
        return a_strList.size();
    }
    if (a_sizetBuffer < 2)
    {
        a_szBuffer[0] = 0;
        return 0;
    }
    memcpy(a_szBuffer, a_strList.data(), a_sizetBuffer - 2);
    a_szBuffer[a_sizetBuffer - 2] = 0;
    a_szBuffer[a_sizetBuffer - 1] = 0;
    return a_sizetBuffer - 2;
}

} // namespace

size_t OsPlatReadProfileString(const char *a_szFile, const char *a_szSection, const char *a_szKey,
                               const char *a_szDefault, char *a_szBuffer, size_t a_sizetBuffer)
{
    if (!a_szBuffer || a_sizetBuffer == 0)
        return 0;
    try
    {
        ProfileFile file;
        if (a_szFile)
            LoadProfile(ProfilePath(a_szFile), &file);
        std::vector<ProfileSection> vecSections = Sections(file);

        if (!a_szSection)
        {
            std::string strList;
            for (const ProfileSection &section : vecSections)
                if (section.sizetHeader != std::string::npos)
                    strList += section.strName + '\0';
            return CopyList(strList, a_szBuffer, a_sizetBuffer);
        }

        const ProfileSection *psection = FindSection(vecSections, Trim(a_szSection));
        std::string strName, strValue;
        bool bValue = false;
        if (!a_szKey)
        {
            // Keys only: no bare names, no comments.
            std::string strList;
            for (size_t ii = psection ? psection->sizetBody : 0; psection && ii < psection->sizetEnd; ii++)
                if (ParseLine(file.vecLines[ii].strText, &strName, &bValue, &strValue) == PROFILELINE_ENTRY &&
                    bValue && strName[0] != ';')
                    strList += strName + '\0';
            return CopyList(strList, a_szBuffer, a_sizetBuffer);
        }

        // The first entry of the name decides, even a bare one, which holds no value.
        if (psection && FindEntry(file, *psection, Trim(a_szKey), &bValue, &strValue) != std::string::npos &&
            bValue)
        {
            if (strValue.size() >= 2 && (strValue[0] == '"' || strValue[0] == '\'') &&
                strValue.back() == strValue[0])
                strValue = strValue.substr(1, strValue.size() - 2);
            return CopyOut(strValue, a_szBuffer, a_sizetBuffer);
        }
        std::string strDefault = a_szDefault ? a_szDefault : "";
        while (!strDefault.empty() && (strDefault.back() == ' ' || strDefault.back() == '\t'))
            strDefault.pop_back();
        return CopyOut(strDefault, a_szBuffer, a_sizetBuffer);
    }
    catch (...)
    {
        a_szBuffer[0] = 0;
        return 0;
    }
}

EOSSTS OsPlatWriteProfileString(const char *a_szFile, const char *a_szSection, const char *a_szKey,
                                const char *a_szValue)
{
    if (!a_szSection)
    {
        // Every write reaches the file at once, so there is no cached copy to flush.
        return !a_szKey && !a_szValue ? OS_STS_SUCCESS : OS_STS_FAILURE;
    }
    if (!a_szFile)
        return OS_STS_FAILURE;
    try
    {
        std::string strPath = ProfilePath(a_szFile);
        ProfileFile file;
        if (!LoadProfile(strPath, &file))
            return OS_STS_FAILURE;
        bool bChanged = !a_szKey     ? DeleteSection(&file, a_szSection)
                        : !a_szValue ? DeleteKey(&file, a_szSection, a_szKey)
                                     : SetKey(&file, a_szSection, a_szKey, a_szValue);
        if (!bChanged)
            return OS_STS_SUCCESS;
        return SaveProfile(strPath, file) ? OS_STS_SUCCESS : OS_STS_FAILURE;
    }
    catch (...)
    {
        return OS_STS_FAILURE;
    }
}

// ---- Registry ----
// Only the processor speed exists here, answered from the kernel's data.

namespace
{

const uint32_t OSPLAT_REG_NOTFOUND = 2;   // ERROR_FILE_NOT_FOUND
const uint32_t OSPLAT_REG_MOREDATA = 234; // ERROR_MORE_DATA
const char s_szProcessorKey[] = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\";

struct PlatRegKey
{
    unsigned uProcessor;
};

// The processor's top clock in MHz, 0 when the kernel does not tell.
uint32_t ProcessorMHz(unsigned a_uProcessor)
{
    char szPath[128];
    OsPlatStrPrintf(szPath, sizeof(szPath), "/sys/devices/system/cpu/cpu%u/cpufreq/cpuinfo_max_freq", a_uProcessor);
    FILE *pfile = fopen(szPath, "r");
    if (pfile)
    {
        unsigned long ulKHz = 0;
        int iFields = fscanf(pfile, "%lu", &ulKHz);
        fclose(pfile);
        if (iFields == 1 && ulKHz)
            return static_cast<uint32_t>((ulKHz + 500) / 1000);
    }

    pfile = fopen("/proc/cpuinfo", "r");
    if (!pfile)
        return 0;
    uint32_t ulMHz = 0;
    long lCurrent = -1;
    char szLine[512];
    while (fgets(szLine, sizeof(szLine), pfile))
    {
        unsigned uNumber;
        double dMHz;
        if (sscanf(szLine, "processor : %u", &uNumber) == 1)
            lCurrent = static_cast<long>(uNumber);
        else if (lCurrent == static_cast<long>(a_uProcessor) && sscanf(szLine, "cpu MHz : %lf", &dMHz) == 1 &&
                 dMHz > 0 && dMHz < 4294967295.0)
        {
            ulMHz = static_cast<uint32_t>(dMHz + 0.5);
            break;
        }
    }
    fclose(pfile);
    return ulMHz;
}

} // namespace

EOSSTS OsPlatRegOpenKey(EOSCFGREGISTRY a_eoscfgregistry, const char *a_szSubKey, OSPLATREGKEY *a_phkey,
                        uint32_t *a_pulCode)
{
    *a_phkey = nullptr;
    *a_pulCode = OSPLAT_REG_NOTFOUND;
    size_t sizetPrefix = sizeof(s_szProcessorKey) - 1;
    if (a_eoscfgregistry != OS_CFGREGISTRY_LOCALMACHINE || strncasecmp(a_szSubKey, s_szProcessorKey, sizetPrefix))
        return OS_STS_FAILURE;
    const char *szNumber = a_szSubKey + sizetPrefix;
    size_t sizetDigits = strspn(szNumber, "0123456789");
    if (sizetDigits == 0 || sizetDigits > 4 || szNumber[sizetDigits])
        return OS_STS_FAILURE;
    unsigned uProcessor = static_cast<unsigned>(atoi(szNumber));
    char szPath[64];
    OsPlatStrPrintf(szPath, sizeof(szPath), "/sys/devices/system/cpu/cpu%u", uProcessor);
    long lConfigured = sysconf(_SC_NPROCESSORS_CONF);
    if (access(szPath, F_OK) != 0 && !(lConfigured > 0 && uProcessor < static_cast<unsigned long>(lConfigured)))
        return OS_STS_FAILURE;
    PlatRegKey *pkey = new (std::nothrow) PlatRegKey{uProcessor};
    if (!pkey)
    {
        *a_pulCode = 8; // ERROR_NOT_ENOUGH_MEMORY
        return OS_STS_FAILURE;
    }
    *a_phkey = pkey;
    *a_pulCode = 0;
    return OS_STS_SUCCESS;
}

EOSSTS OsPlatRegQueryValue(OSPLATREGKEY a_hkey, const char *a_szValueName, void *a_pvBuffer, size_t a_sizetBuffer,
                           uint32_t *a_pulCode)
{
    *a_pulCode = OSPLAT_REG_NOTFOUND;
    const PlatRegKey *pkey = static_cast<const PlatRegKey *>(a_hkey);
    if (!pkey || !a_szValueName || strcasecmp(a_szValueName, "~MHz"))
        return OS_STS_FAILURE;
    uint32_t ulMHz = ProcessorMHz(pkey->uProcessor);
    if (!ulMHz)
        return OS_STS_FAILURE;
    if (a_sizetBuffer < sizeof(ulMHz))
    {
        *a_pulCode = OSPLAT_REG_MOREDATA;
        return OS_STS_FAILURE;
    }
    memcpy(a_pvBuffer, &ulMHz, sizeof(ulMHz));
    *a_pulCode = 0;
    return OS_STS_SUCCESS;
}

void OsPlatRegCloseKey(OSPLATREGKEY a_hkey)
{
    delete static_cast<PlatRegKey *>(a_hkey);
}
