// The XML reader: the handle, the one-pass parse into atoms, unload and the atom dump.
#include "os_cosxml.h"
#include "os_cosxml_impl.h"

#include "os_cosfile.h"
#include "os_cosmem.h"

#include <climits>
#include <cstdio>
#include <cstring>

static const char s_szOsSource[] = ".\\os_cosxml.cpp";

namespace
{

constexpr int32_t s_lDeclarationIncrement = 8;

// The parser's view of the copy: a position outside the text holds no character.
struct Text
{
    const char *m_sz;
    int32_t m_l;

    int At(int64_t a_ll) const
    {
        return (a_ll >= 0 && a_ll < m_l) ? static_cast<unsigned char>(m_sz[a_ll]) : -1;
    }
    // First position at or after a_lFrom holding a_ch, or -1.
    int32_t Find(int32_t a_lFrom, char a_ch) const
    {
        if (a_lFrom < 0 || a_lFrom >= m_l)
            return -1;
        // Names and values are short: a plain look first, the library for the rest.
        int32_t lNear = m_l - a_lFrom > 16 ? a_lFrom + 16 : m_l;
        for (int32_t ll = a_lFrom; ll < lNear; ++ll)
            if (m_sz[ll] == a_ch)
                return ll;
        if (lNear == m_l)
            return -1;
        a_lFrom = lNear;
        const void *pv = memchr(m_sz + a_lFrom, a_ch, static_cast<size_t>(m_l - a_lFrom));
        return pv ? static_cast<int32_t>(static_cast<const char *>(pv) - m_sz) : -1;
    }
};

// An upper bound of the atoms a text gives: a tag atom starts at a '<' that opens a
// tag (not "</", "<?" or "<!"), and a property atom needs an '=' of its own. Without a
// tag there is no atom at all (declaration properties have a list of their own).
// Counting first lets the list be sized once, so that a long document is neither
// copied step by step nor touches more fresh memory than it needs.
int64_t AtomBound(const char *a_sz, int32_t a_lLength)
{
    const unsigned char *pby = reinterpret_cast<const unsigned char *>(a_sz);
    int64_t llTags = 0;
    int64_t llEquals = 0;
    int32_t ll = 0;
    // 32-bit sums per block keep the loop in narrow vector lanes.
    while (ll + 1 < a_lLength)
    {
        int32_t lEnd = a_lLength - 1 - ll > 65536 ? ll + 65536 : a_lLength - 1;
        uint32_t ulTags = 0;
        uint32_t ulEquals = 0;
        for (; ll < lEnd; ++ll)
        {
            unsigned uNext = pby[ll + 1];
            ulEquals += pby[ll] == '=';
            ulTags += (pby[ll] == '<') & (uNext != '/') & (uNext != '?') & (uNext != '!');
        }
        llTags += ulTags;
        llEquals += ulEquals;
    }
    if (ll < a_lLength)
    {
        llEquals += pby[ll] == '=';
        llTags += pby[ll] == '<';
    }
    return llTags ? llTags + llEquals : 0;
}

} // namespace

// ---- The handle ----

COsXml::COsXml() : m_posxmlimpl(nullptr)
{
    m_posxmlimpl = OsMemNew(COsXmlImpl);
    if (!m_posxmlimpl)
        return;
    m_posxmlimpl->pod.m_eosxmlstate = OS_XML_STATE_FREE;
    m_posxmlimpl->pod.m_lAtomIncrement = OS_XML_INCREMENT;
    m_posxmlimpl->pod.m_lTemplateIncrement = OS_XML_INCREMENT;
    m_posxmlimpl->pod.m_posxml = this;
}

COsXml::~COsXml()
{
    if (!m_posxmlimpl)
        return;
    m_posxmlimpl->Release();
    delete m_posxmlimpl;
    m_posxmlimpl = nullptr;
}

EOSSTS COsXml::Load(const char *a_szDocument, int32_t a_lLength)
{
    XML_IMPL_OR(OS_STS_FAILURE);
    return m_posxmlimpl->DocumentLoad(a_szDocument, a_lLength);
}

