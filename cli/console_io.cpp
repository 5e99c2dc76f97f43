/*
 * Writes text to the standard streams and asks yes/no questions on the console. OutputStream
 * records at construction whether its handle is a console. Console handles get UTF-16 through
 * WriteConsoleW, and redirected handles get UTF-8 bytes through WriteFile. ProgressLine redraws
 * one line on standard error with carriage returns and does nothing when that stream is not a
 * console.
 */
#include "cli/console_io.h"

#include <algorithm>

#include "cli/cli_text.h"

OutputStream::OutputStream(DWORD which) : handle_(::GetStdHandle(which)) {
    DWORD mode = 0;
    // GetConsoleMode succeeds only for console handles, so its result is the console test.
    console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle_, &mode) != 0;
}

void OutputStream::Write(const std::wstring& text) {
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE || text.empty()) return;
    if (console_) {
        // WriteConsoleW takes a bounded count; long texts go in pieces.
        std::size_t at = 0;
        while (at < text.size()) {
            const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - at, 16384));
            DWORD written = 0;
            // A failed or zero-count write ends the loop and drops the rest, so it cannot spin
            // forever.
            if (!::WriteConsoleW(handle_, text.data() + at, piece, &written, nullptr) || written == 0) return;
            at += written;
        }
        return;
    }
    std::wstring lines;
    lines.reserve(text.size() + 16);
    for (const wchar_t c : text) {
        // Only text written through Write gets "\r\n"; WriteUtf8 passes its bytes to a non-console
        // handle unchanged.
        if (c == L'\n') lines += L'\r';
        lines += c;
    }
    WriteBytes(ToUtf8(lines));
}

void OutputStream::WriteUtf8(const std::string& text) {
    if (!console_) {
        WriteBytes(text);
        return;
    }
    const int size = static_cast<int>(text.size());
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (units <= 0) return;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), units);
    Write(wide);
}

void OutputStream::WriteBytes(const std::string& bytes) {
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1 << 20));
        DWORD written = 0;
        if (!::WriteFile(handle_, bytes.data() + at, piece, &written, nullptr) || written == 0) return;
        at += written;
    }
}

void ProgressLine::Show(const std::wstring& text) {
    if (!err_.IsConsole()) return;
    std::wstring line = L"\r" + text;
    // What is left of a longer line before is blanked.
    if (text.size() < shown_) line.append(shown_ - text.size(), L' ');
    err_.Write(line);
    // Example: showing "12 files" (8 characters) and then "done" (4) pads "done" with four spaces.
    shown_ = text.size();
}

void ProgressLine::Clear() {
    if (!err_.IsConsole() || shown_ == 0) return;
    err_.Write(L"\r" + std::wstring(shown_, L' ') + L"\r");
    shown_ = 0;
}

bool ConsoleIsInteractive() {
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    return input != nullptr && input != INVALID_HANDLE_VALUE && ::GetConsoleMode(input, &mode) != 0;
}

bool AskOnConsole(OutputStream& err, const std::wstring& question) {
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    err.Write(question + L" [y/N] ");
    wchar_t answer[64] = {};
    DWORD read = 0;
    // A failed read or an empty read counts as "no". The newline moves later output off the prompt
    // line.
    if (!::ReadConsoleW(input, answer, 63, &read, nullptr) || read == 0) {
        err.Write(L"\n");
        return false;
    }
    std::size_t at = 0;
    while (at < read && (answer[at] == L' ' || answer[at] == L'\t')) ++at;
    // Leading blanks are skipped, so " y" and "Yes" answer yes, while an empty line or "n" answers
    // no.
    return at < read && (answer[at] == L'y' || answer[at] == L'Y');
}
