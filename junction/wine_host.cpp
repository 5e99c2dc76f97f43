/*
 * Bridges a Windows program running in Wine to its Linux host. Windows paths become Unix names
 * through Wine's exported wine_get_unix_file_name, and raw x86-64 Linux system calls go through
 * inline assembly. Every public call passes through Call, which returns minus ENOSYS unless the
 * build is GCC-compatible x86-64 and RunningUnderWine is true. The folder walks read
 * linux_dirent64 records from getdents64 into a 4 KiB stack buffer, and ListSymbolicLinks is built
 * on ListEntries through a small adapter. Stat and LStat copy only the device and mode out of the
 * raw struct stat bytes.
 */
#include "junction/wine_host.h"

#include <cstring>

namespace wine_host {

namespace {

using WineGetUnixFileName = char*(__cdecl*)(const wchar_t*);

// The lookup runs once and is cached in a function-local static, so it holds null for the life of
// the process when kernel32 has no such export.
WineGetUnixFileName UnixFileNameFunction() {
    static const auto function = reinterpret_cast<WineGetUnixFileName>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
    return function;
}

// ---------------------------------------------------------------------------
// The one place with inline assembly: the x86-64 Linux `syscall` instruction.
// A Windows program's code runs natively under Wine, so it can ask the Linux
// kernel directly for what Wine 8 does not offer (extended attributes). Other
// compilers and processors get a plain "not supported" answer.
// ---------------------------------------------------------------------------
#if defined(__GNUC__) && defined(__x86_64__)
constexpr bool kCanCallLinux = true;

// 64-bit integers throughout: `long` is 32 bits wide on Windows.
std::int64_t LinuxSyscall(std::int64_t number, std::int64_t a1, std::int64_t a2, std::int64_t a3, std::int64_t a4,
                          std::int64_t a5) {
    // The call number goes in rax and the result comes back there. a4 and a5 are moved into r10
    // and r8 by hand because GCC has no constraint letters for those registers, which is why both
    // are listed as clobbered.
    std::int64_t result;
    // The kernel takes arguments in rdi, rsi, rdx, r10, r8 and clobbers rcx, r11.
    __asm__ volatile(
        "mov %5, %%r10\n\t"
        "mov %6, %%r8\n\t"
        "syscall"
        : "=a"(result)
        : "a"(number), "D"(a1), "S"(a2), "d"(a3), "r"(a4), "r"(a5)
        : "rcx", "r11", "r10", "r8", "memory");
    return result;
}
#else
// Elsewhere every call reports ENOSYS, in the same negative-error form as a kernel failure, so
// callers need no separate branch.
constexpr bool kCanCallLinux = false;

std::int64_t LinuxSyscall(std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    return -kErrorNoSystemCall;
}
#endif
// ---------------------------------------------------------------------------

// x86-64 Linux system call numbers.
constexpr std::int64_t kSysClose = 3;
constexpr std::int64_t kSysOpen = 2;
constexpr std::int64_t kSysStat = 4;
constexpr std::int64_t kSysLstat = 6;
constexpr std::int64_t kSysMkdir = 83;
constexpr std::int64_t kSysUnlink = 87;
constexpr std::int64_t kSysSymlink = 88;
constexpr std::int64_t kSysReadlink = 89;
constexpr std::int64_t kSysChmod = 90;
constexpr std::int64_t kSysLsetxattr = 189;
constexpr std::int64_t kSysGetdents64 = 217;
constexpr std::int64_t kSysLgetxattr = 192;

// A pointer becomes a 64-bit register value, as the kernel expects for address arguments.
std::int64_t Word(const void* pointer) { return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(pointer)); }

// Results are small (byte counts up to a few kilobytes, or minus an error number).
long Call(std::int64_t number, std::int64_t a1, std::int64_t a2 = 0, std::int64_t a3 = 0, std::int64_t a4 = 0,
          std::int64_t a5 = 0) {
    // Never reach for the kernel outside Wine: on Windows the instruction is not
    // a system call interface at all.
    if (!kCanCallLinux || !RunningUnderWine()) return -kErrorNoSystemCall;
    return static_cast<long>(LinuxSyscall(number, a1, a2, a3, a4, a5));
}

}  // namespace

