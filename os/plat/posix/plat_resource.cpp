// POSIX: a module's raw-data resources are the entries of the store appended to its
// file. The resource service parses that store; this side only reads the file.
#include "osplat_resource.h"
#include "osplat_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A library opened as a data file only: its path. Such handles carry the low bit,
// as Windows marks its data-file modules, so they are never taken for dlopen ones.
struct DataFileModule
{
    std::string strPath;
};

bool IsDataFile(OSHMODULE a_hmodule)
{
    return (reinterpret_cast<uintptr_t>(a_hmodule) & 1) != 0;
}

DataFileModule *AsDataFile(OSHMODULE a_hmodule)
{
    return reinterpret_cast<DataFileModule *>(reinterpret_cast<uintptr_t>(a_hmodule) & ~static_cast<uintptr_t>(1));
}

std::string ModulePath(OSHMODULE a_hmodule)
{
    if (IsDataFile(a_hmodule))
        return AsDataFile(a_hmodule)->strPath;
    if (a_hmodule)
    {
        // A library knows its own file; the main program's entry has an empty name.
        struct link_map *plinkmap = nullptr;
        if (dlinfo(a_hmodule, RTLD_DI_LINKMAP, &plinkmap) != 0 || !plinkmap)
            return std::string();
        if (plinkmap->l_name && plinkmap->l_name[0])
            return plinkmap->l_name;
    }
    char szLink[4096];
    ssize_t sizetLink = readlink("/proc/self/exe", szLink, sizeof(szLink) - 1);
    if (sizetLink <= 0)
        return std::string();
    return std::string(szLink, static_cast<size_t>(sizetLink));
}

bool ReadAt(int a_fd, void *a_pvBuffer, size_t a_sizetBytes, uint64_t a_ullOffset)
{
    uint8_t *pb = static_cast<uint8_t *>(a_pvBuffer);
    while (a_sizetBytes > 0)
    {
        ssize_t sizetRead = pread(a_fd, pb, a_sizetBytes, static_cast<off_t>(a_ullOffset));
        if (sizetRead < 0 && errno == EINTR)
            continue;
        if (sizetRead <= 0)
            return false;
        pb += sizetRead;
        a_sizetBytes -= static_cast<size_t>(sizetRead);
        a_ullOffset += static_cast<uint64_t>(sizetRead);
    }
    return true;
}

// Opens a module's file for reading; -1 unless it is a regular file.
int OpenModule(OSHMODULE a_hmodule, uint64_t *a_pullSize)
{
    std::string strPath = ModulePath(a_hmodule);
    if (strPath.empty())
        return -1;
    int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        close(fd);
        return -1;
    }
    *a_pullSize = static_cast<uint64_t>(st.st_size);
    return fd;
}

} // namespace

bool OsPlatResourceInStore()
{
    return true;
}

