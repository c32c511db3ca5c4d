// The file object: one open file, its formatted-write buffer and its times.
#include "os_cosfile.h"

#include "os_cosfile_impl.h"
#include "os_cosmem.h"
#include "os_cosstring.h"
#include "os_costime.h"
#include "osplat.h"

#include <atomic>
#include <new>

static const char s_szOsSource[] = ".\\os_cosfile.cpp";

namespace
{

constexpr uint32_t s_sizetPrintfDefault = 65536;
constexpr uint64_t s_ullTicksPerMs = 10000;
constexpr int64_t s_llMsPerDay = 86400000;

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t a_llYear, unsigned a_uMonth, unsigned a_uDay)
{
    // Shifts January and February into the previous year, so each counted year starts on 1 March
    // and a leap day falls at its very end. For 1970-01-01 the year becomes 1969.
    a_llYear -= a_uMonth <= 2;
    // Floor division, so negative years land in the era below instead of being rounded toward
    // zero. Each era is 400 years of 146,097 days.
    const int64_t llEra = (a_llYear >= 0 ? a_llYear : a_llYear - 399) / 400;
    const unsigned uYoe = static_cast<unsigned>(a_llYear - llEra * 400);
    // Day of the year counted from 1 March: March is month index 0 and January is index 10. For
    // January 1 this gives (153*10+2)/5 + 0 = 306.
    const unsigned uDoy = (153 * (a_uMonth + (a_uMonth > 2 ? -3 : 9)) + 2) / 5 + a_uDay - 1;
    const unsigned uDoe = uYoe * 365 + uYoe / 4 - uYoe / 100 + uDoy;
    // The constant moves the origin from 0000-03-01 to 1970-01-01. For 1970-01-01: era 4, year of
    // era 369, day of era 369*365+92-3+306 = 135080, and 4*146097+135080-719468 = 0.
    return llEra * 146097 + static_cast<int64_t>(uDoe) - 719468;
}

// 1601-01-01, the origin of file times, counted from 1970-01-01.
const int64_t s_llDays1601 = DaysFromCivil(1601, 1, 1);

// Inverse of DaysFromCivil. For day 0 it yields 1970-01-01, which makes the pair round-trip.
void CivilFromDays(int64_t a_llDays, int64_t *a_pllYear, unsigned *a_puMonth, unsigned *a_puDay)
{
    // Moves the origin to 0000-03-01, so eras and years start in March as in DaysFromCivil.
    a_llDays += 719468;
    // Floor division, so days before that origin fall into a negative era.
    const int64_t llEra = (a_llDays >= 0 ? a_llDays : a_llDays - 146096) / 146097;
    const unsigned uDoe = static_cast<unsigned>(a_llDays - llEra * 146097);
    // Removes the leap days already passed within the era before dividing by 365. For day 0 (day
    // of era 135080) this is (135080-92+3-0)/365 = 369.
    const unsigned uYoe = (uDoe - uDoe / 1460 + uDoe / 36524 - uDoe / 146096) / 365;
    const unsigned uDoy = uDoe - (365 * uYoe + uYoe / 4 - uYoe / 100);
    // Month index counted from March. Day of year 306 gives index 10, which turns into January
    // (10-9) and moves the year up by one: 369+1600+1 = 1970.
    const unsigned uMp = (5 * uDoy + 2) / 153;
    *a_puDay = uDoy - (153 * uMp + 2) / 5 + 1;
    *a_puMonth = uMp < 10 ? uMp + 3 : uMp - 9;
    *a_pllYear = static_cast<int64_t>(uYoe) + llEra * 400 + (*a_puMonth <= 2);
}

