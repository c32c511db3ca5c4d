// The diagnostic log: one line per report, appended to the log file.
#ifndef OS_COSLOG_H
#define OS_COSLOG_H

#include "os_cosglobal.h"

// The state behind m_poslogimpl; it holds the debug value that GetDebug returns.
struct COsLogImpl;

class COsLog
{
public:
    COsLog(const char *a_szName, const char *a_szFile, uint32_t a_lDebug, const char *a_szFilter);
    ~COsLog();
    // Copies are refused because each log owns m_poslogimpl and deletes it in its destructor, so a
    // copy would delete it twice.
    COsLog(const COsLog &) = delete;
    COsLog &operator=(const COsLog &) = delete;

    int Printf(const char *a_szSource, int32_t a_lLine, int32_t a_lLevel, const char *a_szFormat, ...);
    // A nonzero value switches on OS_TRACE output; the result is 0 when no state exists.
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

private:
    // Made by the constructor with the debug value and deleted by the destructor.
    COsLogImpl *m_poslogimpl;
};

#endif
