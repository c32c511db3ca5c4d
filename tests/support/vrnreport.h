// Table-driven checks of the reports a unit makes on its error paths.
#ifndef VRNREPORT_H
#define VRNREPORT_H

#include <functional>
#include <vector>

namespace vrntest
{

// One call and the report it must make: the message (null for none) at level 1
// (error) or 64 (fault, echoed on the standard error stream as its format).
struct ReportCase
{
    const char *szLabel;
    std::function<long long()> fn;
    long long llResult;
    const char *szMessage;
    int iLevel;
    const char *szFormat = nullptr; // the echoed format, when the message has arguments
};

// Runs each call with a real log whose debugging is on with only level 8 of the
// ordinary levels written: errors and faults still show, so a report sent as a trace
// instead is caught as missing. a_szSource is the unit's name, ".\os_cosfile.cpp".
void ExpectReports(const char *a_szSource, const std::vector<ReportCase> &a_vcase);

} // namespace vrntest

#endif
