/*
 * Tests COsXml, which copies a document into memory taken through COsMem and parses it into a flat
 * list of atoms (tags and their properties, each with a depth and a running index), with
 * declaration properties kept in a separate list. A cursor walks that list through NodeRoot,
 * NodeChild, NodeNext, NodePush and NodePop, and the getters copy names, data and properties into
 * caller buffers sized for text plus terminator. The fixture's COsMem counters let tests check
 * that copies and lists are reused and every block is released. Some tests drive COsXmlImpl
 * directly to inspect list growth and the in-place text calls. A failed load leaves nothing
 * reachable, and each later operation logs "Must call COsXmlImpl::Load first...".
 */
#include "os_cosmem.h"
#include "os_cosxml.h"
#include "os_cosxml_impl.h"
#include "vrnlog.h"

#include "vrnalloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace
{

// m_osmem is declared before m_osxml, so it is constructed first and destroyed last; without a
// COsMem the load's copy fails, as CopyFailsWithoutMemoryManager shows.
class XmlTest : public ::testing::Test
{
protected:
    COsMem m_osmem{OS_MEMTYPE_MALLOC, 1};
    COsXml m_osxml;

    EOSSTS Load(const std::string &a_str)
    {
        // The explicit length lets a case carry an embedded NUL, which the last syntax-error case
        // relies on.
        return m_osxml.Load(a_str.data(), static_cast<int32_t>(a_str.size()));
    }
    std::string Name()
    {
        // The "?" start makes a failed call show up as a wrong value as well as a failed
        // expectation.
        char sz[512] = "?";
        EXPECT_EQ(OS_STS_SUCCESS, m_osxml.NodeGetName(sz, sizeof(sz)));
        return sz;
    }
    std::string Data()
    {
        char sz[512] = "?";
        EXPECT_EQ(OS_STS_SUCCESS, m_osxml.NodeGetData(sz, sizeof(sz)));
        return sz;
    }
    uint32_t Allocations()
    {
        OsMemCounters osmemcounters{};
        m_osmem.GetCounters(&osmemcounters);
        // The list tests read ulAC as the number of allocations made so far and compare it before
        // and after a load.
        return osmemcounters.ulAC;
    }
};

// The atom list as Dump prints it, one "TYPE depth index name|data" entry per atom.
std::vector<std::string> DumpedAtoms(COsXml &a_osxml)
{
    // Dump prints several lines per atom. A line with the type prefix starts an entry, the lDepth
    // line adds depth and index, the name line adds the name, and the data line closes the entry
    // and stores it. An atom whose data line is absent is never stored.
    testing::internal::CaptureStdout();
    a_osxml.Dump();
    std::string strOut = testing::internal::GetCapturedStdout();

    std::vector<std::string> vstr;
    std::string strAtom;
    size_t sizetPos = 0;
    while (sizetPos < strOut.size())
    {
        size_t sizetEnd = strOut.find('\n', sizetPos);
        // The last line may lack a newline, so it is read up to the end of the output.
        if (sizetEnd == std::string::npos)
            sizetEnd = strOut.size();
        std::string strLine = strOut.substr(sizetPos, sizetEnd - sizetPos);
        sizetPos = sizetEnd + 1;
        auto Quoted = [&strLine]() {
            // Takes the text between the first and the last double quote on the line, so quotes
            // inside a name or value survive.
            size_t sizetOpen = strLine.find('"');
            return strLine.substr(sizetOpen + 1, strLine.rfind('"') - sizetOpen - 1);
        };
        // 23 is the length of "eosxmltype=OS_XML_TYPE_", which leaves only "TAG" or "PROPERTY".
        if (strLine.rfind("eosxmltype=OS_XML_TYPE_", 0) == 0)
            strAtom = strLine.substr(23);
        else if (strLine.rfind("lDepth=", 0) == 0)
        {
            // The -1 defaults stay in the entry if sscanf cannot match the line.
            long lDepth = -1, lIndex = -1;
            sscanf(strLine.c_str(), "lDepth=%ld lIndex=%ld", &lDepth, &lIndex);
            strAtom += " " + std::to_string(lDepth) + " " + std::to_string(lIndex);
        }
        else if (strLine.rfind("szName,lName=", 0) == 0)
            strAtom += " " + Quoted();
        else if (strLine.rfind("szData,lData=", 0) == 0)
            vstr.push_back(strAtom + "|" + Quoted());
    }
    return vstr;
}

} // namespace

// ---- Parse ----

