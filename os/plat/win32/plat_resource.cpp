// Win32: raw-data resources of modules through the resource functions of kernel32.
#include "osplat_resource.h"

#include <windows.h>

#include <mbstring.h>

bool OsPlatResourceInStore()
{
    return false;
}

bool OsPlatResourceLoadLibrary(const char *a_szLibrary, bool a_bDataFile, OSHMODULE *a_phmodule)
{
    HMODULE hmodule = a_bDataFile ? LoadLibraryExA(a_szLibrary, nullptr, LOAD_LIBRARY_AS_DATAFILE)
                                  : LoadLibraryA(a_szLibrary);
    *a_phmodule = hmodule;
    return hmodule != nullptr;
}

void OsPlatResourceFreeLibrary(OSHMODULE a_hmodule)
{
    if (a_hmodule)
        FreeLibrary(static_cast<HMODULE>(a_hmodule));
}

OSPLATRESOURCE OsPlatResourceFind(OSHMODULE a_hmodule, const char *a_szName)
{
    return FindResourceA(static_cast<HMODULE>(a_hmodule), a_szName, MAKEINTRESOURCEA(10));
}

OSPLATRESDATA OsPlatResourceLoad(OSHMODULE a_hmodule, OSPLATRESOURCE a_hresource)
{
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

struct EnumContext
{
    OSPLATRESNAMEPROC pfnName;
    void *pvContext;
};

BOOL CALLBACK EnumName(HMODULE, LPCSTR, LPSTR a_szName, LONG_PTR a_lParam)
{
    const EnumContext *penumcontext = reinterpret_cast<const EnumContext *>(a_lParam);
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
    return BeginUpdateResourceA(a_szFilename, FALSE);
}

bool OsPlatResourceUpdate(OSPLATRESUPDATE a_hupdate, const char *a_szName, const void *a_pvData, uint32_t a_sizetData)
{
    return UpdateResourceA(static_cast<HANDLE>(a_hupdate), MAKEINTRESOURCEA(10), a_szName, 0,
                           const_cast<void *>(a_pvData), a_sizetData) != FALSE;
}

bool OsPlatResourceEndUpdate(OSPLATRESUPDATE a_hupdate, bool a_bDiscard)
{
    return EndUpdateResourceA(static_cast<HANDLE>(a_hupdate), a_bDiscard ? TRUE : FALSE) != FALSE;
}

int OsPlatResourceCompareName(const char *a_sz1, const char *a_sz2)
{
    return _mbsicmp(reinterpret_cast<const unsigned char *>(a_sz1), reinterpret_cast<const unsigned char *>(a_sz2));
}
