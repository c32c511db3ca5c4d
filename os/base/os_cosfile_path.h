// Path text helpers: separators, joining and splitting, in the layer's form. Pure
// text work, shared by every layer that builds a path. They report nothing themselves
// (the bounded copies below them report a cut), and a separator search never takes
// the trail byte of a double-byte character for one.
#ifndef OS_COSFILE_PATH_H
#define OS_COSFILE_PATH_H

#include "os_cosglobal.h"

// Turns every run of '/' and '\' into one a_chSeparator, in place; returns the path
// (null for null).
char *OsFileFixSlashes(char *a_szPath, char a_chSeparator);
// Appends '\' and the name (bounded, cut at a_sizetPath - 1), then normalises to '\'.
void OsFileAppendPath(char *a_szPath, size_t a_sizetPath, const char *a_szName);
// Normalises to '\' in place and finds the last '\': *a_psizetDirectory gets its
// offset and *a_pszName the text after it; without one, 0 and the whole path. Both
// outputs are optional; a null path sets neither.
void OsFileSplitPath(char *a_szPath, size_t *a_psizetDirectory, char **a_pszName);
// Bounded copy (cut at a_sizetDest - 1), then normalised to '\'.
void OsFileCopyPath(char *a_szDest, size_t a_sizetDest, const char *a_szSrc);
// Normalises to '\' and removes one trailing '\'; returns the length measured before
// the removal (0 for an empty or null path).
size_t OsFileStripSlash(char *a_szPath);

#endif
