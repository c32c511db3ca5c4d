// Shared by the POSIX side of the platform interface only.
#ifndef PLAT_POSIX_H
#define PLAT_POSIX_H

#include <string>

// The folder every location the platform provides lies below: VRN_SYSROOT without
// trailing '/', or empty text for the real root.
std::string OsPosixSysRoot();

#endif
