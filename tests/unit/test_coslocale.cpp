/*
 * Tests COsLocale. Construction publishes the object through g_poslocale on the default row.
 * SetLanguage maps any row to one of fifteen supported base rows. Static lookups go from
 * identifiers, names and TWAIN names to rows, and the measurement system comes from the locale or
 * from a forced configuration value. Each conversion between the code page, UTF-16 and UTF-8
 * returns the bytes or units it wrote, terminator included, or 0 when the result does not fit.
 * Long UTF-8 conversions need a COsMem, and the last test checks that their work buffers are
 * freed.
 */
#include "os_coscfg.h"
#include "os_coscfg_names.h"
#include "os_coslocale.h"
#include "os_cosmem.h"
#include "vrnlog.h"
#include "vrntest.h"

#include "vrnenv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Builds the string up to the terminator so that EXPECT_EQ can compare UTF-16 text and print it on
// failure.
std::u16string Wide(const OSWCHAR *a_pw)
{
    return std::u16string(a_pw);
}

// These are the fifteen rows SetLanguage can end on; the loop over rows 2 to 115 checks that its
// results are exactly this set.
const int32_t s_alSupported[] = {29, 34, 37, 40, 48, 49, 54, 59, 72, 74, 77, 93, 97, 103, 112};

} // namespace

TEST(COsLocale, NewLocaleIsEnglishUsaAndPublishesItself)
{
    {
        // The constructor publishes the object and the destructor clears g_poslocale again once
        // the scope ends.
        COsLocale oslocale;
        EXPECT_EQ(g_poslocale, &oslocale);
        EXPECT_EQ(oslocale.GetLanguage(), 49);
        EXPECT_STREQ(oslocale.GetLanguageCode(), "L_EN_USA");
        EXPECT_EQ(oslocale.GetLanguageId(), 0x409);
        EXPECT_EQ(oslocale.GetCodePage(), 1252);
        EXPECT_STREQ(oslocale.GetTwainLanguage(), "TWLG_ENGLISH_USA");
    }
    EXPECT_EQ(g_poslocale, nullptr);
}

TEST(COsLocale, SetLanguageSelectsTheSupportedBase)
{
    COsLocale oslocale;
    vrntest::LogCapture logcapture;
    struct
    {
        int32_t lIn;
        EOSSTS eossts;
        int32_t lLanguage;
    } const aCases[] = {
        {43, OS_STS_SUCCESS, 48}, {92, OS_STS_SUCCESS, 93},  {30, OS_STS_SUCCESS, 34}, {2, OS_STS_SUCCESS, 49},
        {74, OS_STS_SUCCESS, 74}, {115, OS_STS_SUCCESS, 49}, {116, OS_STS_BADARG, 49}, {-1, OS_STS_BADARG, 49},
    };
    for (const auto &c : aCases)
    {
        SCOPED_TRACE(c.lIn);
        // Resetting to 49 makes a refused call, which leaves the language unchanged, show 49
        // rather than the previous case's result.
        ASSERT_EQ(oslocale.SetLanguage(49), OS_STS_SUCCESS);
        // 43 falls back to 48 and 30 to 34. 2 and 115 are in range yet fall back to 49. 116 and -1
        // are refused with BADARG and leave 49.
        EXPECT_EQ(oslocale.SetLanguage(c.lIn), c.eossts);
        EXPECT_EQ(oslocale.GetLanguage(), c.lLanguage);
    }
    EXPECT_TRUE(logcapture.Contains("SetLanguage bad arg..."));

    // Every row falls back to one of the fifteen supported languages, which name
    // themselves, and each supported row is found again by its TWAIN name.
    std::set<int32_t> setBases;
    // Rows run from 2 to 115. For each one, GetBaseLanguage must agree with SetLanguage, and the
    // TWAIN name of the base row must lead back to that row.
    for (int32_t ll = 2; ll <= 115; ++ll)
    {
        ASSERT_EQ(oslocale.SetLanguage(ll), OS_STS_SUCCESS);
        setBases.insert(oslocale.GetLanguage());
        EXPECT_EQ(COsLocale::GetBaseLanguage(ll), oslocale.GetLanguage()) << ll;
        EXPECT_EQ(COsLocale::GetIdFromTWAIN(oslocale.GetTwainLanguage()), oslocale.GetLanguage()) << ll;
    }
    EXPECT_EQ(setBases, std::set<int32_t>(std::begin(s_alSupported), std::end(s_alSupported)));

    struct
    {
        int32_t lIn;
        int32_t lCodePage;
        const char *szCode;
        int32_t lId;
    } const aRows[] = {
        {29, 936, "L_CH_CHN", 0x4},     {34, 950, "L_CH_TWN", 0x404},   {37, 1250, "L_CS_CZE", 0x405},
        {74, 932, "L_JA_JPN", 0x411},   {77, 949, "L_KO_KOR", 0x412},   {93, 1252, "L_PT_BRA", 0x416},
        {97, 1251, "L_RU_RUS", 0x419},  {103, 1252, "L_ES_ESP", 0x40A}, {112, 1254, "L_TR_TUR", 0x41F},
    };
    // Each supported row carries its own code page, code and identifier; 74, for one, has code
    // page 932.
    for (const auto &c : aRows)
    {
        SCOPED_TRACE(c.lIn);
        ASSERT_EQ(oslocale.SetLanguage(c.lIn), OS_STS_SUCCESS);
        EXPECT_EQ(oslocale.GetCodePage(), c.lCodePage);
        EXPECT_STREQ(oslocale.GetLanguageCode(), c.szCode);
        EXPECT_EQ(oslocale.GetLanguageId(), c.lId);
    }
}

