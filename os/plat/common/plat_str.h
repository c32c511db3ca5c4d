// The seam's own bounded text copies. The seam calls nothing above it, so it keeps
// these few instead of the layer's string functions. They never write past the
// destination and always terminate; a cut is not reported here, the result says so.
#ifndef PLAT_STR_H
#define PLAT_STR_H

#include <cstddef>

// False when the text was cut (or the destination has no room at all).
bool OsPlatStrCpy(char *a_szDest, size_t a_sizetDest, const char *a_szSrc);
// At most a_sizetCount characters of the source.
bool OsPlatStrNcpy(char *a_szDest, size_t a_sizetDest, const char *a_szSrc, size_t a_sizetCount);
bool OsPlatStrCat(char *a_szDest, size_t a_sizetDest, const char *a_szSrc);
bool OsPlatStrNcat(char *a_szDest, size_t a_sizetDest, const char *a_szSrc, size_t a_sizetCount);
// The C library's conversions; the length, or -1 after a cut or a failure.
int OsPlatStrPrintf(char *a_szDest, size_t a_sizetDest, const char *a_szFormat, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

#endif
