// The junction manager's row logic: what a found path looks like in the list, where
// a new row goes, which rows may be handed to the removal, and how a selection
// follows its rows when they are reordered.
#include "manager/junction_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The NT prefix is backslash, two question marks, backslash, and it is cut once and only at the
// very start.
TEST(StripNtPrefix, RemovesOnlyALeadingNtPrefix) {
    const struct {
        const wchar_t* path;
        const wchar_t* shown;
    } cases[] = {
        {L"\\??\\D:\\Data", L"D:\\Data"},
        {L"\\??\\", L""},
        {L"D:\\Data", L"D:\\Data"},
        {L"", L""},
        {L"\\??", L"\\??"},                        // too short: kept, and not read past its end
        {L"\\\\?\\D:\\Data", L"\\\\?\\D:\\Data"},  // the Win32 long-path prefix is not the NT one
        {L"D:\\x\\??\\y", L"D:\\x\\??\\y"},        // only at the start
        {L"\\??\\\\??\\D:\\x", L"\\??\\D:\\x"},    // once
    };
    for (const auto& c : cases) EXPECT_STREQ(StripNtPrefix(c.path), c.shown) << c.path;
    // A null path comes back as null, not as an empty string.
    EXPECT_EQ(StripNtPrefix(nullptr), nullptr);
}

// Places each key, one after another, into a list kept sorted with SortedInsertIndex.
std::vector<std::wstring> InsertAll(const std::vector<std::wstring>& keys) {
    std::vector<std::wstring> rows;
    for (const std::wstring& key : keys) {
        // SortedInsertIndex sees only the row count, the new key and a callback that reads a row's
        // path by its index; the index it returns is where the key belongs.
        const int at = SortedInsertIndex(static_cast<int>(rows.size()), key.c_str(),
                                         [&](int row) { return rows[static_cast<size_t>(row)].c_str(); });
        // Inserting at the returned place keeps the vector sorted, which the next call relies on.
        rows.insert(rows.begin() + at, key);
    }
    return rows;
}

// The order ignores case, so A, a2, b and C sort as if all were lower case.
TEST(SortedInsertIndex, KeepsRowsInCaseInsensitiveOrderWhateverTheArrivalOrder) {
    EXPECT_EQ(InsertAll({L"N:\\c", L"N:\\a", L"N:\\b"}), (std::vector<std::wstring>{L"N:\\a", L"N:\\b", L"N:\\c"}));
    EXPECT_EQ(InsertAll({L"N:\\b", L"N:\\A", L"N:\\C", L"N:\\a2"}),
              (std::vector<std::wstring>{L"N:\\A", L"N:\\a2", L"N:\\b", L"N:\\C"}));
    EXPECT_EQ(InsertAll({}), std::vector<std::wstring>{});
    // A path that sorts before every listed row goes first, one after all goes last.
    EXPECT_EQ(InsertAll({L"N:\\m", L"N:\\n", L"N:\\0", L"N:\\z"}),
              (std::vector<std::wstring>{L"N:\\0", L"N:\\m", L"N:\\n", L"N:\\z"}));
}

// Keys that differ only in case compare equal, so the index must fall after every equal row: SAME
// lands after Same, and same after SAME.
TEST(SortedInsertIndex, RowsThatCompareEqualKeepTheirOrderOfArrival) {
    EXPECT_EQ(InsertAll({L"N:\\Same", L"N:\\a", L"N:\\SAME", L"N:\\same"}),
              (std::vector<std::wstring>{L"N:\\a", L"N:\\Same", L"N:\\SAME", L"N:\\same"}));
}

TEST(SortedInsertIndex, AgreesWithTheListOrderOnManyRows) {
    std::vector<std::wstring> keys;
    // 7919 shares no factor with 500, so i*7919 % 500 produces each of 0..499 exactly once, in
    // scrambled order; compared as text, tree\10 sorts before tree\2.
    for (int i = 0; i < 500; ++i) keys.push_back(L"N:\\tree\\" + std::to_wstring((i * 7919) % 500));
    const std::vector<std::wstring> rows = InsertAll(keys);
    ASSERT_EQ(rows.size(), keys.size());
    // Each neighbouring pair must compare as not greater under CompareRowPaths, which ties the
    // insertion place to the comparison the list uses.
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_LE(CompareRowPaths(rows[i - 1].c_str(), rows[i].c_str()), 0) << i;
}