// File time (100 ns since 1601, UTC) to a record; sub-millisecond parts are dropped.
void RecordFromTicks(uint64_t a_ullTicks, OsTimeRecord *a_ptimerecord)
{
    // File time counts 100 ns units, so 10,000 ticks make one millisecond. The integer division
    // drops the remainder.
    const uint64_t ullMs = a_ullTicks / s_ullTicksPerMs;
    const int64_t llDays = static_cast<int64_t>(ullMs / s_llMsPerDay);
    uint64_t ullMsOfDay = ullMs % s_llMsPerDay;
    int64_t llYear;
    unsigned uMonth, uDay;
    // The days counted from 1601 are rebased to 1970 by adding s_llDays1601, which is -134774.
    // Zero ticks therefore give 1601-01-01.
    CivilFromDays(llDays + s_llDays1601, &llYear, &uMonth, &uDay);
    a_ptimerecord->wYear = static_cast<uint16_t>(llYear);
    a_ptimerecord->wMonth = static_cast<uint16_t>(uMonth);
    // The weekday counts from Sunday as 0. Day 0 gives 1 (Monday) and day 6 gives 0 (Sunday).
    a_ptimerecord->wDayOfWeek = static_cast<uint16_t>((llDays + 1) % 7); // 1601-01-01 was a Monday
    a_ptimerecord->wDay = static_cast<uint16_t>(uDay);
    a_ptimerecord->wMilliseconds = static_cast<uint16_t>(ullMsOfDay % 1000);
    ullMsOfDay /= 1000;
    a_ptimerecord->wSecond = static_cast<uint16_t>(ullMsOfDay % 60);
    ullMsOfDay /= 60;
    a_ptimerecord->wMinute = static_cast<uint16_t>(ullMsOfDay % 60);
    a_ptimerecord->wHour = static_cast<uint16_t>(ullMsOfDay / 60);
}

bool IsLeapYear(unsigned a_uYear)
{
    // Century years are leap years only when they divide by 400: 1900 is not a leap year, 2000 is.
    return (a_uYear % 4 == 0 && a_uYear % 100 != 0) || a_uYear % 400 == 0;
}

// Record to file time; false for a record that names no moment (the day of the
// week is not looked at, as the system's own conversion ignores it).
bool TicksFromRecord(const OsTimeRecord *a_ptimerecord, uint64_t *a_pullTicks)
{
    static const unsigned s_auDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const OsTimeRecord &tr = *a_ptimerecord;
    // Refuses any field outside its range. The year must lie between 1601 and 30827, so every
    // accepted record fits the 64-bit tick count.
    if (tr.wYear < 1601 || tr.wYear > 30827 || tr.wMonth < 1 || tr.wMonth > 12 || tr.wDay < 1 || tr.wHour > 23 ||
        tr.wMinute > 59 || tr.wSecond > 59 || tr.wMilliseconds > 999)
        return false;
    // February gets 29 days only in leap years, so 2023-02-29 is refused while 2024-02-29 is
    // accepted.
    unsigned uDays = s_auDays[tr.wMonth - 1] + (tr.wMonth == 2 && IsLeapYear(tr.wYear) ? 1 : 0);
    if (tr.wDay > uDays)
        return false;
    const int64_t llDays = DaysFromCivil(tr.wYear, tr.wMonth, tr.wDay) - s_llDays1601;
    // Whole milliseconds since 1601. For 1601-01-02 00:00:00.000 this is 86,400,000 ms, stored as
    // 864,000,000,000 ticks.
    const int64_t llMs = llDays * s_llMsPerDay + ((tr.wHour * 60 + tr.wMinute) * 60 + tr.wSecond) * 1000LL +
                         tr.wMilliseconds;
    *a_pullTicks = static_cast<uint64_t>(llMs) * s_ullTicksPerMs;
    return true;
}

bool IsOpenRecord(const COsFileImpl *a_posfileimpl)
{
    // A closed object is marked only by the invalid handle, which the constructor and Close both
    // set.
    return a_posfileimpl->m_hFile != OS_PLATFILE_INVALID;
}

} // namespace

// Shared guard for the file methods. It returns 1 (failure) when the record is missing and the
// bad-argument status when the file is simply not open, so callers can tell the two cases apart.
EOSSTS OsFileCheckOpen(const COsFileImpl *a_posfileimpl)
{
    if (!a_posfileimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posfileimpl is null...");
        return OS_STS_FAILURE;
    }
    if (!IsOpenRecord(a_posfileimpl))
    {
        OS_REPORT(OS_LOG_ERROR, "Need to open a file first...");
        return OS_STS_BADARG;
    }
    return OS_STS_SUCCESS;
}

