// The journal's store taken back from whoever loosened it. A folder of the store
// that others may change, with things planted in it (a file, a link to a folder
// elsewhere, a journal), is made Dirshift's own again: what it held lies unread in
// a folder inside, the link still a link and its folder untouched, and the next
// relocation works. Where that cannot be done, the user is told what to delete and
// nothing changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/disk_calls.h"
#include "engine/folder_security.h"
#include "engine/relocation_engine.h"
#include "engine/relocation_journal.h"
#include "engine/relocation_messages.h"
#include "engine/store_takeover.h"
#include "junction/wine_host.h"
#include "tests/driver/test_volumes.h"
#include "tests/relocate/file_tree.h"
#include "tests/relocate/recording_observer.h"

namespace {

using namespace relocation_testing;
using namespace testing_driver;
using M = RelocationMessage;
using Outcome = StoreTakeover::Outcome;

std::string Unix(const std::wstring& path) {
    char unixPath[4096];
    return wine_host::UnixPathOf(path.c_str(), unixPath, sizeof(unixPath)) ? unixPath : "";
}

std::string LinkTarget(const std::wstring& path) {
    char target[4096];
    const long length = wine_host::ReadLink(Unix(path).c_str(), target, sizeof(target));
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : "(not a link)";
}

std::string Bytes(const std::wstring& path) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(missing)";
    std::string bytes(65536, '\0');
    DWORD read = 0;
    (void)::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    ::CloseHandle(file);
    bytes.resize(read);
    return bytes;
}

// The names in `folder` that begin with `start`.
std::vector<std::wstring> NamesStarting(const std::wstring& folder, const std::wstring& start) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE listing = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE) return names;
    do {
        if (std::wstring(entry.cFileName).compare(0, start.size(), start) == 0) names.push_back(entry.cFileName);
    } while (::FindNextFileW(listing, &entry));
    ::FindClose(listing);
    return names;
}

bool KeptByAdministratorsAt(const std::wstring& path) {
    SecurityBytes sd;
    bool link = true;
    return ReadPathSecurity(path, sd, link) && !link && WritersBeyond(WritersOf(sd), AdministratorPrincipals()).empty();
}

RelocationJournal PendingJournal() {
    RelocationJournal journal;
    journal.source = L"N:\\Games";
    journal.target = L"M:\\Games";
    journal.phase = JournalPhase::Moved;
    journal.entries = {L"a.txt"};
    return journal;
}

// A store laid out as the user's (Dirshift, journal, the user's own folder) below
// a scratch folder, with a journal that may be pending, and a folder elsewhere
// that a planted link leads to.
class StoreAndVictim {
public:
    explicit StoreAndVictim(const std::wstring& name)
        : root_(TempRoot(), name),
          victim_(TempRoot(), name + L" victim"),
          outer_(root_ / L"Dirshift"),
          store_(std::vector<std::wstring>{outer_, outer_ + L"\\journal", outer_ + L"\\journal\\" + CurrentUserSid()}) {
        MakeTree(victim_.path(), {{L"system.dll", "what the link leads to"}});
        victimBefore_ = SnapshotTree(victim_.path());
    }
    // Links planted from Linux go the same way, wherever they are now: Windows
    // calls cannot remove a Unix link on this drive, and the scratch folder would
    // stay behind.
    ~StoreAndVictim() { RemoveLinksBelow(root_.path()); }
    StoreAndVictim(const StoreAndVictim&) = delete;
    StoreAndVictim& operator=(const StoreAndVictim&) = delete;

    const JournalStore& store() const { return store_; }
    const std::wstring& outer() const { return outer_; }
    const std::wstring& parent() const { return root_.path(); }