TEST(FormatRemoveError, NamesBothPathsWholeHoweverLong) {
    EXPECT_EQ(FormatRemoveError(L"N:\\virtual", L"M:\\backing"),
              L"Error removing junction point:\n\nN:\\virtual\n ->\nM:\\backing");
    // An empty target still gets its arrow line, so the message ends in a newline.
    EXPECT_EQ(FormatRemoveError(L"N:\\link", L""), L"Error removing junction point:\n\nN:\\link\n ->\n");
    // Two walk-sized paths: far more than a 1024-character message buffer.
    const std::wstring path = L"N:\\" + std::wstring(1020, L'p');
    const std::wstring target = L"M:\\" + std::wstring(1020, L't');
    const std::wstring text = FormatRemoveError(path, target);
    // Each path is 1023 characters; finding both whole, with the target at the very end, shows
    // that nothing was cut short.
    EXPECT_NE(text.find(path + L"\n ->\n" + target), std::wstring::npos);
    EXPECT_EQ(text.substr(text.size() - target.size()), target);
}

TEST(FormatScanningStatus, PrefixThenPath) {
    EXPECT_EQ(FormatScanningStatus(L"Scanning folder: ", L"N:\\a"), L"Scanning folder: N:\\a");
    // A null prefix adds nothing.
    EXPECT_EQ(FormatScanningStatus(nullptr, L"N:\\a"), L"N:\\a");
}

TEST(ColumnWidthForDpi, TwoHundredFortyEightPixelsAt96DpiScaled) {
    // The width is 248 * dpi / 96: 120 DPI gives 310 and 144 gives 372, while a DPI of 0 is taken
    // as 96.
    const std::pair<UINT, int> cases[] = {{96, 248}, {120, 310}, {144, 372}, {192, 496}, {0, 248}};
    for (const auto& c : cases) EXPECT_EQ(ColumnWidthForDpi(c.first), c.second) << c.first << " DPI";
}

// The width is the larger of 150 scaled by dpi/96 and the widest text plus 16 scaled pixels of
// margin: at 96 DPI, 135 + 16 = 151 beats 150, and at 192 DPI, 350 + 32 = 382 beats 300.
TEST(StateColumnWidthForDpi, AHundredFiftyPixelsScaledOrTheWidestTextWithItsMargins) {
    const struct {
        UINT dpi;
        int widestText;
        int width;
    } cases[] = {
        {96, 100, 150},   // short texts: the scaled width holds them
        {96, 134, 150},   // exactly fits with 16 pixels of margins
        {96, 135, 151},   // one pixel more widens the column
        {96, 175, 191},
        {144, 175, 225},  // at 150 %: 175 pixels of text and 24 of margins fit in the scaled 225
        {144, 260, 284},
        {192, 350, 382},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StateColumnWidthForDpi(c.dpi, c.widestText), c.width) << c.dpi << " DPI, text " << c.widestText;
    }
}

TEST(CompareRows, SortsByTheColumnThenByPathIgnoringCase) {
    const JunctionRow a{L"N:\\a", L"D:\\zeta", LinkHealth::TargetMissing};
    const JunctionRow b{L"n:\\B", L"d:\\Alpha", LinkHealth::Ok};
    const JunctionRow c{L"N:\\c", L"D:\\alpha", LinkHealth::Ok};
    // By path, N:\a comes before n:\B once case is ignored; by target, zeta comes after Alpha.
    EXPECT_LT(CompareRows(a, b, kPathColumn), 0);
    EXPECT_GT(CompareRows(a, b, kTargetColumn), 0);
    // d:\Alpha and D:\alpha are equal when case is ignored, so the paths N:\B and N:\c decide.
    EXPECT_LT(CompareRows(b, c, kTargetColumn), 0) << "equal targets fall back to the path";
    // States compare by their shown text, and OK sorts before Target missing.
    EXPECT_LT(CompareRows(b, a, kStateColumn), 0) << "\"OK\" before \"Target missing\"";
    EXPECT_EQ(CompareRows(a, a, kStateColumn), 0);
}

