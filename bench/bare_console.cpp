// The baseline of the command-line start-up benchmark: a console program, built
// like dirshift-cli, that writes one line and ends.
#include <windows.h>

int wmain() {
    static const char line[] = "ready\r\n";
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), line, sizeof line - 1, &written, nullptr);
    return 0;
}
