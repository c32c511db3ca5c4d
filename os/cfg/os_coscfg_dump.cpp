// The configuration dump "VrnOsCfg.txt": every value by its name, then the record's
// directory and file-name members.
#include "os_coscfg_impl.h"
#include "os_coscfg_names.h"
#include "os_cosfile.h"
#include "os_cosstring.h"

#include <cstring>

static const char s_szOsSource[] = ".\\os_coscfg.cpp";

namespace
{

// Only tags 1 through this one are written from the main section.
const unsigned OS_DUMP_MAIN_LAST_TAG = OS_CFGTAG_APPLICATION_XSANE;
// This section and every section numbered up to OS_DUMP_LIST_LAST_SECTION, inclusive, are dumped
// as lists of entries from OS_CFGTAG_LIST_FIRST to OS_CFGTAG_LIST_LAST.
const unsigned OS_DUMP_LIST_FIRST_SECTION = OS_CFGSECTION_SUPPORTEDSIZES;
const unsigned OS_DUMP_LIST_LAST_SECTION = OS_CFGSECTION_PROTOCOLFILTERS;
// Sections from this one through OS_CFG_SECTIONS are dumped with the same tag range,
// OS_DUMP_MODEL_FIRST_TAG through OS_DUMP_MODEL_LAST_TAG inclusive.
const unsigned OS_DUMP_MODEL_FIRST_SECTION = OS_CFGSECTION_VRN;
const unsigned OS_DUMP_MODEL_FIRST_TAG = OS_CFGTAG_SCANNERFAMILY;
const unsigned OS_DUMP_MODEL_LAST_TAG = OS_CFGTAG_JPEGQUANTIZATION_CBCR_100;

void WriteText(COsFile &a_osfile, const char *a_szText)
{
    // Writes exactly strlen bytes, so no terminating null reaches the file.
    a_osfile.Write(a_szText, static_cast<uint32_t>(strlen(a_szText)));
}

void WriteValue(COsFile &a_osfile, const char *a_szName, const char *a_szValue)
{
    char szLine[1024];
    // The name is padded on the right to 48 columns and the value is wrapped in angle brackets, so
    // the values line up in one column of the dump.
    SStrPrintf(szLine, sizeof(szLine), "%-48s <%s>\r\n", a_szName, a_szValue);
    WriteText(a_osfile, szLine);
}

// The section heading: its dump name, or its number.
void WriteSectionName(COsFile &a_osfile, unsigned a_uSection)
{
    char szName[32];
    const char *szDumpName = OsCfgSectionDumpName(a_uSection);
    if (!szDumpName)
    {
        // A section with no dump name gets its number as six hex digits, for example 5 prints as
        // "0x000005".
        SStrPrintf(szName, sizeof(szName), "0x%06x", a_uSection);
        szDumpName = szName;
    }
    // The blank line separates this heading from the previous section's block.
    WriteText(a_osfile, "\r\n");
    WriteText(a_osfile, szDumpName);
    WriteText(a_osfile, "\r\n");
}

} // namespace

