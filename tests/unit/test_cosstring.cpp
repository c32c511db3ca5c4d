/*
 * Checks the bounded string routines declared in os_cosstring.h against exact expected text,
 * return values and buffer contents. The copy and append functions of the three families run from
 * one shared case table, through a Guarded buffer that snapshots its contents so that any write
 * past the handed size can be detected. The printf engine is checked against fixed strings on
 * every platform and, on Linux, against the C library's snprintf across a sweep of specs and
 * buffer sizes. Number, hex, token, wildcard, case-folding, UTF-8 and stdin line helpers each have
 * table-driven cases. The report tests use vrntest log and stderr captures to show that each
 * failure logs exactly one message and that success logs none.
 */
#include "os_cosstring.h"

#include "vrnlog.h"
#include "vrntest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace
{

// Each char becomes one char16_t of the same value, so the same narrow literal can give both a
// wide format and the wide expectation.
std::u16string U16(const std::string &a_str)
{
    // ASCII only: the widening the tests compare against.
    return std::u16string(a_str.begin(), a_str.end());
}

// A buffer with guard bytes after the size handed to the function.
template <typename TCHAR>
struct Guarded
{
    // Number of units past m_sizet that GuardIntact compares; a write into any of them counts as
    // an overrun.
    static constexpr size_t GUARD = 8;
    // 64 usable units plus the guard. Callers keep m_sizet at 64 or below so that the guard span
    // m_sizet..m_sizet+7 stays inside the array.
    TCHAR m_ach[64 + GUARD];
    // Start of the guard span. This is not always the size handed to the function under test:
    // RunCopyCases passes the real, possibly huge, size but guards from 16.
    size_t m_sizet;

    // Snapshot of m_ach taken at construction, the reference GuardIntact compares against.
    TCHAR m_achBefore[64 + GUARD];

    // Fills the whole array with '#', then copies a_szInit and its terminator. A null a_szInit
    // leaves no terminator anywhere, which the "no terminator" copy cases rely on. The init text
    // must fit in 71 units plus the terminator.
    Guarded(size_t a_sizet, const TCHAR *a_szInit) : m_sizet(a_sizet)
    {
        for (auto &ch : m_ach)
            ch = static_cast<TCHAR>('#');
        if (a_szInit)
        {
            size_t ii = 0;
            for (; a_szInit[ii]; ++ii)
                m_ach[ii] = a_szInit[ii];
            m_ach[ii] = 0;
        }
        // sizeof(m_ach) is the byte size, so this copies the full array for both char and OSWCHAR.
        memcpy(m_achBefore, m_ach, sizeof(m_ach));
    }
    // Only the GUARD units from m_sizet on are compared. Changes inside the first m_sizet units
    // are left to the caller's own checks.
    bool GuardIntact() const
    {
        for (size_t ii = m_sizet; ii < m_sizet + GUARD; ++ii)
        {
            if (m_ach[ii] != m_achBefore[ii])
                return false;
        }
        return true;
    }
};

} // namespace

// ---- Copy and append: the same rules in every family ----

enum ECOPYOP
{
    // Selects which of the four functions of a family RunCopyCases calls.
    OP_CPY,
    OP_NCPY,
    OP_CAT,
    OP_NCAT
};

struct CopyCase
{
    // The operation to run on the buffer.
    ECOPYOP eop;
    const char *szInit; // null: the buffer holds no terminator
    // Size handed to the function. Values above 64 are sizes that must be refused.
    size_t sizetDest;
    const char *szSrc;
    // Count argument, used only by the N operations.
    size_t sizetCount;
    const char *szExpect; // null: buffer untouched
};

// Shared rules: output is cut to size-1 units plus a terminator; size 0, SIZE_MAX, INT32_MAX+1 and
// a count of -3 are refused with the buffer untouched; appending to an unterminated buffer is
// refused. Example: OP_CAT "abc" size 5 "de" would need 6 units, so only "d" fits and the buffer
// ends as "abcd".
static const CopyCase s_acopycase[] = {
    {OP_CPY, "", 4, "abc", 0, "abc"},
    {OP_CPY, "", 4, "abcd", 0, "abc"},
    {OP_CPY, "zz", 1, "abc", 0, ""},
    {OP_CPY, "zz", 1, "", 0, ""},
    {OP_CPY, "zz", 0, "abc", 0, nullptr},
    {OP_CPY, "zz", static_cast<size_t>(-1), "abc", 0, nullptr},
    {OP_CPY, "zz", static_cast<size_t>(INT32_MAX) + 1, "abc", 0, nullptr},
    {OP_NCPY, "", 10, "abcdef", 3, "abc"},
    {OP_NCPY, "", 3, "abcdef", 3, "ab"},
    {OP_NCPY, "", 4, "abcdef", 3, "abc"},
    {OP_NCPY, "zz", 4, "abcdef", 0, ""},
    {OP_NCPY, "", 10, "ab", 5, "ab"},
    {OP_NCPY, "zz", 10, "ab", static_cast<size_t>(-3), nullptr},
    {OP_CAT, "abc", 6, "de", 0, "abcde"},
    {OP_CAT, "abc", 5, "de", 0, "abcd"},
    {OP_CAT, "abcd", 5, "x", 0, "abcd"},
    {OP_CAT, "abcd", 5, "", 0, "abcd"},
    {OP_CAT, "", 5, "abcdefg", 0, "abcd"},
    {OP_CAT, nullptr, 5, "x", 0, nullptr},
    {OP_CAT, "ab", 0, "x", 0, nullptr},
    {OP_NCAT, "ab", 10, "cdef", 2, "abcd"},
    {OP_NCAT, "ab", 4, "cdef", 2, "abc"},
    {OP_NCAT, "ab", 5, "cdef", 2, "abcd"},
    {OP_NCAT, "ab", 10, "cdef", 0, "ab"},
    {OP_NCAT, nullptr, 5, "x", 1, nullptr},
};

