#include "config/flag_text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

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

struct Letters {
  uint32_t plus = 0, minus = 0;  // bit i: the table's letter i seen with that sign
};

// The token is read once for the signed letters it holds; they are then applied in the order of
// the table, '+' before '-' for one letter.
Letters readLetters(std::string_view token) {
  Letters l;
  for (std::size_t i = 0; i + 1 < token.size(); ++i) {
    const char sign = token[i];
    if (sign != '+' && sign != '-') continue;
    for (std::size_t k = 0; k < std::size(kFlagLetters); ++k) {
      if (kFlagLetters[k].letter == token[i + 1]) {
        (sign == '+' ? l.plus : l.minus) |= 1u << k;
        break;
      }
    }
  }
  return l;
}

void applyLetters(uint32_t plus, uint32_t minus, FlagSet& set) {
  if ((plus | minus) == 0) return;
  for (std::size_t k = 0; k < std::size(kFlagLetters); ++k) {
    if (plus & (1u << k)) {
      set |= kFlagLetters[k].bits;
    } else if (minus & (1u << k)) {
      set &= ~kFlagLetters[k].bits;
    }
  }
}

// Calls each(token, qualifier) for the tokens of the text in order; qualifier: the text between
// the brackets that follow the token, or nothing when none follow.
template <class Each>
void forEachToken(std::string_view rest, Each each) {
  while (true) {
    std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return;
    rest.remove_prefix(start);
    std::size_t end = std::min(rest.find_first_of(" ["), rest.size());
    std::string_view token = rest.substr(0, end);
    std::optional<std::string_view> qualifier;
    if (end < rest.size() && rest[end] == '[') {
      std::size_t close = rest.find(']', end + 1);
      // An unclosed qualifier list leaves the rest of the text unreadable.
      if (close == std::string_view::npos) return;
      qualifier = rest.substr(end + 1, close - end - 1);
      rest.remove_prefix(close + 1);
    } else {
      rest.remove_prefix(end);
    }
    each(token, qualifier);
  }
}

}  // namespace

void applyFlagText(const std::string& text, FlagSet& set, const FtnAddress* node,
                   const FtnAddress& base) {
  forEachToken(text, [&](std::string_view token, std::optional<std::string_view> qualifier) {
    if (qualifier && node && matchAddressList(*qualifier, *node, base) == 0) return;
    const Letters l = readLetters(token);
    applyLetters(l.plus, l.minus, set);
  });
}

FlagRules::FlagRules(std::string_view text) {
  forEachToken(text, [&](std::string_view token, std::optional<std::string_view> qualifier) {
    const Letters l = readLetters(token);
    if ((l.plus | l.minus) == 0) return;
    Rule& rule = rules_.emplace_back();
    rule.plus = l.plus;
    rule.minus = l.minus;
    rule.qualified = qualifier.has_value();
    if (qualifier) rule.only = AddressList(*qualifier);
  });
}

void FlagRules::apply(FlagSet& set, const FtnAddress* node, const FtnAddress& base) const {
  for (const Rule& rule : rules_) {
    if (rule.qualified && node && !rule.only.holds(*node, base)) continue;
    applyLetters(rule.plus, rule.minus, set);
  }
}

}  // namespace qrax
