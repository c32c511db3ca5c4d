#include "vrnalloc.h"

#include "os_cosmem.h"

#include <atomic>
#include <new>

namespace
{
std::atomic<bool> s_bFailNothrowNew{false};
} // namespace

namespace vrntest
{

void SetFailNothrowNew(bool a_bFail)
{
    s_bFailNothrowNew.store(a_bFail);
    OsMemTestFailZeroedRecords(a_bFail);
}

} // namespace vrntest

// Replaces the library's version in every program that makes allocations fail.
void *operator new(std::size_t a_sizet, const std::nothrow_t &) noexcept
{
    if (s_bFailNothrowNew.load())
        return nullptr;
    try
    {
        return ::operator new(a_sizet);
    }
    catch (...)
    {
        return nullptr;
    }
}
