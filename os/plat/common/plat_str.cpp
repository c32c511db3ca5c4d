// The seam's own bounded text copies.
#include "plat_str.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

bool OsPlatStrNcat(char *a_szDest, size_t a_sizetDest, const char *a_szSrc, size_t a_sizetCount)
{
    if (!a_szDest || a_sizetDest == 0)
        return false;
    size_t sizetUsed = strnlen(a_szDest, a_sizetDest - 1);
    size_t sizetSrc = a_szSrc ? strnlen(a_szSrc, a_sizetCount) : 0;
    size_t sizetRoom = a_sizetDest - 1 - sizetUsed;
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
    return static_cast<size_t>(iLength) < a_sizetDest ? iLength : -1;
}
