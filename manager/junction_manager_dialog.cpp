#include "manager/junction_manager_dialog.h"

#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ui/app_globals.h"
#include "base/debug_log.h"
#include "base/dpi.h"
#include "base/text.h"
#include "ui/dialog_support.h"
#include "ui/settings.h"
#include "base/unique_resource.h"
#include "junction/junction.h"
#include "manager/junction_rows.h"
#include "manager/link_repair.h"
#include "junction/link_health.h"
#include "engine/move_back.h"
#include "ui/live_copy.h"
#include "ui/live_scan.h"
#include "ui/relocation_reporter.h"
#include "promptbox/prompt_box.h"
#include "resources/resource.h"

namespace {

// ---- the rows listed, in the list's order ------------------------------------------

// Where a list's selection, focus and anchor stand: as places in the list (list
// items) or as the rows those places show (indexes into the rows in the order
// found). A list keeps them by place, so whatever reorders the rows carries them
// along as rows.
struct ListSelection {
    std::vector<int> selected;
    int focused = -1;  // -1: none
    int anchor = -1;   // -1: none

    bool empty() const { return selected.empty() && focused < 0 && anchor < 0; }
};

// The rows a list shows, kept in the order found, and the order the list shows
// them in: by a column, ascending or descending, then by path; rows that sort
// alike stay in the order found.
class ListedRows {
public:
    std::size_t size() const { return order_.size(); }
    int sortColumn() const { return sortColumn_; }
    bool sortDescending() const { return sortDescending_; }

    // The row at list place `item`, or null.
    const JunctionRow* At(int item) const;
    // The index into the rows in the order found of list place `item`, or -1.
    int RowIndexAt(int item) const;

    void Clear();
    // Adds `rows`, each where the order puts it.
    void Add(std::vector<JunctionRow> rows);
    // Sorts by `column`; the column sorted by already reverses the order. False
    // for a column the list does not have.
    bool SortBy(int column);

    // The rows that the places of `places` show now; a place that shows no row
    // gives -1.
    ListSelection RowsAt(const ListSelection& places) const;
    // The places where the rows of `rows` stand now; a row not listed has none.
    ListSelection PlacesOf(const ListSelection& rows) const;

private:
    // True when row `left` stands before row `right` in the list's order.
    bool Before(int left, int right) const;

    std::vector<JunctionRow> rows_;  // in the order found
    std::vector<int> order_;         // list place -> index into rows_
    int sortColumn_ = kPathColumn;
    bool sortDescending_ = false;
};

const JunctionRow* ListedRows::At(int item) const {
    const int index = RowIndexAt(item);
    return index < 0 ? nullptr : &rows_[static_cast<std::size_t>(index)];
}

int ListedRows::RowIndexAt(int item) const {
    if (item < 0 || static_cast<std::size_t>(item) >= order_.size()) return -1;
    return order_[static_cast<std::size_t>(item)];
}

void ListedRows::Clear() {
    rows_.clear();
    order_.clear();
}

void ListedRows::Add(std::vector<JunctionRow> rows) {
    std::vector<int> added;
    added.reserve(rows.size());
    for (JunctionRow& row : rows) {
        added.push_back(static_cast<int>(rows_.size()));
        rows_.push_back(std::move(row));
    }
    // Rows that sort alike stay in the order they were found.
    const auto before = [this](int left, int right) { return Before(left, right); };
    std::stable_sort(added.begin(), added.end(), before);
    std::vector<int> order;
    order.reserve(order_.size() + added.size());
    std::merge(order_.begin(), order_.end(), added.begin(), added.end(), std::back_inserter(order), before);
    order_ = std::move(order);
}

bool ListedRows::SortBy(int column) {
    if (column < 0 || column >= kColumnCount) return false;
    sortDescending_ = column == sortColumn_ ? !sortDescending_ : false;
    sortColumn_ = column;
    std::stable_sort(order_.begin(), order_.end(), [this](int left, int right) { return Before(left, right); });
    return true;
}

ListSelection ListedRows::RowsAt(const ListSelection& places) const {
    ListSelection rows;
    rows.selected.reserve(places.selected.size());
    for (const int item : places.selected) rows.selected.push_back(RowIndexAt(item));
    rows.focused = RowIndexAt(places.focused);
    rows.anchor = RowIndexAt(places.anchor);
    return rows;
}

ListSelection ListedRows::PlacesOf(const ListSelection& rows) const {
    std::vector<int> placeOf(rows_.size(), -1);
    for (std::size_t item = 0; item < order_.size(); ++item) {
        placeOf[static_cast<std::size_t>(order_[item])] = static_cast<int>(item);
    }
    const auto place = [&placeOf](int row) {
        return row < 0 || static_cast<std::size_t>(row) >= placeOf.size() ? -1 : placeOf[static_cast<std::size_t>(row)];
    };
    ListSelection places;
    for (const int row : rows.selected) {
        if (place(row) >= 0) places.selected.push_back(place(row));
    }
    places.focused = place(rows.focused);
    places.anchor = place(rows.anchor);
    return places;
}

bool ListedRows::Before(int left, int right) const {
    const JunctionRow& leftRow = rows_[static_cast<std::size_t>(left)];
    const JunctionRow& rightRow = rows_[static_cast<std::size_t>(right)];
    const int order = CompareRows(leftRow, rightRow, sortColumn_);
    return (sortDescending_ ? -order : order) < 0;
}

// ---- the scan ---------------------------------------------------------------------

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

// ---- the list -----------------------------------------------------------------

// While a scan fills the list, the list is redrawn and the status text updated at
// most this often: repainting after every row makes a long scan crawl, and under
// Wine each change of the list's count alone takes some 30 ms of the server and
// the display that the scan's threads share (over 100 ms while they are busy), so
// ten a second slowed the scan by a tenth.
constexpr UINT kListRefreshIntervalMs = 500;

// The manager's list of junctions: an owner-data list view over the rows the
// dialog keeps, which it asks for the texts of the rows it draws. The user's
// selection, focus and anchor follow their rows through every reorder. Used on
// the dialog's thread only.
class JunctionListView {
public:
    JunctionListView() = default;
    ~JunctionListView();
    JunctionListView(const JunctionListView&) = delete;
    JunctionListView& operator=(const JunctionListView&) = delete;

