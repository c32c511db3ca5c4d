// Windows side of the locale: the user's language and measurement setting, and
// the code-page conversions of the system.
#include "osplat_locale.h"

#include <climits>

#include <windows.h>

// The user's default language identifier.
uint32_t OsPlatLocaleUserLanguageId()
{
    return GetUserDefaultLangID();
}

// LOCALE_IMEASURE is one digit, "0" for metric and "1" for U.S. units, plus the terminator. The
// count passed is capped at 4, so a 2-byte buffer holds the digit and terminator. On failure the
// buffer is left as it was.
void OsPlatLocaleMeasurement(char *a_szBuffer, size_t a_sizetBuffer)
{
    if (!a_szBuffer || a_sizetBuffer < 2)
        return;
    int iSize = a_sizetBuffer > 4 ? 4 : static_cast<int>(a_sizetBuffer);
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, a_szBuffer, iSize);
}

// The -1 source length converts through the terminator, so the count returned includes it: "ab"
// gives 3. It returns 0 on a bad argument, an invalid input or a buffer too small for the whole
// string.
size_t OsPlatLocaleToWide(uint32_t a_ulCodePage, const char *a_szSrc, OSWCHAR *a_pwDest, size_t a_sizetUnits)
{
    if (!a_szSrc || !a_pwDest || !a_sizetUnits)
        return 0;
    // The API takes an int count, so larger buffers are clamped to INT_MAX.
    int iUnits = a_sizetUnits > INT_MAX ? INT_MAX : static_cast<int>(a_sizetUnits);
    int iWritten = MultiByteToWideChar(a_ulCodePage, 0, a_szSrc, -1, reinterpret_cast<LPWSTR>(a_pwDest), iUnits);
    return iWritten > 0 ? static_cast<size_t>(iWritten) : 0;
}

// Mirror of OsPlatLocaleToWide: the byte count returned includes the terminator, and 0 means
// failure or no room. No default-character substitution is asked for.
size_t OsPlatLocaleFromWide(uint32_t a_ulCodePage, const OSWCHAR *a_pwSrc, char *a_szDest, size_t a_sizetBytes)
{
    if (!a_pwSrc || !a_szDest || !a_sizetBytes)
        return 0;
    int iBytes = a_sizetBytes > INT_MAX ? INT_MAX : static_cast<int>(a_sizetBytes);
    int iWritten = WideCharToMultiByte(a_ulCodePage, 0, reinterpret_cast<LPCWSTR>(a_pwSrc), -1, a_szDest, iBytes,
                                       nullptr, nullptr);
    return iWritten > 0 ? static_cast<size_t>(iWritten) : 0;
}
