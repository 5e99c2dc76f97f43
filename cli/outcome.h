// From what the engine returned and reported to the exit code a script reads.
#pragma once

#include <optional>

#include "cli/exit_codes.h"
#include "engine/move_back.h"
#include "engine/relocation_engine.h"

// What happened during one run besides its result.
struct RunFacts {
    bool planned = false;       // every check passed and the run stopped there (--plan)
    bool interrupted = false;   // Ctrl+C was pressed
    bool answerNeeded = false;  // a question could not be asked
    bool declined = false;      // a question was answered No
    std::optional<RelocationMessage> lastMessage;  // the last message reported
};

// Another operation stands in the way: pending, running, or not readable.
bool IsBlockingMessage(RelocationMessage message);

ExitCode ExitCodeForRelocation(RelocationResult result, const RunFacts& facts);
ExitCode ExitCodeForMoveBack(MoveBackResult result, const RunFacts& facts);
