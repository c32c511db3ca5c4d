// Registry values written and removed by tests (Windows only).
#ifdef _WIN32

#include "vrnreg.h"

#include <windows.h>

namespace vrntest
{

// Opens or creates the key with set-value rights only. The key is closed whether or not the write
// worked, and the result reflects only the write.
bool WriteUserRegistryValue(const char *a_szSubKey, const char *a_szValueName, uint32_t a_ulType,
                            const void *a_pvData, size_t a_sizetData)
{
    HKEY hkey = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, a_szSubKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hkey, nullptr) !=
        ERROR_SUCCESS)
        return false;
    LONG lResult = RegSetValueExA(hkey, a_szValueName, 0, a_ulType, static_cast<const BYTE *>(a_pvData),
                                  static_cast<DWORD>(a_sizetData));
    RegCloseKey(hkey);
    return lResult == ERROR_SUCCESS;
}

// RegDeleteTreeA empties the key but leaves it in place, and RegDeleteKeyA then removes it.
// Results are ignored, so a key that is missing is no error.
void DeleteUserRegistryKey(const char *a_szSubKey)
{
    RegDeleteTreeA(HKEY_CURRENT_USER, a_szSubKey);
    RegDeleteKeyA(HKEY_CURRENT_USER, a_szSubKey);
}

} // namespace vrntest

#endif