EOSSTS COsXml::Load(const char *a_szDocument)
{
    XML_IMPL_OR(OS_STS_FAILURE);
    if (!a_szDocument)
    {
        OS_REPORT(OS_LOG_FAULT, "a_szDocument is NULL...");
        return OS_STS_BADARG;
    }
    size_t sizetLength = strlen(a_szDocument);
    if (sizetLength > static_cast<size_t>(INT32_MAX - 1))
    {
        OS_REPORT(OS_LOG_FAULT, "xml>>> document too long...");
        return OS_STS_BADARG;
    }
    return m_posxmlimpl->DocumentLoad(a_szDocument, static_cast<int32_t>(sizetLength));
}

void COsXml::Unload()
{
    XML_IMPL_OR();
    m_posxmlimpl->Unload();
}

EOSXMLSTATE COsXml::GetState()
{
    XML_IMPL_OR(static_cast<EOSXMLSTATE>(0));
    return m_posxmlimpl->pod.m_eosxmlstate;
}

void COsXml::SetSkip()
{
    XML_IMPL_OR();
    if (m_posxmlimpl->pod.m_eosxmlstate != OS_XML_STATE_FREE)
        OS_REPORT(OS_LOG_ERROR, "Setting to skip something that wasn't free...");
    m_posxmlimpl->pod.m_eosxmlstate = OS_XML_STATE_SKIP;
}

int32_t COsXml::SetAtomIncrement(int32_t a_lIncrement)
{
    XML_IMPL_OR(0);
    int32_t lPrevious = m_posxmlimpl->pod.m_lAtomIncrement;
    if (a_lIncrement >= OS_XML_INCREMENT)
        m_posxmlimpl->pod.m_lAtomIncrement = a_lIncrement;
    return lPrevious;
}

int32_t COsXml::SetTemplateIncrement(int32_t a_lIncrement)
{
    XML_IMPL_OR(0);
    int32_t lPrevious = m_posxmlimpl->pod.m_lTemplateIncrement;
    if (a_lIncrement >= OS_XML_INCREMENT)
        m_posxmlimpl->pod.m_lTemplateIncrement = a_lIncrement;
    return lPrevious;
}

void COsXml::Dump()
{
    XML_IMPL_OR();
    m_posxmlimpl->Dump();
}

EOSSTS COsXml::DeclarationGetProperty(const char *a_szProperty, char *a_szData, size_t a_sizetData)
{
    XML_IMPL_OR(OS_STS_FAILURE);
    return m_posxmlimpl->DeclarationGetProperty(a_szProperty, a_szData, a_sizetData);
}

EOSSTS COsXml::NodeRoot()
{
    XML_IMPL_OR(OS_STS_FAILURE);
    return m_posxmlimpl->NodeRoot();
}

EOSSTS COsXml::NodePush()
{
    XML_IMPL_OR(OS_STS_FAILURE);
    return m_posxmlimpl->NodePush();
}

EOSSTS COsXml::NodePop()
{
    XML_IMPL_OR(OS_STS_FAILURE);
    return m_posxmlimpl->NodePop();
}

EOSSTS COsXml::NodeNext()
{
    XML_IMPL_OR(OS_STS_FAILURE);
    return m_posxmlimpl->NodeNext();
}

EOSSTS COsXml::NodeChild()
{
    XML_IMPL_OR(OS_STS_FAILURE);
    return m_posxmlimpl->NodeChild();
}

EOSSTS COsXml::NodeGetName(char *a_szName, size_t a_sizetName)
{
    XML_IMPL_OR(OS_STS_FAILURE);
    return m_posxmlimpl->NodeGetName(a_szName, a_sizetName);
}

EOSSTS COsXml::NodeGetProperty(const char *a_szProperty, char *a_szData, size_t a_sizetData)
{
    XML_IMPL_OR(OS_STS_FAILURE);
    return m_posxmlimpl->NodeGetProperty(a_szProperty, a_szData, a_sizetData);
}

EOSSTS COsXml::NodeGetData(char *a_szData, size_t a_sizetData)
{
    XML_IMPL_OR(OS_STS_FAILURE);
    return m_posxmlimpl->NodeGetData(a_szData, a_sizetData);
}

EOSSTS COsXml::NodeGetDataPosition(int32_t *a_plOffset, int32_t *a_plLength)
{
    XML_IMPL_OR(OS_STS_FAILURE);
    return m_posxmlimpl->NodeGetDataPosition(a_plOffset, a_plLength);
}

