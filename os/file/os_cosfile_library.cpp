// The file object's dynamic library: loading or attaching it, entry points by plain
// name or by the decorated name of a callback, and its release.
#include "os_cosfile.h"

#include "os_cosfile_impl.h"
#include "os_cosstring.h"
#include "osplat.h"

#include <cstring>

static const char s_szOsSource[] = ".\\os_cosfile.cpp";

namespace
{

// Microsoft's decorated names of 'Class::Class_Name' as a private, protected and
// public static member returning EOSSTS: "%s" the whole name, "%.*s" the class.
const char *const s_aszXmlMemberForms[] = {
    "?%s@%.*s@@CA?AW4EOSSTS@@PAUOsXmlCallback@@@Z",
    "?%s@%.*s@@KA?AW4EOSSTS@@PAUOsXmlCallback@@@Z",
    "?%s@%.*s@@SA?AW4EOSSTS@@PAUOsXmlCallback@@@Z",
};
const char *const s_aszSimMemberForms[] = {
    "?%s@%.*s@@CA?AW4EOSSTS@@PAUSimCallback@@@Z",
    "?%s@%.*s@@KA?AW4EOSSTS@@PAUSimCallback@@@Z",
    "?%s@%.*s@@SA?AW4EOSSTS@@PAUSimCallback@@@Z",
};
const char s_szSimGlobalForm[] = "?%s@@YA?AW4EOSSTS@@PAUSimCallback@@@Z";

// The same declarations as g++ and clang name them (Itanium C++ ABI): access, static
// and the return type are not part of a function's name, so one member form covers
// all three, and the global form is the name with its parameter.
const char s_szItaniumMemberForm[] = "_ZN%d%.*s%d%sEP%d%s";
const char s_szItaniumGlobalForm[] = "_Z%d%sP%d%s";

struct LoadCall
{
    const char *szLibrary;
    OSHMODULE hmodule;
};

void LoadGuarded(void *a_pvContext)
{
    LoadCall *ploadcall = static_cast<LoadCall *>(a_pvContext);
    ploadcall->hmodule = OsPlatLibraryLoad(ploadcall->szLibrary);
}

// Offset of the first '_' of the name, stepping over double-byte characters; -1 when
// there is none.
int FindClassEnd(const char *a_szProcedure)
{
    for (const char *sz = a_szProcedure; *sz; ++sz)
    {
        if (OsPlatIsLeadByte(static_cast<uint8_t>(*sz)) && sz[1])
            ++sz;
        else if (*sz == '_')
            return static_cast<int>(sz - a_szProcedure);
    }
    return -1;
}

// The decorated names of the callback 'Class_Name', tried in order: Microsoft's member
// forms, the global one (SimCallback only), then the Itanium forms. Null when none is
// exported; the last name tried is left in a_szName.
void *FindCallback(OSHMODULE a_hmodule, const char *a_szProcedure, int a_iClass, EOSPROCEDURE a_eosprocedure,
                   char *a_szName, size_t a_sizetName)
{
    const bool bSim = a_eosprocedure == OS_PROCEDURE_SIMCALLBACK;
    const char *const *aszForms = bSim ? s_aszSimMemberForms : s_aszXmlMemberForms;
    const char *szStruct = bSim ? "SimCallback" : "OsXmlCallback";
    const int iStruct = static_cast<int>(strlen(szStruct));
    const int iName = static_cast<int>(strlen(a_szProcedure));
    void *pvProc = nullptr;

    for (size_t ii = 0; ii < 3 && !pvProc; ++ii)
    {
        SStrPrintf(a_szName, a_sizetName, aszForms[ii], a_szProcedure, a_iClass, a_szProcedure);
        pvProc = OsPlatLibraryGetProc(a_hmodule, a_szName);
    }
    if (!pvProc && bSim)
    {
        SStrPrintf(a_szName, a_sizetName, s_szSimGlobalForm, a_szProcedure);
        pvProc = OsPlatLibraryGetProc(a_hmodule, a_szName);
    }
    if (!pvProc)
    {
        SStrPrintf(a_szName, a_sizetName, s_szItaniumMemberForm, a_iClass, a_iClass, a_szProcedure, iName,
                   a_szProcedure, iStruct, szStruct);
        pvProc = OsPlatLibraryGetProc(a_hmodule, a_szName);
    }
    if (!pvProc && bSim)
    {
        SStrPrintf(a_szName, a_sizetName, s_szItaniumGlobalForm, iName, a_szProcedure, iStruct, szStruct);
        pvProc = OsPlatLibraryGetProc(a_hmodule, a_szName);
    }
    return pvProc;
}

} // namespace

