// The diagnostic log: one line per report, appended to the log file. It never
// reports a status of its own; without its record (allocation failed) every member
// does nothing and answers 0 (QueryFileName OS_STS_FAILURE).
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
    // Registers itself as the report channel but does not publish itself: the creator
    // sets g_poslog. A file that gives no path (null, empty) leaves the log disabled until
    // Configure names one; the dump and level-32 bits are taken out of the flags.
    COsLog(const char *a_szName, const char *a_szFile, uint32_t a_lDebug, const char *a_szFilter);
    // Clears g_poslog, then releases the record.
    ~COsLog();
    COsLog(const COsLog &) = delete;
    COsLog &operator=(const COsLog &) = delete;

    // Printf and VPrintf write one line when the level selection, the module filter
    // and the log's state let it; the file is prepared and its header records written
    // first when due. Levels 1 and 64 pass any level selection, level 1 any filter too;
    // every level-64 call is also echoed, unformatted, to the standard error stream.
    // Always 0: a line that cannot be written is lost.
    int Printf(const char *a_szSource, int32_t a_lLine, int32_t a_lLevel, const char *a_szFormat, ...);
    int VPrintf(const char *a_szSource, int32_t a_lLine, int32_t a_lLevel, const char *a_szFormat, va_list a_valist);
    // The debug flags in force; SetDebug replaces them as given.
    uint32_t GetDebug();
    void SetDebug(uint32_t a_lDebug);
    // Names the file (null keeps the current one; none at all disables the log), merges
    // VRN_DEBUG into the flags at a new start, sets the module filter (null keeps the
    // words in force) and attaches the state byte (null keeps the current one). The
    // dump bit asks the configuration to dump now.
    void Configure(const char *a_szFile, uint32_t a_lDebug, const char *a_szFilter, uint8_t *a_pbyState);
    // Copies the log's path ('\' separators), cut to the buffer; nothing for a null
    // buffer or a size of 0 or less.
    void GetFileName(char *a_szBuffer, int a_sizetBuffer);
    // Copies the path whole; OS_STS_BADARG (nothing copied) when the buffer is null or
    // too small.
    EOSSTS QueryFileName(char *a_szBuffer, int a_sizetBuffer);
    // Flushes the log file to disk, when there is a path and the file opens.
    void Flush();
    // Attaches the caller's state byte shown on each line; null the built-in byte (9).
    void SetStatePointer(uint8_t *a_pbyState);
    // Attaches the pointer as given; null leaves no byte (lines show 1).
    void SetStatePointerRaw(uint8_t *a_pbyState);
    // The attached byte's value, 1 when none is attached.
    int GetState();
    // As GetState, but 0 for no byte or the built-in 9, and 1 for a byte holding 0.
    int GetKnownState();
    // 1 once the dump bit was given; 1 while level 32 is enabled.
    int GetDumpRequest();
    int GetLevel32();
    // The configuration's display length, read at a Configure that starts the file.
    int GetDisplayLength();

    // TWAIN identities shown by the header records (dsIdentity, appIdentity). Set copies
    // the texts (null: empty) and has the record written again before the next line;
    // Get fills each non-null output, the texts pointing into the log's record.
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
