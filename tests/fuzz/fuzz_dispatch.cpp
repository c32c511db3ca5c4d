// Feeds a fuzzed template and a fuzzed data document to dispatch: the template is
// loaded against a fixed set of objects and of callbacks this program exports, the
// data document run through it. Callbacks check what they are handed. Addresses in
// the input are disabled first: a template may name any address, so only names are
// fuzzed.
#include "os_cosmem.h"
#include "os_cosxml.h"
#include "osplat.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

void Check(bool a_b)
{
    if (!a_b)
        abort();
}

int s_iObjectF = 0;
int s_iObjectG = 0;
unsigned s_uCalls = 0;

EOSSTS Handle(OsXmlCallback *a_posxmlcallback, void *a_pvObject)
{
    Check(a_posxmlcallback->pvObject == a_pvObject);
    Check(a_posxmlcallback->pvUser == &s_uCalls);
    Check(a_posxmlcallback->lDepth >= 0 && a_posxmlcallback->lDepth < OS_XML_MAXDEPTH);
    Check(a_posxmlcallback->szName && a_posxmlcallback->szData);
    // The cursor stands on the reported element.
    char szName[256];
    if (a_posxmlcallback->posxml->NodeGetName(szName, sizeof(szName)) == OS_STS_SUCCESS)
        Check(strcmp(szName, a_posxmlcallback->szName) == 0);
    // Now and then a callback ends the run.
    return (++s_uCalls % 61) == 0 ? OS_STS_TIMEOUT : OS_STS_SUCCESS;
}

} // namespace

// Exported, found by name as dispatch finds handlers.
class F
{
public:
    static EOSSTS F_A(OsXmlCallback *a_posxmlcallback);
    static EOSSTS F_B(OsXmlCallback *a_posxmlcallback);
};

class G
{
public:
    static EOSSTS G_A(OsXmlCallback *a_posxmlcallback);
};

EOSSTS F::F_A(OsXmlCallback *a_posxmlcallback)
{
    return Handle(a_posxmlcallback, &s_iObjectF);
}

EOSSTS F::F_B(OsXmlCallback *a_posxmlcallback)
{
    return Handle(a_posxmlcallback, &s_iObjectF);
}

EOSSTS G::G_A(OsXmlCallback *a_posxmlcallback)
{
    return Handle(a_posxmlcallback, &s_iObjectG);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *a_pbData, size_t a_sizetData)
{
    static COsMem *s_posmem = new COsMem(OS_MEMTYPE_MALLOC, 1);
    static COsXml *s_posxml = nullptr;
    (void)s_posmem;
    if (!s_posxml)
    {
        s_posxml = new COsXml();
        s_posxml->DispatchAddObject("f", "F", &s_iObjectF);
        s_posxml->DispatchAddObject("g", "G", &s_iObjectG);
    }
    // Template, a zero byte, data; without the zero byte the input is both.
    std::string strInput(reinterpret_cast<const char *>(a_pbData), a_sizetData);
    for (size_t ii = 0; ii + 1 < strInput.size(); ++ii)
        if (strInput[ii] == '0' && (strInput[ii + 1] == 'x' || strInput[ii + 1] == 'X'))
            strInput[ii + 1] = 'y';
    size_t sizetSplit = strInput.find('\0');
    std::string strTemplate = strInput.substr(0, sizetSplit);
    std::string strData = sizetSplit == std::string::npos ? strInput : strInput.substr(sizetSplit + 1);

    // A fresh object now and then, the reused one otherwise.
    COsXml osxmlFresh;
    COsXml *posxml = s_posxml;
    if (a_sizetData & 1)
    {
        posxml = &osxmlFresh;
        posxml->DispatchAddObject("f", "F", &s_iObjectF);
        posxml->DispatchAddObject("g", "G", &s_iObjectG);
    }
    OSHMODULE hmodule = OsPlatGetExecutableModule();
    posxml->DispatchLoad(strTemplate.data(), static_cast<int32_t>(strTemplate.size()), hmodule);
    if (posxml->Load(strData.data(), static_cast<int32_t>(strData.size())) != OS_STS_SUCCESS)
        return 0;
    char szBefore[256] = "";
    posxml->NodeGetName(szBefore, sizeof(szBefore));
    EOSSTS eossts = posxml->Dispatch(&s_uCalls);
    Check(eossts == OS_STS_SUCCESS || eossts == OS_STS_FAILURE || eossts == OS_STS_NOFIT ||
          eossts == OS_STS_TIMEOUT);
    // A completed run leaves the data cursor where it was.
    if (eossts == OS_STS_SUCCESS)
    {
        char szAfter[256] = "";
        posxml->NodeGetName(szAfter, sizeof(szAfter));
        Check(strcmp(szBefore, szAfter) == 0);
    }
    posxml->Unload();
    return 0;
}
