/*
 * Tests the time layer by checking OsTimeGetSystem and OsTimeGetLocal against OsTimeNow, the C
 * library's time and localtime, and a separate civil-date calculation. Refused inputs must leave
 * the record unchanged and log one message per call. OsTimeFormatStamp must pack a record into
 * seventeen digits and cut the stamp to the buffer size. DaysFromCivil and SecondsOf turn a record
 * back into seconds since 1970, so each record can be compared with a raw value.
 */
#include "os_costime.h"

#include "vrnlog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>

namespace
{

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t a_llYear, unsigned a_uMonth, unsigned a_uDay)
{
    // January and February count as the end of the previous year, which puts any leap day last.
    // Example: 2000-03-01 gives year 2000, era 5, uYoe 0, uDoy 0, uDoe 0, so 5*146097-719468 =
    // 11017 days.
    a_llYear -= a_uMonth <= 2;
    // For negative years, subtracting 399 makes the division round down, so the era stays right
    // before year 0.
    const int64_t llEra = (a_llYear >= 0 ? a_llYear : a_llYear - 399) / 400;
    const unsigned uYoe = static_cast<unsigned>(a_llYear - llEra * 400);
    // Months are shifted so March is 0. (153*m+2)/5 gives the days before month m in the repeating
    // 31/30 pattern; for example, m=1 (April) gives 31.
    const unsigned uDoy = (153 * (a_uMonth + (a_uMonth > 2 ? -3 : 9)) + 2) / 5 + a_uDay - 1;
    const unsigned uDoe = uYoe * 365 + uYoe / 4 - uYoe / 100 + uDoy;
    return llEra * 146097 + static_cast<int64_t>(uDoe) - 719468;
}

int64_t SecondsOf(const OsTimeRecord &a_timerecord)
{
    return DaysFromCivil(a_timerecord.wYear, a_timerecord.wMonth, a_timerecord.wDay) * 86400 +
           a_timerecord.wHour * 3600 + a_timerecord.wMinute * 60 + a_timerecord.wSecond;
}

void ExpectConsistent(const OsTimeRecord &a_timerecord)
{
    EXPECT_GE(a_timerecord.wMonth, 1);
    EXPECT_LE(a_timerecord.wMonth, 12);
    EXPECT_GE(a_timerecord.wDay, 1);
    EXPECT_LE(a_timerecord.wDay, 31);
    EXPECT_LE(a_timerecord.wHour, 23);
    EXPECT_LE(a_timerecord.wMinute, 59);
    EXPECT_LE(a_timerecord.wSecond, 60);
    EXPECT_LE(a_timerecord.wMilliseconds, 999);
    // 1970-01-01 was a Thursday.
    int64_t llDays = DaysFromCivil(a_timerecord.wYear, a_timerecord.wMonth, a_timerecord.wDay);
    // With Sunday as 0, day 0 maps to 4 (Thursday). Adding 7 keeps the remainder non-negative for
    // dates before 1970.
    EXPECT_EQ(a_timerecord.wDayOfWeek, ((llDays % 7 + 7 + 4) % 7));
}

} // namespace

TEST(OsTime, SystemClockAgreesWithNow)
{
    OsTimeRecord timerecord;
    int64_t llBefore = OsTimeNow();
    ASSERT_EQ(OsTimeGetSystem(&timerecord), OS_STS_SUCCESS);
    int64_t llAfter = OsTimeNow();
    ExpectConsistent(timerecord);
    // The record has no time zone applied here, so its whole seconds must fall between the two
    // OsTimeNow readings taken around it.
    EXPECT_GE(SecondsOf(timerecord), llBefore);
    EXPECT_LE(SecondsOf(timerecord), llAfter);
    EXPECT_NEAR(static_cast<double>(llBefore), static_cast<double>(time(nullptr)), 2.0);
}

TEST(OsTime, LocalClockHasMilliseconds)
{
    // Some reading within a second shows a millisecond other than 0.
    bool blSeenMilliseconds = false;
    for (int ii = 0; ii < 100 && !blSeenMilliseconds; ++ii)
    {
        OsTimeRecord timerecord;
        ASSERT_EQ(OsTimeGetLocal(&timerecord, 0), OS_STS_SUCCESS);
        ExpectConsistent(timerecord);
        blSeenMilliseconds = timerecord.wMilliseconds != 0;
        OsTimeSleep(7);
    }
    EXPECT_TRUE(blSeenMilliseconds);
}