// Runs every table case for one family. a_fn maps an ECOPYOP to the family's call with the same
// arguments.
template <typename TCHAR, typename TFN>
void RunCopyCases(const TFN &a_fn)
{
    for (const CopyCase &cc : s_acopycase)
    {
        // SCOPED_TRACE tags any failure with the case's fields. A null szInit is printed as
        // "(none)".
        SCOPED_TRACE(testing::Message() << "op " << cc.eop << " init " << (cc.szInit ? cc.szInit : "(none)")
                                        << " size " << cc.sizetDest << " src " << cc.szSrc);
        // Narrow literals are widened per unit, so wide families get the same ASCII text.
        std::basic_string<TCHAR> strInit, strSrc(cc.szSrc, cc.szSrc + strlen(cc.szSrc));
        if (cc.szInit)
            strInit.assign(cc.szInit, cc.szInit + strlen(cc.szInit));
        // Sizes above 64 are guarded from 16 so that GuardIntact stays within the array. The
        // function still receives the original size, and a refusal must not write anywhere.
        size_t sizetGuarded = cc.sizetDest <= 64 ? cc.sizetDest : 16;
        Guarded<TCHAR> buf(sizetGuarded, cc.szInit ? strInit.c_str() : nullptr);
        // Full copy taken before the call, used for the byte-for-byte "untouched" comparison.
        Guarded<TCHAR> before = buf;
        // Any write past the guard start, including a missing terminator bound, shows up in the
        // guard check that follows.
        a_fn(cc.eop, buf.m_ach, cc.sizetDest, strSrc.c_str(), cc.sizetCount);
        EXPECT_TRUE(buf.GuardIntact());
        // A null expectation requires the entire array, including bytes after any terminator, to
        // be unchanged. Otherwise only the text up to the first terminator is compared.
        if (!cc.szExpect)
            EXPECT_EQ(0, memcmp(buf.m_ach, before.m_ach, sizeof(buf.m_ach)));
        else
            EXPECT_EQ(std::basic_string<TCHAR>(buf.m_ach), std::basic_string<TCHAR>(cc.szExpect, cc.szExpect + strlen(cc.szExpect)));
    }
}

// The Mbs family works on char buffers and must follow the same table as the Str family.
TEST(SStrCopy, CopyAndAppendRulesInEveryFamily)
{
    RunCopyCases<char>([](ECOPYOP a_eop, char *a_sz, size_t a_sizet, const char *a_szSrc, size_t a_sizetCount) {
        switch (a_eop)
        {
        case OP_CPY: SStrCpy(a_sz, a_sizet, a_szSrc); break;
        case OP_NCPY: SStrNcpy(a_sz, a_sizet, a_szSrc, a_sizetCount); break;
        case OP_CAT: SStrCat(a_sz, a_sizet, a_szSrc); break;
        case OP_NCAT: SStrNcat(a_sz, a_sizet, a_szSrc, a_sizetCount); break;
        }
    });
    RunCopyCases<char>([](ECOPYOP a_eop, char *a_sz, size_t a_sizet, const char *a_szSrc, size_t a_sizetCount) {
        switch (a_eop)
        {
        case OP_CPY: SMbsCpy(a_sz, a_sizet, a_szSrc); break;
        case OP_NCPY: SMbsNcpy(a_sz, a_sizet, a_szSrc, a_sizetCount); break;
        case OP_CAT: SMbsCat(a_sz, a_sizet, a_szSrc); break;
        case OP_NCAT: SMbsNcat(a_sz, a_sizet, a_szSrc, a_sizetCount); break;
        }
    });
    RunCopyCases<OSWCHAR>(
        [](ECOPYOP a_eop, OSWCHAR *a_sz, size_t a_sizet, const OSWCHAR *a_szSrc, size_t a_sizetCount) {
            switch (a_eop)
            {
            case OP_CPY: SWcsCpy(a_sz, a_sizet, a_szSrc); break;
            case OP_NCPY: SWcsNcpy(a_sz, a_sizet, a_szSrc, a_sizetCount); break;
            case OP_CAT: SWcsCat(a_sz, a_sizet, a_szSrc); break;
            case OP_NCAT: SWcsNcat(a_sz, a_sizet, a_szSrc, a_sizetCount); break;
            }
        });
}

// Null source or destination must not write or crash. The null-destination call must not fault
// either.
TEST(SStrCopy, NullArgumentsLeaveTheBufferAlone)
{
    char sz[8] = "keep";
    SStrCpy(sz, sizeof(sz), nullptr);
    SStrCat(sz, sizeof(sz), nullptr);
    // Null destination with a nonzero size: the call must return without touching memory.
    SStrCpy(nullptr, 8, "abc");
    EXPECT_STREQ(sz, "keep");
}

// ---- printf ----

// Both the 8-bit and the wide member must give the expected text and its length.
#define EXPECT_PRINTF(a_strWant, a_szFormat, ...)                                              \
    do                                                                                       \
    {                                                                                        \
        const std::string strWant = (a_strWant);                                             \
        char szGot[512];                                                                     \
        EXPECT_EQ(SStrPrintf(szGot, sizeof(szGot), a_szFormat, __VA_ARGS__),                 \
                  static_cast<int>(strWant.size()))                                          \
            << a_szFormat;                                                                   \
        EXPECT_EQ(std::string(szGot), strWant) << a_szFormat;                                \
        OSWCHAR wszGot[512];                                                                 \
        std::u16string strFormat = U16(a_szFormat);                                          \
        EXPECT_EQ(SWcsPrintf(wszGot, 512, strFormat.c_str(), __VA_ARGS__), static_cast<int>(strWant.size())) \
            << a_szFormat;                                                                   \
        EXPECT_EQ(std::u16string(wszGot), U16(strWant)) << a_szFormat;                       \
    } while (0)

// Gives %p a real, fixed address so that the test can compare against the platform's snprintf of
// the same pointer.
static int s_iAnchor;