TEST(RowsAsText, HeaderThenOneTabSeparatedLineARowWholeHoweverLong) {
    const std::wstring longPath = L"N:\\" + std::wstring(900, L'p');
    const std::vector<JunctionRow> rows = {{L"N:\\a", L"D:\\a", LinkHealth::Ok},
                                           {longPath, L"", LinkHealth::NotAJunction},
                                           {L"N:\\c", L"Q:\\c", LinkHealth::DriveNotThere}};
    // Each row gives its path, target and state text separated by tabs and ends in CR LF; an empty
    // target leaves two tabs side by side, and the 900-character path is kept whole.
    EXPECT_EQ(RowsAsText(rows), L"Virtual folder\tBacking (real) folder\tState\r\n"
                                L"N:\\a\tD:\\a\tOK\r\n" +
                                    longPath + L"\t\tNot a junction\r\n"
                                               L"N:\\c\tQ:\\c\tTarget on a drive that is not there\r\n");
    // An empty list still yields the header line.
    EXPECT_EQ(RowsAsText({}), L"Virtual folder\tBacking (real) folder\tState\r\n");
}

TEST(WithDriveLetter, ReplacesOnlyADriveLetter) {
    EXPECT_EQ(WithDriveLetter(L"D:\\Games\\x", L'E'), L"E:\\Games\\x");
    EXPECT_EQ(WithDriveLetter(L"d:\\", L'F'), L"F:\\");
    // A target without a drive letter yields an empty string rather than an altered path.
    EXPECT_EQ(WithDriveLetter(L"UNC\\server\\share", L'E'), L"");
    EXPECT_EQ(WithDriveLetter(L"Volume{1}\\x", L'E'), L"");
    EXPECT_EQ(WithDriveLetter(L"", L'E'), L"");
}

TEST(FormatSeveralQuestion, ListsEveryPathUpToALimitAndCountsTheRest) {
    // With two paths the lead, a blank line and each path on its own line come out with no count.
    EXPECT_EQ(FormatSeveralQuestion(L"Remove these 2?", {L"N:\\a", L"N:\\b"}), L"Remove these 2?\n\nN:\\a\nN:\\b");
    std::vector<std::wstring> many;
    for (int i = 0; i < 25; ++i) many.push_back(L"N:\\" + std::to_wstring(i));
    // With a limit of 20 and 25 paths, N:\0 to N:\19 are listed, the remaining 5 are only counted,
    // and N:\20 must not appear.
    const std::wstring text = FormatSeveralQuestion(L"Lead", many, 20);
    EXPECT_NE(text.find(L"\nN:\\19\n... and 5 more"), std::wstring::npos) << text;
    EXPECT_EQ(text.find(L"N:\\20"), std::wstring::npos);
}

TEST(FormatDriveChangeSummary, CountsAndNamesBothKinds) {
    // The first list holds each changed junction with its new target, and the second holds each
    // unchanged junction with its reason; a count of 1 takes the singular words and a count of 0
    // the plural.
    EXPECT_EQ(FormatDriveChangeSummary({{L"N:\\a", L"E:\\a"}}, {{L"N:\\b", L"E:\\b does not exist."}}),
              L"1 junction now points to the new drive, 1 was left as before.\n\nChanged:\nN:\\a\n  -> E:\\a"
              L"\n\nNot changed:\nN:\\b\n  E:\\b does not exist.");
    EXPECT_EQ(FormatDriveChangeSummary({}, {}), L"0 junctions now point to the new drive, 0 were left as before.");
}

// The paths of the rows as the list shows them, place by place.
std::vector<std::wstring> ShownPaths(const ListedRows& rows) {
    std::vector<std::wstring> paths;
    for (int item = 0; item < static_cast<int>(rows.size()); ++item) paths.push_back(rows.At(item)->path);
    return paths;
}

