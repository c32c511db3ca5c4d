// The types the platform seam shares with the services above it: the status code,
// wide text, the path limit, the time record, the file enumerations, the module
// handle and the registry roots. Nothing here depends on any other header of the layer.
#ifndef OSPLAT_TYPES_H
#define OSPLAT_TYPES_H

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

// The layout of the system-time record.
struct OsTimeRecord
{
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek; // 0 = Sunday
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

// Create/open disposition.
enum EOSFILEOPEN : uint32_t
{
    OS_FILEOPEN_CREATE = 1,   // create always; an existing file is truncated
    OS_FILEOPEN_EXISTING = 2, // open existing only
    OS_FILEOPEN_ALWAYS = 3    // open, creating the file if missing
};

// Requested access; also the vocabulary of access rights and of search records.
enum EOSFILEACCESS : uint32_t
{
    OS_FILEACCESS_READ = 1,
    OS_FILEACCESS_WRITE = 2,
    OS_FILEACCESS_READWRITE = 3,
    OS_FILEACCESS_NONE = 4 // attributes only
};

// Sharing granted to other openers.
enum EOSFILESHARE : uint32_t
{
    OS_FILESHARE_NONE = 1,
    OS_FILESHARE_READ = 2,
    OS_FILESHARE_WRITE = 3,
    OS_FILESHARE_READWRITE = 4
};

// Origin of a move of the file position.
enum EOSFILEPOINTER : uint32_t
{
    OS_FILEPOINTER_BEGIN = 1,
    OS_FILEPOINTER_CURRENT = 2,
    OS_FILEPOINTER_END = 3
};

// An opaque module handle (HMODULE on Windows, a dlopen handle on POSIX).
typedef void *OSHMODULE;

enum EOSCFGREGISTRY : uint32_t
{
    OS_CFGREGISTRY_LOCALMACHINE = 1,
    OS_CFGREGISTRY_CURRENTUSER = 2
};

#endif