    // Replaces the template's list of `dialog` by an owner-data one and prepares
    // its columns and icons for `dpi`. When that list cannot be made, the
    // template's stays, without columns.
    void Create(HWND dialog, UINT dpi);
    // Keeps each column's share of the list, also one the user has widened, at the
    // new scale, and sizes the icons for it.
    void Rescale(UINT fromDpi, UINT toDpi);

    int Count() const;
    void Clear();
    // Shows `found` rows, each where the list's order puts it: with those held
    // back before, at most every so often while rows keep coming (a little under
    // kListRefreshIntervalMs), and all of them at once when `now`.
    void Add(std::vector<JunctionRow> found, bool now);
    // Forgets the rows held back: the list is going, or about to be filled anew.
    void DropWaiting();
    // Sorts by `column`; the column sorted by already reverses the order.
    void SortBy(int column);
    // What the list asks of a row as it draws it (or as anyone asks for its text).
    void OnGetDisplayInfo(NMLVDISPINFOW& info) const;

    void Select(int item) const;
    void SelectAll() const;
    int SelectedCount() const;
    // The selected rows, copied before anything is acted on: a running scan may
    // list rows (and so move indexes) while a message box is open.
    std::vector<JunctionRow> SelectedRows() const;
    // Puts the selected rows on the clipboard as tab-separated text, under a
    // header line.
    void CopySelected(HWND owner) const;

private:
    class SelectionKeeper;

    // The list items that are selected.
    std::vector<int> SelectedItems() const;
    void SetStateIcons(UINT dpi);
    void ShowSortArrow() const;

    HWND list_ = nullptr;
    ListedRows rows_;
    std::vector<JunctionRow> waiting_;  // found, not listed yet
    double lastRedrawMs_ = 0;
    HIMAGELIST stateIcons_ = nullptr;  // owned: the list is told not to destroy it
};

constexpr DWORD kListExtendedStyle = LVS_EX_HEADERDRAGDROP | LVS_EX_FULLROWSELECT | LVS_EX_ONECLICKACTIVATE |
                                     LVS_EX_INFOTIP | LVS_EX_UNDERLINEHOT;
const wchar_t* const kColumnTitles[] = {L"Virtual folder", L"Backing (real) folder", L"State", nullptr};

// While rows keep coming, the list shows them at most this often (a little under
// the refresh's period, so that a tick that comes a little early does not skip a turn).
constexpr double kRedrawIntervalMs = kListRefreshIntervalMs * 4 / 5;

double NowMs() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&counter);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The list holds no rows of its own: the dialog keeps them and the list asks for
// the texts of the rows it draws. A scan can find thousands of rows, and each
// row inserted into a list costs far more than one added to a vector. The style
// that makes a list work so cannot be given to a list once made, so the
// template's list is replaced by one like it, in its place in the tab order.
HWND MakeRowlessList(HWND dialog) {
    HWND made = ::GetDlgItem(dialog, IDC_JUNCTION_LIST);
    RECT bounds = {};
    ::GetWindowRect(made, &bounds);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&bounds), 2);
    const LONG_PTR madeStyle = ::GetWindowLongPtrW(made, GWL_STYLE);
    const DWORD style = (static_cast<DWORD>(madeStyle) & ~static_cast<DWORD>(LVS_SORTASCENDING | LVS_SORTDESCENDING)) |
                        LVS_OWNERDATA | LVS_SHAREIMAGELISTS;
    HWND list = ::CreateWindowExW(static_cast<DWORD>(::GetWindowLongPtrW(made, GWL_EXSTYLE)), WC_LISTVIEWW, L"", style,
                                  bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                                  dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_JUNCTION_LIST)),
                                  AppInstance, nullptr);
    if (list == nullptr) {
        DebugErrorLine(L"Tresselry.Error: Making the junction list");
        return nullptr;
    }
    ::SendMessageW(list, WM_SETFONT, ::SendMessageW(made, WM_GETFONT, 0, 0), FALSE);
    ::SetWindowPos(list, made, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::DestroyWindow(made);
    return list;
}

// How wide the longest state text is in the list's font.
int WidestStateText(HWND list) {
    const LinkHealth states[] = {LinkHealth::Ok,           LinkHealth::TargetMissing,    LinkHealth::TargetNotFolder,
                                 LinkHealth::TargetIsLink, LinkHealth::PointsIntoItself, LinkHealth::DriveNotThere,
                                 LinkHealth::OnAnotherComputer, LinkHealth::NotAJunction};
    int widest = 0;
    for (const LinkHealth health : states) {
        const LRESULT width = ::SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(LinkHealthText(health)));
        widest = (std::max)(widest, static_cast<int>(width));
    }
    return widest;
}

void SetRowSelection(HWND list, int row, bool selected) {
    LVITEMW item = {};
    item.stateMask = LVIS_SELECTED;
    item.state = selected ? LVIS_SELECTED : 0;
    ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// The list keeps its selection and focus by place, not by row: whatever moves
// the rows carries the user's selection, focus and anchor along.
class JunctionListView::SelectionKeeper {
public:
    explicit SelectionKeeper(const JunctionListView& view) : view_(view) {
        ListSelection places;
        places.selected = view.SelectedItems();
        places.focused = static_cast<int>(
            ::SendMessageW(view.list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_FOCUSED, 0)));
        places.anchor = static_cast<int>(::SendMessageW(view.list_, LVM_GETSELECTIONMARK, 0, 0));
        kept_ = view.rows_.RowsAt(places);
    }
    SelectionKeeper(const SelectionKeeper&) = delete;
    SelectionKeeper& operator=(const SelectionKeeper&) = delete;

    // Sets them again where the rows stand now.
    void Restore() const {
        if (kept_.empty()) return;
        const ListSelection places = view_.rows_.PlacesOf(kept_);
        if (!kept_.selected.empty()) SetState(-1, 0, LVIS_SELECTED);
        for (const int item : places.selected) SetState(item, LVIS_SELECTED, LVIS_SELECTED);
        if (kept_.focused >= 0) SetState(places.focused, LVIS_FOCUSED, LVIS_FOCUSED);
        if (kept_.anchor >= 0) ::SendMessageW(view_.list_, LVM_SETSELECTIONMARK, 0, places.anchor);
    }

private:
    void SetState(int item, UINT state, UINT mask) const {
        if (item == -1 && mask != LVIS_SELECTED) return;
        LVITEMW info = {};
        info.stateMask = mask;
        info.state = state;
        ::SendMessageW(view_.list_, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&info));
    }

    const JunctionListView& view_;
    ListSelection kept_;  // as rows
};

