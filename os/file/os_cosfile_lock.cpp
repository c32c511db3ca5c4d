// Byte-range locks of the file object: the layer's cross-process "in use" marker.
#include "os_cosfile.h"

#include "os_cosfile_impl.h"

static const char s_szOsSource[] = ".\\os_cosfile.cpp";

namespace
{

bool Overlaps(const OsFileLockSlot &a_oslock, uint32_t a_sizetOffset, uint32_t a_sizetRegion)
{
    const uint64_t ullEnd = static_cast<uint64_t>(a_sizetOffset) + a_sizetRegion;
    const uint64_t ullSlotEnd = static_cast<uint64_t>(a_oslock.sizetOffset) + a_oslock.sizetRegion;
    return a_oslock.sizetRegion != 0 && a_sizetOffset < ullSlotEnd && a_oslock.sizetOffset < ullEnd;
}

// Lock, telling whether this call took the range (false when it was already held
// through the object).
EOSSTS LockRange(COsFileImpl *a_posfileimpl, uint32_t a_sizetOffset, uint32_t a_sizetRegion, bool *a_pbTaken)
{
    *a_pbTaken = false;
    if (a_posfileimpl->m_hFile == OS_PLATFILE_INVALID)
    {
        OS_REPORT(OS_LOG_ERROR, "Need to open a file first...");
        return OS_STS_FAILURE;
    }
    if (a_sizetRegion == 0)
    {
        OS_REPORT(OS_LOG_ERROR, "a_sizetRegion must be greater than zero...");
        return OS_STS_FAILURE;
    }
    OsFileLockSlot *poslockFree = nullptr;
    bool bOverlap = false;
    for (OsFileLockSlot &oslock : a_posfileimpl->m_aoslock)
    {
        if (oslock.sizetRegion == a_sizetRegion && oslock.sizetOffset == a_sizetOffset)
            return OS_STS_SUCCESS;
        if (!poslockFree && oslock.sizetRegion == 0)
            poslockFree = &oslock;
        bOverlap = bOverlap || Overlaps(oslock, a_sizetOffset, a_sizetRegion);
    }
    if (!poslockFree)
    {
        OS_REPORT(OS_LOG_ERROR, "lock slots are all full...");
        return OS_STS_FAILURE;
    }
    // A range overlapping one held here is refused, as Windows refuses it: the system
    // would otherwise merge the two, and unlocking one would free part of the other.
    if (bOverlap || !OsPlatFileLockRange(a_posfileimpl->m_hFile, a_sizetOffset, a_sizetRegion))
    {
        OS_TRACE("File is already locked...");
        return OS_STS_LOCKED;
    }
    poslockFree->sizetOffset = a_sizetOffset;
    poslockFree->sizetRegion = a_sizetRegion;
    *a_pbTaken = true;
    return OS_STS_SUCCESS;
}

} // namespace

EOSSTS COsFile::Lock(uint32_t a_sizetOffset, uint32_t a_sizetRegion)
{
    if (!m_posfileimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posfileimpl is null...");
        return OS_STS_FAILURE;
    }
    bool bTaken;
    return LockRange(m_posfileimpl, a_sizetOffset, a_sizetRegion, &bTaken);
}

EOSSTS COsFile::Unlock(uint32_t a_sizetOffset, uint32_t a_sizetRegion)
{
    if (!m_posfileimpl)
        return OS_STS_SUCCESS;
    if (m_posfileimpl->m_hFile == OS_PLATFILE_INVALID)
    {
        OS_REPORT(OS_LOG_ERROR, "Need to open a file first...");
        return OS_STS_FAILURE;
    }
    if (a_sizetRegion == 0)
    {
        OS_REPORT(OS_LOG_ERROR, "a_sizetRegion must be greater than zero...");
        return OS_STS_FAILURE;
    }
    for (OsFileLockSlot &oslock : m_posfileimpl->m_aoslock)
    {
        if (oslock.sizetRegion == a_sizetRegion && oslock.sizetOffset == a_sizetOffset)
        {
            OsPlatFileUnlockRange(m_posfileimpl->m_hFile, a_sizetOffset, a_sizetRegion);
            oslock = OsFileLockSlot{};
            break;
        }
    }
    return OS_STS_SUCCESS;
}

EOSSTS COsFile::TestLock(uint32_t a_sizetOffset, uint32_t a_sizetRegion)
{
    if (!m_posfileimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posfileimpl is null...");
        return OS_STS_FAILURE;
    }
    // Release only what this test took: a range the object already held stays held.
    bool bTaken;
    EOSSTS eossts = LockRange(m_posfileimpl, a_sizetOffset, a_sizetRegion, &bTaken);
    if (eossts == OS_STS_SUCCESS && bTaken)
        Unlock(a_sizetOffset, a_sizetRegion);
    return eossts;
}
