/*
 * Checks how addresses of the form zone:net/node.point are read from text, written back and
 * matched against lists. Two small helpers turn a parsed or built address into its full text, and
 * much of the checking compares those strings. The tables follow one path: a single word is parsed
 * against a base address that fills in parts left out, addresses are written in several forms, and
 * whole lists are then normalised, tabulated or matched. A part of -1 acts as the wildcard,
 * written "*" in the input but printed as a plain number.
 */
#include "ftn/address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrax {
namespace {

// Compared as text: exact, and readable when a case fails.
std::string text(const FtnAddress& a) {
  return formatAddress(a);
}

// Parts a text leaves out on its left are taken from here: "100/7" becomes 2:100/7.0 and ".3"
// becomes 2:5020/100.3.
constexpr FtnAddress kBase{2, 5020, 100, 0};

struct ParseCase {
  std::string text;
  bool parsed;
  FtnAddress want;  // checked only when parsed
};

// The address as text, or "none".
std::string parsedText(std::string_view input, const FtnAddress& base = kBase) {
  // A refused text and a wrong address both end up as a string, so one comparison covers either
  // failure.
  const std::optional<FtnAddress> a = parseAddress(input, base);
  return a ? text(*a) : "none";
}

TEST(ParseAddress, ReadsEveryTextForm) {
  // Numbers keep only their low sixteen bits, so 65537 reads as 1. The thirty ones make a text of
  // 36 characters, still within the length that is read, and their low sixteen bits are 29127.
  const ParseCase cases[] = {
      {"1:100/1", true, {1, 100, 1, 0}},
      {"1:100/1.2", true, {1, 100, 1, 2}},
      {"1:100/1@fidonet", true, {1, 100, 1, 0}},
      {"1:100/1.5@fidonet.org", true, {1, 100, 1, 5}},
      {"   1:100/1", true, {1, 100, 1, 0}},
      {"100/7", true, {2, 100, 7, 0}},
      {"100/7.3", true, {2, 100, 7, 3}},
      {"7", true, {2, 5020, 7, 0}},
      {"7.3", true, {2, 5020, 7, 3}},
      {".3", true, {2, 5020, 100, 3}},
      {"/5", true, {2, 5020, 5, 0}},
      {"/5.2", true, {2, 5020, 5, 2}},
      {"/*", true, {2, 5020, -1, -1}},
      {"*", true, {2, 5020, -1, 0}},
      {"100/*", true, {2, 100, -1, -1}},
      {"1:100/*", true, {1, 100, -1, -1}},
      {"1:*/*", true, {1, -1, -1, -1}},
      {"*:*/*.*", true, {-1, -1, -1, -1}},
      {"1:100/*.0", true, {1, 100, -1, 0}},
      {"1:100/5.*", true, {1, 100, 5, -1}},
      {"1:100/-10", true, {1, 100, -10, -1}},  // "-1" after the slash means every point
      {"1.2.3", true, {2, 5020, 1, 2}},
      {"1:100", true, {1, 100, 0, 0}},
      {"1:100.5", true, {1, 100, 0, 0}},  // reading stops where the '/' is missing
      {"1:100/32767.32767", true, {1, 100, 32767, 32767}},
      {"-32768:100/1", true, {-32768, 100, 1, 0}},
      {"1:100/65537", true, {1, 100, 1, 0}},
      {"1:100/" + std::string(30, '1'), true, {1, 100, 29127, 0}},
      {"", false, {}},
      {"    ", false, {}},
      {"@fidonet", false, {}},
      {"fido", false, {}},
      {"1:100/1x", false, {}},
      {"1:100 /1", false, {}},
      {"+5", false, {}},
      {"1,2", false, {}},
  };
  for (const ParseCase& c : cases) {
    // For a refused text the wanted string is "none", so the empty address in that row is never
    // looked at.
    EXPECT_EQ(parsedText(c.text), c.parsed ? text(c.want) : "none") << c.text;
  }
}

TEST(ParseAddress, UsesOnlyThe39CharactersAfterLeadingBlanks) {
  // 39 usable characters: a valid address padded with zeros in its point.
  std::string valid = "1:100/1." + std::string(31, '0');
  // "1:100/1." is 8 characters and the zeros add 31, which puts the limit exactly at the end of a
  // valid address.
  ASSERT_EQ(valid.size(), 39u);
  // An x inside the text would make it invalid, so success shows that the thousand after the 39th
  // character are ignored.
  EXPECT_EQ(parsedText(valid + std::string(1000, 'x')), "1:100/1.0");

  // Here the bad character is the 39th itself, the last one still read, and it must spoil the
  // address.
  std::string badAt39 = valid.substr(0, 38) + "x";
  EXPECT_EQ(parsedText(badAt39 + std::string(1000, '0')), "none");

  // Blanks in front are skipped before counting starts; otherwise they would use up all 39
  // characters.
  EXPECT_EQ(parsedText(std::string(1000, ' ') + "1:100/1"), "1:100/1.0");

  EXPECT_EQ(parsedText(std::string(1000, 'z')), "none");
  // For these two only acceptance is checked, not which address results.
  EXPECT_NE(parsedText(std::string(1000, '*')), "none");
  EXPECT_NE(parsedText(std::string(1000, '/')), "none");
}

TEST(IsAddressText, AcceptsOnlyPlainAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"1:100/1", true},   {"1:100/1.2@fidonet", true},
      {"  100/1", true},   {"5", true},
      {".5", true},        {"", false},
      {"   ", false},      {"@fidonet", false},
      {"1:100", false},    {"1:100/*", false},
      {"1:100/-1", false}, {"abc", false},
  };
  // The binding called text hides the helper of that name inside this loop.
  for (const auto& [text, want] : cases) EXPECT_EQ(isAddressText(text), want) << text;
}

