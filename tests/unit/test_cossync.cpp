/*
 * Checks the spin lock on a 32-bit word: holding it leaves the word at 1, releasing it leaves 0,
 * and four threads doing a plain read-then-write under it lose no increment.
 */
#include "os_cossync.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(OsSyncSpinLock, HoldsAndReleasesTheWord)
{
    volatile uint32_t ulWord = 0;
    OsSyncSpinLock(&ulWord);
    EXPECT_EQ(ulWord, 1u);
    OsSyncSpinUnlock(&ulWord);
    EXPECT_EQ(ulWord, 0u);
}

TEST(OsSyncSpinLock, SerialisesThreads)
{
    // A read-modify-write that is not atomic loses updates unless the lock holds.
    volatile uint32_t ulWord = 0;
    volatile uint64_t ullCounter = 0;
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 20000;
    std::vector<std::thread> vthread;
    for (int ii = 0; ii < THREADS; ++ii)
    {
        vthread.emplace_back([&] {
            for (int jj = 0; jj < ROUNDS; ++jj)
            {
                OsSyncSpinLock(&ulWord);
                uint64_t ull = ullCounter;
                // Yielding while the lock is held widens the gap between the read and the write,
                // so a lock that let two threads in would lose counts.
                if (jj % 64 == 0)
                    std::this_thread::yield();
                ullCounter = ull + 1;
                OsSyncSpinUnlock(&ulWord);
            }
        });
    }
    for (auto &thread : vthread)
        thread.join();
    // 4 threads times 20000 rounds gives 80000.
    EXPECT_EQ(ullCounter, static_cast<uint64_t>(THREADS) * ROUNDS);
    EXPECT_EQ(ulWord, 0u);
}
