// Platform interface: sys.
#ifndef OSPLAT_SYS_H
#define OSPLAT_SYS_H

#include "os_cosglobal.h"

#endif
