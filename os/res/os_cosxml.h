// A small XML reader: Load parses a strict subset of XML in one pass into a flat list
// of atoms (one per tag and one per property) that point into a private copy of the
// text; a cursor then walks that list as a tree.
#ifndef OS_COSXML_H
#define OS_COSXML_H

#include "os_cosglobal.h"

enum EOSXMLSTATE : uint32_t
{
    OS_XML_STATE_FREE = 1,   // no document
    OS_XML_STATE_LOADED = 2,
    OS_XML_STATE_SKIP = 3    // marked to be skipped; dispatch refuses it
};

enum EOSXMLTYPE : uint32_t
{
    OS_XML_TYPE_UNDEFINED = 0,
    OS_XML_TYPE_TAG = 1,
    OS_XML_TYPE_PROPERTY = 2,
    OS_XML_TYPE_TEXT = 3,
    OS_XML_TYPE_LAST = 4
};

// Depth of the node stack and of the parser's tag stack.
constexpr int32_t OS_XML_MAXDEPTH = 64;
// Default (and least) growth step of the lists.
constexpr int32_t OS_XML_INCREMENT = 256;

struct OsXmlCallbackSet;

// One parsed item. Names and data are offsets and lengths into the document.
struct OsXmlAtom
{
    EOSXMLTYPE eosxmltype;
    int32_t lDepth;  // 0 for a top-level tag; a property has its tag's depth
    int32_t lIndex;  // position in its list
    int32_t szName;  // offset of the name
    int32_t lName;
    int32_t szData;  // offset of a property's value or of a tag's content
    int32_t lData;   // negative while a CDATA section is being read
};

class COsXml;

// What a dispatch callback receives.
struct OsXmlCallback
{
    void *pvObject;
    COsXml *posxml;
    int32_t lDepth;
    const char *szName;
    const char *szData;
    void *pvNameArg;
    void *pvUser;
};

typedef EOSSTS (*OsXmlCallbackFunction)(OsXmlCallback *a_posxmlcallback);

// The callbacks of one template tag.
struct OsXmlCallbackSet
{
    void *pvObjectEnter;
    OsXmlCallbackFunction osxmlcallbackfunctionEnter;
    void *pvObjectExit;
    OsXmlCallbackFunction osxmlcallbackfunctionExit;
    void *pvObjectUnknown;
    OsXmlCallbackFunction osxmlcallbackfunctionUnknown;
    void *pvObjectUnordered;
    OsXmlCallbackFunction osxmlcallbackfunctionUnordered;
    void *pvNameArg;
};

// One registered dispatch object; a null pvDispatchObj marks a free entry.
struct OsXmlObject
{
    const char *szObjectName;
    const char *szClassName;
    void *pvDispatchObj;
};

class COsXmlImpl;

class COsXml
{
public:
    COsXml();
    ~COsXml();
    COsXml(const COsXml &) = delete;
    COsXml &operator=(const COsXml &) = delete;

    EOSSTS Load(const char *a_szDocument, int32_t a_lLength);
    EOSSTS Load(const char *a_szDocument);
    void Unload();
    EOSXMLSTATE GetState();
    void SetSkip();
    int32_t SetAtomIncrement(int32_t a_lIncrement);
    int32_t SetTemplateIncrement(int32_t a_lIncrement);
    void Dump();

    EOSSTS DeclarationGetProperty(const char *a_szProperty, char *a_szData, size_t a_sizetData);
    EOSSTS NodeRoot();
    EOSSTS NodePush();
    EOSSTS NodePop();
    EOSSTS NodeNext();
    EOSSTS NodeChild();
    EOSSTS NodeGetName(char *a_szName, size_t a_sizetName);
    EOSSTS NodeGetProperty(const char *a_szProperty, char *a_szData, size_t a_sizetData);
    EOSSTS NodeGetData(char *a_szData, size_t a_sizetData);
    EOSSTS NodeGetDataPosition(int32_t *a_plOffset, int32_t *a_plLength);

    // Dispatch: objects by name, a template of callbacks, runs of loaded documents.
    EOSSTS DispatchAddObject(const char *a_szObjectName, const char *a_szClassName, void *a_pvDispatchObj);
    EOSSTS DispatchLoad(const char *a_szTemplate, int32_t a_lLength, OSHMODULE a_hModule);
    EOSSTS DispatchLoad(const char *a_szTemplate, OSHMODULE a_hModule);
    // These two resolve callbacks in the module registered with the configuration.
    EOSSTS DispatchLoad(const char *a_szTemplate);
    EOSSTS DispatchLoad(const char *a_szTemplate, int32_t a_lLength);
    EOSSTS Dispatch(void *a_pvUser);
    EOSSTS LoadAndDispatch(const char *a_szDocument, int32_t a_lLength, void *a_pvUser);
    EOSSTS LoadAndDispatch(const char *a_szDocument, void *a_pvUser);
    EOSSTS DispatchUnload();

private:
    // The record reaches the template document's record through its handle.
    friend class COsXmlImpl;
    COsXmlImpl *m_posxmlimpl;
};

#endif