    // What a user without administrator rights could put into a folder open to him:
    // a file, and a link to a folder of his choosing.
    void Plant(const std::wstring& folder) {
        WriteTextFile(folder + L"\\planted.txt", "planted");
        ASSERT_EQ(wine_host::Symlink(Unix(victim_.path()).c_str(), Unix(folder + L"\\link").c_str()), 0);
    }
    // Opened to everyone from Linux, which is what Wine reads the access list from.
    static void Loosen(const std::wstring& path) { ASSERT_EQ(wine_host::ChangeMode(Unix(path).c_str(), 0777), 0); }

    // The planted things lie in `folder`, unread and unchanged; the folder the
    // link leads to is where it was, as it was.
    void ExpectPlantedIn(const std::wstring& folder) const {
        EXPECT_EQ(Bytes(folder + L"\\planted.txt"), "planted") << folder;
        EXPECT_EQ(LinkTarget(folder + L"\\link"), Unix(victim_.path())) << "still a link, to the same place";
        ExpectVictimUntouched();
    }
    void ExpectVictimUntouched() const {
        EXPECT_EQ(SnapshotTree(victim_.path()), victimBefore_) << "what the link leads to";
        EXPECT_EQ(NamesStarting(victim_.path(), L"untrusted"), std::vector<std::wstring>{}) << "nothing moved in";
    }
    const std::wstring& victim() const { return victim_.path(); }

private:
    static void RemoveLinksBelow(const std::wstring& folder) {
        const DWORD attributes = ::GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            (void)wine_host::Unlink(Unix(folder).c_str());
            return;
        }
        WIN32_FIND_DATAW entry;
        HANDLE listing = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
        if (listing == INVALID_HANDLE_VALUE) return;
        std::vector<std::wstring> inside;
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L".." && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                inside.push_back(folder + L"\\" + name);
            }
        } while (::FindNextFileW(listing, &entry));
        ::FindClose(listing);
        for (const std::wstring& path : inside) RemoveLinksBelow(path);
    }

    ScratchFolder root_;
    ScratchFolder victim_;
    std::wstring outer_;
    JournalStore store_;
    TreeSnapshot victimBefore_;
};

TEST(StoreTakeover, ALooseFolderIsMadeDirshiftsOwnWithWhatItHeldSetAsideUnread) {
    if (!wine_host::RunningUnderWine()) GTEST_SKIP() << "planted from Linux";
    struct Case {
        const wchar_t* what;
        size_t loose;          // the folder of the store opened to everyone; past the last: the journal itself
        const wchar_t* inAside;  // where the pending journal lies in what was set aside
    };
    const Case cases[] = {
        {L"the outer folder", 0, L"journal\\" /* + the user's SID */},
        {L"the user's own folder", 2, L""},
        {L"the journal itself", 3, L""},
    };
    for (const Case& c : cases) {
        StoreAndVictim place(std::wstring(L"takeover ") + c.what);
        const JournalStore& store = place.store();
        ASSERT_TRUE(store.Write(PendingJournal())) << c.what;
        const std::string journalBytes = Bytes(store.path());
        const bool file = c.loose >= store.folders().size();
        const std::wstring loose = file ? store.path() : store.folders()[c.loose];
        if (!file) place.Plant(loose);
        StoreAndVictim::Loosen(loose);
        ASSERT_FALSE(store.Trusted()) << c.what;

        const StoreTakeover takeover = TakeOverStore(store);
        ASSERT_EQ(takeover.outcome, Outcome::TakenOver) << c.what;
        const std::wstring holder = file ? store.folder() : loose;
        const std::wstring start = holder + L"\\untrusted-";
        EXPECT_EQ(takeover.aside.compare(0, start.size(), start), 0) << takeover.aside;
        std::wstring journalAside = takeover.aside + L"\\" + c.inAside;
        if (c.loose == 0) journalAside += CurrentUserSid() + L"\\";
        EXPECT_EQ(Bytes(journalAside + L"relocation.journal"), journalBytes) << c.what << ": kept whole, unread";
        if (!file) place.ExpectPlantedIn(takeover.aside);
        EXPECT_TRUE(KeptByAdministratorsAt(holder)) << c.what;
        EXPECT_TRUE(KeptByAdministratorsAt(takeover.aside)) << c.what << ": nobody else may change it any more";
        const std::wstring leaf = holder.substr(holder.find_last_of(L'\\') + 1);
        EXPECT_TRUE(NamesStarting(holder.substr(0, holder.find_last_of(L'\\')), leaf + L".").empty())
            << c.what << ": nothing left beside it";

        // The store works again, and knows of no journal: the old one is never acted on.
        EXPECT_TRUE(store.Trusted()) << c.what;
        RelocationJournal read;
        EXPECT_EQ(store.Read(read), JournalStore::ReadResult::None) << c.what;
        EXPECT_TRUE(store.Write(PendingJournal())) << c.what;
        EXPECT_EQ(store.Read(read), JournalStore::ReadResult::Found) << c.what;
        EXPECT_EQ(TakeOverStore(store).outcome, Outcome::NotNeeded) << c.what;
    }
}

