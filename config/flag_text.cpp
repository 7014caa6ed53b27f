#include <algorithm>
#include <cstdint>
#include <string_view>

#include "config/area_table.h"

namespace qrax {

namespace {

struct FlagLetter {
  char letter;
  uint32_t bits;
};

// Tried in this order for every token; '9' after 'B' because both touch bit 6.
constexpr FlagLetter kFlagLetters[] = {
    {'H', flag::H},       {'T', flag::T}, {'E', flag::E},        {'Z', flag::Z}, {'W', flag::W},
    {'P', flag::P},       {'D', flag::D}, {'A', flag::A},        {'C', flag::C}, {'B', flag::B},
    {'9', flag::LongBox}, {'X', flag::X}, {'S', flag::S},        {'U', flag::U}, {'I', flag::I},
    {'K', flag::K},       {'G', flag::G}, {'@', flag::ReadOnly}, {'Y', flag::Y},
};

bool holdsPair(std::string_view token, char sign, char letter) {
  const char pair[2] = {sign, letter};
  return token.find(std::string_view(pair, 2)) != std::string_view::npos;
}

void applyToken(std::string_view token, FlagSet& set) {
  for (const FlagLetter& f : kFlagLetters) {
    if (holdsPair(token, '+', f.letter)) {
      set |= f.bits;
    } else if (holdsPair(token, '-', f.letter)) {
      set &= ~f.bits;
    }
  }
}

}  // namespace

void applyFlagText(const std::string& text, FlagSet& set, const FtnAddress* node,
                   const FtnAddress& base) {
  std::string_view rest = text;
  while (true) {
    std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return;
    rest.remove_prefix(start);
    std::size_t end = std::min(rest.find_first_of(" ["), rest.size());
    std::string_view token = rest.substr(0, end);
    bool applies = true;
    if (end < rest.size() && rest[end] == '[') {
      std::size_t close = rest.find(']', end + 1);
      // An unclosed qualifier list leaves the rest of the text unreadable.
      if (close == std::string_view::npos) return;
      if (node) applies = matchAddressList(rest.substr(end + 1, close - end - 1), *node, base) != 0;
      rest.remove_prefix(close + 1);
    } else {
      rest.remove_prefix(end);
    }
    if (applies) applyToken(token, set);
  }
}

}  // namespace qrax