// The nothrow allocation leaves m_posfileimpl null on failure instead of throwing. Every method
// checks for that null before touching the record.
COsFile::COsFile() : m_posfileimpl(new (std::nothrow) COsFileImpl())
{
    // The process's first file object starts the sound library cache afresh.
    static std::atomic<bool> s_bConstructed(false);
    // The atomic exchange returns false only to the first caller. Even with constructors running
    // at once, OsPlatSoundReset runs once per process.
    if (!s_bConstructed.exchange(true))
        OsPlatSoundReset();
    if (!m_posfileimpl)
        return;
    OS_TRACE("mem>>> addr:%p  size:%7d  new %s", static_cast<void *>(m_posfileimpl),
             static_cast<int>(sizeof(COsFileImpl)), "COsFileImpl");
    // Only the size is set here. The buffer itself is allocated on the first VPrintf.
    m_posfileimpl->m_sizetPrintf = s_sizetPrintfDefault;
    m_posfileimpl->m_hFile = OS_PLATFILE_INVALID;
}

COsFile::~COsFile()
{
    if (!m_posfileimpl)
        return;
    // Close runs first, so the handle, its lock slots and the formatted-write buffer are released
    // before the library and the record go.
    Close();
    CloseLibrary();
    delete m_posfileimpl;
    m_posfileimpl = nullptr;
}

EOSSTS COsFile::Open(const char *a_szFilename, EOSFILEOPEN a_eosfileopen, EOSFILEACCESS a_eosfileaccess,
                     EOSFILESHARE a_eosfileshare)
{
    if (!m_posfileimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posfileimpl is null...");
        return OS_STS_FAILURE;
    }
    if (!a_szFilename)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szFilename is NULL...");
        return OS_STS_BADARG;
    }
    // Each of the three checks accepts only values from the enum's first to its last member.
    if (a_eosfileopen < OS_FILEOPEN_CREATE || a_eosfileopen > OS_FILEOPEN_ALWAYS)
    {
        OS_REPORT(OS_LOG_ERROR, "a_eosfileopen is bad...");
        return OS_STS_BADARG;
    }
    if (a_eosfileaccess < OS_FILEACCESS_READ || a_eosfileaccess > OS_FILEACCESS_NONE)
    {
        OS_REPORT(OS_LOG_ERROR, "a_eosfileaccess is bad...");
        return OS_STS_BADARG;
    }
    if (a_eosfileshare < OS_FILESHARE_NONE || a_eosfileshare > OS_FILESHARE_READWRITE)
    {
        OS_REPORT(OS_LOG_ERROR, "a_eosfileshare is bad...");
        return OS_STS_BADARG;
    }

    // A handle still open would leak, and keep its sharing lock on the old file.
    if (IsOpenRecord(m_posfileimpl))
        Close();

    EOSSTS eossts = OsPlatFileOpen(a_szFilename, a_eosfileopen, a_eosfileaccess, a_eosfileshare,
                                   &m_posfileimpl->m_hFile);
    // The name is stored even when the open fails. GetName hands it out only while a handle is
    // open.
    SStrCpy(m_posfileimpl->m_szName, sizeof(m_posfileimpl->m_szName), a_szFilename);
    return eossts;
}

bool COsFile::IsOpen()
{
    if (!m_posfileimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posfileimpl is null...");
        return false;
    }
    return IsOpenRecord(m_posfileimpl);
}

bool COsFile::IsRegularFile()
{
    if (!m_posfileimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posfileimpl is null...");
        return false;
    }
    return IsOpenRecord(m_posfileimpl) && OsPlatFileIsRegular(m_posfileimpl->m_hFile);
}

