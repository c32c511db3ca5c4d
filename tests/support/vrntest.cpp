/*
 * TempDir names each folder from the steady clock and a process-wide counter, retrying until the
 * folder is created. LayerPath gives that path with backslashes, and ReadFile reads a whole file
 * in binary mode.
 */
#include "vrntest.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

namespace vrntest
{

TempDir::TempDir()
{
    static std::atomic<unsigned> s_uCount{0};
    auto llNow = std::chrono::steady_clock::now().time_since_epoch().count();
    for (;;)
    {
        std::ostringstream name;
        name << "vrntest-" << llNow << "-" << s_uCount++;
        m_path = std::filesystem::temp_directory_path() / name.str();
        // create_directory returns false when the name already exists, so a clash moves on to the
        // next counter value.
        if (std::filesystem::create_directory(m_path))
            break;
    }
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::LayerPath(const std::string &a_strBelow) const
{
    std::string str = (a_strBelow.empty() ? m_path : m_path / a_strBelow).string();
    for (char &ch : str)
        if (ch == '/')
            ch = '\\';
    return str;
}

std::string ReadFile(const std::filesystem::path &a_path)
{
    std::ifstream in(a_path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace vrntest
