// The configuration service: a two-level table of text values (sections 1-37,
// tags 1-271) every service reads, and its small free functions. The table stores
// pointers, never copies: a setter keeps its text alive while it is in the table.
// Every member first checks the record: when it could not be made, each reports
// "m_poscfgimpl is null..." at level 64 and answers null, OS_STS_FAILURE or nothing.
#ifndef OS_COSCFG_H
#define OS_COSCFG_H

#include "os_cosglobal.h"
#include "os_cosenv.h"
#include "os_coscfg_identify.h"

constexpr unsigned OS_CFG_SECTIONS = 37;
constexpr unsigned OS_CFG_TAGS = 271;

enum EOSCFGENTITY : uint32_t
{
    OS_CFGENTITY_NONE = 0,
    OS_CFGENTITY_APPLICATION = 1,
    OS_CFGENTITY_MODULE = 2,
    OS_CFGENTITY_MODULE_ENVDIR = 3
};

struct COsCfgImpl;

class COsCfg
{
public:
    // Becomes g_poscfg and fills the table (identification, brand, directories,
    // defaults, constants file, program) for the module OsCfgGetModule names. The module
    // handle pointer only tells the owner's kind: null none, OSCFG_APPLICATION_PATH the
    // application, else a module (its user directory from a_szEnvName when that is set).
    COsCfg(const char *a_szOwnerName, OSHMODULE *a_phmodule, const char *a_szEnvName);
    // Releases this run's log directory lock and clears g_poscfg when it is this one.
    ~COsCfg();
    COsCfg(const COsCfg &) = delete;
    COsCfg &operator=(const COsCfg &) = delete;

    // The stored text; empty text (never null) for a number out of range or no value.
    const char *Get(unsigned a_uSection, unsigned a_uTag);
    // Stores the pointer (null reads back as empty text); OS_STS_BADARG, unreported and
    // nothing stored, for a number out of range.
    EOSSTS Set(unsigned a_uSection, unsigned a_uTag, const char *a_szValue);
    // Fills the table again as the constructor does, with these arguments.
    void Reload(OSHMODULE *a_phmodule, const char *a_szEnvName);
    // Writes VrnOsCfg.txt into the directory (null: the log directory), creating it.
    // OS_STS_CANNOTMAKE (reported at level 1) when the directory or the file cannot be
    // made; later write failures are not detected.
    EOSSTS Dump(const char *a_szDirectory);
    // Creates the log directory; the first call of a run (not for a module with its own
    // user directory) also locks this run's lock file and removes old log directories
    // beyond the number to keep. Empty or null: nothing.
    void PrepareLogDirectory(const char *a_szDirectory);
    // The company folder in the shared folder, as resolved at start-up; empty text when
    // none was (a user directory given, or nothing could be made).
    const char *GetCompanyDirectory();
    // As the free functions below.
    EOSSTS ReadProfileString(const char *a_szFile, const char *a_szSection, const char *a_szKey, char *a_szBuffer,
                             size_t a_sizetBuffer);
    EOSSTS WriteProfileString(const char *a_szFile, const char *a_szSection, const char *a_szKey,
                              const char *a_szValue);
    EOSSTS FlushProfile(const char *a_szFile);

private:
    COsCfgImpl *m_poscfgimpl;
};

// Reads a key of an initialisation file, cut to the buffer. OS_STS_FAILURE with empty
// text when the file, section or key is missing (or the stored text is "@!@");
// OS_STS_BADARG (reported at level 1) for a null buffer or size 0.
EOSSTS OsCfgReadProfileString(const char *a_szFile, const char *a_szSection, const char *a_szKey, char *a_szBuffer,
                              size_t a_sizetBuffer);
// Writes a key (null value: deletes it; null key: the section). OS_STS_FAILURE,
// reported at level 1, when the file cannot be written.
EOSSTS OsCfgWriteProfileString(const char *a_szFile, const char *a_szSection, const char *a_szKey,
                               const char *a_szValue);
// Flushes the system's cached copy of the file; always OS_STS_SUCCESS.
EOSSTS OsCfgFlushProfile(const char *a_szFile);

#endif
