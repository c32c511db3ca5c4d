// Win32: raw-data resources of modules through the resource functions of kernel32.
#include "osplat_resource.h"

#include <windows.h>

#include <mbstring.h>

#include <cstring>
#include <new>

// Returns false, so each Resource* wrapper in the resource layer (find, load, lock, size, release,
// enumerate) goes to the kernel32 functions below rather than reading an appended store from the
// module's file.
bool OsPlatResourceInStore()
{
    return false;
}

bool OsPlatResourceLoadLibrary(const char *a_szLibrary, bool a_bDataFile, OSHMODULE *a_phmodule)
{
    // A data-file load maps the file only for its resources and does not run the library's entry
    // code; FindFirst asks for this, while Load asks for a full load.
    HMODULE hmodule = a_bDataFile ? LoadLibraryExA(a_szLibrary, nullptr, LOAD_LIBRARY_AS_DATAFILE)
                                  : LoadLibraryA(a_szLibrary);
    *a_phmodule = hmodule;
    return hmodule != nullptr;
}

void OsPlatResourceFreeLibrary(OSHMODULE a_hmodule)
{
    // A null handle is ignored, so an empty or failed module handle can be passed without a check.
    if (a_hmodule)
        FreeLibrary(static_cast<HMODULE>(a_hmodule));
}

