/*
 * Sizes the list's columns for a DPI, orders rows by a column and then by path ignoring case, and
 * builds the texts the manager shows or copies: the clipboard table, the several-rows question,
 * the drive-change summary, the remove error and the scanning status. ListedRows keeps rows_ in
 * the order found and order_ as the list's places, each naming an index into rows_. Add
 * stable-sorts the new indexes and merges them into order_, and SortBy re-sorts order_ in place.
 * Every sort and merge goes through Before, so they all share one order. RowsAt and PlacesOf carry
 * a selection from places to rows and back across such a reorder.
 */
#include "manager/junction_rows.h"

#include <windows.h>

#include <algorithm>
#include <iterator>

#include "base/dpi.h"

namespace {

constexpr int kColumnWidthAt96Dpi = 248;
constexpr int kStateColumnWidthAt96Dpi = 150;
// The list draws a cell's text this far in from its edges, both together.
constexpr int kCellMarginsAt96Dpi = 16;

// lstrcmpiW compares ignoring case, as CompareRowPaths does, so a path sort here agrees with the
// list view's own path order.
int CompareTexts(const std::wstring& left, const std::wstring& right) { return ::lstrcmpiW(left.c_str(), right.c_str()); }

}  // namespace

int ColumnWidthForDpi(UINT dpi) { return ScaleForDpi(kColumnWidthAt96Dpi, dpi); }

int StateColumnWidthForDpi(UINT dpi, int widestText) {
    // The column only ever grows past its scaled default: it widens when the widest text plus the
    // scaled margins needs more room.
    return (std::max)(ScaleForDpi(kStateColumnWidthAt96Dpi, dpi), widestText + ScaleForDpi(kCellMarginsAt96Dpi, dpi));
}

int CompareRows(const JunctionRow& left, const JunctionRow& right, int column) {
    // For kPathColumn neither test matches, so order stays 0 and the path comparison below decides
    // alone.
    int order = 0;
    if (column == kTargetColumn) order = CompareTexts(left.target, right.target);
    // Compares the shown state texts rather than the LinkHealth values, so the order follows what
    // the user reads.
    if (column == kStateColumn) order = CompareTexts(LinkHealthText(left.health), LinkHealthText(right.health));
    // Rows equal in the chosen column fall back to path order, so equal targets or states still
    // list alphabetically.
    return order != 0 ? order : CompareTexts(left.path, right.path);
}

std::wstring RowsAsText(const std::vector<JunctionRow>& rows) {
    // The header names the columns in RowColumn's order, and CR LF ends each line as the Windows
    // clipboard text expects.
    std::wstring text = L"Virtual folder\tBacking (real) folder\tState\r\n";
    for (const JunctionRow& row : rows) {
        text += row.path + L"\t" + row.target + L"\t" + LinkHealthText(row.health) + L"\r\n";
    }
    return text;
}

std::wstring WithDriveLetter(const std::wstring& target, wchar_t letter) {
    if (TargetDriveLetter(target) == 0) return L"";
    std::wstring moved = target;
    // Only the first character changes, so "D:\Games" with 'E' gives "E:\Games", and the letter
    // keeps the case it was passed in.
    moved[0] = letter;
    return moved;
}

std::wstring FormatSeveralQuestion(const std::wstring& lead, const std::vector<std::wstring>& paths,
                                   std::size_t shownAtMost) {
    std::wstring text = lead + L"\n";
    // Each path is prefixed by a line break, so a blank line separates the lead from the first
    // path.
    for (std::size_t i = 0; i < paths.size() && i < shownAtMost; ++i) text += L"\n" + paths[i];
    // For example, 25 paths with shownAtMost 20 list 20 and end with "... and 5 more"; with 20
    // paths or fewer no count is added.
    if (paths.size() > shownAtMost) text += L"\n... and " + std::to_wstring(paths.size() - shownAtMost) + L" more";
    return text;
}

std::wstring FormatDriveChangeSummary(const std::vector<PathAndText>& changed,
                                      const std::vector<PathAndText>& unchanged) {
    // Singular and plural are picked per count: 1 changed and 3 unchanged give "1 junction now
    // points to the new drive, 3 were left as before."
    std::wstring text = std::to_wstring(changed.size()) +
                        (changed.size() == 1 ? L" junction now points" : L" junctions now point") +
                        L" to the new drive, " + std::to_wstring(unchanged.size()) +
                        (unchanged.size() == 1 ? L" was" : L" were") + L" left as before.";
    // Each section is left out when it is empty, so the summary may be the count sentence alone.
    if (!changed.empty()) {
        text += L"\n\nChanged:";
        for (const PathAndText& entry : changed) text += L"\n" + entry.first + L"\n  -> " + entry.second;
    }
    if (!unchanged.empty()) {
        text += L"\n\nNot changed:";
        for (const PathAndText& entry : unchanged) text += L"\n" + entry.first + L"\n  " + entry.second;
    }
    return text;
}