TEST(COsLocale, StaticLookups)
{
    vrntest::LogCapture logcapture;
    const std::pair<int32_t, int32_t> aFromId[] = {
        {0x0C04, 30}, {0x270F, 24}, {0x804, 31}, {0x404, 34}, {0x412, 77}, {0x418, 0}, {0x409, 49}, {0x2A, 115},
    };
    // 0x418 has no row and gives 0.
    for (const auto &c : aFromId)
        EXPECT_EQ(COsLocale::GetLanguageFromId(c.first), c.second) << std::hex << c.first;

    // Lower-case "l_en_usa" still finds row 42, while a lower-case TWAIN name finds nothing. A
    // longer name such as "L_EN_USAX" does not match by prefix.
    EXPECT_EQ(COsLocale::GetLanguageFromName("l_en_usa"), 42);
    EXPECT_EQ(COsLocale::GetLanguageFromName("L_CH_CHN"), 29);
    EXPECT_EQ(COsLocale::GetLanguageFromName("L_EN_USAX"), 0);
    EXPECT_EQ(COsLocale::GetLanguageFromName(nullptr), 0);
    EXPECT_EQ(COsLocale::GetIdFromTWAIN("twlg_english_usa"), 0);
    EXPECT_EQ(COsLocale::GetIdFromTWAIN("TWLG_ENGLISH_USA"), 49);
    EXPECT_EQ(COsLocale::GetIdFromTWAIN("TWLG_VIETNAMESE"), 115);
    EXPECT_EQ(COsLocale::GetIdFromTWAIN(nullptr), 0);
    // Null arguments are logged as bad and give 0.
    EXPECT_TRUE(logcapture.Contains("GetLanguageFromName bad arg..."));
    EXPECT_TRUE(logcapture.Contains("GetIdFromTWAIN bad arg..."));
    // Out-of-range rows fall back to 49 here, whereas SetLanguage refuses them.
    EXPECT_EQ(COsLocale::GetBaseLanguage(117), 49);
    EXPECT_EQ(COsLocale::GetBaseLanguage(-3), 49);
}

