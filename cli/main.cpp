// dirshift-cli.exe: the relocation, the move back and the junction list for
// scripts and consoles.
#include <string>
#include <vector>

#include "cli/commands.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> arguments;
    for (int at = 1; at < argc; ++at) arguments.emplace_back(argv[at]);
    return RunCli(arguments);
}