JunctionListView::~JunctionListView() {
    // The list shares the image list rather than owning it.
    if (::IsWindow(list_)) ::SendMessageW(list_, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
    if (stateIcons_ != nullptr) ::ImageList_Destroy(stateIcons_);
}

void JunctionListView::Create(HWND dialog, UINT dpi) {
    list_ = MakeRowlessList(dialog);
    if (list_ == nullptr) {
        list_ = ::GetDlgItem(dialog, IDC_JUNCTION_LIST);
        return;
    }
    ::SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, kListExtendedStyle);
    const int stateWidth = StateColumnWidthForDpi(dpi, WidestStateText(list_));
    for (int column = 0; kColumnTitles[column] != nullptr; ++column) {
        LVCOLUMNW info = {};
        info.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM | LVCF_ORDER;
        info.fmt = LVCFMT_LEFT;
        info.cx = column == kStateColumn ? stateWidth : ColumnWidthForDpi(dpi);
        info.pszText = const_cast<wchar_t*>(kColumnTitles[column]);
        info.iSubItem = column;
        info.iOrder = column;
        ::SendMessageW(list_, LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&info));
    }
    SetStateIcons(dpi);
}

void JunctionListView::Rescale(UINT fromDpi, UINT toDpi) {
    for (int column = 0; kColumnTitles[column] != nullptr; ++column) {
        const int width = static_cast<int>(::SendMessageW(list_, LVM_GETCOLUMNWIDTH, column, 0));
        ::SendMessageW(list_, LVM_SETCOLUMNWIDTH, column, MAKELPARAM(RescaleForDpi(width, fromDpi, toDpi), 0));
    }
    SetStateIcons(toDpi);
}

int JunctionListView::Count() const { return static_cast<int>(::SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0)); }

void JunctionListView::Clear() {
    ::SendMessageW(list_, LVM_SETITEMCOUNT, 0, 0);
    rows_.Clear();
    waiting_.clear();
}

void JunctionListView::Add(std::vector<JunctionRow> found, bool now) {
    if (waiting_.empty()) {
        waiting_ = std::move(found);
    } else {
        for (JunctionRow& row : found) waiting_.push_back(std::move(row));
    }
    if (waiting_.empty()) return;
    if (!now && NowMs() - lastRedrawMs_ < kRedrawIntervalMs) return;

    const SelectionKeeper selection(*this);
    rows_.Add(std::move(waiting_));
    waiting_.clear();
    ::SendMessageW(list_, LVM_SETITEMCOUNT, static_cast<WPARAM>(rows_.size()), LVSICF_NOSCROLL);
    selection.Restore();
    ::InvalidateRect(list_, nullptr, FALSE);
    lastRedrawMs_ = NowMs();
}

void JunctionListView::DropWaiting() { waiting_.clear(); }

void JunctionListView::SortBy(int column) {
    if (column < 0 || column >= kColumnCount) return;
    const SelectionKeeper selection(*this);
    rows_.SortBy(column);
    selection.Restore();
    ::InvalidateRect(list_, nullptr, FALSE);
    ShowSortArrow();
}

void JunctionListView::OnGetDisplayInfo(NMLVDISPINFOW& info) const {
    LVITEMW& item = info.item;
    const JunctionRow* row = rows_.At(item.iItem);
    if (row == nullptr) return;
    if ((item.mask & LVIF_TEXT) != 0 && item.pszText != nullptr && item.cchTextMax > 0) {
        const wchar_t* text = item.iSubItem == kTargetColumn  ? row->target.c_str()
                              : item.iSubItem == kStateColumn ? LinkHealthText(row->health)
                                                              : row->path.c_str();
        // The list's own buffer: what does not fit it is cut short on screen only.
        const std::size_t units = std::min(wcslen(text), static_cast<std::size_t>(item.cchTextMax) - 1);
        std::wmemcpy(item.pszText, text, units);
        item.pszText[units] = L'\0';
    }
    if ((item.mask & LVIF_IMAGE) != 0) item.iImage = row->health == LinkHealth::Ok ? I_IMAGENONE : 0;
}

void JunctionListView::Select(int item) const { SetRowSelection(list_, item, true); }

void JunctionListView::SelectAll() const { SetRowSelection(list_, -1, true); }

int JunctionListView::SelectedCount() const {
    return static_cast<int>(::SendMessageW(list_, LVM_GETSELECTEDCOUNT, 0, 0));
}

std::vector<JunctionRow> JunctionListView::SelectedRows() const {
    std::vector<JunctionRow> rows;
    for (const int item : SelectedItems()) {
        if (const JunctionRow* row = rows_.At(item)) rows.push_back(*row);
    }
    return rows;
}

void JunctionListView::CopySelected(HWND owner) const {
    const std::wstring text = RowsAsText(SelectedRows());
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr) return;
    void* data = ::GlobalLock(memory);
    if (data == nullptr) {
        ::GlobalFree(memory);
        return;
    }
    std::memcpy(data, text.c_str(), bytes);
    ::GlobalUnlock(memory);
    if (::OpenClipboard(owner)) {
        ::EmptyClipboard();
        if (::SetClipboardData(CF_UNICODETEXT, memory) != nullptr) memory = nullptr;  // the clipboard owns it now
        ::CloseClipboard();
    }
    if (memory != nullptr) ::GlobalFree(memory);
}

