// The configuration's vocabulary tables, made from os_coscfg_vocab.def: dump names
// and constants-file names.
#include "os_coscfg_names.h"

namespace
{

// A constants-file name of a section; a section may have several.
struct OsCfgSectionName
{
    unsigned m_uSection;
    const char *m_szName; // null for a section the file cannot name
};

// Each OS_CFG_SECTION row and each alias row adds one entry, so several entries may share a
// section number; OsCfgFindSection returns the first match in .def order.
const OsCfgSectionName s_aoscfgsectionname[] = {
#define OS_CFG_SECTION(a_id, a_uSection, a_bDumped, a_szName) {a_uSection, a_szName},
#define OS_CFG_SECTION_ALIAS(a_id, a_szName) {OS_CFGSECTION_##a_id, a_szName},
#include "os_coscfg_vocab.def"
};

// Indexed by section or tag; null where there is no name.
struct OsCfgNames
{
    // Each array holds one slot per number from 0 through the maximum, so a section or tag number
    // indexes it directly.
    const char *m_aszSectionDump[OS_CFG_SECTIONS + 1];
    const char *m_aszTagDump[OS_CFG_TAGS + 1];
    const char *m_aszTagKey[OS_CFG_TAGS + 1];
};

// Built at compile time: a number beyond the table fails the build.
constexpr OsCfgNames MakeNames()
{
    // Value-initialised, so every slot that no row fills stays null.
    OsCfgNames oscfgnames{};
#define OS_CFG_SECTION(a_id, a_uSection, a_bDumped, a_szName)                                                          \
    oscfgnames.m_aszSectionDump[a_uSection] = (a_bDumped) ? "OS_CFGSECTION_" #a_id : nullptr;
#define OS_CFG_TAG(a_id, a_uTag, a_bDumped, a_szKey)                                                                   \
    oscfgnames.m_aszTagDump[a_uTag] = (a_bDumped) ? "OS_CFGTAG_" #a_id : nullptr;                                      \
    oscfgnames.m_aszTagKey[a_uTag] = a_szKey;
// A list tag's dump name is "N" followed by a_nn as written in the row, and its key is "N"
// followed by a_k.
#define OS_CFG_LIST_TAG(a_nn, a_k, a_uTag)                                                                             \
    oscfgnames.m_aszTagDump[a_uTag] = "N" #a_nn;                                                                       \
    oscfgnames.m_aszTagKey[a_uTag] = "N" #a_k;
#include "os_coscfg_vocab.def"
    return oscfgnames;
}

// True when no section or tag number has two rows; the enums alone would allow it.
constexpr bool NumbersUnique()
{
    bool abSection[OS_CFG_SECTIONS + 1] = {};
    bool abTag[OS_CFG_TAGS + 1] = {};
    bool bUnique = true;
#define OS_CFG_SECTION(a_id, a_uSection, a_bDumped, a_szName)                                                          \
    bUnique = bUnique && !abSection[a_uSection];                                                                       \
    abSection[a_uSection] = true;
#define OS_CFG_TAG(a_id, a_uTag, a_bDumped, a_szKey)                                                                   \
    bUnique = bUnique && !abTag[a_uTag];                                                                               \
    abTag[a_uTag] = true;
// List tags are checked against the same table as named tags, so a list tag cannot reuse the
// number of a named tag.
#define OS_CFG_LIST_TAG(a_nn, a_k, a_uTag) OS_CFG_TAG(N##a_nn, a_uTag, 1, nullptr)
#include "os_coscfg_vocab.def"
    return bUnique;
}
// Without this check, a duplicate row would silently overwrite the earlier one's names in
// MakeNames.
static_assert(NumbersUnique(), "a section or tag number has two rows in os_coscfg_vocab.def");

constexpr OsCfgNames s_oscfgnames = MakeNames();

} // namespace

const char *OsCfgSectionDumpName(unsigned a_uSection)
{
    // A number past the table yields null, the same as a section with no name.
    return a_uSection <= OS_CFG_SECTIONS ? s_oscfgnames.m_aszSectionDump[a_uSection] : nullptr;
}

const char *OsCfgTagDumpName(unsigned a_uTag)
{
    return a_uTag <= OS_CFG_TAGS ? s_oscfgnames.m_aszTagDump[a_uTag] : nullptr;
}

const char *OsCfgTagKey(unsigned a_uTag)
{
    return a_uTag <= OS_CFG_TAGS ? s_oscfgnames.m_aszTagKey[a_uTag] : nullptr;
}

// Compares the two strings with ASCII letters folded to lower case; other bytes must match
// exactly. Neither pointer may be null.
bool OsCfgNameEqual(const char *a_sz1, const char *a_sz2)
{
    for (;; ++a_sz1, ++a_sz2)
    {
        unsigned char ch1 = static_cast<unsigned char>(*a_sz1);
        unsigned char ch2 = static_cast<unsigned char>(*a_sz2);
        if (ch1 >= 'A' && ch1 <= 'Z')
            ch1 = static_cast<unsigned char>(ch1 - 'A' + 'a');
        if (ch2 >= 'A' && ch2 <= 'Z')
            ch2 = static_cast<unsigned char>(ch2 - 'A' + 'a');
        if (ch1 != ch2)
            return false;
        // The characters are equal at this point, so both strings end here together.
        if (ch1 == 0)
            return true;
    }
}

unsigned OsCfgFindSection(const char *a_szName)
{
    if (!a_szName)
        return 0;
    for (const OsCfgSectionName &oscfgsectionname : s_aoscfgsectionname)
        if (oscfgsectionname.m_szName && OsCfgNameEqual(a_szName, oscfgsectionname.m_szName))
            return oscfgsectionname.m_uSection;
    return 0;
}

unsigned OsCfgFindTag(const char *a_szKey)
{
    if (!a_szKey)
        return 0;
    // The scan starts at 1 and the lowest matching tag wins; list tags have keys too, so their "N"
    // keys also resolve.
    for (unsigned uTag = 1; uTag <= OS_CFG_TAGS; ++uTag)
        if (s_oscfgnames.m_aszTagKey[uTag] && OsCfgNameEqual(a_szKey, s_oscfgnames.m_aszTagKey[uTag]))
            return uTag;
    return 0;
}
