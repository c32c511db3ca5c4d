// XML loads against pugixml parsing in place in its minimal mode, on the same text:
// a new document in a warm process at 2 KB, 1 MB and 4 MB (each side in a process
// of its own), and the first load in a new process at 1, 4 and 16 MB (64 MB with --with-64). The text's copy that pugixml
// parses in place is made outside the timing; COsXml makes its own copy inside.
//   bench_xml [rounds] [--with-64]
#include "os_cosmem.h"
#include "os_cosxml.h"

#include "bench_util.h"

#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

static const char s_szOsSource[] = ".\\bench_xml.cpp";

namespace
{

std::string Document(size_t a_sizetBytes)
{
    std::string str = "<?xml version='1.0'?><doc>\n";
    char sz[160];
    for (int ii = 0; str.size() + 100 < a_sizetBytes; ++ii)
    {
        snprintf(sz, sizeof(sz), "<item id='%d' name='n%d' kind='scan'><v>value %d</v><w>x</w></item>\n", ii, ii * 7,
                 ii);
        str += sz;
    }
    str += "</doc>";
    return str;
}

bool LoadProject(const std::string &a_str)
{
    COsXml osxml;
    return osxml.Load(a_str.data(), static_cast<int32_t>(a_str.size())) == OS_STS_SUCCESS;
}

bool LoadPugi(char *a_pch, size_t a_sizet)
{
    pugi::xml_document doc;
    return doc.load_buffer_inplace(a_pch, a_sizet, pugi::parse_minimal, pugi::encoding_utf8).status ==
           pugi::status_ok;
}

// One load in this fresh process; prints its nanoseconds.
int FirstLoad(size_t a_sizetMb, bool a_blPugi)
{
    std::string str = Document(a_sizetMb << 20);
    double dNs = 0;
    bool blOk;
    if (a_blPugi)
    {
        std::vector<char> vch(str.begin(), str.end());
        double dStart = bench::NowNs();
        blOk = LoadPugi(vch.data(), vch.size());
        dNs = bench::NowNs() - dStart;
    }
    else
    {
        COsMem osmem(OS_MEMTYPE_GLOBALALLOC, 1);
        double dStart = bench::NowNs();
        blOk = LoadProject(str);
        dNs = bench::NowNs() - dStart;
    }
    std::printf("%.0f\n", blOk ? dNs : -1.0);
    return blOk ? 0 : 1;
}

double Spawn(const std::string &a_strCommand);

double SpawnFirstLoad(const char *a_szSelf, size_t a_sizetMb, bool a_blPugi)
{
    return Spawn(std::string("'") + a_szSelf + "' --first " + std::to_string(a_sizetMb) +
                 (a_blPugi ? " pugixml" : " project"));
}

// Loads of new documents in this warm process; prints the median microseconds per
// load. Each side runs in a process of its own, so neither finds the other's heap.
int FreshLoad(size_t a_sizetBytes, bool a_blPugi, int a_iRounds)
{
    // Warm means warm for both: the heap neither gives pages back nor maps large
    // blocks afresh, so no side pays page faults on every load.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    COsMem osmem(OS_MEMTYPE_GLOBALALLOC, 1);
    std::string str = Document(a_sizetBytes);
    int iLoads = static_cast<int>(std::min<size_t>(2000, (size_t{8} << 20) / a_sizetBytes));
    std::vector<std::vector<char>> vvch(a_blPugi ? iLoads : 0);
    std::vector<double> v;
    bool blOk = true;
    for (int r = 0; r < a_iRounds + 1; ++r)
    {
        for (std::vector<char> &vch : vvch)
            vch.assign(str.begin(), str.end());
        double dStart = bench::NowNs();
        for (int ii = 0; ii < iLoads; ++ii)
            blOk &= a_blPugi ? LoadPugi(vvch[ii].data(), vvch[ii].size()) : LoadProject(str);
        if (r > 0) // the first round warms the heap
            v.push_back((bench::NowNs() - dStart) / iLoads);
    }
    std::printf("%.3f\n", blOk ? bench::Median(v) / 1000 : -1.0);
    return blOk ? 0 : 1;
}

double Spawn(const std::string &a_strCommand)
{
    FILE *pfile = popen(a_strCommand.c_str(), "r");
    double d = -1;
    if (pfile)
    {
        if (fscanf(pfile, "%lf", &d) != 1)
            d = -1;
        pclose(pfile);
    }
    return d;
}

void FreshLoads(const char *a_szSelf, int a_iRounds)
{
    for (size_t sizetBytes : {size_t{2} << 10, size_t{1} << 20, size_t{4} << 20})
    {
        std::vector<double> vProject, vPugi;
        for (int r = 0; r < 3; ++r)
            for (bool blPugi : {false, true})
                (blPugi ? vPugi : vProject)
                    .push_back(Spawn(std::string("'") + a_szSelf + "' --fresh " + std::to_string(sizetBytes) +
                                     (blPugi ? " pugixml " : " project ") + std::to_string(a_iRounds)));
        char szWhat[64];
        snprintf(szWhat, sizeof(szWhat), "XML fresh load, %zu KB", sizetBytes >> 10);
        bench::Line(szWhat, "pugixml", bench::Median(vProject), bench::Median(vPugi), "us");
    }
}

void FirstLoads(const char *a_szSelf, int a_iRounds, bool a_blWith64)
{
    std::vector<size_t> vsizetMb = {1, 4, 16};
    if (a_blWith64)
        vsizetMb.push_back(64);
    for (size_t sizetMb : vsizetMb)
    {
        std::vector<double> vProject, vPugi;
        for (int r = 0; r < a_iRounds; ++r)
        {
            vProject.push_back(SpawnFirstLoad(a_szSelf, sizetMb, false));
            vPugi.push_back(SpawnFirstLoad(a_szSelf, sizetMb, true));
        }
        double dProject = bench::Median(vProject) / 1e6, dPugi = bench::Median(vPugi) / 1e6;
        char szWhat[64];
        snprintf(szWhat, sizeof(szWhat), "XML first load in a new process, %zu MB", sizetMb);
        bench::Line(szWhat, "pugixml", dProject, dPugi, "ms");
        std::printf("%-44s project %12.2f ms/MB\n", "  per MB (linear when flat)", dProject / sizetMb);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && strcmp(argv[1], "--fresh") == 0)
        return FreshLoad(strtoul(argv[2], nullptr, 10), strcmp(argv[3], "pugixml") == 0, atoi(argv[4]));
    if (argc == 4 && strcmp(argv[1], "--first") == 0)
        return FirstLoad(strtoul(argv[2], nullptr, 10), strcmp(argv[3], "pugixml") == 0);
    int iRounds = 5;
    bool blWith64 = false;
    for (int ii = 1; ii < argc; ++ii)
    {
        if (strcmp(argv[ii], "--with-64") == 0)
            blWith64 = true;
        else
            iRounds = atoi(argv[ii]);
    }
    char szSelf[4096];
    ssize_t sszSelf = readlink("/proc/self/exe", szSelf, sizeof(szSelf) - 1);
    if (sszSelf <= 0)
        return 1;
    szSelf[sszSelf] = 0;
    FreshLoads(szSelf, iRounds);
    FirstLoads(szSelf, iRounds, blWith64);
    return 0;
}
