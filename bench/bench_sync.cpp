// Wake-up latency: a ping-pong through two events, between two threads against the same
// ping-pong on std::condition_variable, and between two processes against a pair of
// pipes. Wall time per round trip (a wake-up is waiting, not work), the median of
// several rounds that alternate between project and anchor.
#include "os_cossync_event.h"
#include "osplat.h"

#include "bench_util.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Wall time from steady_clock rather than bench::NowNs, because a wake-up is spent waiting, which
// thread CPU time would leave out.
double WallNs()
{
    return std::chrono::duration<double, std::nano>(bench::Clock::now().time_since_epoch()).count();
}

// ns per round trip of a_lTrips calls of a_fnTrip.
template <typename Fn> double TripNs(long a_lTrips, Fn a_fnTrip)
{
    double dStart = WallNs();
    for (long ll = 0; ll < a_lTrips; ++ll)
        a_fnTrip();
    return (WallNs() - dStart) / a_lTrips;
}

// The main thread sets ping and waits on pong, and the other thread does the reverse. Both loop
// a_lTrips times, so the helper thread ends once the last pong is set.
double ThreadsSync(long a_lTrips)
{
    COsSync ossyncPing;
    COsSync ossyncPong;
    ossyncPing.Create(nullptr, nullptr);
    ossyncPong.Create(nullptr, nullptr);
    std::thread thread([&] {
        for (long ll = 0; ll < a_lTrips; ++ll)
        {
            ossyncPing.Wait(OS_SYNC_INFINITE, nullptr, 0);
            ossyncPong.Set();
        }
    });
    double dNs = TripNs(a_lTrips, [&] {
        ossyncPing.Set();
        ossyncPong.Wait(OS_SYNC_INFINITE, nullptr, 0);
    });
    thread.join();
    return dNs;
}

double ThreadsCondition(long a_lTrips)
{
    std::mutex mutex;
    std::condition_variable cv;
    int iTurn = 0; // 1: the other thread's turn
    std::thread thread([&] {
        for (long ll = 0; ll < a_lTrips; ++ll)
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The predicate covers a notify that arrives before this wait begins, and spurious
            // wake-ups as well.
            cv.wait(lock, [&] { return iTurn == 1; });
            iTurn = 0;
            cv.notify_all();
        }
    });
    double dNs = TripNs(a_lTrips, [&] {
        std::unique_lock<std::mutex> lock(mutex);
        // The turn is handed over under the lock before notifying, then this thread waits until
        // the other has set it back to 0.
        iTurn = 1;
        cv.notify_all();
        cv.wait(lock, [&] { return iTurn == 0; });
    });
    thread.join();
    return dNs;
}

double ProcessesSync(long a_lTrips)
{
    // The process id in the names keeps two runs at the same time from opening each other's
    // events.
    std::string strPrefix = "vrnbench" + std::to_string(getpid()) + "_";
    COsSync ossyncPing;
    COsSync ossyncPong;
    // The named events are created before fork, so they already exist when the child opens them by
    // name.
    ossyncPing.Create((strPrefix + "ping").c_str(), nullptr);
    ossyncPong.Create((strPrefix + "pong").c_str(), nullptr);
    pid_t pid = fork();
    if (pid == 0)
    {
        COsSync ossyncChildPing;
        COsSync ossyncChildPong;
        ossyncChildPing.Open((strPrefix + "ping").c_str());
        ossyncChildPong.Open((strPrefix + "pong").c_str());
        for (long ll = 0; ll < a_lTrips; ++ll)
        {
            ossyncChildPing.Wait(OS_SYNC_INFINITE, nullptr, 0);
            ossyncChildPong.Set();
        }
        // _exit ends the child without running destructors or atexit handlers, so the parent's
        // objects it inherited are not torn down in the child.
        _exit(0);
    }
    double dNs = TripNs(a_lTrips, [&] {
        ossyncPing.Set();
        ossyncPong.Wait(OS_SYNC_INFINITE, nullptr, 0);
    });
    int iStatus;
    // Reaps the child after its last pong.
    waitpid(pid, &iStatus, 0);
    return dNs;
}

double ProcessesPipes(long a_lTrips)
{
    // aiPing carries one byte from parent to child and aiPong carries it back, one round trip per
    // call.
    int aiPing[2];
    int aiPong[2];
    if (pipe(aiPing) != 0 || pipe(aiPong) != 0)
        std::exit(1);
    pid_t pid = fork();
    char ch = 0;
    if (pid == 0)
    {
        for (long ll = 0; ll < a_lTrips; ++ll)
        {
            if (read(aiPing[0], &ch, 1) != 1 || write(aiPong[1], &ch, 1) != 1)
                _exit(1);
        }
        _exit(0);
    }
    double dNs = TripNs(a_lTrips, [&] {
        if (write(aiPing[1], &ch, 1) != 1 || read(aiPong[0], &ch, 1) != 1)
            std::exit(1);
    });
    int iStatus;
    waitpid(pid, &iStatus, 0);
    // The parent closes all four ends; the child's copies close when it exits.
    for (int iFd : {aiPing[0], aiPing[1], aiPong[0], aiPong[1]})
        close(iFd);
    return dNs;
}

// Even rounds run the project first and odd rounds the anchor first. The printed figures are the
// medians of each side's per-round nanoseconds per trip.
void Compare(const char *a_szWhat, const char *a_szAnchor, int a_iRounds, long a_lTrips, double (*a_pfnProject)(long),
             double (*a_pfnAnchor)(long))
{
    std::vector<double> vdProject;
    std::vector<double> vdAnchor;
    for (int ii = 0; ii < a_iRounds; ++ii)
    {
        if (ii % 2)
        {
            vdAnchor.push_back(a_pfnAnchor(a_lTrips));
            vdProject.push_back(a_pfnProject(a_lTrips));
        }
        else
        {
            vdProject.push_back(a_pfnProject(a_lTrips));
            vdAnchor.push_back(a_pfnAnchor(a_lTrips));
        }
    }
    bench::Line(a_szWhat, a_szAnchor, bench::Median(vdProject), bench::Median(vdAnchor), "ns/trip");
}

} // namespace

int main(int argc, char **argv)
{
    // Defaults are 7 rounds of 20000 round trips; a zero or negative value, including one
    // atoi/atol cannot read, leads to the usage message.
    int iRounds = argc > 1 ? std::atoi(argv[1]) : 7;
    long lTrips = argc > 2 ? std::atol(argv[2]) : 20000;
    if (iRounds < 1 || lTrips < 1)
    {
        std::fprintf(stderr, "usage: bench_sync [rounds] [round trips per round]\n");
        return 2;
    }
    Compare("event ping-pong, two threads", "condvar", iRounds, lTrips, ThreadsSync, ThreadsCondition);
    Compare("named event ping-pong, two processes", "pipes", iRounds, lTrips, ProcessesSync, ProcessesPipes);
    return 0;
}
