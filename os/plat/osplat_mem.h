// Platform interface: mem.
#ifndef OSPLAT_MEM_H
#define OSPLAT_MEM_H

#include "os_cosglobal.h"

#endif
