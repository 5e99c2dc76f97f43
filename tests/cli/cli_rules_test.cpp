// dirshift-cli's pure rules: the command line, the batch file, the exit codes
// and the console's wording.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/batch_file.h"
#include "cli/cli_text.h"
#include "cli/command_line.h"
#include "cli/outcome.h"

namespace {

using Args = std::vector<std::wstring>;

// Command names match ignoring case ("MOVE"), and switches may come before, between or after the
// paths; the table checks all five switches for each case.
TEST(CliCommandLine, ReadsEachCommandWithItsPathsAndSwitches) {
    struct Case {
        Args args;
        CliCommand command;
        Args paths;
        bool plan, yes, json, recurse, check;
    } cases[] = {
        {{L"move", L"C:\\Games", L"D:\\Games"}, CliCommand::Move, {L"C:\\Games", L"D:\\Games"}, false, false, false, false, false},
        {{L"MOVE", L"--plan", L"--json", L"a", L"b"}, CliCommand::Move, {L"a", L"b"}, true, false, true, false, false},
        {{L"back", L"--yes", L"--compare", L"C:\\Games"}, CliCommand::Back, {L"C:\\Games"}, false, true, false, false, false},
        {{L"list", L"C:\\", L"--recurse", L"--check"}, CliCommand::List, {L"C:\\"}, false, false, false, true, true},
        {{L"remove", L"--json", L"C:\\link"}, CliCommand::Remove, {L"C:\\link"}, false, false, true, false, false},
        {{L"status"}, CliCommand::Status, {}, false, false, false, false, false},
        // After "--" a name that starts with '-' is a path.
        {{L"move", L"--", L"-odd", L"--plan"}, CliCommand::Move, {L"-odd", L"--plan"}, false, false, false, false, false},
    };
    // ASSERT stops at the first case that fails to parse and prints the parser's own error.
    for (const Case& test : cases) {
        const ParsedCommandLine parsed = ParseCliArguments(test.args);
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_EQ(parsed.options.command, test.command);
        EXPECT_EQ(parsed.options.paths, test.paths);
        EXPECT_EQ(parsed.options.plan, test.plan);
        EXPECT_EQ(parsed.options.yes, test.yes);
        EXPECT_EQ(parsed.options.json, test.json);
        EXPECT_EQ(parsed.options.recurse, test.recurse);
        EXPECT_EQ(parsed.options.check, test.check);
        // None of these cases asks for help, so the help flag must stay off.
        EXPECT_FALSE(parsed.options.help);
    }
}

// Each case must fail, with an error that contains the given phrase. The path counts name how many
// folders were actually given, and switches are refused by command.
TEST(CliCommandLine, RefusesWhatItCannotReadWithAMessageThatSaysWhy) {
    struct Case {
        Args args;
        const wchar_t* says;
    } cases[] = {
        {{L"shift", L"a", L"b"}, L"Unknown command \"shift\""},
        {{L"move", L"a"}, L"move takes two folders, 1 given"},
        {{L"move", L"a", L"b", L"c"}, L"move takes two folders, 3 given"},
        {{L"back"}, L"back takes one folder, 0 given"},
        {{L"status", L"C:\\"}, L"status takes no folder, 1 given"},
        {{L"list", L"--plan", L"C:\\"}, L"\"--plan\" is not a switch of \"list\""},
        {{L"list", L"--compare", L"C:\\"}, L"\"--compare\" is not a switch of \"list\""},
        {{L"move", L"--recurse", L"a", L"b"}, L"\"--recurse\" is not a switch of \"move\""},
        {{L"move", L"--from"}, L"--from needs the name of a file"},
        {{L"move", L"--from", L"f.txt", L"a", L"b"}, L"takes no folders of its own"},
        {{L"move", L"--from", L"f.txt", L"--plan"}, L"--plan cannot be used with --from"},
        {{L"move", L"--stop-on-error", L"a", L"b"}, L"--stop-on-error belongs to move --from"},
        {{L"recover"}, L"recover needs one of --finish, --undo or --discard"},
        {{L"recover", L"--finish", L"--undo"}, L"Only one of --finish, --undo and --discard"},
        {{L"move", L"", L"b"}, L"An empty path was given"},
        {{L"help", L"shift"}, L"Unknown command \"shift\""},
    };
    for (const Case& test : cases) {
        const ParsedCommandLine parsed = ParseCliArguments(test.args);
        EXPECT_FALSE(parsed.ok) << test.says;
        // Only a substring is checked, so the message may carry more text around the phrase.
        EXPECT_NE(parsed.error.find(test.says), std::wstring::npos) << parsed.error;
    }
}

TEST(CliCommandLine, HelpIsFoundWhereverItIsAsked) {
    struct Case {
        Args args;
        CliCommand topic;
    } cases[] = {
        {{}, CliCommand::Help},
        {{L"help"}, CliCommand::Help},
        {{L"/?"}, CliCommand::Help},
        {{L"help", L"list"}, CliCommand::List},
        {{L"move", L"--help"}, CliCommand::Move},
        // A command's help needs none of its paths.
        {{L"recover", L"-h"}, CliCommand::Recover},
    };
    for (const Case& test : cases) {
        const ParsedCommandLine parsed = ParseCliArguments(test.args);
        ASSERT_TRUE(parsed.ok) << parsed.error;
        // Help can arrive either as the help flag on a command ("move --help") or as the Help
        // command itself (no arguments, "help", "/?"), so either form passes.
        EXPECT_TRUE(parsed.options.help || parsed.options.command == CliCommand::Help);
        EXPECT_EQ(parsed.options.topic, test.topic);
        // Every topic the parser can name must have usage text.
        EXPECT_FALSE(UsageText(test.topic).empty());
    }
    // The general use carries the table of exit codes.
    EXPECT_NE(UsageText(CliCommand::Help).find(L"9  a question needs an answer"), std::wstring::npos);
}

TEST(CliCommandLine, BatchAndRecoverSwitchesTakeTheirValues) {
    // A switch value can be joined with '=' ("--from=C:\list.txt"), and --stop-on-error and --yes
    // go together with --from.
    ParsedCommandLine parsed = ParseCliArguments({L"move", L"--from=C:\\list.txt", L"--stop-on-error", L"--yes"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.batchFile, L"C:\\list.txt");
    EXPECT_TRUE(parsed.options.stopOnError);
    EXPECT_TRUE(parsed.options.yes);
    // --compare stays off unless it is given.
    EXPECT_FALSE(parsed.options.compare);
    parsed = ParseCliArguments({L"move", L"--compare", L"a", L"b"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_TRUE(parsed.options.compare);
    parsed = ParseCliArguments({L"recover", L"--undo", L"--json"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // --undo selects the recover action, and --json combines with it.
    EXPECT_EQ(parsed.options.recover, RecoverAction::Undo);
}

TEST(CliBatchFile, ReadsPairsSkippingCommentsAndBlankLines) {
    // The text is UTF-8 with a BOM, mixes CR LF and LF endings, and has a comment after leading
    // spaces and a blank line. Fields are trimmed around the TAB.
    const std::string text =
        "\xEF\xBB\xBF# games to move\r\n"
        "C:\\Games\\Steam\tD:\\Games\\Steam\r\n"
        "\r\n"
        "   # indented comment\n"
        "  C:\\Users\\\xC3\xA9l\xC3\xA8ve\\Videos \t E:\\Videos\n";
    const BatchFile file = ParseBatchFile(text);
    ASSERT_TRUE(file.ok) << file.error;
    ASSERT_EQ(file.pairs.size(), 2u);
    EXPECT_EQ(file.pairs[0].line, 2);
    EXPECT_EQ(file.pairs[0].source, L"C:\\Games\\Steam");
    EXPECT_EQ(file.pairs[0].target, L"D:\\Games\\Steam");
    EXPECT_EQ(file.pairs[1].line, 5);
    // The UTF-8 bytes of the accented letters come back as the matching wide characters.
    EXPECT_EQ(file.pairs[1].source, L"C:\\Users\\\u00E9l\u00E8ve\\Videos");
    EXPECT_EQ(file.pairs[1].target, L"E:\\Videos");
}

TEST(CliBatchFile, RefusesTheWholeFileAtItsFirstBadLine) {
    struct Case {
        std::string text;
        const wchar_t* says;
    } cases[] = {
        {"C:\\a\tD:\\a\nC:\\b D:\\b\n", L"Line 2: no TAB"},
        {"C:\\a\tD:\\a\tE:\\a\n", L"Line 1: more than one TAB"},
        {"C:\\a\t \n", L"Line 1: the folder or its new place is empty"},
        {"C:\\\xFF\tD:\\a\n", L"Line 1: the text is not UTF-8"},
        {std::string("C\0:\\a\tD:\\a\n", 11), L"NUL bytes"},
        {"# only a comment\n", L"names no folder"},
        {"", L"names no folder"},
    };
    for (const Case& test : cases) {
        const BatchFile file = ParseBatchFile(test.text);
        EXPECT_FALSE(file.ok) << test.says;
        EXPECT_TRUE(file.pairs.empty());
        EXPECT_NE(file.error.find(test.says), std::wstring::npos) << file.error;
    }
}

TEST(CliExitCodes, FollowWhatTheEngineReturnedAndWhatHappenedOnTheWay) {
    using M = RelocationMessage;
    // The parameters map in order to planned, interrupted, answerNeeded and declined, and last is
    // the last message shown.
    const auto facts = [](bool planned, bool interrupted, bool answerNeeded, bool declined,
                          std::optional<RelocationMessage> last) {
        RunFacts f;
        f.planned = planned;
        f.interrupted = interrupted;
        f.answerNeeded = answerNeeded;
        f.declined = declined;
        f.lastMessage = last;
        return f;
    };
    struct Case {
        RelocationResult result;
        RunFacts facts;
        ExitCode code;
    } cases[] = {
        {RelocationResult::Completed, facts(false, false, false, false, M::Completed), ExitCode::Done},
        {RelocationResult::NotStarted, facts(true, false, false, false, std::nullopt), ExitCode::Done},
        {RelocationResult::NotStarted, facts(false, false, false, false, M::NotEnoughRoom), ExitCode::Refused},
        {RelocationResult::NotStarted, facts(false, false, false, false, M::JournalPending), ExitCode::Blocked},
        {RelocationResult::NotStarted, facts(false, false, false, false, M::OperationRunning), ExitCode::Blocked},
        {RelocationResult::NotStarted, facts(false, false, true, false, M::SystemFilesQuestion), ExitCode::AnswerNeeded},
        {RelocationResult::NotStarted, facts(false, false, false, true, std::nullopt), ExitCode::Cancelled},
        {RelocationResult::NotStarted, facts(false, true, false, false, std::nullopt), ExitCode::Cancelled},
        {RelocationResult::RolledBack, facts(false, true, false, false, M::CopyCancelled), ExitCode::Cancelled},
        {RelocationResult::RolledBack, facts(false, false, false, false, M::Restored), ExitCode::RolledBack},
        // Ctrl+C pressed while a failure rolled back is still a failure.
        {RelocationResult::RolledBack, facts(false, true, false, false, M::Restored), ExitCode::RolledBack},
        {RelocationResult::NotRestored, facts(false, false, false, false, M::NotRestored), ExitCode::NotRestored},
        {RelocationResult::Interrupted, facts(false, false, false, false, M::UnexpectedStop), ExitCode::NotRestored},
    };
    for (const Case& test : cases) {
        // Streaming the expected code as a number names the case that failed.
        EXPECT_EQ(ExitCodeForRelocation(test.result, test.facts), test.code) << static_cast<int>(test.code);
    }
    // For move-back, Declined is Done when only planning and Cancelled when the user said no.
    // Refused splits on the message: not a junction is Refused, and an unreadable journal is
    // Blocked.
    EXPECT_EQ(ExitCodeForMoveBack(MoveBackResult::Declined, facts(true, false, false, false, std::nullopt)),
              ExitCode::Done);
    EXPECT_EQ(ExitCodeForMoveBack(MoveBackResult::Declined, facts(false, false, false, true, std::nullopt)),
              ExitCode::Cancelled);
    EXPECT_EQ(ExitCodeForMoveBack(MoveBackResult::Refused, facts(false, false, false, false, M::MoveBackNotJunction)),
              ExitCode::Refused);
    EXPECT_EQ(ExitCodeForMoveBack(MoveBackResult::Refused, facts(false, false, false, false, M::JournalUnreadable)),
              ExitCode::Blocked);
    EXPECT_EQ(ExitCodeForMoveBack(MoveBackResult::NotRestored, facts(false, false, false, false, M::MoveBackNotRestored)),
              ExitCode::NotRestored);
}

TEST(CliText, MessagesBecomeOneLineWithTheirPathsWhole) {
    // OneLine joins lines with single spaces and trims the ends, but keeps double spaces and tabs
    // inside a line, so paths such as "C:\My  Games" stay whole.
    EXPECT_EQ(OneLine(L"Files restored.\n\nSource:\n  C:\\My  Games\\x \n"), L"Files restored. Source: C:\\My  Games\\x");
    EXPECT_EQ(OneLine(L"a\r\n\r\n b\tc"), L"a b\tc");
    EXPECT_EQ(OneLine(L"\n\nonly\n"), L"only");
    // Empty text stays empty.
    EXPECT_EQ(OneLine(L""), L"");
}

TEST(CliText, ProgressNamesFilesBytesAndRate) {
    EXPECT_EQ(FormatCount(0), L"0");
    // Counts group thousands with commas.
    EXPECT_EQ(FormatCount(1234567), L"1,234,567");
    EXPECT_EQ(FormatBytes(1023), L"1023 bytes");
    // Sizes below 1024 are given in bytes, and larger ones in powers of 1024 with one decimal:
    // 1536 gives 1.5 KB and 5 << 30 gives 5.0 GB.
    EXPECT_EQ(FormatBytes(1536), L"1.5 KB");
    EXPECT_EQ(FormatBytes(5ull << 30), L"5.0 GB");
    // One file is singular. No rate is shown at 0 seconds.
    EXPECT_EQ(FormatProgress(L"Checking", 1, 10, 0, 0, 0.0), L"Checking: 1 file, 10 bytes");
    // The last argument acts as elapsed seconds: 10 MB over 2.0 gives 5.0 MB/s.
    EXPECT_EQ(FormatProgress(L"Checking", 1234, 10ull << 20, 0, 0, 2.0), L"Checking: 1,234 files, 10.0 MB, 5.0 MB/s");
    // With totals given, the progress reads "of" the totals, and at 0.05 seconds no rate is shown.
    EXPECT_EQ(FormatProgress(L"Copying", 120, 1ull << 30, 500, 4ull << 30, 0.05),
              L"Copying: 120 of 500 files, 1.0 GB of 4.0 GB");
}

TEST(CliText, Utf8KeepsEveryCharacterAndMarksALoneSurrogate) {
    // A character outside the BMP, given as a surrogate pair, becomes its four-byte UTF-8 form.
    EXPECT_EQ(ToUtf8(L"\u00E9\u4E2D\U0001F600"), "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    // A lone high surrogate becomes U+FFFD (EF BF BD), and the text after it is kept.
    EXPECT_EQ(ToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x"), "\xEF\xBF\xBDx");
}

}  // namespace
