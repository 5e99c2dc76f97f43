/*
 * Turns the argument list into CliOptions without touching the disk, and holds the fixed texts the
 * CLI prints. kCommands names each command and the fewest and most paths it takes. FindCommand
 * matches a typed name against the table, and RowOf maps a command back to its row.
 * ParseCliArguments reads the command, then walks the remaining arguments once, sorting each into
 * "--", a help switch, --from, a switch for TakeSwitch or a path; only then does it check how they
 * combine. UsageText and ExitCodeName supply the help text and the JSON names of outcomes.
 */
#include "cli/command_line.h"

#include <windows.h>

#include "cli/exit_codes.h"

namespace {

// move's 2..2 range is what lets RunMove index paths[0] and paths[1] without a check.
struct CommandRow {
    CliCommand command;
    const wchar_t* name;
    int minPaths;
    int maxPaths;
};

constexpr CommandRow kCommands[] = {
    {CliCommand::Help, L"help", 0, 1},     {CliCommand::Move, L"move", 2, 2},
    {CliCommand::Back, L"back", 1, 1},     {CliCommand::List, L"list", 1, 1},
    {CliCommand::Remove, L"remove", 1, 1}, {CliCommand::Status, L"status", 0, 0},
    {CliCommand::Recover, L"recover", 0, 0},
};

// The table holds every command, so falling back to the first row (help) happens only for a value
// outside the enum.
const CommandRow& RowOf(CliCommand command) {
    for (const CommandRow& row : kCommands) {
        if (row.command == command) return row;
    }
    return kCommands[0];
}

bool SameText(const std::wstring& left, const wchar_t* right) {
    // TRUE makes the ordinal comparison ignore case, so "Move" and "MOVE" both find the move row.
    // The -1 lengths mean NUL-terminated strings.
    return ::CompareStringOrdinal(left.c_str(), -1, right, -1, TRUE) == CSTR_EQUAL;
}

const CommandRow* FindCommand(const std::wstring& name) {
    for (const CommandRow& row : kCommands) {
        if (SameText(name, row.name)) return &row;
    }
    return nullptr;
}

bool IsHelpSwitch(const std::wstring& argument) {
    // Compared exactly, unlike command names: "--HELP" is no help switch and reaches TakeSwitch,
    // which refuses it.
    return argument == L"--help" || argument == L"-h" || argument == L"/?" || argument == L"-?";
}

ParsedCommandLine Failure(std::wstring error) {
    ParsedCommandLine parsed;
    parsed.error = std::move(error);
    return parsed;
}

// Sets the switch `name` (without its value) for `command`; false when the
// command has no such switch.
bool TakeSwitch(CliOptions& options, const std::wstring& name) {
    // A switch is accepted only by the commands its test names. A known switch given to another
    // command falls through to false, like an unknown one. Example: "--plan" after "list" gives
    // false, and the caller reports it as not a switch of list.
    const CliCommand command = options.command;
    const bool moves = command == CliCommand::Move || command == CliCommand::Back;
    if (name == L"--json" && command != CliCommand::Help) {
        options.json = true;
    } else if (name == L"--plan" && moves) {
        options.plan = true;
    } else if (name == L"--yes" && moves) {
        options.yes = true;
    } else if (name == L"--compare" && moves) {
        options.compare = true;
    } else if (name == L"--stop-on-error" && command == CliCommand::Move) {
        options.stopOnError = true;
    } else if (name == L"--recurse" && command == CliCommand::List) {
        options.recurse = true;
    } else if (name == L"--check" && command == CliCommand::List) {
        options.check = true;
    } else if (command == CliCommand::Recover && (name == L"--finish" || name == L"--undo" || name == L"--discard")) {
        options.recover = name == L"--finish" ? RecoverAction::Finish
                          : name == L"--undo" ? RecoverAction::Undo
                                              : RecoverAction::Discard;
    } else {
        return false;
    }
    return true;
}

}  // namespace

const wchar_t* CommandName(CliCommand command) { return RowOf(command).name; }

