// The diagnostic log: one line per report, appended to the log file.
#ifndef OS_COSLOG_H
#define OS_COSLOG_H

#include "os_cosglobal.h"

#include <cstdarg>

struct COsLogImpl;

// Debug flag bits of the constructor, Configure and SetDebug.
constexpr uint32_t OS_LOGDEBUG_APPEND = 0x002;     // a start line does not truncate the file
constexpr uint32_t OS_LOGDEBUG_FLUSH = 0x004;      // flush every line to disk
constexpr uint32_t OS_LOGDEBUG_PREFIXONLY = 0x008; // lines carry no message text
constexpr uint32_t OS_LOGDEBUG_LEVEL8 = 0x010;     // of the ordinary levels only 8
constexpr uint32_t OS_LOGDEBUG_ANONYMOUS = 0x020;  // sequence, time and last error written as 0
constexpr uint32_t OS_LOGDEBUG_MEMORY = 0x040;     // of the ordinary levels only the memory traces
constexpr uint32_t OS_LOGDEBUG_DUMP = 0x100;       // configuration dump request
constexpr uint32_t OS_LOGDEBUG_LEVEL32 = 0x400;    // enables level 32

// Module handles whose file the header names (dllInfo, filterInfo); null unless the
// host sets them.
extern void *g_hmoduledll;
extern void *g_hmodulefilter;

class COsLog
{
public:
    COsLog(const char *a_szName, const char *a_szFile, uint32_t a_lDebug, const char *a_szFilter);
    ~COsLog();
    COsLog(const COsLog &) = delete;
    COsLog &operator=(const COsLog &) = delete;

    int Printf(const char *a_szSource, int32_t a_lLine, int32_t a_lLevel, const char *a_szFormat, ...);
    int VPrintf(const char *a_szSource, int32_t a_lLine, int32_t a_lLevel, const char *a_szFormat, va_list a_valist);
    uint32_t GetDebug();
    void SetDebug(uint32_t a_lDebug);
    void Configure(const char *a_szFile, uint32_t a_lDebug, const char *a_szFilter, uint8_t *a_pbyState);
    void GetFileName(char *a_szBuffer, int a_sizetBuffer);
    EOSSTS QueryFileName(char *a_szBuffer, int a_sizetBuffer);
    void Flush();
    void SetStatePointer(uint8_t *a_pbyState);
    void SetStatePointerRaw(uint8_t *a_pbyState);
    int GetState();
    int GetKnownState();
    int GetDumpRequest();
    int GetLevel32();
    int GetDisplayLength();

    // TWAIN identities shown by the header records (dsIdentity, appIdentity).
    void SetDsIdentity(const char *a_szManufacturer, const char *a_szProductFamily, const char *a_szProductName,
                       int32_t a_lVersionMajor, int32_t a_lVersionMinor, int32_t a_lLanguage, int32_t a_lCountry,
                       const char *a_szVersionInfo, int32_t a_lProtocolMajor, int32_t a_lProtocolMinor,
                       uint32_t a_ulSupportedGroups);
    void GetDsIdentity(const char **a_pszManufacturer, const char **a_pszProductFamily, const char **a_pszProductName,
                       int32_t *a_plVersionMajor, int32_t *a_plVersionMinor, int32_t *a_plLanguage,
                       int32_t *a_plCountry, const char **a_pszVersionInfo, int32_t *a_plProtocolMajor,
                       int32_t *a_plProtocolMinor, uint32_t *a_pulSupportedGroups);
    void SetAppIdentity(const char *a_szManufacturer, const char *a_szProductFamily, const char *a_szProductName,
                        int32_t a_lVersionMajor, int32_t a_lVersionMinor, int32_t a_lLanguage, int32_t a_lCountry,
                        const char *a_szVersionInfo, int32_t a_lProtocolMajor, int32_t a_lProtocolMinor,
                        uint32_t a_ulSupportedGroups);
    void GetAppIdentity(const char **a_pszManufacturer, const char **a_pszProductFamily, const char **a_pszProductName,
                        int32_t *a_plVersionMajor, int32_t *a_plVersionMinor, int32_t *a_plLanguage,
                        int32_t *a_plCountry, const char **a_pszVersionInfo, int32_t *a_plProtocolMajor,
                        int32_t *a_plProtocolMinor, uint32_t *a_pulSupportedGroups);

private:
    COsLogImpl *m_poslogimpl;
};

#endif
