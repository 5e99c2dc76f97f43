/*
 * Reads, judges and writes the owner and access list of files and folders, kept as self-relative
 * descriptor bytes. ReadSecurity and ReadPathSecurity fill those bytes from the system; ReadGrants
 * parses them into principal-and-rights grants, leaning toward granting whenever an entry cannot
 * be read, and WritersOf and FirstFolderOpenOnWay compare those grants with a set of allowed
 * principals. AdministratorsOnlySecurity and ProtectedCopy build new descriptors, and
 * ApplySecurity puts one on an open handle. Principals travel as SID strings, with AccountName for
 * display.
 */
#include "engine/folder_security.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>

#include "base/unique_resource.h"
#include "junction/wine_host.h"

// Principals are compared as plain strings, so these must match ConvertSidToStringSidW's text
// exactly.
const wchar_t kSystemSid[] = L"S-1-5-18";
const wchar_t kAdministratorsSid[] = L"S-1-5-32-544";
const wchar_t kEveryoneSid[] = L"S-1-1-0";
const wchar_t kTrustedInstallerSid[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

namespace {

// Every right by which a principal can change a file or folder, what a folder
// holds, or who else may.
constexpr ACCESS_MASK kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                        FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                        GENERIC_ALL | MAXIMUM_ALLOWED;

// Group and audit list are not read.
constexpr SECURITY_INFORMATION kOwnerAndAccess = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

std::wstring SidText(PSID sid) {
    LPWSTR text = nullptr;
    // Empty for a null, invalid or unconvertible SID; callers treat empty as no principal.
    if (sid == nullptr || !::IsValidSid(sid) || !::ConvertSidToStringSidW(sid, &text)) return std::wstring();
    UniqueLocalMemory owned(text);
    // The returned string is built before `owned` frees the system's buffer at scope exit.
    return text;
}

bool IsValid(const SecurityBytes& sd) {
    // The size check comes first, so IsValidSecurityDescriptor is never given fewer bytes than a
    // descriptor header.
    return sd.size() >= sizeof(SECURITY_DESCRIPTOR_RELATIVE) &&
           ::IsValidSecurityDescriptor(const_cast<BYTE*>(sd.data())) != FALSE;
}

// Entry types that no header names yet.
constexpr BYTE kProcessTrustLabelAceType = 0x14;
constexpr BYTE kAccessFilterAceType = 0x15;

// Rights that let a principal put another folder where a folder stands: rename or
// delete it, rename or delete what it holds, or rewrite who may.
constexpr ACCESS_MASK kRedirectingRights =
    DELETE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_ALL | MAXIMUM_ALLOWED;

// What one access list entry lets someone do.
struct Grant {
    std::wstring principal;  // "S-1-..."
    ACCESS_MASK rights = 0;
};

// The SID at `offset` of the entry, when it lies whole within the entry.
std::wstring SidInEntry(const ACE_HEADER* header, std::size_t offset) {
    // The fixed part of a SID (sizeof(SID) less its one built-in sub-authority) must lie inside
    // the entry before IsValidSid reads its count. Example: offset 8 in a 20-byte entry passes (8
    // + 8 ≤ 20); a 12-byte SID then fits exactly, while a 16-byte one would end at 24 and gives
    // empty.
    if (offset + sizeof(SID) - sizeof(DWORD) > header->AceSize) return std::wstring();
    const auto* start = reinterpret_cast<const BYTE*>(header) + offset;
    auto* sid = const_cast<BYTE*>(start);
    if (!::IsValidSid(sid) || offset + ::GetLengthSid(sid) > header->AceSize) return std::wstring();
    return SidText(sid);
}

ACCESS_MASK MaskOf(const ACE_HEADER* header) {
    // An entry too short to hold a mask counts as allowing every right.
    if (header->AceSize < sizeof(ACE_HEADER) + sizeof(ACCESS_MASK)) return ~ACCESS_MASK{0};
    ACCESS_MASK mask = 0;
    std::memcpy(&mask, reinterpret_cast<const BYTE*>(header) + sizeof(ACE_HEADER), sizeof(mask));
    return mask;
}

// Where an object entry's SID starts: after the mask, the flags and the GUIDs the
// flags say are there.
std::size_t ObjectEntrySidOffset(const ACE_HEADER* header) {
    const std::size_t flagsAt = sizeof(ACE_HEADER) + sizeof(ACCESS_MASK);
    // Too short for the flags: the entry's own size, which SidInEntry rejects, so the principal
    // becomes Everyone.
    if (header->AceSize < flagsAt + sizeof(DWORD)) return header->AceSize;
    DWORD flags = 0;
    std::memcpy(&flags, reinterpret_cast<const BYTE*>(header) + flagsAt, sizeof(flags));
    std::size_t offset = flagsAt + sizeof(DWORD);
    if ((flags & ACE_OBJECT_TYPE_PRESENT) != 0) offset += sizeof(GUID);
    if ((flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) != 0) offset += sizeof(GUID);
    // Example: both flags set gives 4 + 4 + 4 + 16 + 16 = 44.
    return offset;
}

// What an entry of an access list grants. Deny entries grant nothing (and are not
// subtracted), nor do the kinds that only audit or label. An allowing entry with a
// condition or an object type may grant its rights, so it counts as granting them;
// one whose principal cannot be read, and any kind of entry this program does not
// know, count as granting everyone everything.
bool GrantOf(const ACE_HEADER* header, Grant& grant) {
    const std::size_t sidAfterMask = sizeof(ACE_HEADER) + sizeof(ACCESS_MASK);
    switch (header->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
        grant.rights = MaskOf(header);
        grant.principal = SidInEntry(header, sidAfterMask);
        break;
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
        grant.rights = MaskOf(header);
        grant.principal = SidInEntry(header, ObjectEntrySidOffset(header));
        break;
    case ACCESS_ALLOWED_COMPOUND_ACE_TYPE:
        // Granted to one principal acting for another: whoever it is, it counts.
        grant.rights = MaskOf(header);
        // The principal stays empty and so becomes Everyone below.
        break;
    case ACCESS_DENIED_ACE_TYPE:
    case ACCESS_DENIED_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
    case SYSTEM_AUDIT_ACE_TYPE:
    case SYSTEM_ALARM_ACE_TYPE:
    case SYSTEM_AUDIT_OBJECT_ACE_TYPE:
    case SYSTEM_ALARM_OBJECT_ACE_TYPE:
    case SYSTEM_AUDIT_CALLBACK_ACE_TYPE:
    case SYSTEM_ALARM_CALLBACK_ACE_TYPE:
    case SYSTEM_AUDIT_CALLBACK_OBJECT_ACE_TYPE:
    case SYSTEM_ALARM_CALLBACK_OBJECT_ACE_TYPE:
    case SYSTEM_MANDATORY_LABEL_ACE_TYPE:
    case SYSTEM_RESOURCE_ATTRIBUTE_ACE_TYPE:
    case SYSTEM_SCOPED_POLICY_ID_ACE_TYPE:
    case kProcessTrustLabelAceType:
    case kAccessFilterAceType:
        // These add no grant; the caller skips them.
        return false;
    default:
        // An unknown type allows everything, and with no principal read it goes to Everyone.
        grant.rights = ~ACCESS_MASK{0};
        break;
    }
    // A principal that is unreadable or absent reads as Everyone, so no granting entry drops out
    // for lack of one.
    if (grant.principal.empty()) grant.principal = kEveryoneSid;
    return true;
}

// The owner of `sd` ("S-1-...", empty when it has none) and what its access list
// grants to whom; a missing list grants everyone everything. False for data that
// is no valid descriptor.
bool ReadGrants(const SecurityBytes& sd, std::wstring& owner, std::vector<Grant>& grants) {
    owner.clear();
    grants.clear();
    // owner and grants were cleared first, so a false result leaves both empty.
    if (!IsValid(sd)) return false;
    auto* descriptor = const_cast<BYTE*>(sd.data());
    PSID ownerSid = nullptr;
    BOOL ownerDefaulted = FALSE;
    // An owner that cannot be read leaves owner empty, the same as having none.
    if (::GetSecurityDescriptorOwner(descriptor, &ownerSid, &ownerDefaulted) && ownerSid != nullptr) {
        owner = SidText(ownerSid);
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    // A null or absent access list denies no one, so it counts as one grant of everything to
    // Everyone.
    if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || dacl == nullptr) {
        grants.push_back({kEveryoneSid, ~ACCESS_MASK{0}});
        return true;
    }
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(dacl, i, &entry)) {
            // An entry that cannot be read may be any entry.
            grants.push_back({kEveryoneSid, ~ACCESS_MASK{0}});
            continue;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // Inherit-only entries apply to children, not to the object itself, so they grant nothing
        // here.
        if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        Grant grant;
        if (GrantOf(header, grant)) grants.push_back(std::move(grant));
    }
    return true;
}

void SortUnique(std::vector<std::wstring>& principals) {
    // Empty strings, such as a missing owner, are dropped; then sorting lets unique remove every
    // duplicate.
    principals.erase(std::remove(principals.begin(), principals.end(), std::wstring()), principals.end());
    std::sort(principals.begin(), principals.end());
    principals.erase(std::unique(principals.begin(), principals.end()), principals.end());
}

bool Contains(const std::vector<std::wstring>& principals, const std::wstring& principal) {
    return std::find(principals.begin(), principals.end(), principal) != principals.end();
}

SecurityBytes SelfRelative(PSECURITY_DESCRIPTOR sd) {
    DWORD size = 0;
    ::MakeSelfRelativeSD(sd, nullptr, &size);
    // Zero means the descriptor could not be measured, and empty bytes are returned.
    if (size == 0) return {};
    SecurityBytes bytes(size);
    if (!::MakeSelfRelativeSD(sd, bytes.data(), &size)) return {};
    return bytes;
}

}  // namespace

