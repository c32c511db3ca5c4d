// Files and directories: the file object, path text helpers, directory operations,
// access rights and byte-range locks.
#ifndef OS_COSFILE_H
#define OS_COSFILE_H

#include "os_cosglobal.h"

// ---- Path text helpers (os_cosfile_path.cpp) ----
char *OsFileFixSlashes(char *a_szPath, char a_chSeparator);
void OsFileAppendPath(char *a_szPath, size_t a_sizetPath, const char *a_szName);
void OsFileSplitPath(char *a_szPath, size_t *a_psizetDirectory, char **a_pszName);
void OsFileCopyPath(char *a_szDest, size_t a_sizetDest, const char *a_szSrc);
size_t OsFileStripSlash(char *a_szPath);

// ---- File object (os_cosfile.cpp) ----

// ---- Path and directory operations (os_cosfile_dir.cpp) ----

// ---- Access rights (os_cosfile_access.cpp) ----

#endif