EOSSTS COsFile::Close()
{
    if (!m_posfileimpl)
        return OS_STS_SUCCESS;
    if (IsOpenRecord(m_posfileimpl))
    {
        OsPlatFileClose(m_posfileimpl->m_hFile);
        m_posfileimpl->m_hFile = OS_PLATFILE_INVALID;
        // The system dropped the ranges with the handle; slots left behind would make
        // a later Lock claim a range it does not hold.
        for (OsFileLockSlot &oslock : m_posfileimpl->m_aoslock)
            oslock = OsFileLockSlot{};
    }
    // The buffer is returned to the memory manager only while g_posmem exists. The pointer is
    // cleared either way, so the next VPrintf allocates a new buffer.
    if (m_posfileimpl->m_szPrintf)
    {
        if (g_posmem)
            OsMemFree(m_posfileimpl->m_szPrintf, OS_MEM_TRACE_PAGES);
        m_posfileimpl->m_szPrintf = nullptr;
    }
    return OS_STS_SUCCESS;
}

EOSSTS COsFile::Read(void *a_pBuffer, uint32_t a_sizetBytes, uint32_t *a_psizetRead)
{
    EOSSTS eosstsOpen = OsFileCheckOpen(m_posfileimpl);
    if (eosstsOpen != OS_STS_SUCCESS)
        return eosstsOpen;
    if (!a_pBuffer)
    {
        OS_REPORT(OS_LOG_ERROR, "a_pBuffer is NULL...");
        return OS_STS_BADARG;
    }
    uint32_t sizetRead = 0;
    bool bOk = OsPlatFileRead(m_posfileimpl->m_hFile, a_pBuffer, a_sizetBytes, &sizetRead);
    // The byte count is optional and is reported even when the read fails, possibly as 0.
    if (a_psizetRead)
        *a_psizetRead = sizetRead;
    return bOk ? OS_STS_SUCCESS : OS_STS_FAILURE;
}

EOSSTS COsFile::Write(const void *a_pBuffer, uint32_t a_sizetBytes, uint32_t *a_psizetWritten)
{
    EOSSTS eosstsOpen = OsFileCheckOpen(m_posfileimpl);
    if (eosstsOpen != OS_STS_SUCCESS)
        return eosstsOpen;
    if (!a_pBuffer)
    {
        OS_REPORT(OS_LOG_ERROR, "a_pBuffer is NULL...");
        return OS_STS_BADARG;
    }
    uint32_t sizetWritten = 0;
    bool bOk = OsPlatFileWrite(m_posfileimpl->m_hFile, a_pBuffer, a_sizetBytes, &sizetWritten);
    // As in Read, the count written so far reaches the caller even on failure.
    if (a_psizetWritten)
        *a_psizetWritten = sizetWritten;
    return bOk ? OS_STS_SUCCESS : OS_STS_FAILURE;
}

EOSSTS COsFile::GetSize(uint32_t *a_psizetBytes)
{
    EOSSTS eosstsOpen = OsFileCheckOpen(m_posfileimpl);
    if (eosstsOpen != OS_STS_SUCCESS)
        return eosstsOpen;
    if (!a_psizetBytes)
    {
        OS_REPORT(OS_LOG_ERROR, "a_psizetBytes is NULL...");
        return OS_STS_BADARG;
    }
    if (!OsPlatFileGetSize(m_posfileimpl->m_hFile, a_psizetBytes))
    {
        *a_psizetBytes = 0xFFFFFFFFu;
        return OS_STS_FAILURE;
    }
    return OS_STS_SUCCESS;
}

EOSSTS COsFile::GetPointer(uint32_t *a_psizetBytes)
{
    EOSSTS eosstsOpen = OsFileCheckOpen(m_posfileimpl);
    if (eosstsOpen != OS_STS_SUCCESS)
        return eosstsOpen;
    if (!a_psizetBytes)
    {
        OS_REPORT(OS_LOG_ERROR, "a_psizetBytes is NULL...");
        return OS_STS_BADARG;
    }
    // Seeking by 0 from the current position reports where the file pointer is without moving it.
    if (!OsPlatFileSeek(m_posfileimpl->m_hFile, 0, OS_FILEPOINTER_CURRENT, a_psizetBytes))
    {
        *a_psizetBytes = 0xFFFFFFFFu;
        return OS_STS_FAILURE;
    }
    return OS_STS_SUCCESS;
}