TEST_F(XmlTest, ParsesTagsAndPropertiesIntoAtoms)
{
    // Each case pairs a document with its atoms as "TYPE depth index name|data". A tag's data is
    // the raw text between its open and close tags, nested markup included. Properties follow
    // their tag at the same depth, and indexes count every atom in the document.
    struct Case
    {
        const char *szDocument;
        // The cases pin down these rules: only the last CDATA section's content is kept, and text
        // outside it is dropped. A second space before a property stays in its name. A closing tag
        // is checked only for the opening name as a prefix. Entities are not decoded. Text between
        // top-level tags is ignored.
        std::vector<std::string> vstrAtoms;
    } acase[] = {
        {"<a x='1' y='2'>t</a>", {"TAG 0 0 a|t", "PROPERTY 0 1 x|1", "PROPERTY 0 2 y|2"}},
        {"<a><b>t</b></a>", {"TAG 0 0 a|<b>t</b>", "TAG 1 1 b|t"}},
        {"<a>x<![CDATA[<y>]]]>z</a>", {"TAG 0 0 a|<y>]"}},
        {"<a><![CDATA[1]]><![CDATA[22]]></a>", {"TAG 0 0 a|22"}},
        {"<a><![CDATA[]]></a>", {"TAG 0 0 a|"}},
        {"<a><![CDATA[</a>]]><b k='v'></b></a>", {"TAG 0 0 a|</a>", "TAG 1 1 b|", "PROPERTY 1 2 k|v"}},
        {"<a  x='1'></a>", {"TAG 0 0 a|", "PROPERTY 0 1  x|1"}},
        {"<a x='<b>'></a>", {"TAG 0 0 a|", "PROPERTY 0 1 x|<b>"}},
        {"<ab></abc>", {"TAG 0 0 ab|"}},
        {"<a x='1'></a y>", {"TAG 0 0 a|", "PROPERTY 0 1 x|1"}},
        {"<a>&amp;</a>", {"TAG 0 0 a|&amp;"}},
        {"<a\tb>t</a\tb>", {"TAG 0 0 a\tb|t"}},
        {"<?xml version='1.0'?>\n<r><?p='q'?><s></s></r>", {"TAG 0 0 r|<?p='q'?><s></s>", "TAG 1 1 s|"}},
        {"<a></a>trailing<b></b>", {"TAG 0 0 a|", "TAG 0 1 b|"}},
    };
    for (const Case &c : acase)
    {
        SCOPED_TRACE(c.szDocument);
        // The same object takes every case, so each load replaces the previous document.
        ASSERT_EQ(OS_STS_SUCCESS, m_osxml.Load(c.szDocument));
        EXPECT_EQ(OS_XML_STATE_LOADED, m_osxml.GetState());
        EXPECT_EQ(c.vstrAtoms, DumpedAtoms(m_osxml));
    }
}

TEST_F(XmlTest, SyntaxErrorsAbortWithTheirPosition)
{
    // In the reported pos values, offsets count from 0. For "<a x='1'/>", pos=<8> is the '/' where
    // '>' was expected. A leading space, a byte-order mark, an empty document, a self-closing tag
    // and a comment are all refused.
    struct Case
    {
        std::string strDocument;
        // For the embedded-NUL case, the message echoes the document only up to the NUL.
        const char *szMessage;
    } acase[] = {
        {" <a></a>", "XML abort...first char not <"},
        {"\xEF\xBB\xBF<a></a>", "XML abort...first char not <"},
        {"", "XML abort...first char not <"},
        {"<a x = '1'></a>", "XML abort...can't find ' after '=' in property (spaces after = not allowed). pos=<6>"},
        {"<a x=''></a>", "XML abort...can't find closing ' in property data.  pos=<6>"},
        {"<a x='1></a>", "XML abort...can't find closing ' in property data.  pos=<12>"},
        {"<a x></a>", "XML abort...can't find '=' in property. pos=<3>"},
        {"<a ='1'></a>", "XML abort...can't find '=' in property. pos=<3>"},
        {"<a x='1'/>", "XML abort...expected closing bracket '>'.  pos=<8>"},
        {"<a x='1'", "XML abort...expected closing bracket '>'.  pos=<8>"},
        {"<a/>", "XML abort...nesting problem in document."},
        {"<a><b></b>", "XML abort...nesting problem in document."},
        {"<a><![CDATA[x]]", "XML abort...nesting problem in document."},
        {"<a><!-- c --></a>", "XML abort...invalid CDATA section. pos=<12>"},
        {"<a><![CDATA", "XML abort...invalid CDATA section. pos=<4>"},
        {"<![CDATA[x]]><a></a>", "XML abort...invalid CDATA section. pos=<1>"},
        {"<a></a><![CDATA[x]]>", "XML abort...invalid CDATA section. pos=<8>"},
        {"<a></b>", "XML abort...tags out of synch (closing doesn't match opening) 1 5 7 <a></b>"},
        {"<abcdef></a>", "XML abort...tags out of synch (closing doesn't match opening) 1 10 12 <abcdef></a>"},
        {"</a>", "XML abort...more closing tags than opens. pos=<2>"},
        {"<a></a></a>", "XML abort...more closing tags than opens. pos=<9>"},
        {"<a></>", "XML abort...didn't find '>' in closing tag.  pos=<5>"},
        {"<a></a", "XML abort...didn't find '>' in closing tag.  pos=<5>"},
        {"<a", "XML abort...can't find ' ' or '>' in tag. pos=<1>"},
        {"<a></a><", "XML abort...can't find ' ' or '>' in tag. pos=<8>"},
        {"<>", "XML abort...can't find ' ' or '>' in tag. pos=<1>"},
        {"<?='1'?>", "XML abort...didn't find '=' in property name. pos=<2>"},
        {"<?x", "XML abort...didn't find '=' in property name. pos=<3>"},
        {"<?x=1?>", "XML abort...expected single quote. pos=<4>"},
        {"<?x=''?>", "XML abort...didn't find ending single quote in property. pos=<5>"},
        {"<?x='1'>", "XML abort...expected '?' character. pos=<7>"},
        {"<?x='1'?", "XML abort...expected '>'. pos=<8>"},
        {std::string("<a>\0</b>", 8), "XML abort...tags out of synch (closing doesn't match opening) 1 6 8 <a>"},
    };
    for (const Case &c : acase)
    {
        SCOPED_TRACE(c.strDocument);
        // A fresh capture per case lets the next check demand exactly one message, so a failing
        // load must log nothing beyond its abort line.
        vrntest::LogCapture logcapture;
        // Loading a good document first shows that the failing load also drops the previous one.
        ASSERT_EQ(OS_STS_SUCCESS, Load("<ok></ok>"));
        EXPECT_EQ(OS_STS_FAILURE, Load(c.strDocument));
        EXPECT_EQ(std::vector<std::string>{c.szMessage}, logcapture.Messages());
        // Nothing of either document stays reachable; the state field is kept.
        EXPECT_EQ(OS_STS_FAILURE, m_osxml.NodeRoot());
        // NodeRoot's refusal is logged after Messages() was compared, so it does not upset that
        // comparison.
        EXPECT_TRUE(logcapture.Contains("Must call COsXmlImpl::Load first..."));
        EXPECT_EQ(OS_XML_STATE_LOADED, m_osxml.GetState());
    }
}

