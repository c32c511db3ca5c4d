// Platform interface: env.
#ifndef OSPLAT_ENV_H
#define OSPLAT_ENV_H

#include "os_cosglobal.h"

#endif