TEST(SStrPrintf, NumbersAsPrintfWritesThem)
{
    // The sign counts toward the width. For example, %05d of -42 gives "-" plus "0042", which is 5
    // characters.
    EXPECT_PRINTF("42|-7|   42|42   |-0042|+3| 3", "%d|%i|%5d|%-5d|%05d|%+d|% d", 42, -7, 42, 42, -42, 3, 3);
    EXPECT_PRINTF("4000000000|ff|FF|0xff|10|010|     00a", "%u|%x|%X|%#x|%o|%#o|%8.3x", 4000000000u, 255u, 255u,
                  255u, 8u, 8u, 10u);
    EXPECT_PRINTF("-5|5|-9223372036854775808|18446744073709551615|123456789abc", "%ld|%lu|%lld|%llu|%llx", -5L, 5UL,
                  LLONG_MIN, ULLONG_MAX, 0x123456789abcULL);
    // Length modifiers truncate before formatting: %hd of 70000 keeps 70000-65536 = 4464, and %hhd
    // of 300 keeps 300-256 = 44.
    EXPECT_PRINTF("4464|4464|44|44|12345|-3", "%hd|%hu|%hhd|%hhu|%zu|%zd", 70000, 70000, 300, 300,
                  static_cast<size_t>(12345), static_cast<ptrdiff_t>(-3));
    // A * takes its value from the next int argument, in order. %*d consumes 6 then 1, giving "
    // 1", and %.0d of 0 prints nothing.
    EXPECT_PRINTF("007||     1|2     |0003|   00004", "%.3d|%.0d|%*d|%-*d|%.*d|%*.*d", 7, 0, 6, 1, 6, 2, 4, 3, 8, 5,
                  4);
    // A zero value with precision 0 still gets the octal "#" zero and the "+" sign. A 0 flag with
    // "#x" pads after the "0x" prefix.
    EXPECT_PRINTF("0|+|0x00ff|0X1F|-0012|+0012| 012|0|00|ffffffff", "%#.0o|%+.0d|%#06x|%#X|%05d|%+05d|% 04d|%#o|%#.2o|%x",
                  0u, 0, 255u, 31u, -12, 12, 12, 0u, 0u, 0xffffffffu);
    // 2.005 is stored slightly below 2.005, so %.2f gives "2.00".
    EXPECT_PRINTF("3.141590|2.00|   -1.5000|0.2       |1.234568e+04|1.230000E-04|1e-10|1E+20|+5.000e+00",
                  "%f|%.2f|%10.4f|%-10.1f|%e|%E|%g|%G|%+.3e", 3.14159, 2.005, -1.5, 0.25, 12345.678, 0.000123, 1e-10,
                  1e20, 5.0);
    // %.0f of 2.5 is expected as "2". %#.0f keeps the point, %g of 100000 stays without an
    // exponent, and %Lf takes a long double.
    EXPECT_PRINTF("2|2.|100000|0.333|1.250000", "%.0f|%#.0f|%g|%.*f|%Lf", 2.5, 2.0, 100000.0, 3, 1.0 / 3,
                  static_cast<long double>(1.25));
    EXPECT_PRINTF("x|  y|z  |%|4", "%c|%3c|%-3c|%%|%d", 'x', 'y', 'z', 4);
    // Widths and precisions above 100 must work: %300d gives 299 spaces then "1", and %.150d gives
    // 149 zeros then "2".
    EXPECT_PRINTF(std::string(299, ' ') + "1|" + std::string(149, '0') + "2|x" + std::string(39, ' ') + "|",
                  "%300d|%.150d|%-40c|", 1, 2, 'x');
    // The log's line prefix (an 8-bit text is %hs in a wide format).
    char sz[64];
    // %-24.24s cuts ".\os_cosstring_long_name.cpp" to its first 24 characters, dropping ".cpp".
    const char szPrefixWant[] = "00042 090507003 .\\os_cosstring_long_name   123     2 T0777 S1 ";
    EXPECT_EQ(SStrPrintf(sz, sizeof(sz), "%05.5d %02.2d%02.2d%02.2d%03.3d %-24.24s %5d %5d T%04d S%d ", 42, 9, 5, 7,
                         3, ".\\os_cosstring_long_name.cpp", 123, 2, 777, 1),
              static_cast<int>(strlen(szPrefixWant)));
    EXPECT_STREQ(sz, szPrefixWant);
    OSWCHAR wsz[64];
    // The same prefix through the wide engine. The narrow file name needs %hs there, because a
    // plain %s is wide in a wide format.
    EXPECT_EQ(SWcsPrintf(wsz, 64, u"%05.5d %02.2d%02.2d%02.2d%03.3d %-24.24hs %5d %5d T%04d S%d ", 42, 9, 5, 7, 3,
                         ".\\os_cosstring_long_name.cpp", 123, 2, 777, 1),
              static_cast<int>(strlen(szPrefixWant)));
    EXPECT_EQ(std::u16string(wsz), U16(szPrefixWant));

    // 19 = 5 + 1 + 5 + 1 + 2 + 1 + 0 + 1 + 3. %3.1s keeps "x" and pads it to 3.
    EXPECT_EQ(SStrPrintf(sz, sizeof(sz), "%5s|%-5s|%.2s|%s|%3.1s", "ab", "cd", "efgh", "", "xyz"), 19);
    EXPECT_STREQ(sz, "   ab|cd   |ef||  x");

    // Pointers are the platform's own form.
    char szWant[64];
    // No fixed expectation for %p; the platform's own snprintf output is the reference, including
    // for a null pointer padded to width 20.
    int iWant = snprintf(szWant, sizeof(szWant), "%p|%20p", static_cast<void *>(&s_iAnchor), static_cast<void *>(nullptr));
    EXPECT_EQ(SStrPrintf(sz, sizeof(sz), "%p|%20p", static_cast<void *>(&s_iAnchor), static_cast<void *>(nullptr)),
              iWant);
    EXPECT_STREQ(sz, szWant);
}

#if defined(__linux__)
// Linux only: there the C library's printf is independent of the engine, so a sweep
// of flags, widths, precisions, length modifiers and values, in full buffers and in
// short ones, must match it character for character.
namespace
{

// Formats one argument with snprintf and with SStrPrintf at sizes 128, 1 and 7. Each must give the
// same return and the same first size-1 characters. For example, at size 7 "-2147483648" (11
// characters) must return -1 and leave "-214748".
template <typename TARG>
void CompareWithCLibrary(const std::string &a_strFormat, TARG a_arg, int *a_piCompared)
{
    const char *szFormat = a_strFormat.c_str();
    char szWant[128];
    int iWant = snprintf(szWant, sizeof(szWant), szFormat, a_arg);
    ASSERT_GE(iWant, 0);
    // A reference longer than the 127-character buffer would make the truncation expectations
    // meaningless, so it stops the test.
    ASSERT_LT(iWant, static_cast<int>(sizeof(szWant))) << szFormat;
    for (size_t sizetDest : {sizeof(szWant), size_t{1}, size_t{7}})
    {
        char szGot[128];
        int iGot = SStrPrintf(szGot, sizetDest, szFormat, a_arg);
        std::string strWant(szWant, std::min(static_cast<size_t>(iWant), sizetDest - 1));
        // Success returns the length only when length+1 fits; otherwise the result is -1 with the
        // cut text kept.
        ASSERT_EQ(iGot, static_cast<size_t>(iWant) < sizetDest ? iWant : -1) << szFormat << " size " << sizetDest;
        ASSERT_EQ(std::string(szGot), strWant) << szFormat << " size " << sizetDest;
    }
    // In a wide format an 8-bit text is %hs.
    std::string strNarrowFormat = a_strFormat;
    // Only a trailing s conversion takes a narrow text argument, so "%5s" becomes "%5hs" for the
    // wide call; other conversions are unchanged.
    if (strNarrowFormat.back() == 's')
        strNarrowFormat.insert(strNarrowFormat.size() - 1, "h");
    OSWCHAR wszGot[128];
    std::u16string strWideFormat = U16(strNarrowFormat);
    // The wide engine is checked only at full size, against the widened reference.
    ASSERT_EQ(SWcsPrintf(wszGot, 128, strWideFormat.c_str(), a_arg), iWant) << szFormat;
    ASSERT_EQ(std::u16string(wszGot), U16(szWant)) << szFormat;
    ++*a_piCompared;
}

} // namespace

