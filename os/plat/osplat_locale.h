// Platform interface: locale.
#ifndef OSPLAT_LOCALE_H
#define OSPLAT_LOCALE_H

#include "os_cosglobal.h"

#endif
