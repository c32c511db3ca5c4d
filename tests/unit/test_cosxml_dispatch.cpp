#include "os_cosmem.h"
#include "os_cosxml.h"
#include "osplat.h"
#include "vrndispatchlib.h"
#include "vrnlog.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sstream>
#include <string>
#include <vector>

namespace
{

// What the callbacks report, as "callback element depth", and where to stop.
struct Trace : VrnDispatchTrace
{
    std::vector<std::string> vstrCalls;
    std::string strStopAt;
    EOSSTS eosstsStop = OS_STS_SUCCESS;
    // Of the last call: its object, its name argument, the callback's own address,
    // the element's data and its property "id" read through the cursor.
    void *pvObject = nullptr;
    void *pvNameArg = nullptr;
    void *pvSelf = nullptr;
    std::string strData;
    std::string strId;

    Trace() { pfnRecord = Record; }

    static EOSSTS Record(VrnDispatchTrace *a_ptrace, const char *a_szCallback, void *a_pvSelf,
                         OsXmlCallback *a_posxmlcallback)
    {
        Trace &trace = *static_cast<Trace *>(a_ptrace);
        trace.vstrCalls.push_back(std::string(a_szCallback) + " " + a_posxmlcallback->szName + " " +
                                  std::to_string(a_posxmlcallback->lDepth));
        trace.pvObject = a_posxmlcallback->pvObject;
        trace.pvNameArg = a_posxmlcallback->pvNameArg;
        trace.pvSelf = a_pvSelf;
        trace.strData = a_posxmlcallback->szData;
        char szId[32] = "";
        a_posxmlcallback->posxml->NodeGetProperty("id", szId, sizeof(szId));
        trace.strId = szId;
        return trace.strStopAt == a_szCallback ? trace.eosstsStop : OS_STS_SUCCESS;
    }
};

// A callback of this executable, for references by address.
EOSSTS Local(OsXmlCallback *a_posxmlcallback)
{
    Trace *ptrace = static_cast<Trace *>(a_posxmlcallback->pvUser);
    return ptrace->pfnRecord(ptrace, "Local", reinterpret_cast<void *>(&Local), a_posxmlcallback);
}

std::string Hex(const void *a_pv, bool a_bUpper = false)
{
    std::ostringstream ostr;
    ostr << (a_bUpper ? "0X" : "0x") << std::hex << reinterpret_cast<uintptr_t>(a_pv);
    return ostr.str();
}

std::string Hex(OsXmlCallbackFunction a_pfn, bool a_bUpper = false)
{
    return Hex(reinterpret_cast<const void *>(a_pfn), a_bUpper);
}

std::string Nested(int a_iLevels, const std::string &a_strProperties)
{
    std::string str;
    for (int ii = 0; ii < a_iLevels; ++ii)
        str += "<d" + std::to_string(ii) + a_strProperties + ">";
    for (int ii = a_iLevels - 1; ii >= 0; --ii)
        str += "</d" + std::to_string(ii) + ">";
    return str;
}

class DispatchTest : public ::testing::Test
{
protected:
    static OSHMODULE s_hmodule;

    static void SetUpTestSuite()
    {
        if (!s_hmodule)
            OsPlatResourceLoadLibrary(VRN_DISPATCHLIB, false, &s_hmodule);
    }

    void SetUp() override
    {
        ASSERT_NE(nullptr, s_hmodule) << "cannot load " << VRN_DISPATCHLIB;
    }

    COsMem m_osmem{OS_MEMTYPE_MALLOC, 1};
    vrntest::LogCapture m_log;
    COsXml m_osxml;
    int m_iObject = 0;
    Trace m_trace;

