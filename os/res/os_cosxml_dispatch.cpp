// XML dispatch: objects registered by name, a template document whose tags carry
// callback references, and runs that walk a loaded data document through the template
// calling enter, exit, unknown and unordered callbacks.
#include "os_cosxml.h"
#include "os_cosxml_impl.h"

#include "os_cosenv.h"
#include "os_cosfile.h"
#include "os_cosmem.h"
#include "os_cosstring.h"

#include <climits>
#include <cstring>
#include <new>

static const char s_szOsSource[] = ".\\os_cosxml.cpp";

namespace
{

// Template property values longer than this are ignored as if absent.
constexpr size_t s_sizetProperty = 128;
constexpr size_t s_sizetProcedure = 512;
constexpr int32_t s_lObjectIncrement = 256;

bool HasHexPrefix(const char *a_sz, size_t a_sizetLength)
{
    return a_sizetLength >= 2 && a_sz[0] == '0' && (a_sz[1] == 'x' || a_sz[1] == 'X');
}

// Reads "0x" and hexadecimal digits, the whole text and nothing else, at the width of
// a pointer. Addresses in a template are the caller's own way to name objects and
// functions it has not registered or exported, so they are taken as given; a text
// that is not wholly an address (no digits, another character, too many digits) is
// refused rather than read up to where it stops making sense.
bool ParseAddress(const char *a_sz, size_t a_sizetLength, uintptr_t *a_pulAddress)
{
    if (!HasHexPrefix(a_sz, a_sizetLength) || a_sizetLength == 2)
        return false;
    uintptr_t ulValue = 0;
    for (size_t ii = 2; ii < a_sizetLength; ++ii)
    {
        unsigned char ch = static_cast<unsigned char>(a_sz[ii]);
        unsigned uDigit;
        if (ch >= '0' && ch <= '9')
            uDigit = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            uDigit = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            uDigit = ch - 'A' + 10;
        else
            return false;
        if (ulValue >> (sizeof(uintptr_t) * CHAR_BIT - 4))
            return false;
        ulValue = (ulValue << 4) | uDigit;
    }
    *a_pulAddress = ulValue;
    return true;
}

// The five properties of a template tag and the pair each fills.
enum EPAIR
{
    PAIR_ENTER,
    PAIR_EXIT,
    PAIR_UNKNOWN,
    PAIR_UNORDERED
};

const char *const s_aszPairProperty[] = {"enter", "exit", "unknown", "unordered"};

void *OsXmlCallbackSet::*const s_apvPairObject[] = {&OsXmlCallbackSet::pvObjectEnter, &OsXmlCallbackSet::pvObjectExit,
                                                     &OsXmlCallbackSet::pvObjectUnknown,
                                                     &OsXmlCallbackSet::pvObjectUnordered};
OsXmlCallbackFunction OsXmlCallbackSet::*const s_apfnPairFunction[] = {
    &OsXmlCallbackSet::osxmlcallbackfunctionEnter, &OsXmlCallbackSet::osxmlcallbackfunctionExit,
    &OsXmlCallbackSet::osxmlcallbackfunctionUnknown, &OsXmlCallbackSet::osxmlcallbackfunctionUnordered};

void **PairObject(OsXmlCallbackSet *a_pset, EPAIR a_epair)
{
    return &(a_pset->*s_apvPairObject[a_epair]);
}

OsXmlCallbackFunction *PairFunction(OsXmlCallbackSet *a_pset, EPAIR a_epair)
{
    return &(a_pset->*s_apfnPairFunction[a_epair]);
}

} // namespace

// ---- The handle ----

EOSSTS COsXml::DispatchAddObject(const char *a_szObjectName, const char *a_szClassName, void *a_pvDispatchObj)
{
    XML_IMPL_OR(OS_STS_FAILURE);
    return m_posxmlimpl->DispatchAddObject(a_szObjectName, a_szClassName, a_pvDispatchObj);
}

EOSSTS COsXml::DispatchLoad(const char *a_szTemplate, int32_t a_lLength, OSHMODULE a_hModule)
{
    XML_IMPL_OR(OS_STS_FAILURE);
    return m_posxmlimpl->DispatchLoad(a_szTemplate, a_lLength, a_hModule);
}

EOSSTS COsXml::DispatchLoad(const char *a_szTemplate, OSHMODULE a_hModule)
{
    XML_IMPL_OR(OS_STS_FAILURE);
    size_t sizetLength = a_szTemplate ? strlen(a_szTemplate) : 0;
    if (sizetLength > static_cast<size_t>(INT32_MAX - 1))
    {
        OS_REPORT(OS_LOG_FAULT, "xml>>> document too long...");
        return OS_STS_BADARG;
    }
    return m_posxmlimpl->DispatchLoad(a_szTemplate, static_cast<int32_t>(sizetLength), a_hModule);
}

