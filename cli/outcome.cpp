/*
 * Turns the engine's result and the facts gathered during the run into the exit code a script
 * reads. Runs that never went ahead are sorted by NotGoneAhead, rollbacks by PutBack, and results
 * that were not restored or were interrupted become NotRestored, which is also the fallback for
 * any value the switches do not name.
 */
#include "cli/outcome.h"

namespace {

// The order sets the priority: a passed plan is Done before anything else, and a blocking message
// wins over a No answer or Ctrl+C.
ExitCode NotGoneAhead(const RunFacts& facts) {
    if (facts.planned) return ExitCode::Done;
    if (facts.answerNeeded) return ExitCode::AnswerNeeded;
    if (facts.lastMessage && IsBlockingMessage(*facts.lastMessage)) return ExitCode::Blocked;
    if (facts.declined || facts.interrupted) return ExitCode::Cancelled;
    return ExitCode::Refused;
}

// A copy stopped by Ctrl+C is removed again: the user's own cancel, not a failure.
ExitCode PutBack(const RunFacts& facts) {
    // With Ctrl+C and CopyCancelled as the last message, the result is Cancelled (5); after Ctrl+C
    // with any other last message, the result is RolledBack (3).
    const bool cancelledCopy = facts.lastMessage && *facts.lastMessage == RelocationMessage::CopyCancelled;
    return facts.interrupted && cancelledCopy ? ExitCode::Cancelled : ExitCode::RolledBack;
}

}  // namespace

bool IsBlockingMessage(RelocationMessage message) {
    switch (message) {
    case RelocationMessage::JournalPending:
    case RelocationMessage::JournalUnreadable:
    case RelocationMessage::OperationRunning:
    case RelocationMessage::RecoveryBusy:
        return true;
    default:
        return false;
    }
}

ExitCode ExitCodeForRelocation(RelocationResult result, const RunFacts& facts) {
    switch (result) {
    case RelocationResult::Completed:
        return ExitCode::Done;
    case RelocationResult::NotStarted:
        return NotGoneAhead(facts);
    case RelocationResult::RolledBack:
        return PutBack(facts);
    case RelocationResult::NotRestored:
    case RelocationResult::Interrupted:
        return ExitCode::NotRestored;
    }
    return ExitCode::NotRestored;
}

ExitCode ExitCodeForMoveBack(MoveBackResult result, const RunFacts& facts) {
    switch (result) {
    case MoveBackResult::Completed:
        return ExitCode::Done;
    case MoveBackResult::Declined:
    case MoveBackResult::Refused:
        return NotGoneAhead(facts);
    case MoveBackResult::RolledBack:
        return PutBack(facts);
    case MoveBackResult::NotRestored:
    case MoveBackResult::Interrupted:
        return ExitCode::NotRestored;
    }
    return ExitCode::NotRestored;
}
