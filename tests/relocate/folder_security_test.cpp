// Who may change a folder, read from its security descriptor, and the journal's
// store refusing a folder that others may change.
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/unique_resource.h"
#include "engine/folder_security.h"
#include "engine/relocation_journal.h"
#include "tests/relocate/file_tree.h"

namespace {

using namespace relocation_testing;

// Parses SDDL text into self-relative descriptor bytes, or returns an empty vector when the text
// does not parse. The length comes from GetSecurityDescriptorLength, so the copy holds exactly the
// descriptor.
SecurityBytes FromSddl(const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr)) return {};
    // Frees the system's buffer when the function returns, after the return expression has copied
    // the bytes into the vector.
    UniqueLocalMemory owned(sd);
    const auto* bytes = static_cast<const BYTE*>(sd);
    return SecurityBytes(bytes, bytes + ::GetSecurityDescriptorLength(sd));
}

// Renders only the owner and the access list, so a group or a system list in the descriptor does
// not show in the text. Empty input or a failed conversion gives an empty string.
std::wstring ToSddl(const SecurityBytes& sd) {
    LPWSTR text = nullptr;
    if (sd.empty() || !::ConvertSecurityDescriptorToStringSecurityDescriptorW(
                          const_cast<BYTE*>(sd.data()), SDDL_REVISION_1,
                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr)) {
        return L"";
    }
    UniqueLocalMemory owned(text);
    // The wide string is built from the text before `owned` frees the buffer, because destructors
    // run after the return value is constructed.
    return text;
}

// A SID in a domain the test machine does not have. The naming test expects no account to be found
// for it.
constexpr wchar_t kUser[] = L"S-1-5-21-1-2-3-1001";
constexpr wchar_t kUsers[] = L"S-1-5-32-545";

