/*
 * Routes each disk operation the engine makes through one fault check before the system call, so a
 * test can make any single one fail. FaultFor asks the process-wide fault source, when one is set,
 * about the call's kind and path. Faultable then either runs the work, skips it, or runs it and
 * takes back what it opened; in both fault cases it leaves the fault's error as the thread's last
 * error and returns the call's failure value. Several functions share one DiskCall kind, so a
 * fault set for that kind reaches all of them. ShellMove does the same steps by hand because its
 * result is a shell code, not a success flag.
 */
#include "engine/disk_calls.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/unique_resource.h"

namespace {

// Read on every call and written by SetDiskFaultSource; null means no faults.
std::atomic<DiskFaultSource> faultSource{nullptr};

DiskFault FaultFor(DiskCall call, const std::wstring& path) {
    // A single load, so the null check and the call use the same pointer even if the source is
    // swapped between them.
    const DiskFaultSource source = faultSource.load();
    // With no source, the default DiskFault carries ERROR_SUCCESS, which Faultable treats as going
    // ahead.
    return source != nullptr ? source(call, path.c_str()) : DiskFault{};
}

// Runs `work` unless the fault forbids it; a faulted call ends with `failed` and
// the fault's error as the thread's last error. `undo` takes back what a call that
// did its work holds (a handle), so that reporting it as failed leaks nothing.
template <typename Result, typename Work, typename Undo>
Result Faultable(DiskCall call, const std::wstring& path, Result failed, Work work, Undo undo) {
    const DiskFault fault = FaultFor(call, path);
    // A fault of ERROR_SUCCESS is no fault: the work's own result and last error pass through
    // unchanged.
    if (fault.error == ERROR_SUCCESS) return work();
    if (fault.afterWork) {
        const Result result = work();
        // Only a result other than the failure value holds anything to undo, and the test uses
        // only ==. Example: Open faulted after the work gets a real handle, closes it, and still
        // returns INVALID_HANDLE_VALUE.
        if (!(result == failed)) undo(result);
    }
    ::SetLastError(fault.error);
    // Set after undo, so whatever CloseHandle or FindClose left as last error is replaced by the
    // fault's.
    return failed;
}

// For results that hold nothing, such as bool or attributes, the undo does nothing.
template <typename Result, typename Work>
Result Faultable(DiskCall call, const std::wstring& path, Result failed, Work work) {
    return Faultable(call, path, failed, work, [](Result) {});
}

}  // namespace

void SetDiskFaultSource(DiskFaultSource source) { faultSource = source; }

