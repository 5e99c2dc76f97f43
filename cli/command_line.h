// dirshift-cli's command line: which command, its paths and its switches, read
// from the arguments as given, without looking at the disk.
#pragma once

#include <string>
#include <vector>

enum class CliCommand { Help, Move, Back, List, Remove, Status, Recover };

enum class RecoverAction { None, Finish, Undo, Discard };

struct CliOptions {
    CliCommand command = CliCommand::Help;
    bool help = false;  // the command's own use (or, for Help, that of `topic`)
    CliCommand topic = CliCommand::Help;
    std::vector<std::wstring> paths;  // in the order given
    bool plan = false;
    bool yes = false;
    bool compare = false;  // between drives, every copied byte compared with its original
    bool json = false;
    bool recurse = false;
    bool check = false;
    bool stopOnError = false;
    std::wstring batchFile;  // move --from
    RecoverAction recover = RecoverAction::None;
};

struct ParsedCommandLine {
    bool ok = false;
    CliOptions options;
    std::wstring error;  // when not ok: what is wrong, for the user
};

// Reads `arguments` (without the program's own name). No command, "help",
// "--help", "-h" and "/?" ask for the general use; "<command> --help" for the
// command's. "--" ends the switches: what follows is a path even when it
// starts with "-".
ParsedCommandLine ParseCliArguments(const std::vector<std::wstring>& arguments);

// The command's name as typed ("move"), for messages and JSON.
const wchar_t* CommandName(CliCommand command);

// The use of `command` (Help: every command, the switches and the exit codes).
std::wstring UsageText(CliCommand command);