    void AddObject() { ASSERT_EQ(OS_STS_SUCCESS, m_osxml.DispatchAddObject("o", "X", &m_iObject)); }
    EOSSTS LoadTemplate(const std::string &a_str)
    {
        return m_osxml.DispatchLoad(a_str.data(), static_cast<int32_t>(a_str.size()), s_hmodule);
    }
    EOSSTS Run(const std::string &a_strData)
    {
        return m_osxml.LoadAndDispatch(a_strData.data(), static_cast<int32_t>(a_strData.size()), &m_trace);
    }
    std::string Current()
    {
        char sz[64] = "";
        m_osxml.NodeGetName(sz, sizeof(sz));
        return sz;
    }
};

OSHMODULE DispatchTest::s_hmodule = nullptr;

using Calls = std::vector<std::string>;

// Enter (parent first), the children, exit; a data element below a template tag
// without children goes to that tag's own unknown pair.
TEST_F(DispatchTest, CallbacksRunInDocumentOrder)
{
    AddObject();
    ASSERT_EQ(OS_STS_SUCCESS,
              LoadTemplate("<a enter='o.A' exit='o.B'><b enter='o.C' exit='o.D' unknown='o.E'></b></a>"));
    ASSERT_EQ(OS_STS_SUCCESS, Run("<a><b><z></z></b></a>"));
    EXPECT_EQ((Calls{"X_A a 0", "X_C b 1", "X_E z 2", "X_D b 1", "X_B a 0"}), m_trace.vstrCalls);
    EXPECT_EQ(&m_iObject, m_trace.pvObject);
    // The run leaves the data cursor where it found it; a second run repeats the first.
    EXPECT_EQ("a", Current());
    m_trace.vstrCalls.clear();
    ASSERT_EQ(OS_STS_SUCCESS, m_osxml.Dispatch(&m_trace));
    EXPECT_EQ(5u, m_trace.vstrCalls.size());
}

// Unknown and unordered elements, reported through the parent tag's set.
TEST_F(DispatchTest, UnknownAndUnorderedElements)
{
    static const struct
    {
        const char *szTemplate;
        const char *szData;
        Calls vstrCalls;
    } s_acase[] = {
        {"<p unknown='o.E' unordered='o.F'><x enter='o.A'></x><y enter='o.C'></y></p>", "<p><x></x><y></y></p>",
         {"X_A x 1", "X_C y 1"}},
        // Swapped: the element found after skipping is unordered, the other is not.
        {"<p unknown='o.E' unordered='o.F'><x enter='o.A'></x><y enter='o.C'></y></p>", "<p><y></y><x></x></p>",
         {"X_F y 1", "X_C y 1", "X_A x 1"}},
        // An unknown element: no enter, no exit, nothing for its children; the
        // element after it was then found out of order.
        {"<p unknown='o.E' unordered='o.F'><x enter='o.A' exit='o.B'></x><y enter='o.C'></y></p>",
         "<p><x></x><q exit='1'><x></x></q><y></y></p>", {"X_A x 1", "X_B x 1", "X_E q 1", "X_F y 1", "X_C y 1"}},
        // Unknown and unordered pairs are inherited from the parent tag.
        {"<p unknown='o.E'><x enter='o.A'><w enter='o.B'></w></x></p>", "<p><x><k></k></x></p>",
         {"X_A x 1", "X_E k 2"}},
        // A root that the template does not know.
        {"<p enter='o.A' unknown='o.E'></p>", "<r><p></p></r>", {"X_E r 0"}},
    };
    AddObject();
    for (const auto &c : s_acase)
    {
        SCOPED_TRACE(std::string(c.szTemplate) + " / " + c.szData);
        m_trace.vstrCalls.clear();
        ASSERT_EQ(OS_STS_SUCCESS, LoadTemplate(c.szTemplate));
        ASSERT_EQ(OS_STS_SUCCESS, Run(c.szData));
        EXPECT_EQ(c.vstrCalls, m_trace.vstrCalls);
    }
}

TEST_F(DispatchTest, NonZeroResultEndsTheRun)
{
    AddObject();
    ASSERT_EQ(OS_STS_SUCCESS, LoadTemplate("<a enter='o.A' exit='o.B'><b enter='o.C' exit='o.D'></b></a>"));
    m_trace.strStopAt = "X_C";
    m_trace.eosstsStop = OS_STS_TIMEOUT;
    EXPECT_EQ(OS_STS_TIMEOUT, Run("<a><b></b><b></b></a>"));
    EXPECT_EQ((Calls{"X_A a 0", "X_C b 1"}), m_trace.vstrCalls);
}

// While a callback runs, the cursor stands on its element, whose name and data are
// terminated in place; afterwards the document reads as before.
TEST_F(DispatchTest, CallbackSeesItsElement)
{
    AddObject();
    ASSERT_EQ(OS_STS_SUCCESS, LoadTemplate("<a><b enter='o.C'></b></a>"));
    ASSERT_EQ(OS_STS_SUCCESS, Run("<a><b id='7'>text</b><c></c></a>"));
    EXPECT_EQ((Calls{"X_C b 1"}), m_trace.vstrCalls);
    EXPECT_EQ("text", m_trace.strData);
    EXPECT_EQ("7", m_trace.strId);
    char sz[64] = "";
    ASSERT_EQ(OS_STS_SUCCESS, m_osxml.NodeGetData(sz, sizeof(sz)));
    EXPECT_STREQ("<b id='7'>text</b><c></c>", sz);
}

// References by address: object and function as "0x" and hexadecimal digits, in
// either case of the prefix.
TEST_F(DispatchTest, ReferencesByAddress)
{
    int iOther = 0;
    ASSERT_EQ(OS_STS_SUCCESS, LoadTemplate("<a enter='" + Hex(&iOther) + "." + Hex(&Local) + "' exit='" +
                                           Hex(&m_iObject, true) + "." + Hex(&Local, true) + "'></a>"));
    ASSERT_EQ(OS_STS_SUCCESS, Run("<a></a>"));
    EXPECT_EQ((Calls{"Local a 0", "Local a 0"}), m_trace.vstrCalls);
    EXPECT_EQ(&m_iObject, m_trace.pvObject);
}

// A template that cannot be resolved fails its load with one report.
TEST_F(DispatchTest, TemplateErrors)
{
    static const struct
    {
        bool bObject; // "o" of class X registered first
        const char *szTemplate;
        const char *szReport;
    } s_acase[] = {
        {false, "<a enter='obj.Start'></a>", "Must call DispatchAddObject first (null list)..."},
        {true, "<a enter='Start'></a>", "callback property must be 'object.function'..."},
        {true, "<a enter='0x0.Start'></a>", "object <0x0> evaluates to NULL "},
        {true, "<a><b exit='p.A'></b></a>",
         "could not find <p> in object list. Declare objects in DispatchAddObject() before calling DispatchLoad()"},
        {true, "<a enter='o.Missing'></a>", "callback function <X_Missing> evaluates to NULL"},
        // Malformed addresses are refused, not read up to where they stop.
        {true, "<a enter='0x12zz.0x10'></a>", "xml>>> not an address...<0x12zz>"},
        {true, "<a enter='0x.0x10'></a>", "xml>>> not an address...<0x>"},
        {true, "<a unknown='0x10.0x10 '></a>", "xml>>> not an address...<0x10 >"},
        {true, "<a enter='0x10.0x10000000000000000'></a>", "xml>>> not an address...<0x10000000000000000>"},
        {true, "<a enter='o.A'><b></a>", "DocumentLoad failed..."},
    };
    for (const auto &c : s_acase)
    {
        SCOPED_TRACE(c.szTemplate);
        vrntest::LogCapture log;
        COsXml osxml;
        if (c.bObject)
        {
            ASSERT_EQ(OS_STS_SUCCESS, osxml.DispatchAddObject("o", "X", &m_iObject));
        }
        EXPECT_EQ(OS_STS_FAILURE, osxml.DispatchLoad(c.szTemplate, s_hmodule));
        EXPECT_TRUE(log.Contains(c.szReport)) << log.Text();
    }
    EXPECT_EQ(OS_STS_FAILURE, m_osxml.DispatchLoad(nullptr, s_hmodule));
    EXPECT_TRUE(m_log.Contains("a_szTemplate is NULL..."));
}

// Object names match on the length of the reference's object part; the function
// name is the class, '_' and the reference's function part.
TEST_F(DispatchTest, ObjectsByNamePrefix)
{
    int iScanner = 0;
    ASSERT_EQ(OS_STS_SUCCESS, m_osxml.DispatchAddObject("scannerA", "CScanner", &iScanner));
    ASSERT_EQ(OS_STS_SUCCESS, m_osxml.DispatchAddObject("scanner", "X", &m_iObject));
    ASSERT_EQ(OS_STS_SUCCESS, LoadTemplate("<a enter='scanner.Start'></a>"));
    ASSERT_EQ(OS_STS_SUCCESS, Run("<a></a>"));
    EXPECT_EQ((Calls{"CScanner_Start a 0"}), m_trace.vstrCalls);
    EXPECT_EQ(&iScanner, m_trace.pvObject);
}

// The "user" value reaches every callback of its tag: an address, or a procedure
// found by its whole name; one that is not found leaves it null.
TEST_F(DispatchTest, UserArgument)
{
    static const struct
    {
        const char *szUser;
        bool bSelf;             // the callback's own address is expected
        uintptr_t ulExpected;   // otherwise this value
        const char *szReport;   // and this report
    } s_acase[] = {
        {"X_A", true, 0, nullptr},
        {"0x1234", false, 0x1234, nullptr},
        {"0x12g4", false, 0, "xml>>> not an address...<0x12g4>"},
        {"X_Nothing", false, 0, nullptr},
    };
    AddObject();
    for (const auto &c : s_acase)
    {
        SCOPED_TRACE(c.szUser);
        ASSERT_EQ(OS_STS_SUCCESS, LoadTemplate(std::string("<a enter='o.A' user='") + c.szUser +
                                               "'><b enter='o.A'></b></a>"));
        ASSERT_EQ(OS_STS_SUCCESS, Run("<a></a>"));
        EXPECT_EQ(c.bSelf ? m_trace.pvSelf : reinterpret_cast<void *>(c.ulExpected), m_trace.pvNameArg);
        if (c.szReport)
        {
            EXPECT_TRUE(m_log.Contains(c.szReport));
        }
        // Not inherited by the child.
        ASSERT_EQ(OS_STS_SUCCESS, Run("<a><b></b></a>"));
        EXPECT_EQ(nullptr, m_trace.pvNameArg);
    }
}

// The map holds 255 objects in its first 256 entries; the next one grows it.
TEST_F(DispatchTest, ObjectMapGrows)
{
    vrntest::LogCapture log(1);
    std::vector<std::string> vstrName;
    std::vector<int> viObject(300);
    for (int ii = 0; ii < 300; ++ii)
        vstrName.push_back("obj" + std::to_string(ii));
    for (int ii = 0; ii < 300; ++ii)
    {
        ASSERT_EQ(OS_STS_SUCCESS, m_osxml.DispatchAddObject(vstrName[ii].c_str(), "X", &viObject[ii]));
        if (ii == 254)
        {
            EXPECT_FALSE(log.Contains("xml>>> growing the dispatch object map"));
        }
    }
    std::vector<std::string> vstrMessages = log.Messages();
    EXPECT_EQ(1, std::count_if(vstrMessages.begin(), vstrMessages.end(), [](const std::string &a_str) {
                  return a_str.find("xml>>> growing the dispatch object map...256 -> 512") != std::string::npos;
              }));
    // Entries from before and after the growth are found.
    ASSERT_EQ(OS_STS_SUCCESS, LoadTemplate("<a enter='obj7.A'><b enter='obj299.C'></b></a>"));
    ASSERT_EQ(OS_STS_SUCCESS, Run("<a></a>"));
    EXPECT_EQ(&viObject[7], m_trace.pvObject);
    ASSERT_EQ(OS_STS_SUCCESS, Run("<a><b></b></a>"));
    EXPECT_EQ(&viObject[299], m_trace.pvObject);

    EXPECT_EQ(OS_STS_FAILURE, m_osxml.DispatchAddObject("n", "X", nullptr));
    EXPECT_TRUE(log.Contains("a_pvDispatchObj is null..."));
}

// Runs refused before a template, after a skip, without a loaded document.
TEST_F(DispatchTest, RunNeedsTemplateAndDocument)
{
    EXPECT_EQ(OS_STS_FAILURE, m_osxml.Dispatch(&m_trace));
    EXPECT_TRUE(m_log.Contains("Must call DispatchLoad first..."));

    AddObject();
    ASSERT_EQ(OS_STS_SUCCESS, LoadTemplate("<a enter='o.A'></a>"));
    vrntest::LogCapture log;
    m_osxml.SetSkip();
    EXPECT_EQ(OS_STS_FAILURE, m_osxml.Dispatch(&m_trace));
    EXPECT_TRUE(log.Contains("Must call DispatchLoad first..."));

    // A failed load leaves the state but no document.
    EXPECT_EQ(OS_STS_SUCCESS, Run("<a></a>"));
    EXPECT_EQ(OS_STS_FAILURE, Run("<a>"));
    EXPECT_EQ(OS_STS_FAILURE, m_osxml.Dispatch(&m_trace));
    EXPECT_TRUE(log.Contains("Must call COsXmlImpl::DocumentLoad first..."));
    EXPECT_EQ((Calls{"X_A a 0"}), m_trace.vstrCalls);

    // Unloading the template releases the objects too.
    EXPECT_EQ(OS_STS_SUCCESS, m_osxml.DispatchUnload());
    EXPECT_EQ(OS_STS_FAILURE, Run("<a></a>"));
    EXPECT_EQ(OS_STS_FAILURE, LoadTemplate("<a enter='o.A'></a>"));
    EXPECT_TRUE(log.Contains("Must call DispatchAddObject first (null list)..."));
}

// Each level of the document takes a level of the cursor's stack: a document nested
// deeper than it can follow ends the run with 2 and a report, the cursor back where
// it was, instead of running past the stack.
TEST_F(DispatchTest, DeepDocumentEndsTheRun)
{
    AddObject();
    ASSERT_EQ(OS_STS_SUCCESS, LoadTemplate(Nested(64, " enter='o.A'")));
    ASSERT_EQ(OS_STS_SUCCESS, Run(Nested(63, "")));
    EXPECT_EQ(63u, m_trace.vstrCalls.size());
    EXPECT_EQ("X_A d62 62", m_trace.vstrCalls.back());

    m_trace.vstrCalls.clear();
    EXPECT_EQ(OS_STS_NOFIT, Run(Nested(64, "")));
    EXPECT_TRUE(m_log.Contains("xml>>> document nested too deeply to dispatch...63"));
    EXPECT_EQ(63u, m_trace.vstrCalls.size());
    EXPECT_EQ("d0", Current());
    char sz[8];
    EXPECT_EQ(OS_STS_SUCCESS, m_osxml.NodeChild());
    EXPECT_EQ(OS_STS_SUCCESS, m_osxml.NodeGetName(sz, sizeof(sz)));
    EXPECT_STREQ("d1", sz);
}

} // namespace
