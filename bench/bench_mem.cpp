// A tracked allocation and free (OsMemAlloc/OsMemFree, the global-heap method homeprep
// uses) against malloc/free, with 10 and 1,000 other blocks live; and what the fault
// guard around each release costs on its own.
#include "os_cosmem.h"
#include "osplat.h"

#include "bench_util.h"

#include <cstdlib>
#include <vector>

static const char s_szOsSource[] = ".\\bench_mem.cpp";

namespace
{

// Volatile, so each pointer is really stored and the allocate-and-free pair is not optimised away.
void *volatile s_pvSink;

void Nothing(void *) {}

} // namespace

int main(int argc, char **argv)
{
    int iRounds = argc > 1 ? atoi(argv[1]) : 7;
    COsMem osmem(OS_MEMTYPE_GLOBALALLOC, 1);
    for (int iLive : {10, 1000})
    {
        std::vector<void *> vpvTracked, vpvPlain;
        // iLive tracked and iLive plain blocks of 64 bytes stay allocated throughout the timing,
        // so each side works with that many other blocks live. They are freed after the line is
        // printed.
        for (int ii = 0; ii < iLive; ++ii)
        {
            vpvTracked.push_back(OsMemAlloc(64, OS_MEM_TRACE));
            vpvPlain.push_back(malloc(64));
        }
        double dProject = 0, dAnchor = 0;
        bench::Pair(
            iRounds, 1000000,
            [] {
                // Allocation and release come in one pair, with the same 64-byte size and the same
                // OS_MEM_TRACE flag.
                void *pv = OsMemAlloc(64, OS_MEM_TRACE);
                s_pvSink = pv;
                OsMemFree(pv, OS_MEM_TRACE);
            },
            [] {
                void *pv = malloc(64);
                s_pvSink = pv;
                free(pv);
            },
            &dProject, &dAnchor);
        char szWhat[64];
        snprintf(szWhat, sizeof(szWhat), "alloc/free pair, %d live blocks", iLive);
        bench::Line(szWhat, "malloc", dProject, dAnchor);
        for (void *pv : vpvTracked)
            OsMemFree(pv, OS_MEM_TRACE);
        for (void *pv : vpvPlain)
            free(pv);
    }
    // Nothing has an empty body, so this figure is the cost of OsPlatGuardedCall alone, the median
    // over iRounds rounds of a million calls.
    double dGuard = bench::NsPerCall(iRounds, 1000000, [] { OsPlatGuardedCall(Nothing, nullptr); });
    std::printf("%-44s %12.1f ns per Free (included in the pairs above)\n", "fault guard around an empty call", dGuard);
    return 0;
}