EOSSTS COsFile::OpenLibrary(const char *a_szLibrary, EOSFILEOPEN a_eosfileopen)
{
    if (!m_posfileimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posfileimpl is null...");
        return OS_STS_FAILURE;
    }
    if (!a_szLibrary)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szLibrary is NULL...");
        return OS_STS_BADARG;
    }
    if (a_eosfileopen == OS_FILEOPEN_EXISTING)
    {
        m_posfileimpl->m_hLibrary = OsPlatLibraryAttach(a_szLibrary);
        m_posfileimpl->m_bFreeLibrary = 0;
        return m_posfileimpl->m_hLibrary ? OS_STS_SUCCESS : OS_STS_FAILURE;
    }
    if (a_eosfileopen != OS_FILEOPEN_CREATE)
    {
        OS_REPORT(OS_LOG_ERROR, "Unrecognized a_eosfileopen...%d", static_cast<int>(a_eosfileopen));
        return OS_STS_BADARG;
    }

    OS_TRACE("LoadLibrary(%s)", a_szLibrary);
    // A library whose start-up code faults counts as one that failed to load.
    LoadCall loadcall = {a_szLibrary, nullptr};
    if (!OsPlatGuardedCall(LoadGuarded, &loadcall))
    {
        OS_REPORT(OS_LOG_ERROR, "LoadLibrary threw an exception...%s", a_szLibrary);
        loadcall.hmodule = nullptr;
    }
    m_posfileimpl->m_hLibrary = loadcall.hmodule;
    if (!loadcall.hmodule)
    {
        OS_TRACE("LoadLibrary failed...<%s>", a_szLibrary);
        m_posfileimpl->m_bFreeLibrary = 0;
        return OS_STS_FAILURE;
    }
    OS_TRACE("LoadLibrary succeeded...<%s>", a_szLibrary);
    m_posfileimpl->m_bFreeLibrary = 1;
    return OS_STS_SUCCESS;
}

void COsFile::CloseLibrary()
{
    if (!m_posfileimpl || !m_posfileimpl->m_hLibrary)
        return;
    if (m_posfileimpl->m_bFreeLibrary == 1)
        OsPlatLibraryFree(m_posfileimpl->m_hLibrary);
    m_posfileimpl->m_hLibrary = nullptr;
    m_posfileimpl->m_bFreeLibrary = 0;
}

bool COsFile::IsLibraryOpen()
{
    if (!m_posfileimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posfileimpl is null...");
        return false;
    }
    return m_posfileimpl->m_hLibrary != nullptr;
}

void *COsFile::GetProcedure(const char *a_szProcedure, OSHMODULE a_hmodule, EOSPROCEDURE a_eosprocedure)
{
    if (!m_posfileimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posfileimpl is null...");
        return nullptr;
    }
    if (!a_szProcedure)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szProcedure is NULL...");
        return nullptr;
    }
    OSHMODULE hmodule = a_hmodule;
    if (hmodule == OS_HMODULE_INVALID)
    {
        hmodule = m_posfileimpl->m_hLibrary;
        if (!hmodule)
        {
            OS_REPORT(OS_LOG_ERROR, "Must open a library first...");
            return nullptr;
        }
    }

    char szName[OS_MAX_PATH];
    switch (a_eosprocedure)
    {
    case OS_PROCEDURE_PLAIN:
        SMbsCpy(szName, sizeof(szName), a_szProcedure);
        return OsPlatLibraryGetProc(hmodule, szName);
    case OS_PROCEDURE_XMLCALLBACK:
    case OS_PROCEDURE_SIMCALLBACK:
        break;
    default:
        OS_REPORT(OS_LOG_FAULT, "Unrecognized %d...", static_cast<int>(a_eosprocedure));
        return nullptr;
    }

    const int iClass = FindClassEnd(a_szProcedure);
    if (iClass < 0)
    {
        if (a_eosprocedure == OS_PROCEDURE_XMLCALLBACK)
            OS_REPORT(OS_LOG_FAULT, "Badly constructed szProcedure...<%s>", a_szProcedure);
        else
            OS_REPORT(OS_LOG_FAULT, "Badly constructed a_szProcedure...<%s>", a_szProcedure);
        return nullptr;
    }
    void *pvProc = FindCallback(hmodule, a_szProcedure, iClass, a_eosprocedure, szName, sizeof(szName));
    if (!pvProc)
        OS_REPORT(OS_LOG_FAULT, "::GetProcAddress failed...<%s>", szName);
    return pvProc;
}

int OsFileLibraryExists(const char *a_szFilename)
{
    if (!a_szFilename)
    {
        OS_REPORT(OS_LOG_FAULT, "a_szFilename is null...");
        return 0;
    }
    if (!a_szFilename[0])
    {
        OS_REPORT(OS_LOG_FAULT, "a_szFilename is empty...");
        return 0;
    }
    if (strstr(a_szFilename, ".dll") || strstr(a_szFilename, ".DLL") || strstr(a_szFilename, ".so"))
        OS_REPORT(OS_LOG_FAULT, "badly formed name (don't include the extension!)...");

    char szFilename[OS_MAX_PATH];
    SStrCpy(szFilename, sizeof(szFilename), a_szFilename);
    OsFileFixSlashes(szFilename, '\\');
    SStrCat(szFilename, sizeof(szFilename), OsPlatLibrarySuffix());
    return OsFileExists(szFilename) ? 1 : 0;
}
