#include "os_costime_timer.h"

#include "vrnlog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <typename Fn> bool Eventually(Fn a_fn, int a_iMs = 10000)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(a_iMs);
    while (!a_fn())
    {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

struct Calls
{
    std::atomic<int> iCalls{0};
    std::atomic<uint32_t> ulThreadId{0};
    std::atomic<int> iSleepMs{0};
    std::atomic<int> iFinished{0};
};

void Count(void *a_pv)
{
    Calls *pcalls = static_cast<Calls *>(a_pv);
    pcalls->ulThreadId = OsThreadGetCurrentId();
    pcalls->iCalls++;
    std::this_thread::sleep_for(std::chrono::milliseconds(pcalls->iSleepMs.load()));
    pcalls->iFinished++;
}

// An address in the first page, never mapped (not null, so the undefined-behaviour
// checker leaves the fault to the hardware).
int *volatile s_piNowhere = reinterpret_cast<int *>(static_cast<uintptr_t>(64));

void Fault(void *)
{
    *s_piNowhere = 1;
}

} // namespace

TEST(COsTime, CallsBackAboutOncePerPeriodOnItsOwnThread)
{
    Calls calls;
    COsTime timer;
    EXPECT_EQ(timer.GetStatus(), OS_THREADSTATUS_ENDED);
    auto start = Clock::now();
    ASSERT_EQ(timer.Start(20, Count, &calls), OS_STS_SUCCESS);
    EXPECT_EQ(timer.GetCallback(), &Count);
    EXPECT_EQ(timer.GetArg(), &calls);
    ASSERT_TRUE(Eventually([&] { return calls.iCalls >= 5; }));
    int iCalls = calls.iCalls;
    auto elapsed = Clock::now() - start;
    // Each call waits out a whole period first (one more allowed for a clock that
    // ticks coarser than the wait).
    EXPECT_LE(iCalls, elapsed / 20ms + 1);
    EXPECT_NE(calls.ulThreadId.load(), OsThreadGetCurrentId());
}

TEST(COsTime, ASecondStartIsRefusedButItsValuesAreTaken)
{
    vrntest::LogCapture log;
    Calls first, second;
    COsTime timer;
    ASSERT_EQ(timer.Start(10, Count, &first), OS_STS_SUCCESS);
    ASSERT_TRUE(Eventually([&] { return first.iCalls >= 1; }));
    EXPECT_EQ(timer.Start(10, Count, &second), OS_STS_FAILURE);
    EXPECT_TRUE(log.Contains("There's already a timer started on this object..."));
    EXPECT_EQ(timer.GetStatus(), OS_THREADSTATUS_ALIVE);
    EXPECT_TRUE(Eventually([&] { return second.iCalls >= 2; }));
}

TEST(COsTime, StopEndsTheThreadAndTheTimerStartsAgain)
{
    Calls calls;
    COsTime timer;
    for (int ii = 0; ii < 2; ++ii)
    {
        // The first round has no callback: the loop runs and calls nothing.
        ASSERT_EQ(timer.Start(5, ii ? Count : nullptr, &calls), OS_STS_SUCCESS);
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(timer.GetStatus(), OS_THREADSTATUS_ALIVE);
        if (ii)
            ASSERT_TRUE(Eventually([&] { return calls.iCalls >= 2; }));
        else
            EXPECT_EQ(calls.iCalls, 0);
        EXPECT_EQ(timer.Stop(), OS_STS_SUCCESS);
        ASSERT_TRUE(Eventually([&] { return timer.GetStatus() == OS_THREADSTATUS_ENDED; }));
        // The loop's end cleared what Start stored.
        EXPECT_EQ(timer.GetCallback(), nullptr);
        EXPECT_EQ(timer.GetArg(), nullptr);
    }
    int iCalls = calls.iCalls;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls.iCalls, iCalls);
}

TEST(COsTime, DestructionWaitsForTheTimerThread)
{
    Calls calls;
    calls.iSleepMs = 200;
    {
        COsTime timer;
        ASSERT_EQ(timer.Start(1, Count, &calls), OS_STS_SUCCESS);
        ASSERT_TRUE(Eventually([&] { return calls.iCalls >= 1; }));
        // Stopped from within neither: destroyed while its callback sleeps.
    }
    EXPECT_EQ(calls.iFinished.load(), calls.iCalls.load());
    EXPECT_TRUE(Eventually([&] { return !OsThreadExists(calls.ulThreadId); }));
}

TEST(COsTime, AFaultInTheCallbackEndsTheTimer)
{
    vrntest::LogCapture log;
    COsTime timer;
    ASSERT_EQ(timer.Start(5, Fault, nullptr), OS_STS_SUCCESS);
    ASSERT_TRUE(Eventually([&] { return timer.GetStatus() == OS_THREADSTATUS_ENDED; }));
    EXPECT_TRUE(log.Contains("Exception in OsTimerProcStart..."));
    // The thread object still says running, so this timer cannot start again.
    EXPECT_EQ(timer.Start(5, nullptr, nullptr), OS_STS_FAILURE);
}
