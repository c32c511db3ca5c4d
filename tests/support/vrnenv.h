// Environment variables set for one test and put back afterwards.
#ifndef VRNENV_H
#define VRNENV_H

#include <string>
#include <utility>
#include <vector>

namespace vrntest
{

class EnvGuard
{
public:
    EnvGuard() = default;
    ~EnvGuard();
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;

    // Sets (or with null removes) a variable, remembering what was there before.
    void Set(const char *a_szName, const char *a_szValue);

private:
    // The saved text starts with '=' when the variable existed.
    std::vector<std::pair<std::string, std::string>> m_vecSaved;
};

} // namespace vrntest

#endif
