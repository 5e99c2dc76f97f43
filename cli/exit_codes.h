// What dirshift-cli's exit code says, the same for every command, so that a
// script can tell a refusal (nothing changed) from a failure that left files to
// look at.
#pragma once

enum class ExitCode : int {
    Done = 0,            // done (or, for a plan, every check passed)
    NothingToDo = 1,     // nothing to do: no operation pending, nothing found
    Refused = 2,         // refused by a check; nothing was changed
    RolledBack = 3,      // failed part-way; everything was put back, nothing lost
    NotRestored = 4,     // failed and not all could be put back: look at the folders named
    Cancelled = 5,       // cancelled (Ctrl+C) or a question answered No; nothing was changed
    Blocked = 6,         // an operation pending or running elsewhere blocks this one
    BadUsage = 7,        // the command line or the batch file is wrong; nothing was done
    LinksUnsound = 8,    // list --check: at least one link is not sound
    AnswerNeeded = 9,    // a question needs an answer, with no console to ask on and no --yes
};

inline int ToInt(ExitCode code) { return static_cast<int>(code); }

// The exit code's name in JSON output ("done", "refused", ...).
const char* ExitCodeName(ExitCode code);