std::vector<int> JunctionListView::SelectedItems() const {
    std::vector<int> items;
    if (SelectedCount() == 0) return items;
    int item = -1;
    while ((item = static_cast<int>(::SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(item),
                                                   MAKELPARAM(LVNI_SELECTED, 0)))) != -1) {
        items.push_back(item);
    }
    return items;
}

// Rows that are not OK carry the warning icon beside their path, so that they stand
// out by more than their state's text. Sized for the dialog's scale.
void JunctionListView::SetStateIcons(UINT dpi) {
    const int size = ScaleForDpi(16, dpi);
    HIMAGELIST icons = ::ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 1, 0);
    if (icons != nullptr) {
        // The system's warning icon at the list's size (32515: OIC_WARNING).
        HICON warning = static_cast<HICON>(::LoadImageW(nullptr, MAKEINTRESOURCEW(32515), IMAGE_ICON, size, size,
                                                        LR_SHARED));
        if (warning == nullptr) warning = ::LoadIconW(nullptr, IDI_WARNING);
        ::ImageList_ReplaceIcon(icons, -1, warning);
    }
    ::SendMessageW(list_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(icons));
    if (stateIcons_ != nullptr) ::ImageList_Destroy(stateIcons_);
    stateIcons_ = icons;
}

void JunctionListView::ShowSortArrow() const {
    HWND header = reinterpret_cast<HWND>(::SendMessageW(list_, LVM_GETHEADER, 0, 0));
    for (int column = 0; kColumnTitles[column] != nullptr; ++column) {
        HDITEMW item = {};
        item.mask = HDI_FORMAT;
        if (!::SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item))) continue;
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (column == rows_.sortColumn()) item.fmt |= rows_.sortDescending() ? HDF_SORTDOWN : HDF_SORTUP;
        ::SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
    }
}

// ---- the dialog -------------------------------------------------------------------

// Posted by the dialog to itself when the selection changed: the buttons follow it
// once, however many rows changed at once (Ctrl+A on a long list).
constexpr UINT WM_SELECTIONCHANGED = WM_APP + 1;
// Posted by the worker as the last thing it does, so that the dialog can wait for
// the thread's end before it shows the scan's end: no thread outlives its scan.
constexpr UINT WM_SCANFINISHED = WM_APP + 2;   // wParam: TRUE when the walk was stopped

// Ticks while a scan runs: the list shows the rows found so far and the status
// bar the newest of them.
constexpr UINT_PTR kRefreshTimer = 1;
// How long a close waits for a stopped scan to report its end before the dialog
// goes anyway; the walk checks for a stop at every folder, so it is normally at once.
constexpr UINT_PTR kCloseTimeoutTimer = 2;
constexpr UINT kCloseTimeoutMs = 10000;

constexpr wchar_t kManagerCaption[] = L"Manage and find junctions (hard links)";
constexpr wchar_t kBrowseTitle[] = L"Select the folder that will actually contain these files ...";
constexpr UINT kBrowseFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS | BIF_NEWDIALOGSTYLE;
constexpr wchar_t kMessageCaption[] = L"Dirshift";
constexpr wchar_t kRemovedMessage[] = L"Successfully removed junction point(s)";
constexpr wchar_t kFolderTooLong[] = L"The folder path is too long to scan.";
constexpr UINT kRemoveErrorStyle = MB_OK | MB_ICONHAND | PB_DONTSHOWAGAIN;
constexpr UINT kRemovedStyle = MB_OK | PB_DONTTELLAGAIN;

constexpr wchar_t kRemoveQuestionLead[] =
    L"Remove these junctions? The folders they point to, and their files, stay where they are.";
constexpr wchar_t kMoveBackQuestionLead[] =
    L"Move the files of these junctions back into their places? Each one is checked and moved in turn.";
// Controls that only make sense for a valid folder.
constexpr int kFolderControls[] = {IDC_REMOVE_SELECTED, IDC_JUNCTION_LIST, -1};

// Per dialog, touched on the dialog's thread only (other threads may only ask
// the scan whether it runs).
struct ManagerState {
    JunctionScan scan;
    JunctionListView list;
    wchar_t scanButtonText[64] = L"";
    bool rescanPending = false;  // a start arrived while a scan ran; its end starts the next
    int pendingClose = 0;        // IDOK or IDCANCEL once closing waits for the worker
    std::wstring latestFound;    // newest junction path not yet shown in the status bar
    bool selectionUpdatePosted = false;
};

ManagerState* StateOf(HWND dialog) {
    return reinterpret_cast<ManagerState*>(::GetWindowLongPtrW(dialog, DWLP_USER));
}

std::wstring LoadText(UINT id) { return LoadResourceString(AppInstance, id); }

void UpdateRowButtons(HWND dialog, const ManagerState& state);

void SetStatus(HWND dialog, const wchar_t* text) { SetStatusText(::GetDlgItem(dialog, IDC_STATUS_BAR), text); }

bool ScanRunning(const ManagerState& state) { return state.scan.Running(); }

// Lists the rows the scan's threads found: twice a second while they keep coming,
// and every one once `all` is set.
void ListFoundRows(ManagerState& state, bool all) {
    std::vector<JunctionRow> found = state.scan.TakeFound();
    if (!found.empty()) state.latestFound = found.back().path;
    state.list.Add(std::move(found), all);
}

void RefreshDuringScan(HWND dialog, ManagerState& state) {
    ListFoundRows(state, false);
    if (!state.latestFound.empty()) {
        SetStatus(dialog, FormatScanningStatus(LoadText(IDS_SCANNING_FOLDER).c_str(), state.latestFound.c_str()).c_str());
        state.latestFound.clear();
    }
}

// ---- scanning -------------------------------------------------------------------

void EnableFolderControls(HWND dialog, bool enable) {
    for (int i = 0; kFolderControls[i] != -1; ++i) ::EnableWindow(::GetDlgItem(dialog, kFolderControls[i]), enable);
}

