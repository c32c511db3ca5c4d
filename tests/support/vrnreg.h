// Registry values written and removed by tests (Windows only).
#ifndef VRNREG_H
#define VRNREG_H

#ifdef _WIN32

#include <cstddef>
#include <cstdint>

namespace vrntest
{

// Writes a value below HKEY_CURRENT_USER, creating the key; a null name writes the
// key's default value. false when the registry refuses.
bool WriteUserRegistryValue(const char *a_szSubKey, const char *a_szValueName, uint32_t a_ulType,
                            const void *a_pvData, size_t a_sizetData);

// Removes the key and everything below it.
void DeleteUserRegistryKey(const char *a_szSubKey);

} // namespace vrntest

#endif
#endif
