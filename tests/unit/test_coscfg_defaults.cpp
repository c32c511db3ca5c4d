// Built-in defaults, model sections and the configuration's vocabulary tables.
#include "os_coscfg_impl.h"
#include "os_coscfg_names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace
{

// Each test starts from a new record that holds only the built-in defaults. Nothing is read from a
// constants file, so a position holds a value only if StoreBuiltInDefaults put it there.
class CfgDefaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_poscfgimpl.reset(new COsCfgImpl());
        // The defaults are stored before any test body runs, so Stored and Get see the same table
        // in every test.
        m_poscfgimpl->StoreBuiltInDefaults();
    }

    // Null when nothing is stored, unlike Get, which cannot tell unset from empty.
    const char *Stored(unsigned a_uSection, unsigned a_uTag) const
    {
        // Indexes the table directly with no range check, so callers must keep the section within
        // 0..OS_CFG_SECTIONS and the tag within 0..OS_CFG_TAGS.
        return m_poscfgimpl->m_apszTable[a_uSection][a_uTag];
    }

    // Owned by the fixture and replaced in each SetUp, including the implicit one gtest runs
    // before every test.
    std::unique_ptr<COsCfgImpl> m_poscfgimpl;
};

// The expected tables are hex text of 128 characters, two per byte. They are only compared as
// strings and never decoded here.
const char *const T1 =
    "29292929323C4A5C2929292D353F4D6029292F363E4A586B292D36424E5B6C8032353E4E6072879F3C3F4A5B728CA9CA4A4D586C87A9D1FF5C606B809FCAFFFF";
const char *const T3 =
    "0C1114212A354356111421252D38475A1421272E3743536721252E3B4856677D2A2D37485A6E839D353843566E89A7CA4347536783A7D1FF565A677D9DCAFFFF";
const char *const T4 =
    "12121212171E26301212121419212832121217191E26303A1214192128303A4617191E28323F4B581E2126303F4E5F712628303A4B5F769130323A46587191B9";
const char *const T12 =
    "0505050506070B0D0505050707090B0E05050607080B0D10050707090B0D10140607080B0E12151908090B0D12161B200B0B0D10151B21290D0E101419202934";
const char *const T14 =
    "050505050607080A0505060607080A0C050607090B0D0F1108080A0C0F1215190C0D0E1013171C2212121316191E252E19191B1E2229323D2425272B30394453";
const char *const T15 =
    "01010101010101010101010101010101010101010101010101010101010101010101010101010101010101010101010101010101010101010101010101010101";

// Checks both views of a position: the raw pointer, which tells unset from empty, and Get, which
// does not.
TEST_F(CfgDefaults, ValuesByPosition)
{
    struct
    {
        unsigned uSection, uTag;
        const char *szValue; // null: nothing stored
    } const acase[] = {
        {1, 24, "0"},
        {1, 25, ""},
        {1, 27, "512"},
        {1, 45, "00000000"},
        {1, 62, "3"},
        {1, 80, "177592500"},
        {1, 92, "11101"},
        {1, 129, "$/usr/bin/esdplay$%s"},
        {1, 153, "2"},
        {1, 171, "0"},
        {1, 172, "0"},
        {2, 63, "1"},
        {2, 64, "33554432"},
        {2, 66, "-2097152"},
        {3, 67, "./TWAIN.TMP"},
        {4, 68, "600"},
        {5, 69, "0"},
        {7, 221, "TWIA_5 TWPL_LEVEL1 TWPL_LEVEL1 TWPL_LEVEL1 FFFFFFFFF.222222222"},
        {8, 226, "ScanSoft, Inc. RSD TWAIN driver PaperPort Scan Manager"},
        {9, 218, "Norvo Clearline TWAIN Test Tool"},
        {10, 217, "vendor product v0.0.0;path;entry"},
        {11, 174, "TWSF_AUTO"},
        {36, 268, "Harwell Norvo Company"},
        {36, 271, "Clearline"},
        {37, 28, "0"},
        {37, 30, "false"},
        // Published after the constants file, or without any default.
        {1, 1, nullptr},
        {1, 14, nullptr},
        {1, 15, nullptr},
        {1, 16, nullptr},
        {1, 21, nullptr},
        {1, 30, nullptr},
        {1, 63, nullptr},
        {1, 96, nullptr},
        {1, 166, nullptr},
        {6, 217, nullptr},
        {7, 222, nullptr},
        {8, 227, nullptr},
        {10, 218, nullptr},
        {36, 28, nullptr},
    };
    // The label reads as section/tag, so a failing case such as 2/66 can be found in the table
    // above.
    for (const auto &c : acase)
    {
        SCOPED_TRACE(std::to_string(c.uSection) + "/" + std::to_string(c.uTag));
        if (c.szValue)
        {
            // The assert stops the case before EXPECT_STREQ would read through a null pointer.
            ASSERT_NE(Stored(c.uSection, c.uTag), nullptr);
            EXPECT_STREQ(Stored(c.uSection, c.uTag), c.szValue);
        }
        else
            EXPECT_EQ(Stored(c.uSection, c.uTag), nullptr);
        // For positions with no value, Get is expected to return the empty string. So a stored ""
        // (1/25) and a missing value (1/1) look the same through Get.
        EXPECT_STREQ(m_poscfgimpl->Get(c.uSection, c.uTag), c.szValue ? c.szValue : "");
    }
}

