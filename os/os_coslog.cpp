// The diagnostic log.
#include "os_coslog.h"

#include <cstdio>

struct COsLogImpl
{
    uint32_t m_ulDebug;
};

COsLog::COsLog(const char *, const char *, uint32_t a_lDebug, const char *) : m_poslogimpl(new COsLogImpl{a_lDebug}) {}

COsLog::~COsLog()
{
    // Cleared first, so OS_REPORT and OS_TRACE stop reaching this log once its destruction starts.
    g_poslog = nullptr;
    delete m_poslogimpl;
}

int COsLog::Printf(const char *a_szSource, int32_t a_lLine, int32_t a_lLevel, const char *a_szFormat, ...)
{
    // Only fault reports reach stderr, with the format text written as it stands and its arguments
    // unused; every call returns 0.
    if (a_lLevel == OS_LOG_FAULT)
        fprintf(stderr, "<%s> <%ld> <%s>\r\n", a_szSource, static_cast<long>(a_lLine), a_szFormat);
    return 0;
}

uint32_t COsLog::GetDebug() { return m_poslogimpl ? m_poslogimpl->m_ulDebug : 0; }
