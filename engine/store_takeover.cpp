#include "engine/store_takeover.h"

#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "base/debug_log.h"
#include "base/unique_resource.h"
#include "engine/disk_calls.h"
#include "engine/folder_move.h"
#include "engine/folder_security.h"

namespace {

// Enough to look at a folder. Without delete sharing: while it is looked at (or
// taken over), nobody can rename or delete it, so it cannot be swapped for a link.
constexpr DWORD kLookAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
constexpr DWORD kTakeAccess = DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kShareNoDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
// Names beside the folder that a user may have taken first, in the machine's
// program data, before the takeover gives up.
constexpr int kBesideNames = 10;

// An administrator's privileges that pass over an access list keeping
// administrators out, on this thread alone, for as long as this lives.
class ThreadPrivileges {
public:
    ThreadPrivileges() {
        if (!::ImpersonateSelf(SecurityImpersonation)) return;
        impersonating_ = true;
        HANDLE raw = nullptr;
        if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, TRUE, &raw)) return;
        UniqueHandle token(raw);
        for (const wchar_t* name : {L"SeTakeOwnershipPrivilege", L"SeRestorePrivilege", L"SeBackupPrivilege"}) {
            TOKEN_PRIVILEGES privilege = {};
            privilege.PrivilegeCount = 1;
            privilege.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
            if (::LookupPrivilegeValueW(nullptr, name, &privilege.Privileges[0].Luid)) {
                (void)::AdjustTokenPrivileges(token.get(), FALSE, &privilege, 0, nullptr, nullptr);
            }
        }
    }
    ~ThreadPrivileges() {
        if (impersonating_) ::RevertToSelf();
    }
    ThreadPrivileges(const ThreadPrivileges&) = delete;
    ThreadPrivileges& operator=(const ThreadPrivileges&) = delete;

private:
    bool impersonating_ = false;
};

// `path` itself, open to be made Administrators' own and renamed, by handle only.
UniqueFileHandle OpenToTakeOver(const std::wstring& path) {
    UniqueFileHandle folder(disk::Open(path, kTakeAccess, kShareNoDelete, OPEN_EXISTING, kItself));
    if (folder || ::GetLastError() != ERROR_ACCESS_DENIED) return folder;
    DWORD error = ERROR_SUCCESS;
    {
        const ThreadPrivileges privileges;
        folder.reset(disk::Open(path, kTakeAccess, kShareNoDelete, OPEN_EXISTING, kItself));
        error = ::GetLastError();
    }
    ::SetLastError(error);
    return folder;
}

// ERROR_SUCCESS when `object` is the plain folder at `path`; else the error that
// says what is there instead.
DWORD KindError(HANDLE object, const std::wstring& path) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(object, &info)) return ::GetLastError();
    // Wine opens a link's target even when asked for the link: there only the path
    // the handle leads to shows the link.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !OpenedAt(object, path)) {
        return ERROR_REPARSE_POINT_ENCOUNTERED;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_DIRECTORY;
    return ERROR_SUCCESS;
}

// The descriptor it had, given back when the takeover does not go through. An
// owner that only the restore privilege could give back stays Administrators'.
void GiveBackSecurity(HANDLE folder, const SecurityBytes& before) {
    if (before.empty() || disk::SetSecurityOf(folder, before)) return;
    DebugErrorLine(L"Tressel.Warning: the journal's folder keeps the permissions Dirshift gave it.");
}

// Renames the held folder to a free name beside itself.
bool RenameBeside(HANDLE folder, const std::wstring& path, const std::wstring& stamp, std::wstring& beside) {
    for (int n = 1; n <= kBesideNames; ++n) {
        beside = path + L"." + stamp + (n > 1 ? L"-" + std::to_wstring(n) : std::wstring());
        if (disk::RenameOpen(folder, beside)) return true;
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
    }
    ::SetLastError(ERROR_ALREADY_EXISTS);
    return false;
}

// Takes over the folder `path`: true once its old self lies inside a fresh
// folder made in its place. `where` says where the old one lies in the end: still
// at `path` when nothing could be changed (`error`), or beside it when the fresh
// folder could not be made or it could not be moved into that and not back.
bool TakeOverFolder(const std::wstring& path, const std::wstring& stamp, std::wstring& where, DWORD& error) {
    where = path;
    UniqueFileHandle folder = OpenToTakeOver(path);
    if (!folder) {
        error = ::GetLastError();
        return false;
    }
    error = KindError(folder.get(), path);
    if (error != ERROR_SUCCESS) return false;
    SecurityBytes before;
    if (!ReadSecurity(folder.get(), before)) before.clear();
    // Administrators' own first: from here on, nobody else may add to it or change
    // it, whatever it is moved to.
    const SecurityBytes administrators = AdministratorsOnlySecurity();
    if (administrators.empty() || !disk::SetSecurityOf(folder.get(), administrators)) {
        error = administrators.empty() ? ERROR_INVALID_SECURITY_DESCR : ::GetLastError();
        return false;
    }
    std::wstring beside;
    if (!RenameBeside(folder.get(), path, stamp, beside)) {
        error = ::GetLastError();
        GiveBackSecurity(folder.get(), before);
        return false;
    }
    where = beside;
    // Made with its descriptor, so that nothing can be put in it before it is ours.
    if (!disk::MakeFolder(path, administrators)) {
        error = ::GetLastError();
        if (disk::RenameOpen(folder.get(), path)) {
            where = path;
            GiveBackSecurity(folder.get(), before);
        }
        return false;
    }
    const std::wstring inside = path + L"\\" + stamp;
    if (!disk::RenameOpen(folder.get(), inside)) {
        error = ::GetLastError();
        if (disk::RemoveFolder(path) && disk::RenameOpen(folder.get(), path)) {
            where = path;
            GiveBackSecurity(folder.get(), before);
        }
        return false;
    }
    where = inside;
    return true;
}

