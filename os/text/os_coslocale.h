// The locale service: the user-interface language, chosen from the table of TWAIN
// languages, and text conversions through the code page of that language.
#ifndef OS_COSLOCALE_H
#define OS_COSLOCALE_H

#include "os_cosglobal.h"

struct OsLanguageEntry
{
    int32_t lBaseLanguage;      // row used instead: the row itself for a supported language
    const char *szLanguageCode; // "L_EN_USA"
    int32_t lLanguageId;        // system language identifier, 0x270F when none
    int32_t lCodePage;          // 8-bit code page of conversions
    const char *szTwainCapLanguage;
    const char *szCrtLanguage;
    const char *szCountry;
};

// Rows of the table worth naming.
constexpr int32_t OS_LANGUAGE_USERDEFAULT = 1;
constexpr int32_t OS_LANGUAGE_ENGLISH_USA = 49;
constexpr int32_t OS_LANGUAGE_LAST = 115;
constexpr int32_t OS_LANGUAGE_END = 116;

class COsLocale
{
public:
    COsLocale();
    ~COsLocale();
    COsLocale(const COsLocale &) = delete;
    COsLocale &operator=(const COsLocale &) = delete;

    int32_t GetLanguage();
    EOSSTS SetLanguage(int32_t a_lLanguage);
    static int32_t GetBaseLanguage(int32_t a_lLanguage);
    static int32_t GetLanguageFromId(int32_t a_lLanguageId);
    static int32_t GetLanguageFromName(const char *a_szLanguageCode);
    static int32_t GetIdFromTWAIN(const char *a_szTwainCapLanguage);
    const char *GetLanguageCode();
    int32_t GetLanguageId();
    int32_t GetCodePage();
    const char *GetTwainLanguage();
    // 1 metric, 2 U.S. units.
    int32_t GetMeasurementSystem();

    // (destination, size, source); the source is converted with its terminator.
    // Layer text and 8-bit text are the same: a bounded copy returning length + 1.
    int32_t CopyMultibyteFromString(char *a_szDest, size_t a_sizetDest, const char *a_szSrc);
    int32_t CopyStringFromMultibyte(char *a_szDest, size_t a_sizetDest, const char *a_szSrc);
    // Size in 16-bit units; returns the units written with the terminator, 0 on failure.
    int32_t CopyUnicodeFromString(OSWCHAR *a_szDest, size_t a_sizetDest, const char *a_szSrc);
    // Size in bytes (halved to units); as above.
    int32_t CopyUnicodeFromMultibyte(OSWCHAR *a_szDest, size_t a_sizetDest, const char *a_szSrc);
    // Size in bytes; returns the bytes written with the terminator, 0 on failure.
    int32_t CopyStringFromUnicode(char *a_szDest, size_t a_sizetDest, const OSWCHAR *a_szSrc);
    int32_t CopyMultibyteFromUnicode(char *a_szDest, size_t a_sizetDest, const OSWCHAR *a_szSrc);
    int32_t CopyUtf8FromString(char *a_szDest, size_t a_sizetDest, const char *a_szSrc);
    int32_t CopyStringFromUtf8(char *a_szDest, size_t a_sizetDest, const char *a_szSrc);

private:
    int32_t ToWide(OSWCHAR *a_szDest, size_t a_sizetUnits, const char *a_szSrc, const char *a_szFailure);
    int32_t FromWide(char *a_szDest, size_t a_sizetBytes, const OSWCHAR *a_szSrc, const char *a_szFailure);

    int32_t m_lLanguage;
};

#endif