// Tags 175 to 216 come in pairs, luminance then chroma, one pair per quality step of 5. Tag 195
// has offset 20 from 175, so it is the luminance table for quality 20 / 2 × 5 = 50.
TEST_F(CfgDefaults, QuantizationTablesOfModelSections)
{
    struct
    {
        unsigned uSection, uTag;
        const char *szValue;
    } const acase[] = {
        {12, 191, T1},                    // quality 40, every model
        {30, 191, T1},
        {12, 195, T3},                    // quality 50
        {26, 195, T3},
        {27, 195, T4},                    // sections 27-30 have their own
        {30, 195, T4},
        {31, 195, T3},                    // no names, still a model section
        {35, 195, T3},
        {28, 211, T12},                   // quality 90
        {28, 212, T14},
        {12, 215, T15},                   // quality 100, both components
        {27, 216, T15},
        {12, 175, ""},                    // quality 0 has no table
        {20, 205, ""},                    // quality 75
    };
    for (const auto &c : acase)
    {
        SCOPED_TRACE(std::to_string(c.uSection) + "/" + std::to_string(c.uTag));
        // Even the empty-table cases must be stored: they hold "" rather than null.
        ASSERT_NE(Stored(c.uSection, c.uTag), nullptr);
        EXPECT_STREQ(Stored(c.uSection, c.uTag), c.szValue);
    }

    // The generic section has a family and no tables; the model sections no family.
    EXPECT_EQ(Stored(11, 195), nullptr);
    EXPECT_EQ(Stored(12, 174), nullptr);
    EXPECT_EQ(Stored(36, 195), nullptr);

    // Every stored table is 64 upper-case hex bytes; luminance tables are symmetric,
    // except the quality-90 table of sections 27-30, which differs at (0,5) and (5,0).
    for (unsigned uSection = 12; uSection <= 35; ++uSection)
    {
        // Counts the non-empty tables among the 42 tags of one section. Empty ones, such as
        // quality 0, are skipped.
        unsigned uTables = 0;
        for (unsigned uTag = 175; uTag <= 216; ++uTag)
        {
            SCOPED_TRACE(std::to_string(uSection) + "/" + std::to_string(uTag));
            const char *sz = Stored(uSection, uTag);
            ASSERT_NE(sz, nullptr);
            if (!*sz)
                continue;
            ++uTables;
            // 64 bytes written as two hex digits each make 128 characters.
            ASSERT_EQ(strlen(sz), 128u);
            for (const char *pch = sz; *pch; ++pch)
                ASSERT_TRUE(isxdigit(static_cast<unsigned char>(*pch)) && !islower(static_cast<unsigned char>(*pch)));
            // Odd offsets are chroma tables, which are not checked for symmetry. Tag 212 has
            // offset 37 and is skipped; tag 211 has offset 36 and is skipped only in sections 27
            // to 30.
            if ((uTag - 175) % 2 != 0 || (uTag == 211 && uSection >= 27 && uSection <= 30))
                continue;
            for (int iRow = 0; iRow < 8; ++iRow)
                for (int iCol = 0; iCol < iRow; ++iCol)
                {
                    // Byte (row, col) starts at character 2 × (8 × row + col). Row 2, column 1 is
                    // at character 34 and is compared with row 1, column 2 at character 20, so
                    // only the lower triangle is walked.
                    EXPECT_EQ(std::string(sz + 2 * (8 * iRow + iCol), 2), std::string(sz + 2 * (8 * iCol + iRow), 2))
                        << iRow << "," << iCol;
                }
        }
        // Each of the 24 sections from 12 to 35 must carry the same number of non-empty tables.
        EXPECT_EQ(uTables, 10u);
    }
}

