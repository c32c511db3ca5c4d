/*
 * Reads a log's text back and redirects standard error for tests. ParseLog splits the text at \r\n
 * and hands each line to ParsePrefix, which steps through the fixed-width prefix with ReadNumber.
 * LogCapture installs its log as g_poslog while it lives and parses its file again on every query.
 * StderrCapture moves descriptor 2 onto a temporary file until Stop.
 */
#include "vrnlog.h"

#include <cctype>
#include <cstdio>
#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vrntest
{

namespace
{

// Skips spaces, which are the padding of right-aligned fields, then takes an optional '-' and the
// digits after it; returns false when nothing was taken after the spaces.
bool ReadNumber(const std::string &a_str, size_t &a_sizetPos, long &a_lValue)
{
    while (a_sizetPos < a_str.size() && a_str[a_sizetPos] == ' ')
        ++a_sizetPos;
    size_t sizetStart = a_sizetPos;
    if (a_sizetPos < a_str.size() && a_str[a_sizetPos] == '-')
        ++a_sizetPos;
    while (a_sizetPos < a_str.size() && isdigit(static_cast<unsigned char>(a_str[a_sizetPos])))
        ++a_sizetPos;
    if (a_sizetPos == sizetStart)
        return false;
    a_lValue = std::stol(a_str.substr(sizetStart, a_sizetPos - sizetStart));
    return true;
}

// "%05.5d %02.2d%02.2d%02.2d%03.3d %-24.24s %5d %5d T%04d S%d "
bool ParsePrefix(LogLine &a_line)
{
    const std::string &s = a_line.strText;
    size_t pos = 0;
    long lSequence = 0;
    if (!ReadNumber(s, pos, lSequence) || pos < 5 || s.size() < pos + 1 + 9 + 1 + 24 + 1 || s[pos] != ' ')
        return false;
    a_line.strTime = s.substr(pos + 1, 9);
    if (s[pos + 10] != ' ')
        return false;
    a_line.strSource = s.substr(pos + 11, 24);
    pos += 35;
    long lThread = 0, lState = 0;
    if (!ReadNumber(s, pos, a_line.lLine) || !ReadNumber(s, pos, a_line.lLastError))
        return false;
    if (s.compare(pos, 2, " T") != 0)
        return false;
    pos += 2;
    if (!ReadNumber(s, pos, lThread) || s.compare(pos, 2, " S") != 0)
        return false;
    pos += 2;
    if (!ReadNumber(s, pos, lState) || pos >= s.size() || s[pos] != ' ')
        return false;
    // lSequence is set only here, so a line that fails above keeps -1 even if earlier fields were
    // filled, and its message stays empty.
    a_line.lSequence = lSequence;
    a_line.ulThread = static_cast<unsigned long>(lThread);
    a_line.iState = static_cast<int>(lState);
    a_line.strMessage = s.substr(pos + 1);
    return true;
}

} // namespace

std::vector<LogLine> ParseLog(const std::string &a_strText)
{
    std::vector<LogLine> vlines;
    size_t pos = 0;
    while (pos < a_strText.size())
    {
        size_t end = a_strText.find("\r\n", pos);
        LogLine line;
        line.strText = a_strText.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // The line is kept even when its prefix does not parse.
        ParsePrefix(line);
        vlines.push_back(line);
        if (end == std::string::npos)
            break;
        pos = end + 2;
    }
    return vlines;
}

LogCapture::LogCapture(uint32_t a_ulDebug, const char *a_szFilter, const char *a_szName)
    : m_poslogPrevious(g_poslog)
{
    std::string strFile = m_tempdir.LayerPath("test.log");
    m_poslog = new COsLog(a_szName, strFile.c_str(), a_ulDebug, a_szFilter);
    g_poslog = m_poslog;
}

LogCapture::~LogCapture()
{
    delete m_poslog; // resets g_poslog
    // This must come after the delete, since the delete itself resets g_poslog.
    g_poslog = m_poslogPrevious;
}

std::vector<std::string> LogCapture::Messages() const
{
    std::vector<std::string> vstr;
    for (const LogLine &line : Lines())
    {
        const std::string &m = line.strMessage;
        // A message that has '(' then a digit, with '/' at index 5, counts as a header record, as
        // does one starting with "### " or an unprefixed line.
        bool bStartLine = m.size() > 6 && m[0] == '(' && isdigit(static_cast<unsigned char>(m[1])) && m[5] == '/';
        if (line.lSequence < 0 || m.rfind("### ", 0) == 0 || bStartLine)
            continue;
        vstr.push_back(line.strMessage);
    }
    return vstr;
}

bool LogCapture::Contains(const std::string &a_strText) const
{
    for (const LogLine &line : Lines())
        if (line.strMessage.find(a_strText) != std::string::npos)
            return true;
    return false;
}

StderrCapture::StderrCapture() : m_iSaved(-1), m_iFile(-1), m_bActive(false)
{
    // Flushing first sends text buffered before the capture to the real stream rather than into
    // the file.
    fflush(stderr);
    std::string strFile = (m_tempdir.Path() / "stderr.txt").string();
#ifdef _WIN32
    m_iFile = _open(strFile.c_str(), _O_CREAT | _O_TRUNC | _O_RDWR | _O_BINARY, 0600);
    m_iSaved = _dup(2);
    _dup2(m_iFile, 2);
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
#else
    m_iFile = open(strFile.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0600);
    m_iSaved = dup(2);
    dup2(m_iFile, 2);
#endif
    m_bActive = true;
}

StderrCapture::~StderrCapture()
{
    Stop();
}

std::string StderrCapture::Stop()
{
    // Later calls, including the destructor's call after an explicit Stop, return the saved text.
    if (!m_bActive)
        return m_strText;
    m_bActive = false;
    fflush(stderr);
#ifdef _WIN32
    _dup2(m_iSaved, 2);
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
    _close(m_iSaved);
    _close(m_iFile);
#else
    dup2(m_iSaved, 2);
    close(m_iSaved);
    close(m_iFile);
#endif
    m_strText = ReadFile(m_tempdir.Path() / "stderr.txt");
    return m_strText;
}

} // namespace vrntest
