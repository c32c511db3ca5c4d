/*
 * These tests exercise COsFile's library handling: loading a library or attaching to one already
 * in the process, finding its exports by kind, releasing it, and the free function
 * OsFileLibraryExists. The fixture loads the test library in SetUp, and Find looks names up
 * through the handle the object holds. Call invokes whatever was found with a null argument, so
 * each case checks both that a name resolved and which definition it resolved to. The report
 * checks use vrntest::ExpectReports, giving for each case the expected result and the expected
 * message, or none.
 */
#include "os_cosfile.h"
#include "osplat.h"
#include "vrnlog.h"
#include "vrnreport.h"
#include "vrntest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

struct SimCallback;
// Every export found is called through this one pointer type by Call, whatever kind it was looked
// up as.
typedef EOSSTS (*SIMCALLBACKPROC)(SimCallback *);

namespace
{

// The test library in the layer's form, without its extension.
std::string TestLibrary()
{
#if defined(_WIN32)
    return "vrntestlib"; // beside the executable, where Windows looks first
#else
    // Forward slashes from VRN_TESTLIB_DIR become backslashes, the layer's separator; the tracing
    // test matches this same string in the log.
    std::string str = std::string(VRN_TESTLIB_DIR) + "/vrntestlib";
    for (char &ch : str)
        if (ch == '/')
            ch = '\\';
    return str;
#endif
}

// A module every test process has loaded.
const char *LoadedSystemModule()
{
#if defined(_WIN32)
    return "kernel32.dll";
#else
    return "libc.so.6";
#endif
}

// The value the export returns, or -1 when it was not found.
long long Call(void *a_pvProc)
{
    // A null pointer gives -1, which no case expects from a real export, so a failed lookup cannot
    // pass for a found one.
    return a_pvProc ? static_cast<long long>(reinterpret_cast<SIMCALLBACKPROC>(a_pvProc)(nullptr)) : -1;
}

class CosFileLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // OS_FILEOPEN_CREATE loads the library; the release tests below depend on this being the
        // load that CloseLibrary later undoes.
        ASSERT_EQ(m_osfile.OpenLibrary(TestLibrary().c_str(), OS_FILEOPEN_CREATE), OS_STS_SUCCESS);
    }
    void *Find(const char *a_szProcedure, EOSPROCEDURE a_eosprocedure)
    {
        // OS_HMODULE_INVALID makes GetProcedure use the library the object holds; a real handle is
        // used instead, even by an object holding nothing.
        return m_osfile.GetProcedure(a_szProcedure, OS_HMODULE_INVALID, a_eosprocedure);
    }

    COsFile m_osfile;
};

} // namespace

TEST_F(CosFileLibrary, FindsEveryKindOfExport)
{
    EXPECT_TRUE(m_osfile.IsLibraryOpen());
    struct
    {
        const char *szProcedure;
        EOSPROCEDURE eosprocedure;
        long long llResult;
    } const acase[] = {
        {"Sim_Scan", OS_PROCEDURE_SIMCALLBACK, 101},    // public static member
        {"Sim_Hidden", OS_PROCEDURE_SIMCALLBACK, 102},  // private static member
        {"Xml_Enter", OS_PROCEDURE_XMLCALLBACK, 103},   // protected, taking OsXmlCallback*
        {"Scan_Global", OS_PROCEDURE_SIMCALLBACK, 104}, // global function
        {"VrnTestPlain", OS_PROCEDURE_PLAIN, 105},
#if defined(_WIN32)
        // Microsoft's name is tried before the one g++ gave the same member.
        {"Ms_Both", OS_PROCEDURE_SIMCALLBACK, 111},
#else
        // No ELF object can carry Microsoft's name: the compiler's own is found.
        {"Ms_Both", OS_PROCEDURE_SIMCALLBACK, 112},
#endif
        // Each kind looks only for its own declarations.
        {"Sim_Scan", OS_PROCEDURE_XMLCALLBACK, -1},
        {"Xml_Enter", OS_PROCEDURE_SIMCALLBACK, -1},
        {"Sim_Scan", OS_PROCEDURE_PLAIN, -1},
        {"VrnTestMissing", OS_PROCEDURE_PLAIN, -1},
    };
    for (const auto &c : acase)
    {
        // Names the failing case, since several cases share a procedure name.
        SCOPED_TRACE(c.szProcedure);
        EXPECT_EQ(Call(Find(c.szProcedure, c.eosprocedure)), c.llResult);
    }
    m_osfile.CloseLibrary();
    EXPECT_FALSE(m_osfile.IsLibraryOpen());
    m_osfile.CloseLibrary(); // nothing held: nothing to do
}

