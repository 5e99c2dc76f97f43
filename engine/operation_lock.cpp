#include "engine/operation_lock.h"

#include <sddl.h>

#include <atomic>

#include "base/debug_log.h"

const wchar_t kLockBoundaryName[] = L"Dirshift.Operations";
const wchar_t kLockNamespacePrefix[] = L"Dirshift";
const wchar_t kLockMutexName[] = L"Dirshift\\Operation";
// In the global namespace, so that every session of the machine shares it.
const wchar_t kLockFallbackMutexName[] = L"Global\\Dirshift.Operation";

namespace {

// Only administrators and the system may open or hold it.
constexpr wchar_t kLockSecurity[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)";
// The namespace went between finding it there and opening it (its last holder
// ended): made again, a few times at most.
constexpr int kNamespaceAttempts = 3;

std::atomic<const PrivateNamespaceCalls*> testCalls{nullptr};

template <typename Function>
void Find(HMODULE module, const char* name, Function& function) {
    function = module != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)))
                                 : nullptr;
}

bool NamespaceCallsPresent(const PrivateNamespaceCalls& calls) {
    return calls.createBoundary != nullptr && calls.addSid != nullptr && calls.deleteBoundary != nullptr &&
           calls.createNamespace != nullptr && calls.openNamespace != nullptr && calls.closeNamespace != nullptr;
}

bool NamespaceGone(DWORD error) {
    return error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND || error == ERROR_NOT_FOUND;
}

class Boundary {
public:
    explicit Boundary(const PrivateNamespaceCalls& calls) : calls_(calls) {
        ::SetLastError(ERROR_SUCCESS);
        handle_ = calls_.createBoundary(kLockBoundaryName, 0);
    }
    ~Boundary() {
        if (handle_ != nullptr) calls_.deleteBoundary(handle_);
    }
    Boundary(const Boundary&) = delete;
    Boundary& operator=(const Boundary&) = delete;

    // Only a token in which the Administrators group is enabled may make or open a
    // namespace behind this boundary.
    bool AddAdministrators() {
        BYTE sid[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof(sid);
        return ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) &&
               calls_.addSid(&handle_, sid) != FALSE;
    }
    HANDLE get() const { return handle_; }

private:
    const PrivateNamespaceCalls& calls_;
    HANDLE handle_ = nullptr;
};

}  // namespace

PrivateNamespaceCalls SystemNamespaceCalls() {
    PrivateNamespaceCalls calls{};
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    Find(kernel, "CreateBoundaryDescriptorW", calls.createBoundary);
    Find(kernel, "AddSIDToBoundaryDescriptor", calls.addSid);
    Find(kernel, "DeleteBoundaryDescriptor", calls.deleteBoundary);
    Find(kernel, "CreatePrivateNamespaceW", calls.createNamespace);
    Find(kernel, "OpenPrivateNamespaceW", calls.openNamespace);
    Find(kernel, "ClosePrivateNamespace", calls.closeNamespace);
    calls.createMutex = ::CreateMutexW;
    return calls;
}

void SetPrivateNamespaceCalls(const PrivateNamespaceCalls* calls) { testCalls = calls; }

SecurityBytes OperationLockSecurity() {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kLockSecurity, SDDL_REVISION_1, &sd, nullptr)) {
        return {};
    }
    UniqueLocalMemory owned(sd);
    const auto* bytes = static_cast<const BYTE*>(sd);
    return SecurityBytes(bytes, bytes + ::GetSecurityDescriptorLength(sd));
}

OperationLock::~OperationLock() {
    if (held_) ::ReleaseMutex(mutex_.get());
    mutex_.reset();
    if (namespace_ != nullptr) calls_.closeNamespace(namespace_, 0);
}

bool OperationLock::OpenNamespace(const SecurityBytes& security, DWORD& error, bool& missing) {
    missing = !NamespaceCallsPresent(calls_);
    if (missing) {
        error = ERROR_PROC_NOT_FOUND;
        return false;
    }
    Boundary boundary(calls_);
    if (boundary.get() == nullptr) {
        error = ::GetLastError() != ERROR_SUCCESS ? ::GetLastError() : ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    if (!boundary.AddAdministrators()) {
        error = ::GetLastError();
        return false;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), const_cast<BYTE*>(security.data()), FALSE};
    for (int attempt = 0; attempt < kNamespaceAttempts; ++attempt) {
        namespace_ = calls_.createNamespace(&attributes, boundary.get(), kLockNamespacePrefix);
        if (namespace_ != nullptr) return true;
        error = ::GetLastError();
        // A system that has the call but not the namespaces behind it.
        missing = error == ERROR_CALL_NOT_IMPLEMENTED;
        if (error != ERROR_ALREADY_EXISTS) return false;
        namespace_ = calls_.openNamespace(boundary.get(), kLockNamespacePrefix);
        if (namespace_ != nullptr) return true;
        error = ::GetLastError();
        if (!NamespaceGone(error)) return false;
    }
    return false;
}

bool OperationLock::MakeMutex(DWORD& error) {
    const SecurityBytes security = OperationLockSecurity();
    if (security.empty()) {
        error = ::GetLastError();
        return false;
    }
    // The namespace of an earlier Take whose mutex could not be made is kept.
    bool missing = global_;
    const wchar_t* name = kLockMutexName;
    if (global_ || (namespace_ == nullptr && !OpenNamespace(security, error, missing))) {
        if (!missing) {
            DebugErrorLine(L"Tressel.Error: the namespace of Dirshift's lock cannot be made or opened.", error);
            return false;
        }
        // Never where the system has private namespaces: a global name can be
        // taken first by any user.
        DebugLine(L"Tressel.Info: this system has no private namespaces; Dirshift's lock is a global one.");
        name = kLockFallbackMutexName;
        global_ = true;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), const_cast<BYTE*>(security.data()), FALSE};
    mutex_.reset(calls_.createMutex(&attributes, FALSE, name));
    error = ::GetLastError();
    if (!mutex_) {
        DebugErrorLine(L"Tressel.Error: the lock of Dirshift's operations cannot be made.", error);
        return false;
    }
    return true;
}

OperationLock::State OperationLock::Take(DWORD& error) {
    if (held_) return State::Taken;
    if (!mutex_) {
        if (namespace_ == nullptr) {
            const PrivateNamespaceCalls* chosen = testCalls.load();
            calls_ = chosen != nullptr ? *chosen : SystemNamespaceCalls();
        }
        if (!MakeMutex(error)) {
            // Under the global name, a mutex that this administrator may not open
            // was made by another one's Dirshift.
            return global_ && error == ERROR_ACCESS_DENIED ? State::HeldElsewhere : State::Failed;
        }
    }
    switch (::WaitForSingleObject(mutex_.get(), 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        held_ = true;
        return State::Taken;
    case WAIT_TIMEOUT:
        return State::HeldElsewhere;
    default:
        error = ::GetLastError();
        return State::Failed;
    }
}
