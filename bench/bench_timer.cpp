// Timer drift: a 10 ms timer over 10 s. The period runs from the end of one callback to
// the next, so each period adds the wake-up latency; this shows how far the n-th
// callback lags n x period, and the worst single period. Wall time (a drift is wall time).
#include "os_costime_timer.h"

#include "bench_util.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{

struct Record
{
    std::vector<double> vdMs;
    bench::Clock::time_point start;
    std::atomic<bool> bFull{false};
};

void OnTick(void *a_pv)
{
    Record *precord = static_cast<Record *>(a_pv);
    if (precord->vdMs.size() == precord->vdMs.capacity())
    {
        precord->bFull = true;
        return;
    }
    std::chrono::duration<double, std::milli> ms = bench::Clock::now() - precord->start;
    precord->vdMs.push_back(ms.count());
}

} // namespace

int main(int argc, char **argv)
{
    int iPeriodMs = 10;
    int iSeconds = argc > 1 ? atoi(argv[1]) : 10;
    size_t sizetTicks = static_cast<size_t>(iSeconds) * 1000 / iPeriodMs;
    Record record;
    record.vdMs.reserve(sizetTicks);
    COsTime timer;
    record.start = bench::Clock::now();
    timer.Start(iPeriodMs, OnTick, &record);
    while (!record.bFull)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    timer.Stop();
    while (timer.GetStatus() == OS_THREADSTATUS_ALIVE)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    double dWorst = 0;
    for (size_t ii = 1; ii < record.vdMs.size(); ++ii)
        dWorst = std::max(dWorst, record.vdMs[ii] - record.vdMs[ii - 1]);
    double dLast = record.vdMs.back();
    double dLag = dLast - static_cast<double>(sizetTicks) * iPeriodMs;
    printf("timer %d ms x %zu: callback %zu at %.1f ms, lag %.1f ms (%.3f ms per period), worst period %.2f ms\n",
           iPeriodMs, sizetTicks, sizetTicks, dLast, dLag, dLag / static_cast<double>(sizetTicks), dWorst);
    return 0;
}
