#include <gtest/gtest.h>

#include <optional>

#include "config/area_table.h"

namespace qrax {
namespace {

// Bit values of the flag letters as the table file defines them.
TEST(ApplyFlagText, EveryLetterSetsAndClearsItsBits) {
  struct Case {
    const char* letter;
    FlagSet bits;
  };
  const Case cases[] = {
      {"H", 1u << 0},
      {"T", 1u << 1},
      {"D", 1u << 3},
      {"A", 1u << 4},
      {"B", 1u << 6},
      {"C", 1u << 7},
      {"S", 1u << 8},
      {"W", 1u << 9},
      {"U", 1u << 10},
      {"I", 1u << 11},
      {"X", 1u << 12},
      {"P", 1u << 14},
      {"E", 1u << 15},
      {"K", 1u << 16},
      {"G", 1u << 17},
      {"@", 1u << 18},
      {"Y", 1u << 19},
      {"Z", 1u << 20},
      {"9", (1u << 6) | (1u << 21)},
  };
  const FtnAddress base{1, 100, 0, 0};
  for (const Case& c : cases) {
    FlagSet set = 0;
    applyFlagText(std::string("+") + c.letter, set, nullptr, base);
    EXPECT_EQ(set, c.bits) << c.letter;
    set = 0xFFFFFFFFu;
    applyFlagText(std::string("-") + c.letter, set, nullptr, base);
    EXPECT_EQ(set, ~c.bits) << c.letter;
  }
  FlagSet set = 0;
  applyFlagText("+T +D +C +S", set, nullptr, base);
  EXPECT_EQ(set, 394u);
  EXPECT_EQ(flag::kDefault, 394u);
}

TEST(ApplyFlagText, TokensQualifiersAndPrecedence) {
  const FtnAddress node5{1, 100, 5, 0};
  const FtnAddress node6{1, 100, 6, 0};
  const FtnAddress node13{1, 100, 13, 0};
  const FtnAddress base{1, 100, 0, 0};
  struct Case {
    const char* text;
    std::optional<FtnAddress> node;
    FlagSet start;
    FlagSet expected;
  };
  const Case cases[] = {
      {"+B[1:100/5] -H", node5, flag::H, flag::B},
      {"+B[1:100/5] -H", node6, flag::H, 0},
      {"+B[1:100/5] -H", std::nullopt, flag::H, flag::B},
      // An unclosed qualifier list stops the evaluation.
      {"+B[1:100/5 -H", node5, flag::H, flag::H},
      {"-H +B[1:100/5 +K", node5, flag::H, 0},
      {"+B[1:100/5]+H", node6, 0, flag::H},
      {"+B[5]", node5, 0, flag::B},
      {"+B[1:100/* !1:100/13]", node13, 0, 0},
      {"+B[1:100/* !1:100/13]", node6, 0, flag::B},
      {"+B[2:100/5 1:100/5]", node5, 0, flag::B},
      {"+H+K", std::nullopt, 0, flag::H | flag::K},
      {"+H-H", std::nullopt, 0, flag::H},
      {"-H+H", std::nullopt, 0, flag::H},
      {"-HK", std::nullopt, flag::H | flag::K, flag::K},
      // Within a token the letters take effect in a fixed order: 'B' before '9' (one bit).
      {"+9-B", std::nullopt, 0, flag::LongBox},
      {"-9+B", std::nullopt, 0, 0},
      {"+h +k", std::nullopt, 0, 0},
      {"-h", std::nullopt, flag::H, flag::H},
      {"H K", std::nullopt, 0, 0},
      {"+B -9", std::nullopt, 0, 0},
      {"+9 -B", std::nullopt, 0, flag::LongBox & ~flag::B},
      {"+9-B", std::nullopt, 0, flag::LongBox},
      {"-B+9", std::nullopt, 0, flag::LongBox},
      {"+B-9", std::nullopt, 0, 0},
      {"   ", std::nullopt, flag::T, flag::T},
      {"", std::nullopt, flag::T, flag::T},
      {"[1:100/5] +H", node6, 0, flag::H},
  };
  for (const Case& c : cases) {
    FlagSet set = c.start;
    applyFlagText(c.text, set, c.node ? &*c.node : nullptr, base);
    EXPECT_EQ(set, c.expected) << '"' << c.text << "\" for "
                               << (c.node ? formatAddress(*c.node) : "no node");
  }
}

TEST(ApplyFlagText, NodeFlagsThenAreaFlags) {
  // The area's text is applied after the node's, so it decides where both speak.
  const FtnAddress node{2, 5020, 7, 0};
  FlagSet set = flag::kDefault;
  applyFlagText("+H +B", set, &node, node);
  applyFlagText("-H +K[2:5020/7]", set, &node, FtnAddress{2, 5020, 0, 0});
  EXPECT_EQ(set, flag::kDefault | flag::B | flag::K);
}

// A flag text is read once and applied for many nodes and against several bases (a node's flags
// are applied against the main address in one stage and the area's address in another): the
// qualifier lists are read against the base of each application, and every answer is the
// text's.
TEST(FlagRules, ReadOnceAppliesAsTheTextForEveryNodeAndBase) {
  const FtnAddress main{2, 5020, 1, 0};
  const FtnAddress area{1, 100, 0, 0};
  const FtnAddress node5{1, 100, 5, 0};
  const FtnAddress node5Main{2, 5020, 5, 0};
  struct Case {
    const char* text;
    std::optional<FtnAddress> node;
    FtnAddress base;
    FlagSet start;
    FlagSet expected;
  };
  const Case cases[] = {
      {"+B[5] -H", node5, area, flag::H, flag::B},
      {"+B[5] -H", node5, main, flag::H, 0},
      {"+B[5] -H", node5Main, main, flag::H, flag::B},
      {"+K[100/*]", node5, area, 0, flag::K},
      {"+K[100/*]", node5, main, 0, 0},
      {"+B[* !5]", node5, area, 0, 0},
      {"+B[* !5]", FtnAddress{1, 100, 6, 0}, area, 0, flag::B},
      {"+B[5]", std::nullopt, main, 0, flag::B},
      {"-H +B[5 +K", node5, area, flag::H | flag::K, flag::K},
      {"+9-B +H[]", node5, area, 0, flag::LongBox},
      {"[5] x +T", node5, main, 0, flag::T},
      {"", node5, area, flag::kDefault, flag::kDefault},
  };
  for (const Case& c : cases) {
    const FtnAddress* node = c.node ? &*c.node : nullptr;
    const FlagRules rules(c.text);
    EXPECT_EQ(rules.applied(c.start, node, c.base), c.expected)
        << '"' << c.text << "\" against " << formatAddress(c.base);
    FlagSet fromText = c.start;
    applyFlagText(c.text, fromText, node, c.base);
    EXPECT_EQ(fromText, c.expected) << '"' << c.text << "\" as text";
  }
}

}  // namespace
}  // namespace qrax