void RequestScanStop(HWND dialog, ManagerState& state) {
    DebugLine(L"Tressel.Info: Aborting scan...");
    state.scan.RequestStop();
    ::EnableWindow(::GetDlgItem(dialog, IDC_SCAN), FALSE);
}

void BeginScan(HWND dialog, ManagerState& state, const std::wstring& folder) {
    const bool recurse = ::IsDlgButtonChecked(dialog, IDC_RECURSE) == BST_CHECKED;
    if (!state.scan.Start(dialog, WM_SCANFINISHED, folder, recurse)) return;

    ::GetDlgItemTextW(dialog, IDC_SCAN, state.scanButtonText, 64);
    ::SetDlgItemTextW(dialog, IDC_SCAN, LoadText(IDS_PB_ABORT).c_str());
    SetStatus(dialog, LoadText(IDS_SCANNING).c_str());
    ::SetTimer(dialog, kRefreshTimer, kListRefreshIntervalMs, nullptr);
    UpdateRowButtons(dialog, state);
}

void OnStartScan(HWND dialog, ManagerState& state) {
    if (state.pendingClose != 0) return;
    if (ScanRunning(state)) {
        // Never two scans at once: stop the running one; its end starts this one.
        state.rescanPending = true;
        RequestScanStop(dialog, state);
        return;
    }

    state.list.Clear();
    UpdateRowButtons(dialog, state);

    wchar_t folder[kJunctionPathCapacity] = L"";
    if (!ReadControlText(dialog, IDC_SCAN_FOLDER, folder, kJunctionPathCapacity)) {
        // Longer than any path the walk takes: left as typed, and not scanned.
        EnableFolderControls(dialog, false);
        SetStatus(dialog, kFolderTooLong);
        return;
    }

    const std::wstring noFolder = LoadText(IDS_NO_FOLDER_SELECTED);
    std::wstring shown;
    bool valid = false;
    if (folder[0] == L'\0' || noFolder == folder) {
        shown = noFolder;
    } else if (VolumeSupportsReparsePoints(folder)) {
        shown = folder;
        valid = true;
    } else {
        shown = LoadText(IDS_NO_REPARSE_SUPPORT);
    }
    // The folder box doubles as the place for these two messages. Rewriting the
    // same text would only move the caret.
    if (shown != folder) ::SetDlgItemTextW(dialog, IDC_SCAN_FOLDER, shown.c_str());
    EnableFolderControls(dialog, valid);
    if (valid) BeginScan(dialog, state, folder);
}

// How long the dialog waits for a worker that has reported its end to return; it
// has nothing left to do but that.
constexpr DWORD kWorkerExitWaitMs = 5000;

void OnScanFinished(HWND dialog, ManagerState& state, bool stopped) {
    if (!ScanRunning(state)) return;
    // Sent rather than posted (the queue was full): the worker waits for this
    // handler, so its end cannot be awaited here.
    if (!::InSendMessage() && !state.scan.WaitForWorker(kWorkerExitWaitMs)) {
        DebugLine(L"Tresselry.Error: The scan's worker did not end");
    }
    if (state.pendingClose != 0 || state.rescanPending) {
        // The list is going or about to be filled anew: the rest is not listed.
        state.scan.TakeFound();
        state.list.DropWaiting();
    } else {
        ListFoundRows(state, true);
    }
    ::KillTimer(dialog, kRefreshTimer);
    state.latestFound.clear();
    SetStatus(dialog, LoadText(stopped ? IDS_SCAN_ABORTED : IDS_SCAN_COMPLETE).c_str());

    // The worker makes no call into the dialog after this message.
    state.scan.Forget();
    ::SetDlgItemTextW(dialog, IDC_SCAN, state.scanButtonText);
    ::EnableWindow(::GetDlgItem(dialog, IDC_SCAN), TRUE);
    UpdateRowButtons(dialog, state);

    if (state.pendingClose != 0) {
        ::KillTimer(dialog, kCloseTimeoutTimer);
        ::EndDialog(dialog, state.pendingClose);
    } else if (state.rescanPending) {
        state.rescanPending = false;
        OnStartScan(dialog, state);
    }
}

// ---- commands -------------------------------------------------------------------

void OnScanButton(HWND dialog, ManagerState& state) {
    if (ScanRunning(state)) {
        RequestScanStop(dialog, state);
    } else {
        ::PostMessageW(dialog, WM_STARTSCAN, 0, 0);
    }
}

void OnBrowse(HWND dialog) {
    wchar_t path[MAX_PATH];
    if (BrowseForFolder(kBrowseTitle, kBrowseFlags, path)) {
        DebugLine(L"Tressel.Switching to:");
        DebugLine(path);
        ::SetDlgItemTextW(dialog, IDC_SCAN_FOLDER, path);
    }
    ::PostMessageW(dialog, WM_STARTSCAN, 0, 0);
}

