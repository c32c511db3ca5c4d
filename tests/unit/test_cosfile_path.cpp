/*
 * Checks the in-place path helpers, each given a writable copy of its input because every one of
 * them rewrites the text it receives. OsFileFixSlashes merges each run of either slash into one
 * chosen separator. OsFileAppendPath, OsFileSplitPath, OsFileCopyPath and OsFileStripSlash all
 * leave their text with slashes merged into backslashes.
 */
#include "os_cosfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(OsFilePath, FixSlashes)
{
    struct
    {
        const char *szIn;
        char chSeparator;
        const char *szOut;
    } acase[] = {
        {"a//b\\\\\\c/", '\\', "a\\b\\c\\"},
        {"\\\\server\\share", '\\', "\\server\\share"},
        {"C:/dir/file", '\\', "C:\\dir\\file"},
        {"a\\b//c", '/', "a/b/c"},
        {"plain", '\\', "plain"},
        {"", '\\', ""},
        {"///", '\\', "\\"},
    };
    // The second case shows that a leading pair of backslashes is merged like any other run, so it
    // comes out as a single separator.
    for (const auto &cc : acase)
    {
        char sz[32];
        memcpy(sz, cc.szIn, strlen(cc.szIn) + 1);
        // The result is the same buffer, rewritten in place; a null buffer gives null back.
        EXPECT_EQ(OsFileFixSlashes(sz, cc.chSeparator), sz);
        EXPECT_STREQ(sz, cc.szOut) << cc.szIn;
    }
    EXPECT_EQ(OsFileFixSlashes(nullptr, '\\'), nullptr);
}

TEST(OsFilePath, AppendPath)
{
    struct
    {
        const char *szPath;
        size_t sizet;
        const char *szName;
        const char *szOut;
    } acase[] = {
        {"C:\\dir\\", 260, "x", "C:\\dir\\x"},
        {"", 260, "x", "\\x"},
        {"C:/dir", 260, "/sub//f.txt", "C:\\dir\\sub\\f.txt"},
        {"ab", 6, "cdef", "ab\\cd"}, // cut to the buffer
        {"abcd", 5, "x", "abcd"},    // full: nothing fits
    };
    for (const auto &cc : acase)
    {
        char sz[OS_MAX_PATH];
        // Filling with '#' lets the check below see whether any byte at or past the given size was
        // written.
        memset(sz, '#', sizeof(sz));
        memcpy(sz, cc.szPath, strlen(cc.szPath) + 1);
        // With "ab" and size 6, the separator and "cd" take five bytes and the terminator the
        // sixth, so "cdef" is cut to "ab\cd". With "abcd" and size 5 the terminator already sits
        // in the last byte, so nothing is appended. An empty path still gets a separator before
        // the name.
        OsFileAppendPath(sz, cc.sizet, cc.szName);
        EXPECT_STREQ(sz, cc.szOut) << cc.szPath << " + " << cc.szName;
        // Only a size below the array's own leaves a byte past the limit to inspect.
        if (cc.sizet < sizeof(sz))
        {
            EXPECT_EQ(sz[cc.sizet], '#');
        }
    }
    // A buffer without a terminator within its size is left alone.
    char ach[4] = {'a', '/', '/', 'b'};
    // The four bytes hold no terminator, so nothing is appended and even the slashes stay
    // unmerged.
    OsFileAppendPath(ach, sizeof(ach), "x");
    EXPECT_EQ(std::string(ach, 4), "a//b");
}

TEST(OsFilePath, SplitPath)
{
    struct
    {
        const char *szIn;
        const char *szRewritten;
        size_t sizetDirectory;
        const char *szName;
    } acase[] = {
        {"C:/d/f.txt", "C:\\d\\f.txt", 4, "f.txt"},
        {"f.txt", "f.txt", 0, "f.txt"},
        {"\\f", "\\f", 0, "f"},
        {"a\\b\\", "a\\b\\", 3, ""},
        {"a//b", "a\\b", 1, "b"},
    };
    for (const auto &cc : acase)
    {
        char sz[32];
        memcpy(sz, cc.szIn, strlen(cc.szIn) + 1);
        // The 99 and the nullptr are sentinels, so the checks prove that both outputs get written.
        size_t sizetDirectory = 99;
        char *pszName = nullptr;
        // The directory length counts the text before the last separator: "C:\d\f.txt" gives 4 for
        // "C:\d". With no separator, or only a leading one, the length is 0. A trailing separator
        // gives an empty name.
        OsFileSplitPath(sz, &sizetDirectory, &pszName);
        EXPECT_STREQ(sz, cc.szRewritten);
        EXPECT_EQ(sizetDirectory, cc.sizetDirectory) << cc.szIn;
        ASSERT_NE(pszName, nullptr);
        EXPECT_STREQ(pszName, cc.szName) << cc.szIn;
    }
    // Either result may be left out.
    char sz[] = "x/y";
    OsFileSplitPath(sz, nullptr, nullptr);
    EXPECT_STREQ(sz, "x\\y");
}

TEST(OsFilePath, CopyPathAndStripSlash)
{
    char sz[OS_MAX_PATH];
    OsFileCopyPath(sz, sizeof(sz), "C://a//b/");
    EXPECT_STREQ(sz, "C:\\a\\b\\");
    // Size 5 keeps only the four characters "ab//" before they merge.
    OsFileCopyPath(sz, 5, "ab//cdef");
    EXPECT_STREQ(sz, "ab\\"); // the copy is cut before the slashes are merged

    struct
    {
        const char *szIn;
        size_t sizetLength;
        const char *szOut;
    } acase[] = {
        {"C:\\dir\\", 7, "C:\\dir"},
        {"C:/dir//", 7, "C:\\dir"},
        {"C:\\dir", 6, "C:\\dir"},
        {"\\", 1, ""},
        {"", 0, ""},
    };
    for (const auto &cc : acase)
    {
        memcpy(sz, cc.szIn, strlen(cc.szIn) + 1);
        // The count is the length after merging but before the trailing separator goes. "C:/dir//"
        // merges to the seven characters "C:\dir\", returns 7 and ends as "C:\dir". A lone "\"
        // returns 1 and leaves empty text.
        EXPECT_EQ(OsFileStripSlash(sz), cc.sizetLength) << cc.szIn;
        EXPECT_STREQ(sz, cc.szOut) << cc.szIn;
    }
    EXPECT_EQ(OsFileStripSlash(nullptr), 0u);
}
