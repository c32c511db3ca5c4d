// The locale service: the language table, language selection and text conversions.
#include "os_coslocale.h"
#include "os_cosmem.h"
#include "os_cosstring.h"
#include "osplat.h"

#include <climits>
#include <cstdlib>
#include <cstring>

static const char s_szOsSource[] = ".\\os_coslocale.cpp";

namespace
{

// Row 0 is never selected; row 1 stands for the user's default language; the row
// whose base is 116 ends every search.
const OsLanguageEntry s_oslanguagelookup[OS_LANGUAGE_END + 1] = {
    {0, "", 0x0, 0, "0", "0", "0"},
    {1, "", 0x0, 0, "0", "0", "0"}, // 1
    {49, "L_AF_XXX", 0x36, 1252, "TWLG_AFRIKAANS", "???", "???"}, // 2
    {49, "L_SQ_ALB", 0x1C, 1250, "TWLG_ALBANIA", "???", "???"}, // 3
    {49, "L_AR_XXX", 0x1, 1256, "TWLG_ARABIC", "???", "???"}, // 4
    {49, "L_AR_DZA", 0x1401, 1256, "TWLG_ARABIC_ALGERIA", "???", "???"}, // 5
    {49, "L_AR_BHR", 0x3C01, 1256, "TWLG_ARABIC_BAHRAIN", "???", "???"}, // 6
    {49, "L_AR_EGY", 0xC01, 1256, "TWLG_ARABIC_EGYPT", "???", "???"}, // 7
    {49, "L_AR_IRQ", 0x801, 1256, "TWLG_ARABIC_IRAQ", "???", "???"}, // 8
    {49, "L_AR_JOR", 0x2C01, 1256, "TWLG_ARABIC_JORDAN", "???", "???"}, // 9
    {49, "L_AR_KWT", 0x3401, 1256, "TWLG_ARABIC_KUWAIT", "???", "???"}, // 10
    {49, "L_AR_LBN", 0x3001, 1256, "TWLG_ARABIC_LEBANON", "???", "???"}, // 11
    {49, "L_AR_LBY", 0x1001, 1256, "TWLG_ARABIC_LIBYA", "???", "???"}, // 12
    {49, "L_AR_MAR", 0x1801, 1256, "TWLG_ARABIC_MOROCCO", "???", "???"}, // 13
    {49, "L_AR_OMN", 0x2001, 1256, "TWLG_ARABIC_OMAN", "???", "???"}, // 14
    {49, "L_AR_QAT", 0x4001, 1256, "TWLG_ARABIC_QATAR", "???", "???"}, // 15
    {49, "L_AR_SAU", 0x401, 1256, "TWLG_ARABIC_SAUDIARABIA", "???", "???"}, // 16
    {49, "L_AR_SYR", 0x2801, 1256, "TWLG_ARABIC_SYRIA", "???", "???"}, // 17
    {49, "L_AR_TUN", 0x1C01, 1256, "TWLG_ARABIC_TUNISIA", "???", "???"}, // 18
    {49, "L_AR_ARE", 0x3801, 1256, "TWLG_ARABIC_UAE", "???", "???"}, // 19
    {49, "L_AR_YEM", 0x2401, 1256, "TWLG_ARABIC_YEMEN", "???", "???"}, // 20
    {49, "L_EU_ZZZ", 0x4D, 1252, "TWLG_ASSAMESE", "???", "???"}, // 21
    {49, "L_EU_XXX", 0x2D, 1252, "TWLG_BASQUE", "???", "???"}, // 22
    {49, "L_EU_ZZZ", 0x45, 1252, "TWLG_BENGALI", "???", "???"}, // 23
    {49, "L_EU_ZZZ", 0x270F, 1252, "TWLG_BIHARI", "???", "???"}, // 24
    {49, "L_EU_ZZZ", 0x270F, 1252, "TWLG_BODO", "???", "???"}, // 25
    {49, "L_BG_BGR", 0x2, 1251, "TWLG_BULGARIAN", "???", "???"}, // 26
    {49, "L_XX_XXX", 0x23, 1251, "TWLG_BELARUSIAN", "???", "???"}, // 27
    {49, "L_CA_XXX", 0x3, 1252, "TWLG_CATALAN", "???", "???"}, // 28
    {29, "L_CH_CHN", 0x4, 936, "TWLG_CHINESE", "chinese-simplified", "chn"}, // 29
    {34, "L_CH_HKG", 0xC04, 950, "TWLG_CHINESE_HONGKONG", "chinese-traditional", "twn"}, // 30
    {29, "L_CH_CHN", 0x804, 936, "TWLG_CHINESE_PRC", "chinese-simplified", "chn"}, // 31
    {29, "L_CH_CHN", 0x804, 936, "TWLG_CHINESE_SIMPLIFIED", "chinese-simplified", "chn"}, // 32
    {29, "L_CH_SGP", 0x1004, 936, "TWLG_CHINESE_SINGAPORE", "chinese-simplified", "sgp"}, // 33
    {34, "L_CH_TWN", 0x404, 950, "TWLG_CHINESE_TAIWAN", "chinese-traditional", "twn"}, // 34
    {34, "L_CH_TWN", 0x404, 950, "TWLG_CHINESE_TRADITIONAL", "chinese-traditional", "twn"}, // 35
    {49, "L_HR_HRV", 0x1A, 1250, "TWLG_CROATIA", "???", "???"}, // 36
    {37, "L_CS_CZE", 0x405, 1250, "TWLG_CZECH", "czech", "cze"}, // 37
    {49, "L_DA_DNK", 0x6, 1252, "TWLG_DANISH", "danish", "dnk"}, // 38
    {49, "L_EU_ZZZ", 0x270F, 1252, "TWLG_DOGRI", "???", "???"}, // 39
    {40, "L_NL_NLD", 0x413, 1252, "TWLG_DUTCH", "dutch", "nld"}, // 40
    {40, "L_NL_BEL", 0x813, 1252, "TWLG_DUTCH_BELGIAN", "dutch", "bel"}, // 41
    {49, "L_EN_USA", 0x9, 1252, "TWLG_ENGLISH", "english", "???"}, // 42
    {48, "L_EN_AUS", 0xC09, 1252, "TWLG_ENGLISH_AUSTRALIAN", "english", "aus"}, // 43
    {48, "L_EN_CAN", 0x1009, 1252, "TWLG_ENGLISH_CANADIAN", "english", "can"}, // 44
    {48, "L_EN_IRL", 0x1809, 1252, "TWLG_ENGLISH_IRELAND", "english", "irl"}, // 45
    {48, "L_EN_NZL", 0x1409, 1252, "TWLG_ENGLISH_NEWZEALAND", "english", "nzl"}, // 46
    {48, "L_EN_ZAF", 0x1C09, 1252, "TWLG_ENGLISH_SOUTHAFRICA", "english", "zaf"}, // 47
    {48, "L_EN_GBR", 0x809, 1252, "TWLG_ENGLISH_UK", "english", "gbr"}, // 48
    {49, "L_EN_USA", 0x409, 1252, "TWLG_ENGLISH_USA", "english", "usa"}, // 49
    {49, "L_ET_EST", 0x25, 1257, "TWLG_ESTONIAN", "???", "est"}, // 50
    {49, "L_FO_FRO", 0x38, 1250, "TWLG_FAEROESE", "???", "???"}, // 51
    {49, "L_XX_XXX", 0x29, 1256, "TWLG_FARSI", "???", "???"}, // 52
    {49, "L_FI_FIN", 0xB, 1252, "TWLG_FINNISH", "finnish", "fin"}, // 53
    {54, "L_FR_FRA", 0x40C, 1252, "TWLG_FRENCH", "french", "fra"}, // 54
    {54, "L_FR_BEL", 0x80C, 1252, "TWLG_FRENCH_BELGIAN", "french-belgian", "bel"}, // 55
    {54, "L_FR_CAN", 0xC0C, 1252, "TWLG_FRENCH_CANADIAN", "french-canadian", "can"}, // 56
    {54, "L_FR_LUX", 0x140C, 1252, "TWLG_FRENCH_LUXEMBOURG", "french", "lux"}, // 57
    {54, "L_FR_CHE", 0x100C, 1252, "TWLG_FRENCH_SWISS", "french-swiss", "che"}, // 58
    {59, "L_DE_DEU", 0x407, 1252, "TWLG_GERMAN", "german", "deu"}, // 59
    {59, "L_DE_AUT", 0xC07, 1252, "TWLG_GERMAN_AUSTRIAN", "german-austrian", "aut"}, // 60
    {59, "L_DE_LIE", 0x1407, 1252, "TWLG_GERMAN_LIECHTENSTEIN", "german", "lie"}, // 61
    {59, "L_DE_LUX", 0x1007, 1252, "TWLG_GERMAN_LUXEMBOURG", "german", "lux"}, // 62
    {59, "L_DE_CHE", 0x807, 1252, "TWLG_GERMAN_SWISS", "german-swiss", "che"}, // 63
    {49, "L_EL_GRC", 0x8, 1253, "TWLG_GREEK", "greek", "grc"}, // 64
    {49, "L_EU_ZZZ", 0x47, 1252, "TWLG_GUJARATI", "???", "???"}, // 65
    {49, "L_EU_ZZZ", 0x270F, 1252, "TWLG_HARYANVI", "???", "???"}, // 66
    {49, "L_HE_ISR", 0xD, 1255, "TWLG_HEBREW", "???", "???"}, // 67
    {49, "L_EU_ZZZ", 0x39, 1252, "TWLG_HINDI", "???", "???"}, // 68
    {49, "L_HU_HUN", 0xE, 1250, "TWLG_HUNGARIAN", "hungarian", "hun"}, // 69
    {49, "L_IS_ISL", 0xF, 1252, "TWLG_ICELANDIC", "icelandic", "isl"}, // 70
    {49, "L_ID_IDN", 0x21, 1252, "TWLG_INDONESIAN", "???", "???"}, // 71
    {72, "L_IT_ITA", 0x410, 1252, "TWLG_ITALIAN", "italian", "ita"}, // 72
    {72, "L_IT_CHE", 0x810, 1252, "TWLG_ITALIAN_SWISS", "italian-swiss", "che"}, // 73
    {74, "L_JA_JPN", 0x411, 932, "TWLG_JAPANESE", "japanese", "jpn"}, // 74
    {49, "L_EU_ZZZ", 0x4B, 1252, "TWLG_KANNADA", "???", "???"}, // 75
    {49, "L_EU_ZZZ", 0x60, 1252, "TWLG_KASHMIRI", "???", "???"}, // 76
    {77, "L_KO_KOR", 0x412, 949, "TWLG_KOREAN", "korean", "kor"}, // 77
    {49, "L_KO_XXX", 0x412, 1361, "TWLG_KOREAN_JOHAB", "korean", "???"}, // 78
    {49, "L_LV_LVA", 0x26, 1257, "TWLG_LATVIAN", "???", "???"}, // 79
    {49, "L_LT_LTU", 0x27, 1257, "TWLG_LITHUANIAN", "???", "???"}, // 80
    {49, "L_EU_ZZZ", 0x4C, 1252, "TWLG_MALAYALAM", "???", "???"}, // 81
    {49, "L_EU_ZZZ", 0x4E, 1252, "TWLG_MARATHI", "???", "???"}, // 82
    {49, "L_EU_ZZZ", 0x270F, 1252, "TWLG_MARWARI", "???", "???"}, // 83
    {49, "L_EU_ZZZ", 0x270F, 1252, "TWLG_MEGHALAYAN", "???", "???"}, // 84
    {49, "L_EU_ZZZ", 0x270F, 1252, "TWLG_MIZO", "???", "???"}, // 85
    {49, "L_EU_ZZZ", 0x270F, 1252, "TWLG_NAGA", "???", "???"}, // 86
    {49, "L_NO_NOR", 0x14, 1252, "TWLG_NORWEGIAN", "norwegian", "nor"}, // 87
    {49, "L_NB_NOR", 0x414, 1252, "TWLG_NORWEGIAN_BOKMAL", "norwegian-bokmal", "nor"}, // 88
    {49, "L_NN_NOR", 0x814, 1252, "TWLG_NORWEGIAN_NYNORSK", "norwegian-nynorsk", "nor"}, // 89
    {49, "L_EU_ZZZ", 0x270F, 1252, "TWLG_ORISSI", "???", "???"}, // 90
    {49, "L_PL_POL", 0x15, 1250, "TWLG_POLISH", "polish", "pol"}, // 91
    {93, "L_PT_PRT", 0x816, 1250, "TWLG_PORTUGUESE", "portuguese", "prt"}, // 92
    {93, "L_PT_BRA", 0x416, 1252, "TWLG_PORTUGUESE_BRAZIL", "portuguese-brazil", "bra"}, // 93
    {49, "L_EU_ZZZ", 0x46, 1252, "TWLG_PUNJABI", "???", "???"}, // 94
    {49, "L_EU_ZZZ", 0x270F, 1252, "TWLG_PUSHTU", "???", "???"}, // 95
    {49, "L_RO_ROU", 0x18, 1250, "TWLG_ROMANIAN", "???", "???"}, // 96
    {97, "L_RU_RUS", 0x419, 1251, "TWLG_RUSSIAN", "russian", "rus"}, // 97
    {49, "L_EU_ZZZ", 0xC1A, 1252, "TWLG_SERBIAN_CYRILLIC", "???", "???"}, // 98
    {49, "L_SR_YUG", 0x81A, 1250, "TWLG_SERBIAN_LATIN", "???", "???"}, // 99
    {49, "L_EU_ZZZ", 0x270F, 1252, "TWLG_SIKKIMI", "???", "???"}, // 100
    {49, "L_SK_SVK", 0x1B, 1250, "TWLG_SLOVAK", "slovak", "svk"}, // 101
    {49, "L_SL_SVN", 0x24, 1250, "TWLG_SLOVENIAN", "???", "???"}, // 102
    {103, "L_ES_ESP", 0x40A, 1252, "TWLG_SPANISH", "spanish", "esp"}, // 103
    {103, "L_ES_MEX", 0x80A, 1252, "TWLG_SPANISH_MEXICAN", "spanish-mexican", "mex"}, // 104
    {103, "L_ES_ESP", 0xC0A, 1252, "TWLG_SPANISH_MODERN", "spanish-modern", "esp"}, // 105
    {49, "L_SV_SWE", 0x41D, 1252, "TWLG_SWEDISH", "swedish", "swe"}, // 106
    {49, "L_EU_ZZZ", 0x81D, 1252, "TWLG_SWEDISH_FINLAND", "swedish", "???"}, // 107
    {49, "L_EU_ZZZ", 0x49, 1252, "TWLG_TAMIL", "???", "???"}, // 108
    {49, "L_EU_ZZZ", 0x4A, 1252, "TWLG_TELUGU", "???", "???"}, // 109
    {49, "L_TH_THA", 0x1E, 874, "TWLG_THAI", "???", "???"}, // 110
    {49, "L_EU_ZZZ", 0x270F, 1252, "TWLG_TRIPURI", "???", "???"}, // 111
    {112, "L_TR_TUR", 0x41F, 1254, "TWLG_TURKISH", "turkish", "tur"}, // 112
    {49, "L_UK_UKR", 0x22, 1251, "TWLG_UKRANIAN", "???", "???"}, // 113
    {49, "L_EU_ZZZ", 0x20, 1252, "TWLG_URDU", "???", "???"}, // 114
    {49, "L_EU_ZZZ", 0x2A, 1252, "TWLG_VIETNAMESE", "???", "???"}, // 115
    {116, "", 0x0, 0, "", "", ""},
};

// Work-space size in UTF-16 units for texts that stay on the stack. CopyUtf8FromString moves to
// the memory manager once the destination reaches this many bytes. The allocated space then has as
// many units as the destination has bytes: a 2000-byte destination gets 2000 units, while a
// 100-byte one uses the 512 stack units.
constexpr size_t OS_LOCALE_WORKUNITS = 512;
// Source length, counted in bytes by strlen, at which CopyStringFromUtf8 stops using the stack. A
// 499-byte source uses the stack. A 500-byte source gets a work space sized by the destination,
// not by the source.
constexpr size_t OS_LOCALE_UTF8LOCALSOURCE = 500;

// UTF-16 work space of the UTF-8 conversions, zero-filled: the stack for short texts,
// the memory manager (a_sizetUnits units) for long ones. Get is null when that failed.
class WorkBuffer
{
public:
    // The member initializers run before this body, so m_pw already points at the stack array with
    // 512 units. Only the large case replaces that pointer.
    WorkBuffer(bool a_bLarge, size_t a_sizetUnits)
    {
        if (a_bLarge)
        {
            m_pw = static_cast<OSWCHAR *>(OsMemAlloc(a_sizetUnits * sizeof(OSWCHAR), OS_MEM_TRACE));
            m_bAllocated = m_pw != nullptr;
            // On a failed allocation the unit count drops to 0 with the null pointer, so Units
            // never claims space that is not there.
            m_sizetUnits = m_pw ? a_sizetUnits : 0;
        }
        if (m_pw)
            memset(m_pw, 0, m_sizetUnits * sizeof(OSWCHAR));
    }
    // Only memory from the memory manager is returned to it; the stack array goes away with the
    // object.
    ~WorkBuffer()
    {
        if (m_bAllocated)
            OsMemFree(m_pw, OS_MEM_TRACE);
    }
    // A copy would share the same allocation, and both destructors would free it. For a stack
    // buffer, the copy would point into the other object's array.
    WorkBuffer(const WorkBuffer &) = delete;
    WorkBuffer &operator=(const WorkBuffer &) = delete;

