// The seam's own bounded text copies.
#include "plat_str.h"

#include "osplat_base.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

bool OsPlatStrNcat(char *a_szDest, size_t a_sizetDest, const char *a_szSrc, size_t a_sizetCount)
{
    if (!a_szDest || a_sizetDest == 0)
        return false;
    // Bounded by size - 1, so an unterminated destination counts as full and the terminator below
    // still lands inside it.
    size_t sizetUsed = strnlen(a_szDest, a_sizetDest - 1);
    // A null source appends nothing and counts as complete.
    size_t sizetSrc = a_szSrc ? strnlen(a_szSrc, a_sizetCount) : 0;
    size_t sizetRoom = a_sizetDest - 1 - sizetUsed;
    // For a size of 8 holding "abc", the room is 4; appending "hello" copies "hell" and returns
    // false.
    size_t sizetCopy = sizetSrc < sizetRoom ? sizetSrc : sizetRoom;
    memcpy(a_szDest + sizetUsed, a_szSrc, sizetCopy);
    a_szDest[sizetUsed + sizetCopy] = '\0';
    return sizetCopy == sizetSrc;
}

bool OsPlatStrCat(char *a_szDest, size_t a_sizetDest, const char *a_szSrc)
{
    return OsPlatStrNcat(a_szDest, a_sizetDest, a_szSrc, static_cast<size_t>(-1));
}

bool OsPlatStrNcpy(char *a_szDest, size_t a_sizetDest, const char *a_szSrc, size_t a_sizetCount)
{
    if (!a_szDest || a_sizetDest == 0)
        return false;
    // Emptied first, so the copy is an append to nothing.
    a_szDest[0] = '\0';
    return OsPlatStrNcat(a_szDest, a_sizetDest, a_szSrc, a_sizetCount);
}

bool OsPlatStrCpy(char *a_szDest, size_t a_sizetDest, const char *a_szSrc)
{
    return OsPlatStrNcpy(a_szDest, a_sizetDest, a_szSrc, static_cast<size_t>(-1));
}

int OsPlatStrPrintf(char *a_szDest, size_t a_sizetDest, const char *a_szFormat, ...)
{
    if (!a_szDest || a_sizetDest == 0)
        return -1;
    va_list valist;
    va_start(valist, a_szFormat);
    int iLength = vsnprintf(a_szDest, a_sizetDest, a_szFormat, valist);
    va_end(valist);
    if (iLength < 0)
    {
        a_szDest[0] = '\0';
        return -1;
    }
    // On a cut, vsnprintf has already left terminated, cut text; only the result reports it.
    return static_cast<size_t>(iLength) < a_sizetDest ? iLength : -1;
}

namespace
{

bool SameChar(char a_chPattern, char a_chText, bool a_bFoldCase)
{
    // '?' matches any character but the terminator.
    if (a_chPattern == '?' && a_chText)
        return true;
    if (!a_bFoldCase)
        return a_chPattern == a_chText;
    // Folds ASCII letters only.
    auto Lower = [](char a_ch) { return a_ch >= 'A' && a_ch <= 'Z' ? static_cast<char>(a_ch + 32) : a_ch; };
    return Lower(a_chPattern) == Lower(a_chText);
}

} // namespace

const char *OsPlatWildcardRest(const char *a_szPattern, const char *a_szText, bool a_bFoldCase)
{
    // The last '*' seen and the text position it was tried at: a mismatch retries
    // one character further.
    const char *szStar = nullptr;
    const char *szRetry = nullptr;
    while (*a_szText)
    {
        // Text "abxc" against "a*c": after 'a' the star is noted, 'c' fails on 'b' and on 'x',
        // then matches at 'c', leaving an empty rest.
        if (*a_szPattern == '*')
        {
            szStar = ++a_szPattern;
            szRetry = a_szText;
        }
        else if (*a_szPattern && SameChar(*a_szPattern, *a_szText, a_bFoldCase))
        {
            ++a_szPattern;
            ++a_szText;
        }
        else if (!szStar)
            return nullptr;
        else
        {
            a_szPattern = szStar;
            a_szText = ++szRetry;
        }
    }
    // Trailing stars match the empty run, so "ab*" against "ab" leaves an empty rest, while "abc"
    // leaves "c".
    while (*a_szPattern == '*')
        ++a_szPattern;
    return a_szPattern;
}
