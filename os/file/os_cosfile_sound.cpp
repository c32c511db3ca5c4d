// The file object's sounds: played asynchronously, through the player the
// configuration names where the platform needs one.
#include "os_cosfile.h"

#include "os_cosfile_impl.h"
#include "osplat.h"

static const char s_szOsSource[] = ".\\os_cosfile.cpp";

EOSSTS COsFile::PlaySoundFile(const char *a_szSoundName)
{
    // The record is only checked for presence; no open file is needed to play a sound.
    if (!m_posfileimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posfileimpl is null...");
        return OS_STS_FAILURE;
    }
    if (!a_szSoundName)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szSoundName is NULL...");
        return OS_STS_BADARG;
    }
    const char *szPlayer = OsCfgHookGet(OS_CFGVALUE_SOUNDPLAYER);
    switch (OsPlatSoundPlay(a_szSoundName, szPlayer))
    {
    // Success means the player started; the call does not wait for the sound to end.
    case OS_PLATSOUND_STARTED:
        return OS_STS_SUCCESS;
    case OS_PLATSOUND_NOLIBRARY:
        OS_REPORT(OS_LOG_ERROR, "LoadLibrary failed...<%d>", static_cast<int>(OsPlatGetLastError()));
        return OS_STS_FAILURE;
    // A missing entry point fails without a report of its own.
    case OS_PLATSOUND_NOENTRY:
        return OS_STS_FAILURE;
    case OS_PLATSOUND_NOPLAYER:
        OS_REPORT(OS_LOG_ERROR, "No sound player installed...<%s>", szPlayer);
        return OS_STS_FAILURE;
    // A player that would not start, and any result not listed, falls through to the report below
    // with the platform's last error.
    case OS_PLATSOUND_NOSTART:
        break;
    }
    OS_REPORT(OS_LOG_ERROR, "Cannot start the sound player...<%d>", static_cast<int>(OsPlatGetLastError()));
    return OS_STS_FAILURE;
}
