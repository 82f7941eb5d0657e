// The file order shared by the window and the batch decoder.
#include "load/file_order.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kestul {
namespace {

TEST(FileOrder, LetterCaseFoldedForEveryLetterUpperCaseFirstWhenEqual) {
  struct Case {
    std::string first;
    std::string second;
  };
  const Case cases[] = {
      {"/c/a.kss", "/c/B.kss"},
      {"/c/A.kss", "/c/a.kss"},  // equal but for case: upper case first
      {"/c/\xC3\xA4"
       "a.kss",
       "/c/\xC3\x84"
       "b.kss"},  // äa before Äb
      {"/c/\xC3\x84"
       "a.kss",
       "/c/\xC3\xA4"
       "a.kss"},                               // Äa before äa
      {"/c/\xCE\xB1.kss", "/c/\xCE\x92.kss"},  // Greek alpha before capital beta
      {"/c/x.kss", "/c/x.kss\xFF"},            // a byte that is no UTF-8 still sorts
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(ComesFirstInFileOrder(c.first, c.second)) << c.first << " " << c.second;
    EXPECT_FALSE(ComesFirstInFileOrder(c.second, c.first)) << c.first << " " << c.second;
  }
  EXPECT_FALSE(ComesFirstInFileOrder("/c/a.kss", "/c/a.kss"));
}

TEST(FileOrder, PathsAreMadeAbsoluteBeforeTheyAreSorted) {
  const std::string here = std::filesystem::current_path().lexically_normal().string();
  std::vector<std::string> paths = {"./b.kss", "a.kss", "sub/../c.kss"};
  SortInFileOrder(paths);
  const std::string folder = here.back() == '/' ? here : here + "/";
  EXPECT_EQ(paths,
            (std::vector<std::string>{folder + "a.kss", folder + "b.kss", folder + "c.kss"}));
}

}  // namespace
}  // namespace kestul
