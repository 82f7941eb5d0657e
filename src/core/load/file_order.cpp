// File order: absolute paths, compared by their characters with letter case folded.
#include "load/file_order.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kestul {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The character at `i` of UTF-8 text, and the index after it.
char32_t NextCharacter(const std::string& text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  int more = 0;
  char32_t value = 0;
  if ((lead & 0xE0) == 0xC0) {
    more = 1;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    more = 3;
    value = lead & 0x07;
  } else {
    return kReplacement;
  }
  std::size_t j = i;
  for (int k = 0; k < more; ++k, ++j) {
    if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) {
      return kReplacement;
    }
    value = (value << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
  }
  i = j;
  return value;
}

// Case mapping for every letter, whatever locale the program runs in.
locale_t Utf8Locale() {
  static const locale_t locale = [] {
    locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return made != static_cast<locale_t>(nullptr)
               ? made
               : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return locale;
}

char32_t Folded(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), Utf8Locale()));
}

// Negative, zero or positive as `a` comes before, with or after `b`, characters folded or not.
int CompareText(const std::string& a, const std::string& b, bool fold) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t x = NextCharacter(a, i);
    char32_t y = NextCharacter(b, j);
    if (fold) {
      x = Folded(x);
      y = Folded(y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  return absolute.lexically_normal().string();
}

bool ComesFirstInFileOrder(const std::string& a, const std::string& b) {
  const int folded = CompareText(a, b, true);
  if (folded != 0) return folded < 0;
  const int exact = CompareText(a, b, false);
  if (exact != 0) return exact < 0;
  return a < b;
}

void SortInFileOrder(std::vector<std::string>& paths) {
  for (std::string& path : paths) path = AbsolutePath(path);
  std::stable_sort(paths.begin(), paths.end(), ComesFirstInFileOrder);
}

}  // namespace kestul
