// Bounded text functions.
#include "os_cosstring.h"

#include <climits>
#include <cstdio>

// Source name that OS_REPORT prints for reports from this unit.
static const char s_szOsSource[] = ".\\os_cosstring.cpp";

namespace
{

// Refuses 0 and anything above INT32_MAX, the range every bounded function here accepts for a
// destination size.
bool IsValidSize(size_t a_sizet)
{
    return a_sizet != 0 && a_sizet <= static_cast<size_t>(INT32_MAX);
}

// Copies at most a_sizetCount characters; false when the destination was too small.
bool CopyBounded(char *a_szDest, size_t a_sizetDest, const char *a_szSrc, size_t a_sizetCount)
{
    size_t ii = 0;
    for (; ii < a_sizetDest && ii < a_sizetCount && a_szSrc[ii]; ++ii)
        a_szDest[ii] = a_szSrc[ii];
    // The loop filled every byte without reaching the end, so no terminator fits: for a
    // destination of 4 and source "abcd", the result is "abc" and false.
    if (ii == a_sizetDest)
    {
        a_szDest[a_sizetDest - 1] = 0;
        return false;
    }
    a_szDest[ii] = 0;
    return true;
}

} // namespace

void SStrCpy(char *a_szDest, size_t a_sizetDest, const char *a_szSrc)
{
    // Failures are only reported at fault level; a cut still leaves terminated text in the
    // destination.
    if (!a_szDest || !a_szSrc || !IsValidSize(a_sizetDest) || !CopyBounded(a_szDest, a_sizetDest, a_szSrc, SIZE_MAX))
        OS_REPORT(OS_LOG_FAULT, "SStrCpy failed...<%s>", a_szSrc ? a_szSrc : "");
}

void SStrNcpy(char *a_szDest, size_t a_sizetDest, const char *a_szSrc, size_t a_sizetCount)
{
    if (!a_szDest || !a_szSrc || !IsValidSize(a_sizetDest) || a_sizetCount > static_cast<size_t>(INT32_MAX) ||
        !CopyBounded(a_szDest, a_sizetDest, a_szSrc, a_sizetCount))
        OS_REPORT(OS_LOG_FAULT, "SStrNcpy failed...<%s>", a_szSrc ? a_szSrc : "");
}

void SStrCat(char *a_szDest, size_t a_sizetDest, const char *a_szSrc)
{
    // INT32_MAX as the count leaves the source length as the only limit.
    SStrNcat(a_szDest, a_sizetDest, a_szSrc, static_cast<size_t>(INT32_MAX));
}

void SStrNcat(char *a_szDest, size_t a_sizetDest, const char *a_szSrc, size_t a_sizetCount)
{
    bool bOk = a_szDest && a_szSrc && IsValidSize(a_sizetDest) && a_sizetCount <= static_cast<size_t>(INT32_MAX);
    size_t sizetLen = 0;
    if (bOk)
    {
        while (sizetLen < a_sizetDest && a_szDest[sizetLen])
            ++sizetLen;
        // An existing text that is not terminated within the buffer leaves no room and fails.
        bOk = sizetLen < a_sizetDest;
    }
    if (bOk)
        bOk = CopyBounded(a_szDest + sizetLen, a_sizetDest - sizetLen, a_szSrc, a_sizetCount);
    if (!bOk)
        OS_REPORT(OS_LOG_FAULT, "SStrNcat failed...<%s>", a_szSrc ? a_szSrc : "");
}

int SStrVprintf(char *a_szDest, size_t a_sizetDest, const char *a_szFormat, va_list a_valist)
{
    if (!a_szDest || !a_szFormat || !IsValidSize(a_sizetDest))
    {
        OS_REPORT(OS_LOG_FAULT, "SStrVprintf failed...<%s>", a_szFormat ? a_szFormat : "");
        return -1;
    }
    int iLen = vsnprintf(a_szDest, a_sizetDest, a_szFormat, a_valist);
    // vsnprintf returns the length needed: size 5 with "hello" needs 5, so the text is cut to
    // "hell" and -1 is returned.
    if (iLen < 0 || static_cast<size_t>(iLen) >= a_sizetDest)
    {
        a_szDest[a_sizetDest - 1] = 0;
        OS_REPORT(OS_LOG_FAULT, "SStrVprintf failed...<%s>", a_szFormat);
        return -1;
    }
    return iLen;
}

int SStrPrintf(char *a_szDest, size_t a_sizetDest, const char *a_szFormat, ...)
{
    va_list valist;
    va_start(valist, a_szFormat);
    int iLen = SStrVprintf(a_szDest, a_sizetDest, a_szFormat, valist);
    va_end(valist);
    return iLen;
}
