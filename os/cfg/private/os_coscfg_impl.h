// The configuration's implementation record, shared by the os_coscfg_* units.
#ifndef OS_COSCFG_IMPL_H
#define OS_COSCFG_IMPL_H

#include "os_coscfg.h"
#include "os_cosfile.h"
#include "os_coslog.h"
#include "os_cosmem.h"

// The module used for the module path and the program's own resources; null means
// the process's executable (OsCfgSetModule).
extern OSHMODULE g_hmodule;

// Every member its own type does not construct starts zeroed (a zero-filled record).
struct COsCfgImpl : OsZeroedRecord
{
    COsCfgImpl() {}

    COsFile m_osfileConfig; // reads the constants file
    COsFile m_osfileLock;   // holds this run's log-directory lock file open
    const char *m_apszTable[OS_CFG_SECTIONS + 1][OS_CFG_TAGS + 1];
    uint64_t m_ullSectionsSet; // a bit per section of the table that Set wrote to
    char m_szHomeDirectory[OS_MAX_PATH];
    char m_szRootCommonDirectory[OS_MAX_PATH];
    char m_szCommonDirectory[OS_MAX_PATH];
    char m_szUserDirectory[OS_MAX_PATH];
    char m_szUserRootDirectory[OS_MAX_PATH];
    char m_szModelDirectory[OS_MAX_PATH];
    char m_szMultimediaDirectory[OS_MAX_PATH];
    char m_szScratch[OS_MAX_PATH];
    char m_szPrettyFamilyName[OS_MAX_PATH];
    char m_szLibraryPath[OS_MAX_PATH];
    char *m_szLibraryName;
    char m_szFileData[65536];
    char m_szUnitsBehavior[10];
    char m_szFwDirectory[OS_MAX_PATH];
    char m_szOtterDirectory[OS_MAX_PATH];
    char m_szUiDirectory[OS_MAX_PATH];
    char m_szSystemDirectory[OS_MAX_PATH];
    char m_szTmpDirectory[OS_MAX_PATH];
    char m_szLogDirectory[OS_MAX_PATH];
    char m_szLogTimeStamp[OS_MAX_PATH + 1];
    char m_szDriverDirectory[OS_MAX_PATH];
    char m_szConfigFilename[OS_MAX_PATH];
    char m_szLogFilename[OS_MAX_PATH];
    char m_szGuiFilename[OS_MAX_PATH];
    char m_szSimulatorFilename[OS_MAX_PATH];
    char m_szOwnerName[128];
    char m_szCompanyShort[OS_MAX_PATH];
    char m_szCompanyName[OS_MAX_PATH];
    char m_szBrandShort[OS_MAX_PATH];
    char m_szCopyright[OS_MAX_PATH];
    char m_szProductFamily[OS_MAX_PATH];
    uint8_t m_bLogsPrepared;
    EOSCFGENTITY m_eoscfgentity;
    char m_szEnvValue[OS_MAX_PATH];
    char m_szCompanyDirectory[OS_MAX_PATH]; // the company folder resolved, or empty text

    // Without the record check of the public twins.
    const char *Get(unsigned a_uSection, unsigned a_uTag) const;
    EOSSTS Set(unsigned a_uSection, unsigned a_uTag, const char *a_szValue);
    void ClearTable();

    // The start-up sequence and its steps; each step lives in the unit of its topic.
    void SetDefaults(OSHMODULE *a_phmodule, const char *a_szEnvName);
    void ReadBrand(OSHMODULE *a_phmodule);                  // os_coscfg_brand.cpp
    EOSSTS SetDirectories(OSHMODULE *a_phmodule, const char *a_szEnvName); // os_coscfg_dirs.cpp
    EOSSTS ResolveUserDirectories(const char *a_szUserDirectory);
    void PublishDirectories();
    void PublishLogFilename();
    void PublishComponentLogDirectories();
    void PublishDerivedFilenames();
    void PrepareLogDirectory(const char *a_szDirectory);
    void PurgeOldLogs();
    void ReadBrandResource();                               // os_coscfg_brand.cpp
    void ApplyBrandDocument(const char *a_szDocument, int32_t a_lLength);
    void ApplyBrandElement(const char *a_szName, const char *a_szText);
    void PublishBrand();
    void StoreBuiltInDefaults();                            // os_coscfg_defaults.cpp
    void ExpandConfigFilename();                            // os_coscfg_const.cpp
    EOSSTS LoadFile(const char *a_szFilename, char *a_szBuffer); // os_coscfg_const.cpp
    // Parses constants-file text in place (os_coscfg_const.cpp): the text ends at the
    // first zero byte, or at the buffer's last byte, which is then overwritten with one.
    void ParseFileData(char *a_szBuffer, size_t a_sizetBuffer);
    void IdentifyProgram();                                 // os_coscfg_program.cpp
    EOSSTS Dump(const char *a_szDirectory);                 // os_coscfg_dump.cpp

    // Steps of the directory layout (os_coscfg_dirs.cpp).
    static constexpr int OS_LOG_CANDIDATES = 16;
    EOSSTS SetModelName();
    void SetConfigFilename();
    void SetLogFilename();
    void ResolveGivenUserDirectory(const char *a_szUserDirectory);
    void ResolveSharedUserDirectory();
    bool IsCompanyNameUsable() const;
    void MoveOffWindowsDirectory();
    void FinishUserDirectories();
    int CollectOldLogs(char (*a_aszCandidates)[OS_MAX_PATH]);
    bool IsLogDirectoryInUse(const char *a_szDirectory);
};

#endif