std::vector<JunctionRow> RowsOfPaths(const std::vector<std::wstring>& paths) {
    std::vector<JunctionRow> rows;
    // Every row gets the same target and state, so only the paths decide its place.
    for (const std::wstring& path : paths) rows.push_back({path, L"D:\\t", LinkHealth::Ok});
    return rows;
}

TEST(ListedRows, RowsAddedInBatchesStandInOrderAndAlikeRowsKeepTheOrderFound) {
    ListedRows rows;
    rows.Add(RowsOfPaths({L"N:\\c", L"N:\\Same", L"N:\\a"}));
    rows.Add(RowsOfPaths({L"N:\\b", L"N:\\SAME", L"N:\\0"}));
    rows.Add({});
    rows.Add(RowsOfPaths({L"n:\\same", L"N:\\z"}));
    // The rows are sorted across batches, the empty batch changes nothing, and Same, SAME and same
    // keep the order in which they were found even though they came in different batches.
    EXPECT_EQ(ShownPaths(rows), (std::vector<std::wstring>{L"N:\\0", L"N:\\a", L"N:\\b", L"N:\\c", L"N:\\Same",
                                                           L"N:\\SAME", L"n:\\same", L"N:\\z"}));
    // Each place names the row by its place in the order found.
    EXPECT_EQ(rows.RowIndexAt(0), 5);
    EXPECT_EQ(rows.RowIndexAt(4), 1);
    EXPECT_EQ(rows.RowIndexAt(7), 7);
    // A place past the end or below zero gives -1, and At gives null.
    EXPECT_EQ(rows.RowIndexAt(8), -1);
    EXPECT_EQ(rows.RowIndexAt(-1), -1);
    EXPECT_EQ(rows.At(8), nullptr);

    // After Clear, the next batch is sorted from scratch, with nothing left over from the old
    // rows.
    rows.Clear();
    EXPECT_EQ(rows.size(), 0u);
    rows.Add(RowsOfPaths({L"N:\\y", L"N:\\x"}));
    EXPECT_EQ(ShownPaths(rows), (std::vector<std::wstring>{L"N:\\x", L"N:\\y"}));
}

TEST(ListedRows, AColumnSortsAscendingAgainDescendingAndRowsAddedLaterFollowIt) {
    ListedRows rows;
    rows.Add({{L"N:\\a", L"D:\\zeta", LinkHealth::TargetMissing},
              {L"N:\\b", L"d:\\Alpha", LinkHealth::Ok},
              {L"N:\\c", L"D:\\alpha", LinkHealth::Ok}});
    // Ascending by target: b's Alpha ties with c's alpha and the path puts b first, then a's zeta.
    ASSERT_TRUE(rows.SortBy(kTargetColumn));
    EXPECT_EQ(ShownPaths(rows), (std::vector<std::wstring>{L"N:\\b", L"N:\\c", L"N:\\a"}));
    EXPECT_FALSE(rows.sortDescending());
    // Sorting by the same column again switches to descending and reverses the whole order, tie
    // included.
    ASSERT_TRUE(rows.SortBy(kTargetColumn));
    EXPECT_TRUE(rows.sortDescending());
    EXPECT_EQ(ShownPaths(rows), (std::vector<std::wstring>{L"N:\\a", L"N:\\c", L"N:\\b"}));
    // The new rows are placed by the current descending target order: zz goes before zeta, and m
    // goes between zeta and the alphas.
    rows.Add({{L"N:\\d", L"D:\\m", LinkHealth::Ok}, {L"N:\\e", L"D:\\zz", LinkHealth::Ok}});
    EXPECT_EQ(ShownPaths(rows), (std::vector<std::wstring>{L"N:\\e", L"N:\\a", L"N:\\d", L"N:\\c", L"N:\\b"}));

    // Another column starts ascending; a column the list does not have changes nothing.
    ASSERT_TRUE(rows.SortBy(kStateColumn));
    EXPECT_FALSE(rows.sortDescending());
    EXPECT_EQ(ShownPaths(rows), (std::vector<std::wstring>{L"N:\\b", L"N:\\c", L"N:\\d", L"N:\\e", L"N:\\a"}));
    // Neither -1 nor kColumnCount is a column, so SortBy returns false and leaves the column,
    // direction and order as they were.
    for (const int column : {-1, static_cast<int>(kColumnCount)}) {
        EXPECT_FALSE(rows.SortBy(column)) << column;
        EXPECT_EQ(rows.sortColumn(), kStateColumn);
        EXPECT_FALSE(rows.sortDescending());
        EXPECT_EQ(ShownPaths(rows), (std::vector<std::wstring>{L"N:\\b", L"N:\\c", L"N:\\d", L"N:\\e", L"N:\\a"}));
    }
}

