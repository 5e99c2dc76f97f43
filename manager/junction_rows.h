// The junction manager's row logic, free of windows: what a found junction looks
// like in the list, where a new row goes to keep the list in order, which rows
// may be removed, and how the list's selection follows its rows when they move.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "junction/link_health.h"

// The NT form in which a junction stores its target ("\??\D:\Data").
constexpr wchar_t kNtPathPrefix[] = L"\\??\\";

// `path` without a leading "\??\"; any other text unchanged.
const wchar_t* StripNtPrefix(const wchar_t* path);

// Rows are ordered as the list view's own ascending sort orders them: by the
// junction path, ignoring case. Negative, zero or positive like lstrcmpiW.
int CompareRowPaths(const wchar_t* left, const wchar_t* right);

// Index at which a row with key `path` goes among `count` sorted rows: after every
// row that sorts before or equal to it, so rows of equal paths keep their order of
// arrival. `rowPath(i)` gives the key of row i. Binary search: the control's own
// sorted insertion looks at every row, which makes a long scan quadratic.
template <typename RowPath>
int SortedInsertIndex(int count, const wchar_t* path, RowPath rowPath) {
    int low = 0;
    int high = count;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (CompareRowPaths(rowPath(middle), path) <= 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// "Error removing junction point:\n\n<path>\n ->\n<target>", whole, however long
// the paths are.
std::wstring FormatRemoveError(const std::wstring& junctionPath, const std::wstring& target);

// "Scanning folder: " (as loaded) followed directly by the junction path.
std::wstring FormatScanningStatus(const wchar_t* prefix, const wchar_t* junctionPath);

// Width of each of the two path columns: 248 pixels at 96 DPI, sized for `dpi`.
int ColumnWidthForDpi(UINT dpi);
// Width of the state column: 150 pixels at 96 DPI, sized for `dpi`, or wider
// when the widest state text (`widestText` pixels, measured in the list's font)
// would not fit whole with the list's margins beside it.
int StateColumnWidthForDpi(UINT dpi, int widestText);

// The list's columns, in their order.
enum RowColumn { kPathColumn = 0, kTargetColumn = 1, kStateColumn = 2, kColumnCount = 3 };

// One row of the list as the dialog keeps it.
struct JunctionRow {
    std::wstring path;
    std::wstring target;
    LinkHealth health = LinkHealth::Ok;
};

// Orders two rows by `column` (texts ignoring case, as the list shows them),
// then by path; negative, zero or positive.
int CompareRows(const JunctionRow& left, const JunctionRow& right, int column);

// The rows as the clipboard gets them: a header line, then one line a row, the
// columns separated by tabs, lines ended by CR LF.
std::wstring RowsAsText(const std::vector<JunctionRow>& rows);

// `target` with its drive letter replaced by `letter` ("D:\Games" and 'E' give
// "E:\Games"); empty when `target` does not start with a drive letter.
std::wstring WithDriveLetter(const std::wstring& target, wchar_t letter);

// The one question asked before several rows are acted on: `lead` followed by
// every path, one a line. No path is cut; beyond `shownAtMost` paths the rest
// are counted ("... and 12 more").
std::wstring FormatSeveralQuestion(const std::wstring& lead, const std::vector<std::wstring>& paths,
                                   std::size_t shownAtMost = 20);

// What a drive-letter change did: the junctions pointed elsewhere (path and new
// target), then those left as they were (path and why).
using PathAndText = std::pair<std::wstring, std::wstring>;
std::wstring FormatDriveChangeSummary(const std::vector<PathAndText>& changed,
                                      const std::vector<PathAndText>& unchanged);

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