const wchar_t* DiskCallName(DiskCall call) {
    switch (call) {
    case DiskCall::ReadAttributes: return L"read attributes";
    case DiskCall::SetAttributes: return L"set attributes";
    case DiskCall::MakeFolder: return L"make folder";
    case DiskCall::RemoveFolder: return L"remove folder";
    case DiskCall::Move: return L"move";
    case DiskCall::ShellMove: return L"shell move";
    case DiskCall::Delete: return L"delete";
    case DiskCall::Open: return L"open";
    case DiskCall::Write: return L"write";
    case DiskCall::Flush: return L"flush";
    case DiskCall::Read: return L"read";
    case DiskCall::List: return L"list";
    case DiskCall::MakeJunction: return L"make junction";
    case DiskCall::RemoveJunction: return L"remove junction";
    case DiskCall::MakeLink: return L"make link";
    case DiskCall::RemoveLink: return L"remove link";
    case DiskCall::ReadLink: return L"read link";
    case DiskCall::SetSecurity: return L"set security";
    case DiskCall::Identify: return L"identify";
    case DiskCall::Hold: return L"hold";
    case DiskCall::Copy: return L"copy";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return L"?";
}

namespace disk {

DWORD Attributes(const std::wstring& path) {
    // The fault's failure value is the same INVALID_FILE_ATTRIBUTES the system call returns, so
    // callers tell the two apart only by the last error.
    return Faultable(DiskCall::ReadAttributes, path, INVALID_FILE_ATTRIBUTES,
                     [&] { return ::GetFileAttributesW(path.c_str()); });
}

bool SetAttributes(const std::wstring& path, DWORD attributes) {
    return Faultable(DiskCall::SetAttributes, path, false,
                     [&] { return ::SetFileAttributesW(path.c_str(), attributes) != FALSE; });
}

bool MakeFolder(const std::wstring& path, const SecurityBytes& sd) {
    return Faultable(DiskCall::MakeFolder, path, false, [&] {
        // Built in every case but passed only when sd has bytes; the handle is not inheritable,
        // and the const_cast is needed because SECURITY_ATTRIBUTES takes a non-const pointer.
        SECURITY_ATTRIBUTES attributes = {sizeof(attributes), const_cast<BYTE*>(sd.data()), FALSE};
        return ::CreateDirectoryW(path.c_str(), sd.empty() ? nullptr : &attributes) != FALSE;
    });
}

bool RemoveFolder(const std::wstring& path) {
    return Faultable(DiskCall::RemoveFolder, path, false, [&] { return ::RemoveDirectoryW(path.c_str()) != FALSE; });
}

bool Move(const std::wstring& from, const std::wstring& to, DWORD flags) {
    // The fault source is asked about the source path only; `to` is never shown to it.
    return Faultable(DiskCall::Move, from, false,
                     [&] { return ::MoveFileExW(from.c_str(), to.c_str(), flags) != FALSE; });
}

int ShellMove(SHFILEOPSTRUCTW& operation) {
    // pFrom becomes a std::wstring, which stops at the first null, so the source sees only the
    // first path of the shell's null-separated list; a null pFrom is shown as empty.
    const DiskFault fault = FaultFor(DiskCall::ShellMove, operation.pFrom != nullptr ? operation.pFrom : L"");
    if (fault.error == ERROR_SUCCESS) return ::SHFileOperationW(&operation);
    if (fault.afterWork) (void)::SHFileOperationW(&operation);
    ::SetLastError(fault.error);
    // The fault's error is returned as the shell's result code, so a caller testing for zero sees
    // a failure.
    return static_cast<int>(fault.error);
}

bool Delete(const std::wstring& path) {
    return Faultable(DiskCall::Delete, path, false, [&] { return ::DeleteFileW(path.c_str()) != FALSE; });
}

HANDLE Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    // The undo closes a handle that a fault after the work would otherwise leak.
    return Faultable(
        DiskCall::Open, path, INVALID_HANDLE_VALUE,
        [&] { return ::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr); },
        [](HANDLE file) { ::CloseHandle(file); });
}

bool Write(HANDLE file, const void* data, DWORD size, DWORD& written) {
    // Zeroed before the fault check, so a call that a fault stops before the work reports nothing
    // written.
    written = 0;
    // Calls on an open handle give the fault source an empty path.
    return Faultable(DiskCall::Write, std::wstring(), false,
                     [&] { return ::WriteFile(file, data, size, &written, nullptr) != FALSE; });
}

bool Flush(HANDLE file) {
    return Faultable(DiskCall::Flush, std::wstring(), false, [&] { return ::FlushFileBuffers(file) != FALSE; });
}

bool Read(HANDLE file, void* data, DWORD size, DWORD& read) {
    // As in Write: zero when a fault skips the work.
    read = 0;
    return Faultable(DiskCall::Read, std::wstring(), false,
                     [&] { return ::ReadFile(file, data, size, &read, nullptr) != FALSE; });
}

HANDLE FindFirst(const std::wstring& pattern, WIN32_FIND_DATAW& entry) {
    return Faultable(
        DiskCall::List, pattern, INVALID_HANDLE_VALUE, [&] { return ::FindFirstFileW(pattern.c_str(), &entry); },
        [](HANDLE listing) { ::FindClose(listing); });
}

HANDLE FindFirstQuick(const std::wstring& pattern, WIN32_FIND_DATAW& entry) {
    return Faultable(
        DiskCall::List, pattern, INVALID_HANDLE_VALUE,
        [&] {
            // FindExInfoBasic leaves the short name empty; FIND_FIRST_EX_LARGE_FETCH asks for
            // larger batches of entries per query.
            return ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                      FIND_FIRST_EX_LARGE_FETCH);
        },
        [](HANDLE listing) { ::FindClose(listing); });
}

bool ReadFileData(const std::wstring& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
    // Shares the ReadAttributes kind with Attributes, so one fault of that kind reaches both.
    return Faultable(DiskCall::ReadAttributes, path, false,
                     [&] { return ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != FALSE; });
}

