#include "manager/junction_manager_dialog.h"

#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ui/app_globals.h"
#include "base/debug_log.h"
#include "base/text.h"
#include "ui/dialog_support.h"
#include "ui/settings.h"
#include "junction/junction.h"
#include "manager/junction_list_view.h"
#include "manager/junction_rows.h"
#include "manager/junction_scan.h"
#include "manager/link_repair.h"
#include "junction/link_health.h"
#include "engine/move_back.h"
#include "ui/live_copy.h"
#include "ui/live_scan.h"
#include "ui/relocation_reporter.h"
#include "promptbox/prompt_box.h"
#include "resources/resource.h"

namespace {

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

