/*
 * Exercises COsFile, the layer's file object, through layer-form paths (drive letters,
 * backslashes) while checking the native files directly with the standard library. It covers open
 * dispositions and argument checks, sharing rules within a process and against a child process,
 * and path translation. It also covers reading, writing, seeking and truncating, failing system
 * calls, buffered Printf, UTC time records and the reports issued on misuse. Each fixture test
 * works in its own temporary directory, reached as Layer for the object and Native for direct
 * checks. The sharing child role is registered at static initialization and started by name from
 * SharingHoldsBetweenProcesses.
 */
#include "os_cosfile.h"
#include "os_cosfile_impl.h"
#include "os_cosmem.h"
#include "os_costime.h"
#include "osplat_file.h"
#include "vrnlog.h"
#include "vrntest.h"

#include "vrnalloc.h"
#include "vrnchild.h"
#include "vrnreport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace
{

// Builds a va_list from its own arguments so VPrintf can be called, and checked for reports, just
// like Printf. va_end runs only after VPrintf has finished with the list.
int32_t CallVPrintf(COsFile &a_osfile, const char *a_szFormat, ...)
{
    va_list valist;
    va_start(valist, a_szFormat);
    int32_t lCount = a_osfile.VPrintf(a_szFormat, valist);
    va_end(valist);
    return lCount;
}

// Binary and truncating, so the file holds exactly these bytes with no newline translation and
// nothing left over.
void WriteText(const std::filesystem::path &a_path, const std::string &a_str)
{
    std::ofstream out(a_path, std::ios::binary | std::ios::trunc);
    out << a_str;
}

std::string Name(COsFile &a_osfile)
{
    char sz[OS_MAX_PATH] = "";
    return a_osfile.GetName(sz, sizeof(sz)) == OS_STS_SUCCESS ? sz : "<none>";
}

// Layer and Native spell the same file two ways: the form COsFile takes, and the path the tests
// use to check results independently.
class CosFile : public ::testing::Test
{
protected:
    vrntest::TempDir m_tempdir;
    std::string Layer(const char *a_sz) const { return m_tempdir.LayerPath(a_sz); }
    std::filesystem::path Native(const char *a_sz) const { return m_tempdir.Path() / a_sz; }
};

} // namespace

TEST_F(CosFile, DispositionsCreateTruncateOrKeep)
{
    // Each row opens one file, pre-written with "old" when bExists is set. CREATE always leaves an
    // empty file, EXISTING fails with NOTFOUND and creates nothing when the file is absent, and
    // ALWAYS creates empty or keeps "old". Access NONE changes none of this.
    struct Case
    {
        EOSFILEOPEN eosfileopen;
        bool bExists;
        EOSSTS eossts;
        const char *szAfter; // content after open, null when no file
        EOSFILEACCESS eosfileaccess = OS_FILEACCESS_READWRITE;
    } const acase[] = {
        {OS_FILEOPEN_CREATE, false, OS_STS_SUCCESS, ""},
        {OS_FILEOPEN_CREATE, true, OS_STS_SUCCESS, ""},
        {OS_FILEOPEN_EXISTING, false, OS_STS_NOTFOUND, nullptr},
        {OS_FILEOPEN_EXISTING, true, OS_STS_SUCCESS, "old"},
        {OS_FILEOPEN_ALWAYS, false, OS_STS_SUCCESS, ""},
        {OS_FILEOPEN_ALWAYS, true, OS_STS_SUCCESS, "old"},
        {OS_FILEOPEN_CREATE, true, OS_STS_SUCCESS, "", OS_FILEACCESS_READ},
        {OS_FILEOPEN_CREATE, true, OS_STS_SUCCESS, "", OS_FILEACCESS_NONE},
        {OS_FILEOPEN_ALWAYS, false, OS_STS_SUCCESS, "", OS_FILEACCESS_NONE},
        {OS_FILEOPEN_EXISTING, false, OS_STS_NOTFOUND, nullptr, OS_FILEACCESS_NONE},
    };
    int ii = 0;
    for (const Case &c : acase)
    {
        SCOPED_TRACE(ii);
        // Every case has its own file (f0, f1, ...), so a file one case leaves behind never
        // decides another.
        std::string strName = "f" + std::to_string(ii++);
        if (c.bExists)
            WriteText(Native(strName.c_str()), "old");
        COsFile osfile;
        EXPECT_EQ(osfile.Open(Layer(strName.c_str()).c_str(), c.eosfileopen, c.eosfileaccess, OS_FILESHARE_READWRITE),
                  c.eossts);
        // The object counts as open exactly when Open succeeded.
        EXPECT_EQ(osfile.IsOpen(), c.eossts == OS_STS_SUCCESS);
        osfile.Close();
        // A null szAfter means the failed open must not have created the file.
        if (c.szAfter)
            EXPECT_EQ(vrntest::ReadFile(Native(strName.c_str())), c.szAfter);
        else
            EXPECT_FALSE(std::filesystem::exists(Native(strName.c_str())));
    }
}

TEST_F(CosFile, MissingFileLeavesObjectClosed)
{
    COsFile osfile;
    EXPECT_EQ(osfile.Open(Layer("missing").c_str(), OS_FILEOPEN_EXISTING, OS_FILEACCESS_READ, OS_FILESHARE_READ),
              OS_STS_NOTFOUND);
    EXPECT_FALSE(osfile.IsOpen());
    char sz[OS_MAX_PATH];
    // A failed Open leaves no name behind; GetName on the closed object fails.
    EXPECT_EQ(osfile.GetName(sz, sizeof(sz)), OS_STS_FAILURE);
    // CREATE into a directory that does not exist reports NOTFOUND rather than creating the
    // directory.
    EXPECT_EQ(osfile.Open(Layer("nodir\\missing").c_str(), OS_FILEOPEN_CREATE, OS_FILEACCESS_WRITE,
                          OS_FILESHARE_READ),
              OS_STS_NOTFOUND);
}

TEST_F(CosFile, BadArgumentsTouchNothing)
{
    // The first row passes a null name with every value out of range. Each later row breaks
    // exactly one argument, using 0 or one past the last valid value, while access 3 and share 4
    // serve as valid values.
    struct Case
    {
        bool bName;
        uint32_t ulOpen, ulAccess, ulShare;
    } const acase[] = {
        {false, 9, 9, 9}, {true, 0, 3, 4}, {true, 4, 3, 4}, {true, 1, 0, 4},
        {true, 1, 5, 4},  {true, 1, 3, 0}, {true, 1, 3, 5},
    };
    std::string strOther = Layer("other");
    COsFile osfile;
    // A file is already open, so the rows also show that a rejected Open neither closes it nor
    // renames it.
    ASSERT_EQ(osfile.Open(Layer("kept").c_str(), OS_FILEOPEN_CREATE, OS_FILEACCESS_WRITE, OS_FILESHARE_READ),
              OS_STS_SUCCESS);
    for (const Case &c : acase)
    {
        SCOPED_TRACE(testing::Message() << c.ulOpen << " " << c.ulAccess << " " << c.ulShare);
        EXPECT_EQ(osfile.Open(c.bName ? strOther.c_str() : nullptr, static_cast<EOSFILEOPEN>(c.ulOpen),
                              static_cast<EOSFILEACCESS>(c.ulAccess), static_cast<EOSFILESHARE>(c.ulShare)),
                  OS_STS_BADARG);
        // Still the first file, under its name; nothing was created.
        EXPECT_TRUE(osfile.IsOpen());
        EXPECT_EQ(Name(osfile), Layer("kept"));
        // No rejected Open may create the file it was asked for.
        EXPECT_FALSE(std::filesystem::exists(Native("other")));
    }
}

