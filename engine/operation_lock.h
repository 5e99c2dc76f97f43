// One relocation, move back or recovery at a time on this machine: the journal is
// one per user and says where one operation's files are, and two operations on
// it, in two processes, would each take the other's files for their own.
#pragma once

#include <windows.h>

#include "base/unique_resource.h"
#include "engine/folder_security.h"

// The calls that make the lock. The lock lives in a private namespace whose
// boundary holds the Administrators group: a program that does not run as an
// administrator can neither make that namespace nor open it, so it cannot take the
// lock first and make every Dirshift wait for good. In the program these are the
// system's own; a null one is a call the system does not have.
struct PrivateNamespaceCalls {
    HANDLE(WINAPI* createBoundary)(LPCWSTR name, ULONG flags);
    BOOL(WINAPI* addSid)(HANDLE* boundary, PSID sid);
    VOID(WINAPI* deleteBoundary)(HANDLE boundary);
    HANDLE(WINAPI* createNamespace)(LPSECURITY_ATTRIBUTES attributes, LPVOID boundary, LPCWSTR prefix);
    HANDLE(WINAPI* openNamespace)(LPVOID boundary, LPCWSTR prefix);
    BOOLEAN(WINAPI* closeNamespace)(HANDLE space, ULONG flags);
    HANDLE(WINAPI* createMutex)(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
};

// The system's calls, found at run time: Wine 8 has none of the namespace calls
// but a stub that makes no boundary, and a program that imported them would end
// at the first call.
PrivateNamespaceCalls SystemNamespaceCalls();

// Null (the program's only setting) puts the system's calls back. For tests, which
// set it while no lock is being taken.
void SetPrivateNamespaceCalls(const PrivateNamespaceCalls* calls);

// The names the lock asks for.
extern const wchar_t kLockBoundaryName[];
extern const wchar_t kLockNamespacePrefix[];
extern const wchar_t kLockMutexName[];  // inside the namespace
// Only where the system has no private namespaces at all (Wine): there every
// program of the user runs with the same rights anyway.
extern const wchar_t kLockFallbackMutexName[];

// Who may open the namespace and the lock in it: SYSTEM and Administrators, nobody
// else.
SecurityBytes OperationLockSecurity();

class OperationLock {
public:
    enum class State {
        Taken,          // this process holds it until the lock is gone
        HeldElsewhere,  // another Dirshift is working
        Failed,         // the lock could not be made (`error`): not run as an administrator, for one
    };

    OperationLock() = default;
    ~OperationLock();
    OperationLock(const OperationLock&) = delete;
    OperationLock& operator=(const OperationLock&) = delete;

    // Takes the machine-wide lock without waiting. A lock left by a process that
    // ended without letting go (killed part-way) is taken: its journal tells the
    // rest. Held by the calling thread, which must be the one that drops it.
    State Take(DWORD& error);
    bool held() const { return held_; }

private:
    // The namespace, or nothing with `error` set; `missing` when the system has no
    // private namespaces.
    bool OpenNamespace(const SecurityBytes& security, DWORD& error, bool& missing);
    bool MakeMutex(DWORD& error);

    PrivateNamespaceCalls calls_{};
    HANDLE namespace_ = nullptr;  // closed with the namespace call, after the mutex
    UniqueHandle mutex_;
    bool global_ = false;  // the name outside any namespace
    bool held_ = false;
};