    OSWCHAR *Get() const { return m_pw; }
    size_t Units() const { return m_sizetUnits; }

private:
    // Stack space used when the constructor is not asked for a large buffer.
    OSWCHAR m_awLocal[OS_LOCALE_WORKUNITS];
    OSWCHAR *m_pw = m_awLocal;
    size_t m_sizetUnits = OS_LOCALE_WORKUNITS;
    // Set only when OsMemAlloc returned memory, so the destructor frees exactly what was
    // allocated.
    bool m_bAllocated = false;
};

// UTF-16 text shown in a report: ASCII as is, anything else as '?', bounded.
void ShowWide(char *a_szDest, size_t a_sizetDest, const OSWCHAR *a_pwSrc)
{
    // The destination must hold at least one byte: the terminator is written even when nothing is
    // copied, for example with a null source.
    size_t ii = 0;
    // Stops at the source terminator, or one byte before the end of the destination so the
    // terminator still fits. With a 4-byte destination, "abcdef" becomes "abc".
    for (; a_pwSrc && a_pwSrc[ii] && ii + 1 < a_sizetDest; ++ii)
        a_szDest[ii] = a_pwSrc[ii] < 0x80 ? static_cast<char>(a_pwSrc[ii]) : '?';
    a_szDest[ii] = 0;
}

// Sizes from 1 to 1073741823 pass. Within that range, a count of 16-bit units and its size in
// bytes both stay below INT32_MAX, which the int32_t results rely on.
bool IsBadSize(size_t a_sizet)
{
    return a_sizet == 0 || a_sizet > static_cast<size_t>(INT32_MAX) / 2;
}

} // namespace