ParsedCommandLine ParseCliArguments(const std::vector<std::wstring>& arguments) {
    ParsedCommandLine parsed;
    CliOptions& options = parsed.options;
    // An empty list or a leading help switch returns ok with the default options: command Help
    // with help still false. RunParsed answers that with the general use.
    if (arguments.empty() || IsHelpSwitch(arguments.front())) {
        parsed.ok = true;
        return parsed;
    }
    const CommandRow* row = FindCommand(arguments.front());
    if (row == nullptr) return Failure(L"Unknown command \"" + arguments.front() + L"\". Type \"dirshift-cli help\".");
    options.command = row->command;

    // Once "--" is seen, every later argument, even "--json" or "-x", is taken as a path.
    bool switchesEnded = false;
    for (std::size_t at = 1; at < arguments.size(); ++at) {
        const std::wstring& argument = arguments[at];
        if (!switchesEnded && argument == L"--") {
            switchesEnded = true;
        } else if (!switchesEnded && IsHelpSwitch(argument)) {
            options.help = true;
        } else if (!switchesEnded && (argument == L"--from" || argument.compare(0, 7, L"--from=") == 0) &&
                   options.command == CliCommand::Move) {
            // --from is matched only for move. After any other command it reaches TakeSwitch and
            // is refused there as not a switch.
            if (!options.batchFile.empty()) return Failure(L"--from is given twice.");
            // "--from=list.txt" takes the text after the '=', 7 characters in. A bare "--from"
            // takes the next argument and skips over it. A bare --from given last, or "--from=",
            // leaves batchFile empty and is refused.
            if (argument.size() > 7) {
                options.batchFile = argument.substr(7);
            } else if (at + 1 < arguments.size()) {
                options.batchFile = arguments[++at];
            }
            if (options.batchFile.empty()) return Failure(L"--from needs the name of a file.");
        } else if (!switchesEnded && argument.size() > 1 && argument[0] == L'-') {
            // The same recovery switch given twice leaves the value unchanged and passes; only a
            // different second one is refused.
            const RecoverAction before = options.recover;
            if (!TakeSwitch(options, argument)) {
                return Failure(L"\"" + argument + L"\" is not a switch of \"" + row->name +
                               L"\". Type \"dirshift-cli " + row->name + L" --help\".");
            }
            if (before != RecoverAction::None && options.recover != before) {
                return Failure(L"Only one of --finish, --undo and --discard can be given.");
            }
        } else {
            // Paths are kept in the order given. For help, the first one is the topic.
            options.paths.push_back(argument);
        }
    }

    // help never checks its row's path counts. The first path must name a command, a second path
    // is refused, and the paths are then cleared so that only topic and help remain.
    if (options.command == CliCommand::Help) {
        if (!options.paths.empty()) {
            const CommandRow* topic = FindCommand(options.paths.front());
            if (topic == nullptr) return Failure(L"Unknown command \"" + options.paths.front() + L"\".");
            options.topic = topic->command;
        }
        if (options.paths.size() > 1) return Failure(L"help takes one command name.");
        options.paths.clear();
        options.help = true;
        parsed.ok = true;
        return parsed;
    }
    // A command's --help wins over every check below, so "move --help a" succeeds and prints
    // move's use.
    if (options.help) {
        options.topic = options.command;
        parsed.ok = true;
        return parsed;
    }

    // The checks run in this order, so the first rule broken decides the message.
    const int given = static_cast<int>(options.paths.size());
    const bool batch = !options.batchFile.empty();
    // With --from the pairs come from the file, so the command's own path counts are not applied.
    if (batch && given != 0) return Failure(L"move --from takes no folders of its own: they come from the file.");
    if (batch && options.plan) {
        // A plan of a batch would check every pair against the disk as it is
        // now, while each move changes what the next one finds.
        return Failure(L"--plan cannot be used with --from.");
    }
    if (!batch && options.stopOnError) return Failure(L"--stop-on-error belongs to move --from.");
    // Example: "back a b" gives "back takes one folder, 2 given.". The wording is chosen by
    // minPaths, which equals maxPaths for every command that gets here.
    if (!batch && (given < row->minPaths || given > row->maxPaths)) {
        std::wstring error = std::wstring(row->name) + L" takes ";
        error += row->minPaths == 0 ? L"no folder" : row->minPaths == 1 ? L"one folder" : L"two folders";
        error += L", " + std::to_wstring(given) + L" given. Type \"dirshift-cli " + row->name + L" --help\".";
        return Failure(error);
    }
    for (const std::wstring& path : options.paths) {
        // An empty argument, as a quoted "" gives, is refused here rather than passed on.
        if (path.empty()) return Failure(L"An empty path was given.");
    }
    // recover is the only command that requires one of its switches.
    if (options.command == CliCommand::Recover && options.recover == RecoverAction::None) {
        return Failure(L"recover needs one of --finish, --undo or --discard.");
    }
    parsed.ok = true;
    return parsed;
}

// The names written to a JSON document's outcome field. A value outside the enum gives "unknown".
const char* ExitCodeName(ExitCode code) {
    switch (code) {
    case ExitCode::Done: return "done";
    case ExitCode::NothingToDo: return "nothing-to-do";
    case ExitCode::Refused: return "refused";
    case ExitCode::RolledBack: return "rolled-back";
    case ExitCode::NotRestored: return "not-restored";
    case ExitCode::Cancelled: return "cancelled";
    case ExitCode::Blocked: return "blocked";
    case ExitCode::BadUsage: return "bad-usage";
    case ExitCode::LinksUnsound: return "links-unsound";
    case ExitCode::AnswerNeeded: return "answer-needed";
    }
    return "unknown";
}

