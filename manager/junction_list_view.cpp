#include "manager/junction_list_view.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

#include "base/debug_log.h"
#include "base/dpi.h"
#include "junction/link_health.h"
#include "resources/resource.h"
#include "ui/app_globals.h"

namespace {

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

// The list holds no rows of its own: they are kept beside it, and the list asks
// for the texts of the rows it draws. A scan can find thousands of rows, and each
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

}  // namespace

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
