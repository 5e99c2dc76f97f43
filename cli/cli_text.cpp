/*
 * Console text helpers: flattening multi-line messages, sizes and counts in words, the progress
 * line, and UTF-16 to UTF-8 for output. FormatProgress is built from FormatCount and FormatBytes.
 * FormatCount hands the work to the messages' GroupedNumber, so the console and the messages group
 * figures alike.
 */
#include "cli/cli_text.h"

#include <windows.h>

#include <cwchar>

#include "engine/relocation_messages.h"

std::wstring OneLine(const std::wstring& text) {
    std::wstring line;
    line.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const wchar_t c = text[at];
        // A run of white space without a line break is copied as it is, so a double space inside a
        // paragraph stays. A run holding a break becomes one space, or nothing at the very start
        // or end. Example: "A\r\n\r\n  B\n" gives "A B".
        if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\n') {
            std::size_t end = at;
            bool breaks = false;
            while (end < text.size() &&
                   (text[end] == L' ' || text[end] == L'\t' || text[end] == L'\r' || text[end] == L'\n')) {
                breaks = breaks || text[end] == L'\r' || text[end] == L'\n';
                ++end;
            }
            if (!breaks) {
                line.append(text, at, end - at);
            } else if (!line.empty() && end < text.size()) {
                line += L' ';
            }
            at = end;
        } else {
            line += c;
            ++at;
        }
    }
    return line;
}

std::wstring FormatCount(std::uint64_t count) { return GroupedNumber(count); }

std::wstring FormatBytes(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_wstring(bytes) + L" bytes";
    static const wchar_t* const units[] = {L"KB", L"MB", L"GB", L"TB", L"PB", L"EB"};
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // Each pass divides by 1024: 1536 gives "1.5 KB", and 5,242,880 gives 5120 KB, then "5.0 MB".
    // The cap at index 5 keeps unit inside the table.
    while (value >= 1024.0 && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    wchar_t text[32];
    std::swprintf(text, sizeof text / sizeof text[0], L"%.1f %ls", value, units[unit]);
    return text;
}

std::wstring FormatProgress(const wchar_t* phase, std::uint64_t files, std::uint64_t bytes, std::uint64_t totalFiles,
                            std::uint64_t totalBytes, double elapsedSeconds) {
    std::wstring text = phase;
    text += L": ";
    text += FormatCount(files);
    if (totalFiles != 0) text += L" of " + FormatCount(totalFiles);
    // The singular is used only for exactly one file with no total, so "1 of 5 files" stays
    // plural.
    text += files == 1 && totalFiles == 0 ? L" file, " : L" files, ";
    text += FormatBytes(bytes);
    if (totalBytes != 0) text += L" of " + FormatBytes(totalBytes);
    // The rate is bytes divided by elapsed seconds. Below 0.1 s it is left out rather than
    // computed from a tiny divisor.
    if (elapsedSeconds >= 0.1) {
        text += L", " + FormatBytes(static_cast<std::uint64_t>(static_cast<double>(bytes) / elapsedSeconds)) + L"/s";
    }
    return text;
}

std::string ToUtf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int units = static_cast<int>(wide.size());
    // The first call measures the UTF-8 size and the second fills the string. A failed measure
    // gives an empty string.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, utf8.data(), size, nullptr, nullptr);
    return utf8;
}
