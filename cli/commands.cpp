/*
 * Runs each dirshift-cli command and prints what happened, as console lines or as one JSON
 * document. RunCli parses the arguments, installs the Ctrl+C handling and passes the options to
 * RunParsed, which dispatches to one Run function per command. Commands that move files run the
 * engine with a ConsoleObserver that writes to standard error and records the messages reported.
 * OutcomeOf and FinishRun turn those messages into an Outcome: a one-line result, with the earlier
 * messages as notes. In text mode the notes go to standard error and the line to standard output;
 * with --json everything goes into one document on standard output.
 */
#include "cli/commands.h"

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/srw_lock.h"
#include "base/unique_resource.h"
#include "cli/batch_file.h"
#include "cli/cli_text.h"
#include "cli/command_line.h"
#include "cli/console_io.h"
#include "cli/console_observer.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/outcome.h"
#include "engine/move_back.h"
#include "engine/operation_lock.h"
#include "engine/relocation_engine.h"
#include "engine/relocation_journal.h"
#include "engine/relocation_recovery.h"
#include "junction/junction.h"
#include "junction/link_health.h"

namespace {

using Json = nlohmann::ordered_json;

// Where each command writes, and how.
struct Session {
    // Results and JSON go to standard output; notes and the observer's output go to standard
    // error, so a script can read one stream without the other.
    OutputStream out{STD_OUTPUT_HANDLE};
    OutputStream err{STD_ERROR_HANDLE};
    CliOptions options;
};

std::string Utf8(const std::wstring& text) { return ToUtf8(text); }

void PrintJson(Session& session, const Json& document) {
    // Two-space indent, non-ASCII kept as UTF-8, and invalid UTF-8 inside a string replaced rather
    // than thrown as an exception.
    session.out.WriteUtf8(document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

// `path` made full, as messages name it; as given when it cannot be.
std::wstring FullPath(const std::wstring& path) {
    // The first call returns the size needed, terminator included. The second returns the length
    // without it, so a result at or above size means the path did not fit, and it is returned as
    // given.
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return path;
    full.resize(length);
    return full;
}

// The outcome line and its code, ready for either kind of output.
struct Outcome {
    ExitCode code = ExitCode::Done;
    std::wstring line;                // one line: what happened
    std::vector<std::wstring> notes;  // messages reported before it, one line each
};

void PrintOutcome(Session& session, const Outcome& outcome) {
    for (const std::wstring& note : outcome.notes) session.err.WriteLine(note);
    session.out.WriteLine(outcome.line);
}

// The fields every JSON document starts with; callers add their own after them.
Json OutcomeJson(const char* command, const Outcome& outcome) {
    Json document;
    document["command"] = command;
    document["outcome"] = ExitCodeName(outcome.code);
    document["exitCode"] = ToInt(outcome.code);
    document["message"] = Utf8(outcome.line);
    Json notes = Json::array();
    for (const std::wstring& note : outcome.notes) notes.push_back(Utf8(note));
    document["notes"] = notes;
    return document;
}

// ---- move and back ------------------------------------------------------------

// The shell's file operations (the move within a drive) need a single-threaded
// apartment on the thread that calls them. Only the commands that move files
// make one: loading COM costs every other command's start.
class ShellApartment {
public:
    // SUCCEEDED also covers S_FALSE, when the thread already had this apartment, and that result
    // must be paired with CoUninitialize too. A failure, such as a different apartment mode,
    // leaves initialized_ false and nothing to undo.
    ShellApartment()
        : initialized_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ShellApartment() {
        if (initialized_) ::CoUninitialize();
    }
    ShellApartment(const ShellApartment&) = delete;
    ShellApartment& operator=(const ShellApartment&) = delete;

private:
    bool initialized_;
};

// What one engine run leaves for printing: its outcome and, when it was only planned, the plan and
// the questions it would have asked.
struct EngineRun {
    Outcome outcome;
    bool planned = false;
    RelocationPlan plan;
    std::vector<std::wstring> questions;
};

// Called only with Cancelled and AnswerNeeded. Every other code gives an empty string.
const wchar_t* LeadOf(ExitCode code) {
    switch (code) {
    case ExitCode::Cancelled: return L"Cancelled: nothing was changed.";
    case ExitCode::AnswerNeeded:
        return L"Nothing was changed: a question needs an answer. Run this on a console to be asked, or add --yes.";
    default: return L"";
    }
}

// The messages a run reported, as its outcome: the last one is the line, the
// ones before it notes.
Outcome OutcomeOf(ExitCode code, const ConsoleObserver& observer) {
    Outcome outcome;
    outcome.code = code;
    std::vector<std::wstring> lines;
    // Each message is flattened with OneLine, so a note is one console line and one JSON string.
    for (const ReportedMessage& reported : observer.Messages()) lines.push_back(OneLine(reported.text));
    if (code == ExitCode::AnswerNeeded) {
        // The question that could not be asked is the note; the line says why.
        outcome.notes = lines;
        outcome.line = LeadOf(code);
        return outcome;
    }
    if (lines.empty()) {
        outcome.line = code == ExitCode::Cancelled ? LeadOf(code) : L"Nothing was changed.";
        return outcome;
    }
    outcome.line = lines.back();
    lines.pop_back();
    outcome.notes = lines;
    // A cancel keeps the engine's own last message as the line only when that message is
    // CopyCancelled. Example: messages A and B, with B not CopyCancelled, give notes A and B and
    // the cancel lead as the line.
    if (code == ExitCode::Cancelled && !observer.Messages().empty() &&
        observer.Messages().back().message != RelocationMessage::CopyCancelled) {
        outcome.notes.push_back(outcome.line);
        outcome.line = LeadOf(code);
    }
    return outcome;
}

// The facts that ExitCodeForRelocation and ExitCodeForMoveBack weigh beside the engine's result.
// interrupted is the Ctrl+C flag as it stands at this call.
RunFacts FactsOf(const ConsoleObserver& observer) {
    RunFacts facts;
    facts.planned = observer.Planned();
    facts.interrupted = InterruptRequested();
    facts.answerNeeded = observer.AnswerNeeded();
    facts.declined = observer.Declined();
    if (!observer.Messages().empty()) facts.lastMessage = observer.Messages().back().message;
    return facts;
}

ObserverSettings SettingsFor(const CliOptions& options) {
    ObserverSettings settings;
    settings.yes = options.yes;
    settings.plan = options.plan;
    settings.interactive = ConsoleIsInteractive();
    return settings;
}

// The plan's lines: what the run would do.
std::vector<std::wstring> PlanLines(const EngineRun& run, bool moveBack) {
    // Example, a move within one drive of 1,536 bytes: "Would move C:\a to C:\b: renamed, both
    // being on one drive.", "  1.5 KB to move.", then the junction line. Free space appears only
    // when the plan's available figure is non-zero.
    std::vector<std::wstring> lines;
    const RelocationPlan& plan = run.plan;
    lines.push_back((moveBack ? L"Would move the files of " + plan.to + L" back into " + plan.from
                              : L"Would move " + plan.from + L" to " + plan.to) +
                    (plan.betweenDrives ? L": copied to the other drive, every copy checked, then the originals "
                                          L"deleted."
                                        : L": renamed, both being on one drive."));
    std::wstring room = L"  " + FormatBytes(plan.bytes) + L" to move";
    if (plan.available != 0) room += L"; " + FormatBytes(plan.available) + L" free where they go";
    lines.push_back(room + L".");
    if (plan.links != 0) lines.push_back(L"  " + FormatCount(plan.links) + L" links inside, carried over as links.");
    // A move back removes the junction, so only a move names the one it would make.
    if (!moveBack) lines.push_back(L"  Then a junction at " + plan.from + L" leads to " + plan.to + L".");
    for (const std::wstring& question : run.questions) lines.push_back(L"  Would ask: " + question);
    return lines;
}

Json PlanJson(const EngineRun& run) {
    Json plan;
    plan["from"] = Utf8(run.plan.from);
    plan["to"] = Utf8(run.plan.to);
    plan["betweenDrives"] = run.plan.betweenDrives;
    plan["bytes"] = run.plan.bytes;
    plan["available"] = run.plan.available;
    plan["links"] = run.plan.links;
    plan["systemFiles"] = run.plan.systemFiles;
    Json questions = Json::array();
    for (const std::wstring& question : run.questions) questions.push_back(Utf8(question));
    plan["questions"] = questions;
    return plan;
}

void FinishRun(EngineRun& run, const ConsoleObserver& observer, ExitCode code, bool moveBack) {
    // Only a plan whose checks all passed counts as planned. A refused plan keeps the engine's
    // messages as its outcome.
    run.planned = observer.Planned() && code == ExitCode::Done;
    run.plan = observer.Plan();
    for (const ReportedMessage& question : observer.Questions()) run.questions.push_back(OneLine(question.text));
    run.outcome = OutcomeOf(code, observer);
    // The notes of a passed plan are replaced by the plan lines, dropping whatever the observer
    // reported.
    if (run.planned) {
        std::vector<std::wstring> lines = PlanLines(run, moveBack);
        run.outcome.notes.clear();
        run.outcome.line = L"Every check passed; nothing was changed.";
        for (std::wstring& line : lines) run.outcome.notes.push_back(std::move(line));
    }
}

EngineRun MoveOne(Session& session, const std::wstring& source, const std::wstring& target) {
    // Each move gets its own apartment and observer, so in a batch no messages carry over from the
    // previous pair.
    const ShellApartment apartment;
    ConsoleObserver observer(session.err, SettingsFor(session.options));
    RelocationRequest request;
    request.source = source;
    request.target = target;
    request.compareContents = session.options.compare;
    const RelocationResult result = RunRelocation(request, observer);
    EngineRun run;
    FinishRun(run, observer, ExitCodeForRelocation(result, FactsOf(observer)), false);
    return run;
}

void PrintRun(Session& session, const EngineRun& run) {
    if (run.planned) {
        // A plan is the command's answer, so all of it goes to standard output, notes included.
        for (const std::wstring& line : run.outcome.notes) session.out.WriteLine(line);
        session.out.WriteLine(run.outcome.line);
        return;
    }
    PrintOutcome(session, run.outcome);
}

int RunMove(Session& session) {
    // Without --from the parser accepts move only with exactly two paths, so both indexes exist.
    const std::wstring& source = session.options.paths[0];
    const std::wstring& target = session.options.paths[1];
    const EngineRun run = MoveOne(session, source, target);
    if (session.options.json) {
        Json document = OutcomeJson("move", run.outcome);
        document["source"] = Utf8(source);
        document["target"] = Utf8(target);
        document["plan"] = session.options.plan;
        if (run.planned) document["checks"] = PlanJson(run);
        PrintJson(session, document);
    } else {
        PrintRun(session, run);
    }
    return ToInt(run.outcome.code);
}

// Which of two failures says more: the one that leaves the user something to do.
int Severity(ExitCode code) {
    switch (code) {
    case ExitCode::Done: return 0;
    case ExitCode::NothingToDo: return 1;
    case ExitCode::Cancelled: return 2;
    case ExitCode::Refused: return 3;
    case ExitCode::AnswerNeeded: return 4;
    case ExitCode::Blocked: return 5;
    case ExitCode::BadUsage: return 6;
    // BadUsage and LinksUnsound share a rank. RunBatch replaces worst only on a strictly higher
    // rank, so the first of two equals stays.
    case ExitCode::LinksUnsound: return 6;
    case ExitCode::RolledBack: return 7;
    case ExitCode::NotRestored: return 8;
    }
    // Values outside the enum rank as the most severe.
    return 8;
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes, std::wstring& error) {
    // Sharing read access only, the open fails while another handle has the file open for writing.
    UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        error = L"The batch file " + FullPath(path) + L" cannot be opened (error " + std::to_wstring(::GetLastError()) +
                L").";
        return false;
    }
    LARGE_INTEGER size = {};
    // A list of folders is small; anything this big is not one.
    constexpr LONGLONG kLargestBatch = 16 << 20;
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart > kLargestBatch) {
        error = L"The batch file " + FullPath(path) + L" is too big to be a list of folders.";
        return false;
    }
    bytes.assign(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    // The whole file is read in one ReadFile. Fewer bytes than its size counts as unreadable. An
    // empty file skips the read and goes to the parser, which refuses it.
    if (!bytes.empty() && (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size())) {
        error = L"The batch file " + FullPath(path) + L" cannot be read.";
        return false;
    }
    return true;
}

// A usage error goes to standard error as text, or into a JSON document on standard output with
// the bad-usage outcome.
int BadUsage(Session& session, const char* command, const std::wstring& error) {
    if (session.options.json) {
        Outcome outcome;
        outcome.code = ExitCode::BadUsage;
        outcome.line = error;
        PrintJson(session, OutcomeJson(command, outcome));
    } else {
        session.err.WriteLine(error);
    }
    return ToInt(ExitCode::BadUsage);
}

int RunBatch(Session& session) {
    std::string bytes;
    std::wstring error;
    // The whole file is read and parsed before the first move, so a bad line stops the batch with
    // nothing moved.
    if (!ReadWholeFile(session.options.batchFile, bytes, error)) return BadUsage(session, "move", error);
    const BatchFile batch = ParseBatchFile(bytes);
    if (!batch.ok) {
        return BadUsage(session, "move", L"The batch file " + FullPath(session.options.batchFile) +
                                             L" is refused; nothing was moved. " + batch.error);
    }

    ExitCode worst = ExitCode::Done;
    std::size_t moved = 0;
    std::size_t failed = 0;
    Json results = Json::array();
    for (const BatchPair& pair : batch.pairs) {
        // Checked before each pair. After Ctrl+C, or after any failure with --stop-on-error, the
        // remaining pairs are counted as not tried.
        if (InterruptRequested() || (session.options.stopOnError && failed != 0)) break;
        const EngineRun run = MoveOne(session, pair.source, pair.target);
        if (run.outcome.code == ExitCode::Done) {
            ++moved;
        } else {
            ++failed;
            // worst keeps the most severe failure. It stays Done only while every pair tried has
            // moved.
            if (Severity(run.outcome.code) > Severity(worst)) worst = run.outcome.code;
        }
        if (session.options.json) {
            Json result = OutcomeJson("move", run.outcome);
            // Each result sits inside the batch document, which names the command once.
            result.erase("command");
            result["line"] = pair.line;
            result["source"] = Utf8(pair.source);
            result["target"] = Utf8(pair.target);
            results.push_back(result);
        } else {
            for (const std::wstring& note : run.outcome.notes) session.err.WriteLine(note);
            session.out.WriteLine(L"Line " + std::to_wstring(pair.line) + L": " + run.outcome.line);
        }
    }
    // A Ctrl+C between pairs leaves no failure behind, so the batch is marked cancelled here. A
    // pair cancelled during its own run has already counted as failed with code Cancelled.
    if (InterruptRequested() && worst == ExitCode::Done) worst = ExitCode::Cancelled;
    // Example: 5 pairs, with --stop-on-error, 3 moved then 1 failed gives "3 of 5 moved, 1 failed,
    // 1 not tried.".
    const std::size_t notTried = batch.pairs.size() - moved - failed;
    const std::wstring summary = FormatCount(moved) + L" of " + FormatCount(batch.pairs.size()) + L" moved, " +
                                 FormatCount(failed) + L" failed, " + FormatCount(notTried) + L" not tried.";
    if (session.options.json) {
        Json document;
        document["command"] = "move";
        document["from"] = Utf8(session.options.batchFile);
        document["outcome"] = ExitCodeName(worst);
        document["exitCode"] = ToInt(worst);
        document["message"] = Utf8(summary);
        document["moved"] = moved;
        document["failed"] = failed;
        document["notTried"] = notTried;
        document["results"] = results;
        PrintJson(session, document);
    } else {
        session.out.WriteLine(summary);
    }
    return ToInt(worst);
}

// Follows MoveOne's steps for one junction, then prints like RunMove, with the plan lines worded
// for a move back.
int RunBack(Session& session) {
    const ShellApartment apartment;
    const std::wstring& junction = session.options.paths[0];
    ConsoleObserver observer(session.err, SettingsFor(session.options));
    MoveBackRequest request;
    request.junction = junction;
    request.compareContents = session.options.compare;
    const MoveBackResult result = RunMoveBack(request, observer);
    EngineRun run;
    FinishRun(run, observer, ExitCodeForMoveBack(result, FactsOf(observer)), true);
    if (session.options.json) {
        Json document = OutcomeJson("back", run.outcome);
        document["junction"] = Utf8(junction);
        document["plan"] = session.options.plan;
        if (run.planned) document["checks"] = PlanJson(run);
        PrintJson(session, document);
    } else {
        PrintRun(session, run);
    }
    return ToInt(run.outcome.code);
}

// ---- list and remove ------------------------------------------------------------

struct ListedLink {
    std::wstring path;
    std::wstring target;
    LinkHealth health = LinkHealth::Ok;
};

// Shared by the walk's callbacks, which run on the walk's threads. links and outOfMemory change
// only under the lock, and RunList reads them after FindJunctionsPooled has returned.
struct ListWalk {
    SRWLOCK lock = SRWLOCK_INIT;
    std::vector<ListedLink> links;  // guarded by lock
    DriveTypes drives;
    bool outOfMemory = false;       // guarded by lock
};

bool OnLinkFound(std::uintptr_t context, const wchar_t* path, const wchar_t* target, DWORD /*tag*/) {
    // A call with no path or target only asks whether to go on. Returning false stops the walk.
    if (path == nullptr || target == nullptr) return !InterruptRequested();
    ListWalk& walk = *reinterpret_cast<ListWalk*>(context);
    // Any exception while building the entry or checking its health stops the walk. A failed push
    // only marks the list incomplete and lets the walk go on.
    try {
        ListedLink link;
        link.path = WithoutNtPrefix(path);
        link.target = WithoutNtPrefix(target);
        // Worked out here, on the walk's threads, as the manager's scan does.
        link.health = CheckLinkHealth(link.path, link.target, &walk.drives);
        SrwExclusiveGuard guard(walk.lock);
        try {
            walk.links.push_back(std::move(link));
        } catch (...) {
            walk.outOfMemory = true;
        }
    } catch (...) {
        return false;
    }
    return !InterruptRequested();
}

const char* HealthName(LinkHealth health) {
    switch (health) {
    case LinkHealth::Ok: return "ok";
    case LinkHealth::TargetMissing: return "target-missing";
    case LinkHealth::TargetNotFolder: return "target-not-folder";
    case LinkHealth::TargetIsLink: return "target-is-link";
    case LinkHealth::PointsIntoItself: return "points-into-itself";
    case LinkHealth::DriveNotThere: return "drive-not-there";
    case LinkHealth::OnAnotherComputer: return "on-another-computer";
    case LinkHealth::NotAJunction: return "not-a-junction";
    }
    return "unknown";
}

// Only a folder can be listed: a file, a missing path or one too long is refused.
bool ListableFolder(const std::wstring& folder, std::wstring& why) {
    // kJunctionPathCapacity counts the terminator, so a usable path is at least one character
    // shorter.
    if (folder.size() >= kJunctionPathCapacity) {
        why = L"The folder's path is longer than " + std::to_wstring(kJunctionPathCapacity - 1) +
              L" characters: " + folder;
        return false;
    }
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        why = L"There is no folder " + folder + L".";
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        why = folder + L" is a file, not a folder.";
        return false;
    }
    return true;
}

int RunList(Session& session) {
    // Made full first, so the refusal, the walk and the JSON all name the folder the same absolute
    // way.
    const std::wstring folder = FullPath(session.options.paths[0]);
    std::wstring why;
    if (!ListableFolder(folder, why)) {
        Outcome outcome;
        outcome.code = ExitCode::Refused;
        outcome.line = why;
        if (session.options.json) {
            Json document = OutcomeJson("list", outcome);
            document["folder"] = Utf8(folder);
            document["rows"] = Json::array();
            PrintJson(session, document);
        } else {
            session.err.WriteLine(why);
        }
        return ToInt(outcome.code);
    }

    ListWalk walk;
    const int found = FindJunctionsPooled(folder.c_str(), OnLinkFound, reinterpret_cast<std::uintptr_t>(&walk),
                                          session.options.recurse);
    std::vector<ListedLink>& links = walk.links;
    // Links arrive in whatever order the threads deliver them. The case-insensitive sort by path
    // gives the same order on every run, and stable_sort keeps equal paths in arrival order.
    std::stable_sort(links.begin(), links.end(), [](const ListedLink& left, const ListedLink& right) {
        return ::lstrcmpiW(left.path.c_str(), right.path.c_str()) < 0;
    });
    std::size_t unsound = 0;
    // Unsound links are counted whatever the switches; --check only decides whether they change
    // the exit code.
    for (const ListedLink& link : links) {
        if (link.health != LinkHealth::Ok) ++unsound;
    }

    Outcome outcome;
    // found is -1 when the walk stopped early. The partial list is still printed, with an outcome
    // saying it is incomplete.
    if (found == -1 || walk.outOfMemory) {
        outcome.code = InterruptRequested() ? ExitCode::Cancelled : ExitCode::Refused;
        outcome.line = InterruptRequested() ? L"Cancelled: the list is not complete."
                                            : L"The search stopped before its end: the list is not complete.";
    } else {
        outcome.code = session.options.check && unsound != 0 ? ExitCode::LinksUnsound : ExitCode::Done;
        outcome.line = FormatCount(links.size()) + (links.size() == 1 ? L" link, " : L" links, ") +
                       FormatCount(unsound) + L" not sound.";
    }

    if (session.options.json) {
        Json document = OutcomeJson("list", outcome);
        document["folder"] = Utf8(folder);
        document["recurse"] = session.options.recurse;
        document["unsound"] = unsound;
        Json rows = Json::array();
        for (const ListedLink& link : links) {
            Json row;
            row["path"] = Utf8(link.path);
            row["target"] = Utf8(link.target);
            row["state"] = HealthName(link.health);
            row["stateText"] = Utf8(LinkHealthText(link.health));
            rows.push_back(row);
        }
        document["rows"] = rows;
        PrintJson(session, document);
    } else {
        std::wstring text;
        for (const ListedLink& link : links) {
            text += link.path + L" -> " + link.target + L"  [" + LinkHealthText(link.health) + L"]\n";
        }
        session.out.Write(text);
        session.out.WriteLine(outcome.line);
    }
    return ToInt(outcome.code);
}

Outcome RemoveOne(const std::wstring& junction, std::wstring& target) {
    Outcome outcome;
    // The outcome stays Refused until every check below has passed.
    outcome.code = ExitCode::Refused;
    wchar_t stored[kJunctionPathCapacity] = L"";
    DWORD tag = 0;
    const DWORD attributes = ::GetFileAttributesW(junction.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        outcome.line = L"There is no junction " + junction + L": nothing was removed.";
        return outcome;
    }
    // A plain folder or a file, with no reparse point, is refused by its kind before anything is
    // read from it.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        outcome.line = junction + ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                                       ? L" is a plain folder, not a junction: nothing was removed."
                                       : L" is a file, not a junction: nothing was removed.");
        return outcome;
    }
    // Only the mount-point tag, the one junctions carry, is accepted; symbolic links and other
    // tags are refused.
    if (!ReadReparsePoint(junction.c_str(), stored, tag) || tag != IO_REPARSE_TAG_MOUNT_POINT) {
        outcome.line = junction + L" is a link of another kind, not a junction: nothing was removed.";
        return outcome;
    }
    // target is filled as soon as it is read, so the caller reports it even when a later step
    // refuses.
    target = WithoutNtPrefix(stored);
    if (!IsRemovableTarget(target)) {
        outcome.line = L"The junction " + junction + L" points to " + (target.empty() ? L"nothing" : target) +
                       L", which is not removed: nothing was removed.";
        return outcome;
    }
    // The link is removed only while it still is that junction: it is read
    // again, and a folder that no longer carries it is left alone.
    if (!RemoveJunction(junction.c_str())) {
        outcome.line = L"Error removing junction point: " + junction + L" -> " + target + L". Nothing was removed.";
        return outcome;
    }
    outcome.code = ExitCode::Done;
    outcome.line = L"Removed the junction " + junction + L"; " + target + L" and its files stay where they are.";
    return outcome;
}

