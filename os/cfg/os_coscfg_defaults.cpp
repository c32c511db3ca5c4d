// Built-in defaults of the configuration table, stored before the constants file
// is read. Only values listed here exist after this step: every other tag reads as
// empty text until the constants file or a later start-up step sets it.
#include "os_coscfg_impl.h"
#include "os_coscfg_names.h"

namespace
{

// One built-in value: the section and tag numbers as Set takes them, and the text the table will
// point at. The texts are string literals with static storage duration, so they outlive the table.
struct OsCfgDefault
{
    unsigned m_uSection;
    unsigned m_uTag;
    const char *m_szValue;
};

// Stored in this order by StoreBuiltInDefaults. Each section (1 to 37) and tag (1 to 271) lies in
// the range that Set accepts, so no entry is refused. An entry with empty text reads back exactly
// like a tag with no value, since Get answers empty text for both. A later entry for the same pair
// would replace the pointer stored by an earlier one.
const OsCfgDefault s_aoscfgdefault[] = {
    {1, 24, "0"},
    {1, 25, ""},
    {1, 26, "0"},
    {1, 27, "512"},
    {1, 37, "1"},
    {1, 38, "9"},
    {1, 39, ""},
    {1, 40, ""},
    {1, 41, ""},
    {1, 42, ""},
    {1, 43, ""},
    {1, 44, ""},
    {1, 45, "00000000"},
    {1, 46, "0"},
    {1, 47, ""},
    {1, 48, "0"},
    {1, 49, "1"},
    {1, 50, ""},
    {1, 51, "0"},
    {1, 52, ""},
    {1, 53, "0"},
    {1, 54, "1"},
    {1, 55, ""},
    {1, 56, "0"},
    {1, 57, ""},
    {1, 58, "0"},
    {1, 59, "1"},
    {1, 60, ""},
    {1, 61, "0"},
    {1, 62, "3"},
    {1, 70, "500"},
    {1, 71, ""},
    {1, 72, ""},
    {1, 73, "-1"},
    {1, 74, ""},
    {1, 75, ""},
    {1, 76, "0"},
    {1, 77, ""},
    {1, 78, "-1"},
    {1, 79, "1"},
    {1, 80, "177592500"},
    {1, 81, "0"},
    {1, 82, ""},
    {1, 83, ""},
    {1, 84, "0"},
    {1, 85, "1"},
    {1, 86, "1"},
    {1, 87, "1"},
    {1, 88, "1"},
    {1, 89, "0"},
    {1, 90, "0"},
    {1, 91, "1"},
    {1, 92, "11101"},
    {1, 93, "0"},
    {1, 94, "-1"},
    {1, 95, "80"},
    {1, 97, "0"},
    {1, 98, "0"},
    {1, 99, ""},
    {1, 100, "0"},
    {1, 101, "1"},
    {1, 102, "0"},
    {1, 103, "0"},
    {1, 104, "0"},
    {1, 105, "0"},
    {1, 106, "1"},
    {1, 107, "0"},
    {1, 109, "0"},
    {1, 110, "500"},
    {1, 111, "0"},
    {1, 112, "0"},
    {1, 113, "0"},
    {1, 114, "1"},
    {1, 115, "0"},
    {1, 116, "-1"},
    {1, 117, "0"},
    {1, 118, "0"},
    {1, 119, ""},
    {1, 120, ""},
    {1, 121, "-1"},
    {1, 122, "0"},
    {1, 123, ""},
    {1, 124, "0"},
    {1, 125, ""},
    {1, 126, "0"},
    {1, 127, "1"},
    {1, 128, "0"},
    {1, 129, "$/usr/bin/esdplay$%s"},
    {1, 130, "20"},
    {1, 132, "0"},
    {1, 134, "0"},
    {1, 135, ""},
    {1, 136, ""},
    {1, 137, "0"},
    {1, 138, "0"},
    {1, 139, "0"},
    {1, 140, "0"},
    {1, 141, "1"},
    {1, 142, "0"},
    {1, 143, "0"},
    {1, 144, "1"},
    {1, 145, "1"},
    {1, 146, "1"},
    {1, 147, "0"},
    {1, 148, "0"},
    {1, 149, "0"},
    {1, 150, "0"},
    {1, 151, "0"},
    {1, 152, "7"},
    {1, 153, "2"},
    {1, 154, "0"},
    {1, 155, "2"},
    {1, 156, "0"},
    {1, 157, "1"},
    {1, 158, "0"},
    {1, 159, "4"},
    {1, 160, "0"},
    {1, 161, "0"},
    {1, 162, "0"},
    {1, 163, "0"},
    {1, 164, "0"},
    {1, 165, "0"},
    {1, 167, "0"},
    {1, 168, "0"},
    {1, 169, "0"},
    {1, 170, "0"},
    {1, 171, "0"},
    {1, 172, "0"},
    {2, 63, "1"},
    {2, 64, "33554432"},
    {2, 65, "2097152"},
    {2, 66, "-2097152"},
    {3, 67, "./TWAIN.TMP"},
    {4, 68, "600"},
    {5, 69, "0"},
    {7, 217, "TWIA_1 TWPL_LEVEL1 TWPL_LEVEL1 TWPL_LEVEL1 FFFFFFFFF.333333.222222.111111"},
    {7, 218, "TWIA_2 TWPL_LEVEL1 TWPL_LEVEL1 TWPL_LEVEL1 FFFFFFFFF.222222222.111111111"},
    {7, 219, "TWIA_3 TWPL_LEVEL1 TWPL_LEVEL1 TWPL_LEVEL1 FFFFFFFFF.111111111"},
    {7, 220, "TWIA_4 TWPL_LEVEL1 TWPL_LEVEL1 TWPL_LEVEL1 FFFFFFFFF.333333333.222222222"},
    {7, 221, "TWIA_5 TWPL_LEVEL1 TWPL_LEVEL1 TWPL_LEVEL1 FFFFFFFFF.222222222"},
    {8, 217, "Adobe Adam Adobe Acrobat Scan v1.0"},
    {8, 218, "Adobe Systems Inc. Application Division"},
    {8, 219, "Harwell Software, Inc. Pageline Suite Imaging v3.6"},
    {8, 220, "Media Cybernetics, L.P. Scanning Utilities Microsoft Imager v2.0"},
    {8, 221, "Wang Laboratories, Inc. OPEN/image v3.6"},
    {8, 222, "Wang Laboratories, Inc. OPEN/image Imaging v3.6"},
    {8, 223, "Xerox PerfectScan API Scanner Diagnostic v1.0"},
    {8, 224, "Adobe Adobe v1.0"},
    {8, 225, "Jasc Software, Inc. Paint Shop Pro Paint Shop Pro"},
    {8, 226, "ScanSoft, Inc. RSD TWAIN driver PaperPort Scan Manager"},
    {9, 217, "Norvo Clearline Page Check Tool"},
    {9, 218, "Norvo Clearline TWAIN Test Tool"},
    {10, 217, "vendor product v0.0.0;path;entry"},
    {11, 174, "TWSF_AUTO"},
    {36, 268, "Harwell Norvo Company"},
    {36, 269, "Norvo"},
    {36, 270, "Harwell Norvo Company"},
    {36, 271, "Clearline"},
    {37, 28, "0"},
    {37, 29, "0"},
    {37, 30, "false"},
};

// Quantization texts stored exactly as written; nothing in this file reads, converts or checks
// their contents.
const char s_szT1[] = "29292929323C4A5C2929292D353F4D6029292F363E4A586B292D36424E5B6C8032353E4E6072879F3C3F4A5B728CA9CA4A4D586C87A9D1FF5C606B809FCAFFFF";
const char s_szT2[] = "0C202020252B343F202023282E353E4A20272E3945505C6934373E4B5C70859B4D4F57657893B3D86E717A89A0C1EBFF9EA2ACBFDBFFFFFFE5EAF7FFFFFFFFFF";
const char s_szT3[] = "0C1114212A354356111421252D38475A1421272E3743536721252E3B4856677D2A2D37485A6E839D353843566E89A7CA4347536783A7D1FF565A677D9DCAFFFF";
const char s_szT4[] = "12121212171E26301212121419212832121217191E26303A1214192128303A4617191E28323F4B581E2126303F4E5F712628303A4B5F769130323A46587191B9";
const char s_szT5[] = "0C1818181B21273018181A1E22282F37181D222B343C454F27292F3845546474393B414B5A6E86A253555B677890B1DA7779818FA4C2ECFFACAFB9CBE6FFFFFF";
const char s_szT6[] = "1212121214191E2312121417191E232B12171921262D353C1E1E232B353F4B582B2D323A4453647B3F3F444E5A6C85A35A5A626C7B91B0DA82858C99ADCBF3FF";
const char s_szT7[] = "0C0D0E12181E26310D0E1215192028330E12161A1F262F3A12151A2128303A4618191F28333E4A591E2026303E4D5E7226282F3A4A5E769231333A46597292B9";
const char s_szT8[] = "0B0B0B0B0E12171D0B0B0B0C0F14181E0B0B0E0F12171D230B0C0F14181D232A0E0F12181E262D351214171D262F394417181D232D3947571D1E232A3544576F";
const char s_szT9[] = "0C12121215181E24121214171A1E232A12161A20272D343C1E1F232A343F4B582B2D31394453657A3E40454E5B6D85A45A5B616C7C92B2DB82848C99ADCAF3FF";
const char s_szT10[] = "0B0B0B0B0C0F12150B0B0C0E0F12151A0B0E0F14171B20241212151A20242D351A1B1E2329323C4A2626292F3641506236363B414A576B834E50545C687A92B3";
const char s_szT11[] = "08090A0B0E12171D090A0B0D0F13181F0A0B0D1013171C230B0D1014181D232A0E0F13181F252D351213171D252F394517181C232D3947581D1F232A3545586F";
const char s_szT12[] = "0505050506070B0D0505050707090B0E05050607080B0D10050707090B0D10140607080B0E12151908090B0D12161B200B0B0D10151B21290D0E101419202934";
const char s_szT13[] = "0B0B0B0B0C0F12160B0B0C0E101215190B0D1013171B1F241213151A1F262D351A1B1E2229323D4A2627292F3641506336373B414A586B844E4F545C687A92B3";
const char s_szT14[] = "050505050607080A0505060607080A0C050607090B0D0F1108080A0C0F1215190C0D0E1013171C2212121316191E252E19191B1E2229323D2425272B30394453";
const char s_szT15[] = "01010101010101010101010101010101010101010101010101010101010101010101010101010101010101010101010101010101010101010101010101010101";

// Quantization tables of the model sections, by quality. The second pair replaces
// the first in sections 27-30; null means the same table in every model section.
struct OsCfgQuantization
{
    // The quality step this row serves, matched exactly against the steps 0, 5, ... 100.
    unsigned m_uQuality;
    const char *m_szY;
    const char *m_szCbCr;
    // Null in the rows for 40 and 100, so sections 27 to 30 keep the shared pair at those
    // qualities.
    const char *m_szYNewer;
    const char *m_szCbCrNewer;
};

// Only the qualities 40, 50, 80, 90 and 100 have rows; the other 16 of the 21 steps store empty
// text in every model section.
const OsCfgQuantization s_aoscfgquantization[] = {
    {40, s_szT1, s_szT2, nullptr, nullptr},
    {50, s_szT3, s_szT5, s_szT4, s_szT6},
    {80, s_szT7, s_szT9, s_szT8, s_szT10},
    {90, s_szT11, s_szT13, s_szT12, s_szT14},
    {100, s_szT15, s_szT15, nullptr, nullptr},
};

// Model sections 12 to 35 inclusive: 24 sections, each receiving 21 Y tags and 21 CbCr tags.
constexpr unsigned OS_CFGSECTION_MODEL_FIRST = 12;
constexpr unsigned OS_CFGSECTION_MODEL_LAST = 35;
// Sections 27 to 30 lie inside the model range and take the newer pair wherever a row has one.
constexpr unsigned OS_CFGSECTION_NEWER_FIRST = 27;
constexpr unsigned OS_CFGSECTION_NEWER_LAST = 30;

} // namespace

