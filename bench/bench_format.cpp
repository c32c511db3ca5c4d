// SStrPrintf against the C library's snprintf on eight formats of the kind the log
// and the layer's reports use.
#include "os_cosstring.h"

#include "bench_util.h"

#include <cstdio>

namespace
{

char s_szOut[512];
// Volatile, so the summed lengths are really stored and the formatting calls cannot be dropped as
// unused.
volatile int s_iSink;
int s_iVary = 0;

template <typename Fn> void Mix(Fn a_fn)
{
    // s_iVary changes on every Mix, so the arguments differ from call to call; v stays within 0 to
    // 65535.
    int v = ++s_iVary & 0xffff;
    void *pv = &s_iVary;
    s_iSink += a_fn("%05.5d %02.2d%02.2d%02.2d%03.3d %-24.24s %5d %5d T%04d S%d ", v, 13, 45, 59, 123,
                    ".\\os_coscfg_dirs.cpp", 1652, 0, 34567, 1);
    s_iSink += a_fn("mem>>> %c+   AD:%p   SZ:%-9d  AC:%-6d  FC:%-6d  CC:%-6d  CB:%-9d  PB:%-9d", 'g', pv, 164 + v, v,
                    v - 1, 1, 164, 4096 + v);
    s_iSink += a_fn("worker %d line %05d", v & 3, v);
    s_iSink += a_fn("SStrCpy failed...<%s>", "C:\\ProgramData\\vrn_norvo\\homeprep\\homeprep");
    s_iSink += a_fn("%s\\%s", "C:\\ProgramData\\vrn_norvo", "common");
    s_iSink += a_fn("XML abort...can't find '=' in property. pos=<%d>", v * 37);
    s_iSink += a_fn("log.%04d%02d%02d%02d%02d%02d%03d", 2026, 12, 16, 12, 37, 47, v % 1000);
    s_iSink += a_fn("HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\%d\\~MHz %-12s=%u", v & 31, "speed",
                    static_cast<unsigned>(v) * 1000u);
}

} // namespace

int main(int argc, char **argv)
{
    int iRounds = argc > 1 ? atoi(argv[1]) : 7;
    double dProject = 0, dAnchor = 0;
    // Each timed call is one Mix, that is eight formats, so the figures are nanoseconds per eight
    // formats; 200000 Mix calls per round make 1.6 million formats. Both lambdas pass the same
    // arguments into the same 512-byte buffer.
    bench::Pair(
        iRounds, 200000,
        [] { Mix([](const char *f, auto... a) { return SStrPrintf(s_szOut, sizeof(s_szOut), f, a...); }); },
        [] { Mix([](const char *f, auto... a) { return snprintf(s_szOut, sizeof(s_szOut), f, a...); }); }, &dProject,
        &dAnchor);
    bench::Line("SStrPrintf, mix of 8 log formats", "snprintf", dProject, dAnchor);
    return 0;
}
