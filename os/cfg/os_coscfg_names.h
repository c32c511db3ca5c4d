// The configuration's vocabulary: section and tag identifiers, the names the dump
// prints and the names the constants file uses.
#ifndef OS_COSCFG_NAMES_H
#define OS_COSCFG_NAMES_H

#include "os_coscfg.h"

// Sections and tags by name, made from os_coscfg_vocab.def. Tags 217-267 are the
// list entries N0-N50 of sections 6-10, tag 217 + k for entry k.
enum EOSCFGSECTION : unsigned
{
#define OS_CFG_SECTION(a_id, a_uSection, a_bDumped, a_szName) OS_CFGSECTION_##a_id = a_uSection,
#include "os_coscfg_vocab.def"
};

enum EOSCFGTAG : unsigned
{
#define OS_CFG_TAG(a_id, a_uTag, a_bDumped, a_szKey) OS_CFGTAG_##a_id = a_uTag,
#define OS_CFG_LIST_TAG(a_nn, a_k, a_uTag) OS_CFGTAG_N##a_nn = a_uTag,
#include "os_coscfg_vocab.def"
};

constexpr unsigned OS_CFGTAG_LIST_FIRST = OS_CFGTAG_N00;
constexpr unsigned OS_CFGTAG_LIST_LAST = OS_CFGTAG_N50;

// Dump names; null when the dump prints the number instead (and for a number past the
// table). A tag's dump name does not depend on its section: section 1, the model
// sections and the list sections use disjoint tag ranges.
const char *OsCfgSectionDumpName(unsigned a_uSection);
const char *OsCfgTagDumpName(unsigned a_uTag);

// Constants-file key of a tag ("N0"-"N50" for the list entries); null when the file
// cannot set it or the number is past the table.
const char *OsCfgTagKey(unsigned a_uTag);

// Lookups by constants-file name (a section may have several), ignoring case and
// comparing whole texts; 0 when the name is unknown or null.
unsigned OsCfgFindSection(const char *a_szName);
unsigned OsCfgFindTag(const char *a_szKey);

// True when the texts are equal but for ASCII case, independent of the locale; neither
// may be null.
bool OsCfgNameEqual(const char *a_sz1, const char *a_sz2);

#endif
