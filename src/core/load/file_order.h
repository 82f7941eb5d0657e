// The order in which the files of a selection are read, the same in the window and in the
// batch decoder: by their absolute paths, letter case not counting (for every letter, not
// only ASCII); paths equal but for letter case by their characters' codes, so upper case
// comes first.
#pragma once

#include <string>
#include <vector>

namespace kestul {

// `path` made absolute and without "." and ".." steps; unchanged when that cannot be done.
std::string AbsolutePath(const std::string& path);

// Whether the path `a` is read before `b`. The paths are compared as they stand, as UTF-8
// text (a byte that is no UTF-8 counts as U+FFFD), then by their bytes.
bool ComesFirstInFileOrder(const std::string& a, const std::string& b);

// Makes every path absolute and sorts them into file order.
void SortInFileOrder(std::vector<std::string>& paths);

}  // namespace kestul