TEST(ListedRows, ASelectionTakenAsRowsFindsTheSameRowsAfterEveryReorder) {
    ListedRows rows;
    rows.Add(RowsOfPaths({L"N:\\b", L"N:\\d", L"N:\\f"}));
    ListSelection places;
    places.selected = {0, 2};  // b and f
    places.focused = 2;        // f
    places.anchor = 1;         // d
    // RowsAt turns list places into row indices that stay valid when rows move; PlacesOf turns
    // them back into places.
    const ListSelection kept = rows.RowsAt(places);

    const auto pathsAt = [&rows](const std::vector<int>& items) {
        std::vector<std::wstring> paths;
        for (const int item : items) paths.push_back(rows.At(item)->path);
        return paths;
    };
    // Rows found later that sort before them, then a reversed order.
    rows.Add(RowsOfPaths({L"N:\\a", L"N:\\e", L"N:\\c"}));
    ListSelection now = rows.PlacesOf(kept);
    EXPECT_EQ(pathsAt(now.selected), (std::vector<std::wstring>{L"N:\\b", L"N:\\f"}));
    EXPECT_EQ(now.selected, (std::vector<int>{1, 5}));
    EXPECT_EQ(now.focused, 5);
    EXPECT_EQ(now.anchor, 3);

    rows.SortBy(kPathColumn);  // the column sorted by already: descending
    // Descending, the list reads f e d c b a: b is at 4 and f at 0, the selection keeps the order
    // it was taken in, and d is at 2.
    now = rows.PlacesOf(kept);
    EXPECT_EQ(now.selected, (std::vector<int>{4, 0}));
    EXPECT_EQ(pathsAt(now.selected), (std::vector<std::wstring>{L"N:\\b", L"N:\\f"}));
    EXPECT_EQ(now.focused, 0);
    EXPECT_EQ(now.anchor, 2);
}

TEST(ListedRows, PlacesThatShowNoRowAreNoSelection) {
    ListedRows rows;
    ListSelection places;
    // An empty list and an empty selection give an empty selection both ways.
    EXPECT_TRUE(rows.RowsAt(places).empty());
    EXPECT_TRUE(rows.PlacesOf(rows.RowsAt(places)).empty());

    rows.Add(RowsOfPaths({L"N:\\a", L"N:\\b"}));
    places.selected = {1, 7};
    places.focused = 9;  // past the end of the list
    places.anchor = -1;
    const ListSelection kept = rows.RowsAt(places);
    // Places 7 and 9 show no row on a two-row list, so they become -1.
    EXPECT_EQ(kept.selected, (std::vector<int>{1, -1}));
    EXPECT_EQ(kept.focused, -1);
    const ListSelection now = rows.PlacesOf(kept);
    // PlacesOf drops the -1 entries, so the remaining place 1 keeps the selection non-empty.
    EXPECT_EQ(now.selected, (std::vector<int>{1}));
    EXPECT_EQ(now.focused, -1);
    EXPECT_EQ(now.anchor, -1);
    EXPECT_FALSE(now.empty());

    // Rows of a list since cleared stand nowhere.
    rows.Clear();
    // The kept row indices refer to rows that no longer exist, so they map to no places.
    EXPECT_TRUE(rows.PlacesOf(kept).empty());
}

}  // namespace