// Builds every combination of 10 flag sets, 4 widths and 5 precisions, then appends each integer
// conversion and length modifier, plus s and c where defined.
TEST(SStrPrintf, SweepMatchesTheCLibraryOnLinux)
{
    const char *const aszFlags[] = {"", "-", "+", " ", "#", "0", "-0", "+0", "#0", "+ "};
    const char *const aszWidths[] = {"", "1", "5", "25"};
    const char *const aszPrecisions[] = {"", ".", ".0", ".3", ".25"};
    // The values cover zero, signs, int and long long extremes, and a value that needs more than
    // 32 bits, each cast to the conversion's argument type.
    const long long allValues[] = {0,       1,       -1,         42,        -128,      70000,
                                   INT_MAX, INT_MIN, 0x12345678, LLONG_MAX, LLONG_MIN, 1000000000000LL};
    int iCompared = 0;
    for (const char *szFlags : aszFlags)
        for (const char *szWidth : aszWidths)
            for (const char *szPrecision : aszPrecisions)
            {
                std::string strSpec = std::string("%") + szFlags + szWidth + szPrecision;
                for (char chConversion : {'d', 'i', 'u', 'o', 'x', 'X'})
                {
                    // d and i take signed arguments; u, o, x and X take their unsigned
                    // counterparts from the same value.
                    bool blSigned = chConversion == 'd' || chConversion == 'i';
                    for (long long llValue : allValues)
                    {
                        std::string strPlain = strSpec + chConversion;
                        std::string strLong = strSpec + "ll" + chConversion;
                        std::string strShort = strSpec + "h" + chConversion;
                        std::string strChar = strSpec + "hh" + chConversion;
                        std::string strSize = strSpec + "z" + chConversion;
                        if (blSigned)
                        {
                            CompareWithCLibrary(strPlain, static_cast<int>(llValue), &iCompared);
                            CompareWithCLibrary(strLong, llValue, &iCompared);
                            CompareWithCLibrary(strSize, static_cast<ptrdiff_t>(llValue), &iCompared);
                        }
                        else
                        {
                            CompareWithCLibrary(strPlain, static_cast<unsigned>(llValue), &iCompared);
                            CompareWithCLibrary(strLong, static_cast<unsigned long long>(llValue), &iCompared);
                            CompareWithCLibrary(strSize, static_cast<size_t>(llValue), &iCompared);
                        }
                        // h and hh take an int argument, which the engine narrows itself.
                        CompareWithCLibrary(strShort, static_cast<int>(llValue), &iCompared);
                        CompareWithCLibrary(strChar, static_cast<int>(llValue), &iCompared);
                        // An ASSERT inside CompareWithCLibrary only leaves the helper, so the
                        // sweep checks for a fatal failure and stops instead of flooding the
                        // output.
                        if (HasFatalFailure())
                            return;
                    }
                }
                // Skips flag sets that contain +, space, # or 0 for s and c, where the C library
                // behaviour is undefined.
                if (std::string(szFlags).find_first_of("+ #0") != std::string::npos)
                    continue; // undefined for texts and characters
                for (const char *szText : {"", "a", "abc", "os_cosstring.cpp", "a longer text of thirty-two chars"})
                    CompareWithCLibrary(strSpec + "s", szText, &iCompared);
                // %c is compared only without a precision.
                if (szPrecision[0] == 0)
                    CompareWithCLibrary(strSpec + "c", 'q', &iCompared);
                if (HasFatalFailure())
                    return;
            }
    // Guards against a sweep that silently compares almost nothing.
    EXPECT_GT(iCompared, 5000);
}
#endif

TEST(SStrPrintf, WindowsConversionsOnEveryPlatform)
{
    char sz[128];
    EXPECT_EQ(SStrPrintf(sz, sizeof(sz), "%I64d %I64u %I64x %I64X %I32d %Iu", INT64_MIN, UINT64_MAX,
                         0xabcdef0123ULL, 0xabcdef0123ULL, -1, static_cast<size_t>(9)),
              static_cast<int>(strlen("-9223372036854775808 18446744073709551615 abcdef0123 ABCDEF0123 -1 9")));
    EXPECT_STREQ(sz, "-9223372036854775808 18446744073709551615 abcdef0123 ABCDEF0123 -1 9");

    // 8-bit output: %s and %hs are 8-bit, %S, %ls and %ws wide (shown as UTF-8).
    EXPECT_EQ(SStrPrintf(sz, sizeof(sz), "[%hs][%S][%ls][%ws][%-4S][%4.2S]", "n", u"w\u00e9", u"l", u"x", u"ab",
                         u"abc"),
              static_cast<int>(strlen("[n][w\xc3\xa9][l][x][ab  ][  ab]")));
    EXPECT_STREQ(sz, "[n][w\xc3\xa9][l][x][ab  ][  ab]");
    // %C of U+20AC becomes 3 UTF-8 bytes, plus 'A', 'b' and 'c', for 6 in all.
    EXPECT_EQ(SStrPrintf(sz, sizeof(sz), "%C%lc%hc%c", u'\u20ac', u'A', 'b', 'c'), 6);
    EXPECT_STREQ(sz, "\xe2\x82\xac" "Abc");
    // A surrogate pair becomes one 4-byte character; a precision never splits it.
    EXPECT_EQ(SStrPrintf(sz, sizeof(sz), "%S|%.4S|%S", u"a\U0001F600", u"a\U0001F600", u"\xd800x"), 12);
    EXPECT_STREQ(sz, "a\xf0\x9f\x98\x80|a|\xef\xbf\xbdx");

    // Wide output: %s and %ls are wide, %S and %hs 8-bit (UTF-8 decoded).
    OSWCHAR wsz[64];
    // In wide output, %S and %hs decode UTF-8, so "n\xc3\xa9" becomes two units. 24 is the count
    // of UTF-16 units in the expected text.
    EXPECT_EQ(SWcsPrintf(wsz, 64, u"[%s][%ls][%S][%hs][%I64d][%c][%C]", u"w", u"l", "n\xc3\xa9", "h", -12LL,
                         u'\u20ac', 'c'),
              24);
    EXPECT_EQ(std::u16string(wsz), u"[w][l][n\u00e9][h][-12][\u20ac][c]");
    // The 4-byte UTF-8 emoji decodes to a surrogate pair (2 units), and the invalid byte 0xFF to
    // one U+FFFD, giving 2 + 1 + 1 = 4.
    EXPECT_EQ(SWcsPrintf(wsz, 64, u"%S|%hs", "\xf0\x9f\x98\x80", "\xff"), 4);
    EXPECT_EQ(std::u16string(wsz), u"\U0001F600|\ufffd");
}

