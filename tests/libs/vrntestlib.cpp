// A shared library the tests load: callbacks exported as static members 'Class_Name'
// (private, protected, public), as a global function, under a plain C name and, on
// Windows, under a Microsoft decorated name. Each returns its own value so a test
// can tell which export it reached.
#include "osplat_types.h"

#if defined(_WIN32)
#define VRN_EXPORT __declspec(dllexport)
#else
#define VRN_EXPORT __attribute__((visibility("default")))
#endif

struct SimCallback;
struct OsXmlCallback;

class Sim
{
public:
    VRN_EXPORT static EOSSTS Sim_Scan(SimCallback *a_psimcallback);

private:
    VRN_EXPORT static EOSSTS Sim_Hidden(SimCallback *a_psimcallback);
};

class Xml
{
protected:
    VRN_EXPORT static EOSSTS Xml_Enter(OsXmlCallback *a_posxmlcallback);
};

class Ms
{
public:
    VRN_EXPORT static EOSSTS Ms_Both(SimCallback *a_psimcallback);
};

VRN_EXPORT EOSSTS Scan_Global(SimCallback *a_psimcallback);

EOSSTS Sim::Sim_Scan(SimCallback *)
{
    return static_cast<EOSSTS>(101);
}

EOSSTS Sim::Sim_Hidden(SimCallback *)
{
    return static_cast<EOSSTS>(102);
}

EOSSTS Xml::Xml_Enter(OsXmlCallback *)
{
    return static_cast<EOSSTS>(103);
}

EOSSTS Scan_Global(SimCallback *)
{
    return static_cast<EOSSTS>(104);
}

extern "C" VRN_EXPORT EOSSTS VrnTestPlain(SimCallback *)
{
    return static_cast<EOSSTS>(105);
}

// Ms::Ms_Both under the name g++ gives it.
EOSSTS Ms::Ms_Both(SimCallback *)
{
    return static_cast<EOSSTS>(112);
}

#if defined(_WIN32)
// And under Microsoft's name for the public static member, which must win. (ELF
// linkers read an '@' in a symbol name as a version, so only a DLL can carry it.)
extern "C" EOSSTS VrnTestMsBoth(SimCallback *)
{
    return static_cast<EOSSTS>(111);
}
#define VRN_MS_BOTH "?Ms_Both@Ms@@SA?AW4EOSSTS@@PAUSimCallback@@@Z"
asm(".globl \"" VRN_MS_BOTH "\"\n"
    ".set \"" VRN_MS_BOTH "\", VrnTestMsBoth\n"
    ".section .drectve\n"
    ".ascii \" -export:\\\"" VRN_MS_BOTH "\\\"\"\n"
    ".text\n");
#endif
