// The junction manager's list: an owner-data list view with its rows, columns,
// icons, sorting, clipboard and selection.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <vector>

#include "manager/junction_rows.h"

// While a scan fills the list, the list is redrawn and the status text updated at
// most this often: repainting after every row makes a long scan crawl, and under
// Wine each change of the list's count alone takes some 30 ms of the server and
// the display that the scan's threads share (over 100 ms while they are busy), so
// ten a second slowed the scan by a tenth.
constexpr UINT kListRefreshIntervalMs = 500;

// The manager's list of junctions: an owner-data list view, which holds no rows of
// its own but asks for the texts of the rows it draws; they are kept here, in the
// order found. The user's selection, focus and anchor follow their rows through
// every reorder. Used on the dialog's thread only.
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
