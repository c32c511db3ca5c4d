/*
 * Exercises the file-system layer declared in os_cosfile.h with GoogleTest: wildcard search,
 * directory creation, recursive delete, link handling, preserved folders, move and copy, the
 * current directory, full paths, temporary names and the reports these calls log. Each test builds
 * its fixture on the real disk inside a vrntest TempDir using std::filesystem, then calls the
 * layer with the backslash-separated names that TempDir::LayerPath produces. Results are checked
 * by returned status and by listing the disk afterwards. On POSIX, helpers fork a child that drops
 * to uid 65534 when the test runs as root, so that permission bits really block the layer. Tests
 * that change the environment or the current directory put the old value back themselves.
 */
#include "os_cosfile.h"
#include "os_cosfile_impl.h"
#include "vrnenv.h"
#include "vrnlog.h"
#include "vrntest.h"

#include "vrnreport.h"

#include <gtest/gtest.h>

#include <regex>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using vrntest::TempDir;

namespace
{

// The stream is opened in binary mode so that no newline translation changes the byte count; the
// 5-byte size check on File.TXT depends on this. The stream closes when the function returns, so
// the file is complete by then.
void MakeFile(const fs::path &a_path, const std::string &a_strText = "data")
{
    std::ofstream out(a_path, std::ios::binary);
    out << a_strText;
}

// Windows sets the attribute word to read-only alone. POSIX removes the owner, group and other
// write bits and keeps read and execute. A directory treated this way still lets non-root users
// enter it and list it, but they can no longer add or remove entries. A failed ASSERT here returns
// only from this helper, not from the calling test.
void MakeReadOnly(const fs::path &a_path)
{
#ifdef _WIN32
    ASSERT_TRUE(SetFileAttributesA(a_path.string().c_str(), FILE_ATTRIBUTE_READONLY));
#else
    fs::permissions(a_path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
#endif
}

// Builds a before-and-after snapshot. The relative names use '/' separators and are kept in a set,
// so a comparison ignores both the platform and the walk order. recursive_directory_iterator does
// not follow directory links by default, so a link appears as a single entry and its target is
// never listed through it. The iterator throws if a_path does not exist.
std::set<std::string> Listing(const fs::path &a_path)
{
    std::set<std::string> set;
    for (auto &entry : fs::recursive_directory_iterator(a_path))
        set.insert(fs::relative(entry.path(), a_path).generic_string());
    return set;
}

#ifndef _WIN32
// Runs the check in a child process, as the unprivileged uid 65534 when we are root,
// so that permissions really apply. Returns the child's exit status.
int RunUnprivileged(const std::function<int()> &a_fn)
{
    // GoogleTest expectations raised in the child never reach the parent. That is why each lambda
    // reports its outcome only through its return value, which becomes the child's exit code.
    pid_t pid = fork();
    if (pid == 0)
    {
        // The gid is dropped first, because once the uid is no longer root the process may not
        // change its gid. Exit code 99 marks a child that could not drop privileges.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(99);
        // _exit skips the atexit handlers and the stdio buffers that the child inherited from the
        // parent, so nothing the parent owns runs or is flushed twice.
        _exit(a_fn());
    }
    int iStatus = 0;
    waitpid(pid, &iStatus, 0);
    // A child ended by a signal gives -1, which no exit code from 0 to 255 can equal.
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

// Running as root, the whole tree is handed to uid and gid 65534 so that the child owns the
// entries after it drops privileges. lchown changes the links themselves and never their targets.
// A non-root run already owns everything, so nothing is done.
void GiveToUnprivileged(const fs::path &a_path)
{
    if (geteuid() != 0)
        return;
    ASSERT_EQ(lchown(a_path.c_str(), 65534, 65534), 0);
    // The walk does not descend through directory links, so folders outside the tree are never
    // re-owned by way of a link inside it.
    for (auto &entry : fs::recursive_directory_iterator(a_path))
        ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0);
}
#endif

} // namespace

// ---- search ----

TEST(OsFileFind, DirectoryItselfAndItsEntries)
{
    TempDir tmp;
    fs::create_directory(tmp.Path() / "dir");
    fs::create_directory(tmp.Path() / "dir" / "Sub");
    MakeFile(tmp.Path() / "dir" / "File.TXT", "12345");
    MakeFile(tmp.Path() / "dir" / "ro.txt");
    MakeFile(tmp.Path() / "dir" / "noext");
    // ro.txt is made read-only so that the search can be checked to report OS_FILEACCESS_READ for
    // it, against READWRITE for File.TXT.
    MakeReadOnly(tmp.Path() / "dir" / "ro.txt");
    // strDir is the directory in the layer's own form. The tests below append backslash-separated
    // components and patterns to it.
    const std::string strDir = tmp.LayerPath("dir");

    // A trailing separator names the directory itself.
    OsFileInfo info;
    // Searching for "dir\" returns a single record for the directory itself. Its name is "dir" and
    // its path has no trailing separator.
    ASSERT_EQ(OsFileFindFirst((strDir + "\\").c_str(), &info), OS_STS_SUCCESS);
    EXPECT_STREQ(info.szName, "dir");
    EXPECT_EQ(info.eosfiletype, OS_FILETYPE_DIRECTORY);
    EXPECT_EQ(std::string(info.szPath), strDir);
    EXPECT_EQ(OsFileFindClose(&info), OS_STS_SUCCESS);

    // "dir\*": "." first with the "\." kept, then the entries below the directory.
    ASSERT_EQ(OsFileFindFirst((strDir + "\\*").c_str(), &info), OS_STS_SUCCESS);
    // FindFirst returns "." and keeps "\." in its path, so the FindNext loop starts after it; that
    // is why setNames never holds ".".
    EXPECT_STREQ(info.szName, ".");
    EXPECT_EQ(std::string(info.szPath), strDir + "\\.");
    EXPECT_EQ(info.eosfiletype, OS_FILETYPE_DIRECTORY);
    std::set<std::string> setNames;
    // Entries are gathered into a set because the enumeration order is not fixed. Only the
    // per-name checks depend on which entry is current.
    while (OsFileFindNext(&info) == OS_STS_SUCCESS)
    {
        setNames.insert(info.szName);
        std::string strName = info.szName;
        if (strName == "..")
        {
            EXPECT_EQ(std::string(info.szPath), strDir + "\\..");
            continue;
        }
        EXPECT_EQ(std::string(info.szPath), strDir + "\\" + strName);
        if (strName == "File.TXT")
        {
            // szNameLower is the name in lower case, and sizetBytes counts the five bytes written
            // by MakeFile.
            EXPECT_STREQ(info.szNameLower, "file.txt");
            EXPECT_EQ(info.sizetBytes, 5u);
            EXPECT_EQ(info.eosfiletype, OS_FILETYPE_FILE);
            EXPECT_EQ(info.eosfileaccess, OS_FILEACCESS_READWRITE);
        }
        else if (strName == "ro.txt")
        {
            EXPECT_EQ(info.eosfileaccess, OS_FILEACCESS_READ);
        }
        else if (strName == "Sub")
        {
            EXPECT_EQ(info.eosfiletype, OS_FILETYPE_DIRECTORY);
        }
    }
    EXPECT_EQ(setNames, (std::set<std::string>{"..", "File.TXT", "Sub", "noext", "ro.txt"}));
    // Once the enumeration is exhausted, a further FindNext call must keep returning
    // OS_STS_NOTFOUND rather than some other status.
    EXPECT_EQ(OsFileFindNext(&info), OS_STS_NOTFOUND);
    EXPECT_EQ(OsFileFindClose(&info), OS_STS_SUCCESS);
    // Closing clears the record: the handle becomes null, the kind becomes NONE and the name
    // becomes empty, so a closed record cannot pass for a live one.
    EXPECT_EQ(info.hFind, nullptr);
    EXPECT_EQ(info.eosfiletype, OS_FILETYPE_NONE);
    EXPECT_EQ(info.szName[0], 0);
#ifndef _WIN32
    // The write permission removed by MakeReadOnly is given back before the TempDir goes out of
    // scope.
    fs::permissions(tmp.Path() / "dir" / "ro.txt", fs::perms::owner_write, fs::perm_options::add);
#else
    SetFileAttributesA((tmp.Path() / "dir" / "ro.txt").string().c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
}

// The record's folder is the searched one whatever the first match is: "??" matches
// ".." first (and on POSIX not "."), which must not move the paths into the parent.
TEST(OsFileFind, PathsStayInTheSearchedFolderWhenDotDotComesFirst)
{
    TempDir tmp;
    fs::create_directory(tmp.Path() / "dir");
    MakeFile(tmp.Path() / "dir" / "ab");
    MakeFile(tmp.Path() / "dir" / "cd");
    MakeFile(tmp.Path() / "dir" / "long");
    const std::string strDir = tmp.LayerPath("dir");
    for (const char *szPattern : {"\\??", "\\.?"})
    {
        OsFileInfo info;
        ASSERT_EQ(OsFileFindFirst((strDir + szPattern).c_str(), &info), OS_STS_SUCCESS) << szPattern;
        std::vector<std::string> vstrNames;
        do
        {
            vstrNames.push_back(info.szName);
            EXPECT_EQ(std::string(info.szPath), strDir + "\\" + info.szName) << szPattern;
        } while (OsFileFindNext(&info) == OS_STS_SUCCESS);
        OsFileFindClose(&info);
        std::set<std::string> setNames(vstrNames.begin(), vstrNames.end());
        // ".." must appear exactly once, whichever pattern is used.
        EXPECT_EQ(setNames.count(".."), 1u) << szPattern;
        if (std::string(szPattern) == "\\??")
        {
            EXPECT_EQ(setNames.count("ab") + setNames.count("cd"), 2u);
#ifndef _WIN32
            EXPECT_EQ(vstrNames.front(), "..");
#endif
        }
    }
}

TEST(OsFileFind, WildcardsMissingAndBadArguments)
{
    TempDir tmp;
    MakeFile(tmp.Path() / "a.log");
    MakeFile(tmp.Path() / "b.LOG");
    MakeFile(tmp.Path() / "c.txt");
    MakeFile(tmp.Path() / "plain");

    // Each row gives a pattern relative to the temporary folder and the exact set of names it must
    // match. An empty set means FindFirst must fail with NOTFOUND.
    struct
    {
        const char *szPattern;
        std::set<std::string> setExpected;
    } acase[] = {
        {"*.log", {"a.log", "b.LOG"}},
        {"?.txt", {"c.txt"}},
        {"*.*", {".", "..", "a.log", "b.LOG", "c.txt", "plain"}},
        {"plain", {"plain"}},
        {"nothing*", {}},
        {"missing", {}},
    };
    for (auto &c : acase)
    {
        std::set<std::string> setFound;
        OsFileInfo info;
        // After a failed FindFirst the record's handle is null, so only the success branch needs
        // FindClose.
        EOSSTS eossts = OsFileFindFirst(tmp.LayerPath(c.szPattern).c_str(), &info);
        if (eossts == OS_STS_SUCCESS)
        {
            do
                setFound.insert(info.szName);
            while (OsFileFindNext(&info) == OS_STS_SUCCESS);
            OsFileFindClose(&info);
        }
        else
        {
            EXPECT_EQ(eossts, OS_STS_NOTFOUND) << c.szPattern;
            EXPECT_EQ(info.hFind, nullptr) << c.szPattern;
        }
        EXPECT_EQ(setFound, c.setExpected) << c.szPattern;
        // OsFileExists accepts a pattern as well and returns 1 exactly when the pattern matches
        // something, and 0 otherwise.
        EXPECT_EQ(OsFileExists(tmp.LayerPath(c.szPattern).c_str()), c.setExpected.empty() ? 0 : 1) << c.szPattern;
    }

    OsFileInfo info;
    EXPECT_EQ(OsFileFindFirst(nullptr, &info), OS_STS_BADARG);
    EXPECT_EQ(OsFileFindFirst("x", nullptr), OS_STS_BADARG);
    EXPECT_EQ(OsFileFindNext(nullptr), OS_STS_BADARG);
    EXPECT_EQ(OsFileFindClose(nullptr), OS_STS_BADARG);
    EXPECT_EQ(OsFileExists(nullptr), 0);
}

// ---- create ----

TEST(OsFileCreateDirectory, ParentsExistingAndFailures)
{
    TempDir tmp;
    fs::create_directory(tmp.Path() / "a");
    MakeFile(tmp.Path() / "file");

    // Every missing parent along a\b\c is created in the same call.
    EXPECT_EQ(OsFileCreateDirectory(tmp.LayerPath("a\\b\\c").c_str()), OS_STS_SUCCESS);
    EXPECT_TRUE(fs::is_directory(tmp.Path() / "a" / "b" / "c"));
    // Forward slashes and runs of separators are one separator.
    EXPECT_EQ(OsFileCreateDirectory((tmp.LayerPath("a") + "//x\\\\y/").c_str()), OS_STS_SUCCESS);
    EXPECT_TRUE(fs::is_directory(tmp.Path() / "a" / "x" / "y"));

    // A name that already exists gives ALREADYEXISTS, whether it is a directory or, as on the next
    // line, a file.
    EXPECT_EQ(OsFileCreateDirectory(tmp.LayerPath("a").c_str()), OS_STS_ALREADYEXISTS);
    EXPECT_EQ(OsFileCreateDirectory(tmp.LayerPath("file").c_str()), OS_STS_ALREADYEXISTS);
    // A path that runs through a file gives FAILURE and leaves nothing behind.
    EXPECT_EQ(OsFileCreateDirectory(tmp.LayerPath("file\\sub").c_str()), OS_STS_FAILURE);
    EXPECT_FALSE(fs::exists(tmp.Path() / "file" / "sub"));
    // A null name gives FAILURE, not the BADARG that the search functions return for a null
    // argument.
    EXPECT_EQ(OsFileCreateDirectory(nullptr), OS_STS_FAILURE);
}

namespace
{

// Dates a folder (or a link itself) back by five minutes, as the temporary folder of
// a run killed a while ago would be.
void MakeOld(const fs::path &a_path)
{
#ifdef _WIN32
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory handle, and
    // FILE_WRITE_ATTRIBUTES is the only access SetFileTime needs.
    HANDLE h = CreateFileW(a_path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME filetime;
    GetSystemTimeAsFileTime(&filetime);
    // FILETIME counts 100-nanosecond ticks, so five minutes is 300 × 10,000,000 = 3,000,000,000
    // ticks subtracted from the current time.
    ULONGLONG ull = ((static_cast<ULONGLONG>(filetime.dwHighDateTime) << 32) | filetime.dwLowDateTime) -
                    300ull * 10000000ull;
    filetime.dwLowDateTime = static_cast<DWORD>(ull);
    filetime.dwHighDateTime = static_cast<DWORD>(ull >> 32);
    // The same time is written to the creation, last-access and last-write slots, whichever of
    // them the age check reads.
    EXPECT_TRUE(SetFileTime(h, &filetime, &filetime, &filetime));
    CloseHandle(h);
#else
    struct timespec ats[2];
    clock_gettime(CLOCK_REALTIME, &ats[0]);
    ats[0].tv_sec -= 300;
    // Both the access time and the modification time are set to now minus 300 seconds.
    // AT_SYMLINK_NOFOLLOW dates a link itself instead of the folder it points to.
    ats[1] = ats[0];
    ASSERT_EQ(utimensat(AT_FDCWD, a_path.c_str(), ats, AT_SYMLINK_NOFOLLOW), 0);
#endif
}

} // namespace

// A run killed between making its temporary folder and renaming it into place leaves
// an empty private folder beside the new one: the next creation removes those, and
// nothing else.
TEST(OsFileCreateDirectoryForAllUsers, RemovesTheEmptyFoldersOfKilledRuns)
{
    TempDir tmp;
    // The table shows which leftover names count: a dot, the target's name "co", a dot, and
    // exactly six characters. Such a folder is removed only when it is both old and empty. Four or
    // seven characters, a different base name, a recent folder or a folder holding a file all keep
    // it.
    const fs::path &path = tmp.Path();
    struct
    {
        const char *szName;
        bool bOld;
        bool bFilled;
        bool bRemoved;
    } const acase[] = {
        {".co.abc123", true, false, true},
        {".co.def456", false, false, false}, // a run making it now
        {".co.aaa111", true, true, false},   // not empty
        {".co.ab12", true, false, false},    // not the pattern
        {".co.abc1234", true, false, false},
        {".cox.abc123", true, false, false}, // another folder's
    };
    for (const auto &c : acase)
    {
        fs::create_directory(path / c.szName);
        if (c.bFilled)
            MakeFile(path / c.szName / "kept");
        if (c.bOld)
            MakeOld(path / c.szName);
    }
#ifndef _WIN32
    // A link with the pattern's name is never followed.
    fs::create_directory(path / "target");
    // The link gets a matching name and is dated back as well, so the only thing that can spare it
    // is the fact that it is a link.
    fs::create_directory_symlink(path / "target", path / ".co.bbb222");
    MakeOld(path / ".co.bbb222");
#endif
    // Creating "co" is the step that sweeps the leftovers beside it; success refers to the new
    // folder alone.
    EXPECT_EQ(OsFileCreateDirectoryForAllUsers(tmp.LayerPath("co").c_str(), OS_FILEACCESS_READWRITE),
              OS_STS_SUCCESS);
    EXPECT_TRUE(fs::is_directory(path / "co"));
    for (const auto &c : acase)
        EXPECT_EQ(fs::exists(path / c.szName), !c.bRemoved) << c.szName;
    // The filled folder must survive together with its contents, not just as a name.
    EXPECT_TRUE(fs::exists(path / ".co.aaa111" / "kept"));
#ifndef _WIN32
    EXPECT_TRUE(fs::is_symlink(path / ".co.bbb222"));
    EXPECT_TRUE(fs::is_directory(path / "target"));
#endif
}

#ifndef _WIN32
TEST(OsFileCreateDirectory, DriveIsTheSystemRoot)
{
    TempDir tmp;
    // The old value is copied into strOld before setenv runs, because the pointer returned by
    // getenv may not stay valid once the environment changes.
    const char *szOld = getenv("VRN_SYSROOT");
    std::string strOld = szOld ? szOld : "";
    setenv("VRN_SYSROOT", tmp.Path().c_str(), 1);
    // With VRN_SYSROOT set, the drive "C:" maps onto the temporary folder, so
    // C:\ProgramData\Vendor lands under tmp.Path().
    EOSSTS eossts = OsFileCreateDirectory("C:\\ProgramData\\Vendor");
    // The check uses a lower-case drive letter to show that the drive letter is matched without
    // regard to case.
    int iExists = OsFileExists("c:\\ProgramData\\Vendor");
    // The environment is put back before any expectation is checked, so the next tests see the
    // original value.
    if (szOld)
        setenv("VRN_SYSROOT", strOld.c_str(), 1);
    else
        unsetenv("VRN_SYSROOT");
    EXPECT_EQ(eossts, OS_STS_SUCCESS);
    EXPECT_EQ(iExists, 1);
    EXPECT_TRUE(fs::is_directory(tmp.Path() / "ProgramData" / "Vendor"));
}
#endif

// ---- delete ----

TEST(OsFileDelete, KindsArgumentsAndRecursion)
{
    TempDir tmp;
    fs::create_directories(tmp.Path() / "tree" / "sub" / "deeper");
    MakeFile(tmp.Path() / "tree" / "f1");
    MakeFile(tmp.Path() / "tree" / "sub" / "f2");
    MakeFile(tmp.Path() / "tree" / "sub" / "deeper" / "f3");
    MakeFile(tmp.Path() / "file");
    const std::string strTree = tmp.LayerPath("tree");
    const std::string strFile = tmp.LayerPath("file");
    const auto setTree = Listing(tmp.Path() / "tree");

    // Every row must be refused, and after the loop the tree and the file must be exactly as they
    // were. Any partial removal would change the Listing snapshot.
    struct
    {
        std::string strName;
        EOSFILETYPE eosfiletype;
        bool bRecursive;
        EOSSTS eosstsExpected;
    } acase[] = {
        {strTree, OS_FILETYPE_DIRECTORY, false, OS_STS_FAILURE},  // not empty
        {strTree, OS_FILETYPE_NONE, true, OS_STS_FAILURE},        // kind 0 removes nothing
        {strTree, OS_FILETYPE_FILE, true, OS_STS_FAILURE},
        {strTree + "\\.", OS_FILETYPE_DIRECTORY, true, OS_STS_FAILURE},
        {strTree + "\\sub\\..", OS_FILETYPE_DIRECTORY, true, OS_STS_FAILURE},
        {strTree + "\\*", OS_FILETYPE_DIRECTORY, true, OS_STS_BADARG},
        {strFile, OS_FILETYPE_DIRECTORY, true, OS_STS_FAILURE},
        {strFile, OS_FILETYPE_NONE, false, OS_STS_FAILURE},
        {tmp.LayerPath("missing"), OS_FILETYPE_DIRECTORY, true, OS_STS_FAILURE},
        {tmp.LayerPath("missing"), OS_FILETYPE_FILE, false, OS_STS_FAILURE},
    };
    for (auto &c : acase)
        EXPECT_EQ(OsFileDelete(c.strName.c_str(), c.eosfiletype, c.bRecursive), c.eosstsExpected) << c.strName;
    EXPECT_EQ(OsFileDelete(nullptr, OS_FILETYPE_FILE, false), OS_STS_BADARG);
    EXPECT_EQ(Listing(tmp.Path() / "tree"), setTree);
    EXPECT_TRUE(fs::exists(tmp.Path() / "file"));

    EXPECT_EQ(OsFileDelete(strFile.c_str(), OS_FILETYPE_FILE, false), OS_STS_SUCCESS);
    EXPECT_FALSE(fs::exists(tmp.Path() / "file"));
    // A trailing separator still names the directory.
    EXPECT_EQ(OsFileDelete((strTree + "\\").c_str(), OS_FILETYPE_DIRECTORY, true), OS_STS_SUCCESS);
    EXPECT_FALSE(fs::exists(tmp.Path() / "tree"));
    EXPECT_TRUE(fs::is_empty(tmp.Path()));
}

// Read-only files and directories go too; on POSIX the delete runs unprivileged so
// that the missing write bits really stand in its way.
TEST(OsFileDelete, RemovesReadOnlyEntries)
{
    TempDir tmp;
    fs::create_directories(tmp.Path() / "tree" / "ro_dir" / "inner");
    MakeFile(tmp.Path() / "tree" / "ro_dir" / "f");
    MakeFile(tmp.Path() / "tree" / "ro_dir" / "inner" / "g");
    MakeFile(tmp.Path() / "tree" / "ro_file");
    MakeFile(tmp.Path() / "single");
    // The read-only bits are set on files and directories at several depths, so the delete must
    // clear its way through each of them.
    MakeReadOnly(tmp.Path() / "tree" / "ro_file");
    MakeReadOnly(tmp.Path() / "tree" / "ro_dir" / "inner" / "g");
    MakeReadOnly(tmp.Path() / "tree" / "ro_dir" / "inner");
    MakeReadOnly(tmp.Path() / "tree" / "ro_dir");
    MakeReadOnly(tmp.Path() / "single");
    const std::string strTree = tmp.LayerPath("tree");
    const std::string strSingle = tmp.LayerPath("single");
#ifdef _WIN32
    EXPECT_EQ(OsFileDelete(strSingle.c_str(), OS_FILETYPE_FILE, false), OS_STS_SUCCESS);
    EXPECT_EQ(OsFileDelete(strTree.c_str(), OS_FILETYPE_DIRECTORY, true), OS_STS_SUCCESS);
#else
    // The tree is handed to the unprivileged user first; otherwise that user could not delete
    // anything, read-only or not.
    GiveToUnprivileged(tmp.Path());
    // The child's exit status works as a bit mask: 1 means the single file failed and 2 means the
    // tree failed, so 3 means both failed.
    int iStatus = RunUnprivileged([&] {
        return (OsFileDelete(strSingle.c_str(), OS_FILETYPE_FILE, false) == OS_STS_SUCCESS ? 0 : 1) +
               (OsFileDelete(strTree.c_str(), OS_FILETYPE_DIRECTORY, true) == OS_STS_SUCCESS ? 0 : 2);
    });
    EXPECT_EQ(iStatus, 0);
#endif
    EXPECT_FALSE(fs::exists(tmp.Path() / "tree"));
    EXPECT_FALSE(fs::exists(tmp.Path() / "single"));
}

#ifdef _WIN32
// An entry with the system attribute is refused; the way to it stays.
TEST(OsFileDelete, SystemFileStopsTheWalk)
{
    TempDir tmp;
    fs::create_directories(tmp.Path() / "tree" / "a");
    MakeFile(tmp.Path() / "tree" / "a" / "sys");
    const std::string strSys = (tmp.Path() / "tree" / "a" / "sys").string();
    SetFileAttributesA(strSys.c_str(), FILE_ATTRIBUTE_SYSTEM);
    DWORD dwAttributes = GetFileAttributesA(strSys.c_str());
    // The test is skipped on file systems that do not keep the system attribute, because the
    // refusal could not be provoked there.
    if (dwAttributes == INVALID_FILE_ATTRIBUTES || !(dwAttributes & FILE_ATTRIBUTE_SYSTEM))
        GTEST_SKIP() << "the file system keeps no system attribute";
    OsFileInfo info;
    ASSERT_EQ(OsFileFindFirst(tmp.LayerPath("tree\\a\\sys").c_str(), &info), OS_STS_SUCCESS);
    // The search reports a system-attributed file as OS_FILETYPE_SYSTEM rather than FILE.
    EXPECT_EQ(info.eosfiletype, OS_FILETYPE_SYSTEM);
    OsFileFindClose(&info);
    EXPECT_EQ(OsFileDelete(tmp.LayerPath("tree").c_str(), OS_FILETYPE_DIRECTORY, true), OS_STS_FAILURE);
    EXPECT_TRUE(fs::exists(tmp.Path() / "tree" / "a" / "sys"));
    // The attribute is cleared again so that the TempDir can remove the file.
    SetFileAttributesA(strSys.c_str(), FILE_ATTRIBUTE_NORMAL);
}
#else
// The first entry that cannot go ends the walk with 1; the directories on the way to it
// stay.
TEST(OsFileDelete, FailureStopsTheWalk)
{
    TempDir tmp;
    fs::create_directories(tmp.Path() / "tree" / "a" / "locked");
    MakeFile(tmp.Path() / "tree" / "a" / "locked" / "f");
    // As root, the tree is first given to uid 65534 so that the child may delete the rest of it.
    GiveToUnprivileged(tmp.Path());
    // Owned by root when we are root, unreadable otherwise: either way out of reach.
    if (geteuid() == 0)
        ASSERT_EQ(lchown((tmp.Path() / "tree" / "a" / "locked").c_str(), 0, 0), 0);
    else
        fs::permissions(tmp.Path() / "tree" / "a" / "locked", fs::perms::none);
    const std::string strTree = tmp.LayerPath("tree");
    // The child returns 0 only if the delete reported FAILURE. f must survive inside "locked", and
    // so must the directories above it.
    int iStatus = RunUnprivileged(
        [&] { return OsFileDelete(strTree.c_str(), OS_FILETYPE_DIRECTORY, true) == OS_STS_FAILURE ? 0 : 1; });
    // Outside root, the owner's permissions are restored so that the TempDir can clean up the
    // locked folder.
    if (geteuid() != 0)
        fs::permissions(tmp.Path() / "tree" / "a" / "locked", fs::perms::owner_all);
    EXPECT_EQ(iStatus, 0);
    EXPECT_TRUE(fs::exists(tmp.Path() / "tree" / "a" / "locked" / "f"));
}
#endif

// ---- links ----

#ifndef _WIN32
TEST(OsFileDelete, LinksAreRemovedNeverFollowed)
{
    TempDir tmp;
    const fs::path pathOutside = tmp.Path() / "outside";
    fs::create_directories(pathOutside / "keep");
    MakeFile(pathOutside / "keep" / "k");
    MakeFile(pathOutside / "target");
    // The target is read-only and its permissions are recorded. If the delete changed permissions
    // through the link, the check at the end would show it.
    MakeReadOnly(pathOutside / "target");
    const auto setOutside = Listing(pathOutside);
    const auto permsTarget = fs::status(pathOutside / "target").permissions();

    const fs::path pathTree = tmp.Path() / "tree";
    fs::create_directories(pathTree / "a" / "b");
    fs::create_directory_symlink(pathOutside, pathTree / "dirlink");
    fs::create_directory_symlink(pathOutside / "keep", pathTree / "a" / "b" / "deeplink");
    fs::create_symlink(pathOutside / "target", pathTree / "a" / "filelink");
    // The tree holds a directory link, a link nested in subfolders, a file link and a dangling
    // link, so every kind of link is removed as the link itself.
    fs::create_symlink(tmp.Path() / "nowhere", pathTree / "dangling");

    // A link is a file to the search, never a directory.
    OsFileInfo info;
    // To the search, a link to a directory is a FILE, which is why the delete removes it as a
    // single entry instead of walking into it.
    ASSERT_EQ(OsFileFindFirst(tmp.LayerPath("tree\\dirlink").c_str(), &info), OS_STS_SUCCESS);
    EXPECT_EQ(info.eosfiletype, OS_FILETYPE_FILE);
    OsFileFindClose(&info);

    // The link named as the tree itself is refused as a directory; as a file it goes.
    fs::create_directory_symlink(pathOutside, tmp.Path() / "toplink");
    // Named at the top of a DIRECTORY delete, a link is refused and left in place. Named as a
    // FILE, it is unlinked and its target stays.
    EXPECT_EQ(OsFileDelete(tmp.LayerPath("toplink").c_str(), OS_FILETYPE_DIRECTORY, true), OS_STS_FAILURE);
    EXPECT_TRUE(fs::is_symlink(tmp.Path() / "toplink"));
    EXPECT_EQ(OsFileDelete(tmp.LayerPath("toplink").c_str(), OS_FILETYPE_FILE, false), OS_STS_SUCCESS);
    // symlink_status is used because fs::exists would follow the link and test the target instead.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.Path() / "toplink")));
    fs::create_symlink(pathOutside / "target", tmp.Path() / "filelink");
    EXPECT_EQ(OsFileDelete(tmp.LayerPath("filelink").c_str(), OS_FILETYPE_FILE, false), OS_STS_SUCCESS);

    EXPECT_EQ(OsFileDelete(tmp.LayerPath("tree").c_str(), OS_FILETYPE_DIRECTORY, true), OS_STS_SUCCESS);
    EXPECT_FALSE(fs::exists(fs::symlink_status(pathTree)));
    // The outside folder must keep every entry, and the target must keep its read-only mode.
    EXPECT_EQ(Listing(pathOutside), setOutside);
    EXPECT_EQ(fs::status(pathOutside / "target").permissions(), permsTarget);
    fs::permissions(pathOutside / "target", fs::perms::owner_write, fs::perm_options::add);
}

// While the delete runs, another thread keeps swapping a directory of the tree with a
// link to an outside folder. Whatever the delete returns, the outside stays whole.
TEST(OsFileDelete, SwappedLinkNeverRedirectsTheWalk)
{
    TempDir tmp;
    const fs::path pathOutside = tmp.Path() / "outside";
    fs::create_directories(pathOutside / "sub");
    // Twenty outside files make any stray removal show up in the listing. The 300 rounds below
    // give the race many chances to hit.
    for (int i = 0; i < 20; ++i)
        MakeFile(pathOutside / ("o" + std::to_string(i)));
    MakeFile(pathOutside / "sub" / "inner");
    const auto setOutside = Listing(pathOutside);
    const fs::path pathTree = tmp.Path() / "tree";
    const std::string strTree = tmp.LayerPath("tree");

    for (int iRound = 0; iRound < 300; ++iRound)
    {
        const fs::path pathSwap = pathTree / "a" / "swap";
        fs::create_directories(pathSwap);
        for (int i = 0; i < 10; ++i)
        {
            MakeFile(pathSwap / ("f" + std::to_string(i)));
            fs::create_directories(pathTree / ("d" + std::to_string(i)));
            MakeFile(pathTree / ("d" + std::to_string(i)) / "f");
        }
        const std::string strSwap = pathSwap.string();
        const std::string strLink = (pathTree / "a" / "link").string();
        // "a/link" points at the outside folder, ready to be swapped with "a/swap" while the
        // delete walks the tree.
        symlink(pathOutside.c_str(), strLink.c_str());

        std::atomic<bool> bStop{false};
        std::thread thrSwap([&] {
            while (!bStop)
            {
                // RENAME_EXCHANGE swaps the directory and the link atomically, so at every instant
                // "swap" is either the real directory or a link to outside.
                if (renameat2(AT_FDCWD, strSwap.c_str(), AT_FDCWD, strLink.c_str(), RENAME_EXCHANGE) != 0)
                {
                    // Without an atomic exchange: put a link where the directory was.
                    std::string strAside = strSwap + ".aside";
                    // This is the fallback when the exchange fails. The directory is moved aside,
                    // a link briefly takes its name, and the directory is then moved back.
                    if (rename(strSwap.c_str(), strAside.c_str()) == 0)
                    {
                        symlink(pathOutside.c_str(), strSwap.c_str());
                        unlink(strSwap.c_str());
                        rename(strAside.c_str(), strSwap.c_str());
                    }
                    else
                        std::this_thread::yield();
                }
            }
        });
        // The delete's status is ignored, since the race may make it fail; the only requirement is
        // that the outside folder is never touched.
        OsFileDelete(strTree.c_str(), OS_FILETYPE_DIRECTORY, true);
        bStop = true;
        thrSwap.join();

        ASSERT_EQ(Listing(pathOutside), setOutside) << "round " << iRound;
        std::error_code ec;
        // The error_code overload keeps a half-deleted tree from throwing. remove_all removes
        // links without following them, so the outside survives this cleanup too.
        fs::remove_all(pathTree, ec);
    }
}
#elif defined(VRN_TEST_WINDOWS_ITSELF)
// Wine makes directory links without the reparse-point attribute, so this runs on
// Windows itself only.
TEST(OsFileDelete, LinksAreRemovedNeverFollowed)
{
    TempDir tmp;
    const fs::path pathOutside = tmp.Path() / "outside";
    fs::create_directories(pathOutside);
    MakeFile(pathOutside / "k");
    fs::create_directories(tmp.Path() / "tree");
    // The test is skipped where directory symbolic links cannot be created, for example without
    // the privilege they need.
    if (!CreateSymbolicLinkA((tmp.Path() / "tree" / "dirlink").string().c_str(), pathOutside.string().c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY))
        GTEST_SKIP() << "directory symbolic links cannot be made here";
    DWORD dwAttributes = GetFileAttributesA((tmp.Path() / "tree" / "dirlink").string().c_str());
    ASSERT_NE(dwAttributes, INVALID_FILE_ATTRIBUTES);
    // The link must carry the reparse-point attribute, because that is what the delete has to
    // recognise in order not to follow it.
    ASSERT_TRUE(dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    // The tree with the link inside is removed, while the file behind the link stays.
    EXPECT_EQ(OsFileDelete(tmp.LayerPath("tree").c_str(), OS_FILETYPE_DIRECTORY, true), OS_STS_SUCCESS);
    EXPECT_FALSE(fs::exists(tmp.Path() / "tree"));
    EXPECT_TRUE(fs::exists(pathOutside / "k"));
}
#endif

// ---- move, copy, paths, current directory, temporary names ----

// The "preserve root" rule, asked of the names alone: nothing here is ever removed.
TEST(OsFileDelete, RootsSystemAndSharedFoldersArePreserved)
{
    TempDir tmp;
    vrntest::EnvGuard envguard;
    std::string strTmp = tmp.LayerPath();
    fs::create_directories(tmp.Path() / "mine");
#ifdef _WIN32
    char szShared[MAX_PATH] = "";
    ExpandEnvironmentStringsA("%ProgramData%", szShared, MAX_PATH);
    char szWindows[MAX_PATH] = "";
    GetWindowsDirectoryA(szWindows, MAX_PATH);
    struct
    {
        std::string strPath;
        int iPreserved;
    } acases[] = {
        {"C:\\", 1},         {"c:", 1},   {"\\\\server\\share", 1},        {"\\\\server\\share\\dir", 0},
        {szShared, 1},       {std::string(szShared) + "\\..", 1},           {szWindows, 1},
        {std::string(szWindows) + "\\system32", 1},  {strTmp + "\\mine", 0}, {strTmp + "\\missing", 0}, {"", 0},
    };
#else
    // A machine in the temporary folder; a link in it leads back to its top.
    envguard.Set("VRN_SYSROOT", tmp.Path().c_str());
    fs::create_directories(tmp.Path() / "var" / "lib");
    fs::create_directory_symlink(tmp.Path(), tmp.Path() / "mine" / "up");
    struct
    {
        std::string strPath;
        int iPreserved;
    } acases[] = {
        {"\\", 1},
        {"\\.", 1},
        {"\\tmp\\..", 1},
        {"//", 1},
        {"C:\\", 1},
        {strTmp, 1},
        {strTmp + "\\var", 1},
        {strTmp + "\\var\\lib", 1},
        {strTmp + "\\var\\lib\\", 1},
        {strTmp + "\\usr\\share", 1},
        {strTmp + "\\usr\\lib", 1},
        {strTmp + "\\mine\\up\\var", 1},
        {strTmp + "\\mine\\up\\mine", 0},
        {strTmp + "\\mine", 0},
        {strTmp + "\\mine\\up", 0}, // the link itself, never followed
        {strTmp + "\\var\\lib\\acme", 0},
        {"", 0},
    };
#endif
    for (const auto &c : acases)
        EXPECT_EQ(OsFileIsPreserved(c.strPath.c_str()), c.iPreserved) << c.strPath;

    // A refused delete reports and touches nothing.
    vrntest::LogCapture logcapture;
    // "mine\.." folds to the fake root, so the delete is refused and "mine" is left alone.
    EXPECT_EQ(OsFileDelete((strTmp + "\\mine\\..").c_str(), OS_FILETYPE_DIRECTORY, true), OS_STS_FAILURE);
    EXPECT_TRUE(fs::is_directory(tmp.Path() / "mine"));
#ifndef _WIN32
    EXPECT_EQ(OsFileDelete((strTmp + "\\var").c_str(), OS_FILETYPE_DIRECTORY, true), OS_STS_FAILURE);
    EXPECT_TRUE(fs::is_directory(tmp.Path() / "var" / "lib"));
    // The refusal is reported through the log with this message prefix.
    EXPECT_TRUE(logcapture.Contains("Refusing to delete a root, system or shared folder...<"));
#endif
}

TEST(OsFileIsWithin, WholeComponentsOnly)
{
    TempDir tmp;
    std::string strTmp = tmp.LayerPath();
    fs::create_directories(tmp.Path() / "a" / "b");
    struct
    {
        std::string strPath, strFolder;
        int iWithin;
    } acases[] = {
        {strTmp + "\\a", strTmp + "\\a", 1},      {strTmp + "\\a\\b", strTmp + "\\a", 1},
        {strTmp + "\\a\\b\\..", strTmp + "\\a", 1}, {strTmp + "\\ab", strTmp + "\\a", 0},
        {strTmp, strTmp + "\\a", 0},             {strTmp + "\\a\\", strTmp + "\\a\\", 1},
        {"", strTmp, 0},
    };
    for (const auto &c : acases)
        EXPECT_EQ(OsFileIsWithin(c.strPath.c_str(), c.strFolder.c_str()), c.iWithin) << c.strPath << " in " << c.strFolder;
}

TEST(OsFileMoveCopy, TargetMustNotExist)
{
    TempDir tmp;
    MakeFile(tmp.Path() / "a", "alpha");
    MakeFile(tmp.Path() / "b", "beta");
    const std::string strA = tmp.LayerPath("a");
    const std::string strB = tmp.LayerPath("b");
    const std::string strC = tmp.LayerPath("c");

    // Copy and move both fail when the target exists, and "b" keeps its own contents.
    EXPECT_EQ(OsFileCopy(strA.c_str(), strB.c_str()), OS_STS_FAILURE);
    EXPECT_EQ(OsFileMove(strA.c_str(), strB.c_str()), OS_STS_FAILURE);
    EXPECT_EQ(vrntest::ReadFile(tmp.Path() / "b"), "beta");

    // Copy leaves the source in place, while move removes it.
    EXPECT_EQ(OsFileCopy(strA.c_str(), strC.c_str()), OS_STS_SUCCESS);
    EXPECT_EQ(vrntest::ReadFile(tmp.Path() / "c"), "alpha");
    EXPECT_EQ(vrntest::ReadFile(tmp.Path() / "a"), "alpha");
    EXPECT_EQ(OsFileMove(strC.c_str(), tmp.LayerPath("d").c_str()), OS_STS_SUCCESS);
    EXPECT_FALSE(fs::exists(tmp.Path() / "c"));
    EXPECT_EQ(vrntest::ReadFile(tmp.Path() / "d"), "alpha");

    EXPECT_EQ(OsFileCopy(tmp.LayerPath("missing").c_str(), strC.c_str()), OS_STS_FAILURE);
    EXPECT_EQ(OsFileMove(tmp.LayerPath("missing").c_str(), strC.c_str()), OS_STS_FAILURE);
    EXPECT_EQ(OsFileCopy(nullptr, strC.c_str()), OS_STS_BADARG);
    EXPECT_EQ(OsFileCopy(strA.c_str(), nullptr), OS_STS_BADARG);
    EXPECT_EQ(OsFileMove(nullptr, strC.c_str()), OS_STS_BADARG);
    EXPECT_EQ(OsFileMove(strA.c_str(), nullptr), OS_STS_BADARG);
}

TEST(OsFileDirectories, CurrentAndFullPaths)
{
    TempDir tmp;
    fs::create_directories(tmp.Path() / "deep" / "er");
    // The current directory is process-wide, so it is saved here and set back at the end of the
    // test.
    char szSaved[OS_MAX_PATH];
    ASSERT_EQ(OsFileGetCurrentDirectory(szSaved, sizeof(szSaved)), OS_STS_SUCCESS);

    const std::string strDeep = tmp.LayerPath("deep\\er");
    ASSERT_EQ(OsFileSetCurrentDirectory(strDeep.c_str()), OS_STS_SUCCESS);
    char szCurrent[OS_MAX_PATH];
    EXPECT_EQ(OsFileGetCurrentDirectory(szCurrent, sizeof(szCurrent)), OS_STS_SUCCESS);
    EXPECT_EQ(std::string(szCurrent), strDeep);
    char szSmall[4];
    // A 4-byte buffer cannot hold the path, so the call reports NOFIT.
    EXPECT_EQ(OsFileGetCurrentDirectory(szSmall, sizeof(szSmall)), OS_STS_NOFIT);

    // Relative names start at the current directory; "." and ".." fold away.
    char szFull[OS_MAX_PATH];
    // Worked trace: "x\..\.\y//z" drops "x" together with its "..", drops ".", collapses the
    // double slash, and yields the current directory + "\y\z".
    EXPECT_EQ(OsFileGetFullPath(szFull, sizeof(szFull), "x\\..\\.\\y//z"), OS_STS_SUCCESS);
    EXPECT_EQ(std::string(szFull), std::string(szCurrent) + "\\y\\z");
    // A buffer that is too small gives FAILURE here, not the NOFIT that OsFileGetCurrentDirectory
    // returns.
    EXPECT_EQ(OsFileGetFullPath(szFull, 4, "y"), OS_STS_FAILURE);
    EXPECT_EQ(OsFileGetFullPath(nullptr, 4, "y"), OS_STS_FAILURE);
    EXPECT_EQ(OsFileGetFullPath(szFull, sizeof(szFull), nullptr), OS_STS_FAILURE);

    EXPECT_EQ(OsFileSetCurrentDirectory(tmp.LayerPath("missing").c_str()), OS_STS_FAILURE);
    EXPECT_EQ(OsFileSetCurrentDirectory(nullptr), OS_STS_BADARG);
    EXPECT_EQ(OsFileGetCurrentDirectory(nullptr, 10), OS_STS_BADARG);
    EXPECT_EQ(OsFileSetCurrentDirectory(szSaved), OS_STS_SUCCESS);
}

TEST(OsFileGetTempName, MakesAUniqueFile)
{
    TempDir tmp;
    const std::string strDir = tmp.LayerPath();
    char szFirst[OS_MAX_PATH] = "";
    char szSecond[OS_MAX_PATH] = "";
    // Two calls give different names, and both files exist afterwards, so each name is created on
    // disk when it is handed out.
    EXPECT_EQ(OsFileGetTempName(strDir.c_str(), szFirst, "abcdef", 0), OS_STS_SUCCESS);
    EXPECT_EQ(OsFileGetTempName(strDir.c_str(), szSecond, "abcdef", 0), OS_STS_SUCCESS);
    EXPECT_STRNE(szFirst, szSecond);
    for (const char *sz : {szFirst, szSecond})
    {
        std::string strName = sz;
        size_t sizetSep = strName.find_last_of("\\/");
        if (sizetSep != std::string::npos)
            strName = strName.substr(sizetSep + 1);
        // At most three characters of the prefix, then the unique number in hexadecimal.
        EXPECT_TRUE(std::regex_match(strName, std::regex("abc[0-9A-Fa-f]+\\.(tmp|TMP)"))) << sz;
        EXPECT_TRUE(fs::exists(tmp.Path() / strName)) << sz;
    }
    EXPECT_EQ(OsFileGetTempName(nullptr, szFirst, "x", 7), OS_STS_BADARG);
    EXPECT_EQ(OsFileGetTempName(strDir.c_str(), nullptr, "x", 0), OS_STS_BADARG);
    EXPECT_EQ(OsFileGetTempName(strDir.c_str(), szFirst, nullptr, 0), OS_STS_BADARG);
}

TEST(OsFileReports, BadArgumentsAndRefusedDeletes)
{
    TempDir tmp;
    fs::create_directories(tmp.Path() / "tree" / "sub");
    MakeFile(tmp.Path() / "tree" / "f");
    const std::string strTree = tmp.LayerPath("tree"), strFile = tmp.LayerPath("tree\\f");
    const std::string strMissing = tmp.LayerPath("missing");
    OsFileInfo osfileinfo;
    char sz[OS_MAX_PATH];
    // The 40-character name does not fit the 8-byte buffer given below, so the full-path call
    // fails and reports that name inside the message.
    const std::string strLongName(40, 'n');
    const std::string strLongMessage = "GetFullPathName failed...<" + strLongName + ">";
    // Each row gives a label, the call, the value it must return and the message it must report,
    // with nullptr where nothing may be reported, followed by a further number. The last row also
    // gives the format string the message comes from.
    vrntest::ExpectReports(".\\os_cosfile.cpp", {
        {"find without pattern", [&] { return OsFileFindFirst(nullptr, &osfileinfo); }, 3,
         "a_szFilename is NULL...", 1},
        {"find without record", [&] { return OsFileFindFirst(strTree.c_str(), nullptr); }, 3,
         "a_posfileinfo is NULL...", 1},
        {"next without record", [&] { return OsFileFindNext(nullptr); }, 3, "a_posfileinfo is NULL...", 1},
        {"close without record", [&] { return OsFileFindClose(nullptr); }, 3, "a_posfileinfo is NULL...", 1},
        {"find missing", [&] { return OsFileFindFirst(strMissing.c_str(), &osfileinfo); }, 257, nullptr, 0},
        {"exists without name", [&] { return OsFileExists(nullptr); }, 0, "a_szFilename is NULL", 1},
        {"create without name", [&] { return OsFileCreateDirectory(nullptr); }, 1, "a_szDirectory is NULL...", 1},
        {"create existing", [&] { return OsFileCreateDirectory(strTree.c_str()); }, 261, nullptr, 0},
        {"delete without name", [&] { return OsFileDelete(nullptr, OS_FILETYPE_DIRECTORY, true); }, 3,
         "a_szFilename is NULL...", 1},
        // Refused deletes are told by their status alone.
        {"delete wildcard", [&] { return OsFileDelete((strTree + "\\*").c_str(), OS_FILETYPE_DIRECTORY, true); },
         3, nullptr, 0},
        {"delete any kind", [&] { return OsFileDelete(strFile.c_str(), OS_FILETYPE_NONE, false); }, 1, nullptr, 0},
        {"delete system kind", [&] { return OsFileDelete(strFile.c_str(), OS_FILETYPE_SYSTEM, false); }, 1,
         nullptr, 0},
        {"delete file as directory", [&] { return OsFileDelete(strFile.c_str(), OS_FILETYPE_DIRECTORY, true); }, 1,
         nullptr, 0},
        {"delete missing", [&] { return OsFileDelete(strMissing.c_str(), OS_FILETYPE_DIRECTORY, true); }, 1,
         nullptr, 0},
        {"delete not empty", [&] { return OsFileDelete(strTree.c_str(), OS_FILETYPE_DIRECTORY, false); }, 1,
         nullptr, 0},
        {"move without source", [&] { return OsFileMove(nullptr, strMissing.c_str()); }, 3,
         "a_szFilename is NULL...", 1},
        {"move without target", [&] { return OsFileMove(strFile.c_str(), nullptr); }, 3,
         "a_szNewFilename is NULL...", 1},
        {"copy without source", [&] { return OsFileCopy(nullptr, strMissing.c_str()); }, 3,
         "a_szFilename is NULL...", 1},
        {"copy without target", [&] { return OsFileCopy(strFile.c_str(), nullptr); }, 3,
         "a_szNewFilename is NULL...", 1},
        {"full path without buffer", [&] { return OsFileGetFullPath(nullptr, 4, "y"); }, 1,
         "a_szAbsolute is null...", 64},
        {"full path without name", [&] { return OsFileGetFullPath(sz, sizeof(sz), nullptr); }, 1,
         "a_szName is null...", 64},
        {"full path too long", [&] { return OsFileGetFullPath(sz, 8, strLongName.c_str()); }, 1,
         strLongMessage.c_str(), 64, "GetFullPathName failed...<%s>"},
        {"set current without name", [&] { return OsFileSetCurrentDirectory(nullptr); }, 3,
         "a_szDirectory is NULL...", 1},
        {"temp directory without buffer", [&] { return OsFileGetTempDirectory(nullptr, 10); }, 3,
         "a_szTempDir is null...", 1},
        {"temp name without directory", [&] { return OsFileGetTempName(nullptr, sz, "x", 7); }, 3,
         "a_szTempDir is NULL...7", 1},
        {"temp name without buffer", [&] { return OsFileGetTempName(strTree.c_str(), nullptr, "x", 0); }, 3,
         "a_szTempName is NULL...", 1},
        {"temp name without prefix", [&] { return OsFileGetTempName(strTree.c_str(), sz, nullptr, 0); }, 3,
         "a_szTempPrefix is NULL...", 1},
    });
    // None of the calls above may create or remove anything, so the tree must be exactly as it was
    // built.
    EXPECT_EQ(Listing(tmp.Path()), (std::set<std::string>{"tree", "tree/f", "tree/sub"}));
}

// Directory creation is traced only while debugging, as an ordinary level (held back
// when only level 8 is selected), and only when something is to be made.
TEST(OsFileReports, CreationIsTracedWhenDebugging)
{
    struct
    {
        uint32_t ulDebug;
        bool bTraced;
    } const acase[] = {{0, false}, {0x1000, true}, {OS_LOGDEBUG_LEVEL8, false}};
    for (const auto &c : acase)
    {
        SCOPED_TRACE(c.ulDebug);
        TempDir tmp;
        const std::string strDir = tmp.LayerPath("a\\b");
        vrntest::LogCapture logcapture(c.ulDebug);
        // Creating "a\b" makes two levels but produces a single trace line carrying the full name.
        EXPECT_EQ(OsFileCreateDirectory(strDir.c_str()), OS_STS_SUCCESS);
        // The second call finds the directory already there and adds no trace, so at most one
        // message is expected.
        EXPECT_EQ(OsFileCreateDirectory(strDir.c_str()), OS_STS_ALREADYEXISTS);
        std::vector<std::string> vstrExpected;
        if (c.bTraced)
            vstrExpected.push_back("Creating directory...<" + strDir + ">");
        EXPECT_EQ(logcapture.Messages(), vstrExpected);
    }
}