EOSSTS COsXml::DispatchLoad(const char *a_szTemplate)
{
    return DispatchLoad(a_szTemplate, OsCfgGetModule());
}

EOSSTS COsXml::DispatchLoad(const char *a_szTemplate, int32_t a_lLength)
{
    return DispatchLoad(a_szTemplate, a_lLength, OsCfgGetModule());
}

EOSSTS COsXml::Dispatch(void *a_pvUser)
{
    XML_IMPL_OR(OS_STS_FAILURE);
    return m_posxmlimpl->Dispatch(a_pvUser);
}

EOSSTS COsXml::LoadAndDispatch(const char *a_szDocument, int32_t a_lLength, void *a_pvUser)
{
    XML_IMPL_OR(OS_STS_FAILURE);
    EOSSTS eossts = Load(a_szDocument, a_lLength);
    return eossts == OS_STS_SUCCESS ? m_posxmlimpl->Dispatch(a_pvUser) : eossts;
}

EOSSTS COsXml::LoadAndDispatch(const char *a_szDocument, void *a_pvUser)
{
    XML_IMPL_OR(OS_STS_FAILURE);
    EOSSTS eossts = Load(a_szDocument);
    return eossts == OS_STS_SUCCESS ? m_posxmlimpl->Dispatch(a_pvUser) : eossts;
}

EOSSTS COsXml::DispatchUnload()
{
    XML_IMPL_OR(OS_STS_FAILURE);
    return m_posxmlimpl->DispatchUnload();
}

// ---- Objects ----

// The map keeps one spare entry past its capacity, and the last entry of the capacity
// is never used, so a scan of the used entries always ends at a free one.
bool COsXmlImpl::GrowObjects()
{
    int32_t lCapacity = pod.m_lAllocatedObjects;
    OS_TRACE("xml>>> growing the dispatch object map...%d -> %d", static_cast<int>(lCapacity),
             static_cast<int>(lCapacity + s_lObjectIncrement));
    size_t sizetEntries = static_cast<size_t>(lCapacity) + static_cast<size_t>(pod.m_lAtomIncrement) + 1;
    OsXmlObject *posxmlobject = static_cast<OsXmlObject *>(OsMemAlloc(sizetEntries * sizeof(OsXmlObject), OS_MEM_TRACE_PAGES));
    if (!posxmlobject)
    {
        OS_REPORT(OS_LOG_FAULT, "OsMemAlloc failed...");
        return false;
    }
    memcpy(posxmlobject, pod.m_posxmlobject, (static_cast<size_t>(lCapacity) + 1) * sizeof(OsXmlObject));
    pod.m_lAllocatedObjects = lCapacity + s_lObjectIncrement;
    OsMemFree(pod.m_posxmlobject, OS_MEM_TRACE_PAGES);
    pod.m_posxmlobject = posxmlobject;
    return true;
}

EOSSTS COsXmlImpl::DispatchAddObject(const char *a_szObjectName, const char *a_szClassName, void *a_pvDispatchObj)
{
    if (!a_szObjectName || !a_szClassName || !a_pvDispatchObj)
    {
        OS_REPORT(OS_LOG_FAULT, !a_szObjectName  ? "a_szObjectName is null..."
                                : !a_szClassName ? "a_szClassName is null..."
                                                 : "a_pvDispatchObj is null...");
        return OS_STS_FAILURE;
    }
    if (!pod.m_posxmlobject)
    {
        pod.m_posxmlobject = static_cast<OsXmlObject *>(
            OsMemAlloc((static_cast<size_t>(s_lObjectIncrement) + 1) * sizeof(OsXmlObject), OS_MEM_TRACE_PAGES));
        if (!pod.m_posxmlobject)
        {
            OS_REPORT(OS_LOG_FAULT, "OsMemAlloc failed...");
            return OS_STS_FAILURE;
        }
        pod.m_lAllocatedObjects = s_lObjectIncrement;
    }

    for (int iTry = 0; iTry < 2; ++iTry)
    {
        for (int32_t ll = 0; ll < pod.m_lAllocatedObjects - 1; ++ll)
        {
            OsXmlObject &osxmlobject = pod.m_posxmlobject[ll];
            if (osxmlobject.pvDispatchObj)
                continue;
            osxmlobject.szObjectName = a_szObjectName;
            osxmlobject.szClassName = a_szClassName;
            osxmlobject.pvDispatchObj = a_pvDispatchObj;
            return OS_STS_SUCCESS;
        }
        if (iTry == 0 && !GrowObjects())
            return OS_STS_FAILURE;
    }
    OS_REPORT(OS_LOG_FAULT, "xml>>> DispatchAddObject failed...");
    return OS_STS_FAILURE;
}

