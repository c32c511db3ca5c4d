// The XML reader's cursor: a stack of atom pointers walked over the flat atom list,
// and the copies of names, contents and properties into the caller's buffers.
#include "os_cosxml.h"
#include "os_cosxml_impl.h"

#include <cstring>

// Walks a loaded document's flat atom list with a stack of atom pointers: the top entry is the
// current node, and each lower entry keeps the atom that was current when a push happened.
// Navigation scans forward from the current atom by depth. Siblings share a depth, children sit
// one deeper, and a tag's property atoms follow it at the tag's own depth. Names, contents and
// properties are copied into caller buffers as terminated strings, after checking that the span
// lies inside the document copy. The in-place calls instead put a zero byte into the copy and keep
// the replaced byte until the matching restore, or until the next in-place call of the same kind.
static const char s_szOsSource[] = ".\\os_cosxml.cpp";

namespace
{

// A null buffer or a zero size is left untouched; otherwise the buffer becomes an empty string.
void Empty(char *a_szBuffer, size_t a_sizetBuffer)
{
    if (a_szBuffer && a_sizetBuffer)
        a_szBuffer[0] = 0;
}

} // namespace

// Entry 0 of the node stack, not the state field, tells whether a document is loaded.
bool COsXmlImpl::Loaded()
{
    // Reports a fault otherwise, so every navigation call used before a load is logged.
    if (pod.m_aposxmlatomNode[0])
        return true;
    OS_REPORT(OS_LOG_FAULT, "Must call COsXmlImpl::Load first...");
    return false;
}

OsXmlAtom *COsXmlImpl::Current()
{
    // Keeps stack reads inside the array; callers turn the null into OS_STS_NOMORE.
    if (pod.m_lCurrentNode < 0 || pod.m_lCurrentNode >= OS_XML_MAXDEPTH)
        return nullptr;
    return pod.m_aposxmlatomNode[pod.m_lCurrentNode];
}

// True when the bytes lie inside the document copy.
bool COsXmlImpl::Span(int32_t a_lOffset, int32_t a_lLength)
{
    // Widens to 64 bits so the sum cannot wrap: 2000000000 + 500000000 would turn negative in 32
    // bits. An end equal to the capacity is allowed, because the buffer holds one extra byte.
    return pod.m_szDocument && a_lOffset >= 0 && a_lLength >= 0 &&
           static_cast<int64_t>(a_lOffset) + a_lLength <= pod.m_lDocumentAllocated;
}

EOSSTS COsXmlImpl::CopyOut(int32_t a_lOffset, int32_t a_lLength, char *a_szBuffer, size_t a_sizetBuffer)
{
    if (!Span(a_lOffset, a_lLength))
    {
        OS_REPORT(OS_LOG_FAULT, "xml>>> atom outside the document...%d %d", static_cast<int>(a_lOffset),
                  static_cast<int>(a_lLength));
        Empty(a_szBuffer, a_sizetBuffer);
        return OS_STS_FAILURE;
    }
    // The terminator needs one byte more than the text: length 5 needs a size of 6, and a size of
    // 5 returns NOFIT with the buffer untouched.
    if (a_sizetBuffer <= static_cast<size_t>(a_lLength))
        return OS_STS_NOFIT;
    memcpy(a_szBuffer, pod.m_szDocument + a_lOffset, static_cast<size_t>(a_lLength));
    a_szBuffer[a_lLength] = 0;
    return OS_STS_SUCCESS;
}

EOSSTS COsXmlImpl::NodeRoot()
{
    if (!Loaded())
        return OS_STS_FAILURE;
    pod.m_aposxmlatomNode[0] = pod.m_posxmlatom;
    pod.m_lCurrentNode = 0;
    return OS_STS_SUCCESS;
}

// Copies the current atom onto a new top. Later Next/Child calls move only the top, and NodePop
// returns to the copy below.
EOSSTS COsXmlImpl::NodePush()
{
    if (!Loaded())
        return OS_STS_FAILURE;
    OsXmlAtom *posxmlatom = Current();
    if (!posxmlatom)
        return OS_STS_NOMORE;
    // The highest usable index is OS_XML_MAXDEPTH - 1, so a push from that level is refused.
    if (pod.m_lCurrentNode + 1 >= OS_XML_MAXDEPTH)
    {
        OS_REPORT(OS_LOG_FAULT, "pod.m_lCurrentNode is in trouble...%d", static_cast<int>(pod.m_lCurrentNode));
        return OS_STS_NOFIT;
    }
    pod.m_lCurrentNode += 1;
    pod.m_aposxmlatomNode[pod.m_lCurrentNode] = posxmlatom;
    return OS_STS_SUCCESS;
}