// Each new instance replaces whatever g_poslocale held, so the one constructed last is the
// registered one.
COsLocale::COsLocale() : m_lLanguage(OS_LANGUAGE_ENGLISH_USA)
{
    g_poslocale = this;
}

// Only the registered instance clears the global, so destroying an older instance leaves a newer
// registration in place.
COsLocale::~COsLocale()
{
    if (g_poslocale == this)
        g_poslocale = nullptr;
}

int32_t COsLocale::GetLanguage()
{
    return m_lLanguage;
}

EOSSTS COsLocale::SetLanguage(int32_t a_lLanguage)
{
    // The unsigned cast turns negative numbers into huge ones, so one test rejects both ends. For
    // example, -1 becomes 4294967295, which exceeds 115. The end row, 116, is rejected as well.
    if (static_cast<uint32_t>(a_lLanguage) > static_cast<uint32_t>(OS_LANGUAGE_LAST))
    {
        OS_REPORT(OS_LOG_ERROR, "SetLanguage bad arg...");
        return OS_STS_BADARG;
    }
    int32_t lLanguage = a_lLanguage;
    // Both row 0 and row 1 mean "ask the system", since neither is a real language.
    if (lLanguage <= OS_LANGUAGE_USERDEFAULT)
    {
        int32_t lLanguageId = static_cast<int32_t>(OsPlatLocaleUserLanguageId());
        OS_TRACE("GetUserDefaultLangID=0x%x", static_cast<unsigned>(lLanguageId));
        // Fallback that stays in place when no row carries the system's identifier.
        lLanguage = OS_LANGUAGE_ENGLISH_USA;
        // The first matching row wins. A system identifier of 0x804 therefore picks row 31 over
        // row 32, and 0x270F picks row 24, whose base is 49.
        for (int32_t ll = 1; s_oslanguagelookup[ll].lBaseLanguage != OS_LANGUAGE_END; ++ll)
        {
            OS_TRACE("s_oslanguagelookup[%d]: lLanguageId=0x%x szTwainCapLanguage=<%s>", static_cast<int>(ll),
                     static_cast<unsigned>(s_oslanguagelookup[ll].lLanguageId), s_oslanguagelookup[ll].szTwainCapLanguage);
            // The placeholder row is no language: it never wins the match.
            if (ll != OS_LANGUAGE_USERDEFAULT && s_oslanguagelookup[ll].lLanguageId == lLanguageId)
            {
                lLanguage = ll;
                break;
            }
        }
    }
    // The stored value is the base row, not the chosen row. SetLanguage(42) stores 49,
    // SetLanguage(31) stores 29, and SetLanguage(48) keeps 48. Rows 0 and 1 are never stored, so
    // the getters below always index a real row.
    m_lLanguage = s_oslanguagelookup[lLanguage].lBaseLanguage;
    return OS_STS_SUCCESS;
}

