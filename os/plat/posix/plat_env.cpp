// POSIX: environment, module names, profile files and the registry.
#include "osplat_env.h"
#include "plat_posix.h"
#include "os_cosstring.h"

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

std::string Trim(const std::string &a_str)
{
    size_t sizetBegin = a_str.find_first_not_of(" \t");
    if (sizetBegin == std::string::npos)
        return std::string();
    size_t sizetEnd = a_str.find_last_not_of(" \t");
    return a_str.substr(sizetBegin, sizetEnd - sizetBegin + 1);
}

bool SameName(const std::string &a_str1, const char *a_sz2)
{
    return strcasecmp(a_str1.c_str(), a_sz2) == 0;
}

// "[name]": the name between the brackets, blanks dropped.
bool IsHeader(const std::string &a_strLine, std::string *a_pstrName)
{
    std::string str = Trim(a_strLine);
    if (str.empty() || str[0] != '[')
        return false;
    size_t sizetClose = str.find(']');
    *a_pstrName = Trim(str.substr(1, sizetClose == std::string::npos ? std::string::npos : sizetClose - 1));
    return true;
}

// "key = value" or a bare "key"; blank lines and ';' comments are no keys.
bool IsKey(const std::string &a_strLine, std::string *a_pstrKey, std::string *a_pstrValue)
{
    std::string str = Trim(a_strLine);
    if (str.empty() || str[0] == ';')
        return false;
    size_t sizetEqual = str.find('=');
    *a_pstrKey = Trim(str.substr(0, sizetEqual));
    *a_pstrValue = sizetEqual == std::string::npos ? std::string() : Trim(str.substr(sizetEqual + 1));
    return true;
}

struct ProfileFile
{
    std::vector<std::string> vecLines;
    const char *szEol = "\r\n";
};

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

    size_t sizetFirstEol = strText.find('\n');
    if (sizetFirstEol != std::string::npos && (sizetFirstEol == 0 || strText[sizetFirstEol - 1] != '\r'))
        a_pfile->szEol = "\n";
    size_t sizetStart = 0;
    while (sizetStart < strText.size())
    {
        size_t sizetEol = strText.find('\n', sizetStart);
        size_t sizetEnd = sizetEol == std::string::npos ? strText.size() : sizetEol;
        std::string strLine = strText.substr(sizetStart, sizetEnd - sizetStart);
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        a_pfile->vecLines.push_back(strLine);
        sizetStart = sizetEnd + 1;
    }
    return true;
}

// Replaces the file whole, through a new file renamed over it, so that a failed
// write never leaves half a file behind.
bool SaveProfile(const std::string &a_strPath, const ProfileFile &a_file)
{
    std::string strText;
    for (const std::string &strLine : a_file.vecLines)
    {
        strText += strLine;
        strText += a_file.szEol;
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

// Index of the first header of that name, or the line count.
size_t FindSection(const ProfileFile &a_file, const char *a_szSection)
{
    std::string strName;
    for (size_t ii = 0; ii < a_file.vecLines.size(); ii++)
        if (IsHeader(a_file.vecLines[ii], &strName) && SameName(strName, a_szSection))
            return ii;
    return a_file.vecLines.size();
}

// One past the last line of the section whose header is at a_sizetHeader.
size_t SectionEnd(const ProfileFile &a_file, size_t a_sizetHeader)
{
    std::string strName;
    size_t ii = a_sizetHeader + 1;
    while (ii < a_file.vecLines.size() && !IsHeader(a_file.vecLines[ii], &strName))
        ii++;
    return ii;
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

        std::string strName, strKey, strValue;
        if (!a_szSection)
        {
            std::string strList;
            for (const std::string &strLine : file.vecLines)
                if (IsHeader(strLine, &strName))
                    strList += strName + '\0';
            return CopyList(strList, a_szBuffer, a_sizetBuffer);
        }

        size_t sizetHeader = FindSection(file, a_szSection);
        size_t sizetEnd = sizetHeader < file.vecLines.size() ? SectionEnd(file, sizetHeader) : sizetHeader;
        if (!a_szKey)
        {
            std::string strList;
            for (size_t ii = sizetHeader + 1; ii < sizetEnd; ii++)
                if (IsKey(file.vecLines[ii], &strKey, &strValue))
                    strList += strKey + '\0';
            return CopyList(strList, a_szBuffer, a_sizetBuffer);
        }

        for (size_t ii = sizetHeader + 1; ii < sizetEnd; ii++)
        {
            if (!IsKey(file.vecLines[ii], &strKey, &strValue) || !SameName(strKey, a_szKey))
                continue;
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
        std::vector<std::string> &vecLines = file.vecLines;

        size_t sizetHeader = FindSection(file, a_szSection);
        bool bFound = sizetHeader < vecLines.size();
        size_t sizetEnd = bFound ? SectionEnd(file, sizetHeader) : sizetHeader;

        if (!a_szKey)
        {
            if (!bFound)
                return OS_STS_SUCCESS;
            vecLines.erase(vecLines.begin() + static_cast<std::ptrdiff_t>(sizetHeader),
                           vecLines.begin() + static_cast<std::ptrdiff_t>(sizetEnd));
            return SaveProfile(strPath, file) ? OS_STS_SUCCESS : OS_STS_FAILURE;
        }

        std::string strKey, strValue;
        size_t sizetKey = sizetEnd;
        for (size_t ii = sizetHeader + 1; bFound && ii < sizetEnd; ii++)
            if (IsKey(vecLines[ii], &strKey, &strValue) && SameName(strKey, a_szKey))
            {
                sizetKey = ii;
                break;
            }

        if (!a_szValue)
        {
            if (sizetKey == sizetEnd)
                return OS_STS_SUCCESS;
            vecLines.erase(vecLines.begin() + static_cast<std::ptrdiff_t>(sizetKey));
        }
        else if (sizetKey < sizetEnd)
        {
            // The key keeps the spelling it has in the file.
            vecLines[sizetKey] = strKey + "=" + a_szValue;
        }
        else if (bFound)
        {
            // After the section's last line that is not blank.
            size_t sizetInsert = sizetEnd;
            while (sizetInsert > sizetHeader + 1 && Trim(vecLines[sizetInsert - 1]).empty())
                sizetInsert--;
            vecLines.insert(vecLines.begin() + static_cast<std::ptrdiff_t>(sizetInsert),
                            std::string(a_szKey) + "=" + a_szValue);
        }
        else
        {
            if (!vecLines.empty() && !Trim(vecLines.back()).empty())
                vecLines.push_back(std::string());
            vecLines.push_back(std::string("[") + a_szSection + "]");
            vecLines.push_back(std::string(a_szKey) + "=" + a_szValue);
        }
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
    SStrPrintf(szPath, sizeof(szPath), "/sys/devices/system/cpu/cpu%u/cpufreq/cpuinfo_max_freq", a_uProcessor);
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
    SStrPrintf(szPath, sizeof(szPath), "/sys/devices/system/cpu/cpu%u", uProcessor);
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
