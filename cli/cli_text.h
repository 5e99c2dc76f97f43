// How dirshift-cli words things on a console: pure text, no handles.
#pragma once

#include <cstdint>
#include <string>

// `text` (a message written for a message box, its paragraphs on lines of their
// own) on one line: every run of white space that holds a line break becomes one
// space. Nothing else changes; paths stay whole.
std::wstring OneLine(const std::wstring& text);

// "0 bytes", "999 bytes", "1.5 KB", "12.3 MB", "4.0 GB" (units of 1024).
std::wstring FormatBytes(std::uint64_t bytes);

// "1,234,567", as the messages group their figures.
std::wstring FormatCount(std::uint64_t count);

// The progress line: "Checking: 1,234 files, 56.7 MB, 12.3 MB/s" or, with totals,
// "Copying: 120 of 500 files, 1.2 GB of 3.4 GB, 45.0 MB/s". The rate is left out
// until a tenth of a second has passed.
std::wstring FormatProgress(const wchar_t* phase, std::uint64_t files, std::uint64_t bytes, std::uint64_t totalFiles,
                            std::uint64_t totalBytes, double elapsedSeconds);

// `wide` as UTF-8; a lone surrogate (a name only another system could make)
// becomes U+FFFD.
std::string ToUtf8(const std::wstring& wide);