TEST_F(CosFile, ReopenClosesThePreviousFile)
{
    COsFile osfile;
    // The first file is held with no sharing. If the second Open did not release it, osfileOther's
    // open of "a" below would meet a sharing violation.
    ASSERT_EQ(osfile.Open(Layer("a").c_str(), OS_FILEOPEN_CREATE, OS_FILEACCESS_WRITE, OS_FILESHARE_NONE),
              OS_STS_SUCCESS);
    ASSERT_EQ(osfile.Open(Layer("b").c_str(), OS_FILEOPEN_CREATE, OS_FILEACCESS_WRITE, OS_FILESHARE_NONE),
              OS_STS_SUCCESS);
    EXPECT_EQ(Name(osfile), Layer("b"));
    // The first file is no longer held exclusively.
    COsFile osfileOther;
    EXPECT_EQ(osfileOther.Open(Layer("a").c_str(), OS_FILEOPEN_EXISTING, OS_FILEACCESS_READ, OS_FILESHARE_READ),
              OS_STS_SUCCESS);
}

namespace
{

// Short aliases keep the sharing table one row per line.
constexpr EOSFILESHARE SN = OS_FILESHARE_NONE, SR = OS_FILESHARE_READ, SW = OS_FILESHARE_WRITE,
                       SRW = OS_FILESHARE_READWRITE;
constexpr EOSFILEACCESS AN = OS_FILEACCESS_NONE, AR = OS_FILEACCESS_READ, AW = OS_FILEACCESS_WRITE,
                        ARW = OS_FILEACCESS_READWRITE;
constexpr EOSFILEOPEN OC = OS_FILEOPEN_CREATE, OE = OS_FILEOPEN_EXISTING, OA = OS_FILEOPEN_ALWAYS;
constexpr EOSSTS OK = OS_STS_SUCCESS, SV = OS_STS_SHARINGVIOLATION;

// A holder has the file open for reading and writing with a share mode; an opener asks
// for an access with a disposition, granting others read and write.
struct ShareRow
{
    // Each table row is a holder that opened the file with this share mode.
    EOSFILESHARE eosfileshareHolder;
    EOSFILEACCESS eosfileaccess;
    EOSFILEOPEN eosfileopen;
    EOSSTS eossts;
    bool bWineOpens; // Wine admits this overwrite (see Expected)
};

// Holder share × opener access × disposition gives 48 rows. An opener succeeds when the holder's
// share allows its access; access NONE with EXISTING or ALWAYS succeeds even against SN. CREATE
// counts as a writer: for example, {SR, AR, OC} is refused although reading is shared, while {SW,
// AN, OC} succeeds.
const ShareRow s_asharerow[] = {
    {SN, AN, OC, SV, true},  {SN, AN, OE, OK, false}, {SN, AN, OA, OK, false},
    {SN, AR, OC, SV, false}, {SN, AR, OE, SV, false}, {SN, AR, OA, SV, false},
    {SN, AW, OC, SV, false}, {SN, AW, OE, SV, false}, {SN, AW, OA, SV, false},
    {SN, ARW, OC, SV, false}, {SN, ARW, OE, SV, false}, {SN, ARW, OA, SV, false},
    {SR, AN, OC, SV, true},  {SR, AN, OE, OK, false}, {SR, AN, OA, OK, false},
    {SR, AR, OC, SV, true},  {SR, AR, OE, OK, false}, {SR, AR, OA, OK, false},
    {SR, AW, OC, SV, false}, {SR, AW, OE, SV, false}, {SR, AW, OA, SV, false},
    {SR, ARW, OC, SV, false}, {SR, ARW, OE, SV, false}, {SR, ARW, OA, SV, false},
    {SW, AN, OC, OK, false}, {SW, AN, OE, OK, false}, {SW, AN, OA, OK, false},
    {SW, AR, OC, SV, false}, {SW, AR, OE, SV, false}, {SW, AR, OA, SV, false},
    {SW, AW, OC, OK, false}, {SW, AW, OE, OK, false}, {SW, AW, OA, OK, false},
    {SW, ARW, OC, SV, false}, {SW, ARW, OE, SV, false}, {SW, ARW, OA, SV, false},
    {SRW, AN, OC, OK, false}, {SRW, AN, OE, OK, false}, {SRW, AN, OA, OK, false},
    {SRW, AR, OC, OK, false}, {SRW, AR, OE, OK, false}, {SRW, AR, OA, OK, false},
    {SRW, AW, OC, OK, false}, {SRW, AW, OE, OK, false}, {SRW, AW, OA, OK, false},
    {SRW, ARW, OC, OK, false}, {SRW, ARW, OE, OK, false}, {SRW, ARW, OA, OK, false},
};

bool UnderWine()
{
#ifdef _WIN32
    // Wine is recognised by ntdll exporting wine_get_version; other platforms are never Wine.
    HMODULE hntdll = GetModuleHandleA("ntdll.dll");
    return hntdll && GetProcAddress(hntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

// Windows checks an opener that overwrites (CREATE on an existing file) as a writer,
// whatever access it asked for; Wine checks only the access asked for, and so empties
// the file of a holder that refuses writers.
EOSSTS Expected(const ShareRow &a_sharerow)
{
    // Only rows marked bWineOpens change, and only under Wine, from a sharing violation to
    // success.
    return a_sharerow.bWineOpens && UnderWine() ? OS_STS_SUCCESS : a_sharerow.eossts;
}

// The opener emptied the file.
bool Truncates(const ShareRow &a_sharerow)
{
    // The holder always writes "held", so only a successful CREATE leaves it empty.
    return Expected(a_sharerow) == OS_STS_SUCCESS && a_sharerow.eosfileopen == OS_FILEOPEN_CREATE;
}

std::string RowName(const ShareRow &a_sharerow)
{
    return "holder share " + std::to_string(a_sharerow.eosfileshareHolder) + ", access " +
           std::to_string(a_sharerow.eosfileaccess) + ", disposition " + std::to_string(a_sharerow.eosfileopen);
}

// The file's bytes as the holder reads them.
std::string HeldBytes(COsFile &a_osfileHolder)
{
    // 16 bytes is more than the four the holder writes, so one Read returns them all.
    char sz[16];
    uint32_t sizet = 0;
    // Rewinds first, since the holder's position sits at the end after its write.
    if (a_osfileHolder.SetPointer(OS_FILEPOINTER_BEGIN, 0) != OS_STS_SUCCESS ||
        a_osfileHolder.Read(sz, sizeof(sz), &sizet) != OS_STS_SUCCESS)
        return "<unreadable>";
    return std::string(sz, sizet);
}

// Child: holds the file ("share|layer path|native path") until released, then leaves
// what it reads in "<native>.seen". 3: no release came in time.
int HoldShared(const std::string &a_strArg)
{
    // Splits "share|layer|native" at its two bars. atoi stops at the first bar, so it reads only
    // the share number; for example "2|c:\t\h|/t/h" gives share 2.
    size_t sizetBar1 = a_strArg.find('|'), sizetBar2 = a_strArg.find('|', sizetBar1 + 1);
    const auto eosfileshare = static_cast<EOSFILESHARE>(std::atoi(a_strArg.c_str()));
    const std::string strLayer = a_strArg.substr(sizetBar1 + 1, sizetBar2 - sizetBar1 - 1);
    const std::string strNative = a_strArg.substr(sizetBar2 + 1);
    COsFile osfile;
    // Exit code 2 means the child could not create or fill the file.
    if (osfile.Open(strLayer.c_str(), OS_FILEOPEN_CREATE, OS_FILEACCESS_READWRITE, eosfileshare) != OS_STS_SUCCESS ||
        osfile.Write("held", 4) != OS_STS_SUCCESS)
        return 2;
    // Signals readiness only after "held" is written, so every opener in the parent meets the full
    // content.
    vrntest::Signal(strNative + ".ready");
    // Waits up to 20000 ms; without a release the child ends with code 3 instead of holding the
    // file forever.
    if (!vrntest::WaitSignal(strNative + ".release", 20000))
    {
        std::fprintf(stderr, "sharing child: no release within 20 s\n");
        return 3;
    }
    // What the holder reads after all openers are done tells the parent whether any of them
    // emptied the file.
    std::ofstream(strNative + ".seen", std::ios::binary) << HeldBytes(osfile);
    return 0;
}

// Registers the "cosfile-hold" role that vrntest::Child starts by name below.
[[maybe_unused]] const bool s_bChild = vrntest::RunChildRole("cosfile-hold", HoldShared);

} // namespace

TEST_F(CosFile, SharingFollowsTheHoldersShareMode)
{
    // Holder and opener live only for one row. The holder's CREATE rewrites "held" each time, so
    // no row inherits an emptied file or a held handle.
    for (const ShareRow &row : s_asharerow)
    {
        SCOPED_TRACE(RowName(row));
        COsFile osfileHolder, osfile;
        ASSERT_EQ(osfileHolder.Open(Layer("shared").c_str(), OS_FILEOPEN_CREATE, OS_FILEACCESS_READWRITE,
                                    row.eosfileshareHolder),
                  OS_STS_SUCCESS);
        ASSERT_EQ(osfileHolder.Write("held", 4), OS_STS_SUCCESS);
        // The opener grants others read and write, so only the holder's share mode can refuse it.
        EXPECT_EQ(osfile.Open(Layer("shared").c_str(), row.eosfileopen, row.eosfileaccess, OS_FILESHARE_READWRITE),
                  Expected(row));
        EXPECT_EQ(osfile.IsOpen(), Expected(row) == OS_STS_SUCCESS);
        osfile.Close();
        // For example, {SW, AW, OC} succeeds with CREATE, so the holder reads ""; {SR, AW, OC} is
        // refused, so it still reads "held".
        EXPECT_EQ(HeldBytes(osfileHolder), Truncates(row) ? "" : "held");
    }
    // Once the holder is gone the file opens again.
    COsFile osfile;
    // Both objects of the last row are gone, so even an exclusive open of the file succeeds.
    EXPECT_EQ(osfile.Open(Layer("shared").c_str(), OS_FILEOPEN_EXISTING, OS_FILEACCESS_READ, OS_FILESHARE_NONE),
              OS_STS_SUCCESS);
}

// The other way round: the holder's access against the opener's share mode. A holder
// without data access takes part in no check.
TEST_F(CosFile, SharingFollowsTheOpenersShareMode)
{
    // The opener always asks for write access. aeossts is indexed by the opener's share mode minus
    // one, so NONE, READ, WRITE, READWRITE take slots 0 to 3. For example, a reading holder
    // against an opener sharing only WRITE is refused, because that opener does not allow readers.
    struct Row
    {
        EOSFILEACCESS eosfileaccessHolder;
        EOSSTS aeossts[4]; // opener's share NONE, READ, WRITE, READWRITE
    } const arow[] = {
        {AN, {OK, OK, OK, OK}},
        {AR, {SV, OK, SV, OK}},
        {AW, {SV, SV, OK, OK}}, // two write-only openers share their marks
        {ARW, {SV, SV, SV, OK}},
    };
    // Written natively once; every holder opens with EXISTING, so nothing in the loop truncates
    // it.
    WriteText(Native("shared"), "held");
    for (const Row &row : arow)
        for (EOSFILESHARE eosfileshare : {SN, SR, SW, SRW})
        {
            SCOPED_TRACE(testing::Message() << row.eosfileaccessHolder << " " << eosfileshare);
            COsFile osfileHolder, osfile;
            ASSERT_EQ(osfileHolder.Open(Layer("shared").c_str(), OS_FILEOPEN_EXISTING, row.eosfileaccessHolder,
                                        OS_FILESHARE_READWRITE),
                      OS_STS_SUCCESS);
            EXPECT_EQ(osfile.Open(Layer("shared").c_str(), OS_FILEOPEN_EXISTING, OS_FILEACCESS_WRITE, eosfileshare),
                      row.aeossts[eosfileshare - 1]);
        }
    // No opener wrote, so the content is unchanged.
    EXPECT_EQ(vrntest::ReadFile(Native("shared")), "held");
}

// The same rule holds against a holder in another process.
TEST_F(CosFile, SharingHoldsBetweenProcesses)
{
    // One child per share mode, each with its own file held1 to held4, so no child's file meets
    // another's.
    for (EOSFILESHARE eosfileshare : {SN, SR, SW, SRW})
    {
        SCOPED_TRACE(eosfileshare);
        const std::string strName = "held" + std::to_string(eosfileshare);
        const std::string strNative = Native(strName.c_str()).string();
        // The argument has the form HoldShared parses: share number, layer path, native path.
        vrntest::Child child("cosfile-hold",
                             std::to_string(eosfileshare) + "|" + Layer(strName.c_str()) + "|" + strNative);
        ASSERT_TRUE(child.Started());
        ASSERT_TRUE(vrntest::WaitSignal(strNative + ".ready", 20000))
            << "the holding child did not open the file within 20 s";
        // Openers that empty the file come last, so that every other one shows it intact.
        std::vector<const ShareRow *> vprow;
        // Set when any opener is expected to empty the file; it decides what the child should have
        // seen.
        bool bTruncated = false;
        for (const ShareRow &row : s_asharerow)
            if (row.eosfileshareHolder == eosfileshare && !Truncates(row))
                vprow.push_back(&row);
        for (const ShareRow &row : s_asharerow)
            if (row.eosfileshareHolder == eosfileshare && Truncates(row))
            {
                vprow.push_back(&row);
                bTruncated = true;
            }
        // Each opener is destroyed at the end of its iteration, so it never holds the file against
        // the next one.
        for (const ShareRow *prow : vprow)
        {
            SCOPED_TRACE(RowName(*prow));
            COsFile osfile;
            EXPECT_EQ(osfile.Open(Layer(strName.c_str()).c_str(), prow->eosfileopen, prow->eosfileaccess,
                                  OS_FILESHARE_READWRITE),
                      Expected(*prow));
        }
        // After the release the child reads its file, writes ".seen" and exits 0.
        vrntest::Signal(strNative + ".release");
        int iExit = -1;
        ASSERT_TRUE(child.Wait(20000, &iExit)) << "the holding child did not end within 20 s";
        EXPECT_EQ(iExit, 0) << "3: the child saw no release in time";
        // For example, with share WRITE the row {SW, AN, OC} succeeds and truncates, so the child
        // sees "". With share NONE nothing truncates except, under Wine, {SN, AN, OC}.
        EXPECT_EQ(vrntest::ReadFile(strNative + ".seen"), bTruncated ? "" : "held");
    }
}

TEST_F(CosFile, DirectoryIsAccessDenied)
{
    // A directory opened as a file is refused with ACCESSDENIED and leaves the object closed.
    std::filesystem::create_directory(Native("dir"));
    COsFile osfile;
    EXPECT_EQ(osfile.Open(Layer("dir").c_str(), OS_FILEOPEN_EXISTING, OS_FILEACCESS_READ, OS_FILESHARE_READWRITE),
              OS_STS_ACCESSDENIED);
    EXPECT_FALSE(osfile.IsOpen());
}

#ifdef _WIN32
TEST_F(CosFile, ReadOnlyFileRefusesWriters)
{
    WriteText(Native("ro"), "x");
    std::string strNative = Native("ro").string();
    // The read-only attribute must refuse writers but admit readers.
    ASSERT_TRUE(SetFileAttributesA(strNative.c_str(), FILE_ATTRIBUTE_READONLY));
    // Wine run as root maps the attribute to mode bits that root ignores.
    HANDLE h = CreateFileA(strNative.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // A raw write open that succeeds shows this user bypasses the attribute. The attribute is
    // cleared before skipping so the temporary directory can be removed.
    if (h != INVALID_HANDLE_VALUE)
    {
        CloseHandle(h);
        SetFileAttributesA(strNative.c_str(), FILE_ATTRIBUTE_NORMAL);
        GTEST_SKIP() << "this user may write read-only files";
    }
    COsFile osfile;
    // A refused Open leaves the object closed, so the read open below starts fresh.
    EXPECT_EQ(osfile.Open(Layer("ro").c_str(), OS_FILEOPEN_EXISTING, OS_FILEACCESS_WRITE, OS_FILESHARE_READWRITE),
              OS_STS_ACCESSDENIED);
    EXPECT_EQ(osfile.Open(Layer("ro").c_str(), OS_FILEOPEN_EXISTING, OS_FILEACCESS_READ, OS_FILESHARE_READWRITE),
              OS_STS_SUCCESS);
    osfile.Close();
    // Cleared again so the temporary directory can delete the file.
    SetFileAttributesA(strNative.c_str(), FILE_ATTRIBUTE_NORMAL);
}
#else
TEST_F(CosFile, UnreadableFileIsAccessDenied)
{
    WriteText(Native("private"), "x");
    // 0600 makes the file the owner's alone, readable by no other user.
    ASSERT_EQ(chmod(Native("private").c_str(), 0600), 0);
    std::string strName = Layer("private");
    auto fnOpen = [&strName]() {
        COsFile osfile;
        return osfile.Open(strName.c_str(), OS_FILEOPEN_EXISTING, OS_FILEACCESS_READ, OS_FILESHARE_READWRITE);
    };
    // An ordinary user loses all permission on mode 0 and gets ACCESSDENIED. Root reads
    // regardless, so root takes the forked path below instead.
    if (geteuid() != 0)
    {
        ASSERT_EQ(chmod(Native("private").c_str(), 0), 0);
        EXPECT_EQ(fnOpen(), OS_STS_ACCESSDENIED);
        return;
    }
    // Root reads everything: try as nobody.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        // The group is dropped before the user, since after setuid the process could no longer
        // change its group. Exit code 2 means the drop failed, 0 means denied as expected, and 1
        // means the open was not denied.
        bool bDropped = setgid(65534) == 0 && setuid(65534) == 0;
        _exit(!bDropped ? 2 : fnOpen() == OS_STS_ACCESSDENIED ? 0 : 1);
    }
    int iStatus = 0;
    // The parent waits for that child and requires a normal exit with status 0.
    ASSERT_EQ(waitpid(pid, &iStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(iStatus));
    EXPECT_EQ(WEXITSTATUS(iStatus), 0);
}

TEST(CosFilePath, LayerPathsBecomeNative)
{
    // A drive letter stands for VRN_SYSROOT, or for "/" when it is unset, and backslashes become
    // slashes. A leading backslash without a drive stays at the native root, and a relative path
    // stays relative. A root with a trailing slash gives no doubled slash: "/tmp/root/" and
    // "C:\var\lib" give "/tmp/root/var/lib".
    struct Case
    {
        const char *szRoot; // VRN_SYSROOT, null when unset
        const char *szIn;
        const char *szOut;
    } const acase[] = {
        {nullptr, "c:\\homeprep.log", "/homeprep.log"},
        {nullptr, "D:", "/"},
        {nullptr, "rel\\dir/x", "rel/dir/x"},
        {"/tmp/root/", "C:\\var\\lib", "/tmp/root/var/lib"},
        {"/tmp/root", "c:x", "/tmp/root/x"},
        {"/tmp/root", "\\abs", "/abs"},
    };
    for (const Case &c : acase)
    {
        SCOPED_TRACE(c.szIn);
        if (c.szRoot)
            setenv("VRN_SYSROOT", c.szRoot, 1);
        else
            unsetenv("VRN_SYSROOT");
        char sz[64];
        EXPECT_EQ(OsPlatToNativePath(c.szIn, sz, sizeof(sz)), OS_STS_SUCCESS);
        EXPECT_STREQ(sz, c.szOut);
    }
    unsetenv("VRN_SYSROOT");
    char szSmall[6];
    // "c:\abcdef" becomes "/abcdef", 7 characters plus the terminator. That needs 8 bytes against
    // 6, so the call reports NOFIT and leaves an empty string.
    EXPECT_EQ(OsPlatToNativePath("c:\\abcdef", szSmall, sizeof(szSmall)), OS_STS_NOFIT);
    EXPECT_STREQ(szSmall, "");
}

TEST_F(CosFile, DriveMeansTheSystemRoot)
{
    // The drive now means the temporary directory, so "c:\rooted.txt" lands inside it.
    setenv("VRN_SYSROOT", m_tempdir.Path().c_str(), 1);
    COsFile osfile;
    EXPECT_EQ(osfile.Open("c:\\rooted.txt", OS_FILEOPEN_CREATE, OS_FILEACCESS_WRITE, OS_FILESHARE_READ),
              OS_STS_SUCCESS);
    unsetenv("VRN_SYSROOT");
    // The name reported is the one given to Open, not the translated one, and it stays so after
    // VRN_SYSROOT is unset.
    EXPECT_EQ(Name(osfile), "c:\\rooted.txt");
    EXPECT_TRUE(std::filesystem::exists(Native("rooted.txt")));
}
#endif

TEST_F(CosFile, ReadWriteSeekTruncate)
{
    COsFile osfile;
    ASSERT_EQ(osfile.Open(Layer("rw").c_str(), OS_FILEOPEN_CREATE, OS_FILEACCESS_READWRITE, OS_FILESHARE_NONE),
              OS_STS_SUCCESS);
    // Preset to 99 so the check proves Write stored the count.
    uint32_t sizet = 99;
    ASSERT_EQ(osfile.Write("hello world", 11, &sizet), OS_STS_SUCCESS);
    EXPECT_EQ(sizet, 11u);
    EXPECT_EQ(osfile.GetSize(&sizet), OS_STS_SUCCESS);
    EXPECT_EQ(sizet, 11u);
    EXPECT_EQ(osfile.GetPointer(&sizet), OS_STS_SUCCESS);
    EXPECT_EQ(sizet, 11u);

    char sz[16] = {};
    EXPECT_EQ(osfile.SetPointer(OS_FILEPOINTER_BEGIN, 0), OS_STS_SUCCESS);
    // Reads "hello", skips the space, then asks for 16 bytes and receives the remaining 5,
    // "world".
    EXPECT_EQ(osfile.Read(sz, 5, &sizet), OS_STS_SUCCESS);
    EXPECT_EQ(std::string(sz, sizet), "hello");
    EXPECT_EQ(osfile.SetPointer(OS_FILEPOINTER_CURRENT, 1), OS_STS_SUCCESS);
    EXPECT_EQ(osfile.Read(sz, sizeof(sz), &sizet), OS_STS_SUCCESS);
    EXPECT_EQ(std::string(sz, sizet), "world");
    // End of file and an empty read are successes with no bytes.
    EXPECT_EQ(osfile.Read(sz, sizeof(sz), &sizet), OS_STS_SUCCESS);
    EXPECT_EQ(sizet, 0u);
    EXPECT_EQ(osfile.SetPointer(OS_FILEPOINTER_BEGIN, 0), OS_STS_SUCCESS);
    // Preset again, so a zero-length read must itself store 0.
    sizet = 99;
    EXPECT_EQ(osfile.Read(sz, 0, &sizet), OS_STS_SUCCESS);
    EXPECT_EQ(sizet, 0u);

    // Five bytes back from the end of an 11-byte file gives position 6.
    EXPECT_EQ(osfile.SetPointer(OS_FILEPOINTER_END, -5), OS_STS_SUCCESS);
    EXPECT_EQ(osfile.GetPointer(&sizet), OS_STS_SUCCESS);
    EXPECT_EQ(sizet, 6u);
    // SetEnd cuts the file at the current position, 6, leaving "hello ".
    EXPECT_EQ(osfile.SetEnd(), OS_STS_SUCCESS);
    EXPECT_EQ(osfile.Flush(), OS_STS_SUCCESS);
    EXPECT_EQ(osfile.GetSize(&sizet), OS_STS_SUCCESS);
    EXPECT_EQ(sizet, 6u);

    // A move before the start fails and leaves the position.
    EXPECT_EQ(osfile.SetPointer(OS_FILEPOINTER_BEGIN, -1), OS_STS_FAILURE);
    EXPECT_EQ(osfile.GetPointer(&sizet), OS_STS_SUCCESS);
    EXPECT_EQ(sizet, 6u);
    // Origins outside the known values are rejected as bad arguments before any system call.
    EXPECT_EQ(osfile.SetPointer(static_cast<EOSFILEPOINTER>(0), 0), OS_STS_BADARG);
    EXPECT_EQ(osfile.SetPointer(static_cast<EOSFILEPOINTER>(4), 0), OS_STS_BADARG);
    EXPECT_EQ(osfile.Read(nullptr, 1), OS_STS_BADARG);
    EXPECT_EQ(osfile.Write(nullptr, 1), OS_STS_BADARG);
    EXPECT_EQ(osfile.GetSize(nullptr), OS_STS_BADARG);
    EXPECT_EQ(osfile.GetPointer(nullptr), OS_STS_BADARG);
    osfile.Close();
    // The native file confirms the truncation: "hello ", six bytes.
    EXPECT_EQ(vrntest::ReadFile(Native("rw")), "hello ");
}

TEST_F(CosFile, ReadOnlyHandleRefusesWrites)
{
    WriteText(Native("r"), "abc");
    COsFile osfile;
    ASSERT_EQ(osfile.Open(Layer("r").c_str(), OS_FILEOPEN_EXISTING, OS_FILEACCESS_READ, OS_FILESHARE_READ),
              OS_STS_SUCCESS);
    // Preset so the failed write must report that 0 bytes were written.
    uint32_t sizet = 99;
    EXPECT_EQ(osfile.Write("x", 1, &sizet), OS_STS_FAILURE);
    EXPECT_EQ(sizet, 0u);
    // Truncation needs write access as well and fails on a read-only handle, leaving the file
    // intact.
    EXPECT_EQ(osfile.SetEnd(), OS_STS_FAILURE);
    osfile.Close();
    EXPECT_EQ(vrntest::ReadFile(Native("r")), "abc");
}

namespace
{

// The object's handle, reached through its one member, the record.
OSPLATFILE &HandleOf(COsFile &a_osfile)
{
    // COsFile is checked to be exactly one pointer wide. That pointer, copied out of the object's
    // storage, is the record, whose m_hFile is returned by reference so the test can replace the
    // handle.
    static_assert(sizeof(COsFile) == sizeof(COsFileImpl *), "a file object holds its record only");
    COsFileImpl *posfileimpl = nullptr;
    memcpy(&posfileimpl, static_cast<void *>(&a_osfile), sizeof(posfileimpl));
    return posfileimpl->m_hFile;
}

struct FileCall
{
    // Name printed with a failure, so a loop shows which call misbehaved.
    const char *szName;
    std::function<EOSSTS(COsFile &)> fn;
};

// The five calls that act on the handle alone, needing no buffer of the caller's.
const FileCall s_afilecall[] = {
    {"SetPointer", [](COsFile &a_osfile) { return a_osfile.SetPointer(OS_FILEPOINTER_BEGIN, 0); }},
    {"GetPointer", [](COsFile &a_osfile) { uint32_t sizet; return a_osfile.GetPointer(&sizet); }},
    {"SetEnd", [](COsFile &a_osfile) { return a_osfile.SetEnd(); }},
    {"Flush", [](COsFile &a_osfile) { return a_osfile.Flush(); }},
    {"GetSize", [](COsFile &a_osfile) { uint32_t sizet; return a_osfile.GetSize(&sizet); }},
};

} // namespace

// Each of these gives 1 when the system refuses the call.
TEST_F(CosFile, RefusedSystemCallsGiveOne)
{
    COsFile osfile;
    ASSERT_EQ(osfile.Open(Layer("f").c_str(), OS_FILEOPEN_CREATE, OS_FILEACCESS_READWRITE, OS_FILESHARE_NONE),
              OS_STS_SUCCESS);
    // In place of the file, a handle every one of them rejects.
    OSPLATFILE &hfile = HandleOf(osfile);
    // Kept so the real handle can be put back; otherwise the object would later close the
    // substitute and leave the file's handle open.
    const OSPLATFILE hfileFile = hfile;
#ifdef _WIN32
    // An event is a valid handle but not a file, so every file call on it is refused by the
    // system.
    HANDLE hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr); // not a file
    ASSERT_NE(hEvent, nullptr);
    hfile = reinterpret_cast<OSPLATFILE>(hEvent);
#else
    // dup returns a free descriptor number, and close frees it again, leaving a number that names
    // nothing.
    int iFdClosed = dup(STDERR_FILENO); // a descriptor number that is no longer open
    ASSERT_GE(iFdClosed, 0);
    close(iFdClosed);
    hfile = iFdClosed;
#endif
    for (const FileCall &filecall : s_afilecall)
        EXPECT_EQ(filecall.fn(osfile), OS_STS_FAILURE) << filecall.szName;
    // Restored before the substitute event is closed or the object is used again.
    hfile = hfileFile;
#ifdef _WIN32
    CloseHandle(hEvent);
#else
    // A FIFO, opened through the object, has no position, no end and nothing to flush.
    ASSERT_EQ(mkfifo(Native("fifo").c_str(), 0600), 0);
    // The FIFO is opened through COsFile itself, so the calls fail on a genuine handle rather than
    // a substituted one.
    COsFile osfileFifo;
    ASSERT_EQ(osfileFifo.Open(Layer("fifo").c_str(), OS_FILEOPEN_EXISTING, OS_FILEACCESS_READWRITE,
                              OS_FILESHARE_READWRITE),
              OS_STS_SUCCESS);
    for (const FileCall &filecall : s_afilecall)
    {
        if (std::string(filecall.szName) != "GetSize") // the attributes of a FIFO are there
        {
            EXPECT_EQ(filecall.fn(osfileFifo), OS_STS_FAILURE) << filecall.szName;
        }
    }
#endif
    // With the real handle back, all five calls succeed, showing that the refusals came from the
    // handle alone.
    for (const FileCall &filecall : s_afilecall)
        EXPECT_EQ(filecall.fn(osfile), OS_STS_SUCCESS) << filecall.szName;
}

TEST_F(CosFile, NoAccessReachesAttributesOnly)
{
    WriteText(Native("attr"), "abc");
    COsFile osfile;
    // Access NONE still opens, and reaches attributes only.
    ASSERT_EQ(osfile.Open(Layer("attr").c_str(), OS_FILEOPEN_EXISTING, OS_FILEACCESS_NONE, OS_FILESHARE_READWRITE),
              OS_STS_SUCCESS);
    uint32_t sizet = 0;
    // The size, 3 here, comes from the file's attributes, which access NONE still reaches.
    EXPECT_EQ(osfile.GetSize(&sizet), OS_STS_SUCCESS);
    EXPECT_EQ(sizet, 3u);
    char sz[4];
    // Reading and writing need data access and fail; the content stays "abc".
    EXPECT_EQ(osfile.Read(sz, sizeof(sz), &sizet), OS_STS_FAILURE);
    EXPECT_EQ(osfile.Write("x", 1), OS_STS_FAILURE);
    osfile.Close();
    EXPECT_EQ(vrntest::ReadFile(Native("attr")), "abc");
}

TEST_F(CosFile, ClosedObjectRefusesEveryOperation)
{
    COsFile osfile;
    char sz[8];
    uint32_t sizet;
    OsTimeRecord timerecord;
    // Without an open file every handle call is a bad argument, while GetName reports a plain
    // failure.
    EXPECT_EQ(osfile.Read(sz, 1), OS_STS_BADARG);
    EXPECT_EQ(osfile.Write(sz, 1), OS_STS_BADARG);
    EXPECT_EQ(osfile.GetSize(&sizet), OS_STS_BADARG);
    EXPECT_EQ(osfile.GetPointer(&sizet), OS_STS_BADARG);
    EXPECT_EQ(osfile.SetPointer(OS_FILEPOINTER_BEGIN, 0), OS_STS_BADARG);
    EXPECT_EQ(osfile.SetEnd(), OS_STS_BADARG);
    EXPECT_EQ(osfile.Flush(), OS_STS_BADARG);
    EXPECT_EQ(osfile.GetName(sz, sizeof(sz)), OS_STS_FAILURE);
    EXPECT_EQ(osfile.GetTimes(&timerecord, nullptr), OS_STS_BADARG);
    // GetTimes still writes the given record, setting the year to 1601, before refusing.
    EXPECT_EQ(timerecord.wYear, 1601);
    EXPECT_EQ(osfile.SetTimes(&timerecord, nullptr), OS_STS_BADARG);
    // Closing a closed object succeeds, however often it is repeated.
    EXPECT_EQ(osfile.Close(), OS_STS_SUCCESS);
    EXPECT_EQ(osfile.Close(), OS_STS_SUCCESS);
}

TEST_F(CosFile, GetNameCopiesBounded)
{
    COsFile osfile;
    ASSERT_EQ(osfile.Open(Layer("name").c_str(), OS_FILEOPEN_CREATE, OS_FILEACCESS_WRITE, OS_FILESHARE_READ),
              OS_STS_SUCCESS);
    // A null buffer fails even with a nonzero size.
    EXPECT_EQ(osfile.GetName(nullptr, 10), OS_STS_FAILURE);
    char sz[5];
    // Five bytes hold the first four characters and the terminator. Truncating the name still
    // counts as success.
    EXPECT_EQ(osfile.GetName(sz, sizeof(sz)), OS_STS_SUCCESS);
    EXPECT_EQ(std::string(sz), Layer("name").substr(0, 4));
}

class CosFilePrintf : public CosFile
{
protected:
    // Printf draws its buffer from this memory manager, which lives as long as each test of this
    // fixture.
    COsMem m_osmem{OS_MEMTYPE_GLOBALALLOC, 1};
};

TEST_F(CosFilePrintf, WritesFormattedTextWithinTheBuffer)
{
    COsFile osfile;
    // SetPrintfSize returns the size in force before the call. The first call returns 65536, so
    // that is also the starting size.
    EXPECT_EQ(osfile.SetPrintfSize(65536), 65536);
    ASSERT_EQ(osfile.Open(Layer("p").c_str(), OS_FILEOPEN_CREATE, OS_FILEACCESS_WRITE, OS_FILESHARE_READ),
              OS_STS_SUCCESS);
    // Returns the bytes written: "n=42\r\n" is 6.
    EXPECT_EQ(osfile.Printf("%s=%d\r\n", "n", 42), 6);
    const char *szEmpty = "";
    // Empty output counts as a failure and writes nothing.
    EXPECT_EQ(osfile.Printf("%s", szEmpty), -1);
    EXPECT_EQ(osfile.Printf(nullptr), -1);

    std::string strMax(65535, 'a');
    // A 65536-byte buffer holds 65535 characters plus the terminator. One character more no longer
    // fits, so that call fails and writes nothing.
    EXPECT_EQ(osfile.Printf("%s", strMax.c_str()), 65535);
    std::string strLong(65536, 'b');
    EXPECT_EQ(osfile.Printf("%s", strLong.c_str()), -1);

    // A smaller buffer takes effect on the next write.
    EXPECT_EQ(osfile.SetPrintfSize(8), 65536);
    // With 8 bytes, 7 characters fit and 8 do not.
    EXPECT_EQ(osfile.Printf("%s", "1234567"), 7);
    EXPECT_EQ(osfile.Printf("%s", "12345678"), -1);
    EXPECT_EQ(osfile.SetPrintfSize(0), 8);
    // Size 0 leaves no room at all, so every Printf fails.
    EXPECT_EQ(osfile.Printf("%s", "x"), -1);
    osfile.Close();
    // Only the successful writes reached the file, in order.
    EXPECT_EQ(vrntest::ReadFile(Native("p")), "n=42\r\n" + strMax + "1234567");
}

TEST_F(CosFile, PrintfNeedsTheMemoryManagerAndAnOpenFile)
{
    COsFile osfile;
    ASSERT_EQ(osfile.Open(Layer("nomem").c_str(), OS_FILEOPEN_CREATE, OS_FILEACCESS_WRITE, OS_FILESHARE_READ),
              OS_STS_SUCCESS);
    // This fixture has no COsMem, so Printf fails even on an open file.
    EXPECT_EQ(osfile.Printf("%d", 1), -1);
    osfile.Close();
    COsMem osmem(OS_MEMTYPE_GLOBALALLOC, 1);
    // With memory but a closed file it fails as well, and the file stays empty.
    EXPECT_EQ(osfile.Printf("%d", 1), -1);
    EXPECT_EQ(vrntest::ReadFile(Native("nomem")), "");
}

TEST_F(CosFile, TimesAreUtcRecords)
{
    COsFile osfile;
    ASSERT_EQ(osfile.Open(Layer("t").c_str(), OS_FILEOPEN_CREATE, OS_FILEACCESS_READWRITE, OS_FILESHARE_READ),
              OS_STS_SUCCESS);
    ASSERT_EQ(osfile.Write("x", 1), OS_STS_SUCCESS);

    // A fresh file was written now, by the UTC clock.
    OsTimeRecord trWrite = {}, trAccess = {};
    ASSERT_EQ(osfile.GetTimes(nullptr, &trWrite), OS_STS_SUCCESS);
    // Both moments go through mktime, so the local zone offset applies to each and cancels. Only
    // their difference, under 60 s, is checked.
    std::time_t ttNow = std::time(nullptr);
    std::tm tmFile = {};
    tmFile.tm_year = trWrite.wYear - 1900;
    tmFile.tm_mon = trWrite.wMonth - 1;
    tmFile.tm_mday = trWrite.wDay;
    tmFile.tm_hour = trWrite.wHour;
    tmFile.tm_min = trWrite.wMinute;
    tmFile.tm_sec = trWrite.wSecond;
    std::tm tmNow = *std::gmtime(&ttNow);
    EXPECT_LT(std::abs(std::difftime(std::mktime(&tmFile), std::mktime(&tmNow))), 60.0);
    // The day of the week is filled in too and matches gmtime's numbering from Sunday.
    EXPECT_EQ(trWrite.wDayOfWeek, tmNow.tm_wday);

    // Each given record replaces its time only; milliseconds survive.
    const OsTimeRecord trLeap = {2000, 2, 2, 29, 23, 59, 58, 789}; // a Tuesday
    const OsTimeRecord trOld = {1999, 12, 5, 31, 0, 0, 1, 0};
    // Setting only the write time leaves the access time alone. The whole record, milliseconds and
    // day of week included, must come back unchanged.
    ASSERT_EQ(osfile.SetTimes(nullptr, &trLeap), OS_STS_SUCCESS);
    ASSERT_EQ(osfile.GetTimes(&trAccess, &trWrite), OS_STS_SUCCESS);
    EXPECT_EQ(0, memcmp(&trWrite, &trLeap, sizeof(trLeap)));
    // Then only the access time is set, and the write time set before survives.
    ASSERT_EQ(osfile.SetTimes(&trOld, nullptr), OS_STS_SUCCESS);
    ASSERT_EQ(osfile.GetTimes(&trAccess, &trWrite), OS_STS_SUCCESS);
    EXPECT_EQ(0, memcmp(&trAccess, &trOld, sizeof(trOld)));
    EXPECT_EQ(0, memcmp(&trWrite, &trLeap, sizeof(trLeap)));

    // Records naming no moment are refused and change nothing.
    const OsTimeRecord atrBad[] = {
        {2001, 2, 0, 29, 0, 0, 0, 0}, {2001, 13, 0, 1, 0, 0, 0, 0}, {1600, 1, 0, 1, 0, 0, 0, 0},
        {2001, 1, 0, 1, 24, 0, 0, 0}, {2001, 1, 0, 1, 0, 0, 0, 1000},
    };
    // In turn: 29 February of a common year, month 13, a year before 1601, hour 24 and 1000
    // milliseconds. Each is refused without changing the write time.
    for (const OsTimeRecord &tr : atrBad)
    {
        SCOPED_TRACE(tr.wMonth);
        EXPECT_EQ(osfile.SetTimes(nullptr, &tr), OS_STS_FAILURE);
    }
    ASSERT_EQ(osfile.GetTimes(nullptr, &trWrite), OS_STS_SUCCESS);
    EXPECT_EQ(0, memcmp(&trWrite, &trLeap, sizeof(trLeap)));
}

TEST_F(CosFile, ReportsOfBadUse)
{
    COsFile osfileClosed, osfileOpen, osfileReadOnly;
    ASSERT_EQ(osfileOpen.Open(Layer("open").c_str(), OS_FILEOPEN_CREATE, OS_FILEACCESS_READWRITE, OS_FILESHARE_READ),
              OS_STS_SUCCESS);
    WriteText(Native("ro"), "abc");
    ASSERT_EQ(osfileReadOnly.Open(Layer("ro").c_str(), OS_FILEOPEN_EXISTING, OS_FILEACCESS_READ, OS_FILESHARE_READ),
              OS_STS_SUCCESS);
    const std::string strOther = Layer("other"), strMissing = Layer("missing");
    const char *szOther = strOther.c_str();
    char sz[8];
    uint32_t sizet;
    const auto eosfileopenBad = static_cast<EOSFILEOPEN>(4);
    const auto eosfileaccessBad = static_cast<EOSFILEACCESS>(0);
    const auto eosfileshareBad = static_cast<EOSFILESHARE>(5);
    const char *szNeedOpen = "Need to open a file first...";
    // Each entry gives a label, the call, its expected result and the report it must raise, null
    // when the object raises none.
    vrntest::ExpectReports(".\\os_cosfile.cpp", {
        {"open without name", [&] { return osfileClosed.Open(nullptr, eosfileopenBad, eosfileaccessBad,
                                                              eosfileshareBad); },
         3, "a_szFilename is NULL...", 1},
        {"open kind", [&] { return osfileClosed.Open(szOther, eosfileopenBad, eosfileaccessBad, eosfileshareBad); },
         3, "a_eosfileopen is bad...", 1},
        {"open access", [&] { return osfileClosed.Open(szOther, OS_FILEOPEN_CREATE, eosfileaccessBad,
                                                        eosfileshareBad); },
         3, "a_eosfileaccess is bad...", 1},
        {"open sharing", [&] { return osfileClosed.Open(szOther, OS_FILEOPEN_CREATE, OS_FILEACCESS_READ,
                                                         eosfileshareBad); },
         3, "a_eosfileshare is bad...", 1},
        // The callers report failures of the system.
        {"open missing", [&] { return osfileClosed.Open(strMissing.c_str(), OS_FILEOPEN_EXISTING, OS_FILEACCESS_READ,
                                                         OS_FILESHARE_READ); },
         257, nullptr, 0},
        {"write refused", [&] { return osfileReadOnly.Write("x", 1); }, 1, nullptr, 0},
        {"read closed", [&] { return osfileClosed.Read(sz, 1); }, 3, szNeedOpen, 1},
        {"write closed", [&] { return osfileClosed.Write(sz, 1); }, 3, szNeedOpen, 1},
        {"size closed", [&] { return osfileClosed.GetSize(&sizet); }, 3, szNeedOpen, 1},
        {"position closed", [&] { return osfileClosed.GetPointer(&sizet); }, 3, szNeedOpen, 1},
        {"seek closed", [&] { return osfileClosed.SetPointer(OS_FILEPOINTER_BEGIN, 0); }, 3, szNeedOpen, 1},
        {"end closed", [&] { return osfileClosed.SetEnd(); }, 3, szNeedOpen, 1},
        {"flush closed", [&] { return osfileClosed.Flush(); }, 3, szNeedOpen, 1},
        {"name closed", [&] { return osfileClosed.GetName(sz, sizeof(sz)); }, 1,
         "file must be open to get the name...", 1},
        {"read into nothing", [&] { return osfileOpen.Read(nullptr, 1); }, 3, "a_pBuffer is NULL...", 1},
        {"write from nothing", [&] { return osfileOpen.Write(nullptr, 1); }, 3, "a_pBuffer is NULL...", 1},
        {"size into nothing", [&] { return osfileOpen.GetSize(nullptr); }, 3, "a_psizetBytes is NULL...", 1},
        {"position into nothing", [&] { return osfileOpen.GetPointer(nullptr); }, 3, "a_psizetBytes is NULL...",
         1},
        {"seek origin", [&] { return osfileOpen.SetPointer(static_cast<EOSFILEPOINTER>(0), 0); }, 3,
         "a_eosfilepointer is bad...", 1},
        {"name into nothing", [&] { return osfileOpen.GetName(nullptr, 8); }, 1, "a_szName is null...", 64},
        {"printf without format", [&] { return osfileOpen.Printf(nullptr); }, -1, "a_szFormat is null...", 1},
        {"vprintf without format", [&] { return CallVPrintf(osfileOpen, nullptr); }, -1, "a_szFormat is null...",
         1},
        {"printf without memory manager", [&] { return osfileOpen.Printf("%d", 1); }, -1, "OsMemAlloc failed...",
         64},
    });
    // None of the rejected opens left the object open or created "other".
    EXPECT_FALSE(osfileClosed.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(Native("other")));
}

// The allocation of the object's record fails, so every method hits the null record. Each method
// reports and returns its failure value, while Close and destruction stay silent.
TEST_F(CosFile, ReportsOfAMissingRecord)
{
    std::unique_ptr<COsFile> posfile;
    {
        // Debugging is on, yet the failed allocation itself yields no message.
        vrntest::LogCapture logcapture(0x1000);
        vrntest::SetFailNothrowNew(true);
        posfile.reset(new COsFile());
        // Allocations succeed again from here, so only the record was left missing.
        vrntest::SetFailNothrowNew(false);
        // The failed allocation itself is not reported.
        EXPECT_TRUE(logcapture.Messages().empty());
    }
    COsFile &osfile = *posfile;
    char sz[8];
    uint32_t sizet;
    OsTimeRecord timerecord = {};
    const char *szNull = "m_posfileimpl is null...";
    vrntest::ExpectReports(".\\os_cosfile.cpp", {
        {"open", [&] { return osfile.Open(Layer("x").c_str(), OS_FILEOPEN_CREATE, OS_FILEACCESS_WRITE,
                                          OS_FILESHARE_READ); },
         1, szNull, 64},
        {"is open", [&] { return osfile.IsOpen(); }, 0, szNull, 64},
        {"read", [&] { return osfile.Read(sz, 1); }, 1, szNull, 64},
        {"write", [&] { return osfile.Write(sz, 1); }, 1, szNull, 64},
        {"size", [&] { return osfile.GetSize(&sizet); }, 1, szNull, 64},
        {"position", [&] { return osfile.GetPointer(&sizet); }, 1, szNull, 64},
        {"seek", [&] { return osfile.SetPointer(OS_FILEPOINTER_BEGIN, 0); }, 1, szNull, 64},
        {"end", [&] { return osfile.SetEnd(); }, 1, szNull, 64},
        {"flush", [&] { return osfile.Flush(); }, 1, szNull, 64},
        {"name", [&] { return osfile.GetName(sz, sizeof(sz)); }, 1, szNull, 64},
        {"get times", [&] { return osfile.GetTimes(&timerecord, &timerecord); }, 1, szNull, 64},
        {"set times", [&] { return osfile.SetTimes(&timerecord, nullptr); }, 1, szNull, 64},
        {"printf size", [&] { return osfile.SetPrintfSize(16); }, -1, szNull, 64},
        {"printf", [&] { return osfile.Printf("%d", 1); }, -1, szNull, 64},
        {"vprintf", [&] { return CallVPrintf(osfile, "%d", 1); }, -1, szNull, 64},
        {"close", [&] { return osfile.Close(); }, 0, nullptr, 0},
        {"destroy", [&] { posfile.reset(); return 0; }, 0, nullptr, 0},
    });
    // The failed Open created no file.
    EXPECT_FALSE(std::filesystem::exists(Native("x")));
}

TEST_F(CosFile, ConstructionTracesTheRecordWhenDebugging)
{
    char szTail[64];
    // %7d right-aligns the record size in seven columns. A 40-byte record, for example, gives "
    // size:     40  new COsFileImpl".
    snprintf(szTail, sizeof(szTail), "  size:%7d  new COsFileImpl", static_cast<int>(sizeof(COsFileImpl)));
    for (uint32_t ulDebug : {0u, 0x1000u})
    {
        SCOPED_TRACE(ulDebug);
        vrntest::LogCapture logcapture(ulDebug);
        {
            // The object is built and destroyed in this scope, yet only its construction may be
            // traced.
            COsFile osfile;
        }
        std::vector<std::string> vstr = logcapture.Messages();
        if (!ulDebug)
        {
            EXPECT_TRUE(vstr.empty());
            continue;
        }
        ASSERT_EQ(vstr.size(), 1u);
        // rfind from position 0 is a prefix test: the message must begin with "mem>>> addr:".
        EXPECT_EQ(vstr[0].rfind("mem>>> addr:", 0), 0u) << vstr[0];
        ASSERT_GT(vstr[0].size(), strlen(szTail));
        EXPECT_EQ(vstr[0].substr(vstr[0].size() - strlen(szTail)), szTail);
    }
}
