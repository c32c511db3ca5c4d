// Feeds any bytes to the constants-file parser, as the file buffer would hold them,
// and checks that every value it stores lies inside that buffer and ends there.
#include "os_coscfg_impl.h"

#include <cstdlib>
#include <cstring>

namespace
{

COsCfgImpl *Record()
{
    static COsCfgImpl *s_poscfgimpl = new COsCfgImpl();
    return s_poscfgimpl;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *a_pbData, size_t a_sizetData)
{
    COsCfgImpl *poscfgimpl = Record();
    memset(poscfgimpl->m_apszTable, 0, sizeof(poscfgimpl->m_apszTable));
    memset(poscfgimpl->m_szFileData, 0, sizeof(poscfgimpl->m_szFileData));

    // The file reader keeps at most one byte less than the buffer.
    size_t sizetText = a_sizetData < sizeof(poscfgimpl->m_szFileData) - 1 ? a_sizetData
                                                                          : sizeof(poscfgimpl->m_szFileData) - 1;
    memcpy(poscfgimpl->m_szFileData, a_pbData, sizetText);
    poscfgimpl->ParseFileData(poscfgimpl->m_szFileData, sizeof(poscfgimpl->m_szFileData));

    const char *pchBegin = poscfgimpl->m_szFileData;
    const char *pchEnd = pchBegin + sizeof(poscfgimpl->m_szFileData);
    for (unsigned uSection = 0; uSection <= OS_CFG_SECTIONS; ++uSection)
        for (unsigned uTag = 0; uTag <= OS_CFG_TAGS; ++uTag)
        {
            const char *szValue = poscfgimpl->m_apszTable[uSection][uTag];
            if (!szValue)
                continue;
            if (uSection == 0 || uTag == 0 || szValue < pchBegin || szValue >= pchEnd ||
                !memchr(szValue, 0, static_cast<size_t>(pchEnd - szValue)))
                abort();
        }
    return 0;
}