EOSSTS COsXmlImpl::NodePop()
{
    if (!Loaded())
        return OS_STS_FAILURE;
    if (pod.m_lCurrentNode < 0 || pod.m_lCurrentNode >= OS_XML_MAXDEPTH)
    {
        OS_REPORT(OS_LOG_FAULT, "pod.m_lCurrentNode is in trouble...%d", static_cast<int>(pod.m_lCurrentNode));
        return OS_STS_NOFIT;
    }
    // Popping at the root succeeds without clearing entry 0, because a null entry 0 would make
    // Loaded() report that nothing is loaded.
    if (pod.m_lCurrentNode == 0)
        return OS_STS_SUCCESS;
    pod.m_aposxmlatomNode[pod.m_lCurrentNode] = nullptr;
    pod.m_lCurrentNode -= 1;
    return OS_STS_SUCCESS;
}

EOSSTS COsXmlImpl::NodeNext()
{
    if (!Loaded())
        return OS_STS_FAILURE;
    OsXmlAtom *posxmlatom = Current();
    if (!posxmlatom)
        return OS_STS_NOMORE;
    int32_t lDepth = posxmlatom->lDepth;
    // Deeper atoms are descendants and are skipped, and a shallower atom ends the parent. At the
    // same depth, properties are skipped and any other non-tag ends the run. For example, with
    // depths tag1 prop1 tag2 tag1, the call moves from index 0 to index 3. The top entry is
    // replaced and nothing is pushed.
    for (int32_t ll = static_cast<int32_t>(posxmlatom - pod.m_posxmlatom) + 1; ll < pod.m_lAtomsInUse; ++ll)
    {
        OsXmlAtom *posxmlatomScan = &pod.m_posxmlatom[ll];
        if (posxmlatomScan->lDepth > lDepth)
            continue;
        if (posxmlatomScan->lDepth < lDepth)
            break;
        if (posxmlatomScan->eosxmltype == OS_XML_TYPE_PROPERTY)
            continue;
        if (posxmlatomScan->eosxmltype != OS_XML_TYPE_TAG)
            break;
        pod.m_aposxmlatomNode[pod.m_lCurrentNode] = posxmlatomScan;
        return OS_STS_SUCCESS;
    }
    return OS_STS_NOMORE;
}

EOSSTS COsXmlImpl::NodeChild()
{
    if (!Loaded())
        return OS_STS_FAILURE;
    OsXmlAtom *posxmlatom = Current();
    if (!posxmlatom)
        return OS_STS_NOMORE;
    int32_t lDepth = posxmlatom->lDepth;
    for (int32_t ll = static_cast<int32_t>(posxmlatom - pod.m_posxmlatom) + 1; ll < pod.m_lAtomsInUse; ++ll)
    {
        OsXmlAtom *posxmlatomScan = &pod.m_posxmlatom[ll];
        // Takes the first tag exactly one level deeper, skipping non-tags at that level. The
        // current tag's own properties are skipped; any other atom means there are no children.
        if (posxmlatomScan->lDepth == lDepth + 1)
        {
            if (posxmlatomScan->eosxmltype != OS_XML_TYPE_TAG)
                continue;
            pod.m_aposxmlatomNode[pod.m_lCurrentNode] = posxmlatomScan;
            return OS_STS_SUCCESS;
        }
        if (posxmlatomScan->lDepth == lDepth && posxmlatomScan->eosxmltype == OS_XML_TYPE_PROPERTY)
            continue;
        break;
    }
    return OS_STS_NOMORE;
}

OsXmlAtom *COsXmlImpl::NodeParent()
{
    if (!Loaded())
        return nullptr;
    if (pod.m_lCurrentNode < 0 || pod.m_lCurrentNode >= OS_XML_MAXDEPTH)
    {
        OS_REPORT(OS_LOG_FAULT, "pod.m_lCurrentNode is in trouble...%d", static_cast<int>(pod.m_lCurrentNode));
        return nullptr;
    }
    if (pod.m_lCurrentNode == 0)
        return nullptr;
    // Gives the entry below the top, which is the atom current at the last push; it is not found
    // by depth.
    return pod.m_aposxmlatomNode[pod.m_lCurrentNode - 1];
}

