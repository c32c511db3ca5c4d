// POSIX side of the locale: the user's language from the locale variables,
// the measurement setting from the C library, conversions through iconv.
#include "osplat_locale.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace
{

// One row of the table that OsPlatLocaleUserLanguageId scans in order; szTerritory is compared
// without case against the locale's territory or, when the locale has a modifier, against the
// modifier including its '@'.
struct LanguageId
{
    const char *szLanguage;  // ISO 639-1
    const char *szTerritory; // ISO 3166-1, or "@modifier"
    uint32_t ulLangId;
};

// The first row of a language is its default when the locale names no territory.
const LanguageId s_alanguageid[] = {
    {"af", "ZA", 0x0436}, {"sq", "AL", 0x041C},
    {"ar", "SA", 0x0401}, {"ar", "IQ", 0x0801}, {"ar", "EG", 0x0C01}, {"ar", "LY", 0x1001},
    {"ar", "DZ", 0x1401}, {"ar", "MA", 0x1801}, {"ar", "TN", 0x1C01}, {"ar", "OM", 0x2001},
    {"ar", "YE", 0x2401}, {"ar", "SY", 0x2801}, {"ar", "JO", 0x2C01}, {"ar", "LB", 0x3001},
    {"ar", "KW", 0x3401}, {"ar", "AE", 0x3801}, {"ar", "BH", 0x3C01}, {"ar", "QA", 0x4001},
    {"as", "IN", 0x044D}, {"eu", "ES", 0x042D}, {"bn", "IN", 0x0445}, {"bg", "BG", 0x0402},
    {"be", "BY", 0x0423}, {"ca", "ES", 0x0403},
    {"zh", "CN", 0x0804}, {"zh", "TW", 0x0404}, {"zh", "HK", 0x0C04}, {"zh", "SG", 0x1004},
    {"zh", "MO", 0x1404},
    {"hr", "HR", 0x041A}, {"cs", "CZ", 0x0405}, {"da", "DK", 0x0406},
    {"nl", "NL", 0x0413}, {"nl", "BE", 0x0813},
    {"en", "US", 0x0409}, {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009},
    {"en", "NZ", 0x1409}, {"en", "IE", 0x1809}, {"en", "ZA", 0x1C09},
    {"et", "EE", 0x0425}, {"fo", "FO", 0x0438}, {"fa", "IR", 0x0429}, {"fi", "FI", 0x040B},
    {"fr", "FR", 0x040C}, {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C}, {"fr", "CH", 0x100C},
    {"fr", "LU", 0x140C},
    {"de", "DE", 0x0407}, {"de", "CH", 0x0807}, {"de", "AT", 0x0C07}, {"de", "LU", 0x1007},
    {"de", "LI", 0x1407},
    {"el", "GR", 0x0408}, {"gu", "IN", 0x0447}, {"he", "IL", 0x040D}, {"hi", "IN", 0x0439},
    {"hu", "HU", 0x040E}, {"is", "IS", 0x040F}, {"id", "ID", 0x0421},
    {"it", "IT", 0x0410}, {"it", "CH", 0x0810},
    {"ja", "JP", 0x0411}, {"kn", "IN", 0x044B}, {"ks", "IN", 0x0860}, {"ko", "KR", 0x0412},
    {"lv", "LV", 0x0426}, {"lt", "LT", 0x0427}, {"ml", "IN", 0x044C}, {"mr", "IN", 0x044E},
    {"nb", "NO", 0x0414}, {"no", "NO", 0x0414}, {"nn", "NO", 0x0814}, {"or", "IN", 0x0448},
    {"pl", "PL", 0x0415}, {"pt", "BR", 0x0416}, {"pt", "PT", 0x0816}, {"pa", "IN", 0x0446},
    {"ps", "AF", 0x0463}, {"ro", "RO", 0x0418}, {"ru", "RU", 0x0419},
    {"sr", "@latin", 0x081A}, {"sr", "RS", 0x0C1A},
    {"sk", "SK", 0x041B}, {"sl", "SI", 0x0424},
    {"es", "ES", 0x0C0A}, {"es", "MX", 0x080A},
    {"sv", "SE", 0x041D}, {"sv", "FI", 0x081D},
    {"ta", "IN", 0x0449}, {"te", "IN", 0x044A}, {"th", "TH", 0x041E}, {"tr", "TR", 0x041F},
    {"uk", "UA", 0x0422}, {"ur", "PK", 0x0420}, {"vi", "VN", 0x042A},
};

// Returned when no locale variable is set or the locale is C or POSIX.
constexpr uint32_t LANGID_ENGLISH_USA = 0x0409;
// Returned when the locale's language has no row in the table at all.
constexpr uint32_t LANGID_CUSTOM_DEFAULT = 0x0C00;

// Returns the first variable in the null-terminated list that is set and non-empty, so an empty
// LC_ALL falls through to the next name; null when none is.
const char *LocaleVariable(const char *const *a_pszNames)
{
    for (; *a_pszNames; ++a_pszNames)
    {
        const char *szValue = getenv(*a_pszNames);
        if (szValue && *szValue)
            return szValue;
    }
    return nullptr;
}

// Splits "ll_TT.codeset@modifier" into its language, territory and modifier.
void SplitLocale(const char *a_szLocale, char *a_szLanguage, char *a_szTerritory, char *a_szModifier)
{
    // Each output buffer must hold at least 16 chars: every part is cut to 15 and terminated, and
    // a part that is absent stays empty. For example "sr_RS.UTF-8@latin" gives "sr", "RS",
    // "@latin", and "de" gives "de", "", "".
    a_szLanguage[0] = a_szTerritory[0] = a_szModifier[0] = 0;
    size_t ii = 0;
    size_t jj = 0;
    while (a_szLocale[ii] && !strchr("_.@", a_szLocale[ii]))
    {
        if (jj < 15)
            a_szLanguage[jj++] = a_szLocale[ii];
        ++ii;
    }
    a_szLanguage[jj] = 0;
    if (a_szLocale[ii] == '_')
    {
        ++ii;
        jj = 0;
        while (a_szLocale[ii] && !strchr(".@", a_szLocale[ii]))
        {
            if (jj < 15)
                a_szTerritory[jj++] = a_szLocale[ii];
            ++ii;
        }
        a_szTerritory[jj] = 0;
    }
    // The modifier keeps its '@' so it can be compared directly with table entries such as
    // "@latin".
    const char *szAt = strchr(a_szLocale + ii, '@');
    if (szAt)
    {
        jj = 0;
        for (const char *sz = szAt; *sz && jj < 15; ++sz)
            a_szModifier[jj++] = *sz;
        a_szModifier[jj] = 0;
    }
}

// Null for a code page with no name here, which makes both conversions below return 0.
const char *CodePageName(uint32_t a_ulCodePage)
{
    switch (a_ulCodePage)
    {
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1361: return "JOHAB";
    case OSPLAT_CODEPAGE_UTF8: return "UTF-8";
    default: return nullptr;
    }
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
// UTF-16 in the host's byte order, so the converter reads and writes OSWCHAR units just as they
// lie in memory.
const char s_szUtf16[] = "UTF-16BE";
#else
const char s_szUtf16[] = "UTF-16LE";
#endif

// Runs the whole input through the converter; an input unit that cannot be
// converted (a_sizetSkip bytes, or a_sizetSkipPair for a surrogate pair) becomes the
// replacement. False when the output does not fit.
bool Convert(iconv_t a_iconv, const char *a_pbIn, size_t a_sizetIn, char *a_pbOut, size_t a_sizetOut,
             const char *a_pbReplacement, size_t a_sizetReplacement, bool a_bWideIn, size_t *a_psizetWritten)
{
    char *pbIn = const_cast<char *>(a_pbIn);
    size_t sizetInLeft = a_sizetIn;
    char *pbOut = a_pbOut;
    size_t sizetOutLeft = a_sizetOut;
    while (sizetInLeft)
    {
        // A result other than -1 means all remaining input was converted, so the loop ends.
        if (iconv(a_iconv, &pbIn, &sizetInLeft, &pbOut, &sizetOutLeft) != static_cast<size_t>(-1))
            break;
        // Any other error, such as E2BIG when the output is full, fails the whole call; EILSEQ
        // (unconvertible) and EINVAL (incomplete at the end) get a replacement instead.
        if (errno != EILSEQ && errno != EINVAL)
            return false;
        // The replacement must fit whole, or the call fails rather than writing part of it.
        if (sizetOutLeft < a_sizetReplacement)
            return false;
        memcpy(pbOut, a_pbReplacement, a_sizetReplacement);
        pbOut += a_sizetReplacement;
        sizetOutLeft -= a_sizetReplacement;
        // Narrow input skips one byte per replacement. For wide input a high surrogate followed by
        // a low one is skipped as 4 bytes, so D83D DE00 becomes one replacement rather than two;
        // any other unit skips 2.
        size_t sizetSkip = 1;
        if (a_bWideIn)
        {
            OSWCHAR wHigh = 0;
            OSWCHAR wLow = 0;
            memcpy(&wHigh, pbIn, sizeof(wHigh));
            if (sizetInLeft >= 4)
                memcpy(&wLow, pbIn + 2, sizeof(wLow));
            bool bPair = wHigh >= 0xD800 && wHigh <= 0xDBFF && wLow >= 0xDC00 && wLow <= 0xDFFF;
            sizetSkip = bPair ? 4 : 2;
        }
        // Keeps the skip inside the input when only a short tail is left.
        if (sizetSkip > sizetInLeft)
            sizetSkip = sizetInLeft;
        pbIn += sizetSkip;
        sizetInLeft -= sizetSkip;
        // Resets the converter's shift state before it resumes after the skipped unit.
        iconv(a_iconv, nullptr, nullptr, nullptr, nullptr);
    }
    *a_psizetWritten = a_sizetOut - sizetOutLeft;
    return true;
}

} // namespace

uint32_t OsPlatLocaleUserLanguageId()
{
    // LC_ALL takes precedence over LC_MESSAGES, which takes precedence over LANG.
    static const char *const s_aszNames[] = {"LC_ALL", "LC_MESSAGES", "LANG", nullptr};
    const char *szLocale = LocaleVariable(s_aszNames);
    if (!szLocale || !strcmp(szLocale, "C") || !strcmp(szLocale, "POSIX") || !strncmp(szLocale, "C.", 2))
        return LANGID_ENGLISH_USA;
    char szLanguage[16], szTerritory[16], szModifier[16];
    SplitLocale(szLocale, szLanguage, szTerritory, szModifier);
    // The language's first row is kept as the fallback for a territory that matches no row.
    const LanguageId *planguageidFirst = nullptr;
    for (const LanguageId &languageid : s_alanguageid)
    {
        if (strcasecmp(languageid.szLanguage, szLanguage) != 0)
            continue;
        if (!planguageidFirst)
            planguageidFirst = &languageid;
        // With a modifier only the modifier is matched and the territory is ignored, so
        // "sr_RS@latin" gives 0x081A. Without one, "fr_CA" gives 0x0C0C, while "fr" alone or
        // "fr_XX" fall back to the first fr row, 0x040C.
        if ((szModifier[0] && !strcasecmp(languageid.szTerritory, szModifier)) ||
            (!szModifier[0] && !strcasecmp(languageid.szTerritory, szTerritory)))
            return languageid.ulLangId;
    }
    return planguageidFirst ? planguageidFirst->ulLangId : LANGID_CUSTOM_DEFAULT;
}

// Writes "1" when the locale uses US units and "0" for metric; a buffer shorter than 2, or a
// locale from which neither can be told, leaves the buffer unwritten.
void OsPlatLocaleMeasurement(char *a_szBuffer, size_t a_sizetBuffer)
{
    if (!a_szBuffer || a_sizetBuffer < 2)
        return;
    int iMeasurement = 0;
#if defined(__GLIBC__)
    locale_t locale = newlocale(LC_MEASUREMENT_MASK, "", static_cast<locale_t>(0));
    if (locale)
    {
        const char *szValue = nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, locale);
        // glibc gives the setting as the first byte of the string, 1 or 2; 2 is taken as US units,
        // in line with the territory fallback below.
        iMeasurement = szValue ? szValue[0] : 0;
        freelocale(locale);
    }
#endif
    if (iMeasurement != 1 && iMeasurement != 2)
    {
        // The locale is not installed: go by its territory, as the locale data does.
        static const char *const s_aszNames[] = {"LC_ALL", "LC_MEASUREMENT", "LANG", nullptr};
        const char *szLocale = LocaleVariable(s_aszNames);
        if (!szLocale)
            return;
        char szLanguage[16], szTerritory[16], szModifier[16];
        SplitLocale(szLocale, szLanguage, szTerritory, szModifier);
        if (!szTerritory[0])
            return;
        // Only the US, LR and MM territories count as US units; every other named territory is
        // metric.
        bool bUs = !strcasecmp(szTerritory, "US") || !strcasecmp(szTerritory, "LR") || !strcasecmp(szTerritory, "MM");
        iMeasurement = bUs ? 2 : 1;
    }
    a_szBuffer[0] = iMeasurement == 2 ? '1' : '0';
    a_szBuffer[1] = 0;
}

