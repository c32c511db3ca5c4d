// The platform interface: everything the services need from the operating system,
// in the layer's own vocabulary. One implementation per platform lives in
// plat/posix and plat/win32; services include this header and no system header.
#ifndef OSPLAT_H
#define OSPLAT_H

#include "osplat_types.h"

#include "osplat_base.h"    // clocks, sleep, atomics, thread ids, last error, stderr
#include "osplat_env.h"     // environment, module names, profile files, registry
#include "osplat_log.h"     // the log's own append-only file calls
#include "osplat_file.h"    // file handles, byte-range locks, file times
#include "osplat_dir.h"     // directory search, create, delete, attributes, links
#include "osplat_mem.h"     // heaps and pages
#include "osplat_sys.h"     // version, processors, memory status
#include "osplat_locale.h"  // user language, code-page conversions
#include "osplat_access.h"  // access for all users
#include "osplat_shell.h"   // shell folders, system and Windows directories
#include "osplat_resource.h" // module resources
#include "osplat_guard.h"   // calls guarded against hardware faults
#include "osplat_library.h" // libraries, print spooler, sounds

#endif
