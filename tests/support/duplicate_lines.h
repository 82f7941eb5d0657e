// The SatNOGS reader's duplicate rule written plainly over a list of lines, the reference that
// the tests hold the streaming reader to.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace kestul::testsupport {

// Lines 0..U in, the list without line 0 and with each run of equal adjacent lines cut to its
// first, as entries 1..A (index 0 of the result is unused and empty). Nothing when U < 1.
// The entries view the same texts as `lines`; the list is compacted in place.
std::optional<std::vector<std::string_view>> RemoveAdjacentDuplicates(
    std::vector<std::string_view> lines);

}  // namespace kestul::testsupport