TEST(COsLocale, UserDefaultLanguage)
{
    COsLocale oslocale;
#ifdef _WIN32
    // Whatever the user's language, the choice is a supported row.
    ASSERT_EQ(oslocale.SetLanguage(1), OS_STS_SUCCESS);
    // Only the fallback is checked here, since the user's language depends on the machine.
    EXPECT_EQ(COsLocale::GetBaseLanguage(oslocale.GetLanguage()), oslocale.GetLanguage());
#else
    struct
    {
        const char *szLcAll, *szLang;
        int32_t lIn, lLanguage;
    } const aCases[] = {
        {nullptr, "de_DE.UTF-8", 1, 59},    {nullptr, "en_AU.UTF-8", 0, 48}, {nullptr, "pt_PT", 1, 93},
        {nullptr, "ro_RO.UTF-8", 1, 49},    {nullptr, "C.UTF-8", 1, 49},     {nullptr, nullptr, 1, 49},
        {"ja_JP.eucJP", "de_DE", 1, 74},    {nullptr, "zh_CN.GB18030", 1, 29}, {nullptr, "zh_HK", 0, 34},
        {nullptr, "sr_RS@latin", 1, 49},    {nullptr, "xx_YY", 1, 49},       {nullptr, "fr", 1, 54},
    };
    for (const auto &c : aCases)
    {
        SCOPED_TRACE(testing::Message() << (c.szLcAll ? c.szLcAll : "-") << " " << (c.szLang ? c.szLang : "-"));
        vrntest::EnvGuard envguard;
        envguard.Set("LC_ALL", c.szLcAll);
        // LC_MESSAGES is cleared so that only LC_ALL and LANG decide.
        envguard.Set("LC_MESSAGES", nullptr);
        envguard.Set("LANG", c.szLang);
        // Setting 103 first ensures that each result comes from the environment, not from the case
        // before.
        ASSERT_EQ(oslocale.SetLanguage(103), OS_STS_SUCCESS);
        EXPECT_EQ(oslocale.SetLanguage(c.lIn), OS_STS_SUCCESS);
        EXPECT_EQ(oslocale.GetLanguage(), c.lLanguage);
    }

    // Debugging traces the user's identifier and every row examined up to the match.
    vrntest::LogCapture logcapture(1);
    vrntest::EnvGuard envguard;
    envguard.Set("LC_ALL", "de_DE.UTF-8");
    ASSERT_EQ(oslocale.SetLanguage(0), OS_STS_SUCCESS);
    EXPECT_EQ(oslocale.GetLanguage(), 59);
    // Rows are examined in order from 2; the match at 59 ends the search, and the absent row 60
    // line proves it.
    EXPECT_TRUE(logcapture.Contains("GetUserDefaultLangID=0x407"));
    EXPECT_TRUE(logcapture.Contains("s_oslanguagelookup[2]: lLanguageId=0x36 szTwainCapLanguage=<TWLG_AFRIKAANS>"));
    EXPECT_TRUE(logcapture.Contains("s_oslanguagelookup[59]: lLanguageId=0x407 szTwainCapLanguage=<TWLG_GERMAN>"));
    EXPECT_FALSE(logcapture.Contains("s_oslanguagelookup[60]"));
#endif
}

