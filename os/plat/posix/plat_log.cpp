// The log's own file calls on POSIX.
#include "osplat_log.h"
#include "osplat_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

OSPLATLOGFILE OsPlatLogOpen(const char *a_szPath)
{
    char szPath[PATH_MAX];
    if (!a_szPath || !*a_szPath || OsPlatToNativePath(a_szPath, szPath, sizeof(szPath)) != OS_STS_SUCCESS)
        return OSPLATLOG_NOFILE;
    // Appending mode: every write lands at the end, also with other processes writing.
    int fd = open(szPath, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return OSPLATLOG_NOFILE;
    return fd;
}

void OsPlatLogTruncate(OSPLATLOGFILE a_hfile)
{
    if (a_hfile == OSPLATLOG_NOFILE)
        return;
    lseek(static_cast<int>(a_hfile), 0, SEEK_SET);
    if (ftruncate(static_cast<int>(a_hfile), 0) != 0)
        return;
}

void OsPlatLogSeekEnd(OSPLATLOGFILE)
{
    // Nothing to do: the file is open for appending.
}

uint32_t OsPlatLogWrite(OSPLATLOGFILE a_hfile, const char *a_szText, uint32_t a_ulLength)
{
    if (a_hfile == OSPLATLOG_NOFILE)
        return 0;
    uint32_t ulDone = 0;
    // Loops until every byte is written or write stops: for 100 bytes where write returns 60, the
    // next call writes the last 40 from offset 60. EINTR retries, while 0 or any other error stops
    // and returns the count so far.
    while (ulDone < a_ulLength)
    {
        ssize_t n = write(static_cast<int>(a_hfile), a_szText + ulDone, a_ulLength - ulDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        ulDone += static_cast<uint32_t>(n);
    }
    return ulDone;
}

namespace
{
// Counts flushes on real handles across all threads; relaxed ordering is enough because nothing
// else is ordered by this counter.
std::atomic<uint32_t> s_ulFlushes{0};
}

void OsPlatLogFlush(OSPLATLOGFILE a_hfile)
{
    if (a_hfile == OSPLATLOG_NOFILE)
        return;
    // The fsync result is ignored, so the count still rises when it fails.
    fsync(static_cast<int>(a_hfile));
    s_ulFlushes.fetch_add(1, std::memory_order_relaxed);
}

uint32_t OsPlatLogFlushCount()
{
    return s_ulFlushes.load(std::memory_order_relaxed);
}

void OsPlatLogClose(OSPLATLOGFILE a_hfile)
{
    if (a_hfile != OSPLATLOG_NOFILE)
        close(static_cast<int>(a_hfile));
}

// Zeros whichever outputs are given and always reports no version.
bool OsPlatLogFileVersion(const char *, void *, uint32_t, uint32_t *a_pulMs, uint32_t *a_pulLs)
{
    // ELF files carry no version resource.
    if (a_pulMs)
        *a_pulMs = 0;
    if (a_pulLs)
        *a_pulLs = 0;
    return false;
}
