// Files and directories: the file object, path text helpers, directory operations,
// access rights and byte-range locks.
#ifndef OS_COSFILE_H
#define OS_COSFILE_H

#include "os_cosglobal.h"
#include "os_cosfile_path.h"

// ---- File object (os_cosfile.cpp, locks in os_cosfile_lock.cpp) ----

#include <cstdarg>

struct OsTimeRecord;
struct COsFileImpl;

// How GetProcedure builds the names it looks up.
enum EOSPROCEDURE : uint32_t
{
    OS_PROCEDURE_PLAIN = 1,       // the name as given
    OS_PROCEDURE_XMLCALLBACK = 2, // 'Class_Name': static member of Class taking OsXmlCallback*
    OS_PROCEDURE_SIMCALLBACK = 3  // 'Class_Name': the same taking SimCallback*, or a global function
};

// The invalid module handle (all bits set): to GetProcedure, the object's own library.
#define OS_HMODULE_INVALID (reinterpret_cast<OSHMODULE>(static_cast<intptr_t>(-1)))

// One file of the file system. Sizes, offsets and counts are 32-bit; the high parts
// of larger files are discarded. Times are exchanged in UTC.
class COsFile
{
public:
    COsFile();
    ~COsFile();
    COsFile(const COsFile &) = delete;
    COsFile &operator=(const COsFile &) = delete;

    EOSSTS Open(const char *a_szFilename, EOSFILEOPEN a_eosfileopen, EOSFILEACCESS a_eosfileaccess,
                EOSFILESHARE a_eosfileshare);
    bool IsOpen();
    // True when the open file is an ordinary file on disk (not a FIFO, pipe or device).
    bool IsRegularFile();
    EOSSTS Close();
    EOSSTS Read(void *a_pBuffer, uint32_t a_sizetBytes, uint32_t *a_psizetRead = nullptr);
    EOSSTS Write(const void *a_pBuffer, uint32_t a_sizetBytes, uint32_t *a_psizetWritten = nullptr);
    EOSSTS GetSize(uint32_t *a_psizetBytes);
    EOSSTS GetPointer(uint32_t *a_psizetBytes);
    EOSSTS SetPointer(EOSFILEPOINTER a_eosfilepointer, int32_t a_lDistance);
    EOSSTS SetEnd();
    EOSSTS Flush();
    EOSSTS GetName(char *a_szName, size_t a_sizetName);
    EOSSTS GetTimes(OsTimeRecord *a_ptimerecordAccess, OsTimeRecord *a_ptimerecordWrite);
    EOSSTS SetTimes(const OsTimeRecord *a_ptimerecordAccess, const OsTimeRecord *a_ptimerecordWrite);

