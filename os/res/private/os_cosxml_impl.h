// The XML reader's record, shared by the os_cosxml* units.
#ifndef OS_COSXML_IMPL_H
#define OS_COSXML_IMPL_H

#include "os_cosxml.h"

class COsFile;

// The reader's whole state, as one plain record.
struct OsXmlPod
{
    EOSXMLSTATE m_eosxmlstate;
    int32_t m_lDocumentAllocated;     // capacity of the copy; the buffer holds one more byte
    char *m_szDocument;
    int32_t m_lAllocatedAtoms;
    int32_t m_lAtomsInUse;
    OsXmlAtom *m_posxmlatom;          // room for m_lAllocatedAtoms + 1
    int32_t m_lCurrentNode;
    OsXmlAtom *m_aposxmlatomNode[OS_XML_MAXDEPTH]; // entry 0 null: nothing loaded
    int32_t m_lAllocatedDeclaration;
    int32_t m_lDeclarationInUse;
    OsXmlAtom *m_posxmlatomDeclaration;
    int32_t m_lAllocatedObjects;
    COsXml *m_posxmlTemplate;
    OsXmlObject *m_posxmlobject;
    OSHMODULE m_hModule;
    int32_t m_lAtomIncrement;
    int32_t m_lTemplateIncrement;
    COsXml *m_posxml;
    COsFile *m_posfileLibrary;
    // Callback set of each atom of a template document (dispatch); null for every
    // other document, so that an atom carries no pointer of its own. Entry 0 starts
    // the block that holds all sets.
    OsXmlCallbackSet **m_ppCallbacks;
};

class COsXmlImpl
{
public:
    COsXmlImpl() = default;
    COsXmlImpl(const COsXmlImpl &) = delete;
    COsXmlImpl &operator=(const COsXmlImpl &) = delete;

    // os_cosxml.cpp
    EOSSTS DocumentLoad(const char *a_szDocument, int32_t a_lLength);
    void Unload();
    void Dump();
    void Release(); // everything the record holds, for the destructor

    // os_cosxml_nav.cpp
    EOSSTS NodeRoot();
    EOSSTS NodePush();
    EOSSTS NodePop();
    EOSSTS NodeNext();
    EOSSTS NodeChild();
    OsXmlAtom *NodeParent();
    OsXmlAtom *NodeGetOsXmlAtom();
    EOSSTS NodeGetName(char *a_szName, size_t a_sizetName);
    EOSSTS NodeGetData(char *a_szData, size_t a_sizetData);
    EOSSTS NodeGetProperty(const char *a_szProperty, char *a_szData, size_t a_sizetData);
    EOSSTS NodeGetDataPosition(int32_t *a_plOffset, int32_t *a_plLength);
    EOSSTS DeclarationGetProperty(const char *a_szProperty, char *a_szData, size_t a_sizetData);
    char *NodeNameInPlace();
    void NodeNameRestore();
    char *NodeDataInPlace();
    void NodeDataRestore();

    // os_cosxml_dispatch.cpp
    EOSSTS DispatchAddObject(const char *a_szObjectName, const char *a_szClassName, void *a_pvDispatchObj);
    EOSSTS DispatchLoad(const char *a_szTemplate, int32_t a_lLength, OSHMODULE a_hModule);
    EOSSTS Dispatch(void *a_pvUser);
    EOSSTS DispatchUnload();
    // Calls a_pfn with the current node's name and data terminated in place, and puts
    // the replaced bytes back afterwards: NodeNameInPlace, NodeDataInPlace, the call and
    // both restores in one step.
    EOSSTS CallInPlace(OsXmlCallbackFunction a_pfn, OsXmlCallback *a_posxmlcallback);

    OsXmlPod pod{};

private:
    // A zero byte put after a text of the copy by the in-place calls, and the byte it
    // replaced; offset -1 when none is pending.
    struct Placed
    {
        int32_t l = -1;
        char ch = 0;
    };
    Placed m_placedName;
    Placed m_placedData;

    char *Place(Placed &a_placed, const Placed &a_placedOther, int32_t a_lText, int32_t a_lLength);
    void Restore(Placed &a_placed);

    bool Loaded();
    OsXmlAtom *Current();
    bool Span(int32_t a_lOffset, int32_t a_lLength);
    EOSSTS CopyOut(int32_t a_lOffset, int32_t a_lLength, char *a_szBuffer, size_t a_sizetBuffer);
    void Abort();
    // Atoms written since each list was last cleared; those beyond are zero.
    int32_t m_lAtomsWritten = 0;
    int32_t m_lDeclarationWritten = 0;

    // The steps of a load.
    friend struct OsXmlLoader;
    EOSSTS CopyDocument(const char *a_szDocument, int32_t a_lLength);
    bool GrowAtoms(OsXmlAtom **a_pposxmlatom, int32_t *a_plAllocated, int32_t a_lInUse, int32_t a_lIncrement);
    void ReserveAtoms(int64_t a_llAtoms);
    void ClearAtoms();
    void ReleaseCallbacks();

    bool GrowObjects();
    COsXmlImpl *Template();
    EOSSTS FillCallbacks(COsXmlImpl *a_posxmlimplTemplate);
    EOSSTS FillCallbackSet(COsXmlImpl *a_posxmlimplTemplate, OsXmlCallbackSet *a_pset,
                           const OsXmlCallbackSet *a_psetParent);
    EOSSTS ResolveCallback(const char *a_szReference, void **a_ppvObject, OsXmlCallbackFunction *a_pfn);
    void *ResolveProcedure(const char *a_szName);
};

// The handle's calls start with this: a handle without its record reports and
// returns a_result.
#define XML_IMPL_OR(a_result)                                                        \
    do                                                                               \
    {                                                                                \
        if (!m_posxmlimpl)                                                           \
        {                                                                            \
            OS_REPORT(OS_LOG_FAULT, "xml>>> m_posxmlimpl is null...");               \
            return a_result;                                                         \
        }                                                                            \
    } while (0)

#endif