int32_t COsLocale::GetBaseLanguage(int32_t a_lLanguage)
{
    // Row 116 passes this test and comes back as 116, because it is its own base. Row 0 likewise
    // comes back as 0.
    if (a_lLanguage < 0 || a_lLanguage > OS_LANGUAGE_END)
        return OS_LANGUAGE_ENGLISH_USA;
    int32_t lLanguage = a_lLanguage;
    // Follows base links until a row names itself. The bound of 117 steps ends the loop even if
    // the table held a cycle. Here every chain is at most one step: 92 leads to 93, which names
    // itself.
    for (int ii = 0; ii <= OS_LANGUAGE_END && s_oslanguagelookup[lLanguage].lBaseLanguage != lLanguage; ++ii)
        lLanguage = s_oslanguagelookup[lLanguage].lBaseLanguage;
    return lLanguage;
}

// Starts at row 1 without skipping it, so an identifier of 0 returns row 1. Duplicate identifiers
// give the earlier row.
int32_t COsLocale::GetLanguageFromId(int32_t a_lLanguageId)
{
    for (int32_t ll = 1; s_oslanguagelookup[ll].lBaseLanguage != OS_LANGUAGE_END; ++ll)
        if (s_oslanguagelookup[ll].lLanguageId == a_lLanguageId)
            return ll;
    return 0;
}