EOSSTS COsFile::SetPointer(EOSFILEPOINTER a_eosfilepointer, int32_t a_lDistance)
{
    EOSSTS eosstsOpen = OsFileCheckOpen(m_posfileimpl);
    if (eosstsOpen != OS_STS_SUCCESS)
        return eosstsOpen;
    if (a_eosfilepointer < OS_FILEPOINTER_BEGIN || a_eosfilepointer > OS_FILEPOINTER_END)
    {
        OS_REPORT(OS_LOG_ERROR, "a_eosfilepointer is bad...");
        return OS_STS_BADARG;
    }
    uint32_t sizetPosition = 0;
    // The new position the seek reports is discarded. Callers read it back with GetPointer.
    return OsPlatFileSeek(m_posfileimpl->m_hFile, a_lDistance, a_eosfilepointer, &sizetPosition) ? OS_STS_SUCCESS
                                                                                                   : OS_STS_FAILURE;
}

EOSSTS COsFile::SetEnd()
{
    EOSSTS eosstsOpen = OsFileCheckOpen(m_posfileimpl);
    if (eosstsOpen != OS_STS_SUCCESS)
        return eosstsOpen;
    return OsPlatFileSetEnd(m_posfileimpl->m_hFile) ? OS_STS_SUCCESS : OS_STS_FAILURE;
}

EOSSTS COsFile::Flush()
{
    EOSSTS eosstsOpen = OsFileCheckOpen(m_posfileimpl);
    if (eosstsOpen != OS_STS_SUCCESS)
        return eosstsOpen;
    return OsPlatFileFlush(m_posfileimpl->m_hFile) ? OS_STS_SUCCESS : OS_STS_FAILURE;
}

EOSSTS COsFile::GetName(char *a_szName, size_t a_sizetName)
{
    if (!m_posfileimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posfileimpl is null...");
        return OS_STS_FAILURE;
    }
    if (!IsOpenRecord(m_posfileimpl))
    {
        OS_REPORT(OS_LOG_ERROR, "file must be open to get the name...");
        return OS_STS_FAILURE;
    }
    if (!a_szName)
    {
        OS_REPORT(OS_LOG_FAULT, "a_szName is null...");
        return OS_STS_FAILURE;
    }
    SStrCpy(a_szName, a_sizetName, m_posfileimpl->m_szName);
    return OS_STS_SUCCESS;
}

EOSSTS COsFile::GetTimes(OsTimeRecord *a_ptimerecordAccess, OsTimeRecord *a_ptimerecordWrite)
{
    if (!m_posfileimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posfileimpl is null...");
        return OS_STS_FAILURE;
    }
    // A failed query yields the records of time zero (1601-01-01) and status 1.
    uint64_t ullAccess = 0, ullWrite = 0;
    // The platform query is only attempted on an open handle. On any failure both tick counts are
    // 0.
    bool bOk = IsOpenRecord(m_posfileimpl) && OsPlatFileGetTimes(m_posfileimpl->m_hFile, &ullAccess, &ullWrite);
    if (!bOk)
        ullAccess = ullWrite = 0;
    // Records are filled before the open check. A closed file still receives two records reading
    // 1601-01-01 00:00:00.000, Monday, and then gets the bad-argument status.
    if (a_ptimerecordAccess)
        RecordFromTicks(ullAccess, a_ptimerecordAccess);
    if (a_ptimerecordWrite)
        RecordFromTicks(ullWrite, a_ptimerecordWrite);
    if (!IsOpenRecord(m_posfileimpl))
    {
        OS_REPORT(OS_LOG_ERROR, "Need to open a file first...");
        return OS_STS_BADARG;
    }
    return bOk ? OS_STS_SUCCESS : OS_STS_FAILURE;
}