TEST(OsTime, LocalTimeOfAValue)
{
    for (int64_t llTime : {int64_t(1709647329), int64_t(951782400), int64_t(1), int64_t(32535215999LL)})
    {
        OsTimeRecord timerecord;
        // Every byte is filled with 0xff so that a field the call fails to write breaks the range
        // checks.
        memset(&timerecord, 0xff, sizeof(timerecord));
        ASSERT_EQ(OsTimeGetLocal(&timerecord, llTime), OS_STS_SUCCESS) << llTime;
        ExpectConsistent(timerecord);
        EXPECT_EQ(timerecord.wMilliseconds, 0);
        if (static_cast<int64_t>(static_cast<time_t>(llTime)) == llTime && llTime < 4000000000LL)
        {
            time_t tt = static_cast<time_t>(llTime);
            const struct tm *ptm = localtime(&tt);
            ASSERT_NE(ptm, nullptr);
            EXPECT_EQ(timerecord.wYear, ptm->tm_year + 1900);
            EXPECT_EQ(timerecord.wMonth, ptm->tm_mon + 1);
            EXPECT_EQ(timerecord.wDay, ptm->tm_mday);
            EXPECT_EQ(timerecord.wHour, ptm->tm_hour);
            EXPECT_EQ(timerecord.wMinute, ptm->tm_min);
            EXPECT_EQ(timerecord.wSecond, ptm->tm_sec);
        }
        // The local offset stays within a day of UTC.
        EXPECT_LE(std::llabs(SecondsOf(timerecord) - llTime), 86400) << llTime;
    }
}

TEST(OsTime, RefusedValuesAndNullRecords)
{
    vrntest::LogCapture logcapture;
    OsTimeRecord timerecord = {2001, 2, 3, 4, 5, 6, 7, 8};
    const OsTimeRecord timerecordBefore = timerecord;
    // 32535216000 is one past the largest value accepted in the test above.
    for (int64_t llTime : {int64_t(-1), int64_t(INT64_MIN), int64_t(32535216000LL), int64_t(INT64_MAX)})
    {
        EXPECT_EQ(OsTimeGetLocal(&timerecord, llTime), OS_STS_FAILURE) << llTime;
        EXPECT_EQ(0, memcmp(&timerecord, &timerecordBefore, sizeof(timerecord)));
    }
    EXPECT_EQ(OsTimeGetLocal(nullptr, 0), OS_STS_BADARG);
    EXPECT_EQ(OsTimeGetLocal(nullptr, 5), OS_STS_BADARG);
    EXPECT_EQ(OsTimeGetSystem(nullptr), OS_STS_BADARG);
    std::vector<std::string> vstr = logcapture.Messages();
    // Expected order: four localtime failures from the loop, then one null-record report for each
    // of the three null calls.
    std::vector<std::string> vstrWant(4, "localtime failed...");
    vstrWant.insert(vstrWant.end(), 3, "a_ptimerecord is NULL...");
    EXPECT_EQ(vstr, vstrWant);
}

TEST(OsTime, FormatStamp)
{
    char sz[24];
    // The initializer order is year, month, day of week, day, hour, minute, second, millisecond;
    // the day of week (5) does not appear in the stamp.
    EXPECT_EQ(OsTimeFormatStamp(OsTimeRecord{1999, 12, 5, 31, 23, 59, 59, 999}, sz, sizeof(sz)), OS_STS_SUCCESS);
    EXPECT_STREQ(sz, "19991231235959999");
    // A size of 18 fits exactly the 17 digits plus the terminator.
    OsTimeFormatStamp(OsTimeRecord{2024, 3, 2, 5, 14, 2, 9, 7}, sz, 18);
    EXPECT_STREQ(sz, "20240305140209007");

    // A short buffer cuts the stamp; bytes past its size stay as they were.
    memset(sz, 'x', sizeof(sz));
    EXPECT_EQ(OsTimeFormatStamp(OsTimeRecord{2024, 3, 2, 5, 14, 2, 9, 7}, sz, 10), OS_STS_SUCCESS);
    // A size of 10 keeps nine digits and the terminator.
    EXPECT_STREQ(sz, "202403051");
    EXPECT_EQ(sz[10], 'x');
    memset(sz, 'x', sizeof(sz));
    OsTimeFormatStamp(OsTimeRecord{2024, 3, 2, 5, 14, 2, 9, 7}, sz, 0);
    EXPECT_EQ(sz[0], 'x');
}

TEST(OsTime, Sleep)
{
    auto tpStart = std::chrono::steady_clock::now();
    // Zero and negative values must return at once; all three calls together must take under a
    // second.
    OsTimeSleep(0);
    OsTimeSleep(-5);
    OsTimeSleep(INT32_MIN);
    auto tpMiddle = std::chrono::steady_clock::now();
    OsTimeSleep(30);
    auto tpEnd = std::chrono::steady_clock::now();
    EXPECT_LT(tpMiddle - tpStart, std::chrono::seconds(1));
    EXPECT_GE(tpEnd - tpMiddle, std::chrono::milliseconds(25));
}
