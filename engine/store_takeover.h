// Taking the journal's store back. A user may make Dirshift's folder in the
// machine's program data before Dirshift first runs (every user may make folders
// there), or an administrator may have opened one of its folders to everyone:
// then no journal there can be trusted, and no relocation could ever start. Run as
// an administrator, Dirshift makes such a folder its own again, without reading,
// opening or following anything that was put in it.
#pragma once

#include <windows.h>

#include <string>

#include "engine/journal_keeper.h"
#include "engine/relocation_engine.h"
#include "engine/relocation_journal.h"

// What stands at a folder's place is a link. MinGW's headers lack the name.
#ifndef ERROR_REPARSE_POINT_ENCOUNTERED
#define ERROR_REPARSE_POINT_ENCOUNTERED 4395L
#endif

struct StoreTakeover {
    enum class Outcome {
        NotNeeded,    // every folder on the way (and the journal) is kept by administrators, or missing
        TakenOver,    // made Dirshift's own again; what it held now lies in `aside`
        NotPossible,  // `remove` must go (`error`); nothing was changed
    };
    Outcome outcome = Outcome::NotNeeded;
    std::wstring aside;
    std::wstring remove;
    DWORD error = ERROR_SUCCESS;
};

// The first folder of `store` that others than administrators may change (or the
// last one, when only the journal in it may be changed by others) is held open so
// that it cannot be renamed or swapped, made Administrators' own with their access
// list alone, and renamed beside itself; a fresh folder, administrators' only from
// its first moment, takes its place, and the old one moves into it, unread, as
// "untrusted-<date and time>". A pending journal among it is kept there and never
// acted on. Trust is checked again at the end. A link or a file at a folder's place
// is not taken over: it is named to be removed. The caller holds the operation lock.
StoreTakeover TakeOverStore(const JournalStore& store);

// "untrusted-20240131-235959": the name the old folder gets inside the new one.
std::wstring UntrustedFolderName(const SYSTEMTIME& time);

// FindPendingJournal, where a store that others may change is first taken over
// (the caller holds the operation lock). `observer` hears what was taken over and
// where its old contents are (StoreTakenOver) before the look goes on. Untrusted:
// the store could not be taken over (StoreNotTakenOver) or is still not sound
// (JournalUntrusted), and that has been reported.
PendingJournal FindPendingJournalTakingOver(const JournalStore& store, RelocationObserver& observer,
                                            RelocationFacts& facts);