// A null text prints as "(null)", and a precision cuts that too: %.3s gives "(nu". 21 = 8 + 5 + 8.
TEST(SStrPrintf, NullTextShowsAsNull)
{
    char sz[32];
    EXPECT_EQ(SStrPrintf(sz, sizeof(sz), "<%s><%.3s><%S>", static_cast<const char *>(nullptr),
                         static_cast<const char *>(nullptr), static_cast<const OSWCHAR *>(nullptr)),
              21);
    EXPECT_STREQ(sz, "<(null)><(nu><(null)>");
}

TEST(SStrPrintf, CutsToTheBufferAndFails)
{
    // A handed size of 6 holds 5 characters and a terminator.
    Guarded<char> buf6(6, "");
    EXPECT_EQ(SStrPrintf(buf6.m_ach, 6, "%d", 12345), 5);
    EXPECT_STREQ(buf6.m_ach, "12345");
    // One character too many: the result is -1 and the buffer keeps the first 5 characters, not
    // its earlier content.
    EXPECT_EQ(SStrPrintf(buf6.m_ach, 6, "%d", 123456), -1);
    EXPECT_STREQ(buf6.m_ach, "12345");
    EXPECT_TRUE(buf6.GuardIntact());

    // Cuts in every kind of piece: plain text, padding, text, numbers.
    auto cut = [](const char *a_szExpect, auto... a_args) {
        Guarded<char> buf(6, "");
        EXPECT_EQ(SStrPrintf(buf.m_ach, 6, a_args...), -1) << a_szExpect;
        EXPECT_STREQ(buf.m_ach, a_szExpect);
        EXPECT_TRUE(buf.GuardIntact()) << a_szExpect;
    };
    cut("abcde", "abcdefgh");
    cut("     ", "%8s", "ab");
    cut("ab   ", "%-8s|", "ab");
    cut("xabcd", "x%s", "abcdefgh");
    cut("12abc", "%d%s", 12, "abcdefgh");
    // "1.500000" is cut to its first 5 characters.
    cut("1.500", "%.6f", 1.5);

    Guarded<OSWCHAR> wbuf(6, u"");
    EXPECT_EQ(SWcsPrintf(wbuf.m_ach, 6, u"%d|%S", 1234, "xyz"), -1);
    EXPECT_EQ(std::u16string(wbuf.m_ach), u"1234|");
    EXPECT_TRUE(wbuf.GuardIntact());
    Guarded<OSWCHAR> wbuf2(6, u"");
    // Even a width far beyond the buffer writes only 5 spaces and then stops.
    EXPECT_EQ(SWcsPrintf(wbuf2.m_ach, 6, u"%300d", 7), -1);
    EXPECT_EQ(std::u16string(wbuf2.m_ach), u"     ");
    EXPECT_TRUE(wbuf2.GuardIntact());

    // Sizes 0 and above 2,147,483,647 are refused with the buffer untouched.
    char sz[4] = "old";
    // Size 0 and sizes above INT_MAX are refused before anything is written.
    EXPECT_EQ(SStrPrintf(sz, 0, "x"), -1);
    EXPECT_EQ(SStrPrintf(sz, static_cast<size_t>(-2), "x"), -1);
    EXPECT_STREQ(sz, "old");
    // Size 1 with an empty result fits exactly: the terminator is written and the length is 0.
    EXPECT_EQ(SStrPrintf(sz, 1, ""), 0);
    EXPECT_STREQ(sz, "");
}

TEST(SStrPrintf, RefusesUnknownConversions)
{
    // %n, an unknown letter, a trailing %, a modifier with no conversion, and a width too large to
    // parse are all refused. The text before the bad spec is kept.
    for (const char *szFormat : {"ab%n", "ab%y", "ab%", "ab%l", "ab%99999999999d"})
    {
        char sz[16] = "zzzzzzzzzzzzzzz";
        int iCount = 0;
        // &iCount is passed so that a %n, if it were honoured, would write into it; it must stay
        // 0.
        EXPECT_EQ(SStrPrintf(sz, sizeof(sz), szFormat, &iCount), -1) << szFormat;
        EXPECT_STREQ(sz, "ab") << szFormat;
        EXPECT_EQ(iCount, 0);
    }
}

// Packs variadic arguments into a va_list for SStrVprintf. The report test reuses it to trigger an
// SStrVprintf failure.
static int CallVprintf(char *a_sz, size_t a_sizet, const char *a_szFormat, ...)
{
    va_list valist;
    va_start(valist, a_szFormat);
    int iLen = SStrVprintf(a_sz, a_sizet, a_szFormat, valist);
    va_end(valist);
    return iLen;
}

TEST(SStrPrintf, VprintfMbsAndCatf)
{
    char sz[16];
    EXPECT_EQ(CallVprintf(sz, sizeof(sz), "%s-%I64d", "v", 5LL), 3);
    EXPECT_STREQ(sz, "v-5");
    // Size 3 holds "ab", so "abc" fails with the cut kept.
    EXPECT_EQ(CallVprintf(sz, 3, "%s", "abc"), -1);
    EXPECT_STREQ(sz, "ab");
    EXPECT_EQ(SMbsPrintf(sz, sizeof(sz), "%hs%d", "m", 1), 2);
    EXPECT_STREQ(sz, "m1");

    char szCat[8] = "ab";
    // Catf appends after the existing text and returns the total length, 2 + 2 = 4.
    EXPECT_EQ(SStrCatf(szCat, sizeof(szCat), "%s", "cd"), 4);
    EXPECT_STREQ(szCat, "abcd");
    // "abcd" plus "12345" would need 10 units of 8, so it is cut to 7 characters, "abcd123".
    EXPECT_EQ(SStrCatf(szCat, sizeof(szCat), "%d", 12345), -1);
    EXPECT_STREQ(szCat, "abcd123");
    // Appending nothing to a full buffer succeeds and returns the whole length, 7.
    EXPECT_EQ(SStrCatf(szCat, sizeof(szCat), "%s", ""), 7);

    // A destination without a terminator within its size is refused, not read past.
    char achFull[8];
    // No zero within the first 4 bytes: the append is refused and none of the 8 bytes change.
    memset(achFull, 'q', sizeof(achFull));
    EXPECT_EQ(SStrCatf(achFull, 4, "x"), -1);
    EXPECT_EQ(std::string(achFull, 8), "qqqqqqqq");
}