bool OsPlatResourceLoadLibrary(const char *a_szLibrary, bool a_bDataFile, OSHMODULE *a_phmodule)
{
    *a_phmodule = nullptr;
    if (!a_szLibrary || !a_szLibrary[0])
        return false;
    std::string strPath = a_szLibrary;
    for (char &ch : strPath)
        if (ch == '\\')
            ch = '/';
    size_t sizetName = strPath.find_last_of('/');
    sizetName = sizetName == std::string::npos ? 0 : sizetName + 1;
    if (strPath.find('.', sizetName) == std::string::npos)
        strPath += ".so";

    if (!a_bDataFile)
    {
        *a_phmodule = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        return *a_phmodule != nullptr;
    }
    struct stat st;
    if (stat(strPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(strPath.c_str(), R_OK) != 0)
        return false;
    DataFileModule *pdatafile = new (std::nothrow) DataFileModule;
    if (!pdatafile)
        return false;
    pdatafile->strPath = strPath;
    *a_phmodule = reinterpret_cast<OSHMODULE>(reinterpret_cast<uintptr_t>(pdatafile) | 1);
    return true;
}

void OsPlatResourceFreeLibrary(OSHMODULE a_hmodule)
{
    if (!a_hmodule)
        return;
    if (IsDataFile(a_hmodule))
        delete AsDataFile(a_hmodule);
    else
        dlclose(a_hmodule);
}

bool OsPlatResourceModuleSize(OSHMODULE a_hmodule, uint64_t *a_pullSize)
{
    int fd = OpenModule(a_hmodule, a_pullSize);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool OsPlatResourceModuleRead(OSHMODULE a_hmodule, uint64_t a_ullOffset, void *a_pvBuffer, uint32_t a_sizetBytes)
{
    uint64_t ullSize = 0;
    int fd = OpenModule(a_hmodule, &ullSize);
    if (fd < 0)
        return false;
    bool bRead = ReadAt(fd, a_pvBuffer, a_sizetBytes, a_ullOffset);
    close(fd);
    return bRead;
}

// No native resources here: the store is all there is.
OSPLATRESOURCE OsPlatResourceFind(OSHMODULE, const char *)
{
    return nullptr;
}

OSPLATRESDATA OsPlatResourceLoad(OSHMODULE, OSPLATRESOURCE)
{
    return nullptr;
}

const void *OsPlatResourceLock(OSPLATRESDATA)
{
    return nullptr;
}

uint32_t OsPlatResourceSize(OSHMODULE, OSPLATRESOURCE)
{
    return 0;
}

void OsPlatResourceRelease(OSPLATRESOURCE, OSPLATRESDATA)
{
}

bool OsPlatResourceEnumNames(OSHMODULE, OSPLATRESNAMEPROC, void *)
{
    return false;
}

// Module resources are the store here, which the resource service writes itself.
OSPLATRESUPDATE OsPlatResourceBeginUpdate(const char *)
{
    errno = ENOTSUP;
    return nullptr;
}

bool OsPlatResourceUpdate(OSPLATRESUPDATE, const char *, const void *, uint32_t)
{
    errno = ENOTSUP;
    return false;
}

bool OsPlatResourceEndUpdate(OSPLATRESUPDATE, bool)
{
    errno = ENOTSUP;
    return false;
}

namespace
{

struct Replacement
{
    std::string strTarget; // the real file, links resolved
    std::string strTemp;
    int iFd;
};

void RemoveReplacement(Replacement *a_preplacement)
{
    if (a_preplacement->iFd >= 0)
        close(a_preplacement->iFd);
    unlink(a_preplacement->strTemp.c_str());
    delete a_preplacement;
}

} // namespace

OSPLATRESREPLACE OsPlatResourceReplaceBegin(const char *a_szFilename)
{
    char szNative[4096];
    if (!a_szFilename || OsPlatToNativePath(a_szFilename, szNative, sizeof(szNative)) != OS_STS_SUCCESS)
        return nullptr;
    // The new file goes beside the one a link names, so that the link stays a link.
    char *szReal = realpath(szNative, nullptr);
    if (!szReal)
        return nullptr;
    Replacement *preplacement = new (std::nothrow) Replacement;
    if (!preplacement)
    {
        free(szReal);
        return nullptr;
    }
    preplacement->strTarget = szReal;
    free(szReal);
    preplacement->strTemp = preplacement->strTarget + ".XXXXXX";
    preplacement->iFd = mkostemp(&preplacement->strTemp[0], O_CLOEXEC);
    if (preplacement->iFd < 0)
    {
        delete preplacement;
        return nullptr;
    }
    // Owner first: a change of owner may clear the set-id bits the mode then restores.
    struct stat st;
    bool bOk = stat(preplacement->strTarget.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (bOk && (st.st_uid != geteuid() || st.st_gid != getegid()))
        (void)!fchown(preplacement->iFd, st.st_uid, st.st_gid);
    if (!bOk || fchmod(preplacement->iFd, st.st_mode & 07777) != 0)
    {
        RemoveReplacement(preplacement);
        return nullptr;
    }
    return preplacement;
}

bool OsPlatResourceReplaceWrite(OSPLATRESREPLACE a_hreplace, const void *a_pvData, uint32_t a_sizetData)
{
    const Replacement *preplacement = static_cast<const Replacement *>(a_hreplace);
    const uint8_t *pb = static_cast<const uint8_t *>(a_pvData);
    while (a_sizetData > 0)
    {
        ssize_t sizetWritten = write(preplacement->iFd, pb, a_sizetData);
        if (sizetWritten < 0 && errno == EINTR)
            continue;
        if (sizetWritten <= 0)
            return false;
        pb += sizetWritten;
        a_sizetData -= static_cast<uint32_t>(sizetWritten);
    }
    return true;
}

bool OsPlatResourceReplaceCommit(OSPLATRESREPLACE a_hreplace)
{
    Replacement *preplacement = static_cast<Replacement *>(a_hreplace);
    // The data reaches the disk before the name does, so no crash can leave the new
    // name on a file whose bytes were never written.
    bool bOk = fsync(preplacement->iFd) == 0;
    bOk = close(preplacement->iFd) == 0 && bOk;
    preplacement->iFd = -1;
    if (!bOk || rename(preplacement->strTemp.c_str(), preplacement->strTarget.c_str()) != 0)
    {
        RemoveReplacement(preplacement);
        return false;
    }
    std::string strFolder = preplacement->strTarget.substr(0, preplacement->strTarget.find_last_of('/') + 1);
    int iFdFolder = open(strFolder.empty() ? "." : strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iFdFolder >= 0)
    {
        fsync(iFdFolder);
        close(iFdFolder);
    }
    delete preplacement;
    return true;
}

void OsPlatResourceReplaceAbort(OSPLATRESREPLACE a_hreplace)
{
    if (a_hreplace)
        RemoveReplacement(static_cast<Replacement *>(a_hreplace));
}

// 8-bit text is UTF-8 here: folding ASCII letters only never splits a character.
int OsPlatResourceCompareName(const char *a_sz1, const char *a_sz2)
{
    const unsigned char *pb1 = reinterpret_cast<const unsigned char *>(a_sz1);
    const unsigned char *pb2 = reinterpret_cast<const unsigned char *>(a_sz2);
    for (;; ++pb1, ++pb2)
    {
        int i1 = (*pb1 >= 'A' && *pb1 <= 'Z') ? *pb1 + ('a' - 'A') : *pb1;
        int i2 = (*pb2 >= 'A' && *pb2 <= 'Z') ? *pb2 + ('a' - 'A') : *pb2;
        if (i1 != i2 || i1 == 0)
            return i1 - i2;
    }
}