// Codes repeat in the table, so the first row wins. For example, "l_en_usa" returns row 42, whose
// base is 49, not row 49 itself.
int32_t COsLocale::GetLanguageFromName(const char *a_szLanguageCode)
{
    if (!a_szLanguageCode)
    {
        OS_REPORT(OS_LOG_ERROR, "GetLanguageFromName bad arg...");
        return 0;
    }
    for (int32_t ll = 1; s_oslanguagelookup[ll].lBaseLanguage != OS_LANGUAGE_END; ++ll)
        if (SStrEqualNoCase(s_oslanguagelookup[ll].szLanguageCode, a_szLanguageCode))
            return ll;
    return 0;
}

// Returns the row index, not the lLanguageId column. The comparison is strcmp, so case must match
// exactly.
int32_t COsLocale::GetIdFromTWAIN(const char *a_szTwainCapLanguage)
{
    if (!a_szTwainCapLanguage)
    {
        OS_REPORT(OS_LOG_ERROR, "GetIdFromTWAIN bad arg...");
        return 0;
    }
    for (int32_t ll = 1; s_oslanguagelookup[ll].lBaseLanguage != OS_LANGUAGE_END; ++ll)
        if (!strcmp(s_oslanguagelookup[ll].szTwainCapLanguage, a_szTwainCapLanguage))
            return ll;
    return 0;
}