int RunRemove(Session& session) {
    // The full path is used both for the removal and for the messages.
    const std::wstring junction = FullPath(session.options.paths[0]);
    std::wstring target;
    const Outcome outcome = RemoveOne(junction, target);
    if (session.options.json) {
        Json document = OutcomeJson("remove", outcome);
        document["junction"] = Utf8(junction);
        document["target"] = Utf8(target);
        PrintJson(session, document);
    } else {
        PrintOutcome(session, outcome);
    }
    return ToInt(outcome.code);
}

// ---- status and recover ---------------------------------------------------------

const char* KindName(FolderKind kind) {
    switch (kind) {
    case FolderKind::Missing: return "missing";
    case FolderKind::PlainFolder: return "folder";
    case FolderKind::JunctionToTarget: return "junction";
    case FolderKind::Other: return "other";
    }
    return "other";
}

const wchar_t* KindText(FolderKind kind) {
    switch (kind) {
    case FolderKind::Missing: return L"nothing";
    case FolderKind::PlainFolder: return L"a folder";
    case FolderKind::JunctionToTarget: return L"the junction";
    case FolderKind::Other: return L"something else (a file, or a link to elsewhere)";
    }
    return L"something else";
}

// The pending operation, as the next start of the program would find it.
struct PendingView {
    bool running = false;  // another Dirshift holds the operations' lock
    JournalStore::ReadResult read = JournalStore::ReadResult::None;
    RelocationJournal journal;
    RecoveryDiskView disk;
    RecoveryAssessment assessment{};
    std::wstring message;  // what the dialogs would tell, on one line
};

