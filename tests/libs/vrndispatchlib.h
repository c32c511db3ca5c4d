// The callback library of the dispatch tests: each callback reports to the trace that
// the test hands over as the run's user pointer, and returns what the trace says.
#ifndef VRNDISPATCHLIB_H
#define VRNDISPATCHLIB_H

#include "os_cosxml.h"

struct VrnDispatchTrace
{
    // a_szCallback is the callback's name, a_pvSelf its own address.
    EOSSTS (*pfnRecord)(VrnDispatchTrace *a_ptrace, const char *a_szCallback, void *a_pvSelf,
                        OsXmlCallback *a_posxmlcallback);
};

#endif