TEST_F(CosFileLibrary, ModuleGivenByTheCaller)
{
    // Attaching succeeds only because SetUp already loaded the library; it returns null for a
    // module that is not loaded.
    OSHMODULE hmodule = OsPlatLibraryAttach(TestLibrary().c_str());
    ASSERT_NE(hmodule, nullptr);
    COsFile osfileWithout;
    EXPECT_EQ(Call(osfileWithout.GetProcedure("Sim_Scan", hmodule, OS_PROCEDURE_SIMCALLBACK)), 101);
    // Looking up through a caller's handle does not make the object hold it.
    EXPECT_FALSE(osfileWithout.IsLibraryOpen());
}

TEST_F(CosFileLibrary, ReportsOfLookups)
{
    COsFile osfileWithout;
    const char *szNotFound = "::GetProcAddress failed...<%s>";
    // A name must have a class part before an underscore: 'SimScan' has none and is refused. For
    // 'Sim_Gone' the last name tried is the g++ name of a global function taking SimCallback*, and
    // for 'Scan_Global' it is the name of member Scan_Global of class Scan taking OsXmlCallback*.
    // A plain lookup that misses reports nothing.
    vrntest::ExpectReports(".\\os_cosfile.cpp", {
        {"null name", [&] { return Call(Find(nullptr, OS_PROCEDURE_PLAIN)); }, -1, "a_szProcedure is NULL...", 1},
        {"no library", [&] { return Call(osfileWithout.GetProcedure("Sim_Scan", OS_HMODULE_INVALID,
                                                                    OS_PROCEDURE_SIMCALLBACK)); },
         -1, "Must open a library first...", 1},
        {"no class", [&] { return Call(Find("SimScan", OS_PROCEDURE_SIMCALLBACK)); }, -1,
         "Badly constructed a_szProcedure...<SimScan>", 64, "Badly constructed a_szProcedure...<%s>"},
        {"no class, xml", [&] { return Call(Find("SimScan", OS_PROCEDURE_XMLCALLBACK)); }, -1,
         "Badly constructed szProcedure...<SimScan>", 64, "Badly constructed szProcedure...<%s>"},
        // The last name tried is the compiler's form of the last declaration.
        {"missing, sim", [&] { return Call(Find("Sim_Gone", OS_PROCEDURE_SIMCALLBACK)); }, -1,
         "::GetProcAddress failed...<_Z8Sim_GoneP11SimCallback>", 64, szNotFound},
        {"missing, xml", [&] { return Call(Find("Scan_Global", OS_PROCEDURE_XMLCALLBACK)); }, -1,
         "::GetProcAddress failed...<_ZN4Scan11Scan_GlobalEP13OsXmlCallback>", 64, szNotFound},
        {"unknown kind", [&] { return Call(Find("Sim_Scan", static_cast<EOSPROCEDURE>(4))); }, -1,
         "Unrecognized 4...", 64, "Unrecognized %d..."},
        {"plain, missing", [&] { return Call(Find("Sim_Gone", OS_PROCEDURE_PLAIN)); }, -1, nullptr, 0},
    });
}

// A loaded library is released by CloseLibrary; an attached module never is.
TEST_F(CosFileLibrary, LoadedIsReleasedAttachedIsNot)
{
    // The object opened with OS_FILEOPEN_EXISTING only attaches, so its destruction leaves the
    // library loaded. Only m_osfile's CloseLibrary removes the load made in SetUp, after which
    // attaching fails.
    const std::string strLibrary = TestLibrary();
    {
        COsFile osfileAttached;
        ASSERT_EQ(osfileAttached.OpenLibrary(strLibrary.c_str(), OS_FILEOPEN_EXISTING), OS_STS_SUCCESS);
        EXPECT_EQ(Call(osfileAttached.GetProcedure("Sim_Scan", OS_HMODULE_INVALID, OS_PROCEDURE_SIMCALLBACK)), 101);
    }
    EXPECT_NE(OsPlatLibraryAttach(strLibrary.c_str()), nullptr);
    m_osfile.CloseLibrary();
    EXPECT_EQ(OsPlatLibraryAttach(strLibrary.c_str()), nullptr);

    // Loaded again, then released by the destructor.
    {
        COsFile osfile;
        ASSERT_EQ(osfile.OpenLibrary(strLibrary.c_str(), OS_FILEOPEN_CREATE), OS_STS_SUCCESS);
        // While this object holds its own load, the library stays attachable until the destructor
        // releases it.
        EXPECT_NE(OsPlatLibraryAttach(strLibrary.c_str()), nullptr);
    }
    EXPECT_EQ(OsPlatLibraryAttach(strLibrary.c_str()), nullptr);
}

