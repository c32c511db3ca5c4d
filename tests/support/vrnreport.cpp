/*
 * Checks each ReportCase by running its call under a fresh LogCapture at level 8 and a
 * StderrCapture. It then compares the result, the single logged message, the unit named in the
 * line's source field and the echo on standard error.
 */
#include "vrnreport.h"

#include "os_coslog.h"
#include "vrnlog.h"

#include <gtest/gtest.h>

#include <string>

namespace vrntest
{

void ExpectReports(const char *a_szSource, const std::vector<ReportCase> &a_vcase)
{
    // ".\os_cosfile.cpp" is shown in a line as "os_cosfile".
    std::string strShown = std::string(a_szSource).substr(2);
    strShown = strShown.substr(0, strShown.size() - 4);
    for (const ReportCase &c : a_vcase)
    {
        SCOPED_TRACE(c.szLabel);
        LogCapture logcapture(OS_LOGDEBUG_LEVEL8);
        StderrCapture stderrcapture;
        EXPECT_EQ(c.fn(), c.llResult);
        std::string strStderr = stderrcapture.Stop();
        std::vector<std::string> vstr = logcapture.Messages();
        if (!c.szMessage)
        {
            // The streamed vstr[0] is only evaluated when the check fails, so it is never read
            // from an empty vector.
            EXPECT_TRUE(vstr.empty()) << vstr[0];
            EXPECT_EQ(strStderr, "");
            continue;
        }
        ASSERT_EQ(vstr.size(), 1u);
        EXPECT_EQ(vstr[0], c.szMessage);
        const LogLine line = logcapture.Lines().back();
        EXPECT_EQ(line.strSource.substr(0, line.strSource.find(' ')), strShown);
        std::string strEcho = "<" + std::string(a_szSource) + "> <" + std::to_string(line.lLine) + "> <" +
                              (c.szFormat ? c.szFormat : c.szMessage) + ">\r\n";
        EXPECT_EQ(strStderr, c.iLevel == OS_LOG_FAULT ? strEcho : "");
    }
}

} // namespace vrntest
