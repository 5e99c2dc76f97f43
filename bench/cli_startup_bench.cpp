// dirshift-cli's start-up under Wine: the time from starting it to its first line
// of output ("dirshift-cli help"), against a bare console program built the same
// way, in alternating rounds; the difference should stay under 50 ms.
//
// Usage: cli_startup_bench [rounds [command line...]]: each further command line is
// timed the same way beside the two, to see what a start costs.
#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/process_timing.h"

int wmain(int argc, wchar_t** argv) {
    const int rounds = argc > 1 ? std::max(1, _wtoi(argv[1])) : 20;
    const std::wstring cli = L"\"" + bench::WindowsPathOf(DIRSHIFT_CLI_EXE) + L"\" help";
    const std::wstring bare = L"\"" + bench::WindowsPathOf(DIRSHIFT_BARE_CONSOLE_EXE) + L"\"";
    // Both once, so that neither pays for the first load of Wine's own files.
    bench::TimeProcess(bare);
    bench::TimeProcess(cli);
    std::vector<double> bareTimes, cliTimes, differences;
    for (int round = 0; round < rounds; ++round) {
        bench::ProcessTiming first, second;
        if (round % 2 == 0) {
            first = bench::TimeProcess(bare);
            second = bench::TimeProcess(cli);
        } else {
            second = bench::TimeProcess(cli);
            first = bench::TimeProcess(bare);
        }
        if (!first.started || !second.started || first.outputBytes == 0 || second.outputBytes == 0) {
            std::fwprintf(stderr, L"a program did not start or wrote nothing\n");
            return 1;
        }
        bareTimes.push_back(first.firstOutputMs);
        cliTimes.push_back(second.firstOutputMs);
        differences.push_back(second.firstOutputMs - first.firstOutputMs);
        std::wprintf(L"round %d: bare console program %.1f ms, dirshift-cli help %.1f ms to the first line (%+.1f ms)\n",
                     round + 1, first.firstOutputMs, second.firstOutputMs, differences.back());
    }
    std::wprintf(L"median of %d rounds: bare console program %.1f ms, dirshift-cli %.1f ms; difference %.1f ms "
                 L"(median of the rounds' differences; target under 50 ms)\n",
                 rounds, bench::Median(bareTimes), bench::Median(cliTimes), bench::Median(differences));
    for (int extra = 2; extra < argc; ++extra) {
        std::vector<double> times;
        for (int round = 0; round < rounds; ++round) times.push_back(bench::TimeProcess(argv[extra]).firstOutputMs);
        std::wprintf(L"  %ls: %.1f ms to the first line\n", argv[extra], bench::Median(times));
    }
    return 0;
}
