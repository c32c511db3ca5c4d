// Uses a few layers of the installed runtime: strings, memory, files, XML.
#include "os_cosfile.h"
#include "os_cosmem.h"
#include "os_cosstring.h"
#include "os_cosxml.h"

#include <cstdio>
#include <new>

int main(int a_iArgc, char **a_aszArgv)
{
    // The memory layer is created before any XML or string call and deleted after them; iResult
    // stays 1 unless the sample document loads, has a root and carries the model property.
    g_posmem = new (std::nothrow) COsMem(OS_MEMTYPE_GLOBALALLOC, 1);
    COsXml osxml;
    char szName[64] = "";
    char szLine[128] = "";
    int iResult = 1;
    if (osxml.Load("<scanner model='a4'><tray></tray></scanner>") == OS_STS_SUCCESS && osxml.NodeRoot() == OS_STS_SUCCESS &&
        osxml.NodeGetProperty("model", szName, sizeof(szName)) == OS_STS_SUCCESS)
    {
        // argv[0] is tested as a path, so "found" depends on how the program was started; with no
        // arguments an empty name is tested.
        SStrPrintf(szLine, sizeof(szLine), "model %s, self %s", szName,
                   OsFileExists(a_iArgc > 0 ? a_aszArgv[0] : "") ? "found" : "missing");
        puts(szLine);
        iResult = 0;
    }
    delete g_posmem;
    g_posmem = nullptr;
    return iResult;
}