namespace {

// Printed after the general use only, so every command's codes appear in one place.
constexpr wchar_t kExitCodeTable[] =
    L"Exit codes (the same for every command):\n"
    L"  0  done (for --plan: every check passed)\n"
    L"  1  nothing to do\n"
    L"  2  refused by a check; nothing was changed\n"
    L"  3  failed and rolled back; nothing was lost\n"
    L"  4  not restored: look at the folders named in the message\n"
    L"  5  cancelled (Ctrl+C) or a question answered No; nothing was changed\n"
    L"  6  an operation pending or running elsewhere blocks this one (see \"status\")\n"
    L"  7  bad usage: the command line or the batch file is wrong; nothing was done\n"
    L"  8  list --check: at least one link is not sound\n"
    L"  9  a question needs an answer, with no console to ask on and no --yes\n";

}  // namespace

// Each command has its own use text. Help breaks out of the switch to the general text, which ends
// with the exit-code table.
std::wstring UsageText(CliCommand command) {
    switch (command) {
    case CliCommand::Move:
        return L"dirshift-cli move [--plan] [--yes] [--compare] [--json] <folder> <new place>\n"
               L"dirshift-cli move --from <file> [--stop-on-error] [--yes] [--compare] [--json]\n"
               L"\n"
               L"Moves <folder> to <new place> and leaves a junction at <folder>, so that\n"
               L"programs using the old path keep working. Every check of the dialog runs\n"
               L"first; if one fails, nothing is changed.\n"
               L"\n"
               L"  --plan           run every check that changes nothing and tell what would\n"
               L"                   happen; change nothing\n"
               L"  --yes            answer Yes to a question (files with the SYSTEM attribute)\n"
               L"  --compare        between drives, compare every copied byte with its original,\n"
               L"                   not only each file's size and time (slower)\n"
               L"  --from <file>    move each \"folder<TAB>new place\" pair of <file>, one a line\n"
               L"                   (UTF-8; lines starting with # are comments)\n"
               L"  --stop-on-error  with --from: stop at the first pair that fails\n"
               L"  --json           one JSON document on standard output\n"
               L"\n"
               L"Ctrl+C during the check or the copy cancels: nothing is changed.\n";
    case CliCommand::Back:
        return L"dirshift-cli back [--plan] [--yes] [--compare] [--json] <junction>\n"
               L"\n"
               L"Moves the files of the folder <junction> points to back into its place and\n"
               L"removes the junction and the emptied folder.\n"
               L"\n"
               L"  --plan  run every check that changes nothing and tell what would happen\n"
               L"  --yes   answer Yes to a question (a shared target, files that were there\n"
               L"          before, files with the SYSTEM attribute)\n"
               L"  --compare  between drives, compare every copied byte with its original\n"
               L"  --json  one JSON document on standard output\n";
    case CliCommand::List:
        return L"dirshift-cli list [--recurse] [--check] [--json] <folder>\n"
               L"\n"
               L"Lists the junctions in <folder> (with --recurse, in its whole tree), each\n"
               L"with its target and its state: OK, Target missing, Target is not a folder,\n"
               L"Target is a link, Points into itself, Target on a drive that is not there,\n"
               L"Target on another computer.\n"
               L"\n"
               L"  --recurse  look in every folder below <folder> too\n"
               L"  --check    end with exit code 8 when any junction is not OK\n"
               L"  --json     one JSON document on standard output\n";
    case CliCommand::Remove:
        return L"dirshift-cli remove [--json] <junction>\n"
               L"\n"
               L"Removes the junction <junction> itself; the folder it points to and its\n"
               L"files stay. A folder that is no junction is refused.\n";
    case CliCommand::Status:
        return L"dirshift-cli status [--json]\n"
               L"\n"
               L"Tells whether a relocation or a move back did not end, and what its two\n"
               L"folders hold now. Exit code 0 when none is pending, 6 when one is.\n";
    case CliCommand::Recover:
        return L"dirshift-cli recover --finish | --undo | --discard [--json]\n"
               L"\n"
               L"Acts on a relocation or move back that did not end (see \"status\"):\n"
               L"  --finish   finish it: the files go where it was taking them\n"
               L"  --undo     undo it: the files go back where they were\n"
               L"  --discard  forget a record that cannot be acted on (damaged, or its\n"
               L"             folders gone or changed); nothing on the disk changes\n";
    case CliCommand::Help:
        break;
    }
    // Wrapped in std::wstring so that the literal and kExitCodeTable can be joined with +.
    return std::wstring(L"dirshift-cli <command> [switches] [paths]\n"
                        L"\n"
                        L"Commands:\n"
                        L"  move     move a folder to another place and leave a junction behind\n"
                        L"  back     move a junction's files back into its place\n"
                        L"  list     list junctions and the state of their targets\n"
                        L"  remove   remove a junction, leaving its target's files in place\n"
                        L"  status   tell whether an operation did not end\n"
                        L"  recover  finish, undo or discard an operation that did not end\n"
                        L"  help     this text; \"help <command>\" or \"<command> --help\" for one\n"
                        L"\n"
                        L"Every command takes --json: one JSON document on standard output.\n"
                        L"\n") +
           kExitCodeTable;
}
