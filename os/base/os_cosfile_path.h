// Path text helpers: separators, joining and splitting, in the layer's form. Pure
// text work, shared by every layer that builds a path.
#ifndef OS_COSFILE_PATH_H
#define OS_COSFILE_PATH_H

#include "os_cosglobal.h"

char *OsFileFixSlashes(char *a_szPath, char a_chSeparator);
void OsFileAppendPath(char *a_szPath, size_t a_sizetPath, const char *a_szName);
void OsFileSplitPath(char *a_szPath, size_t *a_psizetDirectory, char **a_pszName);
void OsFileCopyPath(char *a_szDest, size_t a_sizetDest, const char *a_szSrc);
size_t OsFileStripSlash(char *a_szPath);

#endif
