// Shared by every unit of the runtime layer: the status code, the process-wide
// service pointers and the report helpers.
#ifndef OS_COSGLOBAL_H
#define OS_COSGLOBAL_H

#include "osplat_types.h"

#include <cstddef>
#include <cstdint>

class COsLog;
class COsMem;
class COsCfg;
class COsLocale;

// Null until each service exists, reset to null when it is destroyed.
extern COsLog *g_poslog;
extern COsMem *g_posmem;
extern COsCfg *g_poscfg;
extern COsLocale *g_poslocale;

// Report levels cited across the layer.
constexpr int32_t OS_LOG_ERROR = 1;
constexpr int32_t OS_LOG_TRACE = 4;
constexpr int32_t OS_LOG_FAULT = 64;

#include "os_coshook.h"

// Every unit defines its own source name, for example
//   static const char s_szOsSource[] = ".\\os_cosfile.cpp";
// and reports with these: nothing happens while no log exists, and traces (level 4)
// are formatted only while debugging is switched on.
#define OS_REPORT(a_lLevel, ...)                                                    \
    do                                                                              \
    {                                                                               \
        if (g_poslog)                                                               \
            OsReport(s_szOsSource, __LINE__, (a_lLevel), __VA_ARGS__);              \
    } while (0)

#define OS_TRACE(...)                                                               \
    do                                                                              \
    {                                                                               \
        if (g_poslog && OsReportGetDebug())                                         \
            OsReport(s_szOsSource, __LINE__, OS_LOG_TRACE, __VA_ARGS__);            \
    } while (0)

#endif
