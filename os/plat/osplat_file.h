// Platform interface: file.
#ifndef OSPLAT_FILE_H
#define OSPLAT_FILE_H

#include "os_cosglobal.h"

#endif