bool RunningUnderWine() {
    // The lookup is cached in a static, since the answer cannot change while the process runs.
    static const bool wine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

bool UnixPathOf(const wchar_t* windowsPath, char* unixPath, std::size_t capacity) {
    // A zero capacity returns before unixPath is written, since not even the empty string's
    // terminator would fit.
    if (capacity == 0) return false;
    // Making the buffer an empty string first means it holds a valid string on every failure path
    // below.
    unixPath[0] = 0;
    if (!RunningUnderWine()) return false;
    const WineGetUnixFileName function = UnixFileNameFunction();
    if (function == nullptr) return false;
    char* name = function(windowsPath);  // allocated by Wine on the process heap
    if (name == nullptr) return false;
    const std::size_t length = std::strlen(name);
    // The terminator needs room too: with capacity 10, a 9-byte name fits and a 10-byte one does
    // not. Wine's copy is freed either way.
    const bool fits = length < capacity;
    if (fits) std::memcpy(unixPath, name, length + 1);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return fits;
}

long LSetXattr(const char* path, const char* name, const void* value, std::size_t size) {
    // Flags 0 create the attribute or replace an existing one.
    return Call(kSysLsetxattr, Word(path), Word(name), Word(value), static_cast<std::int64_t>(size), 0);
}

long LGetXattr(const char* path, const char* name, void* value, std::size_t size) {
    // A size of 0 asks the kernel only for the value's length.
    return Call(kSysLgetxattr, Word(path), Word(name), Word(value), static_cast<std::int64_t>(size));
}

long Unlink(const char* path) { return Call(kSysUnlink, Word(path)); }

long Symlink(const char* target, const char* linkPath) { return Call(kSysSymlink, Word(target), Word(linkPath)); }

long MakeDirectory(const char* path, unsigned mode) {
    // The kernel reduces the mode by the process umask.
    return Call(kSysMkdir, Word(path), mode);
}

long ChangeMode(const char* path, unsigned mode) { return Call(kSysChmod, Word(path), mode); }

long ReadLink(const char* path, char* buffer, std::size_t size) {
    // readlink writes no terminator; only the returned length marks the end.
    return Call(kSysReadlink, Word(path), Word(buffer), static_cast<std::int64_t>(size));
}

long CanonicalPath(const char* path, char* canonical, std::size_t capacity) {
    constexpr std::int64_t kOpenPath = 010000000;     // O_PATH: a handle on the name only
    constexpr std::int64_t kOpenCloseExec = 02000000; // O_CLOEXEC
    // O_PATH opens the name without reading the file, and the kernel then reports the fully
    // resolved path through the /proc/self/fd link.
    const long descriptor = Call(kSysOpen, Word(path), kOpenPath | kOpenCloseExec);
    if (descriptor < 0) return descriptor;
    // 40 bytes hold "/proc/self/fd/" (14 characters), any long in decimal (at most 20) and the
    // terminator.
    char link[40];
    ::wsprintfA(link, "/proc/self/fd/%ld", descriptor);
    // One byte is kept back for the terminator. A capacity of 0 or 1 fails with ENOENT without
    // reading.
    const long length = capacity > 1 ? ReadLink(link, canonical, capacity - 1) : -kErrorNoEntry;
    // The descriptor is closed before the results are checked, so no failure path leaves it open.
    Call(kSysClose, descriptor);
    if (length < 0) return length;
    // If readlink filled all the space it was given, the name may have been truncated. For
    // example, with capacity 8 a 7-byte result is rejected.
    if (static_cast<std::size_t>(length) >= capacity - 1) return -kErrorNameTooLong;  // may be cut short
    canonical[length] = 0;
    return length;
}

long FolderEntryCount(const char* path) {
    constexpr std::int64_t kOpenDirectory = 0200000;  // O_DIRECTORY
    constexpr std::int64_t kOpenNoFollow = 0400000;   // O_NOFOLLOW
    constexpr std::int64_t kOpenCloseExec = 02000000;
    // With O_NOFOLLOW, a symbolic link at path fails instead of its target being counted.
    const long descriptor = Call(kSysOpen, Word(path), kOpenDirectory | kOpenNoFollow | kOpenCloseExec);
    if (descriptor < 0) return descriptor;
    // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
    alignas(8) unsigned char records[4096];
    long count = 0;
    for (;;) {
        const long filled = Call(kSysGetdents64, descriptor, Word(records), sizeof records);
        // 0 means the listing has ended. A negative result replaces the count with the error, so a
        // partial count is never returned.
        if (filled <= 0) {
            if (filled < 0) count = filled;
            break;
        }
        // Each record has a 19-byte header: record length at offset 16, type at 18, name from 19.
        // The loop therefore runs only while a name byte can follow.
        for (long at = 0; at + 19 < filled;) {
            std::uint16_t recordLength = 0;
            std::memcpy(&recordLength, records + at + 16, sizeof recordLength);
            // A zero or overrunning length abandons the rest of this buffer rather than looping
            // forever, and the next getdents64 call carries on.
            if (recordLength == 0 || at + recordLength > filled) break;
            const char* name = reinterpret_cast<const char*>(records + at + 19);
            // Only "." and ".." are skipped; a name such as "..x" is counted.
            const bool dot = name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
            if (!dot) ++count;
            at += recordLength;
        }
    }
    Call(kSysClose, descriptor);
    return count;
}

long ListEntries(const char* path, EntryVisitor visitor, void* context) {
    constexpr std::int64_t kOpenDirectory = 0200000;  // O_DIRECTORY
    constexpr std::int64_t kOpenNoFollow = 0400000;   // O_NOFOLLOW
    constexpr std::int64_t kOpenCloseExec = 02000000;
    const long descriptor = Call(kSysOpen, Word(path), kOpenDirectory | kOpenNoFollow | kOpenCloseExec);
    if (descriptor < 0) return descriptor;
    // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
    alignas(8) unsigned char records[4096];
    long result = 0;
    for (bool going = true; going;) {
        const long filled = Call(kSysGetdents64, descriptor, Word(records), sizeof records);
        if (filled <= 0) {
            if (filled < 0) result = filled;
            break;
        }
        // going carries a visitor's request to stop out through both loops.
        for (long at = 0; going && at + 19 < filled;) {
            std::uint16_t recordLength = 0;
            std::memcpy(&recordLength, records + at + 16, sizeof recordLength);
            // 20 bytes is the smallest possible record (a header plus a one-byte name). Unlike
            // FolderEntryCount, a malformed record here ends the whole listing with EINVAL.
            if (recordLength < 20 || at + recordLength > filled) {
                going = false;
                result = -kErrorInvalid;
                break;
            }
            const unsigned char type = records[at + 18];
            // The name ends with a NUL inside its record.
            const char* name = reinterpret_cast<const char*>(records + at + 19);
            const bool dot = name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
            // The NUL must lie inside the record, so a name without a terminator is skipped
            // instead of being read past its end.
            if (std::memchr(name, 0, static_cast<std::size_t>(recordLength - 19)) != nullptr && !dot) {
                going = visitor(context, name, type);
            }
            at += recordLength;
        }
    }
    Call(kSysClose, descriptor);
    return result;
}

namespace {

// Carries the caller's visitor and context through the single void* context that ListEntries
// passes on.
struct LinkListing {
    SymbolicLinkVisitor visitor;
    void* context;
};

bool VisitIfLink(void* context, const char* name, unsigned char type) {
    const auto& listing = *static_cast<const LinkListing*>(context);
    // Entries of unknown type are passed on as well, since a file system may not fill d_type. The
    // adapter always returns true, so every entry is seen.
    if (type == kEntryLink || type == kEntryUnknown) listing.visitor(listing.context, name);
    return true;
}

}  // namespace

long ListSymbolicLinks(const char* path, SymbolicLinkVisitor visitor, void* context) {
    LinkListing listing{visitor, context};
    // listing lives in this frame, which outlasts the listing because ListEntries calls the
    // visitor only before it returns.
    return ListEntries(path, VisitIfLink, &listing);
}

long Stat(const char* path, UnixFileStatus& status) {
    alignas(8) unsigned char buffer[144] = {};
    const long result = Call(kSysStat, Word(path), Word(buffer));
    // On failure, status is left untouched. The byte offsets are those of x86-64 Linux struct
    // stat, as LStat notes below.
    if (result == 0) {
        std::memcpy(&status.device, buffer, sizeof status.device);
        std::memcpy(&status.mode, buffer + 24, sizeof status.mode);
    }
    return result;
}

long LStat(const char* path, UnixFileStatus& status) {
    // struct stat of x86-64 Linux: 144 bytes, st_dev at 0, st_mode at 24.
    alignas(8) unsigned char buffer[144] = {};
    const long result = Call(kSysLstat, Word(path), Word(buffer));
    // On failure, status keeps whatever it held before the call.
    if (result == 0) {
        std::memcpy(&status.device, buffer, sizeof status.device);
        std::memcpy(&status.mode, buffer + 24, sizeof status.mode);
    }
    return result;
}

}  // namespace wine_host