// True when `listed.path` is still the junction that the row shows. The list may
// be stale: the folder may have been removed, replaced by an ordinary folder, or
// pointed elsewhere since the scan.
bool IsStillListedJunction(const JunctionRow& listed) {
    wchar_t target[kJunctionPathCapacity] = L"";
    DWORD tag = 0;
    if (!ReadReparsePoint(listed.path.c_str(), target, tag) || tag != IO_REPARSE_TAG_MOUNT_POINT) return false;
    return ::CompareStringOrdinal(StripNtPrefix(target), -1, listed.target.c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool RemoveListedJunction(const JunctionRow& listed) {
    if (!IsRemovableTarget(listed.target)) return false;
    if (!IsStillListedJunction(listed)) {
        DebugLineF(L"Tresselry.Error: No longer the listed junction: %s", listed.path.c_str());
        return false;
    }
    return RemoveJunction(listed.path.c_str());
}

std::vector<std::wstring> PathsOf(const std::vector<JunctionRow>& rows) {
    std::vector<std::wstring> paths;
    paths.reserve(rows.size());
    for (const JunctionRow& row : rows) paths.push_back(row.path);
    return paths;
}

// The one question before several rows are acted on; true for Yes.
bool ConfirmSeveral(HWND dialog, const wchar_t* lead, const std::vector<JunctionRow>& rows) {
    const std::wstring text = FormatSeveralQuestion(lead, PathsOf(rows));
    return (PromptBox(dialog, text.c_str(), kMessageCaption, MB_YESNO | MB_ICONQUESTION) & 0xFFFF) == IDYES;
}

// ---- moving junctions' files back -------------------------------------------------

bool BusyWithOtherWork(const ManagerState& state) {
    return ScanRunning(state) || DialogScanRunning() || DialogCopyRunning() || state.pendingClose != 0;
}

// The buttons that act on the selection follow it. Move back and Re-point look at
// the disk only for a single row; for several, each row is checked as it is acted on.
void UpdateRowButtons(HWND dialog, const ManagerState& state) {
    const int selected = state.list.SelectedCount();
    const bool idle = !BusyWithOtherWork(state);
    bool oneUsable = false;
    bool oneJunction = false;
    if (idle && selected == 1) {
        const std::vector<JunctionRow> rows = state.list.SelectedRows();
        if (rows.size() == 1) {
            MoveBackPlan plan;
            oneJunction = rows.front().health != LinkHealth::NotAJunction && !rows.front().target.empty();
            oneUsable = CanMoveBack(rows.front().path, plan) &&
                        ::CompareStringOrdinal(plan.target.c_str(), -1, rows.front().target.c_str(), -1, TRUE) ==
                            CSTR_EQUAL;
        }
    }
    ::EnableWindow(::GetDlgItem(dialog, IDC_MOVE_BACK), idle && (selected > 1 || oneUsable));
    ::EnableWindow(::GetDlgItem(dialog, IDC_REPOINT), idle && oneJunction);
    ::EnableWindow(::GetDlgItem(dialog, IDC_CHANGE_DRIVE), idle && selected > 0);
}

// A move back of one of several rows the user has already agreed to as a list:
// the plain confirmation is that answer, while a question that warns of something
// particular to this junction (a shared target, files that were there before) and
// the SYSTEM-files question are still asked.
class AgreedMoveBackReporter : public RelocationObserver {
public:
    explicit AgreedMoveBackReporter(HWND dialog) : inner_(dialog, kScanPassedAskingText) {}
    AccessScanProgress& ScanProgress() override { return inner_.ScanProgress(); }
    void OnScanEnded() override { inner_.OnScanEnded(); }
    bool Confirm(RelocationMessage question, const RelocationFacts& facts) override {
        return question == RelocationMessage::MoveBackQuestion || inner_.Confirm(question, facts);
    }
    void Report(RelocationMessage message, const RelocationFacts& facts) override { inner_.Report(message, facts); }
    void OnFilesMoving(bool moving) override { inner_.OnFilesMoving(moving); }
    void OnCopyProgress(const TreeCopyProgress& progress) override { inner_.OnCopyProgress(progress); }
    void WaitForCopy(HANDLE worker, std::atomic<bool>& cancel) override { inner_.WaitForCopy(worker, cancel); }
    void OnSwapping(bool swapping) override { inner_.OnSwapping(swapping); }

private:
    DialogRelocationReporter inner_;
};

MoveBackResult MoveBackOne(HWND dialog, const JunctionRow& row, bool agreed) {
    MoveBackRequest request;
    request.junction = row.path;
    request.owner = dialog;
    request.compareContents = ReadCompareContentsSetting();
    MoveBackResult result;
    if (agreed) {
        AgreedMoveBackReporter reporter(dialog);
        result = RunMoveBack(request, reporter);
    } else {
        // The question comes after the scan: the status bar must not say the files
        // are moving while the user is still asked.
        DialogRelocationReporter reporter(dialog, kScanPassedAskingText);
        result = RunMoveBack(request, reporter);
    }
    DebugLineF(L"Tressel.Info: move back of %s ended with %d", row.path.c_str(), static_cast<int>(result));
    return result;
}

// Every selected junction in turn, after one question for several; each outcome,
// a failure included, was told by the move back itself, and the rest go on. A
// row the list shows with a target other than its junction's now is not touched.
void OnMoveBack(HWND dialog, ManagerState& state) {
    if (BusyWithOtherWork(state)) return;
    const std::vector<JunctionRow> rows = state.list.SelectedRows();
    if (rows.empty()) return;
    const bool several = rows.size() > 1;
    if (several && !ConfirmSeveral(dialog, kMoveBackQuestionLead, rows)) return;
    ::EnableWindow(::GetDlgItem(dialog, IDC_MOVE_BACK), FALSE);
    bool changed = false;
    for (const JunctionRow& row : rows) {
        MoveBackPlan plan;
        if (!CanMoveBack(row.path, plan) ||
            ::CompareStringOrdinal(plan.target.c_str(), -1, row.target.c_str(), -1, TRUE) != CSTR_EQUAL) {
            PromptBox(dialog, (L"The files of this junction cannot be moved back: it is not a junction to a folder "
                               L"on a drive of this computer, or it points elsewhere now.\n\n" +
                               row.path + L"\n ->\n" + row.target)
                                  .c_str(),
                      kMessageCaption, MB_OK | MB_ICONHAND);
            continue;
        }
        const MoveBackResult result = MoveBackOne(dialog, row, several);
        if (result != MoveBackResult::Declined) changed = true;
    }
    // Declined (No, or the scan cancelled) changed nothing: the list stands, and so
    // does the status bar's word that nothing was changed.
    if (!changed) {
        UpdateRowButtons(dialog, state);
        return;
    }
    ::PostMessageW(dialog, WM_STARTSCAN, 0, 0);
}

// Remove: every selected row, after one question when there are several (or the
// Delete key asked for it). A row that is no longer the junction it shows is
// reported and left; the others go on.
void OnRemoveSelected(HWND dialog, ManagerState& state, bool byKey) {
    // A lone row needs no selecting.
    if (state.list.Count() == 1 && !byKey) state.list.Select(0);

    const std::vector<JunctionRow> rows = state.list.SelectedRows();
    if ((rows.size() > 1 || (byKey && !rows.empty())) && !ConfirmSeveral(dialog, kRemoveQuestionLead, rows)) return;
    bool failed = false;
    for (const JunctionRow& listed : rows) {
        if (RemoveListedJunction(listed)) continue;
        failed = true;
        PromptBox(dialog, FormatRemoveError(listed.path, listed.target).c_str(), kMessageCaption, kRemoveErrorStyle);
    }
    if (!failed && !rows.empty()) PromptBox(dialog, kRemovedMessage, kMessageCaption, kRemovedStyle);
    ::PostMessageW(dialog, WM_STARTSCAN, 0, 0);
}

void OnRepoint(HWND dialog, ManagerState& state) {
    if (BusyWithOtherWork(state)) return;
    const std::vector<JunctionRow> rows = state.list.SelectedRows();
    if (rows.size() != 1) return;
    if (RunRepointDialog(dialog, rows.front())) ::PostMessageW(dialog, WM_STARTSCAN, 0, 0);
}

void OnChangeDrive(HWND dialog, ManagerState& state) {
    if (BusyWithOtherWork(state)) return;
    const std::vector<JunctionRow> rows = state.list.SelectedRows();
    if (rows.empty()) return;
    if (RunChangeDriveDialog(dialog, rows)) ::PostMessageW(dialog, WM_STARTSCAN, 0, 0);
}

// Ctrl+A, Ctrl+C and Delete in the list.
void OnListKey(HWND dialog, ManagerState& state, WORD key) {
    const bool control = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
    if (control && key == 'A') {
        state.list.SelectAll();
    } else if (control && key == 'C') {
        state.list.CopySelected(dialog);
    } else if (key == VK_DELETE && !control && !BusyWithOtherWork(state)) {
        OnRemoveSelected(dialog, state, true);
    }
}

void OnSelectionChanged(HWND dialog, ManagerState& state) {
    if (state.selectionUpdatePosted) return;
    state.selectionUpdatePosted = true;
    ::PostMessageW(dialog, WM_SELECTIONCHANGED, 0, 0);
}

// Someone who types a folder and presses Enter wants it scanned, not the dialog
// closed: Enter in the folder box starts a scan. Everywhere else Enter still
// presses the default button, OK.
constexpr UINT_PTR kFolderBoxSubclass = 1;

LRESULT CALLBACK FolderBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR /*id*/,
                               DWORD_PTR dialog) {
    switch (message) {
    case WM_GETDLGCODE: {
        // Asked by the dialog manager before it turns Enter into the default button.
        const MSG* key = reinterpret_cast<const MSG*>(lParam);
        if (key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_RETURN) {
            return ::DefSubclassProc(box, message, wParam, lParam) | DLGC_WANTALLKEYS;
        }
        break;
    }
    case WM_KEYDOWN:
        if (wParam == VK_RETURN) {
            ::PostMessageW(reinterpret_cast<HWND>(dialog), WM_STARTSCAN, 0, 0);
            return 0;
        }
        break;
    case WM_CHAR:
        if (wParam == L'\r') return 0;  // handled as a key: no beep
        break;
    case WM_NCDESTROY:
        ::RemoveWindowSubclass(box, FolderBoxProc, kFolderBoxSubclass);
        break;
    default:
        break;
    }
    return ::DefSubclassProc(box, message, wParam, lParam);
}

void StoreRecurseChoice(HWND dialog) {
    const DWORD recurse = ::IsDlgButtonChecked(dialog, IDC_RECURSE) == BST_CHECKED ? 1 : 0;
    if (!WriteRecurseSetting(recurse)) DebugLine(L"Tresselry.Error: Setting reg value");
}

void OnClose(HWND dialog, ManagerState& state, int id) {
    if (state.pendingClose != 0) return;
    StoreRecurseChoice(dialog);
    if (!ScanRunning(state)) {
        ::EndDialog(dialog, id);
        return;
    }
    // The worker talks to the dialog's controls: stop it and end once it has
    // reported its end (OnScanFinished), so nothing calls into destroyed windows.
    state.pendingClose = id;
    state.rescanPending = false;
    RequestScanStop(dialog, state);
    ::SetTimer(dialog, kCloseTimeoutTimer, kCloseTimeoutMs, nullptr);
}

void OnCloseTimedOut(HWND dialog, ManagerState& state) {
    ::KillTimer(dialog, kCloseTimeoutTimer);
    DebugLine(L"Tresselry.Error: The scan did not stop in time");
    state.scan.Abandon();
    ::EndDialog(dialog, state.pendingClose);
}

void OnEndSession(HWND dialog, ManagerState& state, bool ending) {
    // The process may be ended as soon as this returns, before the posted Cancel
    // is handled: keep the choice now.
    if (ending) {
        StoreRecurseChoice(dialog);
        if (ScanRunning(state)) state.scan.RequestStop();
    }
    ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

BOOL OnCommand(HWND dialog, ManagerState& state, WORD id) {
    if (DialogScanRunning()) {
        // A move back's access scan runs: Cancel stops it; nothing else starts.
        if (id == IDCANCEL) CancelDialogScan();
        return TRUE;
    }
    if (DialogCopyRunning()) {
        // A move back between drives copies: Cancel stops the copy.
        if (id == IDCANCEL) CancelDialogCopy();
        return TRUE;
    }
    switch (id) {
    case IDOK:
    case IDCANCEL:
        OnClose(dialog, state, id);
        return TRUE;
    case IDC_REMOVE_SELECTED:
        if (state.pendingClose == 0) OnRemoveSelected(dialog, state, false);
        return TRUE;
    case IDC_REPOINT:
        OnRepoint(dialog, state);
        return TRUE;
    case IDC_CHANGE_DRIVE:
        OnChangeDrive(dialog, state);
        return TRUE;
    case IDC_SCAN:
        if (state.pendingClose == 0) OnScanButton(dialog, state);
        return TRUE;
    case IDC_BROWSE_SCAN_FOLDER:
        if (state.pendingClose == 0) OnBrowse(dialog);
        return TRUE;
    case IDC_MOVE_BACK:
        if (state.pendingClose == 0) OnMoveBack(dialog, state);
        return TRUE;
    default:
        return FALSE;
    }
}

void OnTimer(HWND dialog, ManagerState& state, UINT_PTR id) {
    if (id == kRefreshTimer) {
        RefreshDuringScan(dialog, state);
    } else if (id == kCloseTimeoutTimer && state.pendingClose != 0) {
        OnCloseTimedOut(dialog, state);
    }
}

BOOL OnInitDialog(HWND dialog, const wchar_t* startupPath) {
    auto state = std::make_unique<ManagerState>();
    ::SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(state.release()));

    // The folder browser needs a single-threaded apartment on this thread; it stays
    // initialised for the life of the process.
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&controls);
    SetDialogIcons(dialog);
    CreateSimpleStatusBar(dialog);

    DWORD recurse = 0;
    if (!ReadRecurseSetting(recurse)) recurse = 0;  // subfolders not searched
    ::CheckDlgButton(dialog, IDC_RECURSE, recurse != 0 ? BST_CHECKED : BST_UNCHECKED);

    ::SetWindowTextW(dialog, kManagerCaption);
    StateOf(dialog)->list.Create(dialog, DialogDpi(dialog));
    ::SetWindowSubclass(::GetDlgItem(dialog, IDC_SCAN_FOLDER), FolderBoxProc, kFolderBoxSubclass,
                        reinterpret_cast<DWORD_PTR>(dialog));

    // A folder named on the command line ("find junctions here" in Explorer) is
    // scanned at once; without one the first start shows "No folder selected".
    if (startupPath != nullptr && startupPath[0] != L'\0') ::SetDlgItemTextW(dialog, IDC_SCAN_FOLDER, startupPath);
    ::PostMessageW(dialog, WM_STARTSCAN, 0, 0);
    return TRUE;
}