// ---- The record ----

void COsXmlImpl::Release()
{
    Unload();

    // Dispatch state: the template document and the object map.
    delete pod.m_posxmlTemplate;
    pod.m_posxmlTemplate = nullptr;
    if (pod.m_posxmlobject)
        OsMemFree(pod.m_posxmlobject, OS_MEM_TRACE_PAGES);
    pod.m_posxmlobject = nullptr;
    pod.m_lAllocatedObjects = 0;

    if (pod.m_szDocument)
        OsMemFree(pod.m_szDocument, OS_MEM_TRACE);
    pod.m_szDocument = nullptr;
    pod.m_lDocumentAllocated = 0;
    if (pod.m_posxmlatom)
        OsMemFree(pod.m_posxmlatom, OS_MEM_TRACE);
    pod.m_posxmlatom = nullptr;
    pod.m_lAllocatedAtoms = 0;
    if (pod.m_posxmlatomDeclaration)
        OsMemFree(pod.m_posxmlatomDeclaration, OS_MEM_TRACE);
    pod.m_posxmlatomDeclaration = nullptr;
    pod.m_lAllocatedDeclaration = 0;
    m_lAtomsWritten = 0;
    m_lDeclarationWritten = 0;

    delete pod.m_posfileLibrary;
    pod.m_posfileLibrary = nullptr;
}

// A template document's callback sets are one block, starting at entry 0 of the
// per-atom table; the table goes with them.
void COsXmlImpl::ReleaseCallbacks()
{
    if (!pod.m_ppCallbacks)
        return;
    if (pod.m_ppCallbacks[0])
        OsMemFree(pod.m_ppCallbacks[0], OS_MEM_TRACE_PAGES);
    OsMemFree(pod.m_ppCallbacks, OS_MEM_TRACE);
    pod.m_ppCallbacks = nullptr;
}

void COsXmlImpl::Unload()
{
    ReleaseCallbacks();
    memset(pod.m_aposxmlatomNode, 0, sizeof(pod.m_aposxmlatomNode));
    pod.m_lDocumentAllocated = 0;
    pod.m_lAtomsInUse = 0;
    pod.m_lCurrentNode = 0;
    pod.m_lDeclarationInUse = 0;
    pod.m_eosxmlstate = OS_XML_STATE_FREE;
    m_placedName.l = -1;
    m_placedData.l = -1;
}

// Grows a list by at least a_lIncrement atoms and at least doubles it, so that a long
// document costs a linear number of copies; falls back to the plain step when the
// doubled list cannot be had. Blocks come zero-filled, and one zero atom stays beyond
// the capacity.
bool COsXmlImpl::GrowAtoms(OsXmlAtom **a_pposxmlatom, int32_t *a_plAllocated, int32_t a_lInUse, int32_t a_lIncrement)
{
    int64_t llStep = *a_plAllocated > a_lIncrement ? *a_plAllocated : a_lIncrement;
    OsXmlAtom *posxmlatom = nullptr;
    int64_t llAllocated = 0;
    for (;;)
    {
        llAllocated = static_cast<int64_t>(*a_plAllocated) + llStep;
        if (llAllocated < INT32_MAX && static_cast<uint64_t>(llAllocated + 1) <= SIZE_MAX / sizeof(OsXmlAtom))
            posxmlatom = static_cast<OsXmlAtom *>(
                OsMemAlloc(static_cast<size_t>(llAllocated + 1) * sizeof(OsXmlAtom), OS_MEM_TRACE));
        if (posxmlatom || llStep == a_lIncrement)
            break;
        llStep = a_lIncrement;
    }
    if (!posxmlatom)
        return false;
    if (*a_pposxmlatom)
    {
        memcpy(posxmlatom, *a_pposxmlatom, static_cast<size_t>(a_lInUse) * sizeof(OsXmlAtom));
        OsMemFree(*a_pposxmlatom, OS_MEM_TRACE);
    }
    *a_pposxmlatom = posxmlatom;
    *a_plAllocated = static_cast<int32_t>(llAllocated);
    return true;
}