PendingView LookAtPending(const JournalStore& store, OperationLock::State lockState) {
    PendingView view;
    // Any state but Taken counts as running, including a failure to take the lock.
    view.running = lockState != OperationLock::State::Taken;
    view.read = store.Read(view.journal);
    RelocationFacts facts;
    switch (view.read) {
    case JournalStore::ReadResult::None:
        break;
    case JournalStore::ReadResult::Untrusted:
        // facts is shared by the branches, and only its name is set: the folder for an untrusted
        // record, the record's path for a damaged one.
        facts.name = store.folder();
        view.message = OneLine(MessageText(RelocationMessage::RecoveryJournalUntrusted, facts));
        break;
    case JournalStore::ReadResult::Damaged:
        facts.name = store.path();
        view.message = OneLine(MessageText(RelocationMessage::RecoveryJournalDamaged, facts));
        break;
    case JournalStore::ReadResult::Found:
        view.disk = LookAtDisk(view.journal);
        view.assessment = AssessRecovery(view.journal, view.disk);
        view.message = OneLine(MessageText(view.assessment.message, RecoveryFacts(view.journal)));
        break;
    }
    // When another holder has the lock, its busy message replaces the one from the record,
    // whatever was read.
    if (view.running) {
        facts.name = store.path();
        view.message = OneLine(MessageText(RelocationMessage::RecoveryBusy, facts));
    }
    return view;
}