// m_lLanguage is 49 after construction, and SetLanguage only stores base rows, so this index is
// always inside the table. The same holds for the three getters below.
const char *COsLocale::GetLanguageCode()
{
    return s_oslanguagelookup[m_lLanguage].szLanguageCode;
}

int32_t COsLocale::GetLanguageId()
{
    return s_oslanguagelookup[m_lLanguage].lLanguageId;
}

int32_t COsLocale::GetCodePage()
{
    return s_oslanguagelookup[m_lLanguage].lCodePage;
}

const char *COsLocale::GetTwainLanguage()
{
    return s_oslanguagelookup[m_lLanguage].szTwainCapLanguage;
}

int32_t COsLocale::GetMeasurementSystem()
{
    // The configuration override is read only when a configuration object exists.
    if (g_poscfg)
    {
        const char *szForce = OsCfgHookGet(OS_CFGVALUE_FORCEMEASUREMENT);
        // Base 0 lets strtol accept decimal, hex or octal text: "0x2" forces 2 and "01" forces 1.
        // Any other value, including unparsable text read as 0, falls through to the locale.
        long lForce = szForce ? strtol(szForce, nullptr, 0) : 0;
        if (lForce == 1)
            return 1;
        if (lForce == 2)
            return 2;
    }
    char szMeasure[4];
    // Zero-filled so the text stays terminated even if the platform call writes nothing.
    memset(szMeasure, 0, sizeof(szMeasure));
    OsPlatLocaleMeasurement(szMeasure, sizeof(szMeasure));
    // The platform answers with text: "0" maps to 1 and "1" maps to 2.
    if (!strcmp(szMeasure, "0"))
        return 1;
    if (!strcmp(szMeasure, "1"))
        return 2;
    // Any other answer is logged with the numeric value of its first byte before the default is
    // returned.
    OS_REPORT(OS_LOG_ERROR, "GetLocaleInfo failed...%d", static_cast<int>(szMeasure[0]));
    return 2;
}