// Makes room for a_llAtoms atoms at once, growing by at least the step. Failing is
// harmless: the parse then grows the list as it goes.
void COsXmlImpl::ReserveAtoms(int64_t a_llAtoms)
{
    if (a_llAtoms <= pod.m_lAllocatedAtoms)
        return;
    int64_t llStep = a_llAtoms - pod.m_lAllocatedAtoms;
    if (llStep < pod.m_lAtomIncrement)
        llStep = pod.m_lAtomIncrement;
    if (llStep >= INT32_MAX)
        return;
    GrowAtoms(&pod.m_posxmlatom, &pod.m_lAllocatedAtoms, pod.m_lAtomsInUse, static_cast<int32_t>(llStep));
}

// Zeroes what earlier loads wrote into both lists; the rest is zero already.
void COsXmlImpl::ClearAtoms()
{
    if (pod.m_posxmlatom && m_lAtomsWritten > 0)
        memset(pod.m_posxmlatom, 0, static_cast<size_t>(m_lAtomsWritten) * sizeof(OsXmlAtom));
    if (pod.m_posxmlatomDeclaration && m_lDeclarationWritten > 0)
        memset(pod.m_posxmlatomDeclaration, 0, static_cast<size_t>(m_lDeclarationWritten) * sizeof(OsXmlAtom));
    m_lAtomsWritten = 0;
    m_lDeclarationWritten = 0;
}

// After a syntax error nothing of the document stays usable. The atom list is zero
// again; the declarations stay written until the next load clears them.
void COsXmlImpl::Abort()
{
    if (pod.m_szDocument)
        OsMemFree(pod.m_szDocument, OS_MEM_TRACE);
    pod.m_szDocument = nullptr;
    pod.m_lDocumentAllocated = 0;
    if (pod.m_posxmlatom && pod.m_lAtomsInUse > 0)
        memset(pod.m_posxmlatom, 0, static_cast<size_t>(pod.m_lAtomsInUse) * sizeof(OsXmlAtom));
    m_lAtomsWritten = 0;
    m_lDeclarationWritten = pod.m_lDeclarationInUse;
    memset(pod.m_aposxmlatomNode, 0, sizeof(pod.m_aposxmlatomNode));
    pod.m_lCurrentNode = 0;
    m_placedName.l = -1;
    m_placedData.l = -1;
}

#define XML_ABORT(...)                                                               \
    do                                                                               \
    {                                                                                \
        OS_REPORT(OS_LOG_FAULT, __VA_ARGS__);                                        \
        Abort();                                                                     \
        return OS_STS_FAILURE;                                                       \
    } while (0)

// A step of the load reports its syntax error and gives -1; the load then aborts.
#define LOAD_FAIL(...)                                                               \
    do                                                                               \
    {                                                                                \
        OS_REPORT(OS_LOG_FAULT, __VA_ARGS__);                                        \
        return -1;                                                                   \
    } while (0)

// One load of a document already copied into the record: each step reads one construct
// at a_lPos and returns where the next begins, or -1 after reporting a syntax error.
struct OsXmlLoader
{
    COsXmlImpl &m_x;
    const Text m_t;
    // The tag atom open at each depth, and the depth (-1 outside every element).
    int32_t m_alTag[OS_XML_MAXDEPTH] = {};
    int32_t m_d = -1;

    int32_t Cdata(int32_t a_lPos);
    int32_t CloseTag(int32_t a_lPos);
    int32_t Declaration(int32_t a_lPos);
    int32_t OpenTag(int32_t a_lPos);
    int32_t Property(int32_t a_lBefore, OsXmlAtom &a_prop, int32_t a_lDepth, bool a_bDeclaration);
};

