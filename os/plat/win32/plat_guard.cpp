// Guarded calls on Win32: a vectored handler jumps back to the innermost guard of the
// faulting thread (mingw g++ has no __try).
#include "osplat_guard.h"

#include <mutex>
#include <windows.h>

namespace
{

// Makes the vectored handler install once per process, on the first guarded call from any thread.
std::once_flag s_onceInstall;
// This thread's innermost guard buffer, or null when the thread is not inside a guarded call.
// OnException reads it to decide whether to jump.
thread_local void **t_pjmpbuf = nullptr;

// Only hardware faults count. Other exception codes, such as software-raised ones, go on to the
// next handler.
bool IsFault(DWORD a_dwCode)
{
    switch (a_dwCode)
    {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
        return true;
    default:
        return false;
    }
}

// Registered first in the chain, so it sees a fault before other handlers do. It jumps only when
// the faulting thread is inside a guard; otherwise the search goes on as usual.
LONG CALLBACK OnException(EXCEPTION_POINTERS *a_pexceptionpointers)
{
    if (t_pjmpbuf && IsFault(a_pexceptionpointers->ExceptionRecord->ExceptionCode))
        __builtin_longjmp(t_pjmpbuf, 1);
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

bool OsPlatGuardedCall(void (*a_pfn)(void *), void *a_pvContext)
{
    std::call_once(s_onceInstall, [] { AddVectoredExceptionHandler(1, OnException); });
    // __builtin_setjmp needs a buffer of five words.
    void *apvJmpbuf[5];
    // volatile keeps the saved outer buffer readable after the longjmp returns control into this
    // frame.
    void **volatile pjmpbufOuter = t_pjmpbuf;
    if (__builtin_setjmp(apvJmpbuf) != 0)
    {
        // After a fault, restores the outer guard so that a nested guarded call hands later faults
        // to its enclosing call.
        t_pjmpbuf = pjmpbufOuter;
        return false;
    }
    // Set only after setjmp has filled the buffer, so a fault cannot jump to an empty buffer.
    t_pjmpbuf = apvJmpbuf;
    a_pfn(a_pvContext);
    t_pjmpbuf = pjmpbufOuter;
    return true;
}