// The module's file through its handle; a library loaded as a data file has no file
// name here, and reads fail.
static HANDLE OpenModule(OSHMODULE a_hmodule, uint64_t *a_pullSize)
{
    char szPath[MAX_PATH];
    // GetModuleFileNameA returns the length without the terminator and cuts paths that do not fit;
    // a result equal to the buffer size is taken as cut and refused along with 0.
    DWORD dwLength = GetModuleFileNameA(static_cast<HMODULE>(a_hmodule), szPath, sizeof(szPath));
    if (dwLength == 0 || dwLength >= sizeof(szPath))
        return INVALID_HANDLE_VALUE;
    HANDLE hfile = CreateFileA(szPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER liSize;
    // If the size cannot be read, the handle is closed here and *a_pullSize is left untouched, so
    // the caller gets one failure value and no open handle.
    if (hfile != INVALID_HANDLE_VALUE && !GetFileSizeEx(hfile, &liSize))
    {
        CloseHandle(hfile);
        return INVALID_HANDLE_VALUE;
    }
    if (hfile != INVALID_HANDLE_VALUE)
        *a_pullSize = static_cast<uint64_t>(liSize.QuadPart);
    return hfile;
}

bool OsPlatResourceModuleSize(OSHMODULE a_hmodule, uint64_t *a_pullSize)
{
    // The file is opened only to learn its size; each size query and each read reopens it.
    HANDLE hfile = OpenModule(a_hmodule, a_pullSize);
    if (hfile == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(hfile);
    return true;
}

// Each read opens the file afresh, seeks to the absolute offset and needs the full count; a read
// running past the file's end returns fewer bytes and so returns false.
bool OsPlatResourceModuleRead(OSHMODULE a_hmodule, uint64_t a_ullOffset, void *a_pvBuffer, uint32_t a_sizetBytes)
{
    uint64_t ullSize = 0;
    HANDLE hfile = OpenModule(a_hmodule, &ullSize);
    if (hfile == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER liOffset;
    liOffset.QuadPart = static_cast<LONGLONG>(a_ullOffset);
    DWORD dwRead = 0;
    bool bRead = SetFilePointerEx(hfile, liOffset, nullptr, FILE_BEGIN) &&
                 ReadFile(hfile, a_pvBuffer, a_sizetBytes, &dwRead, nullptr) && dwRead == a_sizetBytes;
    CloseHandle(hfile);
    return bRead;
}

// Find, UpdateResource and EnumResourceNames all use the same numeric type 10, so resources
// written by the update functions here are the ones found and listed here.
OSPLATRESOURCE OsPlatResourceFind(OSHMODULE a_hmodule, const char *a_szName)
{
    return FindResourceA(static_cast<HMODULE>(a_hmodule), a_szName, MAKEINTRESOURCEA(10));
}

OSPLATRESDATA OsPlatResourceLoad(OSHMODULE a_hmodule, OSPLATRESOURCE a_hresource)
{
    // The resource handle must come from OsPlatResourceFind on this same module.
    return LoadResource(static_cast<HMODULE>(a_hmodule), static_cast<HRSRC>(a_hresource));
}

const void *OsPlatResourceLock(OSPLATRESDATA a_hresdata)
{
    return LockResource(static_cast<HGLOBAL>(a_hresdata));
}

uint32_t OsPlatResourceSize(OSHMODULE a_hmodule, OSPLATRESOURCE a_hresource)
{
    return SizeofResource(static_cast<HMODULE>(a_hmodule), static_cast<HRSRC>(a_hresource));
}

// Loaded resources belong to their module and go with it.
void OsPlatResourceRelease(OSPLATRESOURCE, OSPLATRESDATA)
{
}

namespace
{

// Carries the caller's callback and context through EnumResourceNamesA's single LONG_PTR
// parameter.
struct EnumContext
{
    OSPLATRESNAMEPROC pfnName;
    void *pvContext;
};

BOOL CALLBACK EnumName(HMODULE, LPCSTR, LPSTR a_szName, LONG_PTR a_lParam)
{
    const EnumContext *penumcontext = reinterpret_cast<const EnumContext *>(a_lParam);
    // Resources named by integer IDs are skipped, so the callback sees only string names;
    // returning TRUE keeps the enumeration going.
    if (!IS_INTRESOURCE(a_szName))
        penumcontext->pfnName(a_szName, penumcontext->pvContext);
    return TRUE;
}

} // namespace

bool OsPlatResourceEnumNames(OSHMODULE a_hmodule, OSPLATRESNAMEPROC a_pfnName, void *a_pvContext)
{
    EnumContext enumcontext = {a_pfnName, a_pvContext};
    return EnumResourceNamesA(static_cast<HMODULE>(a_hmodule), MAKEINTRESOURCEA(10), EnumName,
                              reinterpret_cast<LONG_PTR>(&enumcontext)) != FALSE;
}

OSPLATRESUPDATE OsPlatResourceBeginUpdate(const char *a_szFilename)
{
    // FALSE keeps the file's existing resources; changes are queued and reach the file only at
    // EndUpdate.
    return BeginUpdateResourceA(a_szFilename, FALSE);
}

bool OsPlatResourceUpdate(OSPLATRESUPDATE a_hupdate, const char *a_szName, const void *a_pvData, uint32_t a_sizetData)
{
    // Language 0 is used for every update; the const cast only fits UpdateResourceA's parameter
    // type.
    return UpdateResourceA(static_cast<HANDLE>(a_hupdate), MAKEINTRESOURCEA(10), a_szName, 0,
                           const_cast<void *>(a_pvData), a_sizetData) != FALSE;
}

bool OsPlatResourceEndUpdate(OSPLATRESUPDATE a_hupdate, bool a_bDiscard)
{
    // With a_bDiscard true every queued change is dropped and the file stays as it was.
    return EndUpdateResourceA(static_cast<HANDLE>(a_hupdate), a_bDiscard ? TRUE : FALSE) != FALSE;
}

namespace
{

// One replacement in progress: the target's full path, a temporary file beside it, and the open
// write handle to that file.
struct Replacement
{
    char szTarget[MAX_PATH];
    char szTemp[MAX_PATH];
    HANDLE hfile;
};

// Closes the handle if still open, deletes the temporary file and frees the record; every failure
// after the temporary file exists comes here.
void RemoveReplacement(Replacement *a_preplacement)
{
    if (a_preplacement->hfile != INVALID_HANDLE_VALUE)
        CloseHandle(a_preplacement->hfile);
    DeleteFileA(a_preplacement->szTemp);
    delete a_preplacement;
}

} // namespace

OSPLATRESREPLACE OsPlatResourceReplaceBegin(const char *a_szFilename)
{
    if (!a_szFilename)
        return nullptr;
    // The nothrow allocation turns out-of-memory into a null result instead of an exception
    // through this plain function interface.
    Replacement *preplacement = new (std::nothrow) Replacement;
    if (!preplacement)
        return nullptr;
    preplacement->hfile = INVALID_HANDLE_VALUE;
    char *szName = nullptr;
    // szName points at the file-name part inside szTarget; a path ending in a separator leaves it
    // null and is refused, since there is then no file to replace.
    DWORD dwLength = GetFullPathNameA(a_szFilename, MAX_PATH, preplacement->szTarget, &szName);
    if (dwLength == 0 || dwLength >= MAX_PATH || !szName)
    {
        delete preplacement;
        return nullptr;
    }
    char szFolder[MAX_PATH];
    size_t sizetFolder = static_cast<size_t>(szName - preplacement->szTarget);
    memcpy(szFolder, preplacement->szTarget, sizetFolder);
    szFolder[sizetFolder] = 0;
    // A fresh name beside the file, made by the system so that no other file is hit.
    if (GetTempFileNameA(szFolder, "vrn", 0, preplacement->szTemp) == 0)
    {
        delete preplacement;
        return nullptr;
    }
    // GetTempFileNameA with a unique number of 0 has already created the file, so
    // TRUNCATE_EXISTING opens that file; share mode 0 keeps others out while it is written.
    preplacement->hfile = CreateFileA(preplacement->szTemp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (preplacement->hfile == INVALID_HANDLE_VALUE)
    {
        // The temporary file exists by now, so it is deleted as well as the record being freed.
        RemoveReplacement(preplacement);
        return nullptr;
    }
    return preplacement;
}

bool OsPlatResourceReplaceWrite(OSPLATRESREPLACE a_hreplace, const void *a_pvData, uint32_t a_sizetData)
{
    const Replacement *preplacement = static_cast<const Replacement *>(a_hreplace);
    DWORD dwWritten = 0;
    // A zero-byte write succeeds without calling WriteFile; otherwise a short write counts as
    // failure.
    return a_sizetData == 0 ||
           (WriteFile(preplacement->hfile, a_pvData, a_sizetData, &dwWritten, nullptr) && dwWritten == a_sizetData);
}

bool OsPlatResourceReplaceCommit(OSPLATRESREPLACE a_hreplace)
{
    Replacement *preplacement = static_cast<Replacement *>(a_hreplace);
    // The data is flushed before the handle closes so it is on disk before the rename; a failing
    // close also fails the commit.
    bool bOk = FlushFileBuffers(preplacement->hfile) != FALSE;
    bOk = CloseHandle(preplacement->hfile) && bOk;
    preplacement->hfile = INVALID_HANDLE_VALUE;
    // One rename puts the new content in place; it takes the old file's attributes
    // (its access list comes from the folder, as the old file's did).
    DWORD dwAttributes = GetFileAttributesA(preplacement->szTarget);
    if (bOk && dwAttributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesA(preplacement->szTemp, dwAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    // On any failure the temporary file is deleted and the target keeps its old content.
    if (!bOk || !MoveFileExA(preplacement->szTemp, preplacement->szTarget,
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        RemoveReplacement(preplacement);
        return false;
    }
    // On success the temporary name no longer exists, so only the record is freed;
    // RemoveReplacement is not used here.
    delete preplacement;
    return true;
}

void OsPlatResourceReplaceAbort(OSPLATRESREPLACE a_hreplace)
{
    // A null handle is accepted because RewriteStore aborts even when OsPlatResourceReplaceBegin
    // returned null.
    if (a_hreplace)
        RemoveReplacement(static_cast<Replacement *>(a_hreplace));
}

int OsPlatResourceCompareName(const char *a_sz1, const char *a_sz2)
{
    // Names compare case-insensitively and multibyte-aware, so store lookups and the store's
    // rewrite treat names that differ only in case as one name.
    return _mbsicmp(reinterpret_cast<const unsigned char *>(a_sz1), reinterpret_cast<const unsigned char *>(a_sz2));
}