int32_t COsLocale::CopyMultibyteFromString(char *a_szDest, size_t a_sizetDest, const char *a_szSrc)
{
    SStrCpy(a_szDest, a_sizetDest, a_szSrc);
    // A refused copy (bad arguments) may leave the destination unterminated.
    if (!a_szDest || !a_szSrc || a_sizetDest == 0 || a_sizetDest > static_cast<size_t>(INT32_MAX))
        return 0;
    // Example: "abc" copied into 10 bytes returns 4.
    return static_cast<int32_t>(strlen(a_szDest)) + 1;
}

int32_t COsLocale::CopyStringFromMultibyte(char *a_szDest, size_t a_sizetDest, const char *a_szSrc)
{
    // Both directions are the same bounded copy, because the two text forms are one.
    return CopyMultibyteFromString(a_szDest, a_sizetDest, a_szSrc);
}

// A failed conversion leaves empty text, never a partial one.
int32_t COsLocale::ToWide(OSWCHAR *a_szDest, size_t a_sizetUnits, const char *a_szSrc, const char *a_szFailure)
{
    // Stays 0 when the arguments are rejected, so that case takes the same failure path as a
    // failed conversion.
    size_t sizetUnits = 0;
    if (a_szDest && a_szSrc && !IsBadSize(a_sizetUnits))
        sizetUnits = OsPlatLocaleToWide(static_cast<uint32_t>(GetCodePage()), a_szSrc, a_szDest, a_sizetUnits);
    if (!sizetUnits)
    {
        // The destination is emptied only when there is one and it has room. A size that fails
        // IsBadSize for being too large still gets its first unit cleared.
        if (a_szDest && a_sizetUnits)
            a_szDest[0] = 0;
        // a_szFailure is used as the format and must take exactly one %s. The callers' strings
        // each have one.
        OS_REPORT(OS_LOG_ERROR, a_szFailure, a_szSrc ? a_szSrc : "");
        return 0;
    }
    return static_cast<int32_t>(sizetUnits);
}

int32_t COsLocale::FromWide(char *a_szDest, size_t a_sizetBytes, const OSWCHAR *a_szSrc, const char *a_szFailure)
{
    size_t sizetBytes = 0;
    if (a_szDest && a_szSrc && !IsBadSize(a_sizetBytes))
        sizetBytes = OsPlatLocaleFromWide(static_cast<uint32_t>(GetCodePage()), a_szSrc, a_szDest, a_sizetBytes);
    if (!sizetBytes)
    {
        if (a_szDest && a_sizetBytes)
            a_szDest[0] = 0;
        // The report shows UTF-16 text through ShowWide, cut to 255 characters.
        char szShow[256];
        ShowWide(szShow, sizeof(szShow), a_szSrc);
        OS_REPORT(OS_LOG_ERROR, a_szFailure, szShow);
        return 0;
    }
    return static_cast<int32_t>(sizetBytes);
}

int32_t COsLocale::CopyUnicodeFromString(OSWCHAR *a_szDest, size_t a_sizetDest, const char *a_szSrc)
{
    return ToWide(a_szDest, a_sizetDest, a_szSrc, "CopyUnicodeFromString failed <%s>");
}