// Both the owner and every principal allowed to change the folder itself count as writers.
// Read-and-run rights do not count, inherit-only entries do not count, and deny entries are not
// subtracted. Without an access list, Everyone is a writer.
TEST(FolderSecurity, WritersAreTheOwnerAndEveryoneAllowedToChangeTheFolderItself) {
    struct Case {
        const wchar_t* what;
        const wchar_t* sddl;
        std::vector<std::wstring> writers;
    };
    const Case cases[] = {
        {L"administrators only", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", {kSystemSid, kAdministratorsSid}},
        {L"users may read and run", L"O:BAD:(A;;FA;;;SY)(A;;0x1200a9;;;BU)", {kSystemSid, kAdministratorsSid}},
        {L"inherit-only entries are for children", L"O:BAD:(A;;FA;;;SY)(A;OICIIO;FA;;;BU)",
         {kSystemSid, kAdministratorsSid}},
        {L"writing attributes is changing", L"O:BAD:(A;;0x100;;;BU)", {kAdministratorsSid, kUsers}},
        {L"adding a file is changing", L"O:BAD:(A;;0x2;;;BU)", {kAdministratorsSid, kUsers}},
        {L"generic write", L"O:BAD:(A;;GW;;;BU)", {kAdministratorsSid, kUsers}},
        {L"the owner may always rewrite the list", L"O:S-1-5-21-1-2-3-1001D:(A;;FA;;;SY)", {kSystemSid, kUser}},
        {L"a deny entry is not subtracted", L"O:BAD:(D;;FA;;;BU)(A;;FA;;;BU)", {kAdministratorsSid, kUsers}},
        {L"no access list lets everyone in", L"O:BA", {kEveryoneSid, kAdministratorsSid}},
    };
    for (const Case& c : cases) {
        // The expected writers are written in any order and sorted here. WritersOf is therefore
        // expected to return its list sorted.
        std::vector<std::wstring> expected = c.writers;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(WritersOf(FromSddl(c.sddl)), expected) << c.what;
    }
    // Three bytes are no descriptor, and here the result is empty rather than Everyone. On a
    // junction's way the same bytes count as open to Everyone.
    EXPECT_TRUE(WritersOf(SecurityBytes{1, 2, 3}).empty()) << "no descriptor";
}

// Gives the binary form of a SID string, or an empty vector when the text is not a SID.
std::vector<BYTE> SidBytes(const wchar_t* text) {
    PSID sid = nullptr;
    if (!::ConvertStringSidToSidW(text, &sid)) return {};
    UniqueLocalMemory owned(sid);
    const auto* bytes = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(bytes, bytes + ::GetLengthSid(sid));
}

// An access list entry built byte by byte (the system's descriptor language cannot
// spell every kind under Wine): its kind and flags, the rights it grants, what its
// kind holds between those rights and its principal, the principal, and what
// follows (a condition).
std::vector<BYTE> Entry(BYTE type, ACCESS_MASK mask, const std::vector<BYTE>& middle, const wchar_t* sid,
                        const std::vector<BYTE>& tail = {}, BYTE flags = 0) {
    // A SID with n sub-authorities takes 8 + 4n bytes, so S-1-5-11 takes 12 bytes and S-1-5-32-545
    // takes 16.
    const std::vector<BYTE> principal = SidBytes(sid);
    const std::size_t used = sizeof(ACE_HEADER) + sizeof(ACCESS_MASK) + middle.size() + principal.size() + tail.size();
    // Rounds up to a multiple of four, as entry sizes in an access list must be. A callback entry
    // for S-1-5-11 with the 8-byte condition uses 4 + 4 + 12 + 8 = 28 bytes and stays at 28. A
    // total of 29 would become 32 zero-filled bytes.
    std::vector<BYTE> entry((used + 3) / 4 * 4, 0);
    // The header carries the padded size, so a walk over the list steps over the zero padding to
    // the next entry.
    const ACE_HEADER header = {type, flags, static_cast<WORD>(entry.size())};
    std::memcpy(entry.data(), &header, sizeof(header));
    std::memcpy(entry.data() + sizeof(ACE_HEADER), &mask, sizeof(mask));
    std::size_t at = sizeof(ACE_HEADER) + sizeof(ACCESS_MASK);
    // The parts are laid out in order: middle part, principal, then tail. Any padding bytes stay
    // zero from the vector's initialisation.
    for (const std::vector<BYTE>* part : {&middle, &principal, &tail}) {
        std::copy(part->begin(), part->end(), entry.begin() + static_cast<std::ptrdiff_t>(at));
        at += part->size();
    }
    return entry;
}

// An object entry's flags and the object types they announce.
std::vector<BYTE> ObjectTypes(DWORD flags) {
    // A DWORD of flags is followed by one GUID for each flag set. With both flags set the part is
    // 4 + 16 + 16 = 36 bytes, and with neither it is 4. The 0x11 filler only gives the GUIDs their
    // size.
    std::size_t size = sizeof(DWORD);
    if ((flags & ACE_OBJECT_TYPE_PRESENT) != 0) size += sizeof(GUID);
    if ((flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) != 0) size += sizeof(GUID);
    std::vector<BYTE> middle(size, 0x11);
    std::memcpy(middle.data(), &flags, sizeof(flags));
    return middle;
}

// A descriptor owned by Administrators whose access list holds `entries`.
SecurityBytes WithEntries(const std::vector<std::vector<BYTE>>& entries) {
    // The list needs its own header plus every entry's size. The entries are already padded by
    // Entry, so no rounding is needed here.
    DWORD size = sizeof(ACL);
    for (const auto& entry : entries) size += static_cast<DWORD>(entry.size());
    std::vector<BYTE> aclBytes(size);
    auto* acl = reinterpret_cast<PACL>(aclBytes.data());
    // Object entry kinds are only accepted in a list of the directory-service revision, so that
    // revision is used for both the list and each AddAce.
    if (!::InitializeAcl(acl, size, ACL_REVISION_DS)) return {};
    for (const auto& entry : entries) {
        // Passing MAXDWORD as the index appends each entry after the ones already added.
        if (!::AddAce(acl, ACL_REVISION_DS, MAXDWORD, const_cast<BYTE*>(entry.data()),
                      static_cast<DWORD>(entry.size()))) {
            return {};
        }
    }
    std::vector<BYTE> owner = SidBytes(kAdministratorsSid);
    // The absolute descriptor only points into `owner` and `aclBytes`. Both locals must live until
    // MakeSelfRelativeSD has copied them into one block.
    SECURITY_DESCRIPTOR absolute;
    if (!::InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorOwner(&absolute, owner.data(), FALSE) ||
        !::SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE)) {
        return {};
    }
    // The first call, with no buffer, only reports the size needed. It is expected to fail, so its
    // result is ignored.
    DWORD length = 0;
    ::MakeSelfRelativeSD(&absolute, nullptr, &length);
    SecurityBytes bytes(length);
    // A length of zero means the size query reported nothing, so no descriptor can be built.
    if (length == 0 || !::MakeSelfRelativeSD(&absolute, bytes.data(), &length)) return {};
    return bytes;
}

