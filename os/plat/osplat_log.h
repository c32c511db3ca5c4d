// Platform interface: log.
#ifndef OSPLAT_LOG_H
#define OSPLAT_LOG_H

#include "os_cosglobal.h"

#endif