// ---- Template ----

COsXmlImpl *COsXmlImpl::Template()
{
    return pod.m_posxmlTemplate ? pod.m_posxmlTemplate->m_posxmlimpl : nullptr;
}

EOSSTS COsXmlImpl::DispatchLoad(const char *a_szTemplate, int32_t a_lLength, OSHMODULE a_hModule)
{
    if (!a_szTemplate)
    {
        OS_REPORT(OS_LOG_FAULT, "a_szTemplate is NULL...");
        return OS_STS_FAILURE;
    }
    if (!pod.m_posxmlTemplate)
    {
        COsXml *posxml = new (std::nothrow) COsXml();
        if (posxml && !posxml->m_posxmlimpl)
        {
            delete posxml;
            posxml = nullptr;
        }
        if (!posxml)
        {
            OS_REPORT(OS_LOG_FAULT, "new failed...");
            return OS_STS_FAILURE;
        }
        OsMemNewReport(s_szOsSource, __LINE__, posxml, sizeof(COsXml), "COsXml");
        posxml->SetAtomIncrement(pod.m_lTemplateIncrement);
        pod.m_posxmlTemplate = posxml;
    }
    pod.m_hModule = a_hModule;

    // The load releases the callback block of the template loaded before.
    COsXmlImpl *posxmlimplTemplate = Template();
    if (posxmlimplTemplate->DocumentLoad(a_szTemplate, a_lLength) != OS_STS_SUCCESS)
    {
        OS_REPORT(OS_LOG_FAULT, "DocumentLoad failed...");
        return OS_STS_FAILURE;
    }
    posxmlimplTemplate->NodeRoot();
    EOSSTS eossts = FillCallbacks(posxmlimplTemplate);
    posxmlimplTemplate->NodeRoot();
    return eossts;
}

// One callback set per template tag, in one block; the template's per-atom table
// points into it, its entry 0 (the root) at the block's start.
EOSSTS COsXmlImpl::FillCallbacks(COsXmlImpl *a_posxmlimplTemplate)
{
    OsXmlPod &podTemplate = a_posxmlimplTemplate->pod;
    size_t sizetSets = static_cast<size_t>(podTemplate.m_lAtomsInUse) + 1;
    OsXmlCallbackSet **ppset = static_cast<OsXmlCallbackSet **>(OsMemAlloc(sizetSets * sizeof(OsXmlCallbackSet *), OS_MEM_TRACE));
    OsXmlCallbackSet *pset = ppset ? static_cast<OsXmlCallbackSet *>(OsMemAlloc(sizetSets * sizeof(OsXmlCallbackSet), OS_MEM_TRACE_PAGES)) : nullptr;
    if (!pset)
    {
        if (ppset)
            OsMemFree(ppset, OS_MEM_TRACE);
        OS_REPORT(OS_LOG_FAULT, "OsMemAlloc failed...");
        return OS_STS_FAILURE;
    }
    ppset[0] = pset;
    podTemplate.m_ppCallbacks = ppset;

    // Pre-order over the root's subtree: the tag, its children, then its next sibling.
    int32_t lSet = 0;
    for (;;)
    {
        OsXmlAtom *posxmlatom = a_posxmlimplTemplate->NodeGetOsXmlAtom();
        if (!posxmlatom)
        {
            OS_REPORT(OS_LOG_FAULT, "NodeGetOsXmlAtom failed...");
            return OS_STS_FAILURE;
        }
        if (lSet >= podTemplate.m_lAtomsInUse)
        {
            OS_REPORT(OS_LOG_FAULT, "xml>>> we overflowed our callback array...");
            return OS_STS_FAILURE;
        }
        OsXmlAtom *posxmlatomParent = a_posxmlimplTemplate->NodeParent();
        const OsXmlCallbackSet *psetParent = posxmlatomParent ? ppset[posxmlatomParent->lIndex] : nullptr;
        ppset[posxmlatom->lIndex] = &pset[lSet];
        EOSSTS eossts = FillCallbackSet(a_posxmlimplTemplate, &pset[lSet], psetParent);
        ++lSet;
        if (eossts != OS_STS_SUCCESS)
            return eossts;

        // Down when there is a child (the deepest level has none), else on or up.
        if (podTemplate.m_lCurrentNode + 1 < OS_XML_MAXDEPTH && a_posxmlimplTemplate->NodePush() == OS_STS_SUCCESS)
        {
            if (a_posxmlimplTemplate->NodeChild() == OS_STS_SUCCESS)
                continue;
            a_posxmlimplTemplate->NodePop();
        }
        for (;;)
        {
            if (podTemplate.m_lCurrentNode == 0)
                return OS_STS_SUCCESS;
            if (a_posxmlimplTemplate->NodeNext() == OS_STS_SUCCESS)
                break;
            a_posxmlimplTemplate->NodePop();
        }
    }
}