bool Copy(const std::wstring& from, const std::wstring& to, LPPROGRESS_ROUTINE progress, void* context,
              DWORD flags) {
    // Keyed on `from`; progress and context go to CopyFileExW unchanged, with no cancel flag.
    return Faultable(DiskCall::Copy, from, false, [&] {
        return ::CopyFileExW(from.c_str(), to.c_str(), progress, context, nullptr, flags) != FALSE;
    });
}

bool SetTimes(HANDLE file, const FILETIME& creation, const FILETIME& lastWrite) {
    // Counted as SetAttributes, like SetAttributesOf; the null last-access time leaves that time
    // as it is.
    return Faultable(DiskCall::SetAttributes, std::wstring(), false,
                     [&] { return ::SetFileTime(file, &creation, nullptr, &lastWrite) != FALSE; });
}

bool SetAttributesOf(HANDLE file, DWORD attributes) {
    return Faultable(DiskCall::SetAttributes, std::wstring(), false, [&] {
        FILE_BASIC_INFO basic = {};
        // In FILE_BASIC_INFO zero times leave the file's times unchanged and zero attributes mean
        // no change, so 0 asked for here becomes FILE_ATTRIBUTE_NORMAL to actually clear them.
        basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
        return ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof(basic)) != FALSE;
    });
}

bool DeleteOnClose(HANDLE file) {
    // Counted as Delete, like deletion by path.
    return Faultable(DiskCall::Delete, std::wstring(), false, [&] {
        // DeleteFile is TRUE: the entry goes when the last handle to it closes.
        FILE_DISPOSITION_INFO disposition = {TRUE};
        return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof(disposition)) != FALSE;
    });
}

bool ListOpenFolder(HANDLE folder, bool restart, void* buffer, DWORD size) {
    return Faultable(DiskCall::List, std::wstring(), false, [&] {
        // The Restart class starts the listing over from the first entry; the other continues from
        // where the last call on this handle stopped.
        return ::GetFileInformationByHandleEx(folder, restart ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo,
                                              buffer, size) != FALSE;
    });
}

bool FindNext(HANDLE listing, WIN32_FIND_DATAW& entry) {
    // Counted as List, like both FindFirst forms.
    return Faultable(DiskCall::List, std::wstring(), false,
                     [&] { return ::FindNextFileW(listing, &entry) != FALSE; });
}

bool MakeJunction(const std::wstring& link, const std::wstring& target) {
    return Faultable(DiskCall::MakeJunction, link, false,
                     [&] { return ::CreateJunction(link.c_str(), target.c_str()); });
}

bool RemoveJunction(const std::wstring& link) {
    return Faultable(DiskCall::RemoveJunction, link, false, [&] { return ::RemoveJunction(link.c_str()); });
}

bool MakeLink(const std::wstring& path, bool folder, const ReparseBytes& data) {
    return Faultable(DiskCall::MakeLink, path, false,
                     [&] { return ::CreateLinkFromData(path.c_str(), folder, data); });
}

bool RemoveLink(const std::wstring& path, bool folder, const std::vector<ReparseBytes>& accepted) {
    return Faultable(DiskCall::RemoveLink, path, false,
                     [&] { return ::RemoveLinkEntry(path.c_str(), folder, accepted); });
}

LinkKind ReadLink(const std::wstring& path, bool folder, ReparseBytes& data, DWORD& tag) {
    // A fault returns LinkKind::Unreadable.
    return Faultable(DiskCall::ReadLink, path, LinkKind::Unreadable,
                     [&] { return ::ReadLinkData(path.c_str(), folder, data, tag); });
}

bool ReadJunction(const std::wstring& path, wchar_t (&target)[kJunctionPathCapacity], DWORD& tag) {
    // Shares the ReadLink kind with ReadLink.
    return Faultable(DiskCall::ReadLink, path, false, [&] { return ::ReadReparsePoint(path.c_str(), target, tag); });
}

