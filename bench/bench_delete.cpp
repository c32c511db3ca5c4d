// Recursive delete of a large tree: OsFileDelete against `rm -rf` of an identical tree,
// several rounds in one run, alternating which goes first. Prints the ratio of the
// total times (OsFileDelete / rm -rf).
#include "os_cosfile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

// Creates directories d0, d1, … under a_path, each holding files f0, f1, … of one byte. The
// defaults, 1000 × 100, give 100,000 files.
static void BuildTree(const fs::path &a_path, int a_iDirectories, int a_iFiles)
{
    for (int d = 0; d < a_iDirectories; ++d)
    {
        fs::path pathDir = a_path / ("d" + std::to_string(d));
        fs::create_directories(pathDir);
        for (int f = 0; f < a_iFiles; ++f)
            std::ofstream(pathDir / ("f" + std::to_string(f))) << "x";
    }
}

static double Seconds(const std::chrono::steady_clock::time_point &a_start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a_start).count();
}

int main(int argc, char **argv)
{
    int iRounds = argc > 1 ? atoi(argv[1]) : 5;
    int iDirectories = argc > 2 ? atoi(argv[2]) : 1000;
    int iFiles = argc > 3 ? atoi(argv[3]) : 100;
    // The process id in the folder name keeps two runs at the same time from sharing a tree.
    fs::path pathBase = fs::temp_directory_path() / ("delete_bench." + std::to_string(getpid()));
    fs::create_directories(pathBase);

    double dOs = 0;
    double dRm = 0;
    for (int r = 0; r < iRounds; ++r)
    {
        fs::path pathOs = pathBase / "os";
        fs::path pathRm = pathBase / "rm";
        // Each round builds fresh trees, because both sides delete theirs entirely.
        BuildTree(pathOs, iDirectories, iFiles);
        BuildTree(pathRm, iDirectories, iFiles);
        // OsFileDelete receives the path with backslashes in place of slashes; rm receives the
        // path as it stands, inside single quotes.
        std::string strLayer = pathOs.string();
        for (char &ch : strLayer)
            if (ch == '/')
                ch = '\\';
        std::string strRm = "rm -rf '" + pathRm.string() + "'";

        double dRoundOs = 0;
        double dRoundRm = 0;
        for (int i = 0; i < 2; ++i)
        {
            // Even rounds time OsFileDelete first and odd rounds time rm first, so neither side
            // always runs on a colder cache.
            if ((i == 0) == (r % 2 == 0))
            {
                auto start = std::chrono::steady_clock::now();
                // A failure is reported, but its time still counts toward the totals.
                if (OsFileDelete(strLayer.c_str(), OS_FILETYPE_DIRECTORY, true) != OS_STS_SUCCESS)
                    fprintf(stderr, "OsFileDelete failed in round %d\n", r);
                dRoundOs = Seconds(start);
            }
            else
            {
                auto start = std::chrono::steady_clock::now();
                if (system(strRm.c_str()) != 0)
                    fprintf(stderr, "rm -rf failed in round %d\n", r);
                dRoundRm = Seconds(start);
            }
        }
        printf("round %d: OsFileDelete %.3f s, rm -rf %.3f s, ratio %.3f\n", r, dRoundOs, dRoundRm,
               dRoundOs / dRoundRm);
        dOs += dRoundOs;
        dRm += dRoundRm;
    }
    fs::remove_all(pathBase);
    // The final ratio compares summed times, not a median, so one slow round weighs in fully.
    printf("%d rounds of %d directories x %d files: OsFileDelete %.3f s, rm -rf %.3f s, ratio %.3f\n", iRounds,
           iDirectories, iFiles, dOs, dRm, dOs / dRm);
    return 0;
}