// Fills the set of the template's current tag from its properties; unknown and
// unordered pairs that the tag does not name come from its parent.
EOSSTS COsXmlImpl::FillCallbackSet(COsXmlImpl *a_posxmlimplTemplate, OsXmlCallbackSet *a_pset,
                                   const OsXmlCallbackSet *a_psetParent)
{
    char szValue[s_sizetProperty];
    for (int iPair = PAIR_ENTER; iPair <= PAIR_UNORDERED; ++iPair)
    {
        EPAIR epair = static_cast<EPAIR>(iPair);
        if (a_posxmlimplTemplate->NodeGetProperty(s_aszPairProperty[iPair], szValue, sizeof(szValue)) == OS_STS_SUCCESS)
        {
            EOSSTS eossts = ResolveCallback(szValue, PairObject(a_pset, epair), PairFunction(a_pset, epair));
            if (eossts != OS_STS_SUCCESS)
                return eossts;
        }
        else if (a_psetParent && (epair == PAIR_UNKNOWN || epair == PAIR_UNORDERED))
        {
            OsXmlCallbackSet *psetParent = const_cast<OsXmlCallbackSet *>(a_psetParent);
            *PairObject(a_pset, epair) = *PairObject(psetParent, epair);
            *PairFunction(a_pset, epair) = *PairFunction(psetParent, epair);
        }
    }

    // A name that is not found leaves the argument null; the load goes on.
    if (a_posxmlimplTemplate->NodeGetProperty("user", szValue, sizeof(szValue)) == OS_STS_SUCCESS)
    {
        size_t sizetValue = strlen(szValue);
        uintptr_t ulAddress = 0;
        if (!HasHexPrefix(szValue, sizetValue))
            a_pset->pvNameArg = ResolveProcedure(szValue);
        else if (ParseAddress(szValue, sizetValue, &ulAddress))
            a_pset->pvNameArg = reinterpret_cast<void *>(ulAddress);
        else
            OS_REPORT(OS_LOG_FAULT, "xml>>> not an address...<%s>", szValue);
    }
    return OS_STS_SUCCESS;
}

// "object.function": the object a registered name or an address, the function a
// name (looked up as the object's class, '_', the name) or an address.
EOSSTS COsXmlImpl::ResolveCallback(const char *a_szReference, void **a_ppvObject, OsXmlCallbackFunction *a_pfn)
{
    const char *szDot = strchr(a_szReference, '.');
    if (!szDot)
    {
        OS_REPORT(OS_LOG_FAULT, "callback property must be 'object.function'...");
        return OS_STS_FAILURE;
    }
    size_t sizetObject = static_cast<size_t>(szDot - a_szReference);
    int iObject = static_cast<int>(sizetObject);
    void *pvObject = nullptr;
    const char *szClass = nullptr;
    if (HasHexPrefix(a_szReference, sizetObject))
    {
        uintptr_t ulAddress = 0;
        if (!ParseAddress(a_szReference, sizetObject, &ulAddress))
        {
            OS_REPORT(OS_LOG_FAULT, "xml>>> not an address...<%.*s>", iObject, a_szReference);
            return OS_STS_FAILURE;
        }
        pvObject = reinterpret_cast<void *>(ulAddress);
    }
    else
    {
        if (!pod.m_posxmlobject)
        {
            OS_REPORT(OS_LOG_FAULT, "Must call DispatchAddObject first (null list)...");
            return OS_STS_FAILURE;
        }
        const OsXmlObject *posxmlobject = pod.m_posxmlobject;
        while (posxmlobject->pvDispatchObj && strncmp(posxmlobject->szObjectName, a_szReference, sizetObject) != 0)
            ++posxmlobject;
        if (!posxmlobject->pvDispatchObj)
        {
            OS_REPORT(OS_LOG_FAULT,
                      "could not find <%.*s> in object list. Declare objects in DispatchAddObject() before calling "
                      "DispatchLoad()",
                      iObject, a_szReference);
            return OS_STS_FAILURE;
        }
        pvObject = posxmlobject->pvDispatchObj;
        szClass = posxmlobject->szClassName;
    }
    if (!pvObject)
    {
        OS_REPORT(OS_LOG_FAULT, "object <%.*s> evaluates to NULL ", iObject, a_szReference);
        return OS_STS_FAILURE;
    }

    const char *szFunction = szDot + 1;
    size_t sizetFunction = strlen(szFunction);
    char szName[s_sizetProcedure] = "";
    void *pvFunction = nullptr;
    if (HasHexPrefix(szFunction, sizetFunction))
    {
        uintptr_t ulAddress = 0;
        if (!ParseAddress(szFunction, sizetFunction, &ulAddress))
        {
            OS_REPORT(OS_LOG_FAULT, "xml>>> not an address...<%s>", szFunction);
            return OS_STS_FAILURE;
        }
        pvFunction = reinterpret_cast<void *>(ulAddress);
    }
    else
    {
        if (szClass)
        {
            SStrCat(szName, sizeof(szName), szClass);
            SStrCat(szName, sizeof(szName), "_");
        }
        SStrCat(szName, sizeof(szName), szFunction);
        pvFunction = ResolveProcedure(szName);
    }
    if (!pvFunction)
    {
        OS_REPORT(OS_LOG_FAULT, "callback function <%s> evaluates to NULL", szName);
        return OS_STS_FAILURE;
    }
    *a_ppvObject = pvObject;
    *a_pfn = reinterpret_cast<OsXmlCallbackFunction>(pvFunction);
    return OS_STS_SUCCESS;
}

