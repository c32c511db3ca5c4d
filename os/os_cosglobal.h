// Shared by every unit of the runtime layer: the status code, the process-wide
// service pointers and the report helpers.
#ifndef OS_COSGLOBAL_H
#define OS_COSGLOBAL_H

#include <cstddef>
#include <cstdint>

// Status of every operation; 0 is success.
enum EOSSTS : uint32_t
{
    OS_STS_SUCCESS = 0,
    OS_STS_FAILURE = 1,          // no finer code: null record, failed call, refused state
    OS_STS_NOFIT = 2,            // a value does not fit its buffer; an environment call failed
    OS_STS_BADARG = 3,           // null argument, out of range, unknown selector
    OS_STS_LOCKED = 4,           // byte range held by another; request already pending
    OS_STS_TIMEOUT = 5,
    OS_STS_NOMORE = 6,           // end of an enumeration, no current or further node
    OS_STS_MAPLOCKED = 9,        // mapped file's first byte locked by this manager
    OS_STS_MAPNOTLOCKED = 10,
    OS_STS_PROCESSENDED = 13,
    OS_STS_NOTFOUND = 257,
    OS_STS_ACCESSDENIED = 258,
    OS_STS_CANNOTMAKE = 259,
    OS_STS_SHARINGVIOLATION = 260,
    OS_STS_ALREADYEXISTS = 261
};

// 16-bit code unit of the layer's wide text, on both platforms.
typedef char16_t OSWCHAR;

// The platform's path limit, in bytes including the terminator.
constexpr int OS_MAX_PATH = 260;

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

#include "os_coslog.h"

// Every unit defines its own source name, for example
//   static const char s_szOsSource[] = ".\\os_cosfile.cpp";
// and reports with these: nothing happens while no log exists, and traces (level 4)
// are formatted only while debugging is switched on.
#define OS_REPORT(a_lLevel, ...)                                                    \
    do                                                                              \
    {                                                                               \
        if (g_poslog)                                                               \
            g_poslog->Printf(s_szOsSource, __LINE__, (a_lLevel), __VA_ARGS__);      \
    } while (0)

#define OS_TRACE(...)                                                               \
    do                                                                              \
    {                                                                               \
        if (g_poslog && g_poslog->GetDebug())                                       \
            g_poslog->Printf(s_szOsSource, __LINE__, OS_LOG_TRACE, __VA_ARGS__);    \
    } while (0)

#endif
