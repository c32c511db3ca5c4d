// Platform interface: base.
#ifndef OSPLAT_BASE_H
#define OSPLAT_BASE_H

#include "os_cosglobal.h"

#endif
