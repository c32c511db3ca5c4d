// The periodic timer.
#include "os_costime_timer.h"
#include "os_costime_timer_impl.h"

#include "osplat.h"

#include <new>

static const char s_szOsSource[] = ".\\os_costime.cpp";

// Allocated with nothrow new, so a failed allocation leaves m_postimeimpl null instead of
// throwing; every method checks for that, and Start then fails.
COsTime::COsTime() : m_postimeimpl(new (std::nothrow) COsTimeImpl())
{
    if (!m_postimeimpl)
        return;
    OS_TRACE("mem>>> addr:%p  size:%7d  new %s", static_cast<void *>(m_postimeimpl),
             static_cast<int>(sizeof(COsTimeImpl)), "COsTimeImpl");
}

COsTime::~COsTime()
{
    // The thread object's destruction stops the timer and waits for it.
    delete m_postimeimpl;
    m_postimeimpl = nullptr;
}

EOSSTS COsTime::Start(int32_t a_lInterval, OSTIMERPROC a_pfnCallback, void *a_pvArg)
{
    COsTimeImpl *p = m_postimeimpl;
    if (!p)
    {
        OS_REPORT(OS_LOG_FAULT, "m_postimeimpl is null...");
        return OS_STS_FAILURE;
    }
    // Taken also when the timer runs already: the loop uses them from its next wait on.
    p->m_lInterval.store(a_lInterval);
    p->m_pfnCallback.store(a_pfnCallback);
    p->m_pvArg.store(a_pvArg);
    // Only a thread in the stopped state may be started again; any other state refuses the new
    // start, though the new values above are already stored.
    if (p->m_osthread.GetState() != OS_THREADSTATE_STOPPED)
    {
        OS_REPORT(OS_LOG_ERROR, "There's already a timer started on this object...");
        return OS_STS_FAILURE;
    }
    // A timer whose thread could not start is not reported as running.
    return p->m_osthread.Start("Timer", OsTimerProcStart, this);
}

EOSSTS COsTime::Stop()
{
    if (m_postimeimpl)
        m_postimeimpl->m_osthread.SetRequest(OS_THREADREQUEST_STOP, 1);
    return OS_STS_SUCCESS;
}

OSTIMERPROC COsTime::GetCallback()
{
    return m_postimeimpl ? m_postimeimpl->m_pfnCallback.load() : nullptr;
}

void *COsTime::GetArg()
{
    return m_postimeimpl ? m_postimeimpl->m_pvArg.load() : nullptr;
}

int32_t COsTime::GetStatus()
{
    // Without a record the timer counts as ended.
    return m_postimeimpl ? m_postimeimpl->m_osthread.GetStatus() : OS_THREADSTATUS_ENDED;
}

void COsTimeImpl::Run()
{
    OS_TRACE("OsTimerProcStart started...");
    for (;;)
    {
        // Checked before waiting so a stop posted between two periods ends the loop without one
        // more full wait.
        if (m_osthread.TakeRequest() != OS_THREADREQUEST_NONE)
        {
            OS_TRACE("OsTimerProcStart exiting...");
            break;
        }
        EOSSTS eossts = m_osthread.Wait(m_lInterval.load());
        // Checked again once the wait ends so a stop that came during it wins over a timeout, and
        // no callback runs after it.
        if (m_osthread.TakeRequest() != OS_THREADREQUEST_NONE)
        {
            OS_TRACE("OsTimerProcStart exiting...");
            break;
        }
        // A timeout means a whole period passed with nothing signalled; any other result of the
        // wait ends the loop below.
        if (eossts == OS_STS_TIMEOUT)
        {
            OS_TRACE("OsTimerProcStart running callback...");
            // A null callback skips the call but keeps the timer ticking.
            if (OSTIMERPROC pfnCallback = m_pfnCallback.load())
                pfnCallback(m_pvArg.load());
            continue;
        }
        if (eossts == OS_STS_SUCCESS)
            OS_TRACE("OsTimerProcStart exiting...");
        else if (eossts == OS_STS_FAILURE)
            OS_REPORT(OS_LOG_ERROR, "OsTimerProcStart failed...");
        else
            OS_REPORT(OS_LOG_ERROR, "OsTimerProcStart unknown error...%d", static_cast<int>(eossts));
        break;
    }
    // Cleared before Exit so GetCallback and GetArg return null once the loop has ended.
    m_lInterval.store(0);
    m_pvArg.store(nullptr);
    m_pfnCallback.store(nullptr);
    m_osthread.Exit();
}

namespace
{

// Adapter in the plain function form handed to OsPlatGuardedCall; it turns the untyped pointer
// back into the record.
void RunGuarded(void *a_pv)
{
    static_cast<COsTimeImpl *>(a_pv)->Run();
}

} // namespace

uint32_t OsTimerProcStart(COsThread *a_pvArg)
{
    OS_TRACE("OsTimerProcStart started...");
    if (!a_pvArg)
    {
        OS_REPORT(OS_LOG_ERROR, "a_pvArg is NULL...");
        return 0;
    }
    // The user data is the COsTime that Start passed; without it or its record the thread ends at
    // once with 0.
    COsTime *postime = static_cast<COsTime *>(a_pvArg->GetUserData());
    if (!postime || !postime->m_postimeimpl)
    {
        OS_REPORT(OS_LOG_ERROR, "a_pvArg is NULL...");
        return 0;
    }
    // A fault anywhere in the loop, the callback included, ends the thread here; the
    // thread object keeps its running state.
    if (!OsPlatGuardedCall(RunGuarded, postime->m_postimeimpl))
        OS_REPORT(OS_LOG_ERROR, "Exception in OsTimerProcStart...");
    return 0;
}
