// The configuration service: a two-level table of text values (sections 1-37,
// tags 1-271) every service reads, and its small free functions.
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
    COsCfg(const char *a_szOwnerName, OSHMODULE *a_phmodule, const char *a_szEnvName);
    ~COsCfg();
    COsCfg(const COsCfg &) = delete;
    COsCfg &operator=(const COsCfg &) = delete;

    const char *Get(unsigned a_uSection, unsigned a_uTag);
    EOSSTS Set(unsigned a_uSection, unsigned a_uTag, const char *a_szValue);
    void Reload(OSHMODULE *a_phmodule, const char *a_szEnvName);
    EOSSTS Dump(const char *a_szDirectory);
    void PrepareLogDirectory(const char *a_szDirectory);
    // The company folder in the shared folder, as resolved at start-up; empty text when
    // none was (a user directory given, or nothing could be made).
    const char *GetCompanyDirectory();
    EOSSTS ReadProfileString(const char *a_szFile, const char *a_szSection, const char *a_szKey, char *a_szBuffer,
                             size_t a_sizetBuffer);
    EOSSTS WriteProfileString(const char *a_szFile, const char *a_szSection, const char *a_szKey,
                              const char *a_szValue);
    EOSSTS FlushProfile(const char *a_szFile);

private:
    COsCfgImpl *m_poscfgimpl;
};

EOSSTS OsCfgReadProfileString(const char *a_szFile, const char *a_szSection, const char *a_szKey, char *a_szBuffer,
                              size_t a_sizetBuffer);
EOSSTS OsCfgWriteProfileString(const char *a_szFile, const char *a_szSection, const char *a_szKey,
                               const char *a_szValue);
EOSSTS OsCfgFlushProfile(const char *a_szFile);

#endif