TEST_F(XmlTest, NestsSixtyFourLevelsAndRefusesMore)
{
    // Builds t0 through t63, 64 levels in all, with "deep" as the innermost data.
    std::string strOpen, strClose;
    for (int ii = 0; ii < 64; ++ii)
    {
        strOpen += "<t" + std::to_string(ii) + ">";
        strClose = "</t" + std::to_string(ii) + ">" + strClose;
    }
    ASSERT_EQ(OS_STS_SUCCESS, Load(strOpen + "deep" + strClose));
    // 63 steps down from the root t0 reach t63.
    for (int ii = 1; ii < 64; ++ii)
        ASSERT_EQ(OS_STS_SUCCESS, m_osxml.NodeChild());
    EXPECT_EQ("t63", Name());
    EXPECT_EQ("deep", Data());
    EXPECT_EQ(OS_STS_NOMORE, m_osxml.NodeChild());

    vrntest::LogCapture logcapture;
    // A 65th level, <x>, is refused. The reported pos is strOpen.size() + 1, the offset of 'x'
    // just after its '<'.
    std::string strDeeper = strOpen + "<x>";
    EXPECT_EQ(OS_STS_FAILURE, Load(strDeeper + "</x>" + strClose));
    EXPECT_TRUE(logcapture.Contains("XML abort...exceeded max tag depth. pos=<" +
                                    std::to_string(strOpen.size() + 1) + ">"));
}

TEST_F(XmlTest, ListsGrowPastTheirStepAndCopiesAreReused)
{
    // 300 children, each with a property, plus the root make 601 atoms, more than the starting
    // step of 256 that SetAtomIncrement reports in StateFollowsLoadUnloadAndSkip.
    std::string strDocument = "<r>";
    for (int ii = 0; ii < 300; ++ii)
        strDocument += "<c n='" + std::to_string(ii) + "'></c>";
    strDocument += "</r>";
    ASSERT_EQ(OS_STS_SUCCESS, Load(strDocument));
    ASSERT_EQ(OS_STS_SUCCESS, m_osxml.NodeChild());
    // NodeChild already stands on the first child, so counting starts at 1 and stops when NodeNext
    // returns NOMORE.
    int iChildren = 1;
    while (m_osxml.NodeNext() == OS_STS_SUCCESS)
        ++iChildren;
    EXPECT_EQ(300, iChildren);
    char sz[8];
    // A NodeNext that returns NOMORE leaves the cursor on the last child, so n reads "299".
    EXPECT_EQ(OS_STS_SUCCESS, m_osxml.NodeGetProperty("n", sz, sizeof(sz)));
    EXPECT_STREQ("299", sz);

    // A shorter document reuses the copy and the list; a longer one gets a new copy.
    uint32_t ulBefore = Allocations();
    ASSERT_EQ(OS_STS_SUCCESS, Load("<a>short</a>"));
    // No new block: the shorter text fits the old copy, and the atoms fit the old list.
    EXPECT_EQ(ulBefore, Allocations());
    // The same atoms with 300 extra trailing characters need a new copy but no new list, hence
    // exactly one more allocation.
    ASSERT_EQ(OS_STS_SUCCESS, Load(strDocument + std::string(300, ' ')));
    EXPECT_EQ(ulBefore + 1, Allocations());
    // Each load puts the cursor back on the first top-level tag.
    EXPECT_EQ("r", Name());
}

