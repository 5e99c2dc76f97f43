// The junction manager's scan of a folder tree. Three kinds of thread take part:
// the dialog's, which owns the JunctionScan and alone touches windows; one worker
// per scan, which runs the pooled walk and then posts the scan's end; and the
// walk's threads, which call the visitor, work out each link's state and push the
// rows. They share only the scan's findings (a lock-free list, an event and
// atomics) and the worker's one message.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/unique_resource.h"
#include "junction/link_health.h"
#include "manager/junction_rows.h"

// What a scan's threads and the dialog share: the rows found and not yet listed,
// on a lock-free list that the threads push to and the dialog takes whole a few
// times a second, and the scan's abort event. Held by both through shared_ptr, so
// whichever lets go last frees it (a dialog that goes while a stuck worker runs),
// and the event stays open for as long as any thread may test it.
class ScanFindings {
public:
    explicit ScanFindings(UniqueHandle abortEvent);
    ~ScanFindings();
    ScanFindings(const ScanFindings&) = delete;
    ScanFindings& operator=(const ScanFindings&) = delete;

    // Any thread, several at once.
    void Push(JunctionRow row);
    DriveTypes drives;  // asked once per scan, by whichever thread needs one first

    // Every row pushed so far, oldest first.
    std::vector<JunctionRow> TakeAll();

    void RequestStop() const;
    // True once the scan is to stop; a failed wait counts as not signalled. Any
    // thread, several at once.
    bool StopRequested();

private:
    static void Free(PSLIST_ENTRY entry);

    SLIST_HEADER head_;
    UniqueHandle abortEvent_;  // manual reset
    // When the event was last tested, by any of the scan's threads.
    std::atomic<ULONGLONG> stopTestedAt_{0};
    // Set by the test that found the event signalled, for the threads that do not
    // test it themselves.
    std::atomic<bool> stopSeen_{false};
};

// The walk's visitor: `context` is the scan's findings. Adds each found reparse
// point, without "\??\" on either path and with its state, and returns false
// once the scan is to stop.
// Called by any thread of the walk, several at once.
bool OnJunctionFound(std::uintptr_t context, const wchar_t* path, const wchar_t* target, DWORD tag);

// The dialog's scan, at most one at a time: its worker, its findings and its
// stop. Used on the dialog's thread, except Running(), which any thread may ask.
class JunctionScan {
public:
    JunctionScan() = default;
    ~JunctionScan();
    JunctionScan(const JunctionScan&) = delete;
    JunctionScan& operator=(const JunctionScan&) = delete;

    // Starts a worker that walks `folder` (with its subfolders when `recurse`).
    // Once its walk has ended, and as the last thing it does with the window, the
    // worker posts `finished` to `notify`, wParam TRUE when the walk was stopped.
    // False, after a debug line, when it could not start.
    bool Start(HWND notify, UINT finished, const std::wstring& folder, bool recurse);

    // True from just before the worker starts until the scan is forgotten or
    // abandoned. Any thread may ask.
    bool Running() const { return running_.load(); }

    // Asks the running scan to stop: its threads see it within a few tens of
    // milliseconds, and the worker then reports its end.
    void RequestStop() const;

    // The rows found since the last call, oldest first.
    std::vector<JunctionRow> TakeFound();

    // Waits up to `timeoutMs` for the worker, which has reported its end, to
    // return; false when it did not.
    bool WaitForWorker(DWORD timeoutMs) const;

    // Forgets the scan whose worker has reported its end: it makes no call into
    // the window after that.
    void Forget();

    // The window goes while a worker may still run (stuck in the file system): the
    // worker is told to stop and left to end on its own, holding the findings and
    // their event for as long as it runs; its later messages go to a window that
    // no longer exists and are dropped.
    void Abandon();

private:
    UniqueHandle worker_;  // the running worker; valid exactly while a scan runs
    std::shared_ptr<ScanFindings> findings_;
    std::atomic<bool> running_{false};
};
