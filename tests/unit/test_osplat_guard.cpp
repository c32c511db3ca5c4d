// Calls guarded against hardware faults.
#include "osplat_guard.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{

// An address in the first page, which is never mapped; not null, so that the
// undefined-behaviour checker leaves the store to the hardware.
int *volatile s_piNowhere = reinterpret_cast<int *>(static_cast<uintptr_t>(64));

void Fault(void *)
{
    *s_piNowhere = 1;
}

void Count(void *a_pv)
{
    ++*static_cast<int *>(a_pv);
}

// An inner guard that returned leaves the outer one in charge.
void InnerThenFault(void *a_pv)
{
    int *piCount = static_cast<int *>(a_pv);
    EXPECT_TRUE(OsPlatGuardedCall(Count, piCount));
    EXPECT_FALSE(OsPlatGuardedCall(Fault, nullptr));
    ++*piCount;
    Fault(nullptr);
    ++*piCount; // never reached
}

TEST(GuardedCall, ReturnsWhetherTheCallCompleted)
{
    int iCount = 0;
    EXPECT_TRUE(OsPlatGuardedCall(Count, &iCount));
    EXPECT_EQ(iCount, 1);
    EXPECT_FALSE(OsPlatGuardedCall(Fault, nullptr));
    // The guard works again after a fault, and nested guards unwind to the right one.
    EXPECT_FALSE(OsPlatGuardedCall(InnerThenFault, &iCount));
    EXPECT_EQ(iCount, 3);
    EXPECT_FALSE(OsPlatGuardedCall(Fault, nullptr));
}

} // namespace