// Through loads of every kind the lists keep their promises: the step is the least
// growth, a long document sizes the list once, and every atom beyond those in use is
// zero.
TEST_F(XmlTest, ListsGrowGeometricallyAndStayZeroBeyondUse)
{
    // The record is used without COsXml, so its step is set by hand. With 1024, the first small
    // load allocates exactly 1024 atoms.
    COsXmlImpl osxmlimpl;
    osxmlimpl.pod.m_lAtomIncrement = 1024;
    auto beyondUseIsZero = [&]() {
        const OsXmlPod &pod = osxmlimpl.pod;
        const OsXmlAtom atomZero{};
        // The loop runs from the first unused entry through the entry at the allocated count
        // itself, for both lists.
        for (int32_t ll = pod.m_lAtomsInUse; ll <= pod.m_lAllocatedAtoms; ++ll)
            if (memcmp(&pod.m_posxmlatom[ll], &atomZero, sizeof(atomZero)) != 0)
                return false;
        for (int32_t ll = pod.m_lDeclarationInUse; ll <= pod.m_lAllocatedDeclaration; ++ll)
            if (memcmp(&pod.m_posxmlatomDeclaration[ll], &atomZero, sizeof(atomZero)) != 0)
                return false;
        return true;
    };
    auto load = [&](const std::string &a_str) {
        return osxmlimpl.DocumentLoad(a_str.data(), static_cast<int32_t>(a_str.size()));
    };
    // Nine declaration properties, one root and 1500 children with a property each give 9
    // declaration atoms and 1 + 1500 * 2 = 3001 atoms.
    std::string strBig = "<?a='1' b='2' c='3' d='4' e='5' f='6' g='7' h='8' i='9'?><r>";
    for (int ii = 0; ii < 1500; ++ii)
        strBig += "<c n='" + std::to_string(ii) + "'></c>";
    strBig += "</r>";

    ASSERT_EQ(OS_STS_SUCCESS, load("<a x='1'></a>"));
    EXPECT_EQ(1024, osxmlimpl.pod.m_lAllocatedAtoms);
    OsMemCounters osmemcountersBefore{}, osmemcountersAfter{};
    m_osmem.GetCounters(&osmemcountersBefore);
    ASSERT_EQ(OS_STS_SUCCESS, load(strBig));
    m_osmem.GetCounters(&osmemcountersAfter);
    EXPECT_EQ(3001, osxmlimpl.pod.m_lAtomsInUse);
    // The bounds of 3001 to 3100 show that the list was sized to the document in one step rather
    // than grown 1024 at a time.
    EXPECT_GE(osxmlimpl.pod.m_lAllocatedAtoms, 3001);
    EXPECT_LE(osxmlimpl.pod.m_lAllocatedAtoms, 3100);
    // The copy, the atom list once, the declaration list in two steps (8, then 16).
    EXPECT_EQ(osmemcountersBefore.ulAC + 4, osmemcountersAfter.ulAC);
    EXPECT_EQ(16, osxmlimpl.pod.m_lAllocatedDeclaration);
    // The index stored in an atom equals its position in the list.
    EXPECT_EQ(3000, osxmlimpl.pod.m_posxmlatom[3000].lIndex);
    EXPECT_TRUE(beyondUseIsZero());

    {
        vrntest::LogCapture logcapture;
        // These are a valid document, a failing one with a declaration and mismatched tags, and a
        // declaration-only one. Each follows the big document, which leaves used entries that must
        // be cleared, and then follows an Unload. Return values are ignored because some of these
        // loads fail.
        for (const char *szDocument : {"<a y='2'><b>t</b></a>", "<?q='1'?><a z='3'><b></c>", "<?xml v='1'?>"})
        {
            SCOPED_TRACE(szDocument);
            load(strBig);
            load(szDocument);
            EXPECT_TRUE(beyondUseIsZero());
            osxmlimpl.Unload();
            load(szDocument);
            EXPECT_TRUE(beyondUseIsZero());
        }
    }
    ASSERT_EQ(OS_STS_SUCCESS, load("<a y='2'><b>t</b></a>"));
    // Root, property and child make 3 atoms, and the child's depth is 1.
    EXPECT_EQ(3, osxmlimpl.pod.m_lAtomsInUse);
    EXPECT_EQ(OS_XML_TYPE_PROPERTY, osxmlimpl.pod.m_posxmlatom[1].eosxmltype);
    EXPECT_EQ(1, osxmlimpl.pod.m_posxmlatom[2].lDepth);
    // The list keeps the size the big document gave it, so later loads never shrink it.
    EXPECT_GE(osxmlimpl.pod.m_lAllocatedAtoms, 3001);
    // Returns the blocks that the direct DocumentLoad calls took, before the record goes out of
    // scope.
    osxmlimpl.Release();
}

TEST_F(XmlTest, ReleasesEveryBlockItTook)
{
    OsMemCounters osmemcountersBefore{}, osmemcountersAfter{};
    m_osmem.GetCounters(&osmemcountersBefore);
    {
        // Captures the abort report of the mismatched document.
        vrntest::LogCapture logcapture;
        COsXml osxml;
        osxml.Load("<?a='1'?><a><b x='1'></b></a>");
        osxml.Load("<a></b>");
        osxml.Load("<?a='1'?><a></a>");
        osxml.Unload();
        osxml.Load("<a><b></b></a>");
    }
    m_osmem.GetCounters(&osmemcountersAfter);
    // With equal ulCC and ulCB counters, good loads, a failed load, declaration loads and an
    // Unload together leave no block behind once the object is destroyed.
    EXPECT_EQ(osmemcountersBefore.ulCC, osmemcountersAfter.ulCC);
    EXPECT_EQ(osmemcountersBefore.ulCB, osmemcountersAfter.ulCB);
}