void OnDpiChanged(HWND dialog, ManagerState& state, UINT newDpi, const RECT& suggested) {
    const UINT oldDpi = OnDialogDpiChanged(dialog, newDpi, suggested);
    state.list.Rescale(oldDpi, DialogDpi(dialog));
}

// The scan is abandoned if it still runs, and the list lets go of its icons,
// while the list still exists.
void OnDestroy(HWND dialog) {
    std::unique_ptr<ManagerState> state(StateOf(dialog));
    ::SetWindowLongPtrW(dialog, DWLP_USER, 0);
    state.reset();
    ReleaseDialogResources(dialog);
}

// Closing always takes the Cancel path, so there is one way out.
void OnCloseBox(HWND dialog) { ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); }

void OnStartScanMessage(HWND dialog, ManagerState& state) {
    // A move back's access scan lets messages through; the move back scans the
    // list again when it ends.
    if (!DialogScanRunning() && !DialogCopyRunning()) OnStartScan(dialog, state);
}

void OnSelectionChangedMessage(HWND dialog, ManagerState& state) {
    state.selectionUpdatePosted = false;
    UpdateRowButtons(dialog, state);
}

// What the list tells: it asks for a row's texts, its selection changed, a header
// was clicked or a key pressed.
void OnNotify(HWND dialog, ManagerState& state, NMHDR& header) {
    if (header.idFrom != IDC_JUNCTION_LIST) return;
    switch (header.code) {
    case LVN_GETDISPINFOW:
        state.list.OnGetDisplayInfo(reinterpret_cast<NMLVDISPINFOW&>(header));
        break;
    case LVN_ITEMCHANGED:
    case LVN_ODSTATECHANGED:  // a range of rows (Shift+click)
        OnSelectionChanged(dialog, state);
        break;
    case LVN_COLUMNCLICK:
        state.list.SortBy(reinterpret_cast<const NMLISTVIEW&>(header).iSubItem);
        break;
    case LVN_KEYDOWN:
        OnListKey(dialog, state, reinterpret_cast<const NMLVKEYDOWN&>(header).wVKey);
        break;
    default:
        break;
    }
}