TEST(CosFileLibraryOpen, AttachesOnlyToLoadedModules)
{
    COsFile osfile;
    // OS_FILEOPEN_EXISTING succeeds for a module every process has loaded, and fails for one that
    // is not loaded, without loading it.
    EXPECT_EQ(osfile.OpenLibrary(LoadedSystemModule(), OS_FILEOPEN_EXISTING), OS_STS_SUCCESS);
    EXPECT_TRUE(osfile.IsLibraryOpen());
    osfile.CloseLibrary();
    EXPECT_EQ(osfile.OpenLibrary("vrnnotloaded", OS_FILEOPEN_EXISTING), OS_STS_FAILURE);
    EXPECT_FALSE(osfile.IsLibraryOpen());
}

TEST(CosFileLibraryOpen, Reports)
{
    COsFile osfile;
    vrntest::ExpectReports(".\\os_cosfile.cpp", {
        {"null", [&] { return osfile.OpenLibrary(nullptr, OS_FILEOPEN_CREATE); }, OS_STS_BADARG,
         "a_szLibrary is NULL...", 1},
        {"always", [&] { return osfile.OpenLibrary("vrnnotloaded", OS_FILEOPEN_ALWAYS); }, OS_STS_BADARG,
         "Unrecognized a_eosfileopen...3", 1},
        // The outcome of a load is only traced.
        {"missing", [&] { return osfile.OpenLibrary("vrnnolibrary", OS_FILEOPEN_CREATE); }, OS_STS_FAILURE,
         nullptr, 0},
    });
    // No failed open in the cases above leaves a library held.
    EXPECT_FALSE(osfile.IsLibraryOpen());
}

TEST(CosFileLibraryOpen, LoadIsTracedWhenDebugging)
{
    const std::string strLibrary = TestLibrary();
    // Log output is captured for the life of this object; both the attempt and its outcome are
    // traced, for a failed load and for a successful one.
    vrntest::LogCapture logcapture(0x1000);
    COsFile osfile;
    EXPECT_EQ(osfile.OpenLibrary("vrnnolibrary", OS_FILEOPEN_CREATE), OS_STS_FAILURE);
    EXPECT_EQ(osfile.OpenLibrary(strLibrary.c_str(), OS_FILEOPEN_CREATE), OS_STS_SUCCESS);
    EXPECT_TRUE(logcapture.Contains("LoadLibrary(vrnnolibrary)"));
    EXPECT_TRUE(logcapture.Contains("LoadLibrary failed...<vrnnolibrary>"));
    EXPECT_TRUE(logcapture.Contains("LoadLibrary(" + strLibrary + ")"));
    EXPECT_TRUE(logcapture.Contains("LoadLibrary succeeded...<" + strLibrary + ">"));
}

TEST(CosFileLibraryExists, AppendsThePlatformExtension)
{
    vrntest::TempDir tempdir;
    const std::string strSuffix = OsPlatLibrarySuffix();
    // Files are made by writing one byte each: 'a/b' and 'x.dll', each with the platform's
    // extension added, and no others.
    std::filesystem::create_directory(tempdir.Path() / "a");
    std::ofstream(tempdir.Path() / "a" / ("b" + strSuffix)).put('x');
    std::ofstream(tempdir.Path() / ("x.dll" + strSuffix)).put('x');
    // Backslashes become forward slashes, to show that a name written with '/' is still found.
    std::string strForward = tempdir.LayerPath("a");
    for (char &ch : strForward)
        if (ch == '\\')
            ch = '/';

    const char *szBadlyFormed = "badly formed name (don't include the extension!)...";
    vrntest::ExpectReports(".\\os_cosfile.cpp", {
        {"null", [&] { return OsFileLibraryExists(nullptr); }, 0, "a_szFilename is null...", 64},
        {"empty", [&] { return OsFileLibraryExists(""); }, 0, "a_szFilename is empty...", 64},
        // 'a/b' is looked for as 'a\b' with the extension.
        {"a/b", [&] { return OsFileLibraryExists((strForward + "/b").c_str()); }, 1, nullptr, 0},
        {"a/c", [&] { return OsFileLibraryExists((strForward + "/c").c_str()); }, 0, nullptr, 0},
        // An extension given is reported and still used: 'x.dll' + extension.
        {"x.dll", [&] { return OsFileLibraryExists(tempdir.LayerPath("x.dll").c_str()); }, 1, szBadlyFormed, 64},
        {"y.so", [&] { return OsFileLibraryExists(tempdir.LayerPath("y.so").c_str()); }, 0, szBadlyFormed, 64},
        {"z.DLL", [&] { return OsFileLibraryExists(tempdir.LayerPath("z.DLL").c_str()); }, 0, szBadlyFormed, 64},
    });
}