constexpr wchar_t kAuthenticatedUsers[] = L"S-1-5-11";
constexpr ACCESS_MASK kReadAndRun = 0x1200a9;
// Bytes placed after the principal of the callback entries. The cases only need some condition to
// be present.
const std::vector<BYTE> kCondition = {'a', 'r', 't', 'x', 0x00, 0x00, 0x00, 0x00};

// Entries with a condition, an object type or a second principal grant what
// their rights say to someone; an entry of a kind nobody knows may grant anything.
TEST(FolderSecurity, AllowingEntriesOfEveryKindCountAndUnknownKindsLetEveryoneIn) {
    struct Case {
        const char* what;
        std::vector<BYTE> entry;
        // Administrators, the owner that WithEntries sets, is added to every expectation below.
        std::vector<std::wstring> writers;  // besides the owner, Administrators
    };
    const Case cases[] = {
        {"a condition that may hold", Entry(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, FILE_ALL_ACCESS, {}, kAuthenticatedUsers,
                                            kCondition),
         {kAuthenticatedUsers}},
        {"a condition on reading only", Entry(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, kReadAndRun, {}, kAuthenticatedUsers,
                                              kCondition),
         {}},
        {"an object type and an inherited one before the principal",
         Entry(ACCESS_ALLOWED_OBJECT_ACE_TYPE, DELETE, ObjectTypes(ACE_OBJECT_TYPE_PRESENT |
                                                                   ACE_INHERITED_OBJECT_TYPE_PRESENT), kUsers),
         {kUsers}},
        {"an object entry without object types", Entry(ACCESS_ALLOWED_OBJECT_ACE_TYPE, FILE_WRITE_DATA, ObjectTypes(0),
                                                       kUsers),
         {kUsers}},
        {"an object entry with a condition",
         Entry(ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE, WRITE_DAC, ObjectTypes(ACE_OBJECT_TYPE_PRESENT), kUsers,
               kCondition),
         {kUsers}},
        {"one principal acting for another", Entry(ACCESS_ALLOWED_COMPOUND_ACE_TYPE, FILE_WRITE_DATA,
                                                   std::vector<BYTE>(4, 0), kUsers),
         {kEveryoneSid}},
        {"a kind nobody knows", Entry(0x30, kReadAndRun, {}, kUsers), {kEveryoneSid}},
        {"a deny entry with a condition", Entry(ACCESS_DENIED_CALLBACK_ACE_TYPE, FILE_ALL_ACCESS, {}, kUsers,
                                                kCondition),
         {}},
        {"an integrity label", Entry(SYSTEM_MANDATORY_LABEL_ACE_TYPE, 0x1, {}, L"S-1-16-12288"), {}},
        {"a condition meant for children",
         Entry(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, FILE_ALL_ACCESS, {}, kAuthenticatedUsers, kCondition,
               OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE),
         {}},
    };
    // Each case builds a descriptor holding a single entry, and the descriptor must build before
    // WritersOf is checked.
    for (const Case& c : cases) {
        const SecurityBytes sd = WithEntries({c.entry});
        ASSERT_FALSE(sd.empty()) << c.what;
        std::vector<std::wstring> expected = c.writers;
        expected.push_back(kAdministratorsSid);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(WritersOf(sd), expected) << c.what;
    }
}