// Static member Class_Name of class Class, exported by the module the template names.
void *COsXmlImpl::ResolveProcedure(const char *a_szName)
{
    if (!pod.m_posfileLibrary)
    {
        COsFile *posfile = new (std::nothrow) COsFile();
        if (!posfile)
        {
            OS_REPORT(OS_LOG_FAULT, "OsMemNew failed...%s", a_szName);
            return nullptr;
        }
        OsMemNewReport(s_szOsSource, __LINE__, posfile, sizeof(COsFile), "COsFile");
        pod.m_posfileLibrary = posfile;
    }
    return pod.m_posfileLibrary->GetProcedure(a_szName, pod.m_hModule, OS_PROCEDURE_XMLCALLBACK);
}

EOSSTS COsXmlImpl::CallInPlace(OsXmlCallbackFunction a_pfn, OsXmlCallback *a_posxmlcallback)
{
    int32_t lLevel = pod.m_lCurrentNode;
    OsXmlAtom *posxmlatom = (lLevel >= 0 && lLevel < OS_XML_MAXDEPTH) ? pod.m_aposxmlatomNode[lLevel] : nullptr;
    int64_t llNameEnd = posxmlatom ? static_cast<int64_t>(posxmlatom->szName) + posxmlatom->lName : -1;
    int64_t llDataEnd = posxmlatom ? static_cast<int64_t>(posxmlatom->szData) + posxmlatom->lData : -1;
    bool bInside = pod.m_szDocument && posxmlatom && posxmlatom->szName >= 0 && posxmlatom->lName >= 0 &&
                   posxmlatom->szData >= 0 && posxmlatom->lData >= 0 && llNameEnd <= pod.m_lDocumentAllocated &&
                   llDataEnd <= pod.m_lDocumentAllocated;
    if (bInside && m_placedName.l < 0 && m_placedData.l < 0)
    {
        // Known to be inside the copy: no need of the separate calls' checks.
        a_posxmlcallback->szName = Place(m_placedName, m_placedData, posxmlatom->szName, posxmlatom->lName);
        a_posxmlcallback->szData = Place(m_placedData, m_placedName, posxmlatom->szData, posxmlatom->lData);
    }
    else
    {
        a_posxmlcallback->szName = NodeNameInPlace();
        a_posxmlcallback->szData = NodeDataInPlace();
    }
    EOSSTS eossts = a_pfn(a_posxmlcallback);
    // The callback may have placed or restored bytes itself, or loaded another text.
    NodeNameRestore();
    NodeDataRestore();
    return eossts;
}

EOSSTS COsXmlImpl::DispatchUnload()
{
    if (!pod.m_posxmlTemplate)
        return OS_STS_SUCCESS;
    delete pod.m_posxmlTemplate;
    pod.m_posxmlTemplate = nullptr;
    pod.m_lAllocatedObjects = 0;
    if (pod.m_posxmlobject)
        OsMemFree(pod.m_posxmlobject, OS_MEM_TRACE_PAGES);
    pod.m_posxmlobject = nullptr;
    return OS_STS_SUCCESS;
}

// ---- The run ----

