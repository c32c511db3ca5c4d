// The record behind COsThread. The owner and the worker share it without a lock: the
// words they both touch are atomic, the request word is the hand-over point. The
// handles are opened and closed by the owner only (Start, Stop, destruction), so the
// worker never closes one the owner is using.
#ifndef OS_COSTHREAD_IMPL_H
#define OS_COSTHREAD_IMPL_H

#include "os_costhread.h"

#include <atomic>

struct COsThreadImpl
{
    struct
    {
        std::atomic<void *> m_pvUserData{nullptr};
        OSTHREADPROC m_pfnProc = nullptr;
        std::atomic<int32_t> m_lState{OS_THREADSTATE_STOPPED};
        std::atomic<int32_t> m_lRequest{OS_THREADREQUEST_NONE};
        std::atomic<int32_t> m_lUserValue{0};
        char m_szName[OS_MAX_PATH] = {};
        OSPLATTHREAD m_hThread = nullptr;
        std::atomic<uint32_t> m_lThreadId{0};
        OSPLATTHREADEVENT m_hEvent = nullptr;
        OSPLATPROCESS m_hProcess = nullptr;
    } pod;
};

#endif
