// Starting a console program the way a script does (its standard output a pipe
// that is read to the end) and timing it from the start.
#pragma once

#include <string>

namespace bench {

struct ProcessTiming {
    bool started = false;
    double firstOutputMs = 0;  // from CreateProcess to the first byte written
    double exitMs = 0;         // from CreateProcess to its end
    unsigned long exitCode = 0;
    std::size_t outputBytes = 0;
};

// Runs `commandLine` (the program's quoted path first) and reads what it writes.
ProcessTiming TimeProcess(const std::wstring& commandLine);

// A Linux path of the build as Wine shows it ("/a/b" is "Z:\a\b").
std::wstring WindowsPathOf(const char* linuxPath);

}  // namespace bench
