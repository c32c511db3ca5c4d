// Feeds any bytes as a whole file to the appended-store parser, and checks that a
// store it accepts describes only bytes of that file, back to back up to the trailer.
// Every few inputs the bytes also go through a real file and an update of its store.
#include "os_cosmem.h"
#include "os_cosresource.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace
{

void CheckStore(const uint8_t *a_pbData, size_t a_sizetData)
{
    const uint8_t *pbTrailer = a_sizetData >= OS_RESSTORE_TRAILER ? a_pbData + a_sizetData - OS_RESSTORE_TRAILER
                                                                  : nullptr;
    OsResourceStore store;
    EOSRESSTORE eosresstore =
        OsResourceStoreParse(pbTrailer, pbTrailer ? OS_RESSTORE_TRAILER : 0, a_sizetData, &store);
    if (eosresstore != OS_RESSTORE_VALID)
    {
        if (store.iEntries != 0)
            abort();
        return;
    }
    uint64_t ullRunning = store.ullBase;
    if (store.iEntries < 0 || store.iEntries > OS_RESSTORE_ENTRIES)
        abort();
    for (int ii = 0; ii < store.iEntries; ++ii)
    {
        const OsResourceEntry &entry = store.aentry[ii];
        if (!memchr(entry.szName, 0, sizeof(entry.szName)) || entry.szName[0] == 0 || entry.ullOffset != ullRunning)
            abort();
        ullRunning += entry.ullSize;
        if (ullRunning > a_sizetData - OS_RESSTORE_TRAILER)
            abort();
        if (OsResourceStoreFind(&store, entry.szName) < 0)
            abort();
    }
    if (ullRunning != a_sizetData - OS_RESSTORE_TRAILER)
        abort();
}

// The update reads the old entries' data out of the file's copy: run it on the bytes.
// A file without a store is back to its own bytes after an entry is added and removed.
void UpdateFile(const uint8_t *a_pbData, size_t a_sizetData)
{
    static COsMem *s_posmem = new COsMem(OS_MEMTYPE_MALLOC, 1);
    (void)s_posmem;
    static std::string s_strFile = "/tmp/fuzz_resstore." + std::to_string(getpid());
    FILE *pfile = fopen(s_strFile.c_str(), "wb");
    if (!pfile)
        return;
    fwrite(a_pbData, 1, a_sizetData, pfile);
    fclose(pfile);
    COsResource osresource;
    osresource.Update(s_strFile.c_str(), "Fuzz", OS_RESOURCETYPE_RCDATA, 3, "abc", 1);
    osresource.Update(s_strFile.c_str(), "Fuzz", OS_RESOURCETYPE_RCDATA, 0, nullptr, 1);
    OsResourceStore store;
    const uint8_t *pbTrailer = a_sizetData >= OS_RESSTORE_TRAILER ? a_pbData + a_sizetData - OS_RESSTORE_TRAILER
                                                                  : nullptr;
    if (OsResourceStoreParse(pbTrailer, pbTrailer ? OS_RESSTORE_TRAILER : 0, a_sizetData, &store) ==
        OS_RESSTORE_NONE)
    {
        std::ifstream in(s_strFile, std::ios::binary);
        std::string strAfter((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (strAfter.size() != a_sizetData || memcmp(strAfter.data(), a_pbData, a_sizetData) != 0)
            abort();
    }
    unlink(s_strFile.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *a_pbData, size_t a_sizetData)
{
    CheckStore(a_pbData, a_sizetData);
    static unsigned s_uRuns = 0;
    if (++s_uRuns % 16 == 0)
        UpdateFile(a_pbData, a_sizetData);
    return 0;
}
