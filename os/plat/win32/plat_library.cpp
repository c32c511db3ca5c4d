// Libraries, spooler and sounds, Windows: LoadLibrary and GetProcAddress; winspool.drv
// and winmm.dll loaded at run time from the system directory.
#include "osplat_library.h"

#include "osplat_shell.h"
#include "plat_str.h"

#include <cstring>
#include <new>
#include <windows.h>

#include <mmsystem.h>
#include <winspool.h>

namespace
{

// A bare name in the system directory; a name with a folder as given. False when it
// does not fit.
bool SystemLibraryPath(const char *a_szName, char *a_szPath, size_t a_sizetPath)
{
    // A name holding either kind of separator is copied as given; only a bare name is placed in
    // the system directory.
    if (strchr(a_szName, '\\') || strchr(a_szName, '/'))
        return OsPlatStrCpy(a_szPath, a_sizetPath, a_szName);
    // Builds "<system directory>\<name>". An empty directory or any part that does not fit makes
    // the whole path fail.
    OsPlatGetSystemDirectory(a_szPath, a_sizetPath);
    return a_szPath[0] && OsPlatStrCat(a_szPath, a_sizetPath, "\\") && OsPlatStrCat(a_szPath, a_sizetPath, a_szName);
}

// Loads a DLL by full path so the search path is not used. A name too long for MAX_PATH fails with
// ERROR_FILENAME_EXCED_RANGE set for GetLastError.
HMODULE LoadSystemLibrary(const char *a_szName)
{
    char szPath[MAX_PATH];
    if (!SystemLibraryPath(a_szName, szPath, sizeof(szPath)))
    {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    return LoadLibraryA(szPath);
}

} // namespace

const char *OsPlatLibrarySuffix()
{
    return ".dll";
}

// A null name fails with ERROR_INVALID_PARAMETER instead of reaching LoadLibraryA; otherwise the
// normal DLL search order applies.
OSHMODULE OsPlatLibraryLoad(const char *a_szLibrary)
{
    if (!a_szLibrary)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryA(a_szLibrary);
}

// Finds only a module already loaded in the process. It neither loads one nor adds a reference.
OSHMODULE OsPlatLibraryAttach(const char *a_szLibrary)
{
    return a_szLibrary ? GetModuleHandleA(a_szLibrary) : nullptr;
}

void OsPlatLibraryFree(OSHMODULE a_hmodule)
{
    if (a_hmodule)
        FreeLibrary(static_cast<HMODULE>(a_hmodule));
}

void *OsPlatLibraryGetProc(OSHMODULE a_hmodule, const char *a_szName)
{
    if (!a_hmodule || !a_szName)
        return nullptr;
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(a_hmodule), a_szName));
}

// ---- Print spooler: winspool.drv ----

namespace
{

typedef BOOL(WINAPI *OPENPRINTERA)(LPSTR, LPHANDLE, LPPRINTER_DEFAULTSA);
typedef DWORD(WINAPI *STARTDOCPRINTERA)(HANDLE, DWORD, LPBYTE);
typedef BOOL(WINAPI *CLOSEPRINTER)(HANDLE);
typedef BOOL(WINAPI *STARTPAGEPRINTER)(HANDLE);
typedef BOOL(WINAPI *ENDDOCPRINTER)(HANDLE);
typedef BOOL(WINAPI *WRITEPRINTER)(HANDLE, LPVOID, DWORD, LPDWORD);
typedef BOOL(WINAPI *ENDPAGEPRINTER)(HANDLE);

} // namespace

// One loaded spooler library, its seven exports and at most one open printer; hPrinter is null
// while no printer is open.
struct OsPlatSpooler
{
    HMODULE hLibrary;
    OPENPRINTERA pfnOpenPrinter;
    STARTDOCPRINTERA pfnStartDocPrinter;
    CLOSEPRINTER pfnClosePrinter;
    STARTPAGEPRINTER pfnStartPagePrinter;
    ENDDOCPRINTER pfnEndDocPrinter;
    WRITEPRINTER pfnWritePrinter;
    ENDPAGEPRINTER pfnEndPagePrinter;
    HANDLE hPrinter;
};

