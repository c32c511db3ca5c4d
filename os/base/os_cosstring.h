// Bounded text functions: they never write past the destination, always terminate,
// keep size - 1 characters of a longer result and report the cut at level 64.
// Sizes and counts are in characters; 0 or more than 2,147,483,647 is invalid.
#ifndef OS_COSSTRING_H
#define OS_COSSTRING_H

#include "os_cosglobal.h"

#include <cstdarg>

void SStrCpy(char *a_szDest, size_t a_sizetDest, const char *a_szSrc);
void SStrNcpy(char *a_szDest, size_t a_sizetDest, const char *a_szSrc, size_t a_sizetCount);
void SStrCat(char *a_szDest, size_t a_sizetDest, const char *a_szSrc);
void SStrNcat(char *a_szDest, size_t a_sizetDest, const char *a_szSrc, size_t a_sizetCount);
// The printf members take the usual conversions (d i u o x X c s p e E f F g G a A %,
// '*' width and precision, hh h l ll L z j t lengths) and the Windows ones on every
// platform: "%I64d" (also I64u/I64x, I32, I), and in 8-bit formats "%hs" for 8-bit
// text and "%S", "%ls", "%ws" for wide (OSWCHAR) text, shown as UTF-8. In the SWcs
// member %s and %ls are wide text, %S and %hs 8-bit text (read as UTF-8). %n and
// unknown conversions fail. They return the length, or -1 after a cut or a failure.
int SStrPrintf(char *a_szDest, size_t a_sizetDest, const char *a_szFormat, ...);
int SStrCatf(char *a_szDest, size_t a_sizetDest, const char *a_szFormat, ...);
int SStrVprintf(char *a_szDest, size_t a_sizetDest, const char *a_szFormat, va_list a_valist);

void SMbsCpy(char *a_szDest, size_t a_sizetDest, const char *a_szSrc);
void SMbsNcpy(char *a_szDest, size_t a_sizetDest, const char *a_szSrc, size_t a_sizetCount);
void SMbsCat(char *a_szDest, size_t a_sizetDest, const char *a_szSrc);
void SMbsNcat(char *a_szDest, size_t a_sizetDest, const char *a_szSrc, size_t a_sizetCount);
int SMbsPrintf(char *a_szDest, size_t a_sizetDest, const char *a_szFormat, ...);

void SWcsCpy(OSWCHAR *a_szDest, size_t a_sizetDest, const OSWCHAR *a_szSrc);
void SWcsNcpy(OSWCHAR *a_szDest, size_t a_sizetDest, const OSWCHAR *a_szSrc, size_t a_sizetCount);
void SWcsCat(OSWCHAR *a_szDest, size_t a_sizetDest, const OSWCHAR *a_szSrc);
void SWcsNcat(OSWCHAR *a_szDest, size_t a_sizetDest, const OSWCHAR *a_szSrc, size_t a_sizetCount);
int SWcsPrintf(OSWCHAR *a_szDest, size_t a_sizetDest, const OSWCHAR *a_szFormat, ...);

char *SStrFromNum(int32_t a_lValue, char *a_szBuffer, size_t a_sizetBuffer, int a_iRadix);
char *SMbsFromNum(int32_t a_lValue, char *a_szBuffer, size_t a_sizetBuffer, int a_iRadix);
char *SStrFromNum64(int64_t a_llValue, char *a_szBuffer, size_t a_sizetBuffer, int a_iRadix);
int SStrFromHex(char *a_szBuffer, size_t a_sizetBuffer, uint32_t a_ulValue);
uint32_t SStrHexToNum(const char *a_szText);
uint32_t SMbsHexToNum(const char *a_szText);
uint32_t SStrHexToNumN(const char *a_szText, size_t a_sizetCount);
uint32_t SMbsHexToNumN(const char *a_szText, size_t a_sizetCount);
char *SStrTok(char *a_szText, const char *a_szDelimiters, char **a_pszContext);
OSWCHAR *SWcsTok(OSWCHAR *a_szText, const OSWCHAR *a_szDelimiters, OSWCHAR **a_pszContext);
char *SStrGets(char *a_szBuffer, size_t a_sizetBuffer);
int SStrMatch(const char *a_szPattern, const char *a_szText);
// Case of ASCII letters only, whatever the C locale: the layer's names, keys and
// filters are ASCII, and other bytes may be parts of multibyte characters.
// Lower-cases the text in place, up to its terminator or a_sizetText characters.
void SStrLower(char *a_szText, size_t a_sizetText);
// True when the first a_sizetCount characters (or all, up to equal terminators) are equal
// but for case; the trail byte of a double-byte character is compared as it is. False
// when either text is null.
bool SStrNEqualNoCase(const char *a_sz1, const char *a_sz2, size_t a_sizetCount);
// True when the texts are equal but for case; false when either is null.
bool SStrEqualNoCase(const char *a_sz1, const char *a_sz2);
// True when a_szText begins with a_szPrefix but for case; false when either is null.
bool SStrStartsNoCase(const char *a_szText, const char *a_szPrefix);
// 16-bit code units of the UTF-8 text; each ill-formed sequence counts as one unit
// (it converts to U+FFFD). 0 for a null text.
int SUtf8Length(const char *a_szText);

#endif
