#include "manager/junction_scan.h"

#include <algorithm>

#include "base/debug_log.h"
#include "junction/junction.h"

namespace {

// How often, at most, the threads of a scan together test its abort event.
constexpr ULONGLONG kStopPollMs = 10;

// A junction found by the scan, on its way from the scan's threads to the dialog.
struct alignas(MEMORY_ALLOCATION_ALIGNMENT) FoundNode {
    SLIST_ENTRY entry;  // first: the list links the nodes through it
    JunctionRow row;
};

// What the dialog hands its worker; the worker owns and frees it.
struct ScanRequest {
    HWND notify;
    UINT finished;
    std::wstring folder;
    bool recurse;
    std::shared_ptr<ScanFindings> findings;
};

}  // namespace

ScanFindings::ScanFindings(UniqueHandle abortEvent) : abortEvent_(std::move(abortEvent)) {
    ::InitializeSListHead(&head_);
}

ScanFindings::~ScanFindings() { Free(::InterlockedFlushSList(&head_)); }

void ScanFindings::Push(JunctionRow row) {
    auto* node = new FoundNode{};
    node->row = std::move(row);
    ::InterlockedPushEntrySList(&head_, &node->entry);
}

std::vector<JunctionRow> ScanFindings::TakeAll() {
    std::vector<JunctionRow> rows;
    PSLIST_ENTRY entry = ::InterlockedFlushSList(&head_);
    for (PSLIST_ENTRY at = entry; at != nullptr; at = at->Next) {
        rows.push_back(std::move(reinterpret_cast<FoundNode*>(at)->row));
    }
    Free(entry);
    std::reverse(rows.begin(), rows.end());
    return rows;
}

void ScanFindings::RequestStop() const { ::SetEvent(abortEvent_.get()); }

// Testing the event is a call into the kernel (under Wine, a round trip to its
// server) that would otherwise be made for every folder the walk enters and cost
// several per cent of the walk: the scan's threads together test it at most about
// every kStopPollMs, so a stop is still seen within a few tens of milliseconds.
// (Not per thread: a thread_local here costs the runtime a lock that every new
// scan thread takes at once.)
bool ScanFindings::StopRequested() {
    if (stopSeen_.load()) return true;
    const ULONGLONG now = ::GetTickCount64();
    if (now - stopTestedAt_.load() < kStopPollMs) return false;
    stopTestedAt_.store(now);
    if (::WaitForSingleObject(abortEvent_.get(), 0) != WAIT_OBJECT_0) return false;
    stopSeen_.store(true);
    return true;
}

void ScanFindings::Free(PSLIST_ENTRY entry) {
    while (entry != nullptr) {
        PSLIST_ENTRY next = entry->Next;
        delete reinterpret_cast<FoundNode*>(entry);
        entry = next;
    }
}

bool OnJunctionFound(std::uintptr_t context, const wchar_t* path, const wchar_t* target, DWORD /*tag*/) {
    ScanFindings& findings = *reinterpret_cast<ScanFindings*>(context);
    // Null paths are the walk's poll before it enters an ordinary folder.
    if (path != nullptr && target != nullptr) {
        try {
            JunctionRow row;
            row.path = StripNtPrefix(path);
            row.target = StripNtPrefix(target);
            // Worked out here, on the scan's threads: the dialog's thread only lists.
            row.health = CheckLinkHealth(row.path, row.target, &findings.drives);
            findings.Push(std::move(row));
        } catch (...) {
            // Out of memory on one of the walk's threads: nothing may unwind into
            // the walk; the scan stops and says so.
            DebugLine(L"Tresselry.Error: out of memory in the scan.");
            return false;
        }
    }
    return !findings.StopRequested();
}

namespace {

// The scan worker: walks the folder of its request (a ScanRequest it owns) with a
// small pool of threads, which hand each junction, with its state, to the findings
// the dialog lists a few times a second; it ends after every thread of its walk
// has ended.
DWORD WINAPI JunctionScanThread(void* parameter) {
    std::unique_ptr<ScanRequest> request(static_cast<ScanRequest*>(parameter));
    bool stopped = false;
    try {
        // Several threads list folders at once and push what they find to the
        // findings, which the dialog takes a few times a second. Every one of them
        // has ended when the walk returns.
        stopped = FindJunctionsPooled(request->folder.c_str(), OnJunctionFound,
                                      reinterpret_cast<std::uintptr_t>(request->findings.get()),
                                      request->recurse) == -1;
    } catch (...) {
        // Out of memory for a row, or an unexpected failure: the scan ends as stopped.
        stopped = true;
        DebugLine(L"Tresselry.Error: unexpected failure in the scan.");
    }
    // Every row was pushed before this. A post that fails would leave the dialog
    // waiting for an end it never learns of: it is then sent.
    const WPARAM stoppedFlag = stopped ? TRUE : FALSE;
    if (!::PostMessageW(request->notify, request->finished, stoppedFlag, 0)) {
        ::SendMessageW(request->notify, request->finished, stoppedFlag, 0);
    }
    return 0;
}

}  // namespace

JunctionScan::~JunctionScan() { Abandon(); }

bool JunctionScan::Start(HWND notify, UINT finished, const std::wstring& folder, bool recurse) {
    UniqueHandle abortEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!abortEvent) {
        DebugErrorLine(L"Tresselry.Error: Creating the scan's abort event");
        return false;
    }
    auto request = std::make_unique<ScanRequest>();
    request->notify = notify;
    request->finished = finished;
    request->folder = folder;
    request->recurse = recurse;
    request->findings = std::make_shared<ScanFindings>(std::move(abortEvent));
    std::shared_ptr<ScanFindings> findings = request->findings;

    running_.store(true);
    HANDLE thread = ::CreateThread(nullptr, 0, JunctionScanThread, request.get(), 0, nullptr);
    if (thread == nullptr) {
        running_.store(false);
        DebugErrorLine(L"Tresselry.Error: Starting the scan");
        return false;
    }
    request.release();  // the worker owns it now
    worker_.reset(thread);
    findings_ = std::move(findings);
    return true;
}

void JunctionScan::RequestStop() const {
    if (findings_) findings_->RequestStop();
}

std::vector<JunctionRow> JunctionScan::TakeFound() {
    return findings_ ? findings_->TakeAll() : std::vector<JunctionRow>{};
}

bool JunctionScan::WaitForWorker(DWORD timeoutMs) const {
    return ::WaitForSingleObject(worker_.get(), timeoutMs) == WAIT_OBJECT_0;
}

void JunctionScan::Forget() {
    running_.store(false);
    worker_.reset();
    findings_.reset();
}

void JunctionScan::Abandon() {
    if (!worker_) return;
    RequestStop();
    Forget();
}
