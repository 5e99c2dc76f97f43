/*
 * Runs a console program with its standard output on an anonymous pipe and its standard input and
 * error on the NUL device, and times it with the performance counter. TimeProcess takes the start
 * time just before CreateProcessW and reads the pipe until it ends, noting when the first bytes
 * arrived and how many came. It then waits for the process and records its exit time and exit
 * code. WindowsPathOf gives a build path in the drive-Z form under which Wine shows it.
 */
#include "bench/process_timing.h"

#include <windows.h>

#include <vector>

namespace bench {

namespace {

// Milliseconds from `start` to now: counter ticks divided by ticks per second, times 1000.
double Since(const LARGE_INTEGER& start) {
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    ::QueryPerformanceCounter(&now);
    ::QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

ProcessTiming TimeProcess(const std::wstring& commandLine) {
    ProcessTiming timing;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    // The security attributes make both pipe handles inheritable, then the read end alone is made
    // non-inheritable, so the child receives only the write end. 1 << 16 is the suggested buffer
    // size of 64 KiB.
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) return timing;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    // The child's input and errors go to NUL, so only its standard output reaches the pipe.
    HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = writeEnd;
    startup.hStdError = nul;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into its command-line buffer, so it gets a NUL-terminated copy
    // rather than the string's own storage.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    LARGE_INTEGER start;
    ::QueryPerformanceCounter(&start);
    timing.started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                      nullptr, &startup, &process) != FALSE;
    ::CloseHandle(writeEnd);
    if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
    // The parent's copy of the write end was closed above. ReadFile therefore fails or returns
    // zero bytes once every process holding that end has exited, and that ends the loop.
    if (timing.started) {
        char buffer[1 << 16];
        DWORD read = 0;
        while (::ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read != 0) {
            // Set only on the first read that returns data, so this is when the parent received
            // the first bytes, not when the child wrote them.
            if (timing.outputBytes == 0) timing.firstOutputMs = Since(start);
            timing.outputBytes += read;
        }
        ::WaitForSingleObject(process.hProcess, INFINITE);
        timing.exitMs = Since(start);
        ::GetExitCodeProcess(process.hProcess, &timing.exitCode);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    ::CloseHandle(readEnd);
    return timing;
}

std::wstring WindowsPathOf(const char* linuxPath) {
    std::wstring path = L"Z:";
    // Each char is widened on its own with no UTF-8 decoding, and every '/' becomes a backslash.
    for (const char* at = linuxPath; *at != '\0'; ++at) path += *at == '/' ? L'\\' : static_cast<wchar_t>(*at);
    return path;
}

}  // namespace bench