// "<![CDATA[...]]>": the section becomes the open tag's data, marked as such by a
// negative length until the tag closes. An unterminated section ends the text.
int32_t OsXmlLoader::Cdata(int32_t a_lPos)
{
    int32_t p = a_lPos + 1;
    if (static_cast<int64_t>(p) + 8 >= m_t.m_l)
        LOAD_FAIL("XML abort...invalid CDATA section. pos=<%d>", static_cast<int>(p));
    if (memcmp(m_t.m_sz + p + 1, "[CDATA[", 7) != 0)
        LOAD_FAIL("XML abort...invalid CDATA section. pos=<%d>", static_cast<int>(p + 8));
    // Outside every element there is no tag to take the content.
    if (m_d < 0)
        LOAD_FAIL("XML abort...invalid CDATA section. pos=<%d>", static_cast<int>(p));
    int32_t c = p + 8;
    OsXmlAtom &tag = m_x.pod.m_posxmlatom[m_alTag[m_d]];
    tag.szData = c;
    int32_t j = c;
    for (;;)
    {
        j = m_t.Find(j, ']');
        if (j < 0 || m_t.At(static_cast<int64_t>(j) + 1) == -1)
            return m_t.m_l;
        if (m_t.At(static_cast<int64_t>(j) + 1) == ']' && m_t.At(static_cast<int64_t>(j) + 2) == '>')
            break;
        ++j;
    }
    tag.lData = ~(j - c);
    return j + 3;
}

// "</name>": closes the innermost open tag, which must carry the same name.
int32_t OsXmlLoader::CloseTag(int32_t a_lPos)
{
    const char *sz = m_t.m_sz;
    int32_t n = a_lPos + 2;
    if (m_d < 0)
        LOAD_FAIL("XML abort...more closing tags than opens. pos=<%d>", static_cast<int>(n));
    int32_t lClose = m_t.Find(n, '>');
    if (lClose < 0 || lClose == n)
        LOAD_FAIL("XML abort...didn't find '>' in closing tag.  pos=<%d>", static_cast<int>(n));
    OsXmlAtom &tag = m_x.pod.m_posxmlatom[m_alTag[m_d]];
    if (static_cast<int64_t>(n) + tag.lName > m_t.m_l ||
        memcmp(sz + n, sz + tag.szName, static_cast<size_t>(tag.lName)) != 0)
        LOAD_FAIL("XML abort...tags out of synch (closing doesn't match opening) %d %d %d %.64s",
                  static_cast<int>(tag.szName), static_cast<int>(n), static_cast<int>(m_t.m_l), sz);
    if (tag.lData < 0)
        tag.lData = ~tag.lData;
    else
    {
        int32_t lData = (n - 2) - tag.szData;
        tag.lData = lData < 0 ? 0 : lData;
    }
    --m_d;
    return lClose + 1;
}

// One "name='value'" after the blank at a_lBefore, into a_prop (untouched on an error).
// Returns the position of the closing quote. The declaration "<?xml a='b'?>" and tags
// "<t a='b'>" share it and report the same errors in their own words.
int32_t OsXmlLoader::Property(int32_t a_lBefore, OsXmlAtom &a_prop, int32_t a_lDepth, bool a_bDeclaration)
{
    int32_t lName = a_lBefore + 1;
    int32_t lEqual = m_t.Find(lName, '=');
    if (a_bDeclaration && (lEqual < 0 || lEqual == lName))
        LOAD_FAIL("XML abort...didn't find '=' in property name. pos=<%d>",
                  static_cast<int>(lEqual < 0 ? m_t.m_l : lEqual));
    if (lEqual < 0 || lEqual == lName)
        LOAD_FAIL("XML abort...can't find '=' in property. pos=<%d>", static_cast<int>(lName));
    int32_t q = lEqual + 1;
    if (m_t.At(q) != '\'' && a_bDeclaration)
        LOAD_FAIL("XML abort...expected single quote. pos=<%d>", static_cast<int>(q));
    if (m_t.At(q) != '\'')
        LOAD_FAIL("XML abort...can't find ' after '=' in property (spaces after = not allowed). pos=<%d>",
                  static_cast<int>(q));
    int32_t v = q + 1;
    int32_t lQuote = m_t.Find(v, '\'');
    if (a_bDeclaration && (lQuote < 0 || lQuote == v))
        LOAD_FAIL("XML abort...didn't find ending single quote in property. pos=<%d>", static_cast<int>(v));
    if (lQuote < 0 || lQuote == v)
        LOAD_FAIL("XML abort...can't find closing ' in property data.  pos=<%d>",
                  static_cast<int>(lQuote < 0 ? m_t.m_l : lQuote));
    a_prop.eosxmltype = OS_XML_TYPE_PROPERTY;
    a_prop.lDepth = a_lDepth;
    a_prop.szName = lName;
    a_prop.lName = lEqual - lName;
    a_prop.szData = v;
    a_prop.lData = lQuote - v;
    return lQuote;
}

