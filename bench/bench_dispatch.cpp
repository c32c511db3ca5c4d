// Dispatch of a 10 MB document against a hand-written walk with the navigation calls
// making the same callbacks. Both run over the loaded document; the load is not timed.
// The walk is timed twice: handing each callback its data copied out and terminated,
// as dispatch hands it, and handing only a pointer into the caller's text.
#include "os_cosmem.h"
#include "os_cosxml.h"

#include "bench_util.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

struct Sink
{
    long lCalls = 0;
    long lBytes = 0;
};

EOSSTS Count(OsXmlCallback *a_posxmlcallback)
{
    Sink *psink = static_cast<Sink *>(a_posxmlcallback->pvObject);
    psink->lCalls += 1;
    psink->lBytes += static_cast<unsigned char>(a_posxmlcallback->szData[0]) + a_posxmlcallback->lDepth;
    return OS_STS_SUCCESS;
}

std::string Document(size_t a_sizetBytes)
{
    std::string str = "<doc>";
    for (long ll = 0; str.size() < a_sizetBytes; ++ll)
        str += "<item id='" + std::to_string(ll) + "'><name>n" + std::to_string(ll % 977) + "</name><value>" +
               std::to_string(ll * 7) + "</value></item>\n";
    return str + "</doc>";
}

std::string Reference(Sink *a_psink)
{
    char sz[64];
    snprintf(sz, sizeof(sz), "0x%llx.0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(a_psink)),
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&Count)));
    return sz;
}

// The same callbacks by hand: doc enter, each item's enter, its name and value enters,
// its exit, doc exit. Names are compared out of a buffer; the data is copied into
// a_szData (as large as the document) or, without it, taken from the caller's text.
const char *s_szText;
char *s_szData;
size_t s_sizetData;

void Call(Sink *a_psink, COsXml *a_posxml, int32_t a_lDepth, const char *a_szName)
{
    const char *szData = s_szData;
    if (s_szData)
        a_posxml->NodeGetData(s_szData, s_sizetData);
    else
    {
        int32_t lOffset = 0;
        a_posxml->NodeGetDataPosition(&lOffset, nullptr);
        szData = s_szText + lOffset;
    }
    OsXmlCallback osxmlcallback = {a_psink, a_posxml, a_lDepth, a_szName, szData, nullptr, nullptr};
    Count(&osxmlcallback);
}

void Walk(COsXml &a_osxml, Sink *a_psink)
{
    char szName[64];
    a_osxml.NodeRoot();
    if (a_osxml.NodeGetName(szName, sizeof(szName)) != OS_STS_SUCCESS || strcmp(szName, "doc") != 0)
        return;
    Call(a_psink, &a_osxml, 0, szName);
    a_osxml.NodePush();
    if (a_osxml.NodeChild() == OS_STS_SUCCESS)
    {
        do
        {
            if (a_osxml.NodeGetName(szName, sizeof(szName)) != OS_STS_SUCCESS || strcmp(szName, "item") != 0)
                continue;
            Call(a_psink, &a_osxml, 1, szName);
            a_osxml.NodePush();
            if (a_osxml.NodeChild() == OS_STS_SUCCESS)
            {
                do
                {
                    if (a_osxml.NodeGetName(szName, sizeof(szName)) == OS_STS_SUCCESS &&
                        (strcmp(szName, "name") == 0 || strcmp(szName, "value") == 0))
                        Call(a_psink, &a_osxml, 2, szName);
                } while (a_osxml.NodeNext() == OS_STS_SUCCESS);
            }
            a_osxml.NodePop();
            Call(a_psink, &a_osxml, 1, "item");
        } while (a_osxml.NodeNext() == OS_STS_SUCCESS);
    }
    a_osxml.NodePop();
    Call(a_psink, &a_osxml, 0, "doc");
}

} // namespace

int main(int argc, char **argv)
{
    int iRounds = argc > 1 ? atoi(argv[1]) : 7;
    COsMem osmem(OS_MEMTYPE_GLOBALALLOC, 1);
    std::string strDocument = Document(10u << 20);
    int32_t lLength = static_cast<int32_t>(strDocument.size());

    Sink sinkDispatch, sinkWalk;
    std::string strRef = Reference(&sinkDispatch);
    std::string strTemplate = "<doc enter='" + strRef + "' exit='" + strRef + "'><item enter='" + strRef +
                              "' exit='" + strRef + "'><name enter='" + strRef + "'></name><value enter='" + strRef +
                              "'></value></item></doc>";
    COsXml osxmlDispatch, osxmlWalk;
    if (osxmlDispatch.DispatchLoad(strTemplate.c_str(), nullptr) != OS_STS_SUCCESS ||
        osxmlDispatch.Load(strDocument.data(), lLength) != OS_STS_SUCCESS ||
        osxmlWalk.Load(strDocument.data(), lLength) != OS_STS_SUCCESS)
    {
        fprintf(stderr, "bench_dispatch: setup failed\n");
        return 1;
    }

    std::string strData(strDocument.size() + 1, '\0');
    s_szText = strDocument.data();
    for (bool bCopy : {true, false})
    {
        s_szData = bCopy ? &strData[0] : nullptr;
        s_sizetData = strData.size();
        sinkDispatch = Sink();
        sinkWalk = Sink();
        double dProject = 0, dAnchor = 0;
        bench::Pair(
            iRounds, 1, [&] { osxmlDispatch.Dispatch(nullptr); }, [&] { Walk(osxmlWalk, &sinkWalk); }, &dProject,
            &dAnchor);
        if (sinkDispatch.lCalls != sinkWalk.lCalls || sinkDispatch.lBytes != sinkWalk.lBytes)
        {
            fprintf(stderr, "bench_dispatch: the runs differ (%ld/%ld calls)\n", sinkDispatch.lCalls, sinkWalk.lCalls);
            return 1;
        }
        bench::Line(bCopy ? "dispatch of 10 MB (walk copies data)" : "dispatch of 10 MB (walk: data by offset)", "walk",
                    dProject / 1e6, dAnchor / 1e6, "ms");
    }
    return 0;
}