namespace
{

// Looks up one export and stores it as the typed pointer; the cast goes through void* to convert
// the function pointer type.
template <typename T>
bool Entry(OsPlatSpooler *a_pspooler, const char *a_szName, T *a_ppfn)
{
    *a_ppfn = reinterpret_cast<T>(reinterpret_cast<void *>(GetProcAddress(a_pspooler->hLibrary, a_szName)));
    return *a_ppfn != nullptr;
}

// Stops at the first missing export, so the remaining pointers are not set.
bool TakeEntries(OsPlatSpooler *a_pspooler)
{
    return Entry(a_pspooler, "OpenPrinterA", &a_pspooler->pfnOpenPrinter) &&
           Entry(a_pspooler, "StartDocPrinterA", &a_pspooler->pfnStartDocPrinter) &&
           Entry(a_pspooler, "ClosePrinter", &a_pspooler->pfnClosePrinter) &&
           Entry(a_pspooler, "StartPagePrinter", &a_pspooler->pfnStartPagePrinter) &&
           Entry(a_pspooler, "EndDocPrinter", &a_pspooler->pfnEndDocPrinter) &&
           Entry(a_pspooler, "WritePrinter", &a_pspooler->pfnWritePrinter) &&
           Entry(a_pspooler, "EndPagePrinter", &a_pspooler->pfnEndPagePrinter);
}

} // namespace

// The () value-initialises every field, so hPrinter starts null, which OsPlatSpoolerOpenPrinter
// relies on. A null name loads winspool.drv from the system directory.
EOSSTS OsPlatSpoolerLoad(const char *a_szLibrary, OsPlatSpooler **a_ppspooler)
{
    *a_ppspooler = nullptr;
    OsPlatSpooler *pspooler = new (std::nothrow) OsPlatSpooler();
    if (!pspooler)
    {
        // A failed allocation is reported as OS_STS_NOTFOUND; only GetLastError tells it apart
        // from a missing library.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return OS_STS_NOTFOUND;
    }
    pspooler->hLibrary = LoadSystemLibrary(a_szLibrary ? a_szLibrary : "winspool.drv");
    if (!pspooler->hLibrary)
    {
        // The load error is saved and set again after delete, so the caller still reads the
        // loader's code.
        const DWORD dwError = GetLastError();
        delete pspooler;
        SetLastError(dwError);
        return OS_STS_NOTFOUND;
    }
    // A library lacking any export is freed again and gives OS_STS_FAILURE, told apart from the
    // OS_STS_NOTFOUND of a failed load.
    if (!TakeEntries(pspooler))
    {
        FreeLibrary(pspooler->hLibrary);
        delete pspooler;
        return OS_STS_FAILURE;
    }
    *a_ppspooler = pspooler;
    return OS_STS_SUCCESS;
}

// Closes any printer still open before freeing the library, because the close goes through a
// pointer into that library.
void OsPlatSpoolerRelease(OsPlatSpooler *a_pspooler)
{
    if (!a_pspooler)
        return;
    OsPlatSpoolerClosePrinter(a_pspooler);
    FreeLibrary(a_pspooler->hLibrary);
    delete a_pspooler;
}

// One printer per spooler: a second open fails until OsPlatSpoolerClosePrinter clears hPrinter. No
// defaults are passed to OpenPrinter.
bool OsPlatSpoolerOpenPrinter(OsPlatSpooler *a_pspooler, const char *a_szPrinter)
{
    if (a_pspooler->hPrinter || !a_szPrinter)
        return false;
    HANDLE hPrinter = nullptr;
    if (!a_pspooler->pfnOpenPrinter(const_cast<LPSTR>(a_szPrinter), &hPrinter, nullptr))
        return false;
    a_pspooler->hPrinter = hPrinter;
    return true;
}