int32_t COsLocale::CopyUnicodeFromMultibyte(OSWCHAR *a_szDest, size_t a_sizetDest, const char *a_szSrc)
{
    // Byte sizes become units by integer halving: 10 bytes give 5 units and 11 give 5. A 1-byte
    // destination gives 0 units, which fails without anything being written.
    return ToWide(a_szDest, a_sizetDest / sizeof(OSWCHAR), a_szSrc, "CopyUnicodeFromMultibyte failed <%s>");
}

int32_t COsLocale::CopyStringFromUnicode(char *a_szDest, size_t a_sizetDest, const OSWCHAR *a_szSrc)
{
    return FromWide(a_szDest, a_sizetDest, a_szSrc, "CopyStringFromUnicode failed <%s>");
}

int32_t COsLocale::CopyMultibyteFromUnicode(char *a_szDest, size_t a_sizetDest, const OSWCHAR *a_szSrc)
{
    return FromWide(a_szDest, a_sizetDest, a_szSrc, "CopyMultibyteFromUnicode failed <%s>");
}

// Two steps: the current code page to UTF-16 in the work space, then UTF-16 to UTF-8 in the
// destination. The result is the byte count of the second step.
int32_t COsLocale::CopyUtf8FromString(char *a_szDest, size_t a_sizetDest, const char *a_szSrc)
{
    if (!a_szDest || !a_szSrc || IsBadSize(a_sizetDest))
    {
        OS_REPORT(OS_LOG_ERROR, "CopyUtf8FromString failed <%s>", a_szSrc ? a_szSrc : "");
        return 0;
    }
    // The work space has as many UTF-16 units as the destination has bytes once the destination
    // reaches 512 bytes. Below that, the 512 stack units are used.
    WorkBuffer work(a_sizetDest >= OS_LOCALE_WORKUNITS, a_sizetDest);
    if (!work.Get())
    {
        a_szDest[0] = 0;
        OS_REPORT(OS_LOG_ERROR, "OsMemAlloc failed...");
        return 0;
    }

    int32_t lBytes = 0;
    size_t sizetUnits =
        OsPlatLocaleToWide(static_cast<uint32_t>(GetCodePage()), a_szSrc, work.Get(), work.Units());
    // The second step runs only on a successful first step, so lBytes stays 0 on either failure.
    if (sizetUnits)
        lBytes = static_cast<int32_t>(OsPlatLocaleFromWide(OSPLAT_CODEPAGE_UTF8, work.Get(), a_szDest, a_sizetDest));
    if (!lBytes)
    {
        a_szDest[0] = 0;
        OS_REPORT(OS_LOG_ERROR, "CopyUtf8FromString failed <%s>", a_szSrc);
    }
    return lBytes;
}

int32_t COsLocale::CopyStringFromUtf8(char *a_szDest, size_t a_sizetDest, const char *a_szSrc)
{
    if (!a_szDest || !a_szSrc || IsBadSize(a_sizetDest))
    {
        OS_REPORT(OS_LOG_ERROR, "CopyStringFromUtf8 failed <%s>", a_szSrc ? a_szSrc : "");
        return 0;
    }
    // The choice depends on the source length, but the size allocated is the destination's. A
    // 600-byte source with a 300-byte destination gets 300 allocated units.
    WorkBuffer work(strlen(a_szSrc) >= OS_LOCALE_UTF8LOCALSOURCE, a_sizetDest);
    if (!work.Get())
    {
        a_szDest[0] = 0;
        OS_REPORT(OS_LOG_ERROR, "OsMemAlloc failed...");
        return 0;
    }

    int32_t lBytes = 0;
    size_t sizetUnits = OsPlatLocaleToWide(OSPLAT_CODEPAGE_UTF8, a_szSrc, work.Get(),
                                           a_sizetDest < work.Units() ? a_sizetDest : work.Units());
    if (!sizetUnits)
    {
        a_szDest[0] = 0;
        OS_REPORT(OS_LOG_ERROR, "CopyStringFromUtf8 failed <%s>", a_szSrc);
    }
    else
    {
        // The second step writes the current code page's text into the caller's buffer.
        lBytes = static_cast<int32_t>(
            OsPlatLocaleFromWide(static_cast<uint32_t>(GetCodePage()), work.Get(), a_szDest, a_sizetDest));
        if (!lBytes)
        {
            a_szDest[0] = 0;
            OS_REPORT(OS_LOG_ERROR, "CopyStringFromUtf8 failed <%s>", a_szSrc);
        }
    }
    return lBytes;
}
