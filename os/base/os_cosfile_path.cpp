// Path text helpers: they rewrite path text only and report nothing themselves.
#include "os_cosfile_path.h"

#include "os_cosstring.h"
#include "osplat.h"

namespace
{

bool IsSlash(char a_ch)
{
    return a_ch == '/' || a_ch == '\\';
}

// Length of the character at a_pch: a double-byte character of the current code page
// is taken whole, so that its trail byte is never seen as a separator.
size_t CharLength(const char *a_pch)
{
    return OsPlatIsLeadByte(static_cast<uint8_t>(*a_pch)) && a_pch[1] ? 2 : 1;
}

// True when the buffer holds a terminated text within its size.
bool IsTextInBuffer(const char *a_szBuffer, size_t a_sizetBuffer)
{
    if (!a_szBuffer || a_sizetBuffer > static_cast<size_t>(INT32_MAX))
        return false;
    for (size_t ii = 0; ii < a_sizetBuffer; ++ii)
    {
        if (!a_szBuffer[ii])
            return true;
    }
    return false;
}

} // namespace

char *OsFileFixSlashes(char *a_szPath, char a_chSeparator)
{
    if (!a_szPath)
        return nullptr;
    char *pchIn = a_szPath;
    char *pchOut = a_szPath;
    while (*pchIn)
    {
        if (IsSlash(*pchIn))
        {
            *pchOut++ = a_chSeparator;
            while (IsSlash(*pchIn))
                ++pchIn;
            continue;
        }
        size_t sizetLen = CharLength(pchIn);
        for (size_t ii = 0; ii < sizetLen; ++ii)
            *pchOut++ = *pchIn++;
    }
    *pchOut = 0;
    return a_szPath;
}

void OsFileAppendPath(char *a_szPath, size_t a_sizetPath, const char *a_szName)
{
    SStrCat(a_szPath, a_sizetPath, "\\");
    SStrCat(a_szPath, a_sizetPath, a_szName);
    // A refused append leaves the buffer as it was, which may hold no text.
    if (IsTextInBuffer(a_szPath, a_sizetPath))
        OsFileFixSlashes(a_szPath, '\\');
}

void OsFileSplitPath(char *a_szPath, size_t *a_psizetDirectory, char **a_pszName)
{
    if (!a_szPath)
        return;
    OsFileFixSlashes(a_szPath, '\\');
    char *pchLast = nullptr;
    for (char *pch = a_szPath; *pch; pch += CharLength(pch))
    {
        if (*pch == '\\')
            pchLast = pch;
    }
    if (a_psizetDirectory)
        *a_psizetDirectory = pchLast ? static_cast<size_t>(pchLast - a_szPath) : 0;
    if (a_pszName)
        *a_pszName = pchLast ? pchLast + 1 : a_szPath;
}

void OsFileCopyPath(char *a_szDest, size_t a_sizetDest, const char *a_szSrc)
{
    SStrCpy(a_szDest, a_sizetDest, a_szSrc);
    // A refused copy (reported by SStrCpy) may leave no text to normalise.
    if (a_szSrc && IsTextInBuffer(a_szDest, a_sizetDest))
        OsFileFixSlashes(a_szDest, '\\');
}

size_t OsFileStripSlash(char *a_szPath)
{
    if (!a_szPath)
        return 0;
    OsFileFixSlashes(a_szPath, '\\');
    size_t sizetLen = 0;
    char *pchLastChar = nullptr;
    for (char *pch = a_szPath; *pch; pch += CharLength(pch))
        pchLastChar = pch;
    while (a_szPath[sizetLen])
        ++sizetLen;
    if (pchLastChar && *pchLastChar == '\\' && pchLastChar == a_szPath + sizetLen - 1)
        *pchLastChar = 0;
    return sizetLen;
}
