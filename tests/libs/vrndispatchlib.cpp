// Callbacks of the dispatch tests, built as a library of their own (a DLL on Windows,
// a shared object elsewhere) so that dispatch finds them by name in a real module.
#include "vrndispatchlib.h"

#if defined(_WIN32)
#define VRN_EXPORT __declspec(dllexport)
#else
#define VRN_EXPORT __attribute__((visibility("default")))
#endif

namespace
{

EOSSTS Report(const char *a_szCallback, void *a_pvSelf, OsXmlCallback *a_posxmlcallback)
{
    VrnDispatchTrace *ptrace = static_cast<VrnDispatchTrace *>(a_posxmlcallback->pvUser);
    return ptrace ? ptrace->pfnRecord(ptrace, a_szCallback, a_pvSelf, a_posxmlcallback) : OS_STS_SUCCESS;
}

} // namespace

#define VRN_CALLBACK(a_class, a_name)                                                  \
    EOSSTS a_class::a_class##_##a_name(OsXmlCallback *a_posxmlcallback)                \
    {                                                                                \
        return Report(#a_class "_" #a_name, reinterpret_cast<void *>(&a_class::a_class##_##a_name), a_posxmlcallback); \
    }

// Handlers are static members named Class_Name, as dispatch looks them up.
class VRN_EXPORT X
{
public:
    static EOSSTS X_A(OsXmlCallback *a_posxmlcallback);
    static EOSSTS X_B(OsXmlCallback *a_posxmlcallback);
    static EOSSTS X_C(OsXmlCallback *a_posxmlcallback);
    static EOSSTS X_D(OsXmlCallback *a_posxmlcallback);
    static EOSSTS X_E(OsXmlCallback *a_posxmlcallback);
    static EOSSTS X_F(OsXmlCallback *a_posxmlcallback);
};

class VRN_EXPORT CScanner
{
public:
    static EOSSTS CScanner_Start(OsXmlCallback *a_posxmlcallback);
};

VRN_CALLBACK(X, A)
VRN_CALLBACK(X, B)
VRN_CALLBACK(X, C)
VRN_CALLBACK(X, D)
VRN_CALLBACK(X, E)
VRN_CALLBACK(X, F)
VRN_CALLBACK(CScanner, Start)