TEST(COsXml, CopyFailsWithoutMemoryManager)
{
    vrntest::LogCapture logcapture;
    // No fixture here, so no COsMem exists. The copy fails with NOFIT, and the state stays FREE,
    // unlike after a failed parse.
    COsXml osxml;
    EXPECT_EQ(OS_STS_NOFIT, osxml.Load("<a></a>"));
    EXPECT_TRUE(logcapture.Contains("OsMemAlloc failed..."));
    EXPECT_EQ(OS_STS_FAILURE, osxml.NodeRoot());
    EXPECT_EQ(OS_XML_STATE_FREE, osxml.GetState());
}

TEST_F(XmlTest, RefusesNullAndNegativeArguments)
{
    vrntest::LogCapture logcapture;
    // A null document is refused with or without a length, and so is a negative length.
    EXPECT_EQ(OS_STS_BADARG, m_osxml.Load(nullptr));
    EXPECT_EQ(OS_STS_BADARG, m_osxml.Load(nullptr, 3));
    EXPECT_EQ(OS_STS_BADARG, m_osxml.Load("<a></a>", -1));
    EXPECT_TRUE(logcapture.Contains("a_szDocument is NULL..."));
    ASSERT_EQ(OS_STS_SUCCESS, Load("<a x='1'></a>"));
    char sz[4];
    EXPECT_EQ(OS_STS_BADARG, m_osxml.NodeGetName(nullptr, 4));
    EXPECT_EQ(OS_STS_BADARG, m_osxml.NodeGetProperty(nullptr, sz, sizeof(sz)));
    EXPECT_EQ(OS_STS_BADARG, m_osxml.DeclarationGetProperty("x", nullptr, 4));
}

// ---- State ----

TEST_F(XmlTest, StateFollowsLoadUnloadAndSkip)
{
    EXPECT_EQ(OS_XML_STATE_FREE, m_osxml.GetState());
    {
        vrntest::LogCapture logcapture;
        // From FREE, SetSkip is silent. From LOADED, it warns but still switches to SKIP.
        m_osxml.SetSkip();
        EXPECT_TRUE(logcapture.Messages().empty());
        EXPECT_EQ(OS_XML_STATE_SKIP, m_osxml.GetState());
    }
    ASSERT_EQ(OS_STS_SUCCESS, Load("<a></a>"));
    EXPECT_EQ(OS_XML_STATE_LOADED, m_osxml.GetState());
    {
        vrntest::LogCapture logcapture;
        m_osxml.SetSkip();
        EXPECT_TRUE(logcapture.Contains("Setting to skip something that wasn't free..."));
        EXPECT_EQ(OS_XML_STATE_SKIP, m_osxml.GetState());
    }
    m_osxml.Unload();
    EXPECT_EQ(OS_XML_STATE_FREE, m_osxml.GetState());
    vrntest::LogCapture logcapture;
    EXPECT_EQ(OS_STS_FAILURE, m_osxml.NodeChild());
    EXPECT_TRUE(logcapture.Contains("Must call COsXmlImpl::Load first..."));

    // Each setter returns the value it held before. Starting from 256, the call with 255 is not
    // stored (1024 then returns 256), and 0 is not stored for the template step (512 is returned
    // twice).
    EXPECT_EQ(256, m_osxml.SetAtomIncrement(255));
    EXPECT_EQ(256, m_osxml.SetAtomIncrement(1024));
    EXPECT_EQ(1024, m_osxml.SetAtomIncrement(256));
    EXPECT_EQ(256, m_osxml.SetTemplateIncrement(512));
    EXPECT_EQ(512, m_osxml.SetTemplateIncrement(0));
    EXPECT_EQ(512, m_osxml.SetTemplateIncrement(0));
}

TEST(COsXml, MissingRecordIsReportedByEveryOperation)
{
    vrntest::LogCapture logcapture;
    // Failing nothrow new during construction leaves the object without its record. Every call
    // then fails or returns 0, and buffers stay untouched.
    vrntest::SetFailNothrowNew(true);
    COsXml osxml;
    vrntest::SetFailNothrowNew(false);
    char sz[8] = "keep";
    int32_t lOffset = 0;
    EXPECT_EQ(OS_STS_FAILURE, osxml.Load("<a></a>"));
    EXPECT_EQ(OS_STS_FAILURE, osxml.NodeRoot());
    EXPECT_EQ(OS_STS_FAILURE, osxml.NodeNext());
    EXPECT_EQ(OS_STS_FAILURE, osxml.NodeGetName(sz, sizeof(sz)));
    EXPECT_EQ(OS_STS_FAILURE, osxml.DeclarationGetProperty("a", sz, sizeof(sz)));
    EXPECT_EQ(OS_STS_FAILURE, osxml.NodeGetDataPosition(&lOffset, nullptr));
    EXPECT_EQ(0, osxml.GetState());
    EXPECT_EQ(0, osxml.SetAtomIncrement(512));
    osxml.SetSkip();
    osxml.Unload();
    EXPECT_STREQ("keep", sz);
    EXPECT_TRUE(logcapture.Contains("xml>>> m_posxmlimpl is null..."));
}