std::vector<std::wstring> WritersOf(const SecurityBytes& sd) {
    std::wstring owner;
    std::vector<Grant> grants;
    std::vector<std::wstring> writers;
    // Bytes that are no valid descriptor give an empty list.
    if (!ReadGrants(sd, owner, grants)) return writers;
    // The owner counts as a writer whatever the list says, since an owner can always rewrite the
    // access list.
    writers.push_back(owner);
    for (const Grant& grant : grants) {
        if ((grant.rights & kChangingRights) != 0) writers.push_back(grant.principal);
    }
    SortUnique(writers);
    return writers;
}

std::vector<std::wstring> WritersBeyond(const std::vector<std::wstring>& writers,
                                        const std::vector<std::wstring>& allowed) {
    std::vector<std::wstring> beyond;
    for (const std::wstring& writer : writers) {
        // Keeps the order of `writers`; matching is exact string equality of SIDs.
        if (std::find(allowed.begin(), allowed.end(), writer) == allowed.end()) beyond.push_back(writer);
    }
    return beyond;
}

std::vector<std::wstring> AdministratorPrincipals() {
    std::vector<std::wstring> principals{kSystemSid, kAdministratorsSid, kTrustedInstallerSid};
    // Under Wine the current user is counted among these principals too; a user SID that cannot be
    // read is left out.
    if (wine_host::RunningUnderWine()) {
        const std::wstring user = CurrentUserSid();
        if (!user.empty()) principals.push_back(user);
    }
    return principals;
}

