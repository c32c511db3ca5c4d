// Brand identity: the company short name from the environment, else the built-in
// brand and the module's BRAND resource.
#include "os_coscfg_impl.h"
#include "os_coscfg_names.h"
#include "os_cosresource.h"
#include "os_cosstring.h"
#include "os_cosxml.h"

#include <cstring>

// Takes the company short name from VRN_COMPANYNAMESHORT when it is set and not empty; that text
// then also becomes the company name and the brand short name, both stored in the brand section,
// and the BRAND resource is never read. Otherwise the built-in short name is put in place first,
// so a resource without a companynameshort element still leaves one for folder naming.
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
    ReadBrandResource();
}

void COsCfgImpl::ReadBrandResource()
{
    COsResource osresource;
    // A missing or unloadable resource returns at once and leaves every brand member as it was.
    if (osresource.Load(OS_RESOURCE_LOCAL, "BRAND", OS_RESOURCETYPE_RCDATA) != OS_STS_SUCCESS)
        return;
    ApplyBrandDocument(static_cast<const char *>(osresource.GetData()), static_cast<int32_t>(osresource.GetSize()));
    // Freeing is done only after the document has been applied; ApplyBrandElement copies each text
    // into a member first, and Set keeps pointers to those members, never into the resource bytes.
    osresource.Free();
}

void COsCfgImpl::ApplyBrandDocument(const char *a_szDocument, int32_t a_lLength)
{
    COsXml osxml;
    if (osxml.Load(a_szDocument, a_lLength) != OS_STS_SUCCESS)
        return;
    // Moves to the root's first child. A root without children (OS_STS_NOMORE) is unloaded before
    // returning; any other failure returns without calling Unload.
    EOSSTS eossts = osxml.NodeChild();
    if (eossts != OS_STS_SUCCESS)
    {
        if (eossts == OS_STS_NOMORE)
            osxml.Unload();
        return;
    }
    // The root's children in order; a name or text that does not fit is skipped.
    do
    {
        char szName[OS_MAX_PATH];
        char szText[OS_MAX_PATH];
        if (osxml.NodeGetName(szName, sizeof(szName)) == OS_STS_SUCCESS &&
            osxml.NodeGetData(szText, sizeof(szText)) == OS_STS_SUCCESS)
            ApplyBrandElement(szName, szText);
    } while (osxml.NodeNext() == OS_STS_SUCCESS);
    osxml.Unload();
}

void COsCfgImpl::ApplyBrandElement(const char *a_szName, const char *a_szText)
{
    if (!strcmp(a_szName, "companyname"))
    {
        // A companyname element also sets the product family to a fixed text, so the two tags are
        // always stored together.
        SStrCpy(m_szCompanyName, sizeof(m_szCompanyName), a_szText);
        SStrCpy(m_szProductFamily, sizeof(m_szProductFamily), "Paperwise");
        Set(OS_CFGSECTION_BRAND, OS_CFGTAG_COMPANYNAME, m_szCompanyName);
        Set(OS_CFGSECTION_BRAND, OS_CFGTAG_PRODUCTFAMILY, m_szProductFamily);
    }
    else if (!strcmp(a_szName, "companynameshort"))
    {
        // Both members take the text: the table points at m_szBrandShort, while m_szCompanyShort
        // is the copy that directory naming reads.
        SStrCpy(m_szBrandShort, sizeof(m_szBrandShort), a_szText);
        SStrCpy(m_szCompanyShort, sizeof(m_szCompanyShort), a_szText);
        Set(OS_CFGSECTION_BRAND, OS_CFGTAG_COMPANYNAMESHORT, m_szBrandShort);
    }
    else if (!strcmp(a_szName, "copyright"))
    {
        SStrCpy(m_szCopyright, sizeof(m_szCopyright), a_szText);
        Set(OS_CFGSECTION_BRAND, OS_CFGTAG_COPYRIGHT, m_szCopyright);
    }
}

// Stores only members that are not empty, so an empty member leaves whatever the table already
// holds for that tag. The company name goes to two tags: the brand company name and the main
// section's manufacturer.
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