// The step of the takeover that fails, through the disk seam.
struct Failure {
    DiskCall call = DiskCall::MakeFolder;
    int at = 1;  // the how-manieth such call; 0: none fails
    int seen = 0;
};
constexpr Failure kNoFailure = {DiskCall::MakeFolder, 0};
Failure* activeFailure = nullptr;

DiskFault FailStep(DiskCall call, const wchar_t*) {
    if (activeFailure == nullptr || call != activeFailure->call || ++activeFailure->seen != activeFailure->at) {
        return {};
    }
    return {ERROR_ACCESS_DENIED, false};
}

TEST(StoreTakeover, WhatCannotBeTakenOverIsNamedToBeDeletedAndNothingChanges) {
    if (!wine_host::RunningUnderWine()) GTEST_SKIP() << "planted from Linux";
    enum class Place { LooseFolder, Link, File };
    struct Case {
        const wchar_t* what;
        Place place;
        Failure failure;
        DWORD error;
    };
    const Case cases[] = {
        {L"a link in the folder's place", Place::Link, kNoFailure, ERROR_REPARSE_POINT_ENCOUNTERED},
        {L"a file in the folder's place", Place::File, kNoFailure, ERROR_DIRECTORY},
        {L"it cannot be made administrators' own", Place::LooseFolder, {DiskCall::SetSecurity, 1},
         ERROR_ACCESS_DENIED},
        {L"it cannot be renamed aside", Place::LooseFolder, {DiskCall::Move, 1}, ERROR_ACCESS_DENIED},
        {L"no folder can be made in its place", Place::LooseFolder, {DiskCall::MakeFolder, 1}, ERROR_ACCESS_DENIED},
        {L"it cannot be moved into the new folder", Place::LooseFolder, {DiskCall::Move, 2}, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        StoreAndVictim place(std::wstring(L"not taken over ") + c.what);
        const JournalStore& store = place.store();
        const std::wstring outer = place.outer();
        switch (c.place) {
        case Place::LooseFolder:
            ASSERT_TRUE(store.Write(PendingJournal()));
            place.Plant(outer);
            StoreAndVictim::Loosen(outer);
            break;
        case Place::Link:
            ASSERT_EQ(wine_host::Symlink(Unix(place.victim()).c_str(), Unix(outer).c_str()), 0);
            break;
        case Place::File:
            WriteTextFile(outer, "a file");
            break;
        }
        const std::string journalBytes = Bytes(store.path());
        ASSERT_FALSE(store.Trusted()) << c.what;

        Failure failure = c.failure;
        activeFailure = &failure;
        SetDiskFaultSource(FailStep);
        const StoreTakeover takeover = TakeOverStore(store);
        SetDiskFaultSource(nullptr);
        activeFailure = nullptr;

        EXPECT_EQ(takeover.outcome, Outcome::NotPossible) << c.what;
        EXPECT_EQ(takeover.remove, outer) << c.what;
        EXPECT_EQ(takeover.error, c.error) << c.what;
        RelocationFacts facts;
        facts.name = takeover.remove;
        facts.error = takeover.error;
        const std::wstring told = ComposeRelocationText(M::StoreNotTakenOver, facts, [](UINT) { return L""; });
        EXPECT_NE(told.find(L"Please delete\n" + outer + L"\n"), std::wstring::npos) << c.what;

        EXPECT_FALSE(store.Trusted()) << c.what << ": as loose as it was";
        EXPECT_TRUE(NamesStarting(place.parent(), L"Dirshift.").empty()) << c.what << ": nothing left beside it";
        switch (c.place) {
        case Place::LooseFolder:
            place.ExpectPlantedIn(outer);
            EXPECT_EQ(Bytes(store.path()), journalBytes) << c.what;
            EXPECT_TRUE(NamesStarting(outer, L"untrusted-").empty()) << c.what;
            break;
        case Place::Link:
            EXPECT_EQ(LinkTarget(outer), Unix(place.victim())) << c.what;
            place.ExpectVictimUntouched();
            ASSERT_EQ(wine_host::Unlink(Unix(outer).c_str()), 0);
            break;
        case Place::File:
            EXPECT_EQ(Bytes(outer), "a file") << c.what;
            break;
        }
    }
}

class TellingObserver : public RecordingObserver {
public:
    void Report(RelocationMessage message, const RelocationFacts& facts) override {
        RecordingObserver::Report(message, facts);
        told.push_back(facts);
    }
    std::vector<RelocationFacts> told;
};

// A relocation finds the store loose: the user hears where its old contents went,
// and the relocation goes on; one that cannot be helped names what to delete and
// moves nothing.
TEST(StoreTakeover, ARelocationTakesTheStoreBackFirstOrSaysWhatToDelete) {
    if (!wine_host::RunningUnderWine()) GTEST_SKIP() << "planted from Linux";
    StoreAndVictim place(L"relocation");
    ASSERT_TRUE(place.store().Write(PendingJournal()));
    place.Plant(place.outer());
    StoreAndVictim::Loosen(place.outer());

    ScratchFolder scratch(kNtfsDrive);
    ScratchFolder elsewhere(kSecondDrive);
    const std::wstring source = scratch / L"Games";
    MakeTree(source, {{L"readme.txt", "top"}, {L"docs\\a.txt", "a"}});
    const TreeSnapshot before = SnapshotTree(source);
    RelocationRequest request;
    request.source = source;
    request.target = elsewhere / L"Games";
    request.journal = &place.store();
    TellingObserver observer;
    EXPECT_EQ(RunRelocation(request, observer), RelocationResult::Completed);
    EXPECT_EQ(observer.heard, (std::vector<M>{M::StoreTakenOver, M::Completed}));
    ASSERT_FALSE(observer.told.empty());
    const std::wstring aside = observer.told.front().name;
    EXPECT_EQ(aside.compare(0, place.outer().size() + 11, place.outer() + L"\\untrusted-"), 0) << aside;
    place.ExpectPlantedIn(aside);
    EXPECT_EQ(SnapshotTree(request.target), before);

    // A link where the store should be cannot be taken over.
    StoreAndVictim linked(L"relocation refused");
    ASSERT_EQ(wine_host::Symlink(Unix(linked.victim()).c_str(), Unix(linked.outer()).c_str()), 0);
    const std::wstring other = scratch / L"Other";
    MakeTree(other, {{L"b.txt", "b"}});
    request.source = other;
    request.target = elsewhere / L"Other";
    request.journal = &linked.store();
    TellingObserver refused;
    EXPECT_EQ(RunRelocation(request, refused), RelocationResult::NotStarted);
    EXPECT_EQ(refused.heard, std::vector<M>{M::StoreNotTakenOver});
    EXPECT_EQ(refused.lastFacts.name, linked.outer());
    EXPECT_TRUE(IsFolder(other));
    EXPECT_FALSE(PathExists(request.target));
    EXPECT_EQ(wine_host::Unlink(Unix(linked.outer()).c_str()), 0);
}

}  // namespace