// Section names match case-insensitively and only as whole names. Any miss, including the empty
// string and null, gives 0.
TEST(CfgNames, SectionsByConstantsFileName)
{
    struct
    {
        const char *szName;
        unsigned uSection;
    } const acase[] = {
        {"dsIdentity", 1},   {"DSFILES", 1},         {"dat_setupmemxfer", 2}, {"SkipDependecy", 5},
        {"SupportedSizes", 6}, {"protocolfilters", 10}, {"VRN.DS", 11},         {"vrn_SX16.ds", 27},
        {"VRN_sx19.DS", 30}, {"VRN_HERON.DS", 33},  {"VRN_QUILL.DS", 35},    {"Brand", 36},
        {"SIMULATION", 37},
        // Whole names only, nothing trimmed.
        {" Brand ", 0},      {"Bran", 0},            {"Brands", 0},           {"VRN_sx20.DS", 0},
        {"", 0},
    };
    for (const auto &c : acase)
        EXPECT_EQ(OsCfgFindSection(c.szName), c.uSection) << c.szName;
    // Null input is answered with 0 rather than being dereferenced.
    EXPECT_EQ(OsCfgFindSection(nullptr), 0u);
}

// Keys match case-insensitively against the whole key. A tag with no key, such as the user root
// directory, cannot be found and gives 0.
TEST(CfgNames, TagsByKey)
{
    struct
    {
        const char *szKey;
        unsigned uTag;
    } const acase[] = {
        {"HomeDirectory", 1},   {"CONST.INI", 20},        {"debug", 24},
        {"DEBUG", 24},          {"Version.MajorNum", 39}, {"LogBackup", 62},
        {"ForceCamerOrder", 99}, {"ForceFaster100", 113},  {"ApplicationPhotoshop", 171},
        {"ApplicationXsane", 172}, {"ICAP_COMPRESSION", 69}, {"ScannerFamily", 174},
        {"JpegQuantization_Y_0", 175}, {"jpegquantization_cbcr_5", 178}, {"JpegQuantization_Y_100", 215},
        {"JpegQuantization_CbCr_100", 216}, {"N0", 217}, {"n5", 222},
        {"N50", 267},           {"CompanyName", 268},     {"ProductFamily", 271},
        // Unknown: blanks, leading zeros, beyond the lists, tags without a key.
        {"Debug ", 0},          {"N05", 0},               {"N51", 0},
        {"JpegQuantization_Y_00", 0}, {"UserRootDirectory", 0}, {"", 0},
    };
    for (const auto &c : acase)
        EXPECT_EQ(OsCfgFindTag(c.szKey), c.uTag) << c.szKey;
    EXPECT_EQ(OsCfgFindTag(nullptr), 0u);
}