int RunStatus(Session& session) {
    const JournalStore store = JournalStore::ForCurrentUser();
    // The lock is taken only so that its state shows whether another Dirshift holds it.
    OperationLock lock;
    DWORD lockError = 0;
    const OperationLock::State lockState = lock.Take(lockError);
    const PendingView view = LookAtPending(store, lockState);
    // Pending means a record of any kind, readable or not, or a busy lock. Either gives the
    // Blocked exit code.
    const bool pending = view.running || view.read != JournalStore::ReadResult::None;
    const bool found = view.read == JournalStore::ReadResult::Found;
    const bool moveBack = found && view.journal.kind == JournalKind::MoveBack;
    Outcome outcome;
    outcome.code = pending ? ExitCode::Blocked : ExitCode::Done;
    outcome.line = pending ? view.message : L"No relocation or move back is pending.";

    if (session.options.json) {
        Json document = OutcomeJson("status", outcome);
        document["pending"] = pending;
        document["running"] = view.running;
        if (found) {
            document["kind"] = moveBack ? "move-back" : "relocation";
            document["source"] = Utf8(view.journal.source);
            document["target"] = Utf8(view.journal.target);
            document["sourceHolds"] = KindName(view.disk.source);
            document["targetHolds"] = KindName(view.disk.target);
            Json entries;
            entries["inSource"] = view.disk.inSource;
            entries["inTarget"] = view.disk.inTarget;
            entries["inBoth"] = view.disk.inBoth;
            entries["nowhere"] = view.disk.nowhere;
            document["entries"] = entries;
            document["canFinishOrUndo"] = view.assessment.canAct;
            document["finishOnly"] = view.assessment.finishOnly;
        } else if (view.read != JournalStore::ReadResult::None) {
            document["kind"] = "unreadable";
        }
        PrintJson(session, document);
        return ToInt(outcome.code);
    }
    if (found) {
        session.out.WriteLine(std::wstring(moveBack ? L"A move back did not end: " : L"A relocation did not end: ") +
                              view.journal.source + L" -> " + view.journal.target);
        session.out.WriteLine(L"  " + view.journal.source + L" holds " + KindText(view.disk.source) + L".");
        session.out.WriteLine(L"  " + view.journal.target + L" holds " + KindText(view.disk.target) + L".");
        session.out.WriteLine(L"  Of its " + FormatCount(view.journal.entries.size()) + L" entries: " +
                              FormatCount(static_cast<std::uint64_t>(view.disk.inSource)) + L" in the first, " +
                              FormatCount(static_cast<std::uint64_t>(view.disk.inTarget)) + L" in the second, " +
                              FormatCount(static_cast<std::uint64_t>(view.disk.inBoth)) + L" in both, " +
                              FormatCount(static_cast<std::uint64_t>(view.disk.nowhere)) + L" in neither.");
    }
    session.out.WriteLine(outcome.line);
    // Advice is given only when nothing else holds the lock; recover would be refused as blocked
    // otherwise.
    if (found && !view.running) {
        session.out.WriteLine(!view.assessment.canAct       ? L"Type \"dirshift-cli recover --discard\" to forget it."
                              : view.assessment.finishOnly ? L"Type \"dirshift-cli recover --finish\" to finish it."
                                                           : L"Type \"dirshift-cli recover --finish\" or "
                                                             L"\"dirshift-cli recover --undo\".");
    } else if (pending && !view.running) {
        // A record that could not be read can only be discarded.
        session.out.WriteLine(L"Type \"dirshift-cli recover --discard\" to forget it.");
    }
    return ToInt(outcome.code);
}

