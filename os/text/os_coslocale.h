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
    // Becomes g_poslocale with English (USA); the destructor clears g_poslocale when it
    // is this one.
    COsLocale();
    ~COsLocale();
    COsLocale(const COsLocale &) = delete;
    COsLocale &operator=(const COsLocale &) = delete;

    // The current row, always a base row.
    int32_t GetLanguage();
    // Selects the row's base language; 0 or 1 the user's default language (English, USA
    // when the table lacks it). OS_STS_BADARG, reported at level 1, past the last row.
    EOSSTS SetLanguage(int32_t a_lLanguage);
    // The row a language stands for; English (USA) for a number outside the table.
    static int32_t GetBaseLanguage(int32_t a_lLanguage);
    // The first row with this system identifier, language code (any case) or TWAIN
    // language name (exact); 0 when none, or a null text (reported at level 1).
    static int32_t GetLanguageFromId(int32_t a_lLanguageId);
    static int32_t GetLanguageFromName(const char *a_szLanguageCode);
    static int32_t GetIdFromTWAIN(const char *a_szTwainCapLanguage);
    // Fields of the current row.
    const char *GetLanguageCode();
    int32_t GetLanguageId();
    int32_t GetCodePage();
    const char *GetTwainLanguage();
    // 1 metric, 2 U.S. units: the configuration's forced value when it is 1 or 2, else
    // the user's locale; 2, reported at level 1, when the system cannot tell.
    int32_t GetMeasurementSystem();

    // (destination, size, source); the source is converted with its terminator, through
    // the current language's code page.
    // Layer text and 8-bit text are the same: a bounded copy returning length + 1 (of the
    // cut text after a cut, reported by the copy); 0 for bad arguments.
    int32_t CopyMultibyteFromString(char *a_szDest, size_t a_sizetDest, const char *a_szSrc);
    int32_t CopyStringFromMultibyte(char *a_szDest, size_t a_sizetDest, const char *a_szSrc);
    // The conversions below leave empty text on failure (a null pointer, a bad size, a
    // result that does not fit) and report it at level 1.
    // Size in 16-bit units; returns the units written with the terminator, 0 on failure.
    int32_t CopyUnicodeFromString(OSWCHAR *a_szDest, size_t a_sizetDest, const char *a_szSrc);
    // Size in bytes (halved to units); as above.
    int32_t CopyUnicodeFromMultibyte(OSWCHAR *a_szDest, size_t a_sizetDest, const char *a_szSrc);
    // Size in bytes; returns the bytes written with the terminator, 0 on failure.
    int32_t CopyStringFromUnicode(char *a_szDest, size_t a_sizetDest, const OSWCHAR *a_szSrc);
    int32_t CopyMultibyteFromUnicode(char *a_szDest, size_t a_sizetDest, const OSWCHAR *a_szSrc);
    // Through UTF-16; as above, with a 512-unit work space unless the destination (or,
    // from UTF-8, the source) is larger.
    int32_t CopyUtf8FromString(char *a_szDest, size_t a_sizetDest, const char *a_szSrc);
    int32_t CopyStringFromUtf8(char *a_szDest, size_t a_sizetDest, const char *a_szSrc);

private:
    int32_t ToWide(OSWCHAR *a_szDest, size_t a_sizetUnits, const char *a_szSrc, const char *a_szFailure);
    int32_t FromWide(char *a_szDest, size_t a_sizetBytes, const OSWCHAR *a_szSrc, const char *a_szFailure);

    int32_t m_lLanguage;
};

#endif