TEST(COsLocale, MeasurementSystem)
{
    COsLocale oslocale;
    vrntest::TempDir tempdir;
    vrntest::EnvGuard envguard;
    envguard.Set("VRN_SYSROOT", tempdir.LayerPath().c_str());
    envguard.Set("VRN_USERDIR", tempdir.LayerPath().c_str());
    envguard.Set("VRN_CONSTINI", tempdir.LayerPath("none.ini").c_str());
#ifndef _WIN32
    // Without the locale installed the territory decides.
    envguard.Set("LC_ALL", nullptr);
    // The codeset named here does not exist, yet US gives 2 and DE gives 1.
    envguard.Set("LC_MEASUREMENT", "en_US.NOSUCHCODESET");
    EXPECT_EQ(oslocale.GetMeasurementSystem(), 2);
    envguard.Set("LC_MEASUREMENT", "de_DE.NOSUCHCODESET");
    EXPECT_EQ(oslocale.GetMeasurementSystem(), 1);
    {
        // Nothing to go by: reported, and U.S. units.
        vrntest::LogCapture logcapture;
        envguard.Set("LC_MEASUREMENT", "nosuchlocale");
        envguard.Set("LANG", nullptr);
        EXPECT_EQ(oslocale.GetMeasurementSystem(), 2);
        // With neither LC_MEASUREMENT nor LANG usable, the failure is logged ending in 0 and the
        // result is 2.
        EXPECT_TRUE(logcapture.Contains("GetLocaleInfo failed...0"));
        envguard.Set("LC_MEASUREMENT", nullptr);
    }
#endif
    // Whatever the machine, the detected system is 1 or 2.
    const int32_t lSystem = oslocale.GetMeasurementSystem();
    EXPECT_TRUE(lSystem == 1 || lSystem == 2);

    COsCfg oscfg("test", nullptr, "");
    // Forced values are read as numbers in hexadecimal or with a leading zero: "0x1" gives 1 and
    // "02" gives 2. 0, 3 and text that is not a number fall back to the detected system.
    const std::pair<const char *, int32_t> aForced[] = {{"2", 2}, {"0x1", 1}, {"1", 1}, {"02", 2}, {"3", lSystem},
                                                        {"0", lSystem}, {"junk", lSystem}};
    for (const auto &c : aForced)
    {
        // oscfg is never handed to oslocale, yet its forced value takes effect at once.
        ASSERT_EQ(oscfg.Set(OS_CFGSECTION_MAIN, OS_CFGTAG_FORCE_MEASUREMENT, c.first), OS_STS_SUCCESS);
        EXPECT_EQ(oslocale.GetMeasurementSystem(), c.second) << c.first;
    }
}

TEST(COsLocale, MultibyteCopiesAreBoundedCopies)
{
    COsLocale oslocale;
    char sz[8];
    // The count includes the terminator: "abc" gives 4, and empty text gives 1.
    EXPECT_EQ(oslocale.CopyMultibyteFromString(sz, sizeof(sz), "abc"), 4);
    EXPECT_STREQ(sz, "abc");
    // Unlike the Unicode conversions, this copy cuts rather than refuses: size 3 keeps "ab" and
    // returns 3.
    EXPECT_EQ(oslocale.CopyStringFromMultibyte(sz, 3, "abcdef"), 3);
    EXPECT_STREQ(sz, "ab");
    EXPECT_EQ(oslocale.CopyMultibyteFromString(sz, sizeof(sz), ""), 1);
    // A null buffer, a zero size or a null source each give 0.
    EXPECT_EQ(oslocale.CopyMultibyteFromString(nullptr, sizeof(sz), "abc"), 0);
    EXPECT_EQ(oslocale.CopyMultibyteFromString(sz, 0, "abc"), 0);
    EXPECT_EQ(oslocale.CopyMultibyteFromString(sz, sizeof(sz), nullptr), 0);
}

