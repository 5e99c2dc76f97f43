// The pairs of a batch file for "move --from": one "folder<TAB>new place" pair a
// line, UTF-8 (a byte-order mark allowed), blank lines and lines starting with
// '#' skipped. A file with any line that is not such a pair is refused whole, so
// that a typing slip never moves half a list.
#pragma once

#include <string>
#include <vector>

struct BatchPair {
    int line = 0;  // from 1
    std::wstring source;
    std::wstring target;
};

struct BatchFile {
    bool ok = false;
    std::vector<BatchPair> pairs;
    std::wstring error;  // when not ok: the line and what is wrong with it
};

BatchFile ParseBatchFile(const std::string& bytes);
