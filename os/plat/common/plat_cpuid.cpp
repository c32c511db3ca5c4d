// The processor's CPUID instruction: the compiler's, the same on every platform.
#include "osplat_sys.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

bool OsPlatSysCpuid(uint32_t a_ulLeaf, uint32_t a_aulRegs[4])
{
#if defined(__i386__) || defined(__x86_64__)
    unsigned int uiA = 0, uiB = 0, uiC = 0, uiD = 0;
    __cpuid_count(a_ulLeaf, 0, uiA, uiB, uiC, uiD);
    a_aulRegs[0] = uiA;
    a_aulRegs[1] = uiB;
    a_aulRegs[2] = uiC;
    a_aulRegs[3] = uiD;
    return true;
#else
    (void)a_ulLeaf;
    a_aulRegs[0] = a_aulRegs[1] = a_aulRegs[2] = a_aulRegs[3] = 0;
    return false;
#endif
}