// "<?xml a='b' c='d'?>": its properties go to the declaration list.
int32_t OsXmlLoader::Declaration(int32_t a_lPos)
{
    OsXmlPod &pod = m_x.pod;
    int32_t lBefore = a_lPos + 1;
    for (;;)
    {
        OsXmlAtom prop{};
        int32_t lQuote = Property(lBefore, prop, 0, true);
        if (lQuote < 0)
            return -1;
        if (pod.m_lDeclarationInUse >= pod.m_lAllocatedDeclaration &&
            !m_x.GrowAtoms(&pod.m_posxmlatomDeclaration, &pod.m_lAllocatedDeclaration, pod.m_lDeclarationInUse,
                           s_lDeclarationIncrement))
            LOAD_FAIL("XML abort...out of memory. pos=<%d>", static_cast<int>(lBefore + 1));
        prop.lIndex = pod.m_lDeclarationInUse;
        pod.m_posxmlatomDeclaration[pod.m_lDeclarationInUse++] = prop;

        int32_t k = lQuote + 1;
        if (m_t.At(k) == ' ')
        {
            lBefore = k;
            continue;
        }
        if (m_t.At(k) != '?')
            LOAD_FAIL("XML abort...expected '?' character. pos=<%d>", static_cast<int>(k));
        if (m_t.At(static_cast<int64_t>(k) + 1) != '>')
            LOAD_FAIL("XML abort...expected '>'. pos=<%d>", static_cast<int>(k + 1));
        int32_t m = k + 2;
        while (m_t.At(m) == ' ' || m_t.At(m) == '\t' || m_t.At(m) == '\n')
            ++m;
        return m;
    }
}

// "<name a='b'>": a tag atom one level deeper, then an atom per property.
int32_t OsXmlLoader::OpenTag(int32_t a_lPos)
{
    OsXmlPod &pod = m_x.pod;
    const char *sz = m_t.m_sz;
    int32_t n = a_lPos + 1;
    ++m_d;
    if (m_d >= OS_XML_MAXDEPTH)
        LOAD_FAIL("XML abort...exceeded max tag depth. pos=<%d>", static_cast<int>(n));
    if (pod.m_lAtomsInUse >= pod.m_lAllocatedAtoms &&
        !m_x.GrowAtoms(&pod.m_posxmlatom, &pod.m_lAllocatedAtoms, pod.m_lAtomsInUse, pod.m_lAtomIncrement))
        LOAD_FAIL("XML abort...out of memory. pos=<%d>", static_cast<int>(n));
    int32_t lTag = pod.m_lAtomsInUse;
    m_alTag[m_d] = lTag;
    int32_t e = n;
    while (e < m_t.m_l && sz[e] != ' ' && sz[e] != '>')
        ++e;
    if (e >= m_t.m_l || e == n)
        LOAD_FAIL("XML abort...can't find ' ' or '>' in tag. pos=<%d>", static_cast<int>(n));
    OsXmlAtom &tag = pod.m_posxmlatom[lTag];
    tag.eosxmltype = OS_XML_TYPE_TAG;
    tag.lDepth = m_d;
    tag.lIndex = lTag;
    tag.szName = n;
    tag.lName = e - n;
    ++pod.m_lAtomsInUse;

    int32_t k = e;
    while (sz[k] != '>')
    {
        if (pod.m_lAtomsInUse >= pod.m_lAllocatedAtoms &&
            !m_x.GrowAtoms(&pod.m_posxmlatom, &pod.m_lAllocatedAtoms, pod.m_lAtomsInUse, pod.m_lAtomIncrement))
            LOAD_FAIL("XML abort...out of memory. pos=<%d>", static_cast<int>(k));
        int32_t lProp = pod.m_lAtomsInUse;
        OsXmlAtom &prop = pod.m_posxmlatom[lProp];
        int32_t lQuote = Property(k, prop, m_d, false);
        if (lQuote < 0)
            return -1;
        prop.lIndex = lProp;
        ++pod.m_lAtomsInUse;
        k = lQuote + 1;
        if (m_t.At(k) != ' ' && m_t.At(k) != '>')
            LOAD_FAIL("XML abort...expected closing bracket '>'.  pos=<%d>", static_cast<int>(k));
    }
    pod.m_posxmlatom[lTag].szData = k + 1;
    return k + 1;
}