Outcome Recover(Session& session) {
    const ShellApartment apartment;
    Outcome outcome;
    outcome.code = ExitCode::Refused;
    const JournalStore store = JournalStore::ForCurrentUser();
    // Held until the recovery has ended, as at the program's start.
    OperationLock lock;
    DWORD lockError = 0;
    const OperationLock::State lockState = lock.Take(lockError);
    const PendingView view = LookAtPending(store, lockState);
    const RecoverAction action = session.options.recover;
    // The order matters. No record and no holder means nothing to do; a holder blocks; an
    // untrusted record is refused. Only after that does the action's fit with the record decide.
    if (view.read == JournalStore::ReadResult::None && !view.running) {
        outcome.code = ExitCode::NothingToDo;
        outcome.line = L"No relocation or move back is pending: nothing to recover.";
        return outcome;
    }
    if (view.running) {
        outcome.code = ExitCode::Blocked;
        outcome.line = view.message;
        return outcome;
    }
    if (view.read == JournalStore::ReadResult::Untrusted) {
        outcome.line = view.message;
        return outcome;
    }
    // A damaged record, or one whose folders no longer allow finishing or undoing, can only be
    // discarded.
    const bool actionable = view.read == JournalStore::ReadResult::Found && view.assessment.canAct;
    if (!actionable) {
        if (action != RecoverAction::Discard) {
            outcome.notes.push_back(view.message);
            outcome.line = L"It cannot be finished or undone; \"recover --discard\" forgets it. Nothing was changed.";
            return outcome;
        }
        // Discarding removes the record only; no folder is looked at or changed.
        if (!store.Remove()) {
            outcome.line = L"The record " + store.path() + L" could not be removed.";
            return outcome;
        }
        outcome.code = ExitCode::Done;
        outcome.line = L"The record of the operation that did not end was discarded; no file was touched.";
        return outcome;
    }
    if (action == RecoverAction::Discard) {
        outcome.notes.push_back(view.message);
        outcome.line = L"It can be finished or undone: \"recover --finish\" or \"recover --undo\". Nothing was "
                       L"discarded.";
        return outcome;
    }
    if (action == RecoverAction::Undo && view.assessment.finishOnly) {
        outcome.notes.push_back(view.message);
        outcome.line = L"It can only be finished: \"recover --finish\". Nothing was changed.";
        return outcome;
    }
    // Finishing a move back moves the files back; undoing it makes the junction again.
    const bool moveBack = view.journal.kind == JournalKind::MoveBack;
    // Finishing a relocation or undoing a move back goes to the target through FinishRelocation.
    // Undoing a relocation or finishing a move back goes back through MoveRelocationBack.
    const bool toTarget = (action == RecoverAction::Finish) != moveBack;
    ObserverSettings settings = SettingsFor(session.options);
    // plan is forced off, so the observer never treats the recovery as a plan.
    settings.plan = false;
    ConsoleObserver observer(session.err, settings);
    const RelocationResult result = toTarget ? FinishRelocation(view.journal, store, observer)
                                             : MoveRelocationBack(view.journal, store, observer);
    // Moving everything back ends as a relocation rolled back: here that is what was asked.
    const RelocationResult asked = toTarget ? RelocationResult::Completed : RelocationResult::RolledBack;
    // A result equal to the direction asked for counts as Done. Any other result is mapped as a
    // relocation's result would be.
    return OutcomeOf(result == asked ? ExitCode::Done : ExitCodeForRelocation(result, FactsOf(observer)), observer);
}

