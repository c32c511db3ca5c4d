// Shared timing helpers of the benchmarks: CPU time, the median of several rounds, and
// one printed line per figure with its ratio.
#ifndef BENCH_UTIL_H
#define BENCH_UTIL_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace bench
{

using Clock = std::chrono::steady_clock;

// The calling thread's CPU time: on a shared machine, time spent waiting for a
// processor would otherwise swamp the figures. Page faults count (the kernel charges
// them to the thread).
inline double NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e9 + ts.tv_nsec;
}

inline double Median(std::vector<double> a_v)
{
    std::sort(a_v.begin(), a_v.end());
    size_t n = a_v.size();
    return n % 2 ? a_v[n / 2] : (a_v[n / 2 - 1] + a_v[n / 2]) / 2;
}

// Nanoseconds per call of a_fn, the median of a_iRounds rounds of a_iCalls calls each.
template <typename Fn> double NsPerCall(int a_iRounds, long a_lCalls, Fn a_fn)
{
    std::vector<double> v;
    for (int r = 0; r < a_iRounds; ++r)
    {
        double dStart = NowNs();
        for (long i = 0; i < a_lCalls; ++i)
            a_fn();
        v.push_back((NowNs() - dStart) / a_lCalls);
    }
    return Median(v);
}

// Rounds alternate between the two so that a busy machine hurts both alike.
template <typename FnA, typename FnB>
void Pair(int a_iRounds, long a_lCalls, FnA a_fnProject, FnB a_fnAnchor, double *a_pdProject, double *a_pdAnchor)
{
    std::vector<double> vA, vB;
    for (int r = 0; r < a_iRounds; ++r)
    {
        vA.push_back(NsPerCall(1, a_lCalls, a_fnProject));
        vB.push_back(NsPerCall(1, a_lCalls, a_fnAnchor));
    }
    *a_pdProject = Median(vA);
    *a_pdAnchor = Median(vB);
}

inline void Line(const char *a_szWhat, const char *a_szAnchor, double a_dProject, double a_dAnchor,
                 const char *a_szUnit = "ns")
{
    std::printf("%-44s project %12.1f %s  %-10s %12.1f %s  ratio %6.2fx\n", a_szWhat, a_dProject, a_szUnit, a_szAnchor,
                a_dAnchor, a_szUnit, a_dProject / a_dAnchor);
    std::fflush(stdout);
}

} // namespace bench

#endif