// The steps are inlined into the loop: as calls they cost a tenth of a large load.
__attribute__((flatten)) EOSSTS COsXmlImpl::DocumentLoad(const char *a_szDocument, int32_t a_lLength)
{
    if (!a_szDocument)
    {
        OS_REPORT(OS_LOG_FAULT, "a_szDocument is NULL...");
        return OS_STS_BADARG;
    }
    if (a_lLength < 0)
    {
        OS_REPORT(OS_LOG_FAULT, "a_lLength is out of range...%d", static_cast<int>(a_lLength));
        return OS_STS_BADARG;
    }

    // Reset. The callback block would be lost with the zeroed atoms, so it goes first.
    ReleaseCallbacks();
    ClearAtoms();
    pod.m_lAtomsInUse = 0;
    pod.m_lDeclarationInUse = 0;
    // The list may move below; no cursor may keep pointing into the old one.
    memset(pod.m_aposxmlatomNode, 0, sizeof(pod.m_aposxmlatomNode));
    pod.m_lCurrentNode = 0;
    m_placedName.l = -1;
    m_placedData.l = -1;

    EOSSTS eossts = CopyDocument(a_szDocument, a_lLength);
    if (eossts != OS_STS_SUCCESS)
        return eossts;
    ReserveAtoms(AtomBound(pod.m_szDocument, a_lLength));

    OsXmlLoader loader{*this, {pod.m_szDocument, a_lLength}};
    if (loader.m_t.At(0) != '<')
        XML_ABORT("XML abort...first char not <");
    int32_t i = 0;
    while (i < a_lLength)
    {
        if (pod.m_szDocument[i] != '<')
        {
            // Text between tags belongs to the open tag's data span.
            i = loader.m_t.Find(i, '<');
            if (i < 0)
                break;
        }
        switch (loader.m_t.At(static_cast<int64_t>(i) + 1))
        {
        case '!':
            i = loader.Cdata(i);
            break;
        case '/':
            i = loader.CloseTag(i);
            break;
        case '?':
            i = loader.Declaration(i);
            break;
        default:
            i = loader.OpenTag(i);
            break;
        }
        if (i < 0)
        {
            Abort();
            return OS_STS_FAILURE;
        }
    }
    if (loader.m_d != -1)
        XML_ABORT("XML abort...nesting problem in document.");

    m_lAtomsWritten = pod.m_lAtomsInUse;
    m_lDeclarationWritten = pod.m_lDeclarationInUse;
    pod.m_lCurrentNode = 0;
    pod.m_aposxmlatomNode[0] = pod.m_posxmlatom;
    pod.m_eosxmlstate = OS_XML_STATE_LOADED;
    return OS_STS_SUCCESS;
}

// The record's own copy of the text, terminated; the buffer is kept for later loads
// that fit into it.
EOSSTS COsXmlImpl::CopyDocument(const char *a_szDocument, int32_t a_lLength)
{
    if (a_lLength >= pod.m_lDocumentAllocated)
    {
        if (pod.m_szDocument)
            OsMemFree(pod.m_szDocument, OS_MEM_TRACE);
        pod.m_szDocument = nullptr;
        pod.m_lDocumentAllocated = 0;
        int64_t llCapacity = static_cast<int64_t>(a_lLength) + pod.m_lAtomIncrement;
        char *szDocument = nullptr;
        if (llCapacity < INT32_MAX)
            szDocument = static_cast<char *>(OsMemAlloc(static_cast<size_t>(llCapacity) + 1, OS_MEM_TRACE));
        if (!szDocument)
        {
            OS_REPORT(OS_LOG_FAULT, "OsMemAlloc failed...");
            return OS_STS_NOFIT;
        }
        pod.m_szDocument = szDocument;
        pod.m_lDocumentAllocated = static_cast<int32_t>(llCapacity);
    }
    memcpy(pod.m_szDocument, a_szDocument, static_cast<size_t>(a_lLength));
    pod.m_szDocument[a_lLength] = 0;
    return OS_STS_SUCCESS;
}