std::size_t FirstFolderOpenOnWay(const std::vector<SecurityBytes>& way, const std::vector<std::wstring>& allowed,
                                 std::vector<std::wstring>& others) {
    // Each descriptor is judged on its own, in order, and the first one open to someone outside
    // `allowed` ends the search.
    for (std::size_t index = 0; index < way.size(); ++index) {
        others.clear();
        std::wstring owner;
        std::vector<Grant> grants;
        if (!ReadGrants(way[index], owner, grants)) {
            // Bytes that cannot be read count as open to Everyone.
            others.push_back(kEveryoneSid);
            return index;
        }
        // An owner outside `allowed` counts whatever the list grants, as it can rewrite that list.
        if (!owner.empty() && !Contains(allowed, owner)) others.push_back(owner);
        // At index 0 DELETE alone does not count; at every later index it does. Example: an entry
        // granting someone only DELETE makes index 2 open but not index 0.
        const ACCESS_MASK redirecting = index == 0 ? kRedirectingRights & ~DELETE : kRedirectingRights;
        for (const Grant& grant : grants) {
            if ((grant.rights & redirecting) != 0 && !Contains(allowed, grant.principal)) {
                others.push_back(grant.principal);
            }
        }
        // Example: index 1 granting an outside user WRITE_DAC returns 1, with others holding that
        // user's SID, sorted and unique.
        if (!others.empty()) {
            SortUnique(others);
            return index;
        }
    }
    // No folder is open: others is empty and the way's length comes back.
    others.clear();
    return way.size();
}

std::wstring AccountName(const std::wstring& sid) {
    PSID binary = nullptr;
    // Text that is no SID comes back unchanged, as does a SID with no account found.
    if (!::ConvertStringSidToSidW(sid.c_str(), &binary)) return sid;
    UniqueLocalMemory owned(binary);
    // A name or domain longer than these buffers makes the lookup fail, and the SID text is
    // returned.
    wchar_t name[256] = L"";
    wchar_t domain[256] = L"";
    DWORD nameLength = 256;
    DWORD domainLength = 256;
    SID_NAME_USE use = SidTypeUnknown;
    if (!::LookupAccountSidW(nullptr, binary, name, &nameLength, domain, &domainLength, &use) || name[0] == L'\0') {
        return sid;
    }
    // "domain\name", or the name alone when the domain is empty.
    return domain[0] == L'\0' ? std::wstring(name) : std::wstring(domain) + L'\\' + name;
}

bool ReadSecurity(HANDLE object, SecurityBytes& sd) {
    sd.clear();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Only owner and access list are asked for; the system allocates the descriptor, which `owned`
    // frees.
    if (::GetSecurityInfo(object, SE_FILE_OBJECT, kOwnerAndAccess, nullptr, nullptr, nullptr, nullptr, &descriptor) !=
        ERROR_SUCCESS) {
        return false;
    }
    UniqueLocalMemory owned(descriptor);
    const DWORD size = ::GetSecurityDescriptorLength(descriptor);
    const auto* bytes = static_cast<const BYTE*>(descriptor);
    // Copied out, so sd stays usable after the system's copy is freed; a false result may still
    // leave bytes in sd.
    sd.assign(bytes, bytes + size);
    return IsValid(sd);
}

