// Brand identity: the company short name from the environment, else the built-in
// brand and the module's BRAND resource.
#include "os_coscfg_impl.h"
#include "os_coscfg_names.h"
#include "os_cosstring.h"

namespace
{
const unsigned OS_CFGSECTION_BRAND = 36;
const unsigned OS_CFGTAG_COMPANYNAME = 268;
const unsigned OS_CFGTAG_COMPANYNAMESHORT = 269;
const unsigned OS_CFGTAG_COPYRIGHT = 270;
const unsigned OS_CFGTAG_PRODUCTFAMILY = 271;
} // namespace

void COsCfgImpl::ReadBrand(OSHMODULE *)
{
    m_szCompanyShort[0] = 0;
    GetEnv("VRN_COMPANYNAMESHORT", "", sizeof(m_szCompanyShort), m_szCompanyShort);
    if (m_szCompanyShort[0])
    {
        SStrCpy(m_szCompanyName, sizeof(m_szCompanyName), m_szCompanyShort);
        SStrCpy(m_szBrandShort, sizeof(m_szBrandShort), m_szCompanyShort);
        Set(OS_CFGSECTION_BRAND, OS_CFGTAG_COMPANYNAME, m_szCompanyName);
        Set(OS_CFGSECTION_BRAND, OS_CFGTAG_COMPANYNAMESHORT, m_szBrandShort);
        return;
    }
    SStrCpy(m_szCompanyShort, sizeof(m_szCompanyShort), "vrn_norvo");
    // The BRAND resource of the module joins with the resource and XML services.
}

void COsCfgImpl::PublishBrand()
{
    if (m_szCompanyName[0])
    {
        Set(OS_CFGSECTION_BRAND, OS_CFGTAG_COMPANYNAME, m_szCompanyName);
        Set(OS_CFGSECTION_MAIN, OS_CFGTAG_MANUFACTURER, m_szCompanyName);
    }
    if (m_szBrandShort[0])
        Set(OS_CFGSECTION_BRAND, OS_CFGTAG_COMPANYNAMESHORT, m_szBrandShort);
    if (m_szCopyright[0])
        Set(OS_CFGSECTION_BRAND, OS_CFGTAG_COPYRIGHT, m_szCopyright);
    if (m_szProductFamily[0])
        Set(OS_CFGSECTION_BRAND, OS_CFGTAG_PRODUCTFAMILY, m_szProductFamily);
}