bool SetSecurity(const std::wstring& path, const SecurityBytes& sd) {
    return Faultable(DiskCall::SetSecurity, path, false, [&] {
        // Opens the entry itself, not a link's target, with backup semantics so a folder can be
        // opened, and with WRITE_OWNER so the owner can be set as well.
        UniqueFileHandle folder(::CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!folder) {
            // Without the right to change the owner, the access list alone.
            folder.reset(::CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        }
        BY_HANDLE_FILE_INFORMATION info;
        // Either open failing ends here with CreateFileW's error as the last error.
        if (!folder || !::GetFileInformationByHandle(folder.get(), &info)) return false;
        // A link is refused here, so a link's target is never the one changed.
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            ::SetLastError(ERROR_REPARSE_ATTRIBUTE_CONFLICT);
            return false;
        }
        // ApplySecurity sets the owner where allowed and the access list always.
        return ApplySecurity(folder.get(), sd);
    });
}

bool Identify(const std::wstring& path, FolderId& id, DWORD& attributes) {
    return Faultable(DiskCall::Identify, path, false, [&] {
        // Only FILE_READ_ATTRIBUTES with full sharing, so the open blocks no one; the reparse flag
        // makes a link report itself.
        UniqueFileHandle entry(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                             nullptr));
        BY_HANDLE_FILE_INFORMATION info;
        if (!entry || !::GetFileInformationByHandle(entry.get(), &info)) return false;
        // Written only on success; on failure id and attributes keep what the caller had.
        id = IdOf(info);
        attributes = info.dwFileAttributes;
        return true;
    });
}

bool SetSecurityOf(HANDLE object, const SecurityBytes& sd) {
    return Faultable(DiskCall::SetSecurity, std::wstring(), false, [&] {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        auto* descriptor = const_cast<BYTE*>(sd.data());
        // An empty sd, or one whose control bits cannot be read, fails with
        // ERROR_INVALID_SECURITY_DESCR before anything is set.
        if (sd.empty() || !::GetSecurityDescriptorControl(descriptor, &control, &revision)) {
            ::SetLastError(ERROR_INVALID_SECURITY_DESCR);
            return false;
        }
        // Not SetSecurityInfo, which would carry the new entries down into
        // everything the folder holds.
        const SECURITY_INFORMATION protection = (control & SE_DACL_PROTECTED) != 0
                                                    ? PROTECTED_DACL_SECURITY_INFORMATION
                                                    : UNPROTECTED_DACL_SECURITY_INFORMATION;
        // Owner and access list go in one call, so an owner the caller may not set fails the whole
        // call, unlike ApplySecurity. The protection flag follows the descriptor: a protected list
        // stops entries inherited from the parent.
        return ::SetKernelObjectSecurity(object, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | protection,
                                         descriptor) != FALSE;
    });
}

bool RenameOpen(HANDLE object, const std::wstring& to) {
    return Faultable(DiskCall::Move, std::wstring(), false, [&] {
        // The system's own form of the name, which every version takes.
        const std::wstring name = L"\\??\\" + to;
        const size_t nameBytes = name.size() * sizeof(wchar_t);
        // Zeroed: no replacing, no root folder.
        std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        // Counted in bytes without a terminator; the one WCHAR of FileName already in the struct
        // leaves room for a zero one in the zeroed buffer.
        rename->FileNameLength = static_cast<DWORD>(nameBytes);
        // Copied at FileName's offset, not after the whole struct, so the name starts where the
        // system reads it.
        std::memcpy(buffer.data() + offsetof(FILE_RENAME_INFO, FileName), name.c_str(), nameBytes);
        return ::SetFileInformationByHandle(object, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != FALSE;
    });
}

HANDLE HoldFolder(const std::wstring& path) {
    // Listing access makes the share mode count; without delete sharing, no one
    // can delete or rename the folder while it is held.
    return Faultable(
        DiskCall::Hold, path, INVALID_HANDLE_VALUE,
        [&] {
            // Backup semantics lets a folder be opened; the reparse flag holds a link itself
            // rather than its target.
            return ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        },
        [](HANDLE folder) { ::CloseHandle(folder); });
}

BOOL WINAPI ProbeRename(LPCWSTR from, LPCWSTR to) {
    // Flags 0: no replacing an existing target and no copy between volumes; counted as Move and
    // keyed on `from`.
    return Move(from, to, 0) ? TRUE : FALSE;
}

}  // namespace disk