namespace
{

enum ESTEP
{
    STEP_MATCH,    // find the template tag of the data element
    STEP_CHILDREN, // descend into its children
    STEP_LEAVE,    // back from its children, its exit callback
    STEP_LEAVE_HERE, // the same without having descended
    STEP_NEXT,     // on to its next sibling
    STEP_END,
    STEP_STOP      // a callback or a fault ended the run
};

// A cursor moved by the run: the steps of the navigation calls on the same node stack,
// inline and without their per-call checks (the run checks once that both documents
// are loaded), so that a run costs about what a walk with those calls costs. Every
// step reads the stack afresh, so a callback that unloads the document only makes the
// run find no node.
class Cursor
{
public:
    explicit Cursor(OsXmlPod &a_pod) : pod(a_pod) {}

    OsXmlAtom *Atom() const
    {
        int32_t lLevel = pod.m_lCurrentNode;
        return (lLevel >= 0 && lLevel < OS_XML_MAXDEPTH) ? pod.m_aposxmlatomNode[lLevel] : nullptr;
    }
    int32_t Level() const { return pod.m_lCurrentNode; }
    bool Push()
    {
        OsXmlAtom *posxmlatom = Atom();
        if (!posxmlatom || pod.m_lCurrentNode + 1 >= OS_XML_MAXDEPTH)
            return false;
        pod.m_aposxmlatomNode[++pod.m_lCurrentNode] = posxmlatom;
        return true;
    }
    void Pop()
    {
        if (pod.m_lCurrentNode <= 0 || pod.m_lCurrentNode >= OS_XML_MAXDEPTH)
            return;
        pod.m_aposxmlatomNode[pod.m_lCurrentNode--] = nullptr;
    }
    OsXmlAtom *Parent() const
    {
        int32_t lLevel = pod.m_lCurrentNode;
        return (lLevel > 0 && lLevel < OS_XML_MAXDEPTH) ? pod.m_aposxmlatomNode[lLevel - 1] : nullptr;
    }
    // The next tag of the same depth before a shallower atom.
    bool Next()
    {
        OsXmlAtom *posxmlatom = Atom();
        if (!posxmlatom)
            return false;
        int32_t lDepth = posxmlatom->lDepth;
        for (int32_t ll = Index(posxmlatom) + 1; ll < pod.m_lAtomsInUse; ++ll)
        {
            OsXmlAtom *posxmlatomScan = &pod.m_posxmlatom[ll];
            if (posxmlatomScan->lDepth > lDepth || (posxmlatomScan->lDepth == lDepth && posxmlatomScan->eosxmltype == OS_XML_TYPE_PROPERTY))
                continue;
            if (posxmlatomScan->lDepth < lDepth || posxmlatomScan->eosxmltype != OS_XML_TYPE_TAG)
                return false;
            pod.m_aposxmlatomNode[pod.m_lCurrentNode] = posxmlatomScan;
            return true;
        }
        return false;
    }
    // The first child tag, after the tag's own properties.
    bool Child()
    {
        OsXmlAtom *posxmlatom = Atom();
        OsXmlAtom *posxmlatomChild = posxmlatom ? FirstChild(posxmlatom) : nullptr;
        if (!posxmlatomChild)
            return false;
        Set(posxmlatomChild);
        return true;
    }
    void Set(OsXmlAtom *a_posxmlatom) { pod.m_aposxmlatomNode[pod.m_lCurrentNode] = a_posxmlatom; }
    OsXmlAtom *FirstChild(const OsXmlAtom *a_posxmlatom) const
    {
        int32_t lDepth = a_posxmlatom->lDepth;
        for (int32_t ll = Index(a_posxmlatom) + 1; ll < pod.m_lAtomsInUse; ++ll)
        {
            OsXmlAtom *posxmlatomScan = &pod.m_posxmlatom[ll];
            if (posxmlatomScan->lDepth == lDepth && posxmlatomScan->eosxmltype == OS_XML_TYPE_PROPERTY)
                continue;
            return posxmlatomScan->lDepth == lDepth + 1 && posxmlatomScan->eosxmltype == OS_XML_TYPE_TAG ? posxmlatomScan
                                                                                                           : nullptr;
        }
        return nullptr;
    }

private:
    OsXmlPod &pod;

    // An atom's index is its position in the list.
    static int32_t Index(const OsXmlAtom *a_posxmlatom) { return a_posxmlatom->lIndex; }
};

// One run of data document D through template T. D's cursor works one level above
// where it stood, T's from its root.
class DispatchRun
{
public:
    DispatchRun(COsXmlImpl &a_d, COsXmlImpl &a_t, void *a_pvUser)
        : m_d(a_d), m_t(a_t), d(a_d.pod), t(a_t.pod), m_pvUser(a_pvUser)
    {
    }
    EOSSTS Go();

private:
    COsXmlImpl &m_d;
    COsXmlImpl &m_t;
    Cursor d;
    Cursor t;
    void *m_pvUser;
    int32_t m_lStartLevel = 0;
    int32_t m_lDepth = 0;
    OsXmlAtom *m_posxmlatomMatched = nullptr;
    bool m_bUnknown = false;
    bool m_bSkipped = false;
    EOSSTS m_eossts = OS_STS_SUCCESS;