size_t OsPlatLocaleToWide(uint32_t a_ulCodePage, const char *a_szSrc, OSWCHAR *a_pwDest, size_t a_sizetUnits)
{
    const char *szName = CodePageName(a_ulCodePage);
    if (!szName || !a_szSrc || !a_pwDest || !a_sizetUnits)
        return 0;
    iconv_t iconvt = iconv_open(s_szUtf16, szName);
    if (iconvt == reinterpret_cast<iconv_t>(-1))
        return 0;
    // The replacement is '?' as one OSWCHAR, laid out in host byte order to match the UTF-16 form
    // in use.
    const OSWCHAR wQuestion = u'?';
    char abReplacement[sizeof(OSWCHAR)];
    memcpy(abReplacement, &wQuestion, sizeof(abReplacement));
    size_t sizetWritten = 0;
    // strlen + 1 converts the terminator too, so the returned count includes it: "ab" fills 3
    // units and returns 3. A return of 0 means failure, including an output buffer too small.
    bool bOk = Convert(iconvt, a_szSrc, strlen(a_szSrc) + 1, reinterpret_cast<char *>(a_pwDest),
                       a_sizetUnits * sizeof(OSWCHAR), abReplacement, sizeof(abReplacement), false, &sizetWritten);
    iconv_close(iconvt);
    return bOk ? sizetWritten / sizeof(OSWCHAR) : 0;
}

size_t OsPlatLocaleFromWide(uint32_t a_ulCodePage, const OSWCHAR *a_pwSrc, char *a_szDest, size_t a_sizetBytes)
{
    const char *szName = CodePageName(a_ulCodePage);
    if (!szName || !a_pwSrc || !a_szDest || !a_sizetBytes)
        return 0;
    iconv_t iconvt = iconv_open(szName, s_szUtf16);
    if (iconvt == reinterpret_cast<iconv_t>(-1))
        return 0;
    size_t sizetUnits = 0;
    // Counts the units before the terminator; the conversion then includes the terminator, so the
    // returned byte count counts the terminating zero as well.
    while (a_pwSrc[sizetUnits])
        ++sizetUnits;
    size_t sizetWritten = 0;
    // Wide input lets Convert skip a surrogate pair as one character, so each character the code
    // page cannot hold becomes a single '?' byte.
    bool bOk = Convert(iconvt, reinterpret_cast<const char *>(a_pwSrc), (sizetUnits + 1) * sizeof(OSWCHAR), a_szDest,
                       a_sizetBytes, "?", 1, true, &sizetWritten);
    iconv_close(iconvt);
    return bOk ? sizetWritten : 0;
}
