// The path rules behind a link's state, free of the disk.
#include "junction/link_health.h"

#include <gtest/gtest.h>

namespace {

// Each case says whether path lies in folder: case and a trailing backslash on either side are
// ignored, but a folder that matches only the start of a name (Games2, Game) does not contain it,
// and an empty folder contains nothing.
TEST(LinkHealthRules, InsideMeansOnWholeNamesIgnoringCaseAndATrailingBackslash) {
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
        bool inside;
    };
    const Case cases[] = {
        {L"D:\\Games", L"D:\\Games", true},
        {L"D:\\Games\\x", L"D:\\Games", true},
        {L"d:\\games\\X\\y", L"D:\\GAMES\\", true},
        {L"D:\\Games\\", L"D:\\Games", true},
        {L"D:\\Games2", L"D:\\Games", false},
        {L"D:\\Game", L"D:\\Games", false},
        {L"D:\\Games", L"D:\\Games\\x", false},
        {L"D:\\x", L"D:\\", true},
        {L"E:\\x", L"D:\\", false},
        {L"D:\\x", L"", false},
    };
    for (const Case& c : cases) {
        // The streamed pair names the failing case, which the loop alone would not show.
        EXPECT_EQ(IsSameOrInside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
    }
}

TEST(LinkHealthRules, SharesAndDriveLettersAreToldByTheTargetsName) {
    // A target counts as a share when its first name is UNC in any case, or when it starts with
    // two backslashes; UNC deeper in the path, or a longer first name such as UNCLE, does not
    // count.
    EXPECT_TRUE(IsNetworkTarget(L"UNC\\server\\share\\Games"));
    EXPECT_TRUE(IsNetworkTarget(L"unc\\server\\share"));
    EXPECT_TRUE(IsNetworkTarget(L"\\\\server\\share"));
    EXPECT_FALSE(IsNetworkTarget(L"D:\\UNC\\x"));
    EXPECT_FALSE(IsNetworkTarget(L"UNCLE\\x"));

    // A letter and a colon followed by a backslash or the end give the upper-case letter; a colon
    // followed by more text, a volume name, a digit or an empty target all give 0.
    EXPECT_EQ(TargetDriveLetter(L"d:\\Games"), L'D');
    EXPECT_EQ(TargetDriveLetter(L"Q:"), L'Q');
    EXPECT_EQ(TargetDriveLetter(L"Q:x"), 0);
    EXPECT_EQ(TargetDriveLetter(L"Volume{0b1c}\\x"), 0);
    EXPECT_EQ(TargetDriveLetter(L"1:\\x"), 0);
    EXPECT_EQ(TargetDriveLetter(L""), 0);
}

TEST(LinkHealthRules, EveryStateHasItsOwnText) {
    const LinkHealth states[] = {LinkHealth::Ok,           LinkHealth::TargetMissing,    LinkHealth::TargetNotFolder,
                                 LinkHealth::TargetIsLink, LinkHealth::PointsIntoItself, LinkHealth::DriveNotThere,
                                 LinkHealth::OnAnotherComputer, LinkHealth::NotAJunction};
    EXPECT_STREQ(LinkHealthText(LinkHealth::Ok), L"OK");
    EXPECT_STREQ(LinkHealthText(LinkHealth::TargetMissing), L"Target missing");
    // Comparing every pair of the eight states requires each text to be non-empty and different
    // from all the others.
    for (LinkHealth a : states) {
        EXPECT_NE(LinkHealthText(a)[0], 0);
        for (LinkHealth b : states) {
            if (a != b) {
                EXPECT_STRNE(LinkHealthText(a), LinkHealthText(b));
            }
        }
    }
}

// A target that is empty or only a drive root, with or without its backslash, must never be
// removable, while a folder below a root or a share is.
TEST(IsRemovableTarget, EmptyTargetsAndBareDriveRootsAreNeverRemoved) {
    const struct {
        const wchar_t* target;
        bool removable;
    } cases[] = {
        {L"", false}, {L"D:", false}, {L"D:\\", false}, {L"D:\\x", true}, {L"\\\\s\\share", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsRemovableTarget(c.target), c.removable) << c.target;
}

}  // namespace