TEST(COsLocale, UnicodeConversionsCountAndRefuseWhatDoesNotFit)
{
    COsLocale oslocale;
    vrntest::LogCapture logcapture;
    OSWCHAR aw[16];
    // Bytes: 10 bytes hold four characters and the terminator.
    EXPECT_EQ(oslocale.CopyUnicodeFromMultibyte(aw, 10, "abcd"), 5);
    EXPECT_EQ(Wide(aw), u"abcd");
    // "abcde" needs 12 bytes, so size 10 is refused, the buffer is emptied and the source is
    // logged.
    EXPECT_EQ(oslocale.CopyUnicodeFromMultibyte(aw, 10, "abcde"), 0);
    EXPECT_EQ(Wide(aw), u"") << "a refused conversion leaves empty text";
    EXPECT_TRUE(logcapture.Contains("CopyUnicodeFromMultibyte failed <abcde>"));
    // Units: 10 units hold nine characters and the terminator.
    EXPECT_EQ(oslocale.CopyUnicodeFromString(aw, 10, "123456789"), 10);
    EXPECT_EQ(Wide(aw), u"123456789");
    // Ten characters need 11 units, one more than the 10 given.
    EXPECT_EQ(oslocale.CopyUnicodeFromString(aw, 10, "1234567890"), 0);
    EXPECT_TRUE(logcapture.Contains("CopyUnicodeFromString failed <1234567890>"));
    EXPECT_EQ(oslocale.CopyUnicodeFromString(aw, 10, nullptr), 0);
    EXPECT_EQ(oslocale.CopyUnicodeFromString(nullptr, 10, "a"), 0);
    EXPECT_EQ(oslocale.CopyUnicodeFromString(aw, 0, "a"), 0);

    char sz[8];
    // Four bytes hold "abc" and its terminator.
    EXPECT_EQ(oslocale.CopyStringFromUnicode(sz, 4, u"abc"), 4);
    EXPECT_STREQ(sz, "abc");
    // Three bytes are one short, so the buffer is emptied and 0 returned.
    EXPECT_EQ(oslocale.CopyMultibyteFromUnicode(sz, 3, u"abc"), 0);
    EXPECT_STREQ(sz, "");
    EXPECT_TRUE(logcapture.Contains("CopyMultibyteFromUnicode failed <abc>")) << "the UTF-16 source shown as text";
    EXPECT_EQ(oslocale.CopyMultibyteFromUnicode(sz, sizeof(sz), nullptr), 0);
    // A character the code page lacks becomes '?'.
    EXPECT_EQ(oslocale.CopyMultibyteFromUnicode(sz, sizeof(sz), u"a\u65E5b"), 4);
    EXPECT_STREQ(sz, "a?b");
}

