/*
 * Restores the environment variables a guard changed. Set records each variable's earlier value
 * before changing it, and the destructor puts the records back.
 */
#include "vrnenv.h"

#include "os_coscfg.h"

#include <gtest/gtest.h>

namespace vrntest
{

EnvGuard::~EnvGuard()
{
    // Newest first, so a variable set twice ends with the value it had before the first Set.
    for (auto it = m_vecSaved.rbegin(); it != m_vecSaved.rend(); ++it)
        SetEnv(it->first.c_str(), it->second.empty() ? nullptr : it->second.c_str() + 1);
}

void EnvGuard::Set(const char *a_szName, const char *a_szValue)
{
    std::string strOld;
    if (!IsEnvUnset(a_szName))
    {
        std::vector<char> vec(4096);
        GetEnv(a_szName, nullptr, vec.size(), vec.data());
        strOld = std::string("=") + vec.data();
    }
    m_vecSaved.emplace_back(a_szName, strOld);
    EXPECT_EQ(SetEnv(a_szName, a_szValue), OS_STS_SUCCESS) << a_szName;
}

} // namespace vrntest