EOSSTS COsCfgImpl::Dump(const char *a_szDirectory)
{
    char szPath[OS_MAX_PATH];
    // A null directory falls back to the main section's log-directory value.
    OsFileCopyPath(szPath, sizeof(szPath),
                   a_szDirectory ? a_szDirectory : Get(OS_CFGSECTION_MAIN, OS_CFGTAG_LOGDIRECTORY));
    EOSSTS eossts = OsFileCreateDirectory(szPath);
    // A directory that already exists is accepted; any other failure returns before any file is
    // opened.
    if (eossts != OS_STS_SUCCESS && eossts != OS_STS_ALREADYEXISTS)
    {
        OS_REPORT(OS_LOG_ERROR, "Error creating...<%s>", szPath);
        return OS_STS_CANNOTMAKE;
    }
    OsFileAppendPath(szPath, sizeof(szPath), "VrnOsCfg.txt");
    COsFile osfile;
    // The file is opened for writing with no sharing, and an existing file is reused rather than
    // replaced.
    if (osfile.Open(szPath, OS_FILEOPEN_ALWAYS, OS_FILEACCESS_WRITE, OS_FILESHARE_NONE) != OS_STS_SUCCESS)
    {
        OS_REPORT(OS_LOG_ERROR, "Error creating...<%s>", szPath);
        return OS_STS_CANNOTMAKE;
    }

    // This scratch buffer is shared by all three loops; each fallback name is formatted into it
    // just before WriteValue reads it.
    char szName[32];
    WriteText(osfile, "OS_CFGSECTION_MAIN\r\n");
    // Numbering starts at 1, so tag 0 of the main section is never written.
    for (unsigned uTag = 1; uTag <= OS_DUMP_MAIN_LAST_TAG; ++uTag)
    {
        const char *szTagName = OsCfgTagDumpName(uTag);
        if (!szTagName)
        {
            SStrPrintf(szName, sizeof(szName), "0x%06x", uTag);
            szTagName = szName;
        }
        WriteValue(osfile, szTagName, Get(OS_CFGSECTION_MAIN, uTag));
    }
    for (unsigned uSection = OS_DUMP_LIST_FIRST_SECTION; uSection <= OS_DUMP_LIST_LAST_SECTION; ++uSection)
    {
        WriteSectionName(osfile, uSection);
        for (unsigned uTag = OS_CFGTAG_LIST_FIRST; uTag <= OS_CFGTAG_LIST_LAST; ++uTag)
        {
            // List entries are named by their offset from the first list tag, for example
            // OS_CFGTAG_LIST_FIRST + 3 prints "N03"; the tag dump-name table is not consulted
            // here.
            SStrPrintf(szName, sizeof(szName), "N%02d", static_cast<int>(uTag - OS_CFGTAG_LIST_FIRST));
            WriteValue(osfile, szName, Get(uSection, uTag));
        }
    }
    // The bound is inclusive, so the section numbered OS_CFG_SECTIONS is written too.
    for (unsigned uSection = OS_DUMP_MODEL_FIRST_SECTION; uSection <= OS_CFG_SECTIONS; ++uSection)
    {
        WriteSectionName(osfile, uSection);
        for (unsigned uTag = OS_DUMP_MODEL_FIRST_TAG; uTag <= OS_DUMP_MODEL_LAST_TAG; ++uTag)
        {
            const char *szTagName = OsCfgTagDumpName(uTag);
            if (!szTagName)
            {
                SStrPrintf(szName, sizeof(szName), "0x%06x", uTag);
                szTagName = szName;
            }
            WriteValue(osfile, szTagName, Get(uSection, uTag));
        }
    }

    WriteText(osfile, "\r\n");
    // The record's members follow as plain lines, with the names padded by hand so the values line
    // up.
    osfile.Printf("m_szHomeDirectory         = <%s>\r\n", m_szHomeDirectory);
    osfile.Printf("m_szRootCommonDirectory   = <%s>\r\n", m_szRootCommonDirectory);
    osfile.Printf("m_szCommonDirectory       = <%s>\r\n", m_szCommonDirectory);
    osfile.Printf("m_szUserDirectory         = <%s>\r\n", m_szUserDirectory);
    osfile.Printf("m_szUserRootDirectory     = <%s>\r\n", m_szUserRootDirectory);
    osfile.Printf("m_szModelDirectory        = <%s>\r\n", m_szModelDirectory);
    osfile.Printf("m_szMultimediaDirectory   = <%s>\r\n", m_szMultimediaDirectory);
    osfile.Printf("m_szPrettyFamilyName      = <%s>\r\n", m_szPrettyFamilyName);
    osfile.Printf("m_szLibraryPath           = <%s>\r\n", m_szLibraryPath);
    // m_szLibraryName may be null, and an empty string is printed in its place; passing null to %s
    // is undefined.
    osfile.Printf("m_szLibraryName           = <%s>\r\n", m_szLibraryName ? m_szLibraryName : "");
    osfile.Printf("m_szFileData              = <%s>\r\n", m_szFileData);
    osfile.Printf("m_szUnitsBehavior         = <%s>\r\n", m_szUnitsBehavior);
    osfile.Printf("m_szFwDirectory           = <%s>\r\n", m_szFwDirectory);
    osfile.Printf("m_szOtterDirectory        = <%s>\r\n", m_szOtterDirectory);
    osfile.Printf("m_szUiDirectory           = <%s>\r\n", m_szUiDirectory);
    osfile.Printf("m_szSystemDirectory       = <%s>\r\n", m_szSystemDirectory);
    osfile.Printf("m_szLogDirectory          = <%s>\r\n", m_szLogDirectory);
    osfile.Printf("m_szTmpDirectory          = <%s>\r\n", m_szTmpDirectory);
    osfile.Printf("m_szLogTimeStamp          = <%s>\r\n", m_szLogTimeStamp);
    osfile.Printf("m_szDriverDirectory       = <%s>\r\n", m_szDriverDirectory);
    osfile.Printf("m_szConfigFilename        = <%s>\r\n", m_szConfigFilename);
    osfile.Printf("m_szLogFilename           = <%s>\r\n", m_szLogFilename);
    osfile.Printf("m_szGuiFilename           = <%s>\r\n", m_szGuiFilename);
    osfile.Printf("m_szSimulatorFilename     = <%s>\r\n", m_szSimulatorFilename);

    // A shorter dump must not leave the tail of an earlier, longer one behind it.
    osfile.SetEnd();
    osfile.Close();
    return OS_STS_SUCCESS;
}
