// Ctrl+C, and the ends that come from outside: the console closed, the user
// logging off, the machine shutting down.
#pragma once

// From here on Ctrl+C and Ctrl+Break set the flag that InterruptRequested reads,
// instead of ending the program: whatever runs then stops where it safely can.
void CatchInterrupts();

// True once Ctrl+C (or Ctrl+Break) was pressed.
bool InterruptRequested();

// Files are about to move (true), or are where they will stay (false). In
// between, the session's end is refused with a reason the user sees, and a
// closing console waits as long as the system lets it.
void SetFilesMoving(bool moving);