// The list is stored first and the quantization tags second. The list names only sections 1 to 11,
// 36 and 37, so the loop below never overwrites a listed value.
void COsCfgImpl::StoreBuiltInDefaults()
{
    for (const OsCfgDefault &oscfgdefault : s_aoscfgdefault)
        Set(oscfgdefault.m_uSection, oscfgdefault.m_uTag, oscfgdefault.m_szValue);

    // Every quality step of every model section gets a value; the steps without a
    // table store empty text.
    for (unsigned uSection = OS_CFGSECTION_MODEL_FIRST; uSection <= OS_CFGSECTION_MODEL_LAST; ++uSection)
    {
        // Worked out once per section; for example it is true for section 28 and false for section
        // 12.
        const bool bNewer = uSection >= OS_CFGSECTION_NEWER_FIRST && uSection <= OS_CFGSECTION_NEWER_LAST;
        for (unsigned uQuality = 0; uQuality <= 100; uQuality += 5)
        {
            const char *szY = "";
            const char *szCbCr = "";
            for (const OsCfgQuantization &oscfgquantization : s_aoscfgquantization)
            {
                // Exact match only: a row whose quality is not a multiple of 5 would never be
                // used.
                if (oscfgquantization.m_uQuality != uQuality)
                    continue;
                szY = oscfgquantization.m_szY;
                szCbCr = oscfgquantization.m_szCbCr;
                // Example: quality 50 in section 28 takes s_szT4 and s_szT6; quality 40 in section
                // 28 has no newer pair and keeps s_szT1 and s_szT2.
                if (bNewer && oscfgquantization.m_szYNewer)
                {
                    szY = oscfgquantization.m_szYNewer;
                    szCbCr = oscfgquantization.m_szCbCrNewer;
                }
            }
            // The Y and CbCr tags interleave in steps of two. Quality 80 gives step 16, so the
            // values go to Y_00 + 32 and CbCr_00 + 32; quality 100 reaches Y_00 + 40.
            Set(uSection, OS_CFGTAG_JPEGQUANTIZATION_Y_00 + 2 * (uQuality / 5), szY);
            Set(uSection, OS_CFGTAG_JPEGQUANTIZATION_CBCR_00 + 2 * (uQuality / 5), szCbCr);
        }
    }
}
