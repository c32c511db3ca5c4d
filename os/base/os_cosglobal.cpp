// The process-wide service pointers.
#include "os_cosglobal.h"

COsLog *g_poslog = nullptr;
COsMem *g_posmem = nullptr;
COsCfg *g_poscfg = nullptr;
COsLocale *g_poslocale = nullptr;
