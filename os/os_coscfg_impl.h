// The configuration's implementation record, shared by the os_coscfg_* units.
#ifndef OS_COSCFG_IMPL_H
#define OS_COSCFG_IMPL_H

#include "os_coscfg.h"

struct COsCfgImpl
{
    // The file objects (constants file, lock file) join with the file service.
    const char *m_apszTable[OS_CFG_SECTIONS + 1][OS_CFG_TAGS + 1];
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

    // Without the record check of the public twins.
    const char *Get(unsigned a_uSection, unsigned a_uTag) const;
    EOSSTS Set(unsigned a_uSection, unsigned a_uTag, const char *a_szValue);

    // The start-up sequence and its steps; each step lives in the unit of its topic.
    void SetDefaults(OSHMODULE *a_phmodule, const char *a_szEnvName);
    void StoreBuiltInDefaults();                            // os_coscfg_defaults.cpp
    void ExpandConfigFilename();                            // os_coscfg_const.cpp
    EOSSTS LoadFile(const char *a_szFilename, char *a_szBuffer); // os_coscfg_const.cpp
    void IdentifyProgram();                                 // os_coscfg_program.cpp
    EOSSTS Dump(const char *a_szDirectory);                 // os_coscfg_dump.cpp
};

#endif