// Across the whole vocabulary: no two tags share a key (the constants file would only
// ever reach the first) or a dump name (the dump would be ambiguous).
TEST(CfgNames, KeysAndDumpNamesAreUnique)
{
    std::set<std::string> setstrDumpName;
    unsigned uKeys = 0;
    // Tag 0 is skipped because the lookups use it to mean "not found".
    for (unsigned uTag = 1; uTag <= OS_CFG_TAGS; ++uTag)
    {
        SCOPED_TRACE(uTag);
        if (const char *szKey = OsCfgTagKey(uTag))
        {
            ++uKeys;
            // If two tags shared a key, OsCfgFindTag would return the lower one, and the check for
            // the higher tag would fail.
            EXPECT_EQ(OsCfgFindTag(szKey), uTag) << szKey;
        }
        if (const char *szDumpName = OsCfgTagDumpName(uTag))
        {
            // insert reports false in .second when the name is already in the set, which flags a
            // duplicate dump name.
            EXPECT_TRUE(setstrDumpName.insert(szDumpName).second) << szDumpName;
        }
    }
    // Guards against a vocabulary with no keys at all, which would pass the loop without checking
    // anything.
    EXPECT_GT(uKeys, 0u);
    // One past the last tag has no key, so the lookup stops at the table's end.
    EXPECT_EQ(OsCfgTagKey(OS_CFG_TAGS + 1), nullptr);
}

// Tags and sections without a dump name return null, and the dump prints their number instead. Tag
// 113 shows that a dump name need not match the key, which is ForceFaster100.
TEST(CfgNames, DumpNames)
{
    struct
    {
        unsigned uTag;
        const char *szName; // null: printed as a number
    } const acase[] = {
        {1, "OS_CFGTAG_HOMEDIRECTORY"},
        {5, nullptr},
        {11, nullptr},
        {24, "OS_CFGTAG_DEBUG_LEVEL"},
        {113, "OS_CFGTAG_FORCE_FASTER400"},
        {171, nullptr},
        {172, "OS_CFGTAG_APPLICATION_XSANE"},
        {173, nullptr},
        {174, "OS_CFGTAG_SCANNERFAMILY"},
        {175, "OS_CFGTAG_JPEGQUANTIZATION_Y_00"},
        {178, "OS_CFGTAG_JPEGQUANTIZATION_CBCR_05"},
        {215, "OS_CFGTAG_JPEGQUANTIZATION_Y_100"},
        {216, "OS_CFGTAG_JPEGQUANTIZATION_CBCR_100"},
        {217, "N00"},
        {267, "N50"},
        {268, nullptr},
        {272, nullptr},
    };
    for (const auto &c : acase)
    {
        SCOPED_TRACE(c.uTag);
        if (c.szName)
            EXPECT_STREQ(OsCfgTagDumpName(c.uTag), c.szName);
        else
            EXPECT_EQ(OsCfgTagDumpName(c.uTag), nullptr);
    }

    // Sections 2 and 31 to 38 have no dump name, while 32 has one. So the named sections do not
    // form a contiguous range.
    struct
    {
        unsigned uSection;
        const char *szName;
    } const asection[] = {
        {1, "OS_CFGSECTION_MAIN"},      {2, nullptr},
        {6, "OS_CFGSECTION_SUPPORTEDSIZES"}, {10, "OS_CFGSECTION_PROTOCOLFILTERS"},
        {11, "OS_CFGSECTION_VRN"},      {30, "OS_CFGSECTION_VRN_SX19"},
        {31, nullptr},                  {32, "OS_CFGSECTION_VRN_SX20"},
        {35, "OS_CFGSECTION_VRN_QUILL"}, {36, nullptr},
        {37, nullptr},                  {38, nullptr},
    };
    for (const auto &c : asection)
    {
        SCOPED_TRACE(c.uSection);
        if (c.szName)
            EXPECT_STREQ(OsCfgSectionDumpName(c.uSection), c.szName);
        else
            EXPECT_EQ(OsCfgSectionDumpName(c.uSection), nullptr);
    }
}

} // namespace
