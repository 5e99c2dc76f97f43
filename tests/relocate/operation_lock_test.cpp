// The lock that keeps two Dirshifts from working on one journal: what it asks the
// system for (a namespace that only administrators may make or open, and the lock
// inside it), how it answers when that is refused, and where the system has no
// such namespaces (Wine) the global lock in their place.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <string>
#include <thread>
#include <vector>

#include "base/unique_resource.h"
#include "engine/folder_security.h"
#include "engine/operation_lock.h"

namespace {

std::wstring Sddl(const SecurityBytes& sd) {
    LPWSTR text = nullptr;
    if (sd.empty() || !::ConvertSecurityDescriptorToStringSecurityDescriptorW(
                          const_cast<BYTE*>(sd.data()), SDDL_REVISION_1,
                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr)) {
        return L"";
    }
    UniqueLocalMemory owned(text);
    return text;
}

SecurityBytes BytesOf(const SECURITY_ATTRIBUTES* attributes) {
    if (attributes == nullptr || attributes->lpSecurityDescriptor == nullptr) return {};
    const auto* bytes = static_cast<const BYTE*>(attributes->lpSecurityDescriptor);
    return SecurityBytes(bytes, bytes + ::GetSecurityDescriptorLength(attributes->lpSecurityDescriptor));
}

// Every principal an entry of `sd`'s access list names, allowed or not.
std::vector<std::wstring> PrincipalsLetIn(const SecurityBytes& sd) {
    std::vector<std::wstring> principals;
    if (sd.empty()) return {L"no descriptor asked for"};
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    auto* descriptor = const_cast<BYTE*>(sd.data());
    if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || dacl == nullptr) {
        return {L"everyone: no access list"};
    }
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(dacl, i, &entry)) continue;
        if (static_cast<ACE_HEADER*>(entry)->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            principals.push_back(L"an entry that is not a plain allow");
            continue;
        }
        LPWSTR sid = nullptr;
        if (::ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, &sid)) {
            UniqueLocalMemory owned(sid);
            principals.push_back(sid);
        }
    }
    return principals;
}

bool IsProtected(const SecurityBytes& sd) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    return !sd.empty() && ::GetSecurityDescriptorControl(const_cast<BYTE*>(sd.data()), &control, &revision) &&
           (control & SE_DACL_PROTECTED) != 0;
}

// A system with private namespaces, played by a test: it records what it is asked
// for and answers as `script` says.
struct Script {
    DWORD createError = ERROR_SUCCESS;        // the first CreatePrivateNamespace's failure
    DWORD secondCreateError = ERROR_SUCCESS;  // and the next one's
    DWORD openError = ERROR_SUCCESS;          // OpenPrivateNamespace's
};

struct Record {
    Script script;
    int creates = 0;
    int opens = 0;
    int boundaries = 0;
    int boundariesDeleted = 0;
    int namespacesClosed = 0;
    std::vector<std::wstring> boundarySids;
    std::vector<std::wstring> prefixes;
    SecurityBytes namespaceSecurity;
    std::vector<std::wstring> mutexNames;
    SecurityBytes mutexSecurity;
};
Record record;

HANDLE WINAPI FakeCreateBoundary(LPCWSTR, ULONG) {
    ++record.boundaries;
    return ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}
BOOL WINAPI FakeAddSid(HANDLE*, PSID sid) {
    LPWSTR text = nullptr;
    if (::ConvertSidToStringSidW(sid, &text)) {
        UniqueLocalMemory owned(text);
        record.boundarySids.push_back(text);
    }
    return TRUE;
}
VOID WINAPI FakeDeleteBoundary(HANDLE boundary) {
    ++record.boundariesDeleted;
    ::CloseHandle(boundary);
}
HANDLE WINAPI FakeCreateNamespace(LPSECURITY_ATTRIBUTES attributes, LPVOID, LPCWSTR prefix) {
    record.prefixes.push_back(prefix);
    record.namespaceSecurity = BytesOf(attributes);
    const DWORD error = ++record.creates == 1 ? record.script.createError : record.script.secondCreateError;
    if (error != ERROR_SUCCESS) {
        ::SetLastError(error);
        return nullptr;
    }
    return ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}
HANDLE WINAPI FakeOpenNamespace(LPVOID, LPCWSTR prefix) {
    ++record.opens;
    record.prefixes.push_back(prefix);
    if (record.script.openError != ERROR_SUCCESS) {
        ::SetLastError(record.script.openError);
        return nullptr;
    }
    return ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}
BOOLEAN WINAPI FakeCloseNamespace(HANDLE space, ULONG) {
    ++record.namespacesClosed;
    return ::CloseHandle(space) ? TRUE : FALSE;
}
HANDLE WINAPI FakeCreateMutex(LPSECURITY_ATTRIBUTES attributes, BOOL owned, LPCWSTR name) {
    record.mutexNames.push_back(name != nullptr ? name : L"");
    record.mutexSecurity = BytesOf(attributes);
    return ::CreateMutexW(nullptr, owned, nullptr);
}

constexpr PrivateNamespaceCalls kFakeSystem = {FakeCreateBoundary, FakeAddSid,         FakeDeleteBoundary,
                                               FakeCreateNamespace, FakeOpenNamespace, FakeCloseNamespace,
                                               FakeCreateMutex};

class FakeNamespaces {
public:
    explicit FakeNamespaces(const PrivateNamespaceCalls& calls) : calls_(calls) {
        record = Record{};
        SetPrivateNamespaceCalls(&calls_);
    }
    ~FakeNamespaces() { SetPrivateNamespaceCalls(nullptr); }
    FakeNamespaces(const FakeNamespaces&) = delete;
    FakeNamespaces& operator=(const FakeNamespaces&) = delete;

private:
    PrivateNamespaceCalls calls_;
};