EOSSTS COsFile::SetTimes(const OsTimeRecord *a_ptimerecordAccess, const OsTimeRecord *a_ptimerecordWrite)
{
    EOSSTS eosstsOpen = OsFileCheckOpen(m_posfileimpl);
    if (eosstsOpen != OS_STS_SUCCESS)
        return eosstsOpen;
    uint64_t ullAccess = 0, ullWrite = 0;
    // The file's current times are read first. A null record then leaves that time as it was,
    // because its tick count passes through unchanged.
    if (!OsPlatFileGetTimes(m_posfileimpl->m_hFile, &ullAccess, &ullWrite))
        return OS_STS_FAILURE;
    // A record that names no moment is refused rather than written as garbage.
    if ((a_ptimerecordAccess && !TicksFromRecord(a_ptimerecordAccess, &ullAccess)) ||
        (a_ptimerecordWrite && !TicksFromRecord(a_ptimerecordWrite, &ullWrite)))
        return OS_STS_FAILURE;
    return OsPlatFileSetTimes(m_posfileimpl->m_hFile, ullAccess, ullWrite) ? OS_STS_SUCCESS : OS_STS_FAILURE;
}

int32_t COsFile::SetPrintfSize(uint32_t a_sizetPrintf)
{
    if (!m_posfileimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posfileimpl is null...");
        return -1;
    }
    uint32_t sizetPrevious = m_posfileimpl->m_sizetPrintf;
    // Freeing the old buffer makes the next VPrintf allocate at the new size. A size of 0 makes
    // later formatted writes return -1.
    m_posfileimpl->m_sizetPrintf = a_sizetPrintf;
    if (m_posfileimpl->m_szPrintf)
    {
        OsMemFree(m_posfileimpl->m_szPrintf, OS_MEM_TRACE_PAGES);
        m_posfileimpl->m_szPrintf = nullptr;
    }
    // The previous size comes back, so a caller can restore it later.
    return static_cast<int32_t>(sizetPrevious);
}

int32_t COsFile::Printf(const char *a_szFormat, ...)
{
    if (!m_posfileimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posfileimpl is null...");
        return -1;
    }
    if (!a_szFormat)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szFormat is null...");
        return -1;
    }
    va_list valist;
    va_start(valist, a_szFormat);
    // All formatting and writing happen in VPrintf. The va_list is ended here after VPrintf has
    // used it.
    int32_t lCount = VPrintf(a_szFormat, valist);
    va_end(valist);
    return lCount;
}

int32_t COsFile::VPrintf(const char *a_szFormat, va_list a_valist)
{
    if (!m_posfileimpl)
    {
        OS_REPORT(OS_LOG_FAULT, "m_posfileimpl is null...");
        return -1;
    }
    if (!a_szFormat)
    {
        OS_REPORT(OS_LOG_ERROR, "a_szFormat is null...");
        return -1;
    }
    // The buffer is allocated on first use at the size currently set, and kept until Close or
    // SetPrintfSize frees it.
    if (!m_posfileimpl->m_szPrintf)
    {
        // A size of 0 would leave no room for the terminator.
        if (m_posfileimpl->m_sizetPrintf > 0)
            m_posfileimpl->m_szPrintf =
                static_cast<char *>(OsMemAlloc(m_posfileimpl->m_sizetPrintf, OS_MEM_TRACE_PAGES));
        if (!m_posfileimpl->m_szPrintf)
        {
            OS_REPORT(OS_LOG_FAULT, "OsMemAlloc failed...");
            return -1;
        }
    }
    char *szBuffer = m_posfileimpl->m_szPrintf;
    int iLen = SStrVprintf(szBuffer, m_posfileimpl->m_sizetPrintf, a_szFormat, a_valist);
    // Empty output counts as failure too: a format that yields no characters returns -1 and writes
    // nothing.
    if (iLen <= 0)
        return -1;
    uint32_t sizetWritten = 0;
    if (Write(szBuffer, static_cast<uint32_t>(iLen), &sizetWritten) != OS_STS_SUCCESS)
        return -1;
    // A write of zero bytes, or a count larger than the formatted length, is reported as -1 rather
    // than as a count.
    if (sizetWritten == 0 || sizetWritten > static_cast<uint32_t>(iLen))
        return -1;
    // The buffer is terminated at the count written, and that count is what the caller receives.
    szBuffer[sizetWritten] = 0;
    return static_cast<int32_t>(sizetWritten);
}
