// Feeds any bytes to the XML reader and walks whatever loads with the cursor,
// checking that every name and content it hands out lies inside the text.
#include "os_cosmem.h"
#include "os_cosxml.h"

#include <cstdlib>
#include <cstring>

namespace
{

void Check(bool a_b)
{
    if (!a_b)
        abort();
}

// Reads the current node, then its children, then its following siblings.
void Walk(COsXml &a_osxml, int32_t a_lLength, int a_iLevel)
{
    do
    {
        char szName[64], szData[256], szProperty[32];
        EOSSTS eossts = a_osxml.NodeGetName(szName, sizeof(szName));
        Check(eossts == OS_STS_SUCCESS || eossts == OS_STS_NOFIT);
        eossts = a_osxml.NodeGetData(szData, sizeof(szData));
        Check(eossts == OS_STS_SUCCESS || eossts == OS_STS_NOFIT);
        a_osxml.NodeGetProperty("x", szProperty, sizeof(szProperty));
        int32_t lOffset = -1, lData = -1;
        Check(a_osxml.NodeGetDataPosition(&lOffset, &lData) == OS_STS_SUCCESS);
        Check(lOffset >= 0 && lData >= 0 && static_cast<int64_t>(lOffset) + lData <= a_lLength);

        if (a_osxml.NodePush() == OS_STS_SUCCESS)
        {
            if (a_osxml.NodeChild() == OS_STS_SUCCESS)
                Walk(a_osxml, a_lLength, a_iLevel + 1);
            Check(a_osxml.NodePop() == OS_STS_SUCCESS);
        }
        else
            Check(a_iLevel == OS_XML_MAXDEPTH - 1);
    } while (a_osxml.NodeNext() == OS_STS_SUCCESS);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *a_pbData, size_t a_sizetData)
{
    static COsMem *s_posmem = new COsMem(OS_MEMTYPE_MALLOC, 1);
    static COsXml *s_posxml = new COsXml();
    (void)s_posmem;

    // A fresh object now and then, the reused one otherwise: both start states matter.
    COsXml osxmlFresh;
    COsXml &osxml = (a_sizetData & 1) ? osxmlFresh : *s_posxml;

    int32_t lLength = static_cast<int32_t>(a_sizetData);
    if (osxml.Load(reinterpret_cast<const char *>(a_pbData), lLength) != OS_STS_SUCCESS)
        return 0;
    char szDeclaration[32];
    osxml.DeclarationGetProperty("xml version", szDeclaration, sizeof(szDeclaration));
    if (osxml.NodeRoot() != OS_STS_SUCCESS)
        return 0;
    Walk(osxml, lLength, 0);
    osxml.Unload();
    return 0;
}
