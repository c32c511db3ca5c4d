// The constants file: an initialisation-format text file of sections and
// key=value lines that overrides built-in defaults. Values are not copied: the table
// points into the file's bytes, kept in the record's file buffer.
#include "os_coscfg_impl.h"
#include "os_coscfg_names.h"
#include "os_cosfile.h"
#include "os_cosstring.h"

#include <cstring>

static const char s_szOsSource[] = ".\\os_coscfg.cpp";

namespace
{

// Bytes of the file that are used; one more byte of the buffer keeps the text ended.
constexpr uint32_t OS_CFG_FILEDATA_MAX = 65535;

bool IsLineEnd(char a_ch) { return a_ch == '\r' || a_ch == '\n'; }

} // namespace

void COsCfgImpl::ExpandConfigFilename()
{
    if (m_szConfigFilename[0] != '@')
        return;

    // "@s" at the start stands for the user directory. The name may come from the
    // environment, so it is never handed to a formatter: the one conversion is
    // expanded here and the rest is copied as it is.
    if (m_szConfigFilename[1] == 's')
    {
        const char *szUserDirectory = Get(OS_CFGSECTION_MAIN, OS_CFGTAG_USERDIRECTORY);
        SStrCpy(m_szScratch, sizeof(m_szScratch), szUserDirectory ? szUserDirectory : "");
        SStrCat(m_szScratch, sizeof(m_szScratch), m_szConfigFilename + 2);
    }
    else if (m_szConfigFilename[1] == '%')
    {
        SStrCpy(m_szScratch, sizeof(m_szScratch), m_szConfigFilename + 1);
    }
    else
    {
        // Any other conversion has no argument to take; the name stays as given.
        return;
    }
    SStrCpy(m_szConfigFilename, sizeof(m_szConfigFilename), m_szScratch);
}

void COsCfgImpl::ParseFileData(char *a_szBuffer, size_t a_sizetBuffer)
{
    if (!a_szBuffer || a_sizetBuffer == 0)
        return;
    a_szBuffer[a_sizetBuffer - 1] = 0;

    unsigned uSection = 0;
    char *szNext = a_szBuffer;
    for (;;)
    {
        // Runs of line ends separate lines, so blank lines never show up.
        while (IsLineEnd(*szNext))
            ++szNext;
        if (!*szNext)
            break;
        char *szLine = szNext;
        while (*szNext && !IsLineEnd(*szNext))
            ++szNext;
        if (*szNext)
            *szNext++ = 0;

        if (szLine[0] == ';')
            continue;

        if (szLine[0] == '[')
        {
            char *szName = szLine + 1;
            char *szEnd = strchr(szName, ']');
            if (szEnd)
                *szEnd = 0;
            // An unknown header leaves the lines after it in the previous section.
            unsigned uFound = OsCfgFindSection(szName);
            if (uFound)
                uSection = uFound;
            continue;
        }

        char *szEqual = strchr(szLine, '=');
        if (!szEqual)
            continue;
        *szEqual = 0;
        char *szValue = szEqual + 1;
        while (*szValue == ' ' || *szValue == '\t')
            ++szValue;

        // Keys before the first known header and unknown keys are dropped silently.
        unsigned uTag = OsCfgFindTag(szLine);
        if (uSection && uTag)
            Set(uSection, uTag, szValue);
    }
}

EOSSTS COsCfgImpl::LoadFile(const char *a_szFilename, char *a_szBuffer)
{
    if (!a_szFilename || !a_szFilename[0])
        return OS_STS_SUCCESS;
    if (!a_szBuffer)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szBuffer is NULL...");
        return OS_STS_BADARG;
    }

    // The usual caller passes this very buffer: normalised through a scratch copy, so
    // the copy never overlaps itself.
    char szName[OS_MAX_PATH];
    OsFileCopyPath(szName, sizeof(szName), a_szFilename);
    SStrCpy(m_szConfigFilename, sizeof(m_szConfigFilename), szName);

    COsFile osfile;
    EOSSTS eossts = osfile.Open(m_szConfigFilename, OS_FILEOPEN_EXISTING, OS_FILEACCESS_READ, OS_FILESHARE_READ);
    if (eossts != OS_STS_SUCCESS)
        return eossts;
    // Settings come from a file on disk only: a FIFO or a device could block or never end.
    if (!osfile.IsRegularFile())
    {
        osfile.Close();
        return OS_STS_FAILURE;
    }

    uint32_t sizetFile = 0;
    if (osfile.GetSize(&sizetFile) != OS_STS_SUCCESS)
    {
        OS_REPORT(OS_LOG_ERROR, "Read failed...");
        osfile.Close();
        return OS_STS_FAILURE;
    }
    if (sizetFile > OS_CFG_FILEDATA_MAX)
    {
        OS_REPORT(OS_LOG_ERROR, "cfg file is too big, truncating it...");
        sizetFile = OS_CFG_FILEDATA_MAX;
    }

    uint32_t sizetRead = 0;
    if (sizetFile && (osfile.Read(a_szBuffer, sizetFile, &sizetRead) != OS_STS_SUCCESS || sizetRead < sizetFile))
    {
        OS_REPORT(OS_LOG_ERROR, "Read failed...");
        a_szBuffer[sizetRead < sizetFile ? sizetRead : sizetFile] = 0;
        osfile.Close();
        return OS_STS_FAILURE;
    }
    osfile.Close();

    ParseFileData(a_szBuffer, sizetFile + 1);
    return OS_STS_SUCCESS;
}
