// Helpers shared by the tests.
#ifndef VRNTEST_H
#define VRNTEST_H

#include <filesystem>
#include <string>

namespace vrntest
{

// A fresh folder below the system's temporary folder, removed with everything in it.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &Path() const { return m_path; }
    // The path in the layer's form: backslash separators.
    std::string LayerPath(const std::string &a_strBelow = "") const;

private:
    std::filesystem::path m_path;
};

// The whole content of a file, or empty text when it cannot be read.
std::string ReadFile(const std::filesystem::path &a_path);

} // namespace vrntest

#endif