// ---- Integer and hexadecimal conversions ----

TEST(SStrFromNum, RadixSignAndFit)
{
    // Each case gives the expected 32-bit and 64-bit result. An empty string means the value did
    // not fit or the radix was refused.
    struct
    {
        int64_t llValue;
        size_t sizet;
        int iRadix;
        const char *szExpect32;
        const char *szExpect64;
    } acase[] = {
        {-15, 4, 10, "-15", "-15"},
        {-15, 3, 10, "", ""},
        {255, 10, 16, "ff", "ff"},
        {-1, 10, 16, "ffffffff", ""},
        {-1, 20, 16, "ffffffff", "ffffffffffffffff"},
        {35, 10, 36, "z", "z"},
        {5, 10, 2, "101", "101"},
        {INT32_MIN, 12, 10, "-2147483648", "-2147483648"},
        {0, 2, 10, "0", "0"},
        {0, 1, 10, "", ""},
        {5, 10, 1, "", ""},
        {5, 10, 37, "", ""},
    };
    for (const auto &cc : acase)
    {
        SCOPED_TRACE(testing::Message() << cc.llValue << " size " << cc.sizet << " radix " << cc.iRadix);
        char sz[24] = "junk";
        // The return value is the buffer pointer itself, even when the result is the empty string.
        EXPECT_EQ(SStrFromNum(static_cast<int32_t>(cc.llValue), sz, cc.sizet, cc.iRadix), sz);
        EXPECT_STREQ(sz, cc.szExpect32);
        // The buffer is reset to "junk" before each call, so a call that left it unchanged could
        // not pass.
        memcpy(sz, "junk", 5);
        EXPECT_EQ(SMbsFromNum(static_cast<int32_t>(cc.llValue), sz, cc.sizet, cc.iRadix), sz);
        EXPECT_STREQ(sz, cc.szExpect32);
        memcpy(sz, "junk", 5);
        EXPECT_EQ(SStrFromNum64(cc.llValue, sz, cc.sizet, cc.iRadix), sz);
        EXPECT_STREQ(sz, cc.szExpect64);
    }
    char sz[24];
    EXPECT_STREQ(SStrFromNum64(INT64_MIN, sz, sizeof(sz), 10), "-9223372036854775808");
    // A null buffer returns null.
    EXPECT_EQ(SStrFromNum(1, nullptr, 10, 10), nullptr);
    memcpy(sz, "keep", 5);
    // Size 0 leaves the buffer untouched.
    SStrFromNum(1, sz, 0, 10);
    EXPECT_STREQ(sz, "keep");
}

TEST(SStrFromHex, EightDigitsOrNothing)
{
    char sz[12] = "junk";
    // Always exactly 8 zero-padded lowercase digits, so the size must be at least 9; the return is
    // the digit count.
    EXPECT_EQ(SStrFromHex(sz, 9, 0xABC), 8);
    EXPECT_STREQ(sz, "00000abc");
    EXPECT_EQ(SStrFromHex(sz, 12, 0xFFFFFFFFu), 8);
    EXPECT_STREQ(sz, "ffffffff");
    // Size 8 is one short, so the result is "" and the return is 0.
    EXPECT_EQ(SStrFromHex(sz, 8, 1), 0);
    EXPECT_STREQ(sz, "");
    memcpy(sz, "keep", 5);
    EXPECT_EQ(SStrFromHex(sz, 0, 1), 0);
    EXPECT_STREQ(sz, "keep");
}

TEST(SStrHexToNum, ScansHexDigits)
{
    struct
    {
        // ulFull is the result of the unbounded scan; ulN is the result when at most sizetCount
        // characters are read.
        const char *sz;
        size_t sizetCount;
        uint32_t ulFull;
        uint32_t ulN;
    } acase[] = {
        {"1fZ9", 2, 0x1F, 0x1F}, {"", 3, 0, 0},          {"123456789", 3, 0x23456789, 0x123},
        {"aBcD", 0, 0xABCD, 0},  {"ff", 10, 0xFF, 0xFF}, {"x12", 3, 0, 0},
    };
    for (const auto &cc : acase)
    {
        EXPECT_EQ(SStrHexToNum(cc.sz), cc.ulFull) << cc.sz;
        EXPECT_EQ(SMbsHexToNum(cc.sz), cc.ulFull) << cc.sz;
        EXPECT_EQ(SStrHexToNumN(cc.sz, cc.sizetCount), cc.ulN) << cc.sz;
        EXPECT_EQ(SMbsHexToNumN(cc.sz, cc.sizetCount), cc.ulN) << cc.sz;
    }
}

// ---- Tokens, matching, lines, UTF-8 ----

TEST(SStrTok, SplitsInPlaceWithCallerContext)
{
    // Leading, doubled and trailing delimiters never produce empty tokens, and the string is split
    // in place.
    char sz[] = ",,a,b;;cc,";
    char *pszContext = nullptr;
    std::string strWords;
    for (char *psz = SStrTok(sz, ",;", &pszContext); psz; psz = SStrTok(nullptr, ",;", &pszContext))
        strWords += std::string(psz) + "|";
    EXPECT_EQ(strWords, "a|b|cc|");
    // After the last token, further calls keep returning null.
    EXPECT_EQ(SStrTok(nullptr, ",;", &pszContext), nullptr);

    char szEmpty[] = ";;;";
    // A string of delimiters only yields no token at all.
    EXPECT_EQ(SStrTok(szEmpty, ";", &pszContext), nullptr);

    // Two texts split at the same time with their own contexts.
    char sz1[] = "a b", sz2[] = "x y";
    // The position is kept only in the caller's context, so two splits can be interleaved.
    char *pszContext1 = nullptr, *pszContext2 = nullptr;
    EXPECT_STREQ(SStrTok(sz1, " ", &pszContext1), "a");
    EXPECT_STREQ(SStrTok(sz2, " ", &pszContext2), "x");
    EXPECT_STREQ(SStrTok(nullptr, " ", &pszContext1), "b");
    EXPECT_STREQ(SStrTok(nullptr, " ", &pszContext2), "y");

    // The wide variant follows the same rules: the leading space and the doubled space are
    // skipped.
    OSWCHAR wsz[] = u" one  two";
    OSWCHAR *pwszContext = nullptr;
    EXPECT_EQ(std::u16string(SWcsTok(wsz, u" ", &pwszContext)), u"one");
    EXPECT_EQ(std::u16string(SWcsTok(nullptr, u" ", &pwszContext)), u"two");
    EXPECT_EQ(SWcsTok(nullptr, u" ", &pwszContext), nullptr);
}