INT_PTR HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) return OnInitDialog(dialog, reinterpret_cast<const wchar_t*>(lParam));
    if (message == WM_CLOSE) {
        OnCloseBox(dialog);
        return TRUE;
    }
    ManagerState* state = StateOf(dialog);
    if (state == nullptr) return FALSE;
    switch (message) {
    case WM_ENDSESSION:
        OnEndSession(dialog, *state, wParam != FALSE);
        return TRUE;
    case WM_COMMAND:
        return OnCommand(dialog, *state, LOWORD(wParam));
    case WM_STARTSCAN:
        OnStartScanMessage(dialog, *state);
        return TRUE;
    case WM_SELECTIONCHANGED:
        OnSelectionChangedMessage(dialog, *state);
        return TRUE;
    case WM_SCANFINISHED:
        OnScanFinished(dialog, *state, wParam != FALSE);
        return TRUE;
    case WM_TIMER:
        OnTimer(dialog, *state, wParam);
        return TRUE;
    case WM_NOTIFY:
        OnNotify(dialog, *state, *reinterpret_cast<NMHDR*>(lParam));
        return FALSE;
    case WM_DPICHANGED:
        OnDpiChanged(dialog, *state, LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return FALSE;  // the dialog manager re-lays out the controls
    case WM_SIZE:
        FitStatusBar(dialog);
        return FALSE;
    case WM_DESTROY:
        OnDestroy(dialog);
        return FALSE;
    default:
        return FALSE;
    }
}

}  // namespace

bool ManagerScanRunning(HWND dialog) {
    const ManagerState* state = StateOf(dialog);
    return state != nullptr && state->scan.Running();
}

INT_PTR CALLBACK JunctionManagerDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return HandleMessage(dialog, message, wParam, lParam);
    } catch (...) {
        // Nothing may unwind into the dialog manager; the dialog stays as it was.
        DebugLine(L"Tresselry.Error: unexpected failure in the junction manager.");
        return FALSE;
    }
}