// Level 1 document info with the "RAW" datatype, so written bytes go to the printer without the
// spooler translating them. StartDocPrinter returns a job number, 0 on failure.
bool OsPlatSpoolerStartDoc(OsPlatSpooler *a_pspooler, const char *a_szDocName)
{
    DOC_INFO_1A docinfo;
    docinfo.pDocName = const_cast<LPSTR>(a_szDocName);
    docinfo.pOutputFile = nullptr;
    docinfo.pDatatype = const_cast<LPSTR>("RAW");
    return a_pspooler->pfnStartDocPrinter(a_pspooler->hPrinter, 1, reinterpret_cast<LPBYTE>(&docinfo)) != 0;
}

bool OsPlatSpoolerStartPage(OsPlatSpooler *a_pspooler)
{
    return a_pspooler->pfnStartPagePrinter(a_pspooler->hPrinter) != FALSE;
}

// The written count is reported even when WritePrinter fails.
bool OsPlatSpoolerWrite(OsPlatSpooler *a_pspooler, const void *a_pvData, uint32_t a_sizetData,
                        uint32_t *a_psizetWritten)
{
    DWORD dwWritten = 0;
    const BOOL bOk =
        a_pspooler->pfnWritePrinter(a_pspooler->hPrinter, const_cast<void *>(a_pvData), a_sizetData, &dwWritten);
    *a_psizetWritten = dwWritten;
    return bOk != FALSE;
}

bool OsPlatSpoolerEndPage(OsPlatSpooler *a_pspooler)
{
    return a_pspooler->pfnEndPagePrinter(a_pspooler->hPrinter) != FALSE;
}

bool OsPlatSpoolerEndDoc(OsPlatSpooler *a_pspooler)
{
    return a_pspooler->pfnEndDocPrinter(a_pspooler->hPrinter) != FALSE;
}

// Returns false when no printer is open. The handle is cleared even when ClosePrinter fails, so a
// later close or OsPlatSpoolerRelease does not use it again.
bool OsPlatSpoolerClosePrinter(OsPlatSpooler *a_pspooler)
{
    if (!a_pspooler->hPrinter)
        return false;
    const BOOL bOk = a_pspooler->pfnClosePrinter(a_pspooler->hPrinter);
    a_pspooler->hPrinter = nullptr;
    return bOk != FALSE;
}

// ---- Sounds: winmm.dll ----

namespace
{

// Signature of PlaySoundA, looked up in winmm.dll at run time.
typedef BOOL(WINAPI *PLAYSOUNDA)(LPCSTR, HMODULE, DWORD);

// Filled by the first sound and never released; two threads playing their first
// sound at once may both load the library.
HMODULE s_hWinmm = nullptr;
PLAYSOUNDA s_pfnPlaySound = nullptr;

} // namespace

// The first call loads winmm.dll and looks up PlaySoundA. When the export is missing the library
// stays loaded, so the next call only repeats the lookup. The second argument is not used.
// SND_ASYNC returns at once and PlaySound's result is ignored, so OS_PLATSOUND_STARTED means only
// that the call was made.
EOSPLATSOUND OsPlatSoundPlay(const char *a_szSoundName, const char *)
{
    if (!s_pfnPlaySound)
    {
        if (!s_hWinmm)
            s_hWinmm = LoadSystemLibrary("winmm.dll");
        if (!s_hWinmm)
            return OS_PLATSOUND_NOLIBRARY;
        s_pfnPlaySound = reinterpret_cast<PLAYSOUNDA>(reinterpret_cast<void *>(GetProcAddress(s_hWinmm, "PlaySoundA")));
        if (!s_pfnPlaySound)
            return OS_PLATSOUND_NOENTRY;
    }
    s_pfnPlaySound(a_szSoundName, nullptr, SND_FILENAME | SND_ASYNC);
    return OS_PLATSOUND_STARTED;
}

// Forgets the library and entry point without freeing the library; the next sound loads it again.
void OsPlatSoundReset()
{
    s_hWinmm = nullptr;
    s_pfnPlaySound = nullptr;
}

void OsPlatSoundSetPlayerFolder(const char *)
{
    // Windows plays through winmm: there is no player program.
}