// The folders on a junction's path, root first: anyone besides the administrators
// who may rename one (or what it holds), or make himself able to, can put his own
// folder where the junction leads.
TEST(FolderSecurity, TheWayToADestinationIsOpenAtTheFirstFolderOthersMayRenameOrChange) {
    // The Program Files descriptor is owned by TrustedInstaller, which is one of the
    // administrators passed in below. It is therefore not reported as another writer.
    const std::wstring ti = kTrustedInstallerSid;
    const SecurityBytes systemRoot =
        FromSddl(L"O:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)(A;OICI;0x1200a9;;;BU)"
                 L"(A;;0x1301bf;;;AU)(A;OICIIO;SD;;;AU)(A;CI;0x4;;;AU)");
    const SecurityBytes programFiles = FromSddl(
        (L"O:" + ti + L"D:PAI(A;;FA;;;" + ti + L")(A;CIIO;GA;;;" + ti + L")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)" +
         L"(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)")
            .c_str());
    const SecurityBytes dataRoot =
        FromSddl(L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICIIO;0x1301bf;;;AU)(A;;0x4;;;AU)(A;OICI;0x1200a9;;;BU)");
    const SecurityBytes madeOnDataDrive = FromSddl(
        L"O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1301bf;;;AU)(A;OICIID;0x1200a9;;;BU)");
    const SecurityBytes closed = FromSddl(L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)");
    // Builds a protected list that lets in only System and Administrators, followed by whatever
    // entry the case appends.
    const auto closedBut = [](const wchar_t* entry) {
        return FromSddl((std::wstring(L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)") + entry).c_str());
    };
    // A callback entry granting DELETE to Authenticated Users, which the descriptor language
    // cannot spell under Wine.
    const std::vector<BYTE> conditionalDelete =
        Entry(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, DELETE, {}, kAuthenticatedUsers, kCondition);

    struct Case {
        const char* what;
        std::vector<SecurityBytes> way;
        // The index of the first folder on the way that others may change. It equals the way's
        // length when none is open, as in 3 for Program Files or 2 for two closed folders.
        std::size_t open;
        std::vector<std::wstring> others;
    };
    // Delete rights on the root do not open it, because a root cannot be renamed. On any later
    // folder they do open it.
    const Case cases[] = {
        {"Program Files on the system drive", {systemRoot, programFiles, closed}, 3, {}},
        {"a folder made on a data drive, which users may rename", {dataRoot, madeOnDataDrive, closed}, 1,
         {kAuthenticatedUsers}},
        {"a folder owned by a user", {closed, FromSddl(L"O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;SY)")}, 1, {kUser}},
        {"the parent lets users rename what it holds", {closed, closedBut(L"(A;;0x1200e9;;;BU)")}, 1, {kUsers}},
        {"the root lets users rename what it holds", {closedBut(L"(A;;0x1200e9;;;BU)"), closed}, 0, {kUsers}},
        {"users may change the permissions", {closed, closedBut(L"(A;;WD;;;BU)")}, 1, {kUsers}},
        {"users may take ownership", {closed, closedBut(L"(A;;WO;;;BU)")}, 1, {kUsers}},
        {"users may do anything", {closed, closedBut(L"(A;;GA;;;BU)")}, 1, {kUsers}},
        {"users may delete it on a condition", {closed, WithEntries({conditionalDelete})}, 1, {kAuthenticatedUsers}},
        {"several of them, each once", {closed, closedBut(L"(A;;SD;;;BU)(A;;WD;;;BU)(A;;SD;;;WD)")}, 1,
         {kEveryoneSid, kUsers}},
        {"no access list", {closed, FromSddl(L"O:BA")}, 1, {kEveryoneSid}},
        {"no descriptor", {closed, SecurityBytes{1, 2, 3}}, 1, {kEveryoneSid}},
        {"a root that users may delete: nothing renames a root", {closedBut(L"(A;;SD;;;AU)"), closed}, 2, {}},
        {"users may add and write files, which renames nothing", {closed, closedBut(L"(A;;GW;;;BU)")}, 2, {}},
        {"an entry only for what the folder will hold", {closed, closedBut(L"(A;OICIIO;GA;;;BU)")}, 2, {}},
        {"a deny entry is not subtracted", {closed, closedBut(L"(D;;SD;;;BU)(A;;SD;;;BU)")}, 1, {kUsers}},
        {"no folders", {}, 0, {}},
    };
    // Principals left out of `others`. With TrustedInstaller among them, Program Files is closed.
    const std::vector<std::wstring> administrators{kSystemSid, kAdministratorsSid, kTrustedInstallerSid};
    for (const Case& c : cases) {
        // `others` starts with a stale entry, so each case also checks that the call replaces the
        // list rather than appending to it.
        std::vector<std::wstring> others{L"left from before"};
        EXPECT_EQ(FirstFolderOpenOnWay(c.way, administrators, others), c.open) << c.what;
        std::vector<std::wstring> expected = c.others;
        // Sorted because FirstFolderOpenOnWay is expected to report each principal once and in
        // order. In the "several" case, Users (from two entries) and Everyone each appear once.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(others, expected) << c.what;
    }
}

// A known SID resolves to a name, and a domain group's name carries its domain before a backslash.
// An unknown SID, or text that is not a SID, comes back unchanged.
TEST(FolderSecurity, AccountsAreNamedWhereTheSystemKnowsThemAndShownAsSidsWhereNot) {
    const std::wstring everyone = AccountName(kEveryoneSid);
    EXPECT_FALSE(everyone.empty());
    EXPECT_NE(everyone, kEveryoneSid);
    EXPECT_NE(AccountName(kUsers).find(L'\\'), std::wstring::npos) << "a group of a domain names its domain";
    EXPECT_EQ(AccountName(kUser), kUser) << "nobody by that SID";
    EXPECT_EQ(AccountName(L"not a SID"), L"not a SID");
}

TEST(FolderSecurity, AdministratorsOnlyLetsNobodyElseInAndACopyKeepsItsEntriesAsItsOwn) {
    const SecurityBytes admins = AdministratorsOnlySecurity();
    // WritersBeyond keeps only the writers not in the given list. For the administrators-only
    // descriptor nothing is left, and a Users full-access entry leaves Users.
    EXPECT_TRUE(WritersBeyond(WritersOf(admins), {kSystemSid, kAdministratorsSid}).empty());
    EXPECT_EQ(WritersBeyond(WritersOf(FromSddl(L"O:BAD:(A;;FA;;;BU)")), {kSystemSid, kAdministratorsSid}),
              std::vector<std::wstring>{kUsers});

    // Entries inherited from the old parent become explicit, and the list is
    // protected, so that the new parent's never replace them.
    EXPECT_EQ(ToSddl(ProtectedCopy(FromSddl(L"O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)"))),
              L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)");
    // With no access list there is nothing to protect, so ProtectedCopy returns empty bytes rather
    // than a descriptor.
    EXPECT_TRUE(ProtectedCopy(FromSddl(L"O:BA")).empty()) << "no list to copy";
}

// What Wine keeps of a folder's permissions: it has no owners of its own and keeps
// an access list as the Unix mode, so only "who besides the user may write" reads
// back. That much must survive the copy.
TEST(FolderSecurity, AFolderGivenAnotherFoldersPermissionsReadsThemBack) {
    ScratchFolder scratch(TempRoot());
    const std::wstring model = scratch / L"model";
    const std::wstring open = scratch / L"open";
    ASSERT_TRUE(::CreateDirectoryW(model.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(open.c_str(), nullptr));
    const std::wstring user = CurrentUserSid();
    ASSERT_FALSE(user.empty());
    // The list gives System, the current user and Everyone full access. Only the access list is
    // set, so the folder's owner is left as it was.
    const std::wstring everyoneWrites = L"D:(A;;FA;;;SY)(A;;FA;;;" + user + L")(A;;FA;;;WD)";
    const SecurityBytes openSd = FromSddl(everyoneWrites.c_str());
    ASSERT_TRUE(::SetFileSecurityW(open.c_str(), DACL_SECURITY_INFORMATION, const_cast<BYTE*>(openSd.data())));

    SecurityBytes read;
    // Starts as true, so the check that follows shows ReadPathSecurity set it to false for a plain
    // folder.
    bool link = true;
    ASSERT_TRUE(ReadPathSecurity(open, read, link));
    EXPECT_FALSE(link);
    const std::vector<std::wstring> openWriters = WritersOf(read);
    EXPECT_NE(std::find(openWriters.begin(), openWriters.end(), kEveryoneSid), openWriters.end())
        << "Wine reads back that everyone may write";

    ASSERT_TRUE(ReadPathSecurity(model, read, link));
    const std::vector<std::wstring> modelWriters = WritersOf(read);
    // A freshly made folder is expected to have no writers beyond the administrator principals,
    // and those writers become the model.
    EXPECT_TRUE(WritersBeyond(modelWriters, AdministratorPrincipals()).empty());
    const std::wstring copy = scratch / L"copy";
    ASSERT_TRUE(::CreateDirectoryW(copy.c_str(), nullptr));
    const SecurityBytes modelCopy = ProtectedCopy(read);
    // Backup semantics are needed to open a folder as a handle. WRITE_DAC lets ApplySecurity set
    // the list through it, and READ_CONTROL lets the handle read the security.
    UniqueFileHandle folder(::CreateFileW(copy.c_str(), READ_CONTROL | WRITE_DAC, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(folder);
    // An open folder given the model's permissions is closed again.
    ASSERT_TRUE(::SetFileSecurityW(copy.c_str(), DACL_SECURITY_INFORMATION, const_cast<BYTE*>(openSd.data())));
    ASSERT_TRUE(ApplySecurity(folder.get(), modelCopy));
    // The handle is released before the folder is read back by path.
    folder.reset();
    ASSERT_TRUE(ReadPathSecurity(copy, read, link));
    EXPECT_EQ(WritersOf(read), modelWriters);
}

// The journal steers what an administrator moves where: a store whose folder
// others may change is never read, written or emptied, whatever it holds.
TEST(JournalStoreTrust, AFolderThatOthersMayChangeIsNeitherReadNorWritten) {
    ScratchFolder scratch(TempRoot());
    const JournalStore store(scratch / L"store");
    RelocationJournal journal;
    journal.source = L"N:\\Games";
    journal.target = L"M:\\Games";
    journal.entries = {L"a.txt"};
    // The store makes its folder with security that keeps others out, so the first write succeeds
    // and the store counts as trusted.
    ASSERT_TRUE(store.Write(journal)) << "made by the store, the folder keeps others out";
    EXPECT_TRUE(store.Trusted());

    const std::wstring user = CurrentUserSid();
    const std::wstring everyoneWrites = L"D:(A;;FA;;;SY)(A;;FA;;;" + user + L")(A;;FA;;;WD)";
    const SecurityBytes openSd = FromSddl(everyoneWrites.c_str());
    // Opens the store's folder to everyone while the journal file inside it stays as it was.
    ASSERT_TRUE(::SetFileSecurityW(store.folder().c_str(), DACL_SECURITY_INFORMATION,
                                   const_cast<BYTE*>(openSd.data())));
    RelocationJournal read;
    EXPECT_EQ(store.Read(read), JournalStore::ReadResult::Untrusted);
    EXPECT_FALSE(store.Trusted());
    EXPECT_FALSE(store.Write(journal));
    EXPECT_FALSE(store.Remove());
    // The journal file is still there, because Remove refused while the folder was open.
    EXPECT_TRUE(PathExists(store.path())) << "nothing deleted through a folder that could lead elsewhere";

    // A journal file that others may change, in a folder that keeps them out.
    const SecurityBytes closed = AdministratorsOnlySecurity();
    // Closes the folder again, and a read that finds the journal confirms the folder was the only
    // reason for refusal.
    ASSERT_TRUE(::SetFileSecurityW(store.folder().c_str(), DACL_SECURITY_INFORMATION,
                                   const_cast<BYTE*>(closed.data())));
    ASSERT_EQ(store.Read(read), JournalStore::ReadResult::Found);
    // Now only the journal file itself is opened to everyone. The read is refused again, so the
    // file's own permissions are checked as well as the folder's.
    ASSERT_TRUE(::SetFileSecurityW(store.path().c_str(), DACL_SECURITY_INFORMATION, const_cast<BYTE*>(openSd.data())));
    EXPECT_EQ(store.Read(read), JournalStore::ReadResult::Untrusted);
}

TEST(JournalStoreTrust, TheUsersStoreLivesInProgramDataAndAnEarlierJournalIsOnlyDeletedWhereItIs) {
    // The per-user store's folder is expected to contain the user's SID below Dirshift\journal.
    const JournalStore store = JournalStore::ForCurrentUser();
    const std::wstring user = CurrentUserSid();
    ASSERT_FALSE(user.empty());
    EXPECT_NE(store.folder().find(L"\\Dirshift\\journal\\" + user), std::wstring::npos) << store.folder();
    const std::wstring earlier = JournalStore::EarlierJournalPath();
    const std::wstring tail = L"\\Dirshift\\relocation.journal";
    // Checks the length first, because for a shorter path the subtraction would wrap and substr
    // would throw.
    ASSERT_GT(earlier.size(), tail.size());
    EXPECT_EQ(earlier.substr(earlier.size() - tail.size()), tail);

    ScratchFolder scratch(TempRoot());
    const std::wstring file = scratch / L"relocation.journal";
    WriteTextFile(file, "old");
    const std::wstring folder = scratch / L"a folder";
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    // DeleteEarlierJournal refuses a folder and a missing path. It reports true only when it
    // deletes a file, which is then gone.
    EXPECT_FALSE(JournalStore::DeleteEarlierJournal(folder));
    EXPECT_TRUE(IsFolder(folder)) << "a folder is no journal";
    EXPECT_FALSE(JournalStore::DeleteEarlierJournal(scratch / L"missing"));
    EXPECT_TRUE(JournalStore::DeleteEarlierJournal(file));
    EXPECT_FALSE(PathExists(file));
}

}  // namespace