// The full form always writes the point, even when it is 0, and the three-part form always drops
// it. A wildcard is written as -1, never as "*".
TEST(FormatAddress, FullAndThreePartForms) {
  EXPECT_EQ(formatAddress({1, 100, 1, 0}), "1:100/1.0");
  EXPECT_EQ(formatAddress({-1, -1, -1, -1}), "-1:-1/-1.-1");
  EXPECT_EQ(formatAddress({32767, -32768, 0, 5}), "32767:-32768/0.5");
  EXPECT_EQ(formatAddress3({2, 5020, 1, 7}), "2:5020/1");
}

// The bytes of each fixed form, as the printf formats the messages used wrote them.
TEST(FormatAddress, EachFormByteForByte) {
  struct Case {
    FtnAddress a;
    const char* full;
    const char* three;
    // Leaves the point out only when it is 0. A point of -1 is still written, so four wildcards
    // give "-1:-1/-1.-1".
    const char* shortForm;
  };
  const Case cases[] = {
      {{2, 5020, 1, 0}, "2:5020/1.0", "2:5020/1", "2:5020/1"},
      {{2, 5020, 1, 7}, "2:5020/1.7", "2:5020/1", "2:5020/1.7"},
      {{0, 0, 0, 0}, "0:0/0.0", "0:0/0", "0:0/0"},
      {{-1, -1, -1, -1}, "-1:-1/-1.-1", "-1:-1/-1", "-1:-1/-1.-1"},
      {{1, 100, -1, 0}, "1:100/-1.0", "1:100/-1", "1:100/-1"},
      {{-32768, -32768, -32768, -32768},
       "-32768:-32768/-32768.-32768",
       "-32768:-32768/-32768",
       "-32768:-32768/-32768.-32768"},
      {{32767, 32767, 32767, 32767},
       "32767:32767/32767.32767",
       "32767:32767/32767",
       "32767:32767/32767.32767"},
      {{3, -10, 0, 5}, "3:-10/0.5", "3:-10/0", "3:-10/0.5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatAddress(c.a), c.full);
    EXPECT_EQ(formatAddress3(c.a), c.three) << c.full;
    EXPECT_EQ(formatAddressShort(c.a), c.shortForm) << c.full;
    // Appending keeps what the text held before.
    std::string out = "SeenBy ";
    // The text already in the string makes an append that overwrites or clears it show up as a
    // mismatch.
    appendAddressShort(out, c.a);
    EXPECT_EQ(out, std::string("SeenBy ") + c.shortForm);
  }
}

// Zone and net are dropped when both equal the base's, and the zone alone when only it does. A
// point of 0 is normally dropped as well. The exception is a node whose text starts with "-1"
// after a slash, because reading that back would mean every point: 3:10/-10 is therefore written
// "3:10/-10.0". Without a slash the short "-1" is enough.
TEST(FormatAddressRelative, ShortestFormForTheBase) {
  const FtnAddress base{1, 100, 0, 0};
  const std::pair<FtnAddress, const char*> cases[] = {
      {{1, 100, 1, 0}, "1"},           {{1, 100, 1, 1}, "1.1"},
      {{1, 100, 0, 0}, "0"},           {{1, 100, -1, 0}, "-1"},
      {{1, 100, 5, -1}, "5.-1"},       {{1, 200, 1, 0}, "200/1"},
      {{1, 200, 1, 5}, "200/1.5"},     {{1, 200, -1, -1}, "200/-1.-1"},
      {{1, 200, -1, 0}, "200/-1.0"},   {{1, -1, 5, 0}, "-1/5"},
      {{3, 10, 4, 0}, "3:10/4"},       {{3, 10, 4, 2}, "3:10/4.2"},
      {{3, 10, -10, 0}, "3:10/-10.0"}, {{-1, 100, 1, 0}, "-1:100/1"},
  };
  for (const auto& [a, want] : cases) EXPECT_EQ(formatAddressRelative(a, base), want) << text(a);
}

// Writing and reading must be inverses for each combination tried: 4 bases, 4 zones, 4 nets, 8
// nodes and 4 points, 2048 in all. Changing either direction alone is likely to break this.
TEST(FormatAddressRelative, EveryFormReadsBackAsTheAddress) {
  const FtnAddress bases[] = {{1, 100, 0, 0}, {2, 5020, 1, 0}, {1, 100, 1, 5}, {-1, -1, -1, -1}};
  const int16_t zones[] = {0, 1, 2, -1};
  const int16_t nets[] = {100, 200, 5020, -1};
  // The nodes -1, -10 and -12 all begin with "-1", the text that means every point after a slash;
  // the last two values are the ends of the sixteen-bit range.
  const int16_t nodes[] = {0, 1, 5, -1, -10, -12, 32767, -32768};
  const int16_t points[] = {0, 3, -1, 32767};
  for (const FtnAddress& base : bases)
    for (int16_t zone : zones)
      for (int16_t net : nets)
        for (int16_t node : nodes)
          for (int16_t point : points) {
            const FtnAddress a{zone, net, node, point};
            std::string form = formatAddressRelative(a, base);
            EXPECT_EQ(parsedText(form, base), text(a)) << "form " << form << " base " << text(base);
            // The full form names all four parts, so it must read the same whatever the base is.
            EXPECT_EQ(parsedText(text(a), base), text(a));
          }
}

// Each address in the result has a blank in front of it, so an empty result is the empty string.
// The order is by number and not by text, with 9 before 10 and -1 before everything else in these
// lists. Duplicates are found after parsing: "1:100/5", "5", "/5" and "5.0" all become one " 5".
// Words that are no address are dropped, and so is 0:1/1.
TEST(NormaliseAddressList, SortsDeduplicatesAndWritesRelativeForms) {
  const FtnAddress base{1, 100, 0, 0};
  const std::pair<std::string, std::string> cases[] = {
      {"1:100/1", " 1"},
      {"3:10/4 1:200/1 1:100/1.1", " 1.1 200/1 3:10/4"},
      {"1 1 1", " 1"},
      {"", ""},
      {"     ", ""},
      {"  5    3 ", " 3 5"},
      {"1:100/10 1:100/9 1:100/10.1 1:100/10.0", " 9 10 10.1"},
      {"1:100/5 5 /5 1:100/5.0@fidonet 5.0", " 5"},
      {"abc 5 x:y 1:100/1z", " 5"},
      {"0:1/1 5", " 5"},
      {"1:100/5 -1:100/5", " -1:100/5 5"},
      {"2:5020/1 1:-1/* 1:100/*", " -1/-1.-1 -1.-1 2:5020/1"},
      {"1:200/*.0", " 200/-1.0"},
  };
  for (const auto& [list, want] : cases) EXPECT_EQ(normaliseAddressList(list, base), want) << list;
}

TEST(NormaliseAddressList, Uses499CharactersAfterLeadingBlanksAndNoCutWord) {
  const FtnAddress base{1, 100, 0, 0};
  std::string ones;
  // 249 pairs of "1 " fill 498 characters, so exactly one character of what each case appends is
  // still read.
  for (int i = 0; i < 249; ++i) ones += "1 ";
  ASSERT_EQ(ones.size(), 498u);
  struct Case {
    std::string list;  // after the 498 characters of ones
    const char* want;
  };
  const Case cases[] = {
      {"3:10/4", " 1"},  // only "3" lies within the 499: no node 3
      {"3", " 1 3"},     // the word ends at the cut
      {"3 ", " 1 3"},   {"3 7", " 1 3"}, {" 7", " 1"}, {"  ", " 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normaliseAddressList(ones + c.list, base), c.want) << c.list;
    // The thousand blanks in front must not move the cut.
    EXPECT_EQ(normaliseAddressList(std::string(1000, ' ') + ones + c.list, base), c.want) << c.list;
  }
  // "... 1098 1099" cut inside the last address must not link node 10.
  std::string cutInside = "x";  // no address; moves the cut to after "10" of "1099"
  for (int node = 1000; node <= 1099; ++node) cutInside += " " + std::to_string(node);
  // The x is at index 0 and each number takes five characters with its blank, so 1099 has its
  // digits at 497 to 500. The 499 characters read end at index 498, just after "10".
  ASSERT_EQ(cutInside.substr(497, 3), "109");
  std::string result = normaliseAddressList(cutInside, base);
  EXPECT_EQ(result.substr(0, 6), " 1000 ");
  EXPECT_EQ(result.substr(result.size() - 5), " 1098");
  // One word longer than the limit is cut, so nothing of it counts.
  EXPECT_EQ(normaliseAddressList(std::string(600, '7'), base), "");

  std::string longList;
  // Ten words of 8 characters and 46 of 9 make 494, so only nodes 0 to 55 fit before the cut.
  for (int i = 0; i < 10000; ++i) longList += "1:100/" + std::to_string(i % 700) + " ";
  result = normaliseAddressList(longList, base);
  EXPECT_EQ(result.substr(0, 6), " 0 1 2");
  EXPECT_LT(result.size(), 640u);
}

TEST(ParseAddressWords, StopsWhenTheTableIsFull) {
  std::string list;
  // Each address is followed by a word that does not parse. Such words take no room in the table,
  // so entry 511 must hold node 512.
  for (int i = 1; i <= 600; ++i) list += "  1:100/" + std::to_string(i) + " bad";
  std::array<FtnAddress, 512> table{};
  ASSERT_EQ(parseAddressWords(list, kBase, table), 512u);
  EXPECT_EQ(text(table[0]), "1:100/1.0");
  EXPECT_EQ(text(table[511]), "1:100/512.0");

  std::array<FtnAddress, 4> small{};
  EXPECT_EQ(parseAddressWords("5 x 6", kBase, small), 2u);
  EXPECT_EQ(text(small[1]), "2:5020/6.0");
  // Entries past the returned count keep what they held before the call, so callers must go by the
  // count.
  EXPECT_EQ(text(small[2]), "0:0/0.0");
}

TEST(MatchAddressList, LastMatchingPieceDecides) {
  const FtnAddress base{1, 100, 0, 0};
  struct Case {
    const char* list;
    FtnAddress a;
    // 0 when nothing matches or the last match is negated, 1 when the deciding piece has a
    // wildcard, 2 when it names the address outright.
    int want;
  };
  const Case cases[] = {
      {"1:100/* !1:100/13", {1, 100, 13, 0}, 0},
      {"1:100/*", {1, 100, 7, 0}, 1},
      {"1:100/7", {1, 100, 7, 0}, 2},
      {"!1:100/13 1:100/*", {1, 100, 13, 0}, 1},
      {"1:100/7 1:100/*", {1, 100, 7, 0}, 1},
      {"1:100/* 1:100/7 2:5020/1", {1, 100, 7, 0}, 2},
      {"1:100/7 !1:100/* 1:200/7", {1, 100, 7, 0}, 0},
      {"", {1, 100, 7, 0}, 0},
      {"7", {1, 100, 7, 0}, 2},
      {"7", {1, 200, 7, 0}, 0},
      {"1:100/7", {1, 100, 7, 1}, 0},
      {"1:100/7", {1, 100, 7, -1}, 2},
      {"1:100/7", {-1, 100, 7, 0}, 2},
      {"1:100/7", {1, -1, 7, 0}, 0},
      {"1:100/7", {1, 100, -1, 0}, 0},
      {"1:100/7.*", {1, 100, 7, 3}, 1},
      {"*:*/*.*", {5, 5, 5, 5}, 1},
      {"  1:100/7    !1:100/7  ", {1, 100, 7, 0}, 0},
      {"! bad !junk 1:100/7", {1, 100, 7, 0}, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(matchAddressList(c.list, c.a, base), c.want) << c.list;
}

// A list is read once, before the base it is matched against is known (an area's address, or
// the main address for a node's flags): what the text leaves out must come from the base given
// at each match, and the answers must be those of the text.
TEST(AddressList, ReadOnceAnswersAsTheTextForEveryBase) {
  const FtnAddress main{2, 5020, 1, 0};
  // Differs from the other base in zone, net and node, so "5", ".3" and "100/7" each mean another
  // address under it.
  const FtnAddress other{1, 100, 7, 0};
  struct Case {
    const char* list;
    FtnAddress a;
    FtnAddress base;
    int want;
  };
  const Case cases[] = {
      {"5", {2, 5020, 5, 0}, main, 2},      {"5", {1, 100, 5, 0}, other, 2},
      {"5", {1, 100, 5, 0}, main, 0},       {".3", {2, 5020, 1, 3}, main, 2},
      {".3", {1, 100, 7, 3}, other, 2},     {".3", {1, 100, 7, 3}, main, 0},
      {"100/7", {1, 100, 7, 0}, other, 2},  {"100/7", {2, 100, 7, 0}, main, 2},
      {"100/7", {1, 100, 7, 0}, main, 0},   {"100/*", {1, 100, 9, 4}, other, 1},
      {"1:100/7", {1, 100, 7, 0}, main, 2}, {"*", {2, 5020, 9, 0}, main, 1},
      {"*", {1, 100, 9, 0}, main, 0},       {"5 !5", {2, 5020, 5, 0}, main, 0},
      {"!5 *", {2, 5020, 5, 0}, main, 1},   {"!x 5@fidonet", {2, 5020, 5, 0}, main, 2},
      {"", {2, 5020, 5, 0}, main, 0},
  };
  for (const Case& c : cases) {
    const AddressList list(c.list);
    EXPECT_EQ(list.match(c.a, c.base), c.want) << c.list << " for " << text(c.a);
    // Holding an address is the same as any nonzero match, exact or by wildcard.
    EXPECT_EQ(list.holds(c.a, c.base), c.want != 0) << c.list;
    EXPECT_EQ(matchAddressList(c.list, c.a, c.base), c.want) << c.list << " as text";
  }
}

TEST(AddressList, AddressesAreTheWordsParseAddressWordsReads) {
  const FtnAddress main{2, 5020, 1, 0};
  const FtnAddress other{1, 100, 7, 0};
  struct Case {
    const char* list;
    FtnAddress base;
    // The size of the table; "5 6 7" with room for 2 must stop after node 6.
    std::size_t room;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"5 .3 100/7 1:2/3", main, 8, {"2:5020/5.0", "2:5020/1.3", "2:100/7.0", "1:2/3.0"}},
      {"5 .3", other, 8, {"1:100/5.0", "1:100/7.3"}},
      {"!5 bad 6", main, 8, {"2:5020/6.0"}},
      {"5 6 7", main, 2, {"2:5020/5.0", "2:5020/6.0"}},
      {"   ", main, 8, {}},
  };
  for (const Case& c : cases) {
    std::vector<FtnAddress> table(c.room);
    // Negated words are left out along with bad ones, so "!5 bad 6" yields only node 6.
    const std::size_t n = AddressList(c.list).addresses(c.base, table);
    std::vector<std::string> got;
    for (std::size_t i = 0; i < n; ++i) got.push_back(text(table[i]));
    EXPECT_EQ(got, c.want) << c.list;
    std::vector<FtnAddress> fromText(c.room);
    EXPECT_EQ(parseAddressWords(c.list, c.base, fromText), n) << c.list;
    // Only the first n entries were filled, so the comparison stops there.
    EXPECT_TRUE(
        std::equal(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(n), fromText.begin()))
        << c.list;
  }
}

// An entry of 0:0/0.0 ends the list, which is why 3:3/3 behind it is not ours. A zone or point of
// -1 in the address asked about fits any of ours, but a net or node of -1 does not.
TEST(IsOwnAddress, MainThenAkasUpToTheFirstEmptyEntry) {
  OwnAddresses own;
  own.main = {2, 5020, 1, 0};
  own.akas = {{1, 100, 1, 0}, {2, 5020, 1, 5}, {0, 0, 0, 0}, {3, 3, 3, 0}};
  const std::pair<FtnAddress, bool> cases[] = {
      {{2, 5020, 1, 0}, true},  {{1, 100, 1, 0}, true},    {{-1, 100, 1, 0}, true},
      {{3, 100, 1, 0}, false},  {{2, 5020, 1, -1}, true},  {{2, 5020, 1, 5}, true},
      {{2, 5020, 1, 7}, false}, {{3, 3, 3, 0}, false},     {{2, 5020, -1, 0}, false},
      {{2, -1, 1, 0}, false},   {{-1, 5020, 1, -1}, true},
  };
  for (const auto& [a, want] : cases) EXPECT_EQ(isOwnAddress(own, a), want) << text(a);
}

TEST(IsOwnAddress, LooksAtNoMoreThan100Akas) {
  OwnAddresses own;
  // With nothing set, 9999:9999/9999.9999 already counts as our own.
  EXPECT_TRUE(isOwnAddress(own, {9999, 9999, 9999, 9999}));
  // Nodes 0 to 99 fill the hundred entries that are searched; node 100 is the 101st and must not
  // be found.
  for (int16_t i = 0; i < 101; ++i) own.akas.push_back({5, 5, i, 0});
  EXPECT_TRUE(isOwnAddress(own, {5, 5, 99, 0}));
  EXPECT_FALSE(isOwnAddress(own, {5, 5, 100, 0}));
}

}  // namespace
}  // namespace qrax
