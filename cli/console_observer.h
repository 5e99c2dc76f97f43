// The engine's observer on a console: the check's and the copy's progress on
// standard error, questions asked on the console (or answered by --yes, or
// refused when nobody can answer), Ctrl+C as the dialog's Cancel, and every
// message kept for the command to print as its outcome.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/console_io.h"
#include "engine/relocation_engine.h"

struct ObserverSettings {
    bool yes = false;          // every question answered Yes
    bool plan = false;         // stop once every check that changes nothing has passed
    bool interactive = false;  // questions may be asked on the console
};

struct ReportedMessage {
    RelocationMessage message;
    std::wstring text;  // as a message box would show it
};

class ConsoleObserver : public RelocationObserver, private AccessScanProgress {
public:
    ConsoleObserver(OutputStream& err, ObserverSettings settings);

    AccessScanProgress& ScanProgress() override { return *this; }
    void OnScanEnded() override;
    bool Confirm(RelocationMessage question, const RelocationFacts& facts) override;
    void Report(RelocationMessage message, const RelocationFacts& facts) override;
    void OnFilesMoving(bool moving) override;
    void OnCopyProgress(const TreeCopyProgress& progress) override;
    void WaitForCopy(HANDLE worker, std::atomic<bool>& cancel) override;
    bool ChecksPassed(const RelocationPlan& plan) override;

    const std::vector<ReportedMessage>& Messages() const { return messages_; }
    // The questions that a real run would have asked (with --plan).
    const std::vector<ReportedMessage>& Questions() const { return questions_; }
    bool Planned() const { return planned_; }
    const RelocationPlan& Plan() const { return plan_; }
    bool AnswerNeeded() const { return answerNeeded_; }
    bool Declined() const { return declined_; }
    std::uint64_t FilesChecked() const { return filesPassed_; }

private:
    // AccessScanProgress, from the scan's threads.
    void OnTesting(const std::wstring& /*path*/) override {}
    void OnStopped(const std::wstring& /*path*/) override {}
    void OnPassed() override {}
    void OnFilePassed(std::uint64_t bytes) override;
    bool StopRequested() override;
    void WaitForWorker(HANDLE worker) override;

    void ShowScanProgress();
    void ShowCopyProgress();
    double Seconds() const;

    OutputStream& err_;
    ObserverSettings settings_;
    ProgressLine progress_;
    std::vector<ReportedMessage> messages_;
    std::vector<ReportedMessage> questions_;
    RelocationPlan plan_;
    bool planned_ = false;
    bool answerNeeded_ = false;
    bool declined_ = false;

    std::atomic<std::uint64_t> filesPassed_{0};
    std::atomic<std::uint64_t> bytesPassed_{0};

    // The copy's figures: written by one copy thread at a time, read by the waiting one.
    std::atomic<std::uint64_t> copyBytes_{0};
    std::atomic<std::uint64_t> copyBytesTotal_{0};
    std::atomic<std::uint32_t> copyFiles_{0};
    std::atomic<std::uint32_t> copyFilesTotal_{0};
    std::atomic<bool> verifying_{false};

    LARGE_INTEGER started_ = {};
    LARGE_INTEGER frequency_ = {};
};

// A message's text as a message box would show it.
std::wstring MessageText(RelocationMessage message, const RelocationFacts& facts);
