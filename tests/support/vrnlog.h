// Log helpers shared by the tests: a log writing to a temporary file installed as
// g_poslog, its lines read back, and the standard error stream captured.
#ifndef VRNLOG_H
#define VRNLOG_H

#include "os_coslog.h"
#include "vrntest.h"

#include <string>
#include <vector>

namespace vrntest
{

// One line of a log file, split at its fields.
struct LogLine
{
    std::string strText;    // the whole line without "\r\n"
    long lSequence = -1;    // -1 when the line has no prefix
    std::string strTime;    // nine digits
    std::string strSource;  // 24 characters, padded
    long lLine = 0;
    long lLastError = 0;
    unsigned long ulThread = 0;
    int iState = 0;
    std::string strMessage; // what follows the prefix
};

// Splits a log file's text into lines at "\r\n" and parses their prefixes.
std::vector<LogLine> ParseLog(const std::string &a_strText);

// A log named a_szName writing to "test.log" in its own temporary folder, installed
// as g_poslog while it lives (the previous one is put back afterwards).
class LogCapture
{
public:
    explicit LogCapture(uint32_t a_ulDebug = 0, const char *a_szFilter = nullptr, const char *a_szName = "vrntest");
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    COsLog &Log() { return *m_poslog; }
    const TempDir &Dir() const { return m_tempdir; }
    std::filesystem::path File() const { return m_tempdir.Path() / "test.log"; }
    std::string Text() const { return ReadFile(File()); }
    std::vector<LogLine> Lines() const { return ParseLog(Text()); }
    // The message texts of the lines that are not header records.
    std::vector<std::string> Messages() const;
    // True when some line's message contains the text.
    bool Contains(const std::string &a_strText) const;

private:
    TempDir m_tempdir;
    COsLog *m_poslog;
    COsLog *m_poslogPrevious;
};

// Captures what the process writes to its standard error stream while it lives.
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    // Ends the capture (once) and returns what was written.
    std::string Stop();

private:
    TempDir m_tempdir;
    int m_iSaved;
    int m_iFile;
    bool m_bActive;
    std::string m_strText;
};

} // namespace vrntest

#endif