// ---- Navigation ----

TEST_F(XmlTest, WalksChildrenAndSiblings)
{
    // The offset of b's data counts from 0: "<r><a>1</a><b x='7'>" is 20 characters, so "2" is at
    // 20 with length 1.
    ASSERT_EQ(OS_STS_SUCCESS, Load("<r><a>1</a><b x='7'>2</b></r>"));
    EXPECT_EQ("r", Name());
    ASSERT_EQ(OS_STS_SUCCESS, m_osxml.NodeChild());
    EXPECT_EQ("a", Name());
    EXPECT_EQ("1", Data());
    ASSERT_EQ(OS_STS_SUCCESS, m_osxml.NodeNext());
    char sz[8];
    EXPECT_EQ(OS_STS_SUCCESS, m_osxml.NodeGetProperty("x", sz, sizeof(sz)));
    EXPECT_STREQ("7", sz);
    EXPECT_EQ(OS_STS_NOMORE, m_osxml.NodeNext());
    // The refused NodeNext did not move the cursor.
    EXPECT_EQ("b", Name());
    EXPECT_EQ(OS_STS_NOMORE, m_osxml.NodeChild()); // properties only
    int32_t lOffset = -1, lLength = -1;
    EXPECT_EQ(OS_STS_SUCCESS, m_osxml.NodeGetDataPosition(&lOffset, &lLength));
    EXPECT_EQ(20, lOffset);
    EXPECT_EQ(1, lLength);

    // Push before descending, pop to come back; the root level never pops.
    ASSERT_EQ(OS_STS_SUCCESS, m_osxml.NodeRoot());
    ASSERT_EQ(OS_STS_SUCCESS, m_osxml.NodePush());
    ASSERT_EQ(OS_STS_SUCCESS, m_osxml.NodeChild());
    ASSERT_EQ(OS_STS_SUCCESS, m_osxml.NodeNext());
    // Popping returns to r, where the push was made, even after two moves.
    ASSERT_EQ(OS_STS_SUCCESS, m_osxml.NodePop());
    EXPECT_EQ("r", Name());
    // The stack is empty here, yet the pop still succeeds and the cursor stays on r.
    ASSERT_EQ(OS_STS_SUCCESS, m_osxml.NodePop());
    EXPECT_EQ("r", Name());
    EXPECT_EQ(OS_STS_NOMORE, m_osxml.NodeNext()); // last top-level tag
}

TEST_F(XmlTest, NextPassesOverWholeSubtrees)
{
    // NodeNext steps from a to d without entering a's subtree, since b and c are deeper.
    ASSERT_EQ(OS_STS_SUCCESS, Load("<a p='1'><b><c></c></b></a><d></d><e q='2'><f></f></e>"));
    std::vector<std::string> vstr;
    do
        vstr.push_back(Name());
    while (m_osxml.NodeNext() == OS_STS_SUCCESS);
    EXPECT_EQ((std::vector<std::string>{"a", "d", "e"}), vstr);
    ASSERT_EQ(OS_STS_SUCCESS, m_osxml.NodeChild());
    EXPECT_EQ("f", Name());
    EXPECT_EQ(OS_STS_NOMORE, m_osxml.NodeNext()); // the end of the list

    // b is the last child of a: the next atom of its depth or above is d, shallower.
    ASSERT_EQ(OS_STS_SUCCESS, m_osxml.NodeRoot());
    ASSERT_EQ(OS_STS_SUCCESS, m_osxml.NodeChild());
    EXPECT_EQ("b", Name());
    EXPECT_EQ(OS_STS_NOMORE, m_osxml.NodeNext());
    // A NOMORE result leaves the cursor on b.
    EXPECT_EQ("b", Name());
}