const std::vector<std::wstring> kSystemAndAdministrators = {kSystemSid, kAdministratorsSid};

// What only Windows can confirm: that a program without the Administrators group
// in its token is refused the namespace. Here the lock must at least ask for that
// boundary, and let only SYSTEM and Administrators into the namespace and the lock.
TEST(OperationLock, LivesInANamespaceBoundedToAdministratorsThatOnlyTheyMayOpen) {
    FakeNamespaces fake(kFakeSystem);
    {
        OperationLock lock;
        DWORD error = 0;
        ASSERT_EQ(lock.Take(error), OperationLock::State::Taken);
        EXPECT_EQ(record.boundarySids, std::vector<std::wstring>{kAdministratorsSid});
        EXPECT_EQ(record.prefixes, std::vector<std::wstring>{kLockNamespacePrefix});
        for (const SecurityBytes* sd : {&record.namespaceSecurity, &record.mutexSecurity}) {
            EXPECT_EQ(PrincipalsLetIn(*sd), kSystemAndAdministrators) << Sddl(*sd);
            EXPECT_TRUE(IsProtected(*sd)) << Sddl(*sd);
        }
        ASSERT_EQ(record.mutexNames.size(), 1u);
        const std::wstring inside = std::wstring(kLockNamespacePrefix) + L"\\";
        EXPECT_EQ(record.mutexNames[0].compare(0, inside.size(), inside), 0) << record.mutexNames[0];
        EXPECT_EQ(record.boundariesDeleted, record.boundaries);
        EXPECT_EQ(record.namespacesClosed, 0) << "held as long as the lock";
    }
    EXPECT_EQ(record.namespacesClosed, 1);
}

// Whatever the namespace's answer, a global lock (which anybody may take first) is
// only ever made where the system has no namespaces at all.
TEST(OperationLock, ANamespaceRefusedOrLostIsNeverReplacedByAGlobalLock) {
    struct Case {
        const char* what;
        Script script;
        OperationLock::State state;
        DWORD error;
        int opens;
        bool mutexMade;
    };
    const Case cases[] = {
        {"not an administrator: the namespace is refused", {ERROR_ACCESS_DENIED}, OperationLock::State::Failed,
         ERROR_ACCESS_DENIED, 0, false},
        {"another Dirshift made it: it is opened", {ERROR_ALREADY_EXISTS}, OperationLock::State::Taken, 0, 1, true},
        {"it went before it was opened: made again",
         {ERROR_ALREADY_EXISTS, ERROR_SUCCESS, ERROR_PATH_NOT_FOUND},
         OperationLock::State::Taken, 0, 1, true},
        {"opening it is refused", {ERROR_ALREADY_EXISTS, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
         OperationLock::State::Failed, ERROR_ACCESS_DENIED, 1, false},
        {"it keeps going and coming back",
         {ERROR_ALREADY_EXISTS, ERROR_ALREADY_EXISTS, ERROR_FILE_NOT_FOUND},
         OperationLock::State::Failed, ERROR_FILE_NOT_FOUND, 3, false},
    };
    for (const Case& c : cases) {
        FakeNamespaces fake(kFakeSystem);
        record.script = c.script;
        OperationLock lock;
        DWORD error = 0;
        EXPECT_EQ(lock.Take(error), c.state) << c.what;
        if (c.state == OperationLock::State::Failed) {
            EXPECT_EQ(error, c.error) << c.what;
        }
        EXPECT_EQ(record.opens, c.opens) << c.what;
        EXPECT_EQ(!record.mutexNames.empty(), c.mutexMade) << c.what;
        for (const std::wstring& name : record.mutexNames) EXPECT_EQ(name, kLockMutexName) << c.what;
    }
}

// Wine 8 has no private namespaces (the calls are missing, or a system answers
// that it has none): there the global lock, closed to all but administrators, is
// the only lock there can be.
TEST(OperationLock, WithoutNamespacesTheGlobalLockKeepsOthersOut) {
    PrivateNamespaceCalls missing = kFakeSystem;
    missing.createNamespace = nullptr;
    missing.openNamespace = nullptr;
    missing.addSid = nullptr;
    struct Case {
        const char* what;
        PrivateNamespaceCalls calls;
        Script script;
    };
    const Case cases[] = {
        {"calls missing", missing, {}},
        {"calls not implemented", kFakeSystem, {ERROR_CALL_NOT_IMPLEMENTED}},
    };
    for (const Case& c : cases) {
        FakeNamespaces fake(c.calls);
        record.script = c.script;
        OperationLock lock;
        DWORD error = 0;
        EXPECT_EQ(lock.Take(error), OperationLock::State::Taken) << c.what;
        EXPECT_EQ(record.mutexNames, std::vector<std::wstring>{kLockFallbackMutexName}) << c.what;
        EXPECT_EQ(PrincipalsLetIn(record.mutexSecurity), kSystemAndAdministrators) << c.what;
    }
}

// With the system's own calls (a namespace on Windows, the global lock under
// Wine), one holder keeps every other out until it lets go.
TEST(OperationLock, TheSystemsLockHasOneHolderAtATime) {
    std::vector<OperationLock::State> seen;
    const auto takeElsewhere = [&seen] {
        OperationLock other;
        DWORD error = 0;
        seen.push_back(other.Take(error));
    };
    {
        OperationLock lock;
        DWORD error = 0;
        ASSERT_EQ(lock.Take(error), OperationLock::State::Taken) << error;
        std::thread(takeElsewhere).join();
    }
    std::thread(takeElsewhere).join();
    EXPECT_EQ(seen, (std::vector<OperationLock::State>{OperationLock::State::HeldElsewhere,
                                                       OperationLock::State::Taken}));
}

}  // namespace
