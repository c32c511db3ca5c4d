// Bounded text functions: they never write past the destination, always terminate,
// keep size - 1 characters of a longer result and report the cut at level 64.
// Sizes and counts are in characters; 0 or more than 2,147,483,647 is invalid, and an
// invalid call (or a null pointer) leaves the destination untouched and is reported too.
// The SMbs members behave exactly as their SStr twins; the SWcs members apply the same
// rules to 16-bit text and show it as UTF-8 in their reports. Of the helpers after the
// formats, only the number-to-text conversions and SUtf8Length report.
#ifndef OS_COSSTRING_H
#define OS_COSSTRING_H

#include "os_cosglobal.h"

#include <cstdarg>

// Copy the source (Ncpy: at most a_sizetCount characters of it); a count within the
// room is no cut however long the source.
void SStrCpy(char *a_szDest, size_t a_sizetDest, const char *a_szSrc);
void SStrNcpy(char *a_szDest, size_t a_sizetDest, const char *a_szSrc, size_t a_sizetCount);
// Append after the current text (Ncat: at most a_sizetCount characters); a destination
// with no terminator within its size is invalid and left as it was.
void SStrCat(char *a_szDest, size_t a_sizetDest, const char *a_szSrc);
void SStrNcat(char *a_szDest, size_t a_sizetDest, const char *a_szSrc, size_t a_sizetCount);
// The printf members take the usual conversions (d i u o x X c s p e E f F g G a A %,
// '*' width and precision, hh h l ll L z j t lengths) and the Windows ones on every
// platform: "%I64d" (also I64u/I64x, I32, I), and in 8-bit formats "%hs" for 8-bit
// text and "%S", "%ls", "%ws" for wide (OSWCHAR) text, shown as UTF-8. In the SWcs
// member %s and %ls are wide text, %S and %hs 8-bit text (read as UTF-8). %n and
// unknown conversions fail. They return the length, or -1 after a cut or a failure
// (the destination then holds the text made so far, terminated). SStrCatf formats after the current text
// (invalid without a terminator within the size) and returns the whole length.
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

// The value in radix 2-36 (lower-case digits); radix 10 shows a sign, others the
// unsigned 32- or 64-bit value. Returns the buffer; a bad radix or a value that does not
// fit leaves it empty, reported.
char *SStrFromNum(int32_t a_lValue, char *a_szBuffer, size_t a_sizetBuffer, int a_iRadix);
char *SMbsFromNum(int32_t a_lValue, char *a_szBuffer, size_t a_sizetBuffer, int a_iRadix);
char *SStrFromNum64(int64_t a_llValue, char *a_szBuffer, size_t a_sizetBuffer, int a_iRadix);
// Eight lower-case hex digits, zero-padded; returns 8, or 0 with empty text for a size
// under 9 (0 and untouched for a null buffer or invalid size).
int SStrFromHex(char *a_szBuffer, size_t a_sizetBuffer, uint32_t a_ulValue);
// The value of the leading hex digits (N: among the first a_sizetCount characters); no
// prefix, no overflow check (the last 8 digits count), 0 for none or a null text.
uint32_t SStrHexToNum(const char *a_szText);
uint32_t SMbsHexToNum(const char *a_szText);
uint32_t SStrHexToNumN(const char *a_szText, size_t a_sizetCount);
uint32_t SMbsHexToNumN(const char *a_szText, size_t a_sizetCount);
// Next word of the text split at any delimiter, as strtok_s with the caller's context
// (pass null to continue); the text is changed in place and double-byte characters are
// single characters. Null when no word is left or the delimiters or context are null.
char *SStrTok(char *a_szText, const char *a_szDelimiters, char **a_pszContext);
OSWCHAR *SWcsTok(OSWCHAR *a_szText, const OSWCHAR *a_szDelimiters, OSWCHAR **a_pszContext);
// One line of standard input, at most size - 1 characters, without its "\n" or "\r\n"
// (a longer line leaves its rest unread). The buffer, or null with empty text at the
// end of input (null and untouched for an invalid buffer).
char *SStrGets(char *a_szBuffer, size_t a_sizetBuffer);
// Case-sensitive wildcard match, '*' any run and '?' one character: 0 for a match,
// otherwise the first pattern character left over, or 1 (also for a null argument).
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
// (it converts to U+FFFD). 0 for a null text or a count past 2,147,483,647, reported at
// level 1.
int SUtf8Length(const char *a_szText);

#endif