OsXmlAtom *COsXmlImpl::NodeGetOsXmlAtom()
{
    if (!Loaded())
        return nullptr;
    return Current();
}

EOSSTS COsXmlImpl::NodeGetName(char *a_szName, size_t a_sizetName)
{
    if (!Loaded())
        return OS_STS_FAILURE;
    OsXmlAtom *posxmlatom = Current();
    if (!posxmlatom)
        return OS_STS_NOMORE;
    if (!a_szName)
    {
        OS_REPORT(OS_LOG_FAULT, "a_szName is NULL...");
        return OS_STS_BADARG;
    }
    return CopyOut(posxmlatom->szName, posxmlatom->lName, a_szName, a_sizetName);
}

EOSSTS COsXmlImpl::NodeGetData(char *a_szData, size_t a_sizetData)
{
    if (!Loaded())
        return OS_STS_FAILURE;
    OsXmlAtom *posxmlatom = Current();
    if (!posxmlatom)
        return OS_STS_NOMORE;
    if (!a_szData)
    {
        OS_REPORT(OS_LOG_FAULT, "a_szData is NULL...");
        return OS_STS_BADARG;
    }
    return CopyOut(posxmlatom->szData, posxmlatom->lData, a_szData, a_sizetData);
}

namespace
{

// The stored name must be a prefix of the text asked for (or equal to it); the text
// must hold the stored name's bytes before its terminator.
bool NameMatches(const char *a_szDocument, const OsXmlAtom &a_osxmlatom, const char *a_szProperty)
{
    // Only the stored length is compared. A stored "id" matches "id" and "idx", but not "i",
    // because strnlen then falls short.
    size_t sizetName = static_cast<size_t>(a_osxmlatom.lName);
    return strnlen(a_szProperty, sizetName) == sizetName &&
           memcmp(a_szProperty, a_szDocument + a_osxmlatom.szName, sizetName) == 0;
}

} // namespace

EOSSTS COsXmlImpl::NodeGetProperty(const char *a_szProperty, char *a_szData, size_t a_sizetData)
{
    if (!a_szProperty || !a_szData)
    {
        OS_REPORT(OS_LOG_FAULT, a_szProperty ? "a_szData is NULL..." : "a_szProperty is NULL...");
        return OS_STS_BADARG;
    }
    if (!Loaded())
    {
        Empty(a_szData, a_sizetData);
        return OS_STS_FAILURE;
    }
    OsXmlAtom *posxmlatom = Current();
    if (!posxmlatom)
    {
        Empty(a_szData, a_sizetData);
        return OS_STS_NOMORE;
    }
    int32_t lDepth = posxmlatom->lDepth;
    // Scans the current tag's properties at its own depth and stops at the first other atom at
    // that depth or any shallower atom.
    for (int32_t ll = static_cast<int32_t>(posxmlatom - pod.m_posxmlatom) + 1; ll < pod.m_lAtomsInUse; ++ll)
    {
        const OsXmlAtom &osxmlatom = pod.m_posxmlatom[ll];
        if (osxmlatom.lDepth > lDepth)
            continue;
        if (osxmlatom.lDepth < lDepth || osxmlatom.eosxmltype != OS_XML_TYPE_PROPERTY)
            break;
        // A property whose name lies outside the copy is skipped rather than failing the search.
        if (!Span(osxmlatom.szName, osxmlatom.lName) || !NameMatches(pod.m_szDocument, osxmlatom, a_szProperty))
            continue;
        EOSSTS eossts = CopyOut(osxmlatom.szData, osxmlatom.lData, a_szData, a_sizetData);
        // Unlike NodeGetName, a buffer that is too small is also emptied here.
        if (eossts == OS_STS_NOFIT)
            Empty(a_szData, a_sizetData);
        return eossts;
    }
    // A missing property gives OS_STS_FAILURE, not OS_STS_NOMORE.
    return OS_STS_FAILURE;
}