    // Formatted writes through a private buffer of this many bytes (65,536 at first).
    int32_t SetPrintfSize(uint32_t a_sizetPrintf);
    int32_t Printf(const char *a_szFormat, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    int32_t VPrintf(const char *a_szFormat, va_list a_valist);

    // Byte-range locks, held through this object without waiting: 4 when another
    // holder has the range.
    EOSSTS Lock(uint32_t a_sizetOffset, uint32_t a_sizetRegion);
    EOSSTS Unlock(uint32_t a_sizetOffset, uint32_t a_sizetRegion);
    EOSSTS TestLock(uint32_t a_sizetOffset, uint32_t a_sizetRegion);

    // One raw job to the named printer queue: 0 when the spooler took every byte.
    EOSSTS Print(const char *a_szPrinter, const void *a_pvData, uint32_t a_sizetData);
    // Starts playing a sound file and returns without waiting for its end.
    EOSSTS PlaySoundFile(const char *a_szSoundName);

    // One dynamic library carried by the object (os_cosfile_library.cpp): loaded
    // (OS_FILEOPEN_CREATE, released again by CloseLibrary and the destructor) or
    // attached to a module already in the process (OS_FILEOPEN_EXISTING).
    EOSSTS OpenLibrary(const char *a_szLibrary, EOSFILEOPEN a_eosfileopen);
    void CloseLibrary();
    bool IsLibraryOpen();
    // An entry point of a_hmodule, or of the object's library when it is
    // OS_HMODULE_INVALID; null when there is none.
    void *GetProcedure(const char *a_szProcedure, OSHMODULE a_hmodule, EOSPROCEDURE a_eosprocedure);

private:
    COsFileImpl *m_posfileimpl;
};

// 1 when the library file exists: the name is given without extension, and the
// platform's (".dll", on POSIX ".so") is appended. 0 otherwise.
int OsFileLibraryExists(const char *a_szFilename);

// The spooler library Print loads; null restores the platform's own. For tests.
void OsFileTestSetSpoolerLibrary(const char *a_szLibrary);

// ---- Path and directory operations (os_cosfile_dir.cpp) ----

// Kind of a directory entry; 0 stands for no entry, and for "any kind" in OsFileDelete.
enum EOSFILETYPE : uint32_t
{
    OS_FILETYPE_NONE = 0,
    OS_FILETYPE_DIRECTORY = 1,
    OS_FILETYPE_FILE = 2,
    OS_FILETYPE_SYSTEM = 3
};

// The directory-search record, owned by the caller. A zeroed record is no entry.
struct OsFileInfo
{
    char szName[OS_MAX_PATH];
    char szNameLower[OS_MAX_PATH];
    char szPath[OS_MAX_PATH];        // full path of the entry ("...\." and "...\.." kept)
    uint32_t sizetBytes;             // low 32 bits of the size
    EOSFILETYPE eosfiletype;
    EOSFILEACCESS eosfileaccess;     // OS_FILEACCESS_READ when read-only, else READWRITE
    void *hFind;                     // the active search; null when none
};

EOSSTS OsFileFindFirst(const char *a_szFilename, OsFileInfo *a_posfileinfo);
EOSSTS OsFileFindNext(OsFileInfo *a_posfileinfo);
EOSSTS OsFileFindClose(OsFileInfo *a_posfileinfo);
int OsFileExists(const char *a_szFilename);
EOSSTS OsFileCreateDirectory(const char *a_szDirectory);
EOSSTS OsFileDelete(const char *a_szFilename, EOSFILETYPE a_eosfiletype, bool a_bRecursive);
EOSSTS OsFileMove(const char *a_szFilename, const char *a_szNewFilename);
EOSSTS OsFileCopy(const char *a_szFilename, const char *a_szNewFilename);
EOSSTS OsFileGetFullPath(char *a_szAbsolute, size_t a_sizetAbsolute, const char *a_szName);
EOSSTS OsFileGetCurrentDirectory(char *a_szDirectory, size_t a_sizetDirectory);
EOSSTS OsFileSetCurrentDirectory(const char *a_szDirectory);
EOSSTS OsFileGetTempDirectory(char *a_szTempDir, size_t a_sizetTempDir);
EOSSTS OsFileGetTempName(const char *a_szTempDir, char *a_szTempName, const char *a_szTempPrefix, int a_iUnique);
// 1 when a_szPath names a_szFolder itself or anything below it, 0 otherwise. Both are
// taken in full form with the links in their folders resolved, and compared by whole
// components (ignoring case where the file system does).
int OsFileIsWithin(const char *a_szPath, const char *a_szFolder);

// ---- Access rights (os_cosfile_access.cpp) ----

// Grants every user the access (read, write or all), inherited below the object:
// 0 done or skipped, 1 failed.
EOSSTS OsFileSetAccess(const char *a_szPath, EOSFILEACCESS a_eosfileaccess);
// Creates a directory (and its missing parents) that appears only with that access
// already granted, so a crash never leaves it without. 0 created, 261 it existed
// already (nothing changed), 1 failed (nothing left behind).
EOSSTS OsFileCreateDirectoryForAllUsers(const char *a_szDirectory, EOSFILEACCESS a_eosfileaccess);
// Read-only (access 1) or normal (access 3) attributes, for a whole tree with the
// recurse flag; callers pass depth 0.
EOSSTS SetFileAccess(const char *a_szFilename, EOSFILEACCESS a_eosfileaccess, uint8_t a_byRecurse, int a_iDepth);

#endif
