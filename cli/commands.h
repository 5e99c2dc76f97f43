// dirshift-cli's commands, from the arguments to the exit code.
#pragma once

#include <string>
#include <vector>

// Runs the command that `arguments` (without the program's own name) names and
// returns the exit code (an ExitCode).
int RunCli(const std::vector<std::wstring>& arguments);