EOSSTS COsXmlImpl::NodeGetDataPosition(int32_t *a_plOffset, int32_t *a_plLength)
{
    if (!Loaded())
        return OS_STS_FAILURE;
    OsXmlAtom *posxmlatom = Current();
    if (!posxmlatom)
        return OS_STS_NOMORE;
    // Either out-pointer may be null. The offset indexes the document copy, not the caller's
    // original text.
    if (a_plOffset)
        *a_plOffset = posxmlatom->szData;
    if (a_plLength)
        *a_plLength = posxmlatom->lData;
    return OS_STS_SUCCESS;
}

EOSSTS COsXmlImpl::DeclarationGetProperty(const char *a_szProperty, char *a_szData, size_t a_sizetData)
{
    if (!a_szProperty || !a_szData)
    {
        OS_REPORT(OS_LOG_FAULT, a_szProperty ? "a_szData is NULL..." : "a_szProperty is NULL...");
        return OS_STS_BADARG;
    }
    // Emptied first, so every later failing return leaves an empty string.
    Empty(a_szData, a_sizetData);
    if (!Loaded())
        return OS_STS_FAILURE;
    if (!pod.m_posxmlatomDeclaration)
        return OS_STS_NOMORE;
    // Bounded by both the count in use and the allocation.
    for (int32_t ll = 0; ll < pod.m_lDeclarationInUse && ll < pod.m_lAllocatedDeclaration; ++ll)
    {
        const OsXmlAtom &osxmlatom = pod.m_posxmlatomDeclaration[ll];
        if (!Span(osxmlatom.szName, osxmlatom.lName) || !NameMatches(pod.m_szDocument, osxmlatom, a_szProperty))
            continue;
        EOSSTS eossts = CopyOut(osxmlatom.szData, osxmlatom.lData, a_szData, a_sizetData);
        if (eossts == OS_STS_NOFIT)
            Empty(a_szData, a_sizetData);
        return eossts;
    }
    return OS_STS_FAILURE;
}

// The in-place pair: a zero byte after the text, and the byte it replaced kept for
// the restore. The byte after a name or content is at most the copy's terminator.
// Name and content may end at the same byte; the second keeps the first's byte.
char *COsXmlImpl::Place(Placed &a_placed, const Placed &a_placedOther, int32_t a_lText, int32_t a_lLength)
{
    // Undoes this pair's own earlier zero first, so at most one zero is pending per kind.
    Restore(a_placed);
    int32_t lAfter = a_lText + a_lLength;
    // If the other pair already zeroed this byte, reading the copy would give 0. Taking the other
    // pair's saved byte means both restores, in either order, put back the original.
    a_placed.ch = (lAfter == a_placedOther.l) ? a_placedOther.ch : pod.m_szDocument[lAfter];
    a_placed.l = lAfter;
    // Callers check Span first, so lAfter is at most the capacity and falls within the one extra
    // byte.
    pod.m_szDocument[lAfter] = 0;
    return pod.m_szDocument + a_lText;
}

void COsXmlImpl::Restore(Placed &a_placed)
{
    // Span with length 0 accepts offsets from 0 to the capacity. Setting -1 afterwards makes a
    // second restore do nothing.
    if (a_placed.l >= 0 && Span(a_placed.l, 0))
        pod.m_szDocument[a_placed.l] = a_placed.ch;
    a_placed.l = -1;
}

char *COsXmlImpl::NodeNameInPlace()
{
    // Loaded() short-circuits to null, with its fault report, when nothing is loaded.
    OsXmlAtom *posxmlatom = Loaded() ? Current() : nullptr;
    if (!posxmlatom || !Span(posxmlatom->szName, posxmlatom->lName))
        return nullptr;
    return Place(m_placedName, m_placedData, posxmlatom->szName, posxmlatom->lName);
}

void COsXmlImpl::NodeNameRestore()
{
    Restore(m_placedName);
}

char *COsXmlImpl::NodeDataInPlace()
{
    OsXmlAtom *posxmlatom = Loaded() ? Current() : nullptr;
    if (!posxmlatom || !Span(posxmlatom->szData, posxmlatom->lData))
        return nullptr;
    // The name's pair is passed so that content ending at the name's zero keeps the name's saved
    // byte.
    return Place(m_placedData, m_placedName, posxmlatom->szData, posxmlatom->lData);
}

void COsXmlImpl::NodeDataRestore()
{
    Restore(m_placedData);
}
