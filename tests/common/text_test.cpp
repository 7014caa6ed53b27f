/*
 * Feeds the text helpers with small tables of input and expected output: wildcard masks,
 * configuration lines, list files, path parts, hex numbers and 16-bit fields. The line reader gets
 * the closest look. readAllLines() drives its file form to the end with a chosen length limit, and
 * another test runs the file and memory forms side by side over the same bytes. Tests that need
 * files create them in a TempDir of their own, mostly in binary form so that the line ends are
 * known exactly.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qrax {
namespace {

using test::TempDir;
using test::writeFile;

TEST(MatchMask, DotCaseAndWildcardRules) {
  struct Case {
    std::string name;
    std::string mask;
    bool want;
  };
  const std::string a255(255, 'A');
  // A mask without a dot does not take a name that has an extension, so "*" refuses FILE.ZIP, yet
  // "*.*" also takes FILE. In "*.GZ" the star covers "ARC.TAR", dot included. For "*abd.*" the
  // matcher must go back after a false start: the first two "ab" in "abcabcabd" are followed by
  // 'c'.
  const Case cases[] = {
      {"readme", "README", true},
      {"FILE.ZIP", "*", false},
      {"FILE", "*", true},
      {"FILE.ZIP", "*.*", true},
      {"FILE", "*.*", true},
      {"FILE.ZIP", "F?LE.*", true},
      {"FILE.ZIP", "F%LE.ZIP", true},
      {"file.zip", "F?LE.Z*", true},
      {"FILE.ZIP", "F?LE", false},
      {"FILE.ZIP", "FILE.Z", false},
      {"FILE.ZIP", "FILE.ZIP?", false},
      {"FILE.ZIP", "*.ZIP", true},
      {"FILE.ZIP", "*ZIP", false},
      {"ARC.TAR.GZ", "*.GZ", true},
      {"ILE.ZIP", "?ILE.ZIP", false},
      {"FILE.ZIP", "**.Z*P", true},
      {"abcabcabd.x", "*abd.*", true},
      {"", "*", false},
      {"FILE", "", false},
      {std::string(255, 'a'), "*a*a*a*a*a*b", false},
      {std::string(250, 'a') + "b", "*a*a*a*a*a*b", true},
      // only 255 characters of each take part
      {a255 + "B", a255, true},
      {a255 + ".ZIP", "*.ZIP", false},
      {"FILE", std::string(10000, '*'), true},
      {std::string(10000, 'q'), std::string(10000, 'Q'), true},
      {std::string(10000, 'q') + ".ZIP", "*.*", true},
  };
  for (const Case& c : cases) {
    // Both texts are shortened in the message because some rows hold 10,000 characters.
    EXPECT_EQ(matchMask(c.name, c.mask), c.want)
        << c.name.substr(0, 40) << " ~ " << c.mask.substr(0, 40);
  }
}

TEST(MatchMaskList, LastMatchingMaskDecides) {
  // Each matching mask sets the answer anew, from left to right. For A.ZIP, "*.ZIP !A.ZIP" goes to
  // true and then false, and the reverse order ends at true. The answer starts as false, so a list
  // whose only mask is an exclusion accepts nothing, even when that mask does not match.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"A.ZIP", "*.ZIP !A.ZIP", false},
      {"A.ZIP", "!A.ZIP *.ZIP", true},
      {"B.ZIP", "*.ZIP !A.ZIP", true},
      {"A.ZIP", "*.ZIP *.ARJ", true},
      {"A.ZIP", "  *.zip    ", true},
      {"A.ZIP", "*.ARJ", false},
      {"A.ZIP", "!*.ARJ", false},
      {"A.ZIP", "!", false},
      {"A.ZIP", "", false},
      {"", "*.*", false},
  };
  for (const auto& [name, list, want] : cases) EXPECT_EQ(matchMaskList(name, list), want) << list;
}

// Collects what readConfigLine returns until it reports the end. A file that cannot be opened
// gives the same empty result as an empty file.
std::vector<std::string> readAllLines(const std::string& path, std::size_t maxLen) {
  std::vector<std::string> lines;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return lines;
  std::string line;
  while (readConfigLine(f, line, maxLen)) {
    lines.push_back(line);
    // A reader that failed to advance would otherwise keep the test running and filling memory
    // forever.
    if (lines.size() > 100000) {
      ADD_FAILURE() << "no end of file";
      break;
    }
  }
  // Asking again after the end must still say false and leave the line empty, not holding the last
  // text.
  EXPECT_FALSE(readConfigLine(f, line, maxLen));
  EXPECT_EQ(line, "");
  std::fclose(f);
  return lines;
}

TEST(ReadConfigLine, FromMemoryAsFromTheFile) {
  // TICs are read whole and their lines taken from memory: every line, and every cut, must be
  // what the file reader gives for the same bytes.
  const std::string nul("a\0b\nc\n", 6);
  // The lengths sit on the edges of the limits below. A limit leaves room for one character less,
  // so 9 letters just fill limit 10 and 10 letters fill limit 11, while 20 letters are one too
  // many for limit 20.
  const std::string cases[] = {
      "",
      "Area ONE\r\nFile X.ZIP\r\n",
      "no line end at the end",
      "  lead and tabs\there ; comment\r\n\r\n\n;only a comment\nlast",
      std::string(30, 'x') + "\n" + std::string(9, 'y') + "\r\n" + std::string(10, 'z'),
      std::string(19, 'w') + "\r" + std::string(20, 'v') + "\n",
      nul,
      "\n\n\n",
  };
  TempDir dir;
  for (const std::string& text : cases) {
    for (std::size_t maxLen : {2u, 10u, 11u, 20u, 500u}) {
      writeFile(dir / "t.tic", text);
      std::FILE* f = std::fopen((dir / "t.tic").c_str(), "rb");
      ASSERT_NE(f, nullptr);
      // pos is the memory reader's counterpart of the file position. It must live across the calls
      // and start at zero for each limit.
      std::size_t pos = 0;
      std::string fromFile, fromMemory;
      bool fileCut = false, memoryCut = false;
      for (int n = 0; n < 1000; ++n) {
        const bool a = readConfigLine(f, fromFile, maxLen, &fileCut);
        const bool b = readConfigLine(text, pos, fromMemory, maxLen, &memoryCut);
        // This one stops the test, because after a disagreement the two readers stand at different
        // places and later comparisons would mean nothing.
        ASSERT_EQ(a, b) << "line " << n << " of case " << text.size() << "/" << maxLen;
        EXPECT_EQ(fromFile, fromMemory) << "line " << n << " of case " << text.size();
        EXPECT_EQ(fileCut, memoryCut) << "line " << n << " of case " << text.size();
        if (!a) break;
      }
      std::fclose(f);
    }
  }
}

TEST(AppendHex, AsPrintfWithAMinimumWidth) {
  const struct {
    uint32_t value;
    int digits;
  } cases[] = {{0, 4}, {0x1234, 4}, {0xabcdef, 4}, {0xffff, 8}, {0xffffffff, 0}, {7, 1}};
  for (const auto& c : cases) {
    // The leading "x" proves that the digits are appended to the text and do not replace it.
    std::string got = "x";
    appendHex(got, c.value, c.digits);
    char want[16];
    // The width is a minimum: 0 with 4 digits gives "0000", while 0xabcdef with 4 keeps all six.
    // The buffer needs at most ten bytes: the "x", eight digits and the closing zero.
    std::snprintf(want, sizeof want, "x%0*x", c.digits, static_cast<unsigned>(c.value));
    EXPECT_EQ(got, want) << c.value << " " << c.digits;
  }
}

TEST(ReadConfigLine, CleansEachLine) {
  TempDir dir;
  const std::string path = dir / "Q-RAX.CTL";
  writeFile(path,
            "  Inbound = C:\\IN ; comment\r\n"
            "\tKey\tValue\t \n"
            "; a whole comment\n"
            "\n"
            "Trailing   \r\n"
            "a\rb\n"
            "NoLineEnd");
  // Blank and comment-only lines come back as empty strings, so a caller can count lines. A tab
  // inside the text turns into a blank, and a lone carriage return ends the text, which is why the
  // 'b' after it is gone.
  const std::vector<std::string> want = {"Inbound = C:\\IN", "Key Value", "",         "",
                                         "Trailing",         "a",         "NoLineEnd"};
  EXPECT_EQ(readAllLines(path, 199), want);
}

TEST(ReadConfigLine, LongLinesComeBackInPieces) {
  TempDir dir;
  std::string line300;
  // Letters only: a blank or a semicolon at a cut would be trimmed or start a comment, and the
  // pieces would no longer add up.
  for (int i = 0; i < 300; ++i) line300 += static_cast<char>('a' + i % 26);
  writeFile(dir / "300", line300 + "\nnext\n");
  // Limit 199 gives pieces of 198 characters, so 300 splits into 198 and 102. The line after it
  // must start a piece of its own.
  EXPECT_EQ(readAllLines(dir / "300", 199),
            (std::vector<std::string>{line300.substr(0, 198), line300.substr(198), "next"}));

  // a comment that starts in the second piece cuts only that piece
  std::string commented = line300.substr(0, 250) + ";" + line300.substr(0, 49);
  // The semicolon stands at index 250. The second piece starts at 198, so 52 characters of it
  // remain.
  writeFile(dir / "comment", commented + "\n");
  EXPECT_EQ(readAllLines(dir / "comment", 199),
            (std::vector<std::string>{line300.substr(0, 198), line300.substr(198, 52)}));

  std::string huge;
  for (int i = 0; i < 10000; ++i) huge += static_cast<char>('A' + i % 26);
  writeFile(dir / "huge", huge + "\n");
  std::string joined;
  // 10,000 letters make 50 full pieces and one of 100. Joining them shows that nothing is lost or
  // doubled at a cut.
  for (const std::string& piece : readAllLines(dir / "huge", 199)) {
    EXPECT_LE(piece.size(), 198u);
    joined += piece;
  }
  EXPECT_EQ(joined, huge);

  // even a buffer too small for any text still moves through the file
  writeFile(dir / "tiny", "ab\n");
  // Limits 0 and 1 behave like 2, one character at a time. The line end is then left for a read of
  // its own, which gives the last empty string.
  for (std::size_t maxLen : {0, 1, 2})
    EXPECT_EQ(readAllLines(dir / "tiny", maxLen), (std::vector<std::string>{"a", "b", ""}));
}

TEST(ReadConfigLine, MissingFileIsEndOfFile) {
  std::string line = "old";
  // A null file counts as one already at its end, so a caller may pass on a failed open. The old
  // text must be cleared too.
  EXPECT_FALSE(readConfigLine(nullptr, line, 199));
  EXPECT_EQ(line, "");
}

TEST(ReadListFile, JoinsTheFileIntoOneLine) {
  TempDir dir;
  writeFile(dir / "LIST.TXT", "C:\\A\\,C:\\B\\\n");
  // Commas and line ends each become one blank, so the final line end leaves a trailing blank.
  EXPECT_EQ(readListFile(dir.path(), "LIST.TXT"), "C:\\A\\ C:\\B\\ ");

  writeFile(dir / "crlf", "/a/\r\n/b/\r\n");
  // The carriage return and the line feed are replaced separately, which gives two blanks.
  EXPECT_EQ(readListFile(dir.path(), "crlf"), "/a/  /b/  ");

  // a name with a directory is used alone
  EXPECT_EQ(readListFile("/no/such/dir/", dir / "crlf"), "/a/  /b/  ");

  EXPECT_EQ(readListFile(dir.path(), "missing"), "");
}

TEST(ReadListFile, ReadsAtMost299Bytes) {
  TempDir dir;
  std::string big;
  for (int i = 0; i < 10000; ++i) big += (i % 10 == 9) ? ',' : static_cast<char>('0' + i % 10);
  writeFile(dir / "big", big);
  // The limit counts bytes and ignores entries. Commas stand at indexes 9, 19 and so on, so these
  // 299 bytes end with an '8', just before the comma at 299.
  std::string want = big.substr(0, 299);
  for (char& c : want)
    if (c == ',') c = ' ';
  EXPECT_EQ(readListFile(dir.path(), "big"), want);
}

TEST(ReadListFile, FindsTheFileInAnyLetterCase) {
  TempDir dir;
  writeFile(dir / "paths.lst", "/x/");
  // Where the file system minds letter case, this only works if the directory is searched for
  // another spelling.
  EXPECT_EQ(readListFile(dir.path(), "PATHS.LST"), "/x/");
}

TEST(PathText, SeparatorsAndParts) {
  using test::native;
  EXPECT_EQ(withTrailingBackslash(native("/a/b")), native("/a/b/"));
  EXPECT_EQ(withTrailingBackslash(native("/a/b/")), native("/a/b/"));
  EXPECT_EQ(withTrailingBackslash("x"), native("x/"));
  // An empty path stays empty; a separator added to it would name the root directory.
  EXPECT_EQ(withTrailingBackslash(""), "");

  // The other system's separator is part of a name.
  const std::string foreign = test::kSep == '/' ? "a\\b.txt" : "a/b.txt";
  const std::tuple<std::string, std::string, std::string> parts[] = {
      {native("/a/b/c.txt"), native("/a/b/"), "c.txt"},
      {"c.txt", "", "c.txt"},
      {native("/a/b/"), native("/a/b/"), ""},
      {foreign, "", foreign},
  };
  // The two parts put together give the path back in each row, so nothing is dropped at the split.
  // A path that ends in a separator has an empty name part.
  for (const auto& [path, dirPart, namePart] : parts) {
    EXPECT_EQ(directoryPart(path), dirPart) << path;
    EXPECT_EQ(fileNamePart(path), namePart) << path;
  }

  // Unlike directoryPart, this check counts both slashes on either system.
  EXPECT_TRUE(holdsAnySeparator("a/b"));
  EXPECT_TRUE(holdsAnySeparator("..\\x"));
  EXPECT_FALSE(holdsAnySeparator("file.zip"));
  EXPECT_FALSE(holdsAnySeparator(""));
}

TEST(TextHelpers, BlanksWordsAndLetterCase) {
  EXPECT_EQ(trimRight("ab  "), "ab");
  // trimRight removes blanks but stops at a tab, while skipBlanks below passes over both.
  EXPECT_EQ(trimRight("ab\t "), "ab\t");
  EXPECT_EQ(trimRight("   "), "");
  EXPECT_EQ(skipBlanks(" \t ab "), "ab ");
  EXPECT_EQ(skipBlanks(" \t"), "");

  std::string_view rest = "  a  bb c ";
  std::vector<std::string_view> words;
  // takeWord moves rest past the word it returns, and an empty word means the end. Leading and
  // doubled blanks must therefore never produce one, or the loop would stop early.
  for (std::string_view w = takeWord(rest); !w.empty(); w = takeWord(rest)) words.push_back(w);
  EXPECT_EQ(words, (std::vector<std::string_view>{"a", "bb", "c"}));

  EXPECT_TRUE(equalsNoCase("Inbound", "INBOUND"));
  EXPECT_FALSE(equalsNoCase("abc", "abd"));
  EXPECT_FALSE(equalsNoCase("abc", "ab"));
  EXPECT_TRUE(startsWithNoCase("BinkOutBOUND x", "binkoutbound"));
  EXPECT_FALSE(startsWithNoCase("Bink", "BinkOut"));
  EXPECT_EQ(findNoCase("Hello World", "WORLD"), 6u);
  EXPECT_EQ(findNoCase("Hello", "xyz"), std::string_view::npos);
  // letters outside ASCII are left alone whatever the locale
  EXPECT_EQ(toUpper("aZ9\x84"), "AZ9\x84");
  EXPECT_EQ(toLower("aZ9\x8E"), "az9\x8E");
}

// The readers of a TIC's Crc, a kept TIC's number and a confirmation's CRC share this one.
TEST(LeadingHex, DigitsUpToTheFirstOtherCharacter) {
  struct Case {
    const char* text;
    HexOverflow overflow;
    std::optional<uint32_t> value;
  };
  // Eight digits fill the 32 bits. With a ninth, kKeepLow drops the top digit, so 123456789
  // becomes 0x23456789, and kSaturate gives 0xffffffff. Without a digit at the very start, even
  // after a blank, there is no value at all, which differs from zero.
  const Case cases[] = {
      {"1a2B", HexOverflow::kKeepLow, 0x1a2b},
      {"00ffZZ", HexOverflow::kKeepLow, 0xff},
      {"DEADBEEF.TIC", HexOverflow::kKeepLow, 0xdeadbeef},
      {"123456789", HexOverflow::kKeepLow, 0x23456789},
      {"123456789", HexOverflow::kSaturate, 0xffffffff},
      {"fffffffff0", HexOverflow::kSaturate, 0xffffffff},
      {"x12", HexOverflow::kKeepLow, std::nullopt},
      {" 12", HexOverflow::kKeepLow, std::nullopt},
      {"", HexOverflow::kSaturate, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(leadingHex(c.text, c.overflow), c.value) << '"' << c.text << '"';
  }
}

// "%hd" fields: white space before a number, none before a separator; a field without its
// number keeps what it had, and so does every field after it.
TEST(ShortScanner, ReadsAsScanfWould) {
  struct Case {
    const char* text;
    int16_t fields[3];
  };
  // A number too large for 16 bits wraps: 70000 - 65536 = 4464. In "2 :5020/1" the blank before
  // the colon ends the scan, so only the first field changes.
  const Case cases[] = {
      {"2:5020/1042", {2, 5020, 1042}},
      {" \t+2:-1/70000", {2, -1, 4464}},
      {"2 :5020/1", {2, 7, 7}},
      {"2:x/1", {2, 7, 7}},
      {"-", {7, 7, 7}},
  };
  for (const Case& c : cases) {
    // 7 marks a field that was not written.
    int16_t f[3] = {7, 7, 7};
    ShortScanner s(c.text);
    // The && chain stops at the first part that fails, which is what keeps the later fields
    // untouched.
    s.number(f[0]) && s.literal(':') && s.number(f[1]) && s.literal('/') && s.number(f[2]);
    EXPECT_EQ(std::vector<int16_t>(f, f + 3), std::vector<int16_t>(c.fields, c.fields + 3))
        << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace qrax