bool ReadPathSecurity(const std::wstring& path, SecurityBytes& sd, bool& reparsePoint) {
    sd.clear();
    reparsePoint = false;
    // Opens the entry itself, never a link's target, with only READ_CONTROL and attribute access
    // under full sharing.
    UniqueFileHandle object(::CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!object || !::GetFileInformationByHandle(object.get(), &info)) return false;
    // Set before the security read, so it holds even when that read fails.
    reparsePoint = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return ReadSecurity(object.get(), sd);
}

SecurityBytes AdministratorsOnlySecurity() {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // SDDL: owner Built-in Administrators, a protected access list, and full access for Local
    // System and Administrators, passed on to files and subfolders.
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
                                                                SDDL_REVISION_1, &descriptor, nullptr)) {
        // Empty bytes when the string cannot be made into a descriptor.
        return {};
    }
    UniqueLocalMemory owned(descriptor);
    const auto* bytes = static_cast<const BYTE*>(descriptor);
    return SecurityBytes(bytes, bytes + ::GetSecurityDescriptorLength(descriptor));
}

SecurityBytes ProtectedCopy(const SecurityBytes& sd) {
    if (!IsValid(sd)) return {};
    auto* descriptor = const_cast<BYTE*>(sd.data());
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    // No access list, or a null one, gives empty bytes.
    if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || dacl == nullptr) return {};
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    (void)::GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted);

    // Entries the folder had from its parent become its own: the new parent's must
    // not take their place.
    ACL_SIZE_INFORMATION size = {};
    if (!::GetAclInformation(dacl, &size, sizeof(size), AclSizeInformation)) return {};
    std::vector<BYTE> aclBytes(size.AclBytesInUse);
    std::copy_n(reinterpret_cast<const BYTE*>(dacl), size.AclBytesInUse, aclBytes.begin());
    auto* copy = reinterpret_cast<PACL>(aclBytes.data());
    // AclSize is shrunk to the bytes in use, so the copy claims no room beyond its buffer.
    copy->AclSize = static_cast<WORD>(aclBytes.size());
    for (DWORD i = 0; i < copy->AceCount; ++i) {
        void* entry = nullptr;
        // An entry that cannot be reached keeps its inherited flag.
        if (::GetAce(copy, i, &entry)) static_cast<ACE_HEADER*>(entry)->AceFlags &= ~INHERITED_ACE;
    }

    // The absolute descriptor points into aclBytes and at sd's owner, so both stay alive until
    // SelfRelative copies them into new bytes.
    SECURITY_DESCRIPTOR absolute;
    // No group or audit list is carried over; an owner only when sd has one.
    if (!::InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&absolute, TRUE, copy, FALSE) ||
        !::SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED) ||
        (owner != nullptr && !::SetSecurityDescriptorOwner(&absolute, owner, FALSE))) {
        return {};
    }
    return SelfRelative(&absolute);
}

bool ApplySecurity(HANDLE object, const SecurityBytes& sd) {
    if (!IsValid(sd)) {
        ::SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return false;
    }
    auto* descriptor = const_cast<BYTE*>(sd.data());
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // sd must carry an access list; one without it, or with a null one, fails as invalid.
    if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || dacl == nullptr ||
        !::GetSecurityDescriptorControl(descriptor, &control, &revision)) {
        ::SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return false;
    }
    (void)::GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted);
    const SECURITY_INFORMATION protection =
        (control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION;
    // An owner that this user may not give (another user's, without the restore
    // privilege) is left as it is; the access list is what keeps others out.
    if (owner != nullptr && ::SetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner, nullptr,
                                              nullptr, nullptr) != ERROR_SUCCESS) {
        // Cleared only to record that the owner was not given; the access list is set either way.
        owner = nullptr;
    }
    // Set apart from the owner, so a refused owner does not stop it; protected or not as the
    // descriptor's control bits say.
    const DWORD error = ::SetSecurityInfo(object, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | protection, nullptr,
                                          nullptr, dacl, nullptr);
    ::SetLastError(error);
    return error == ERROR_SUCCESS;
}

std::wstring CurrentUserSid() {
    HANDLE rawToken = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &rawToken)) return std::wstring();
    UniqueHandle token(rawToken);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return std::wstring();
    std::vector<BYTE> buffer(size);
    if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return std::wstring();
    // The SID points into buffer, which is still alive while it is turned into text.
    return SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}