    ESTEP Match();
    ESTEP Children();
    ESTEP Leave(bool a_bPop);
    ESTEP Next();
    ESTEP Fault(EOSSTS a_eossts);
    EOSSTS TooDeep();
    ESTEP Lost();
    bool SameName(const OsXmlAtom *a_posxmlatomData, const OsXmlAtom *a_posxmlatomTemplate);
    bool AdvanceTemplate();
    OsXmlCallbackSet *SetOf(const OsXmlAtom *a_posxmlatom);
    bool RunPair(const OsXmlAtom *a_posxmlatomSet, EPAIR a_epair);
};

EOSSTS DispatchRun::Go()
{
    m_lStartLevel = d.Level();
    if (!d.Push())
        return TooDeep();
    m_t.NodeRoot();
    m_posxmlatomMatched = t.Atom();

    ESTEP estep = STEP_MATCH;
    for (;;)
    {
        switch (estep)
        {
        case STEP_MATCH:
            estep = Match();
            break;
        case STEP_CHILDREN:
            estep = Children();
            break;
        case STEP_LEAVE:
        case STEP_LEAVE_HERE:
            estep = Leave(estep == STEP_LEAVE);
            break;
        case STEP_NEXT:
            estep = Next();
            break;
        case STEP_END:
            d.Pop();
            m_t.NodeRoot();
            return OS_STS_SUCCESS;
        case STEP_STOP:
            return m_eossts;
        }
    }
}

// Names are compared byte for byte, straight out of both copies.
bool DispatchRun::SameName(const OsXmlAtom *a_posxmlatomData, const OsXmlAtom *a_posxmlatomTemplate)
{
    int32_t lName = a_posxmlatomData->lName;
    if (lName != a_posxmlatomTemplate->lName)
        return false;
    const char *szData = m_d.pod.m_szDocument + a_posxmlatomData->szName;
    const char *szTemplate = m_t.pod.m_szDocument + a_posxmlatomTemplate->szName;
    for (int32_t ll = 0; ll < lName; ++ll)
        if (szData[ll] != szTemplate[ll])
            return false;
    return true;
}

// T to its next sibling; below the top level, after the last one back to the first.
bool DispatchRun::AdvanceTemplate()
{
    if (t.Next())
        return true;
    OsXmlAtom *posxmlatom = t.Atom();
    if (!posxmlatom || posxmlatom->lDepth <= 0)
        return false;
    t.Pop();
    t.Push();
    return t.Child();
}

OsXmlCallbackSet *DispatchRun::SetOf(const OsXmlAtom *a_posxmlatom)
{
    if (!a_posxmlatom || !m_t.pod.m_ppCallbacks)
        return nullptr;
    return m_t.pod.m_ppCallbacks[a_posxmlatom->lIndex];
}

// Runs one pair of the template tag's set for D's current element. False when the
// callback's result ends the run.
bool DispatchRun::RunPair(const OsXmlAtom *a_posxmlatomSet, EPAIR a_epair)
{
    OsXmlCallbackSet *pset = SetOf(a_posxmlatomSet);
    if (!pset)
        return true;
    void *pvObject = *PairObject(pset, a_epair);
    OsXmlCallbackFunction pfn = *PairFunction(pset, a_epair);
    if (!pvObject || !pfn)
        return true;
    OsXmlCallback osxmlcallback = {pvObject, m_d.pod.m_posxml, m_lDepth, nullptr, nullptr, pset->pvNameArg, m_pvUser};
    EOSSTS eossts = m_d.CallInPlace(pfn, &osxmlcallback);
    if (eossts == OS_STS_SUCCESS)
        return true;
    d.Pop();
    m_t.NodeRoot();
    m_eossts = eossts;
    return false;
}

// Unwinds both cursors to where the run found them and ends it with the status.
ESTEP DispatchRun::Fault(EOSSTS a_eossts)
{
    while (d.Level() > m_lStartLevel && d.Level() < OS_XML_MAXDEPTH)
        d.Pop();
    m_t.NodeRoot();
    m_eossts = a_eossts;
    return STEP_STOP;
}

// Each level of the document takes a level of D's cursor stack; a document nested
// deeper than the stack can follow ends the run rather than overrun it.
EOSSTS DispatchRun::TooDeep()
{
    OS_REPORT(OS_LOG_FAULT, "xml>>> document nested too deeply to dispatch...%d", static_cast<int>(d.Level()));
    Fault(OS_STS_NOFIT);
    return m_eossts;
}

// D's cursor lost its node: a callback unloaded the document.
ESTEP DispatchRun::Lost()
{
    OS_REPORT(OS_LOG_FAULT, "XML error...%d", static_cast<int>(OS_STS_NOMORE));
    return Fault(OS_STS_FAILURE);
}

ESTEP DispatchRun::Match()
{
    OsXmlAtom *posxmlatomData = d.Atom();
    OsXmlAtom *posxmlatomStart = t.Atom();
    if (!posxmlatomData || !posxmlatomStart)
        return Lost();
    OsXmlAtom *posxmlatomTemplate = posxmlatomStart;
    for (;;)
    {
        if (SameName(posxmlatomData, posxmlatomTemplate))
        {
            m_posxmlatomMatched = posxmlatomTemplate;
            if (m_bSkipped)
            {
                OsXmlAtom *posxmlatomParent = t.Parent();
                if (!RunPair(posxmlatomParent ? posxmlatomParent : m_posxmlatomMatched, PAIR_UNORDERED))
                    return STEP_STOP;
            }
            if (!RunPair(m_posxmlatomMatched, PAIR_ENTER))
                return STEP_STOP;
            m_bSkipped = false;
            return STEP_CHILDREN;
        }
        m_bSkipped = true;
        if (!AdvanceTemplate())
            break;
        posxmlatomTemplate = t.Atom();
        if (!posxmlatomTemplate || posxmlatomTemplate == posxmlatomStart)
            break;
    }

    m_bUnknown = true;
    m_bSkipped = false;
    OsXmlAtom *posxmlatomParent = t.Parent();
    if (!RunPair(posxmlatomParent ? posxmlatomParent : m_posxmlatomMatched, PAIR_UNKNOWN))
        return STEP_STOP;
    return STEP_CHILDREN;
}

ESTEP DispatchRun::Children()
{
    // Nothing to descend into: leave without the level a descent would take.
    OsXmlAtom *posxmlatomData = d.Atom();
    if (!posxmlatomData)
        return Lost();
    OsXmlAtom *posxmlatomChild = m_bUnknown ? nullptr : d.FirstChild(posxmlatomData);
    if (!posxmlatomChild)
        return STEP_LEAVE_HERE;
    if (!d.Push())
    {
        TooDeep();
        return STEP_STOP;
    }
    d.Set(posxmlatomChild);
    m_lDepth += 1;
    if (t.Push())
    {
        if (t.Child())
            return STEP_MATCH;
        // The template tag has no children: each data child is unknown to it.
        t.Pop();
    }
    do
    {
        if (!RunPair(m_posxmlatomMatched, PAIR_UNKNOWN))
            return STEP_STOP;
    } while (d.Next());
    if (!d.Atom())
        return Lost();
    m_lDepth -= 1;
    return STEP_LEAVE;
}

ESTEP DispatchRun::Leave(bool a_bPop)
{
    if (a_bPop)
        d.Pop();
    if (!m_bUnknown)
    {
        m_posxmlatomMatched = t.Atom();
        if (!RunPair(m_posxmlatomMatched, PAIR_EXIT))
            return STEP_STOP;
    }
    m_bUnknown = false;
    return m_lDepth == 0 ? STEP_END : STEP_NEXT;
}

ESTEP DispatchRun::Next()
{
    if (d.Next())
    {
        AdvanceTemplate();
        return STEP_MATCH;
    }
    if (!d.Atom())
        return Lost();
    t.Pop();
    m_lDepth -= 1;
    return STEP_LEAVE;
}

} // namespace

EOSSTS COsXmlImpl::Dispatch(void *a_pvUser)
{
    COsXmlImpl *posxmlimplTemplate = Template();
    if (!posxmlimplTemplate || pod.m_eosxmlstate != OS_XML_STATE_LOADED)
    {
        OS_REPORT(OS_LOG_FAULT, "Must call DispatchLoad first...");
        return OS_STS_FAILURE;
    }
    if (!pod.m_aposxmlatomNode[0])
    {
        OS_REPORT(OS_LOG_FAULT, "Must call COsXmlImpl::DocumentLoad first...");
        return OS_STS_FAILURE;
    }
    if (!NodeGetOsXmlAtom())
        return OS_STS_NOMORE;
    // A template whose load failed holds no document to match against.
    if (!posxmlimplTemplate->pod.m_aposxmlatomNode[0])
    {
        OS_REPORT(OS_LOG_FAULT, "Must call DispatchLoad first...");
        return OS_STS_FAILURE;
    }
    DispatchRun run(*this, *posxmlimplTemplate, a_pvUser);
    return run.Go();
}