TEST_F(XmlTest, BuffersMustHoldTextAndTerminator)
{
    ASSERT_EQ(OS_STS_SUCCESS, Load("<name xy='value'>data</name>"));
    char sz[16];
    memcpy(sz, "untouched", 10);
    // "name" needs 5 bytes with its terminator. With 4, the call fails with NOFIT and writes
    // nothing.
    EXPECT_EQ(OS_STS_NOFIT, m_osxml.NodeGetName(sz, 4));
    EXPECT_STREQ("untouched", sz);
    EXPECT_EQ(OS_STS_SUCCESS, m_osxml.NodeGetName(sz, 5));
    EXPECT_STREQ("name", sz);
    EXPECT_EQ(OS_STS_NOFIT, m_osxml.NodeGetData(sz, 4));
    EXPECT_EQ(OS_STS_SUCCESS, m_osxml.NodeGetData(sz, 5));
    EXPECT_STREQ("data", sz);

    // A stored name matches as a prefix of the asked one, never the other way round.
    struct Case
    {
        const char *szProperty;
        size_t sizetBuffer;
        EOSSTS eossts;
        const char *szResult;
    } acase[] = {
        {"xy", sizeof(sz), OS_STS_SUCCESS, "value"},
        {"xyz", sizeof(sz), OS_STS_SUCCESS, "value"},
        {"x", sizeof(sz), OS_STS_FAILURE, "untouched"},
        {"absent", sizeof(sz), OS_STS_FAILURE, "untouched"},
        {"xy", 5, OS_STS_NOFIT, ""},
        {"xy", 6, OS_STS_SUCCESS, "value"},
    };
    // A property that is not found leaves the buffer untouched, but one that does not fit empties
    // it. "value" needs 6 bytes.
    for (const Case &c : acase)
    {
        SCOPED_TRACE(c.szProperty);
        memcpy(sz, "untouched", 10);
        EXPECT_EQ(c.eossts, m_osxml.NodeGetProperty(c.szProperty, sz, c.sizetBuffer));
        EXPECT_STREQ(c.szResult, sz);
    }
}

TEST_F(XmlTest, PropertiesBelongToTheCurrentTagOnly)
{
    ASSERT_EQ(OS_STS_SUCCESS, Load("<r><a></a><b x='1'></b></r>"));
    char sz[8] = "keep";
    // The root has no property x, and its children's properties are not seen from it.
    EXPECT_EQ(OS_STS_FAILURE, m_osxml.NodeGetProperty("x", sz, sizeof(sz)));
    ASSERT_EQ(OS_STS_SUCCESS, m_osxml.NodeChild());
    // The first child a has none either; b's property is reached only on b.
    EXPECT_EQ(OS_STS_FAILURE, m_osxml.NodeGetProperty("x", sz, sizeof(sz)));
    EXPECT_STREQ("keep", sz);
}

TEST_F(XmlTest, DeclarationPropertiesAreReadWithTheDocument)
{
    ASSERT_EQ(OS_STS_SUCCESS, Load("<?xml version='1.0' encoding='cp1252'?>\r\n<a>&lt;</a>"));
    char sz[16] = "x";
    // The declaration's first name runs from "<?" to '=', so it is "xml version".
    EXPECT_EQ(OS_STS_SUCCESS, m_osxml.DeclarationGetProperty("xml version", sz, sizeof(sz)));
    EXPECT_STREQ("1.0", sz);
    EXPECT_EQ(OS_STS_SUCCESS, m_osxml.DeclarationGetProperty("encoding", sz, sizeof(sz)));
    EXPECT_STREQ("cp1252", sz);
    EXPECT_EQ(OS_STS_NOFIT, m_osxml.DeclarationGetProperty("encoding", sz, 6));
    EXPECT_STREQ("", sz);
    sz[0] = 'x';
    sz[1] = 0;
    // The stored "xml version" is not a prefix of "xml", so this fails. Unlike a node property,
    // the declaration lookup empties the buffer on failure.
    EXPECT_EQ(OS_STS_FAILURE, m_osxml.DeclarationGetProperty("xml", sz, sizeof(sz)));
    EXPECT_STREQ("", sz);
    // Entities in data stay undecoded.
    EXPECT_EQ("&lt;", Data());

    // A document without declarations, in an object that never had any.
    COsXml osxml;
    ASSERT_EQ(OS_STS_SUCCESS, osxml.Load("<a></a>"));
    sz[0] = 'x';
    sz[1] = 0;
    // An object that never loaded a declaration answers NOMORE and still empties the buffer.
    EXPECT_EQ(OS_STS_NOMORE, osxml.DeclarationGetProperty("xml version", sz, sizeof(sz)));
    EXPECT_STREQ("", sz);
}

TEST_F(XmlTest, DeclarationOnlyDocumentHasNoNodes)
{
    vrntest::LogCapture logcapture;
    // The load succeeds and the state becomes LOADED, yet no atom exists, so reads behave as if
    // nothing had been loaded.
    ASSERT_EQ(OS_STS_SUCCESS, Load("<?xml version='1.0'?>"));
    EXPECT_EQ(OS_XML_STATE_LOADED, m_osxml.GetState());
    EXPECT_TRUE(DumpedAtoms(m_osxml).empty());
    char sz[8] = "x";
    EXPECT_EQ(OS_STS_FAILURE, m_osxml.DeclarationGetProperty("xml version", sz, sizeof(sz)));
    EXPECT_EQ(OS_STS_FAILURE, m_osxml.NodeChild());
    EXPECT_TRUE(logcapture.Contains("Must call COsXmlImpl::Load first..."));
}