int RunRecover(Session& session) {
    const Outcome outcome = Recover(session);
    if (session.options.json) {
        Json document = OutcomeJson("recover", outcome);
        // The parser requires an action for recover, so "discard" is reached only for Discard.
        document["action"] = session.options.recover == RecoverAction::Finish ? "finish"
                             : session.options.recover == RecoverAction::Undo ? "undo"
                                                                              : "discard";
        PrintJson(session, document);
    } else {
        PrintOutcome(session, outcome);
    }
    return ToInt(outcome.code);
}

int RunParsed(Session& session) {
    const CliOptions& options = session.options;
    // A command's --help and the help command both end here, printing the topic's use.
    if (options.help) {
        session.out.Write(UsageText(options.topic));
        return ToInt(ExitCode::Done);
    }
    switch (options.command) {
    case CliCommand::Help: break;
    case CliCommand::Move: return options.batchFile.empty() ? RunMove(session) : RunBatch(session);
    case CliCommand::Back: return RunBack(session);
    case CliCommand::List: return RunList(session);
    case CliCommand::Remove: return RunRemove(session);
    case CliCommand::Status: return RunStatus(session);
    case CliCommand::Recover: return RunRecover(session);
    }
    // Reached when the command is Help and help is unset: no arguments, or a leading help switch.
    session.out.Write(UsageText(CliCommand::Help));
    return ToInt(ExitCode::Done);
}

}  // namespace

int RunCli(const std::vector<std::wstring>& arguments) {
    Session session;
    const ParsedCommandLine parsed = ParseCliArguments(arguments);
    if (!parsed.ok) {
        // The options were not parsed, so --json is looked for among the raw arguments, by exact
        // text.
        session.options.json = std::find(arguments.begin(), arguments.end(), L"--json") != arguments.end();
        return BadUsage(session, arguments.empty() ? "help" : "unknown", parsed.error);
    }
    session.options = parsed.options;
    // Installed before any command runs, so the engine runs, the batch loop and the list walk can
    // all read InterruptRequested.
    CatchInterrupts();
    try {
        return RunParsed(session);
    } catch (...) {
        // Out of memory: the engine has said what it could; the user must look.
        session.err.WriteLine(L"dirshift-cli stopped unexpectedly. Look at the folders it was working on.");
        return ToInt(ExitCode::NotRestored);
    }
}
