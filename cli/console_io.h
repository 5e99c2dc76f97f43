// Standard output and standard error as the user meets them: wide text on a
// console (any name prints as it is), UTF-8 when redirected to a file or a pipe.
#pragma once

#include <windows.h>

#include <string>

class OutputStream {
public:
    explicit OutputStream(DWORD which);  // STD_OUTPUT_HANDLE or STD_ERROR_HANDLE
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    bool IsConsole() const { return console_; }
    // `text` with "\n" line ends; written as "\r\n" where they go to a file.
    void Write(const std::wstring& text);
    void WriteLine(const std::wstring& text) { Write(text + L"\n"); }
    // UTF-8 text as it is (a JSON document).
    void WriteUtf8(const std::string& text);

private:
    void WriteBytes(const std::string& bytes);

    HANDLE handle_;
    bool console_ = false;
};

// The progress line on standard error: on a console one line rewritten in place;
// redirected, nothing at all.
class ProgressLine {
public:
    explicit ProgressLine(OutputStream& err) : err_(err) {}
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { Clear(); }

    void Show(const std::wstring& text);
    // Blanks the line, so that what follows starts on an empty one.
    void Clear();

private:
    OutputStream& err_;
    std::size_t shown_ = 0;
};

// A Yes/No question on the console; false for anything but an answer that starts
// with y. Only where standard input is a console.
bool AskOnConsole(OutputStream& err, const std::wstring& question);

// True when standard input is a console that someone can type into.
bool ConsoleIsInteractive();
