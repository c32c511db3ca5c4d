/*
 * Exercises COsResource on two backends: named raw-data resources of a module, read by Load and
 * FindFirst/FindNext and written by Update with its last argument 0, and a store appended to any
 * file, written by Update with that argument 1 and checked by decoding its trailer byte by byte.
 * Helpers here write files, decode the trailer's slots as little-endian fields, and start a copy
 * of this program. When that copy is started with the child variable set, its static initializer
 * checks its own resource and exits before any test runs. The write limit set through the free
 * function OsResourceSetWriteLimit is state shared beyond any one object, so the test that lowers
 * it restores it on every exit.
 */
#include "os_cosmem.h"
#include "os_cosresource.h"
#include "vrnenv.h"
#include "vrnlog.h"
#include "vrntest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// posix_spawn takes the environment explicitly; passing environ lets the child see the variable
// set in the parent.
extern char **environ;
#endif

namespace
{

// Name of the variable that marks a process as the child and carries the text its resource must
// hold.
const char s_szChildVariable[] = "VRN_RESTEST_EXPECT";

// A copy of this program started with s_szChildVariable set checks its own resource
// "BRAND" through the reserved library name, before any test runs, and exits with
// 0 when it holds the expected text.
const int s_iChild = [] {
    // Without the variable this is the ordinary test program: the initializer yields 0 and the
    // tests run.
    const char *szExpect = std::getenv(s_szChildVariable);
    if (!szExpect)
        return 0;
    // Exit codes: 10 when the lowercase name cannot be loaded, 11 when size or bytes differ from
    // the expected text, 12 when the load with a null library fails; the lowercase name also
    // checks that lookup ignores case.
    int iExit = 0;
    {
        // The inner scope destroys the object before _Exit, which runs no destructors.
        COsResource osresource;
        if (osresource.Load(OS_RESOURCE_LOCAL, "brand", OS_RESOURCETYPE_RCDATA) != OS_STS_SUCCESS)
            iExit = 10;
        else if (osresource.GetSize() != strlen(szExpect) ||
                 memcmp(osresource.GetData(), szExpect, osresource.GetSize()) != 0)
            iExit = 11;
        // Free is needed before the second Load, since an object holding a resource refuses
        // another Load.
        osresource.Free();
        // A null library must also mean this module; its data is not compared again.
        if (iExit == 0 && osresource.Load(nullptr, "BRAND", OS_RESOURCETYPE_RCDATA) != OS_STS_SUCCESS)
            iExit = 12;
    }
    // _Exit ends the child before gtest starts, so only this code decides its exit status.
    std::_Exit(iExit);
}();

// Whole file contents, used to compare files before and after an update.
std::string Bytes(const std::filesystem::path &a_path)
{
    return vrntest::ReadFile(a_path);
}

void WriteBytes(const std::filesystem::path &a_path, const std::string &a_str)
{
    // trunc replaces any earlier content; binary mode keeps the bytes unchanged on Windows.
    std::ofstream out(a_path, std::ios::binary | std::ios::trunc);
    out << a_str;
}

// Reads 8 little-endian bytes at a_sizetAt, starting from the highest byte and shifting each
// earlier one in below it: bytes 04 00 00 00 00 00 00 00 give 4. The caller keeps a_sizetAt + 8
// within the string.
uint64_t Le64(const std::string &a_str, size_t a_sizetAt)
{
    uint64_t ull = 0;
    for (int ii = 7; ii >= 0; --ii)
        ull = (ull << 8) | static_cast<uint8_t>(a_str[a_sizetAt + static_cast<size_t>(ii)]);
    return ull;
}

// One slot of the trailer at the end of the file's bytes.
struct Slot
{
    // Name up to its first NUL, without the padding stored after it.
    std::string strName;
    // Byte offset in the file where this entry's data starts.
    uint64_t ullOffset;
    // Number of data bytes of the entry.
    uint64_t ullSize;
};

// Decodes slot a_iSlot of the trailer that ends a_strFile: name field at the slot's start, offset
// at byte 32, size at byte 40. Building the name from c_str() stops at the first NUL, so an unused
// slot gives an empty name. The file must be at least one trailer long.
Slot SlotOf(const std::string &a_strFile, int a_iSlot)
{
    size_t sizetAt = a_strFile.size() - OS_RESSTORE_TRAILER + static_cast<size_t>(a_iSlot) * OS_RESSTORE_SLOTSIZE;
    return {a_strFile.substr(sizetAt, OS_RESSTORE_NAME).c_str(), Le64(a_strFile, sizetAt + 32),
            Le64(a_strFile, sizetAt + 40)};
}

// Path of the running executable: the module file name on Windows, the /proc/self/exe link on
// Linux.
std::string OwnPath()
{
#ifdef _WIN32
    char sz[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, sz, sizeof(sz));
    return sz;
#else
    return std::filesystem::read_symlink("/proc/self/exe").string();
#endif
}

// Starts a_strProgram with no arguments in this process's environment and waits for it; returns
// its exit code, or -1 when it cannot be started or, on POSIX, ends other than by exiting.
int RunChild(const std::string &a_strProgram)
{
#ifdef _WIN32
    // CreateProcessA needs a writable command line; the quotes keep a path with spaces as one
    // argument.
    std::string strCommand = "\"" + a_strProgram + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // A null environment makes the child inherit the parent's, which carries the child variable.
    if (!CreateProcessA(a_strProgram.c_str(), &strCommand[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD dwExit = 0;
    GetExitCodeProcess(pi.hProcess, &dwExit);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(dwExit);
#else
    pid_t pid = 0;
    char *aszArgv[] = {const_cast<char *>(a_strProgram.c_str()), nullptr};
    if (posix_spawn(&pid, a_strProgram.c_str(), nullptr, nullptr, aszArgv, environ) != 0)
        return -1;
    int iStatus = 0;
    waitpid(pid, &iStatus, 0);
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
#endif
}

class CosResource : public ::testing::Test
{
protected:
    // A fresh directory per test; the cut test counts its entries, so it must hold only the files
    // a test creates.
    vrntest::TempDir m_tempdir;
    COsMem m_osmem{OS_MEMTYPE_MALLOC, 1};

    // Native gives a std::filesystem path for the test's own reads and writes; Layer gives the
    // string form the COsResource calls take.
    std::filesystem::path Native(const char *a_sz) const { return m_tempdir.Path() / a_sz; }
    std::string Layer(const char *a_sz) const { return m_tempdir.LayerPath(a_sz); }

    // Writes a_strData under a_szName into the store appended to the file. Empty data is passed as
    // a null pointer with size 0, which the store tests use to remove the entry.
    EOSSTS Append(const char *a_szFile, const char *a_szName, const std::string &a_strData)
    {
        COsResource osresource;
        return osresource.Update(Layer(a_szFile).c_str(), a_szName, OS_RESOURCETYPE_RCDATA,
                                 static_cast<uint32_t>(a_strData.size()), a_strData.empty() ? nullptr : a_strData.data(),
                                 1);
    }

    // A library to read resources from, holding "Greeting" and "Second": a copy of this
    // program on Windows, a copy of a small system library on POSIX. Empty when the
    // platform offers none.
    std::string Library()
    {
#ifdef _WIN32
        std::filesystem::path pathSource = OwnPath();
        const char *szName = "library.exe";
#else
        std::filesystem::path pathSource = "/usr/lib/x86_64-linux-gnu/libBrokenLocale.so.1";
        const char *szName = "library.so";
#endif
        std::error_code ec;
        // copy_file with an error code returns false instead of throwing, so a missing source ends
        // in the empty result the callers skip on.
        if (!std::filesystem::copy_file(pathSource, Native(szName), ec))
            return std::string();
        COsResource osresource;
        const std::string strGreeting = "hello resource";
        const std::string strSecond = "second";
        // Update with last argument 0 writes each name as a resource of the copy; the source stays
        // untouched.
        EXPECT_EQ(osresource.Update(Layer(szName).c_str(), "Greeting", OS_RESOURCETYPE_RCDATA,
                                    static_cast<uint32_t>(strGreeting.size()), strGreeting.data(), 0),
                  OS_STS_SUCCESS);
        EXPECT_EQ(osresource.Update(Layer(szName).c_str(), "Second", OS_RESOURCETYPE_RCDATA,
                                    static_cast<uint32_t>(strSecond.size()), strSecond.data(), 0),
                  OS_STS_SUCCESS);
        return Layer(szName);
    }
};

} // namespace

TEST_F(CosResource, LoadRefusesBadArgumentsAndMissingNames)
{
    // ulDebug is passed to LogCapture: a missing name is reported only at level 1, argument errors
    // at either level.
    struct Case
    {
        const char *szLibrary;
        const char *szName;
        uint32_t ulType;
        uint32_t ulDebug;
        EOSSTS eossts;
        const char *szReport; // null: nothing reported
    } const acase[] = {
        {nullptr, nullptr, 2, 0, OS_STS_BADARG, "a_szResourceName is NULL..."},
        {nullptr, "BRAND", 2, 0, OS_STS_FAILURE, "Unrecognized resource type: 2"},
        {nullptr, "NoSuchName", 1, 0, OS_STS_FAILURE, nullptr},
        {nullptr, "NoSuchName", 1, 1, OS_STS_FAILURE, "FindResource failed...<NoSuchName>"},
        {OS_RESOURCE_LOCAL, "NoSuchName", 1, 0, OS_STS_FAILURE, nullptr},
        // Only the exact reserved name means the local module; this one is a file name.
        {"osresourcegetlocal", "BRAND", 1, 0, OS_STS_FAILURE, nullptr},
    };
    for (const Case &c : acase)
    {
        SCOPED_TRACE(std::string(c.szName ? c.szName : "(null)") + " debug " + std::to_string(c.ulDebug));
        vrntest::LogCapture logcapture(c.ulDebug);
        COsResource osresource;
        // Types are cast from plain numbers so that an unrecognized one, 2, can be passed; every
        // case fails and must leave no data behind.
        EXPECT_EQ(osresource.Load(c.szLibrary, c.szName, static_cast<EOSRESOURCETYPE>(c.ulType)), c.eossts);
        EXPECT_EQ(osresource.GetData(), nullptr);
        if (c.szReport)
        {
            EXPECT_TRUE(logcapture.Contains(c.szReport));
        }
        else
        {
            EXPECT_TRUE(logcapture.Messages().empty()) << logcapture.Text();
        }
    }
}

TEST_F(CosResource, LoadFromLibraryHoldsOneResourceUntilFree)
{
    std::string strLibrary = Library();
    if (strLibrary.empty())
        GTEST_SKIP() << "no library to copy";
    vrntest::LogCapture logcapture;
    COsResource osresource;
    // Lookup ignores case: GREETING finds the resource written as Greeting.
    ASSERT_EQ(osresource.Load(strLibrary.c_str(), "GREETING", OS_RESOURCETYPE_RCDATA), OS_STS_SUCCESS);
    ASSERT_NE(osresource.GetData(), nullptr);
    EXPECT_EQ(std::string(static_cast<const char *>(osresource.GetData()), osresource.GetSize()), "hello resource");

    // A loaded object refuses another Load until Free, and reports why.
    EXPECT_EQ(osresource.Load(strLibrary.c_str(), "Second", OS_RESOURCETYPE_RCDATA), OS_STS_FAILURE);
    EXPECT_TRUE(logcapture.Contains("this osresource is already in use..."));

    osresource.Free();
    EXPECT_EQ(osresource.GetData(), nullptr);
    // Free drops the data but keeps the size of the last resource: 14 is the length of hello
    // resource.
    EXPECT_EQ(osresource.GetSize(), 14u);
    ASSERT_EQ(osresource.Load(strLibrary.c_str(), "Second", OS_RESOURCETYPE_RCDATA), OS_STS_SUCCESS);
    EXPECT_EQ(std::string(static_cast<const char *>(osresource.GetData()), osresource.GetSize()), "second");

    // A name the library lacks leaves the object empty and can be followed by a good one.
    osresource.Free();
    EXPECT_EQ(osresource.Load(strLibrary.c_str(), "Absent", OS_RESOURCETYPE_RCDATA), OS_STS_FAILURE);
    EXPECT_EQ(osresource.GetData(), nullptr);
    EXPECT_EQ(osresource.Load(strLibrary.c_str(), "greeting", OS_RESOURCETYPE_RCDATA), OS_STS_SUCCESS);
}

TEST_F(CosResource, EnumeratesNamesOfALibrary)
{
    vrntest::LogCapture logcapture;
    COsResource osresource;
    char szName[64] = "";
    // FindNext before any FindFirst is a usage error, reported and distinct from NOMORE.
    EXPECT_EQ(osresource.FindNext(szName, sizeof(szName)), OS_STS_FAILURE);
    EXPECT_TRUE(logcapture.Contains("must call FindFirst first..."));

    // This program has no raw-data resources.
    EXPECT_EQ(osresource.FindFirst(nullptr, szName, sizeof(szName)), OS_STS_NOMORE);
    // After an empty enumeration FindNext keeps answering NOMORE instead of failing.
    EXPECT_EQ(osresource.FindNext(szName, sizeof(szName)), OS_STS_NOMORE);

    EXPECT_EQ(osresource.FindFirst(Layer("missing.dll").c_str(), szName, sizeof(szName)), OS_STS_FAILURE);
    EXPECT_TRUE(logcapture.Contains("LoadLibraryEx failed...<"));

    std::string strLibrary = Library();
    if (strLibrary.empty())
        GTEST_SKIP() << "no library to copy";
    // The order of names is not checked: they go into a set.
    std::set<std::string> setNames;
    ASSERT_EQ(osresource.FindFirst(strLibrary.c_str(), szName, sizeof(szName)), OS_STS_SUCCESS);
    setNames.insert(szName);
    ASSERT_EQ(osresource.FindNext(szName, sizeof(szName)), OS_STS_SUCCESS);
    setNames.insert(szName);
    EXPECT_EQ(osresource.FindNext(szName, sizeof(szName)), OS_STS_NOMORE);
    // Windows keeps resource names in capitals.
    std::set<std::string> setUpper;
    for (std::string str : setNames)
    {
        for (char &ch : str)
            ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        setUpper.insert(str);
    }
    EXPECT_EQ(setUpper, (std::set<std::string>{"GREETING", "SECOND"}));

    // The list is reused by the next enumeration and released by FindClose.
    ASSERT_EQ(osresource.FindFirst(strLibrary.c_str(), szName, sizeof(szName)), OS_STS_SUCCESS);
    osresource.FindClose();
    // After FindClose the enumeration is gone, so FindNext fails as it does before FindFirst.
    EXPECT_EQ(osresource.FindNext(szName, sizeof(szName)), OS_STS_FAILURE);
}

TEST_F(CosResource, ExecutableReadsItsOwnResourceThroughTheReservedName)
{
#ifdef _WIN32
    const char *szCopy = "selfcopy.exe";
#else
    const char *szCopy = "selfcopy";
#endif
    // copy_file throws if the copy fails, ending the test with an error.
    std::filesystem::copy_file(OwnPath(), Native(szCopy));
    const std::string strBrand = "<brand><name>Norvo</name></brand>";
    COsResource osresource;
    // Writes BRAND into the copy only; the running program is not modified.
    ASSERT_EQ(osresource.Update(Layer(szCopy).c_str(), "BRAND", OS_RESOURCETYPE_RCDATA,
                                static_cast<uint32_t>(strBrand.size()), strBrand.data(), 0),
              OS_STS_SUCCESS);
    vrntest::EnvGuard envguard;
    envguard.Set(s_szChildVariable, strBrand.c_str());
    // The child inherits the variable, runs the check in s_iChild and exits with 0 only if both
    // loads succeed and the bytes match.
    EXPECT_EQ(RunChild(Native(szCopy).string()), 0);
}

TEST_F(CosResource, AppendedStoreAddsReplacesAndRemovesEntries)
{
    // The base is 28 bytes; the offsets below are measured from the file's start.
    const std::string strBase = "MZ base content of the file\n";
    WriteBytes(Native("app.bin"), strBase);

    // First entry: data and a whole trailer after the base.
    ASSERT_EQ(Append("app.bin", "First", "1111"), OS_STS_SUCCESS);
    std::string strFile = Bytes(Native("app.bin"));
    // One append adds the data right after the base and one whole trailer after the data.
    ASSERT_EQ(strFile.size(), strBase.size() + 4 + OS_RESSTORE_TRAILER);
    EXPECT_EQ(strFile.substr(0, strBase.size() + 4), strBase + "1111");
    // The trailer's last 56 bytes hold the 9-byte marker, then 47 zero bytes to the end; its first
    // 56 bytes are all zero.
    EXPECT_EQ(strFile.substr(strFile.size() - 56, 9), "@!@vrn@!@");
    EXPECT_EQ(strFile.substr(strFile.size() - 47), std::string(47, '\0'));
    EXPECT_EQ(strFile.substr(strFile.size() - OS_RESSTORE_TRAILER, 56), std::string(56, '\0'));
    // Entries fill slots from 62 downward: the first is in slot 62 at offset 28, size 4, and slot
    // 61 stays unused.
    Slot slot = SlotOf(strFile, 62);
    EXPECT_EQ(slot.strName, "First");
    EXPECT_EQ(slot.ullOffset, strBase.size());
    EXPECT_EQ(slot.ullSize, 4u);
    EXPECT_EQ(SlotOf(strFile, 61).strName, "");

    // A second entry, then the first replaced with larger data under another case.
    ASSERT_EQ(Append("app.bin", "Second", "22"), OS_STS_SUCCESS);
    // A name in another case matches the stored entry, which keeps its first spelling, First; data
    // is rewritten in slot order, so Second moves from 32 to 34.
    ASSERT_EQ(Append("app.bin", "FIRST", "333333"), OS_STS_SUCCESS);
    strFile = Bytes(Native("app.bin"));
    // Data is now 6 + 2 = 8 bytes; the replaced 4 bytes are gone.
    ASSERT_EQ(strFile.size(), strBase.size() + 8 + OS_RESSTORE_TRAILER);
    EXPECT_EQ(strFile.substr(0, strBase.size() + 8), strBase + "333333" + "22");
    slot = SlotOf(strFile, 62);
    EXPECT_EQ(slot.strName, "First");
    EXPECT_EQ(slot.ullOffset, strBase.size());
    EXPECT_EQ(slot.ullSize, 6u);
    slot = SlotOf(strFile, 61);
    EXPECT_EQ(slot.strName, "Second");
    EXPECT_EQ(slot.ullOffset, strBase.size() + 6);
    EXPECT_EQ(slot.ullSize, 2u);

    // Removing the first moves the second up; removing that restores the base.
    ASSERT_EQ(Append("app.bin", "first", ""), OS_STS_SUCCESS);
    strFile = Bytes(Native("app.bin"));
    EXPECT_EQ(strFile.substr(0, strBase.size() + 2), strBase + "22");
    slot = SlotOf(strFile, 62);
    EXPECT_EQ(slot.strName, "Second");
    EXPECT_EQ(slot.ullOffset, strBase.size());
    EXPECT_EQ(SlotOf(strFile, 61).strName, "");
    ASSERT_EQ(Append("app.bin", "Second", ""), OS_STS_SUCCESS);
    // With no entries left the trailer is dropped, not kept empty.
    EXPECT_EQ(Bytes(Native("app.bin")), strBase);

    // Removing a name that is not stored changes nothing.
    ASSERT_EQ(Append("app.bin", "Never", ""), OS_STS_SUCCESS);
    EXPECT_EQ(Bytes(Native("app.bin")), strBase);
}

TEST_F(CosResource, AppendedStoreIsFullAtSixtyTwoEntries)
{
    WriteBytes(Native("full.bin"), "base");
    // OS_RESSTORE_ENTRIES appends fill slots 62 down to 1, so the last, Entry61, lands in slot 1.
    for (int ii = 0; ii < OS_RESSTORE_ENTRIES; ++ii)
        ASSERT_EQ(Append("full.bin", ("Entry" + std::to_string(ii)).c_str(), std::to_string(ii)), OS_STS_SUCCESS);
    const std::string strFull = Bytes(Native("full.bin"));
    EXPECT_EQ(SlotOf(strFull, 1).strName, "Entry61");

    vrntest::LogCapture logcapture;
    // A new name is refused once no slot is free, and the file is left as it was.
    EXPECT_EQ(Append("full.bin", "OneTooMany", "x"), OS_STS_FAILURE);
    EXPECT_TRUE(logcapture.Contains("no free slots..."));
    EXPECT_EQ(Bytes(Native("full.bin")), strFull);
    // A stored name can still be replaced.
    EXPECT_EQ(Append("full.bin", "ENTRY0", "zero"), OS_STS_SUCCESS);
    EXPECT_EQ(Bytes(Native("full.bin")).substr(4, 4), "zero");
}

TEST_F(CosResource, AppendedStoreRefusesCorruptTrailersAndBadCalls)
{
    // A valid store to damage: base "base", entry "Data" of 4 bytes.
    WriteBytes(Native("good.bin"), "base");
    ASSERT_EQ(Append("good.bin", "Data", "abcd"), OS_STS_SUCCESS);
    const std::string strGood = Bytes(Native("good.bin"));
    // Start of slot 62, the slot of the one entry; its offset is at +32 and its size at +40.
    const size_t sizetSlot62 = strGood.size() - OS_RESSTORE_TRAILER + 62 * OS_RESSTORE_SLOTSIZE;

    struct Case
    {
        const char *szWhat;
        size_t sizetAt;
        std::string strBytes;
    } const acase[] = {
        {"offset beyond the file", sizetSlot62 + 32, std::string("\xff\xff\xff\x7f", 4)},
        {"size beyond the trailer", sizetSlot62 + 40, std::string("\x00\x10", 2)},
        {"base cut short", sizetSlot62 + 32, std::string("\x01", 1)},
        {"name without end", sizetSlot62, std::string(32, 'N')},
    };
    // Each case overwrites part of slot 62 in a copy of the good file; removing Data must then
    // fail as corrupt and leave the damaged file byte for byte.
    for (const Case &c : acase)
    {
        SCOPED_TRACE(c.szWhat);
        std::string strBad = strGood;
        strBad.replace(c.sizetAt, c.strBytes.size(), c.strBytes);
        WriteBytes(Native("bad.bin"), strBad);
        vrntest::LogCapture logcapture;
        EXPECT_EQ(Append("bad.bin", "Data", ""), OS_STS_FAILURE);
        EXPECT_TRUE(logcapture.Contains("resource store is corrupt...<"));
        EXPECT_EQ(Bytes(Native("bad.bin")), strBad);
    }

    // A file shorter than a trailer has none, even when it holds the marker.
    std::string strShort(100, 'x');
    // A 100-byte file is shorter than a trailer, so the marker written into it is ordinary data
    // and the whole file is kept as the base.
    strShort.replace(44, 9, "@!@vrn@!@");
    WriteBytes(Native("short.bin"), strShort);
    ASSERT_EQ(Append("short.bin", "Data", "ab"), OS_STS_SUCCESS);
    EXPECT_EQ(Bytes(Native("short.bin")).substr(0, 102), strShort + "ab");

    // A marker over an empty list keeps everything before the trailer.
    std::string strEmpty = std::string(5000, 'b');
    // 5000 bytes followed by a zeroed trailer with only the marker: a valid store with no entries.
    strEmpty += std::string(OS_RESSTORE_TRAILER, '\0');
    strEmpty.replace(strEmpty.size() - 56, 9, "@!@vrn@!@");
    WriteBytes(Native("empty.bin"), strEmpty);
    // The old trailer is replaced, not kept as data: the new entry starts at 5000.
    ASSERT_EQ(Append("empty.bin", "Data", "ab"), OS_STS_SUCCESS);
    std::string strAfter = Bytes(Native("empty.bin"));
    EXPECT_EQ(strAfter.substr(0, 5002), std::string(5000, 'b') + "ab");
    EXPECT_EQ(SlotOf(strAfter, 62).ullOffset, 5000u);

    vrntest::LogCapture logcapture;
    COsResource osresource;
    // Type 3 is refused and a missing file fails at opening; in both cases good.bin stays
    // unchanged.
    EXPECT_EQ(osresource.Update(Layer("good.bin").c_str(), "Data", static_cast<EOSRESOURCETYPE>(3), 1, "x", 1),
              OS_STS_FAILURE);
    EXPECT_TRUE(logcapture.Contains("Unrecognized resource type: 3"));
    EXPECT_EQ(osresource.Update(Layer("none.bin").c_str(), "Data", OS_RESOURCETYPE_RCDATA, 1, "x", 1),
              OS_STS_FAILURE);
    EXPECT_TRUE(logcapture.Contains("osfileBinary.Open...<"));
    EXPECT_EQ(Bytes(Native("good.bin")), strGood);
}

TEST(CosResourceStore, ParserChecksEveryEntryAgainstTheFile)
{
    // A trailer built by hand, zero except for the marker at OS_RESSTORE_MARKEROFFSET.
    std::vector<uint8_t> vbyTrailer(OS_RESSTORE_TRAILER, 0);
    memcpy(&vbyTrailer[OS_RESSTORE_MARKEROFFSET], g_szOsResourceMarker, 9);
    // Writes a slot as the store lays it out: the name with its NUL, then offset and size as
    // little-endian 64-bit numbers at bytes 32 and 40.
    auto SetSlot = [&](int a_iSlot, const char *a_szName, uint64_t a_ullOffset, uint64_t a_ullSize) {
        uint8_t *pb = &vbyTrailer[static_cast<size_t>(a_iSlot) * OS_RESSTORE_SLOTSIZE];
        memcpy(pb, a_szName, strlen(a_szName) + 1);
        for (int ii = 0; ii < 8; ++ii)
        {
            pb[32 + ii] = static_cast<uint8_t>(a_ullOffset >> (8 * ii));
            pb[40 + ii] = static_cast<uint8_t>(a_ullSize >> (8 * ii));
        }
    };
    // Two contiguous entries: one covers bytes 100 to 110, Two covers 110 to 115.
    SetSlot(62, "one", 100, 10);
    SetSlot(61, "Two", 110, 5);

    OsResourceStore store;
    // The data must end exactly where the trailer starts: 115 bytes before a trailer.
    const uint64_t ullFile = 115 + OS_RESSTORE_TRAILER;
    ASSERT_EQ(OsResourceStoreParse(vbyTrailer.data(), vbyTrailer.size(), ullFile, &store), OS_RESSTORE_VALID);
    EXPECT_EQ(store.iEntries, 2);
    // The base is the offset of the first entry, 100.
    EXPECT_EQ(store.ullBase, 100u);
    // Find ignores case and returns the index in entry order, slot 62 first, so Two is 1; an
    // absent name gives -1.
    EXPECT_EQ(OsResourceStoreFind(&store, "TWO"), 1);
    EXPECT_EQ(OsResourceStoreFind(&store, "three"), -1);

    struct Case
    {
        uint64_t ullFileSize;
        EOSRESSTORE eosresstore;
    } const acase[] = {
        {ullFile, OS_RESSTORE_VALID},
        {ullFile + 1, OS_RESSTORE_CORRUPT},  // a gap before the trailer
        {ullFile - 1, OS_RESSTORE_CORRUPT},  // entries run into the trailer
        {OS_RESSTORE_TRAILER + 5, OS_RESSTORE_CORRUPT},
        {OS_RESSTORE_TRAILER - 1, OS_RESSTORE_NONE},
    };
    // With 5 bytes before the trailer, the entries at 100 lie beyond the data; a file shorter than
    // one trailer has no store at all, which is NONE, not CORRUPT.
    for (const Case &c : acase)
    {
        EXPECT_EQ(OsResourceStoreParse(vbyTrailer.data(), vbyTrailer.size(), c.ullFileSize, &store), c.eosresstore)
            << c.ullFileSize;
        // Any result other than VALID leaves the store with no entries.
        if (c.eosresstore != OS_RESSTORE_VALID)
        {
            EXPECT_EQ(store.iEntries, 0);
        }
    }
    // Offsets that wrap around 64 bits are no way past the checks.
    SetSlot(61, "Two", 110, ~0ULL - 50);
    EXPECT_EQ(OsResourceStoreParse(vbyTrailer.data(), vbyTrailer.size(), ullFile, &store), OS_RESSTORE_CORRUPT);
    // A buffer shorter than a trailer is not read as one: NONE.
    EXPECT_EQ(OsResourceStoreParse(vbyTrailer.data(), 100, ullFile, &store), OS_RESSTORE_NONE);
}

TEST_F(CosResource, UpdateRefusesNamesTheStoreCannotHold)
{
    const std::string strPlain = "MZ plain file";
    WriteBytes(Native("store.bin"), "base");
    ASSERT_EQ(Append("store.bin", "Kept", "data"), OS_STS_SUCCESS);
    const std::string strStore = Bytes(Native("store.bin"));
    const std::string str31(31, 'n');
    const std::string str32(32, 'n');

    struct Case
    {
        const char *szName;
        int32_t bAppend;
        bool bRefusedOnWindows; // module resources there have no 31-character limit
        const char *szReport;
    } const acase[] = {
        {"", 1, true, "a_szResourceName is empty..."},
        {"", 0, true, "a_szResourceName is empty..."},
        {str32.c_str(), 1, true, "a_szResourceName too long...<"},
        {str32.c_str(), 0, false, "a_szResourceName too long...<"},
    };
    // Each refusal is tried on a plain file and on a store, with data and with a null pointer, and
    // must leave the file unchanged.
    for (const Case &c : acase)
    {
#ifdef _WIN32
        // On Windows the 32-character module case is accepted, so it is checked at the end
        // instead.
        if (!c.bRefusedOnWindows)
            continue;
#endif
        for (const char *szFile : {"plain.bin", "store.bin"})
        {
            SCOPED_TRACE(std::string(szFile) + " name of " + std::to_string(strlen(c.szName)) + " append " +
                         std::to_string(c.bAppend));
            const std::string strBefore = std::string(szFile) == "plain.bin" ? strPlain : strStore;
            WriteBytes(Native(szFile), strBefore);
            for (const char *szData : {"x", static_cast<const char *>(nullptr)})
            {
                vrntest::LogCapture logcapture;
                COsResource osresource;
                EXPECT_EQ(osresource.Update(Layer(szFile).c_str(), c.szName, OS_RESOURCETYPE_RCDATA, szData ? 1 : 0,
                                            szData, c.bAppend),
                          OS_STS_BADARG);
                EXPECT_TRUE(logcapture.Contains(c.szReport)) << logcapture.Text();
                EXPECT_EQ(Bytes(Native(szFile)), strBefore);
            }
        }
    }

    // 31 characters fit: stored once, found again under the same name.
    WriteBytes(Native("store.bin"), strStore);
    // The second append replaces the first, so the count stays at two: Kept and the long name.
    ASSERT_EQ(Append("store.bin", str31.c_str(), "1"), OS_STS_SUCCESS);
    ASSERT_EQ(Append("store.bin", str31.c_str(), "22"), OS_STS_SUCCESS);
    const std::string strAfter = Bytes(Native("store.bin"));
    OsResourceStore store;
    // Parses the trailer at the end of the file directly, with the whole file size.
    ASSERT_EQ(OsResourceStoreParse(reinterpret_cast<const uint8_t *>(strAfter.data()) + strAfter.size() -
                                       OS_RESSTORE_TRAILER,
                                   OS_RESSTORE_TRAILER, strAfter.size(), &store),
              OS_RESSTORE_VALID);
    EXPECT_EQ(store.iEntries, 2);
    ASSERT_EQ(OsResourceStoreFind(&store, str31.c_str()), 1);
    // Entry 1's offset and size address its data inside the file: 22.
    EXPECT_EQ(strAfter.substr(store.aentry[1].ullOffset, store.aentry[1].ullSize), "22");
#ifdef _WIN32
    // A module resource may carry a long name.
    std::string strLibrary = Library();
    ASSERT_FALSE(strLibrary.empty());
    COsResource osresource;
    // On Windows a 32-character name is accepted for a module resource and loads back.
    ASSERT_EQ(osresource.Update(strLibrary.c_str(), str32.c_str(), OS_RESOURCETYPE_RCDATA, 2, "ok", 0),
              OS_STS_SUCCESS);
    ASSERT_EQ(osresource.Load(strLibrary.c_str(), str32.c_str(), OS_RESOURCETYPE_RCDATA), OS_STS_SUCCESS);
    EXPECT_EQ(std::string(static_cast<const char *>(osresource.GetData()), osresource.GetSize()), "ok");
#endif
}

// The store is rewritten whole beside the file and put in its place in one step: an
// update cut short at any byte leaves the old store, byte for byte, and no stray file.
TEST_F(CosResource, UpdateCutShortAnywhereLeavesTheOldStore)
{
    WriteBytes(Native("cut.bin"), "MZ base");
    ASSERT_EQ(Append("cut.bin", "First", "1111"), OS_STS_SUCCESS);
    ASSERT_EQ(Append("cut.bin", "Second", "22"), OS_STS_SUCCESS);
#ifndef _WIN32
    // An unusual mode, so the check below can tell whether the rewritten file kept it.
    std::filesystem::permissions(Native("cut.bin"), std::filesystem::perms(0751));
#endif
    const std::string strOld = Bytes(Native("cut.bin"));
    const std::string strNew = std::string("MZ base") + "333333" + "22";

    struct Restore
    {
        // Resets the limit when the test ends, even after a failed ASSERT returns early; otherwise
        // it would keep cutting writes after this test.
        ~Restore() { OsResourceSetWriteLimit(0xffffffff); }
    } restore;
    vrntest::LogCapture logcapture;
    uint32_t sizetLimit = 0;
    uint32_t sizetCuts = 0;
    // Raises the limit one byte at a time from 0; each cut attempt must fail without touching
    // cut.bin, and the first success ends the loop.
    for (;; ++sizetLimit)
    {
#ifdef _WIN32
        // Under Wine each cut update takes milliseconds: inside the trailer, which is
        // one write, cut at its ends and at each slot's first byte.
        const uint32_t sizetTrailer = static_cast<uint32_t>(strNew.size());
        // sizetTrailer is where the trailer starts in the new file, 15 bytes in; past its first
        // byte, limits off a slot boundary are skipped, up to the last two bytes.
        while (sizetLimit > sizetTrailer + 1 && (sizetLimit - sizetTrailer) % OS_RESSTORE_SLOTSIZE != 0 &&
               sizetLimit + 2 < sizetTrailer + OS_RESSTORE_TRAILER)
            ++sizetLimit;
#endif
        ++sizetCuts;
        OsResourceSetWriteLimit(sizetLimit);
        EOSSTS eossts = Append("cut.bin", "First", "333333");
        if (eossts == OS_STS_SUCCESS)
            break;
        ASSERT_EQ(eossts, OS_STS_FAILURE) << sizetLimit;
        ASSERT_EQ(Bytes(Native("cut.bin")), strOld) << sizetLimit;
        // The directory must still hold only cut.bin: a cut rewrite leaves no file beside it.
        ASSERT_EQ(std::distance(std::filesystem::directory_iterator(m_tempdir.Path()),
                                std::filesystem::directory_iterator()),
                  1)
            << "a cut rewrite left a file behind at " << sizetLimit;
    }
    // Success comes first at the full length of the new file: 7 + 6 + 2 = 15 data bytes plus the
    // trailer.
    EXPECT_EQ(sizetLimit, strNew.size() + OS_RESSTORE_TRAILER);
    const std::vector<std::string> vecMessages = logcapture.Messages();
    // Each failed attempt logs one Write failed message; the last attempt succeeded and logs none.
    EXPECT_EQ(std::count_if(vecMessages.begin(), vecMessages.end(),
                            [](const std::string &a_str) { return a_str.find("Write failed...<") == 0; }),
              static_cast<std::ptrdiff_t>(sizetCuts - 1))
        << "every cut write is reported";
    const std::string strAfter = Bytes(Native("cut.bin"));
    EXPECT_EQ(strAfter.substr(0, strNew.size()), strNew);
    EXPECT_EQ(SlotOf(strAfter, 62).ullSize, 6u);
    // Second now starts after the base and the 6 new bytes: 7 + 6 = 13.
    EXPECT_EQ(SlotOf(strAfter, 61).ullOffset, 13u);
#ifndef _WIN32
    // The new file keeps the old one's mode, and a link to the file stays a link.
    EXPECT_EQ(std::filesystem::status(Native("cut.bin")).permissions(), std::filesystem::perms(0751));
    std::filesystem::create_symlink(Native("cut.bin"), Native("link.bin"));
    // Updating through a symlink rewrites its target and keeps the link; removing Second leaves 13
    // bytes of data before the trailer.
    ASSERT_EQ(Append("link.bin", "Second", ""), OS_STS_SUCCESS);
    EXPECT_TRUE(std::filesystem::is_symlink(Native("link.bin")));
    EXPECT_EQ(Bytes(Native("cut.bin")).substr(0, 13), strNew.substr(0, 13));
    EXPECT_EQ(Bytes(Native("cut.bin")).size(), 13u + OS_RESSTORE_TRAILER);
#endif
}