const wchar_t* StripNtPrefix(const wchar_t* path) {
    constexpr size_t kPrefixLength = (sizeof(kNtPathPrefix) / sizeof(wchar_t)) - 1;
    if (path == nullptr) return nullptr;
    for (size_t i = 0; i < kPrefixLength; ++i) {
        if (path[i] != kNtPathPrefix[i]) return path;  // also stops at a short path's terminator
    }
    return path + kPrefixLength;
}

int CompareRowPaths(const wchar_t* left, const wchar_t* right) { return ::lstrcmpiW(left, right); }

std::wstring FormatRemoveError(const std::wstring& junctionPath, const std::wstring& target) {
    return L"Error removing junction point:\n\n" + junctionPath + L"\n ->\n" + target;
}

std::wstring FormatScanningStatus(const wchar_t* prefix, const wchar_t* junctionPath) {
    // A null prefix or path counts as empty text, so the status is never built from a null
    // pointer.
    return std::wstring(prefix != nullptr ? prefix : L"") + (junctionPath != nullptr ? junctionPath : L"");
}

const JunctionRow* ListedRows::At(int item) const {
    const int index = RowIndexAt(item);
    // RowIndexAt has already bounds-checked item, so a non-negative index is a valid place in
    // rows_.
    return index < 0 ? nullptr : &rows_[static_cast<std::size_t>(index)];
}

int ListedRows::RowIndexAt(int item) const {
    if (item < 0 || static_cast<std::size_t>(item) >= order_.size()) return -1;
    return order_[static_cast<std::size_t>(item)];
}

// Both are cleared together, so order_ never names an index past the end of rows_.
void ListedRows::Clear() {
    rows_.clear();
    order_.clear();
}

void ListedRows::Add(std::vector<JunctionRow> rows) {
    std::vector<int> added;
    added.reserve(rows.size());
    for (JunctionRow& row : rows) {
        // The index is taken before the push, so it is exactly the position the row lands at in
        // rows_.
        added.push_back(static_cast<int>(rows_.size()));
        rows_.push_back(std::move(row));
    }
    // Rows that sort alike stay in the order they were found.
    const auto before = [this](int left, int right) { return Before(left, right); };
    // Only the new rows are sorted. order_ is already in Before's order, so it can be merged as it
    // stands.
    std::stable_sort(added.begin(), added.end(), before);
    std::vector<int> order;
    order.reserve(order_.size() + added.size());
    // std::merge puts elements of the first range ahead of equal ones from the second, so existing
    // rows stay ahead of new rows that sort alike, which keeps the order found.
    std::merge(order_.begin(), order_.end(), added.begin(), added.end(), std::back_inserter(order), before);
    order_ = std::move(order);
}

bool ListedRows::SortBy(int column) {
    if (column < 0 || column >= kColumnCount) return false;
    // Asking for the current column again flips the direction, and a new column always starts
    // ascending. For example, sorting by state twice gives ascending and then descending.
    sortDescending_ = column == sortColumn_ ? !sortDescending_ : false;
    sortColumn_ = column;
    // A stable sort never swaps rows that Before calls equal, so rows with equal keys keep their
    // order found through any number of re-sorts.
    std::stable_sort(order_.begin(), order_.end(), [this](int left, int right) { return Before(left, right); });
    return true;
}

ListSelection ListedRows::RowsAt(const ListSelection& places) const {
    ListSelection rows;
    rows.selected.reserve(places.selected.size());
    // Unlike PlacesOf, a place beyond the list stays in the selection as -1 rather than being
    // dropped.
    for (const int item : places.selected) rows.selected.push_back(RowIndexAt(item));
    rows.focused = RowIndexAt(places.focused);
    rows.anchor = RowIndexAt(places.anchor);
    return rows;
}

ListSelection ListedRows::PlacesOf(const ListSelection& rows) const {
    // This inverts order_: placeOf maps each rows_ index to its list place, and a row that has no
    // place keeps -1.
    std::vector<int> placeOf(rows_.size(), -1);
    for (std::size_t item = 0; item < order_.size(); ++item) {
        placeOf[static_cast<std::size_t>(order_[item])] = static_cast<int>(item);
    }
    const auto place = [&placeOf](int row) {
        // The bounds test lets -1 (none) and indexes left over from before a Clear map to no
        // place.
        return row < 0 || static_cast<std::size_t>(row) >= placeOf.size() ? -1 : placeOf[static_cast<std::size_t>(row)];
    };
    ListSelection places;
    for (const int row : rows.selected) {
        // Rows without a place are dropped, so the returned selection can be shorter than the one
        // given.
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
    // Negating flips the direction, while an order of 0 stays false either way, so the comparison
    // stays a strict weak ordering for the sorts and the merge.
    return (sortDescending_ ? -order : order) < 0;
}