TEST_F(XmlTest, EveryOperationRefusesAfterFailedLoad)
{
    ASSERT_EQ(OS_STS_SUCCESS, Load("<a x='1'><b></b></a>"));
    // Pushing and moving before the failed load shows that no stack or cursor position survives
    // it.
    ASSERT_EQ(OS_STS_SUCCESS, m_osxml.NodePush());
    ASSERT_EQ(OS_STS_SUCCESS, m_osxml.NodeChild());
    ASSERT_EQ(OS_STS_FAILURE, Load("<a>"));

    char sz[8];
    int32_t lOffset = 0;
    struct Case
    {
        const char *szOperation;
        std::function<EOSSTS()> fn;
    } acase[] = {
        {"NodeRoot", [&] { return m_osxml.NodeRoot(); }},
        {"NodePush", [&] { return m_osxml.NodePush(); }},
        {"NodePop", [&] { return m_osxml.NodePop(); }},
        {"NodeNext", [&] { return m_osxml.NodeNext(); }},
        {"NodeChild", [&] { return m_osxml.NodeChild(); }},
        {"NodeGetName", [&] { return m_osxml.NodeGetName(sz, sizeof(sz)); }},
        {"NodeGetData", [&] { return m_osxml.NodeGetData(sz, sizeof(sz)); }},
        {"NodeGetProperty", [&] { return m_osxml.NodeGetProperty("x", sz, sizeof(sz)); }},
        {"NodeGetDataPosition", [&] { return m_osxml.NodeGetDataPosition(&lOffset, nullptr); }},
        {"DeclarationGetProperty", [&] { return m_osxml.DeclarationGetProperty("x", sz, sizeof(sz)); }},
    };
    for (const Case &c : acase)
    {
        SCOPED_TRACE(c.szOperation);
        vrntest::LogCapture logcapture;
        EXPECT_EQ(OS_STS_FAILURE, c.fn());
        // Each refusal logs exactly one message.
        EXPECT_EQ(std::vector<std::string>{"Must call COsXmlImpl::Load first..."}, logcapture.Messages());
    }
}

TEST_F(XmlTest, NodeStackHoldsSixtyFourLevels)
{
    ASSERT_EQ(OS_STS_SUCCESS, Load("<a><b></b></a>"));
    vrntest::LogCapture logcapture;
    // 63 pushes fit silently. The 64th is refused with NOFIT, and the report names 63.
    for (int ii = 0; ii < 63; ++ii)
        ASSERT_EQ(OS_STS_SUCCESS, m_osxml.NodePush());
    EXPECT_TRUE(logcapture.Messages().empty());
    EXPECT_EQ(OS_STS_NOFIT, m_osxml.NodePush());
    EXPECT_TRUE(logcapture.Contains("pod.m_lCurrentNode is in trouble...63"));
    // The stack stays usable after the refusal.
    ASSERT_EQ(OS_STS_SUCCESS, m_osxml.NodeChild());
    EXPECT_EQ("b", Name());
    for (int ii = 0; ii < 63; ++ii)
        ASSERT_EQ(OS_STS_SUCCESS, m_osxml.NodePop());
    EXPECT_EQ("a", Name());
}

// The dispatcher's in-place calls, on the record itself.
TEST_F(XmlTest, InPlaceTextIsRestored)
{
    COsXmlImpl osxmlimpl;
    // The record is used without COsXml, so it gets its step by hand.
    osxmlimpl.pod.m_lAtomIncrement = OS_XML_INCREMENT;
    const char szDocument[] = "<r><a x='1'>one</a><b>two</b></r>";
    ASSERT_EQ(OS_STS_SUCCESS, osxmlimpl.DocumentLoad(szDocument, sizeof(szDocument) - 1));
    char szBefore[64], szAfter[64];
    ASSERT_EQ(OS_STS_SUCCESS, osxmlimpl.NodeGetData(szBefore, sizeof(szBefore)));
    // The root has no parent.
    EXPECT_EQ(nullptr, osxmlimpl.NodeParent());

    ASSERT_EQ(OS_STS_SUCCESS, osxmlimpl.NodePush());
    ASSERT_EQ(OS_STS_SUCCESS, osxmlimpl.NodeChild());
    EXPECT_STREQ("a", osxmlimpl.NodeNameInPlace());
    // The in-place calls end the name and data inside the copy itself.
    EXPECT_STREQ("one", osxmlimpl.NodeDataInPlace());
    // A child's parent is the first atom, the root.
    EXPECT_EQ(osxmlimpl.pod.m_posxmlatom, osxmlimpl.NodeParent());
    // Each in-place call is restored before the cursor moves. The root's data read at the end must
    // match the read taken before, which shows the copy was put back.
    osxmlimpl.NodeNameRestore();
    osxmlimpl.NodeDataRestore();
    ASSERT_EQ(OS_STS_SUCCESS, osxmlimpl.NodeNext());
    EXPECT_STREQ("two", osxmlimpl.NodeDataInPlace());
    osxmlimpl.NodeDataRestore();
    ASSERT_EQ(OS_STS_SUCCESS, osxmlimpl.NodePop());
    ASSERT_EQ(OS_STS_SUCCESS, osxmlimpl.NodeGetData(szAfter, sizeof(szAfter)));
    EXPECT_STREQ(szBefore, szAfter);
    EXPECT_STREQ("<a x='1'>one</a><b>two</b>", szAfter);
    // After the pop, the current atom is again the first one.
    EXPECT_EQ(osxmlimpl.pod.m_posxmlatom, osxmlimpl.NodeGetOsXmlAtom());
    osxmlimpl.Release();
}