void COsXmlImpl::Dump()
{
    static const char *const s_aszType[] = {"OS_XML_TYPE_UNDEFINED", "OS_XML_TYPE_TAG", "OS_XML_TYPE_PROPERTY",
                                            "OS_XML_TYPE_TEXT", "OS_XML_TYPE_LAST"};
    static const char s_szDashes[] = "-------------------------------------------------------\n";

    printf("pod.m_lAllocatedAtoms=%ld\n", static_cast<long>(pod.m_lAllocatedAtoms));
    printf("pod.m_lAtomsInUse=%ld\n", static_cast<long>(pod.m_lAtomsInUse));
    if (!pod.m_posxmlatom)
        return;
    int32_t lAtoms = pod.m_lAtomsInUse <= pod.m_lAllocatedAtoms ? pod.m_lAtomsInUse : pod.m_lAllocatedAtoms;
    for (int32_t ll = 0; ll < lAtoms; ++ll)
    {
        const OsXmlAtom *posxmlatom = &pod.m_posxmlatom[ll];
        printf("\nAtom %d:\n", static_cast<int>(ll));
        printf("%s", s_szDashes);
        printf("OsXmlAtom : this=0x%p\n", static_cast<const void *>(posxmlatom));
        unsigned uType = posxmlatom->eosxmltype;
        printf("eosxmltype=%s\n", uType <= OS_XML_TYPE_LAST ? s_aszType[uType] : "<<invalid>>");
        printf("lDepth=%ld lIndex=%ld\n", static_cast<long>(posxmlatom->lDepth), static_cast<long>(posxmlatom->lIndex));
        if (pod.m_szDocument)
        {
            // Only what lies inside the copy is printed.
            int iName = Span(posxmlatom->szName, posxmlatom->lName) ? static_cast<int>(posxmlatom->lName) : 0;
            int iData = Span(posxmlatom->szData, posxmlatom->lData) ? static_cast<int>(posxmlatom->lData) : 0;
            printf("szName,lName=%ld,%ld \"%.*s\"\n", static_cast<long>(posxmlatom->szName),
                   static_cast<long>(posxmlatom->lName), iName, iName ? pod.m_szDocument + posxmlatom->szName : "");
            printf("szData,lData=%ld,%ld \"%.*s\"\n", static_cast<long>(posxmlatom->szData),
                   static_cast<long>(posxmlatom->lData), iData, iData ? pod.m_szDocument + posxmlatom->szData : "");
        }
        else
        {
            printf("szName,lName=%ld (szData=null)\n", static_cast<long>(posxmlatom->szName));
            printf("szData,lData=%ld (szData=null)\n", static_cast<long>(posxmlatom->szData));
        }
        const OsXmlCallbackSet *pset = pod.m_ppCallbacks ? pod.m_ppCallbacks[ll] : nullptr;
        if (pset)
        {
            printf("pCallbacks=0x%p:\n", static_cast<const void *>(pset));
            printf("\tpvObjectEnter=0x%p\tosxmlcallbackfunctionEnter=0x%p\n", pset->pvObjectEnter,
                   reinterpret_cast<void *>(pset->osxmlcallbackfunctionEnter));
            printf("\tpvObjectExit =0x%p\tosxmlcallbackfunctionExit =0x%p\n", pset->pvObjectExit,
                   reinterpret_cast<void *>(pset->osxmlcallbackfunctionExit));
            printf("\tpvObjectUnknown =0x%p\tosxmlcallbackfunctionUnknown =0x%p\n", pset->pvObjectUnknown,
                   reinterpret_cast<void *>(pset->osxmlcallbackfunctionUnknown));
            printf("\tpvObjectUnordered =0x%p\tosxmlcallbackfunctionUnordered =0x%p\n", pset->pvObjectUnordered,
                   reinterpret_cast<void *>(pset->osxmlcallbackfunctionUnordered));
            printf("\n\tpvNameArg=0x%p\n", pset->pvNameArg);
        }
        else
            printf("pCallbacks=null\n");
        printf("%s", s_szDashes);
        printf("\n\n");
    }
    fflush(stdout);
}