TEST(SStrMatch, Wildcards)
{
    struct
    {
        // Each case expects a return of 0 exactly when blMatch is true.
        const char *szPattern;
        const char *szText;
        bool blMatch;
    } acase[] = {
        {"*.log", "a.log", true}, {"*.log", ".log", true},  {"*.log", "a.log.x", false},
        {"a?c", "abc", true},     {"a?c", "ac", false},     {"abc", "abcd", false},
        {"a*", "a", true},        {"*", "", true},          {"?", "", false},
        {"", "", true},           {"", "a", false},         {"a*b*c", "aXbYbZc", true},
        {"*ab", "aab", true},     {"a*b", "aXbX", false},   {"log.*", "log.20240305", true},
        {"ABC", "abc", false},    {"**x", "yx", true},      {"*?", "", false},
    };
    for (const auto &cc : acase)
        EXPECT_EQ(SStrMatch(cc.szPattern, cc.szText) == 0, cc.blMatch) << cc.szPattern << " / " << cc.szText;
    // Without a match: the pattern character left over once the text is used up, else 1.
    EXPECT_EQ(SStrMatch("abc", "ab"), 'c');
    // The * consumes all of "bbb", leaving the pattern's 'a'.
    EXPECT_EQ(SStrMatch("*a", "bbb"), 'a');
    EXPECT_EQ(SStrMatch("a*x*", "abc"), 'x');
    // The text is not used up at the mismatch, so the result is 1.
    EXPECT_EQ(SStrMatch("x", "y"), 1);
    EXPECT_EQ(SStrMatch(nullptr, "y"), 1);
}

TEST(SStrNoCase, AsciiLettersOnlyWhateverTheLocale)
{
    struct
    {
        // sizetCount limits how many characters are compared; SIZE_MAX compares whole strings.
        const char *sz1;
        const char *sz2;
        size_t sizetCount;
        bool blEqual;
    } acase[] = {
        {"Vrn_Norvo", "vrn_norvo", SIZE_MAX, true}, {"abc", "abd", SIZE_MAX, false}, {"abc", "ab", SIZE_MAX, false},
        {"abc", "ABX", 2, true},                    {"", "", SIZE_MAX, true},        {"\xC4", "\xE4", SIZE_MAX, false},
        {"[", "{", SIZE_MAX, false},                {"@", "`", SIZE_MAX, false},
    };
    for (const auto &cc : acase)
        EXPECT_EQ(SStrNEqualNoCase(cc.sz1, cc.sz2, cc.sizetCount), cc.blEqual) << cc.sz1 << " / " << cc.sz2;
    // A null string equals nothing, not even "".
    EXPECT_FALSE(SStrEqualNoCase(nullptr, ""));
    EXPECT_TRUE(SStrStartsNoCase("\\WINDOWS\\system32", "\\windows\\"));
    // A text shorter than the prefix does not start with it.
    EXPECT_FALSE(SStrStartsNoCase("\\win", "\\windows\\"));

    char sz[] = "MiXeD \xC4Z";
    // Only the first 4 characters are lowered; the full size then lowers the 'Z' but leaves 0xC4.
    SStrLower(sz, 4);
    EXPECT_STREQ(sz, "mixeD \xC4Z");
    SStrLower(sz, sizeof(sz));
    EXPECT_STREQ(sz, "mixed \xC4z");
}

// Results are the UTF-16 unit counts a conversion would produce, with each invalid sequence
// counted as replacement units.
TEST(SUtf8Length, CountsUtf16Units)
{
    struct
    {
        const char *sz;
        int iUnits;
    } acase[] = {
        {"", 0},
        {"abc", 3},
        {"\xc3\xa9", 1},              // 2-byte character
        {"\xe2\x82\xac", 1},          // 3-byte character
        {"\xf0\x9f\x98\x80", 2},      // outside the BMP: a surrogate pair
        {"\xff", 1},                  // invalid byte: one replacement character
        {"\xe2\x82", 1},              // cut sequence: one replacement
        {"\xe2\x82" "a", 2},          // cut sequence, then 'a'
        {"\xc0\xaf", 2},              // overlong: each byte replaced
        {"\xed\xa0\x80", 3},          // encoded surrogate: each byte replaced
        {"a\x80" "b", 3},             // stray continuation byte
    };
    for (const auto &cc : acase)
        EXPECT_EQ(SUtf8Length(cc.sz), cc.iUnits) << cc.sz;
    // A null string counts as 0.
    EXPECT_EQ(SUtf8Length(nullptr), 0);
}

TEST(SStrGets, ReadsLinesFromStandardInput)
{
    vrntest::TempDir tempdir;
    std::string strFile = (tempdir.Path() / "input.txt").string();
    FILE *pfile = fopen(strFile.c_str(), "wb");
    ASSERT_NE(pfile, nullptr);
    // The last line is written without a line end.
    fputs("abc\nlonger line\n\nlast", pfile);
    fclose(pfile);
    // stdin now reads from the file, so SStrGets takes its lines from it.
    ASSERT_NE(freopen(strFile.c_str(), "r", stdin), nullptr);

    char sz[8];
    // The line end is removed from the result.
    EXPECT_EQ(SStrGets(sz, sizeof(sz)), sz);
    EXPECT_STREQ(sz, "abc");
    // A line longer than the buffer comes in pieces and loses nothing.
    EXPECT_EQ(SStrGets(sz, sizeof(sz)), sz);
    // An 8-unit buffer takes 7 characters; the rest of the same line comes on the next call.
    EXPECT_STREQ(sz, "longer ");
    EXPECT_EQ(SStrGets(sz, sizeof(sz)), sz);
    EXPECT_STREQ(sz, "line");
    EXPECT_EQ(SStrGets(sz, sizeof(sz)), sz);
    // An empty line is returned as an empty string, not as the end of input.
    EXPECT_STREQ(sz, "");
    // The last line has no line end and keeps its last character.
    EXPECT_EQ(SStrGets(sz, sizeof(sz)), sz);
    EXPECT_STREQ(sz, "last");
    memcpy(sz, "junk", 5);
    // At end of input the result is null and the buffer is left empty.
    EXPECT_EQ(SStrGets(sz, sizeof(sz)), nullptr);
    EXPECT_STREQ(sz, "");
}