StoreTakeover NotPossible(const std::wstring& remove, DWORD error) {
    DebugErrorLine((L"Tressel.Error: the journal's folder cannot be taken over: " + remove).c_str(), error);
    StoreTakeover result;
    result.outcome = StoreTakeover::Outcome::NotPossible;
    result.remove = remove;
    result.error = error;
    return result;
}

}  // namespace

std::wstring UntrustedFolderName(const SYSTEMTIME& time) {
    wchar_t name[64];
    std::swprintf(name, sizeof(name) / sizeof(name[0]), L"untrusted-%04u%02u%02u-%02u%02u%02u", time.wYear,
                  time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond);
    return name;
}

StoreTakeover TakeOverStore(const JournalStore& store) {
    // The trusted folders above the one taken over stay held meanwhile.
    std::vector<UniqueFileHandle> holds;
    std::wstring untrusted;
    for (const std::wstring& folder : store.folders()) {
        UniqueFileHandle look(disk::Open(folder, kLookAccess, kShareNoDelete, OPEN_EXISTING, kItself));
        if (!look) {
            const DWORD error = ::GetLastError();
            // What is missing is made, administrators' own, when first written.
            if (IsNotFoundError(error)) return StoreTakeover{};
            if (error != ERROR_ACCESS_DENIED) return NotPossible(folder, error);
            // Not even administrators may look at it: its access list is passed over.
            untrusted = folder;
            break;
        }
        const DWORD kind = KindError(look.get(), folder);
        if (kind != ERROR_SUCCESS) return NotPossible(folder, kind);
        if (!KeptByAdministrators(look.get(), true)) {
            untrusted = folder;
            break;
        }
        holds.push_back(std::move(look));
    }
    if (untrusted.empty()) {
        // Every folder is sound; the journal in the last one may not be.
        if (store.folders().empty() || store.Trusted()) return StoreTakeover{};
        untrusted = store.folder();
        holds.pop_back();
    }

    SYSTEMTIME now;
    ::GetLocalTime(&now);
    std::wstring where;
    DWORD error = ERROR_SUCCESS;
    (void)TakeOverFolder(untrusted, UntrustedFolderName(now), where, error);
    holds.clear();
    if (where == untrusted) return NotPossible(untrusted, error);
    // Looked at again: the way to the journal must now be administrators' own.
    if (!store.Trusted()) return NotPossible(untrusted, error != ERROR_SUCCESS ? error : ERROR_ACCESS_DENIED);
    DebugLine((L"Tressel.Info: the journal's folder is Dirshift's own again; what it held is in " + where).c_str());
    StoreTakeover result;
    result.outcome = StoreTakeover::Outcome::TakenOver;
    result.aside = where;
    return result;
}

PendingJournal FindPendingJournalTakingOver(const JournalStore& store, RelocationObserver& observer,
                                            RelocationFacts& facts) {
    PendingJournal pending = FindPendingJournal(store, facts.error);
    if (pending != PendingJournal::Untrusted) return pending;
    const StoreTakeover takeover = TakeOverStore(store);
    switch (takeover.outcome) {
    case StoreTakeover::Outcome::NotPossible:
        facts.name = takeover.remove;
        facts.error = takeover.error;
        observer.Report(RelocationMessage::StoreNotTakenOver, facts);
        return pending;
    case StoreTakeover::Outcome::TakenOver: {
        RelocationFacts told;
        told.name = takeover.aside;
        observer.Report(RelocationMessage::StoreTakenOver, told);
        pending = FindPendingJournal(store, facts.error);
        break;
    }
    case StoreTakeover::Outcome::NotNeeded:
        // Sound by now, or soundness was lost and found again meanwhile: looked at once more.
        pending = FindPendingJournal(store, facts.error);
        break;
    }
    if (pending == PendingJournal::Untrusted) {
        facts.name = store.folder();
        observer.Report(RelocationMessage::JournalUntrusted, facts);
    }
    return pending;
}
