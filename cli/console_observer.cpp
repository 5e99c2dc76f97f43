/*
 * Passes the engine's relocation events to the console. Scan and copy threads update atomic
 * counters, while the waiting thread polls the worker's handle every 100 ms and redraws one
 * progress line from those counters, with a rate timed from started_. Each question is answered by
 * the command itself, recorded for a plan, answered Yes by --yes, refused when nobody can answer,
 * or asked on the console. Refused questions and reports land in messages_ for the command to
 * print. Each question or report first clears the progress line, so its text starts on an empty
 * line.
 */
#include "cli/console_observer.h"

#include "base/text.h"
#include "cli/cli_text.h"
#include "cli/interrupt.h"
#include "engine/relocation_messages.h"

namespace {

// The progress line is drawn at most this often.
constexpr DWORD kProgressIntervalMs = 100;

// The move back's plain confirmation: the command itself is that answer. A
// question that warns of something particular (a shared target, files that were
// there before) is still asked.
bool AnsweredByTheCommand(RelocationMessage question) { return question == RelocationMessage::MoveBackQuestion; }

}  // namespace

std::wstring MessageText(RelocationMessage message, const RelocationFacts& facts) {
    return ComposeRelocationText(message, facts,
                                 [](UINT id) { return LoadResourceString(::GetModuleHandleW(nullptr), id); });
}

ConsoleObserver::ConsoleObserver(OutputStream& err, ObserverSettings settings)
    : err_(err), settings_(settings), progress_(err) {
    ::QueryPerformanceFrequency(&frequency_);
    ::QueryPerformanceCounter(&started_);
}

double ConsoleObserver::Seconds() const {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    // Elapsed seconds since started_, for the rate: a counter difference of 2,500,000 at a
    // frequency of 10,000,000 gives 0.25.
    return static_cast<double>(now.QuadPart - started_.QuadPart) / static_cast<double>(frequency_.QuadPart);
}

void ConsoleObserver::OnFilePassed(std::uint64_t bytes) {
    filesPassed_.fetch_add(1, std::memory_order_relaxed);
    bytesPassed_.fetch_add(bytes, std::memory_order_relaxed);
}

bool ConsoleObserver::StopRequested() { return InterruptRequested(); }

void ConsoleObserver::ShowScanProgress() {
    progress_.Show(FormatProgress(L"Checking", filesPassed_, bytesPassed_, 0, 0, Seconds()));
}

// The clock restarts here, so the rate covers the scan alone; the loop ends on anything but a
// timeout, including a failed wait.
void ConsoleObserver::WaitForWorker(HANDLE worker) {
    ::QueryPerformanceCounter(&started_);
    while (::WaitForSingleObject(worker, kProgressIntervalMs) == WAIT_TIMEOUT) ShowScanProgress();
}

void ConsoleObserver::OnScanEnded() { progress_.Clear(); }

bool ConsoleObserver::Confirm(RelocationMessage question, const RelocationFacts& facts) {
    progress_.Clear();
    // Checked before the plan branch, so a plan does not list this question either.
    if (AnsweredByTheCommand(question)) return true;
    const std::wstring text = MessageText(question, facts);
    if (settings_.plan) {
        // A plan asks nothing: it tells what a real run would ask.
        questions_.push_back({question, text});
        return true;
    }
    if (settings_.yes) return true;
    // With no console and no --yes, the answer is No; answerNeeded_ lets the command tell this
    // from a No the user typed.
    if (!settings_.interactive) {
        answerNeeded_ = true;
        messages_.push_back({question, text});
        return false;
    }
    const bool yes = AskOnConsole(err_, OneLine(text));
    if (!yes) declined_ = true;
    return yes;
}

void ConsoleObserver::Report(RelocationMessage message, const RelocationFacts& facts) {
    progress_.Clear();
    messages_.push_back({message, MessageText(message, facts)});
}

void ConsoleObserver::OnFilesMoving(bool moving) { SetFilesMoving(moving); }

void ConsoleObserver::OnCopyProgress(const TreeCopyProgress& progress) {
    copyBytes_ = progress.bytesDone;
    copyBytesTotal_ = progress.bytesTotal;
    copyFiles_ = progress.filesDone;
    copyFilesTotal_ = progress.filesTotal;
    verifying_ = progress.verifying;
}

void ConsoleObserver::ShowCopyProgress() {
    progress_.Show(FormatProgress(verifying_ ? L"Verifying" : L"Copying", copyFiles_, copyBytes_, copyFilesTotal_,
                                  copyBytesTotal_, Seconds()));
}

void ConsoleObserver::WaitForCopy(HANDLE worker, std::atomic<bool>& cancel) {
    ::QueryPerformanceCounter(&started_);
    bool wasVerifying = false;
    while (::WaitForSingleObject(worker, kProgressIntervalMs) == WAIT_TIMEOUT) {
        // Ctrl+C only raises the copy's cancel flag; the loop keeps waiting until the worker ends
        // by itself.
        if (InterruptRequested()) cancel = true;
        if (verifying_ && !wasVerifying) {
            // The check counts its own bytes from zero: so does its rate.
            wasVerifying = true;
            ::QueryPerformanceCounter(&started_);
        }
        ShowCopyProgress();
    }
    progress_.Clear();
}

bool ConsoleObserver::ChecksPassed(const RelocationPlan& plan) {
    progress_.Clear();
    // A real run goes on; with --plan the plan is kept and false stops the run here.
    if (!settings_.plan) return true;
    plan_ = plan;
    planned_ = true;
    return false;
}