// ---- Reports ----

TEST(SStrReports, EachFailureIsReportedOnceAtLevel64)
{
    struct
    {
        // The exact log text: the function's name, then its source or format argument in angle
        // brackets. A wide source appears as UTF-8.
        const char *szMessage;
        std::function<void()> fn;
    } acase[] = {
        {"SStrCpy failed...<abcd>", [] { char sz[4]; SStrCpy(sz, sizeof(sz), "abcd"); }},
        {"SStrCpy failed...<abc>", [] { char sz[4]; SStrCpy(sz, 0, "abc"); }},
        {"SStrNcpy failed...<abcdef>", [] { char sz[3]; SStrNcpy(sz, sizeof(sz), "abcdef", 3); }},
        {"SStrCat failed...<de>", [] { char sz[5] = "abc"; SStrCat(sz, sizeof(sz), "de"); }},
        {"SStrNcat failed...<de>", [] { char sz[5] = "abcd"; SStrNcat(sz, sizeof(sz), "de", 1); }},
        {"SStrPrintf failed...<%d>", [] { char sz[6]; SStrPrintf(sz, sizeof(sz), "%d", 123456); }},
        {"SStrCatf failed...<%s>", [] { char sz[4] = "ab"; SStrCatf(sz, sizeof(sz), "%s", "cd"); }},
        {"SStrVprintf failed...<%s>", [] { char sz[3]; CallVprintf(sz, sizeof(sz), "%s", "abc"); }},
        {"SMbsCpy failed...<abcd>", [] { char sz[4]; SMbsCpy(sz, sizeof(sz), "abcd"); }},
        {"SMbsNcpy failed...<abcdef>", [] { char sz[3]; SMbsNcpy(sz, sizeof(sz), "abcdef", 3); }},
        {"SMbsCat failed...<de>", [] { char sz[5] = "abc"; SMbsCat(sz, sizeof(sz), "de"); }},
        {"SMbsNcat failed...<de>", [] { char sz[5] = "abcd"; SMbsNcat(sz, sizeof(sz), "de", 1); }},
        {"SMbsPrintf failed...<%d>", [] { char sz[6]; SMbsPrintf(sz, sizeof(sz), "%d", 123456); }},
        {"SWcsCpy failed...<w\xc3\xa9" "de>", [] { OSWCHAR wsz[3]; SWcsCpy(wsz, 3, u"w\u00e9de"); }},
        {"SWcsNcpy failed...<abc>", [] { OSWCHAR wsz[3]; SWcsNcpy(wsz, 3, u"abc", 3); }},
        {"SWcsCat failed...<de>", [] { OSWCHAR wsz[5] = u"abc"; SWcsCat(wsz, 5, u"de"); }},
        {"SWcsCat failed...<xy>", [] { OSWCHAR wsz[5] = u"abcd"; SWcsNcat(wsz, 5, u"xy", 1); }},
        {"SWcsPrintf failed...<%d>", [] { OSWCHAR wsz[6]; SWcsPrintf(wsz, 6, u"%d", 123456); }},
        {"SStrFromNum failed...<>", [] { char sz[3]; SStrFromNum(-15, sz, sizeof(sz), 10); }},
        {"SStrFromNum64 failed...<>", [] { char sz[10]; SStrFromNum64(1, sz, sizeof(sz), 37); }},
        {"SMbsFromNum failed...<>", [] { char sz[3]; SMbsFromNum(-15, sz, sizeof(sz), 10); }},
    };
    for (const auto &cc : acase)
    {
        std::string strErr;
        // The log capture spans the stderr capture, so its messages are still readable after
        // stderr is stopped.
        vrntest::LogCapture logcapture;
        {
            vrntest::StderrCapture stderrcapture;
            cc.fn();
            strErr = stderrcapture.Stop();
        }
        std::vector<std::string> vstr = logcapture.Messages();
        // Exactly one message per failing call; ASSERT stops the test before indexing an empty
        // vector.
        ASSERT_EQ(vstr.size(), 1u) << cc.szMessage;
        EXPECT_EQ(vstr[0], cc.szMessage);
        // The stderr echo of each report must carry the source file tag.
        EXPECT_NE(strErr.find("<.\\os_cosstring.cpp>"), std::string::npos) << cc.szMessage << ": " << strErr;
    }
}

TEST(SStrReports, SuccessIsSilentAndUtf8FailureIsAnError)
{
    vrntest::LogCapture logcapture;
    std::string strErr;
    {
        vrntest::StderrCapture stderrcapture;
        char sz[16] = "";
        OSWCHAR wsz[16] = u"";
        SStrCpy(sz, sizeof(sz), "abc");
        SStrCat(sz, sizeof(sz), "de");
        // Size 3 with count 2 fits "ab" exactly, so this is a success.
        SStrNcpy(sz, 3, "abcdef", 2);
        SStrPrintf(sz, sizeof(sz), "%I64d%S", 5LL, u"x");
        SStrCatf(sz, sizeof(sz), "%s", "y");
        SWcsCpy(wsz, 16, u"abc");
        SWcsPrintf(wsz, 16, u"%s", u"q");
        // "-15" fits in size 4, so nothing is logged.
        SStrFromNum(-15, sz, 4, 10);
        // Invalid UTF-8 is replaced, not reported: the check that follows still finds no messages.
        SUtf8Length("\xff");
        EXPECT_TRUE(logcapture.Messages().empty());
        // A null string returns 0 and is the one call here that logs a message.
        EXPECT_EQ(SUtf8Length(nullptr), 0);
        strErr = stderrcapture.Stop();
    }
    std::vector<std::string> vstr = logcapture.Messages();
    ASSERT_EQ(vstr.size(), 1u);
    EXPECT_EQ(vstr[0], "MultiByteToWideChar failed <(null)>");
    EXPECT_EQ(strErr, ""); // level 1 is not echoed
}