TEST(COsLocale, RoundTripsThroughCodePages)
{
    COsLocale oslocale;
    struct
    {
        int32_t lLanguage;
        const char *szText;
        const char16_t *pwText;
        const char *szUtf8;
    } const aCases[] = {
        {49, "Gr\xFC\xDF" "e \x80 \xBD", u"Gr\u00FC\u00DFe \u20AC \u00BD", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xC2\xBD"},
        {74, "\x93\xFA\x96\x7B\x8C\xEA \xB1", u"\u65E5\u672C\u8A9E \uFF71",
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xEF\xBD\xB1"},
        {29, "\xD6\xD0\xCE\xC4 ok", u"\u4E2D\u6587 ok", "\xE4\xB8\xAD\xE6\x96\x87 ok"},
        {97, "\xCF\xF0\xE8\xE2\xE5\xF2", u"\u041F\u0440\u0438\u0432\u0435\u0442",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    };
    for (const auto &c : aCases)
    {
        SCOPED_TRACE(c.lLanguage);
        ASSERT_EQ(oslocale.SetLanguage(c.lLanguage), OS_STS_SUCCESS);
        // The expected counts include the terminator. Each conversion must return exactly that
        // count, and a buffer one byte short must give 0.
        const size_t sizetText = strlen(c.szText) + 1;
        const size_t sizetUnits = std::u16string(c.pwText).size() + 1;
        const size_t sizetUtf8 = strlen(c.szUtf8) + 1;

        OSWCHAR aw[64];
        EXPECT_EQ(oslocale.CopyUnicodeFromString(aw, 64, c.szText), static_cast<int32_t>(sizetUnits));
        EXPECT_EQ(Wide(aw), c.pwText);
        char sz[64];
        EXPECT_EQ(oslocale.CopyStringFromUnicode(sz, sizetText, aw), static_cast<int32_t>(sizetText));
        EXPECT_STREQ(sz, c.szText);
        EXPECT_EQ(oslocale.CopyStringFromUnicode(sz, sizetText - 1, aw), 0) << "one byte short";

        EXPECT_EQ(oslocale.CopyUtf8FromString(sz, sizetUtf8, c.szText), static_cast<int32_t>(sizetUtf8));
        EXPECT_STREQ(sz, c.szUtf8);
        EXPECT_EQ(oslocale.CopyUtf8FromString(sz, sizetUtf8 - 1, c.szText), 0) << "one byte short";
        EXPECT_STREQ(sz, "");
        EXPECT_EQ(oslocale.CopyStringFromUtf8(sz, sizetText, c.szUtf8), static_cast<int32_t>(sizetText));
        EXPECT_STREQ(sz, c.szText);
        EXPECT_EQ(oslocale.CopyStringFromUtf8(sz, sizetText - 1, c.szUtf8), 0) << "one byte short";
    }

    // Broken UTF-8 and text outside the code page come through as '?'.
    ASSERT_EQ(oslocale.SetLanguage(49), OS_STS_SUCCESS);
    char sz[16];
    // 'a', '?', 'b' and the terminator give 4.
    EXPECT_EQ(oslocale.CopyStringFromUtf8(sz, sizeof(sz), "a\xFF" "b"), 4);
    EXPECT_STREQ(sz, "a?b");
    EXPECT_EQ(oslocale.CopyStringFromUtf8(sz, sizeof(sz), "x\xE4\xB8\xAD" "y"), 4);
    EXPECT_STREQ(sz, "x?y");
}

TEST(COsLocale, LongUtf8TextsNeedTheMemoryManager)
{
    COsLocale oslocale;
    const std::string strLong(600, 'x');
    std::vector<char> vec(1024);
    // With no memory manager yet, any conversion that needs a work buffer fails.
    ASSERT_EQ(g_posmem, nullptr);
    // Size of 512 or more, or a UTF-8 source of 500 bytes or more, needs a work buffer.
    {
        vrntest::LogCapture logcapture;
        // A 1024-byte buffer is over 512, so even "short" needs a work buffer and fails, which is
        // logged.
        EXPECT_EQ(oslocale.CopyUtf8FromString(vec.data(), vec.size(), "short"), 0);
        EXPECT_TRUE(logcapture.Contains("OsMemAlloc failed..."));
    }
    EXPECT_EQ(oslocale.CopyStringFromUtf8(vec.data(), vec.size(), strLong.c_str()), 0);
    // A 511-byte buffer and a short source need no work buffer, so both conversions succeed.
    EXPECT_EQ(oslocale.CopyStringFromUtf8(vec.data(), 511, "short"), 6);
    EXPECT_EQ(oslocale.CopyUtf8FromString(vec.data(), 511, "short"), 6);

    // Once a COsMem exists, the same long conversions succeed.
    COsMem osmem(OS_MEMTYPE_MALLOC, 1);
    OsMemCounters osmemcounters;
    ASSERT_EQ(osmem.GetCounters(&osmemcounters), OS_STS_SUCCESS);
    // The counter read here must match again after the conversions.
    const uint32_t ulCount = osmemcounters.ulCC;
    // 600 characters plus the terminator give 601.
    EXPECT_EQ(oslocale.CopyUtf8FromString(vec.data(), vec.size(), strLong.c_str()), 601);
    EXPECT_EQ(std::string(vec.data()), strLong);
    EXPECT_EQ(oslocale.CopyStringFromUtf8(vec.data(), vec.size(), strLong.c_str()), 601);
    EXPECT_EQ(std::string(vec.data()), strLong);
    // 600 bytes leave no room for the terminator.
    EXPECT_EQ(oslocale.CopyStringFromUtf8(vec.data(), 600, strLong.c_str()), 0) << "one byte short";
    ASSERT_EQ(osmem.GetCounters(&osmemcounters), OS_STS_SUCCESS);
    EXPECT_EQ(osmemcounters.ulCC, ulCount) << "work buffers are given back";
}
