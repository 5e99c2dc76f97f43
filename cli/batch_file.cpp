/*
 * Splits a batch file's bytes into numbered folder/new-place pairs, or refuses the whole file at
 * its first bad line. ParseBatchFile skips a UTF-8 byte-order mark and walks the lines. It trims
 * each kept line, splits it at its single TAB and widens both halves from UTF-8 with Widen.
 * Refused builds the failed result, with the line number in its message. Lines are counted whether
 * they are kept or skipped, so a reported number is the line as an editor shows it.
 */
#include "cli/batch_file.h"

#include <windows.h>

namespace {

// Spaces around a field are the file's layout, not part of a path: Windows
// drops trailing spaces from a path's names anyway.
std::string Trimmed(const std::string& text) {
    // Only spaces are trimmed: "  a b  " gives "a b", and a field of spaces alone gives an empty
    // string.
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// False when `utf8` is not valid UTF-8.
bool Widen(const std::string& utf8, std::wstring& wide) {
    wide.clear();
    if (utf8.empty()) return true;
    // MultiByteToWideChar takes an int length, so longer input is refused before the cast.
    if (utf8.size() > 0x7FFFFFFF) return false;
    const int size = static_cast<int>(utf8.size());
    // The first call only measures. The second fills, and it must report the same count of units.
    const int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (units <= 0) return false;
    wide.resize(static_cast<std::size_t>(units));
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), units) == units;
}

BatchFile Refused(int line, const std::wstring& what) {
    BatchFile file;
    file.error = L"Line " + std::to_wstring(line) + L": " + what;
    return file;
}

}  // namespace

BatchFile ParseBatchFile(const std::string& bytes) {
    BatchFile file;
    std::size_t at = 0;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;
    if (bytes.find('\0') != std::string::npos) {
        return Refused(1, L"the file holds NUL bytes: it is not UTF-8 text (UTF-16 perhaps).");
    }
    int line = 0;
    while (at < bytes.size()) {
        ++line;
        std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string text = bytes.substr(at, end - at);
        // After a final newline, at lies past the end, so a trailing newline adds no empty last
        // line.
        at = end + 1;
        if (!text.empty() && text.back() == '\r') text.pop_back();

        const std::string trimmed = Trimmed(text);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        // The TAB is looked for in the untrimmed text, since Trimmed strips spaces only.
        const std::size_t tab = text.find('\t');
        if (tab == std::string::npos) {
            return Refused(line, L"no TAB between the folder and its new place.");
        }
        if (text.find('\t', tab + 1) != std::string::npos) {
            return Refused(line, L"more than one TAB: a line holds one folder and one new place.");
        }
        BatchPair pair;
        pair.line = line;
        if (!Widen(Trimmed(text.substr(0, tab)), pair.source) || !Widen(Trimmed(text.substr(tab + 1)), pair.target)) {
            return Refused(line, L"the text is not UTF-8.");
        }
        if (pair.source.empty() || pair.target.empty()) {
            return Refused(line, L"the folder or its new place is empty.");
        }
        file.pairs.push_back(std::move(pair));
    }
    if (file.pairs.empty()) return Refused(line == 0 ? 1 : line, L"the file names no folder to move.");
    file.ok = true;
    return file;
}
