#include <algorithm>
#include <cstdint>
#include <iterator>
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

// The token is read once for the signed letters it holds; they are then applied in the order of
// the table, '+' before '-' for one letter.
void applyToken(std::string_view token, FlagSet& set) {
  constexpr std::size_t kLetters = std::size(kFlagLetters);
  uint32_t plus = 0, minus = 0;  // bit i: the table's letter i seen with that sign
  for (std::size_t i = 0; i + 1 < token.size(); ++i) {
    const char sign = token[i];
    if (sign != '+' && sign != '-') continue;
    for (std::size_t k = 0; k < kLetters; ++k) {
      if (kFlagLetters[k].letter == token[i + 1]) {
        (sign == '+' ? plus : minus) |= 1u << k;
        break;
      }
    }
  }
  if ((plus | minus) == 0) return;
  for (std::size_t k = 0; k < kLetters; ++k) {
    if (plus & (1u << k)) {
      set |= kFlagLetters[k].bits;
    } else if (minus & (1u << k)) {
      set &= ~kFlagLetters[k].bits;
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
