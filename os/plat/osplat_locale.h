// Platform interface: locale. The user's language and measurement setting, and
// conversions between 8-bit code pages and UTF-16.
#ifndef OSPLAT_LOCALE_H
#define OSPLAT_LOCALE_H

#include "osplat_types.h"

// The code-page number that means UTF-8.
constexpr uint32_t OSPLAT_CODEPAGE_UTF8 = 65001;

// The user's default language identifier (primary language and sublanguage).
// POSIX maps LC_ALL, LC_MESSAGES or LANG (the first one set); the C locale is
// English (United States), a language without an identifier gives 0x0C00.
uint32_t OsPlatLocaleUserLanguageId();

// The user's measurement setting as text: "0" metric, "1" U.S.; the buffer is left
// untouched when the system cannot tell.
void OsPlatLocaleMeasurement(char *a_szBuffer, size_t a_sizetBuffer);

// Converts terminated 8-bit text of the code page to UTF-16, terminator included.
// Returns the units written, 0 when the code page is unknown or the result does not
// fit. Characters without an equivalent become '?'.
size_t OsPlatLocaleToWide(uint32_t a_ulCodePage, const char *a_szSrc, OSWCHAR *a_pwDest, size_t a_sizetUnits);

// Converts terminated UTF-16 text to 8-bit text of the code page, terminator
// included. Returns the bytes written, 0 when the code page is unknown or the result
// does not fit. Characters without an equivalent become '?'.
size_t OsPlatLocaleFromWide(uint32_t a_ulCodePage, const OSWCHAR *a_pwSrc, char *a_szDest, size_t a_sizetBytes);

#endif
