// The table that turns each relocation message into what the user reads.
#include <gtest/gtest.h>

#include "engine/relocation_messages.h"

namespace {

using M = RelocationMessage;

// A loader that returns empty text for every id, so each text composed with it comes only from the
// table's wording and the facts.
std::wstring NoStrings(UINT) { return L""; }

TEST(RelocationMessages, EveryMessageHasItsOwnRowWithText) {
    // Walks every value from 0 up to and including kLastRelocationMessage, which assumes the enum
    // runs without gaps from zero.
    for (int i = 0; i <= static_cast<int>(kLastRelocationMessage); ++i) {
        const auto message = static_cast<M>(i);
        // Each row must carry the message it was looked up by, so rows out of order or one row
        // serving two messages fail; streaming i names the failing value.
        EXPECT_EQ(StyleOf(message).message, message) << i;
        EXPECT_NE(std::wstring(StyleOf(message).text), L"") << i;
    }
}

TEST(RelocationMessages, FactsAreFilledInWhereTheTextNamesThem) {
    RelocationFacts facts;
    facts.source = L"N:\\Games";
    facts.target = L"M:\\Games";
    facts.probe = L"N:\\Games_abc_in_use_test";
    facts.name = L"save.dat";
    facts.limit = 243;
    // Only id 108 yields text. The expected JunctionFailedNotRestored text below starts with
    // exactly that text, so its heading comes from the loader and the facts follow it.
    const auto strings = [](UINT id) { return id == 108 ? std::wstring(L"Error creating virtual folder!") : L""; };

    EXPECT_EQ(ComposeRelocationText(M::JunctionFailedNotRestored, facts, strings),
              L"Error creating virtual folder!\n\nN:\\Games\n ->\nM:\\Games\n\nFiles may not be fully restored: "
              L"whatever is missing from\nN:\\Games\nis still in\nM:\\Games");
    // The limit of 243 appears as plain digits, and the text ends by saying nothing changed.
    EXPECT_EQ(ComposeRelocationText(M::SourceTooLong, facts, NoStrings),
              L"The path of the source folder is too long. Dirshift can relocate a folder whose full path has at most "
              L"243 characters. No changes were made.");
    EXPECT_EQ(ComposeRelocationText(M::StuckUnderProbeName, facts, NoStrings),
              L"ERROR: To test whether it is in use, the source folder was renamed to\nN:\\Games_abc_in_use_test\nbut it "
              L"could not be renamed back to\nN:\\Games\nPlease rename it back yourself. Nothing else was changed.");
    EXPECT_EQ(ComposeRelocationText(M::Restored, facts, NoStrings), L"Files restored.");
    // Needed 2100000 shows as "2,100,000" and available 1048576 as "1,048,576": a comma after each
    // group of three digits from the right.
    facts.target = L"S:\\Games";
    facts.needed = 2100000;
    facts.available = 1048576;
    EXPECT_EQ(ComposeRelocationText(M::NotEnoughRoom, facts, NoStrings),
              L"The files to move take 2,100,000 bytes, but the drive of the destination\nS:\\Games\nhas only "
              L"1,048,576 bytes free. No changes were made.");
    // Amounts under 1,000 take no comma, and zero still prints "0" rather than being left out.
    facts.needed = 999;
    facts.available = 0;
    EXPECT_EQ(ComposeRelocationText(M::NotEnoughRoom, facts, NoStrings),
              L"The files to move take 999 bytes, but the drive of the destination\nS:\\Games\nhas only 0 bytes free. "
              L"No changes were made.");
    // TargetWayOpen names four facts: source, the folder others can change (name, printed twice),
    // the accounts, and target.
    facts.target = L"D:\\Apps\\Games";
    facts.name = L"D:\\Apps";
    facts.accounts = L"Everyone, NT AUTHORITY\\Authenticated Users";
    EXPECT_EQ(ComposeRelocationText(M::TargetWayOpen, facts, NoStrings),
              L"Only administrators can change the files of\nN:\\Games\nbut Everyone, NT AUTHORITY\\Authenticated "
              L"Users can rename or change the folder\nD:\\Apps\nor what it holds, on the way to the destination\n"
              L"D:\\Apps\\Games\nThey could then put other files where the junction leads. Please choose a destination "
              L"inside folders that only administrators can change (such as a folder in Program Files), or fix the "
              L"permissions of D:\\Apps so that only administrators can change it. No changes were made.");
}

TEST(RelocationMessages, TheMoveBackQuestionNamesBothFoldersAndTheSizeInGroups) {
    RelocationFacts facts;
    facts.source = L"N:\\Games";
    // Were facts scanned again after filling in, "{needed}" here would turn into the byte count.
    facts.target = L"M:\\Games {needed}";  // a fact is never read as a placeholder
    facts.needed = 1234567;
    facts.available = 999;
    EXPECT_EQ(ComposeRelocationText(M::MoveBackQuestion, facts, NoStrings),
              L"Move the files back and remove the junction?\n\nThe files of\nM:\\Games {needed}\n(1,234,567 bytes) "
              L"move back to\nN:\\Games\nwhich becomes a plain folder again. The folder\nM:\\Games {needed}\nis "
              L"removed once it is empty.");
    // Only a fragment is checked. The drive named is the source's, since the files would move back
    // there.
    EXPECT_NE(ComposeRelocationText(M::MoveBackNoRoom, facts, NoStrings).find(L"1,234,567 bytes, but the drive of\nN:"
                                                                              L"\\Games\nhas only 999 bytes free"),
              std::wstring::npos);
}

TEST(RelocationMessages, BracesInAFolderNameAreTextNotPlaceholders) {
    RelocationFacts facts;
    // The loader below answers "LOADED" for any id, so a rescan would turn "{string:107}" into
    // LOADED and "{source}" into N:\x; the expected text keeps both, and the lone trailing brace,
    // unchanged.
    facts.name = L"{source} and {string:107} {";
    facts.source = L"N:\\x";
    EXPECT_EQ(ComposeRelocationText(M::NameClash, facts, [](UINT) { return std::wstring(L"LOADED"); }),
              L"The destination folder already holds an item named \"{source} and {string:107} {\", and so does the "
              L"source folder. Please move or rename one of them first. No changes were made.");
}

TEST(RelocationMessages, BoxesAndOwnersFollowTheProgramsConventions) {
    // The final result goes through the program's own box; the question asks
    // Yes/No/Cancel. Every box belongs to the dialog, which stays disabled while
    // one is open, so no second command can start under it.
    EXPECT_EQ(StyleOf(M::Completed).kind, MessageBoxKind::Prompt);
    // Completed asks only for MB_OK, with no icon flag.
    EXPECT_EQ(StyleOf(M::Completed).style, static_cast<UINT>(MB_OK));
    // The ownership rule is checked row by row over the whole table, with the same range as the
    // first test.
    for (int i = 0; i <= static_cast<int>(kLastRelocationMessage); ++i) {
        EXPECT_TRUE(StyleOf(static_cast<M>(i)).ownedByDialog) << i;
    }
    EXPECT_EQ(StyleOf(M::SystemFilesQuestion).style, static_cast<UINT>(MB_YESNOCANCEL | MB_ICONQUESTION));
    EXPECT_EQ(std::wstring(StyleOf(M::SystemFilesQuestion).caption), L"Dirshift");
    // MB_OK is zero, so this box gets an OK button and the information icon.
    EXPECT_EQ(StyleOf(M::Restored).style, static_cast<UINT>(MB_ICONINFORMATION));
}

}  // namespace
