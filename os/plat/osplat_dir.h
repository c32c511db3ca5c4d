// Platform interface: dir.
#ifndef OSPLAT_DIR_H
#define OSPLAT_DIR_H

#include "os_cosglobal.h"

#endif
