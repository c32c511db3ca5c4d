// Log lines per second, with 1 and 4 threads, against a plain loop that opens,
// appends one line and closes the same file for each line. Several rounds in one run,
// alternating which goes first; prints each round and the median ratio (log time /
// loop time) per thread count.
#include "os_coslog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// Each of a_iThreads threads calls a_fn(t, i) for i from 0 to a_iLines-1, and the result is the
// total number of calls divided by the elapsed wall time. For example, 4 threads × 20000 lines
// finishing in 2 s gives 40000 lines per second.
template <typename Fn> double LinesPerSecond(int a_iThreads, int a_iLines, Fn a_fn)
{
    std::atomic<int> iReady{0};
    std::vector<std::thread> vthreads;
    Clock::time_point start;
    for (int t = 0; t < a_iThreads; ++t)
        vthreads.emplace_back([&, t] {
            // Each thread counts itself in, then spins until every thread has arrived, so all of
            // them start writing together instead of the first one running alone.
            iReady.fetch_add(1);
            while (iReady.load() < a_iThreads)
                std::this_thread::yield();
            for (int i = 0; i < a_iLines; ++i)
                a_fn(t, i);
        });
    // The clock starts once every thread has been launched and stops after the last join.
    start = Clock::now();
    for (std::thread &thread : vthreads)
        thread.join();
    double dSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    return a_iThreads * a_iLines / dSeconds;
}

// Takes the vector by value, so sorting leaves the caller's copy as it was. With an even count it
// averages the middle two: {4,1,3,2} → 1,2,3,4 → 2.5.
double Median(std::vector<double> a_vd)
{
    std::sort(a_vd.begin(), a_vd.end());
    size_t n = a_vd.size();
    return n % 2 ? a_vd[n / 2] : (a_vd[n / 2 - 1] + a_vd[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    // atoi gives 0 for a word that is not a number, so such input falls to the usage message and
    // exit status 2, as does a zero or negative count.
    int iLines = argc > 1 ? std::atoi(argv[1]) : 20000;
    int iRounds = argc > 2 ? std::atoi(argv[2]) : 7;
    if (iLines < 1 || iRounds < 1)
    {
        std::fprintf(stderr, "usage: bench_coslog [lines per thread] [rounds]\n");
        return 2;
    }
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "vrn-bench-coslog";
    // Succeeds when the folder already exists; remove_all at the end removes it together with both
    // files.
    std::filesystem::create_directories(dir);
    std::filesystem::path pathLog = dir / "log.txt";
    std::filesystem::path pathPlain = dir / "plain.txt";
    std::string strLog = pathLog.string();
    // Every '/' becomes '\\' in the path handed to COsLog, while pathLog keeps its slashes for the
    // std::filesystem calls.
    for (char &ch : strLog)
        if (ch == '/')
            ch = '\\';

    COsLog oslog("bench", strLog.c_str(), 0, nullptr);
    // The global points at this stack object only while it lives; it is cleared before oslog goes
    // out of scope.
    g_poslog = &oslog;
    // A line in the log's own form, so both write the same number of bytes.
    const char szPlain[] = "00012 000000042 os_cosfile                1652     0 T3456 S9 worker 1 line 12345\r\n";

    std::printf("%-6s %-8s %14s %14s %8s\n", "round", "threads", "log lines/s", "plain lines/s", "ratio");
    for (int iThreads : {1, 4})
    {
        std::vector<double> vdRatio;
        for (int r = 0; r < iRounds; ++r)
        {
            double dPlain = 0;
            double dLog = 0;
            for (int i = 0; i < 2; ++i)
            {
                // This alternates which side runs first. In round 0 (even), plain runs when i is 0
                // and the log when i is 1; in round 1 the log runs first.
                if ((i == 0) == (r % 2 == 0))
                {
                    // Appending would otherwise grow the file across rounds.
                    std::filesystem::remove(pathPlain);
                    dPlain = LinesPerSecond(iThreads, iLines, [&](int, int) {
                        // Each line opens the file, appends and closes it again when out leaves
                        // scope; with 4 threads, all of them append to the same file.
                        std::ofstream out(pathPlain, std::ios::binary | std::ios::app);
                        out.write(szPlain, sizeof(szPlain) - 1);
                    });
                }
                else
                    dLog = LinesPerSecond(iThreads, iLines, [&](int t, int j) {
                        oslog.Printf(".\\os_cosfile.cpp", 1652, 1, "worker %d line %05d", t, j);
                    });
            }
            // The ratio of lines per second, inverted, is a ratio of times: 50000 plain against
            // 25000 log lines/s gives 2.00, meaning the log takes twice as long.
            vdRatio.push_back(dPlain / dLog);
            std::printf("%-6d %-8d %14.0f %14.0f %8.2f\n", r, iThreads, dLog, dPlain, dPlain / dLog);
        }
        std::printf("log lines, %d thread%s, %d rounds: median ratio %.2f (log time / plain loop time)\n", iThreads,
                    iThreads == 1 ? "" : "s", iRounds, Median(vdRatio));
    }
    g_poslog = nullptr;
    std::filesystem::remove_all(dir);
    return 0;
}
