#include "areas/file_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/platform.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

using test::LogCapture;
using test::readFile;
using test::TempDir;
using test::writeFile;

std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// ---- Header format ---------------------------------------------------------------------------

struct HeaderCase {
  const char* format;
  const char* name;
  int64_t size;
  std::string header;
  bool hasDescription;
  int wrap;
  bool illegal;
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << c.format;
}

class ListHeaderTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(ListHeaderTest, ProducesHeader) {
  const HeaderCase& c = GetParam();
  ListHeader h = formatListHeader(c.format, c.name, c.size);
  EXPECT_EQ(h.text, c.header) << c.format;
  EXPECT_EQ(h.hasDescription, c.hasDescription) << c.format;
  if (c.hasDescription) {
    EXPECT_EQ(h.wrap, c.wrap) << c.format;
  }
  EXPECT_EQ(h.illegal, c.illegal) << c.format;
}

INSTANTIATE_TEST_SUITE_P(
    Directives, ListHeaderTest,
    testing::Values(
        // name padded to 12, size padded to 8, one blank: 21 characters
        HeaderCase{"~12N~08S ~D", "FOO.ZIP", 1234, "FOO.ZIP     1234     ", true, 0, false},
        HeaderCase{"~S", "FOO.ZIP", 1234, "    1234", false, 0, false},
        HeaderCase{"~03S", "FOO.ZIP", 1234, "123", false, 0, false},
        HeaderCase{"~N", "A_RATHER_LONG.NAME", 1, "A_RATHER_LONG.NAME", false, 0, false},
        HeaderCase{"~05N|", "LONGNAME.ZIP", 1, "LONGN|", false, 0, false},
        // A long name wider than its field is written whole, and a blank ends it.
        HeaderCase{"~12N~08S ~D", "linux-kernel.tar.xz", 1234, "linux-kernel.tar.xz 1234     ",
                   true, 0, false},
        HeaderCase{"~12N ~S", "linux-kernel.tar.xz", 1234, "linux-kernel.tar.xz     1234", false, 0,
                   false},
        HeaderCase{"~12N|", "long-name", 1, "long-name   |", false, 0, false},
        HeaderCase{"~150N|", "X", 1, "X" + std::string(99, ' ') + "|", false, 0, false},
        HeaderCase{"~n ~s ~d", "a.zip", 7, "a.zip        7 ", true, 0, false},
        HeaderCase{"~x~N", "FOO.ZIP", 1, "FOO.ZIP", false, 0, false},
        HeaderCase{"~N ~40D", "FOO.ZIP", 1, "FOO.ZIP ", true, 40, false},
        HeaderCase{"~N ~999D", "FOO.ZIP", 1, "FOO.ZIP ", true, 999, false},
        HeaderCase{"~N ~300D", "FOO.ZIP", 1, "FOO.ZIP ", true, 255, false},
        HeaderCase{"~N ~D ~S ignored", "FOO.ZIP", 1, "FOO.ZIP ", true, 0, false},
        HeaderCase{"~N ~", "FOO.ZIP", 1, "FOO.ZIP ", false, 0, true},
        HeaderCase{"~N ~1X ~S", "FOO.ZIP", 1, "FOO.ZIP ", false, 0, true},
        HeaderCase{"~N ~1", "FOO.ZIP", 1, "FOO.ZIP ", false, 0, true}));

// ---- Writing one entry -----------------------------------------------------------------------

std::string written(std::string_view format, const ListEntry& e, FileListState& state) {
  std::FILE* f = std::tmpfile();
  EXPECT_TRUE(writeListEntry(format, e, f, state));
  std::string out(static_cast<std::size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
  std::fclose(f);
  return out;
}

struct WriteCase {
  const char* what;
  const char* format;
  ListEntry entry;
  std::string expected;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.what;
}

class WriteEntryTest : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteEntryTest, Writes) {
  FileListState state;
  EXPECT_EQ(written(GetParam().format, GetParam().entry, state), GetParam().expected)
      << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Wrapping, WriteEntryTest,
    testing::Values(
        WriteCase{"raw line as read", "~N ~D", {"", -1, "; a comment"}, "; a comment\r\n"},
        WriteCase{"empty raw line", "~N ~D", {"", -1, ""}, "\r\n"},
        WriteCase{"empty description: header alone",
                  "~12N~08S ~D",
                  {"FOO.ZIP", 1234, ""},
                  "FOO.ZIP     1234     \r\n"},
        WriteCase{"wrap at the last blank",
                  "~N ~10D",
                  {"F.Z", 1, "aaa bbb ccc ddd"},
                  "F.Z aaa bbb\r\n    ccc ddd\r\n"},
        WriteCase{"long word cut at exactly the width",
                  "~N ~05D",
                  {"F.Z", 1, "ABCDEFGHIJKL"},
                  "F.Z ABCDE\r\n    FGHIJ\r\n    KL\r\n"},
        WriteCase{"no wrapping with 999",
                  "~N ~999D",
                  {"F.Z", 1, std::string(300, 'x')},
                  "F.Z " + std::string(300, 'x') + "\r\n"},
        WriteCase{"header too long for a description: unwrapped",
                  "~80N~D",
                  {"F.Z", 1, "some words here"},
                  "F.Z" + std::string(77, ' ') + "some words here\r\n"}));

TEST(WriteEntry, TwentyOneCharacterHeaderWrapsAt58) {
  FileListState state;
  std::string desc;
  for (int i = 0; i < 30; ++i) desc += "word" + std::to_string(i) + " ";
  desc.pop_back();
  std::string out = written("~12N~08S ~D", {"FOO.ZIP", 1234, desc}, state);

  std::vector<std::string> lines;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(out.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_GT(lines.size(), 2u);
  ASSERT_EQ(lines[0].substr(0, 21), "FOO.ZIP     1234     ");
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      ASSERT_EQ(lines[i].substr(0, 21), std::string(21, ' '));
    }
    std::string piece = lines[i].substr(21);
    EXPECT_LE(piece.size(), 58u);
    EXPECT_NE(piece.front(), ' ');
    if (i + 1 < lines.size()) {
      // the next word would not have fitted
      std::string next = lines[i + 1].substr(21);
      EXPECT_GT(piece.size() + 1 + next.substr(0, next.find(' ')).size(), 58u);
    }
    joined += (i ? " " : "") + piece;
  }
  EXPECT_EQ(joined, desc);
}

TEST(WriteEntry, FormatWithoutDescriptionKeepsTheFirstLinesWidth) {
  FileListState state;
  // "FOO.ZIP " is 8 characters: the width stays 71 for the rest of the run.
  written("~N ", {"FOO.ZIP", 1, "x"}, state);
  ASSERT_EQ(state.keptWrap, 71);
  EXPECT_EQ(written("~N ", {"A.Z", 1, std::string(72, 'y')}, state),
            "A.Z " + std::string(71, 'y') + "\r\n    y\r\n");
}

TEST(WriteEntry, DescriptionWidthIsRecomputedForEveryLine) {
  FileListState state;
  written("~N ~D", {"A_LONGER_NAME.ZIP", 1, "x"}, state);
  // 79 - 4 = 75 characters fit beside a four-character header.
  EXPECT_EQ(written("~N ~D", {"A.Z", 1, std::string(75, 'y')}, state),
            "A.Z " + std::string(75, 'y') + "\r\n");
  EXPECT_FALSE(state.keptWrap.has_value());
}

TEST(WriteEntry, IllegalFormatIsLoggedForEveryFileLine) {
  FileListState state;
  LogCapture log;
  EXPECT_EQ(written("~N ~1X", {"F.Z", 1, "desc"}, state), "F.Z desc\r\n");
  written("~N ~1X", {"G.Z", 1, "desc"}, state);
  written("~N ~1X", {"", -1, "; raw lines have no header"}, state);
  EXPECT_EQ(countOf(log.text(), " ? Q-Rax Error: Illegal format string\n"), 2u);
}

// ---- Reading ---------------------------------------------------------------------------------

struct ReadCase {
  const char* what;
  std::string list;
  std::vector<ListEntry> expected;  // sizes: 0 for files not on disk
  const char* comments = ";*";
};

void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.what;
}

class ReadListTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadListTest, Reads) {
  TempDir dir;
  writeFile(dir / "FILES.BBS", GetParam().list);
  std::vector<ListEntry> entries;
  ASSERT_EQ(readFileList(dir / "FILES.BBS", entries, GetParam().comments), ListRead::kRead);
  ASSERT_EQ(entries.size(), GetParam().expected.size()) << GetParam().what;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ListEntry& want = GetParam().expected[i];
    EXPECT_EQ(entries[i].name, want.name) << GetParam().what << " #" << i;
    EXPECT_EQ(entries[i].size, want.size) << GetParam().what << " #" << i;
    EXPECT_EQ(entries[i].description, want.description) << GetParam().what << " #" << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReadListTest,
    testing::Values(
        ReadCase{"counter and date are not kept",
                 crlf({"FOO.ZIP  [3] 01-02-03  Nice program"}),
                 {{"FOO.ZIP", 0, "Nice program"}}},
        ReadCase{"name and number only", crlf({"FOO.ZIP 1234"}), {{"FOO.ZIP", 0, ""}}},
        ReadCase{"(Lost is not part of the description",
                 crlf({"FOO.ZIP (Lost) 12 (3) Great tool"}),
                 {{"FOO.ZIP", 0, "(3) Great tool"}}},
        ReadCase{"bracket starts a description",
                 crlf({"FOO.ZIP {New} tool"}),
                 {{"FOO.ZIP", 0, "{New} tool"}}},
        ReadCase{"continuation lines joined with single blanks",
                 crlf({"FOO.ZIP first", "     second line", " | third"}),
                 {{"FOO.ZIP", 0, "first second line | third"}}},
        ReadCase{"continuation of an empty first line",
                 crlf({"FOO.ZIP 100", "   the text"}),
                 {{"FOO.ZIP", 0, "the text"}}},
        ReadCase{"tabs, trailing blanks and LF line ends",
                 "FOO.ZIP\tdesc \t \nBAR.ZIP\tb\n",
                 {{"FOO.ZIP", 0, "desc"}, {"BAR.ZIP", 0, "b"}}},
        ReadCase{"comment and empty lines keep their places",
                 crlf({"; header", "", "FOO.ZIP a", "* star comment", "BAR.ZIP b"}),
                 {{"", -1, "; header"},
                  {"", -1, ""},
                  {"FOO.ZIP", 0, "a"},
                  {"", -1, "* star comment"},
                  {"BAR.ZIP", 0, "b"}}},
        ReadCase{
            "configured comment characters, semicolon always",
            crlf({"#NOT.ZIP a comment", "; still a comment", "FOO.ZIP a"}),
            {{"", -1, "#NOT.ZIP a comment"}, {"", -1, "; still a comment"}, {"FOO.ZIP", 0, "a"}},
            "#"},
        ReadCase{"a long name is read whole",
                 crlf({"ABCDEFGHIJKLMNOPQRSTUV.ZIP x"}),
                 {{"ABCDEFGHIJKLMNOPQRSTUV.ZIP", 0, "x"}}},
        ReadCase{"name cut to the longest name a file system takes",
                 crlf({std::string(300, 'n') + " x"}),
                 {{std::string(kListNameMax, 'n'), 0, "x"}}},
        ReadCase{"broken file line and what follows it are kept",
                 crlf({"FOO*BAR.ZIP desc", "   more", "* comment", "GOOD.ZIP ok", "   more ok"}),
                 {{"", -1, "FOO*BAR.ZIP desc"},
                  {"", -1, "   more"},
                  {"", -1, "* comment"},
                  {"GOOD.ZIP", 0, "ok more ok"}}},
        ReadCase{"continuations without a file entry are kept",
                 crlf({"   before all", "FOO.ZIP a", "", "   after empty", "; c", "   after c"}),
                 {{"", -1, "   before all"},
                  {"FOO.ZIP", 0, "a"},
                  {"", -1, ""},
                  {"", -1, "   after empty"},
                  {"", -1, "; c"},
                  {"", -1, "   after c"}}},
        ReadCase{"a line over 598 characters is read as two",
                 crlf({"FOO.ZIP " + std::string(590, 'a') + "  " + std::string(100, 'b')}),
                 {{"FOO.ZIP", 0, std::string(590, 'a') + " " + std::string(100, 'b')}}},
        ReadCase{"a line of exactly 598 characters with CR LF is one line",
                 crlf({"FOO.ZIP " + std::string(590, 'a'), "BAR.ZIP b"}),
                 {{"FOO.ZIP", 0, std::string(590, 'a')}, {"BAR.ZIP", 0, "b"}}}));

TEST(ReadList, SizesComeFromTheListsDirectory) {
  TempDir dir;
  writeFile(dir / "FOO.ZIP", std::string(1234, 'z'));
  writeFile(dir / "FILES.BBS", crlf({"FOO.ZIP 1 a", "GONE.ZIP 99 b"}));
  std::vector<ListEntry> entries;
  ASSERT_EQ(readFileList(dir / "FILES.BBS", entries), ListRead::kRead);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].size, 1234);
  EXPECT_EQ(entries[1].size, 0);
}

TEST(ReadList, DescriptionIsBounded) {
  TempDir dir;
  std::vector<std::string> lines{"FOO.ZIP start"};
  for (int i = 0; i < 40; ++i) lines.push_back("   " + std::string(200, 'd'));
  writeFile(dir / "FILES.BBS", crlf(lines));
  std::vector<ListEntry> entries;
  ASSERT_EQ(readFileList(dir / "FILES.BBS", entries), ListRead::kRead);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].description.size(), kListDescriptionMax);
}

TEST(ReadList, MissingListGivesNoEntriesUnreadableGivesMinusOne) {
  TempDir dir;
  std::vector<ListEntry> entries;
  EXPECT_EQ(readFileList(dir / "FILES.BBS", entries), ListRead::kRead);
  EXPECT_TRUE(entries.empty());
  std::filesystem::create_directory(dir / "DIR.BBS");
  EXPECT_EQ(readFileList(dir / "DIR.BBS", entries), ListRead::kCannotOpen);
}

// ---- Changing a list -------------------------------------------------------------------------

class FileListChange : public testing::Test {
 protected:
  const std::string format = "~12N~08S ~D";
  TempDir dir;
  std::string list = dir / "FILES.BBS";
  FileListState state;

  void file(const std::string& name, std::size_t size) {
    writeFile(dir / name, std::string(size, 'f'));
  }
};

TEST_F(FileListChange, AddAppendsUpperCasedAndKeepsEverythingElse) {
  file("OLD.ZIP", 10);
  file("new.zip", 5);
  writeFile(list, crlf({"; Area header", "", "OLD.ZIP  [2] 01-01-01 Old one", "   second line",
                        "BAD|NAME x", "   passed over"}));
  ASSERT_TRUE(addToFileList(state, format, "Brand new", "new.zip", 5, 0, list));
  EXPECT_EQ(readFile(list),
            crlf({"; Area header", "", "OLD.ZIP     10       Old one second line", "BAD|NAME x",
                  "   passed over", "NEW.ZIP     5        Brand new"}));
  EXPECT_FALSE(test::exists(dir / "FILES.BB~"));
}

// A long name keeps its spelling and stands whole however narrow its field (the description
// wraps beside it); the list reads back with the same entries, and an 8.3 name is upper-cased as
// always.
TEST_F(FileListChange, LongNamesListedWholeInTheirSpelling) {
  const std::string name = "linux-kernel-source-6.1.57-with-patches.tar.xz";
  file(name, 46);
  file("short.zip", 3);
  ASSERT_TRUE(addToFileList(state, format, "Kernel sources with the patches of the week", name, 46,
                            0, list));
  ASSERT_TRUE(addToFileList(state, format, "Short", "short.zip", 3, 0, list));
  EXPECT_EQ(readFile(list),
            crlf({name + " 46       Kernel sources with",
                  std::string(56, ' ') + "the patches of the week", "SHORT.ZIP   3        Short"}));
  std::vector<ListEntry> entries;
  ASSERT_EQ(readFileList(list, entries), ListRead::kRead);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, name);
  EXPECT_EQ(entries[0].size, 46);
  EXPECT_EQ(entries[0].description, "Kernel sources with the patches of the week");
  ASSERT_TRUE(rebuildFileList(state, format, list));
  EXPECT_EQ(readFile(list),
            crlf({name + " 46       Kernel sources with",
                  std::string(56, ' ') + "the patches of the week", "SHORT.ZIP   3        Short"}));
}

TEST_F(FileListChange, DosEndOfFileByteEndsTheList) {
  writeFile(list, "FOO.ZIP desc\r\n\x1A");
  ASSERT_TRUE(addToFileList(state, format, "new one", "BAR.ZIP", 5, 0, list));
  EXPECT_EQ(readFile(list), crlf({"FOO.ZIP     0        desc", "BAR.ZIP     5        new one"}));
  writeFile(list, "FOO.ZIP desc\x1A garbage after the end\r\nBAZ.ZIP gone\r\n");
  std::vector<ListEntry> entries;
  ASSERT_EQ(readFileList(list, entries), ListRead::kRead);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].description, "desc");
}

TEST_F(FileListChange, AddToMissingListCreatesIt) {
  ASSERT_TRUE(addToFileList(state, format, "", "a.zip", 3, 0, list));
  EXPECT_EQ(readFile(list), crlf({"A.ZIP       3        "}));
  EXPECT_FALSE(addToFileList(state, format, "d", "A.ZIP", 1, 0, ""));
}

struct DupCase {
  const char* what;
  std::vector<std::string> before;
  const char* description;
  std::vector<std::string> after;
};

void PrintTo(const DupCase& c, std::ostream* os) {
  *os << c.what;
}

class DuplicateRule : public FileListChange, public testing::WithParamInterface<DupCase> {};

TEST_P(DuplicateRule, Applies) {
  writeFile(list, crlf(GetParam().before));
  ASSERT_TRUE(addToFileList(state, "~N ~D", GetParam().description, "foo.zip", 0, 0, list));
  EXPECT_EQ(readFile(list), crlf(GetParam().after)) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    BothWays, DuplicateRule,
    testing::Values(DupCase{"listed with a description: old line stays in place",
                            {"Foo.Zip old words", "BAR.ZIP b"},
                            "new words",
                            {"Foo.Zip old words", "BAR.ZIP b"}},
                    DupCase{"listed without description: new line at the end",
                            {"FOO.ZIP", "BAR.ZIP b"},
                            "new words",
                            {"BAR.ZIP b", "FOO.ZIP new words"}},
                    DupCase{"several old lines: the first with a description wins",
                            {"FOO.ZIP", "foo.zip kept", "BAR.ZIP b", "FOO.ZIP dropped"},
                            "new",
                            {"foo.zip kept", "BAR.ZIP b"}},
                    DupCase{"raw lines are never removed",
                            {"; FOO.ZIP", "", "; FOO.ZIP"},
                            "x",
                            {"; FOO.ZIP", "", "; FOO.ZIP", "FOO.ZIP x"}}));

TEST_F(FileListChange, FilesBbsLineNeverSurvives) {
  writeFile(list, crlf({"files.bbs this list", "FOO.ZIP a"}));
  ASSERT_TRUE(removeListEntries(state, "~N ~D", "NOTHING.*", list));
  EXPECT_EQ(readFile(list), crlf({"FOO.ZIP a"}));
}

TEST_F(FileListChange, RemoveLeavesCommentsAndOtherFiles) {
  writeFile(list, crlf({"; *.ZIP files", "A.ZIP a", "   more a", "B.ARJ b", "", "c.zip c"}));
  ASSERT_TRUE(removeListEntries(state, "~N ~D", "*.ZIP", list));
  EXPECT_EQ(readFile(list), crlf({"; *.ZIP files", "B.ARJ b", ""}));
}

TEST_F(FileListChange, RemoveWithoutListOrArgumentsDoesNothing) {
  EXPECT_TRUE(removeListEntries(state, "~N ~D", "*.ZIP", list));
  EXPECT_FALSE(test::exists(list));
  writeFile(list, "A.ZIP   a\r\n");
  EXPECT_TRUE(removeListEntries(state, "~N ~D", "", list));
  EXPECT_TRUE(removeListEntries(state, "", "*.ZIP", list));
  EXPECT_EQ(readFile(list), "A.ZIP   a\r\n");
}

TEST_F(FileListChange, RebuildReadsSizesAnewMissingFilesGetZero) {
  file("HERE.ZIP", 4321);
  writeFile(list, crlf({"HERE.ZIP  1 01-01-90 Here", "GONE.ZIP 77 Gone", "; end"}));
  ASSERT_TRUE(rebuildFileList(state, format, list));
  EXPECT_EQ(readFile(list),
            crlf({"HERE.ZIP    4321     Here", "GONE.ZIP    0        Gone", "; end"}));
}

TEST_F(FileListChange, RebuildFromAListingGivesTheSizesALookAtEachFileGives) {
  file("HERE.ZIP", 4321);
  file("upper.zip", 12);  // listed as UPPER.ZIP: found without regard to case
  file("Twice.zip", 5);   // two spellings: the exact one wins
  file("TWICE.ZIP", 6);
  std::filesystem::create_directory(dir / "SUB.ZIP");  // a directory has no size
  const std::string text = crlf({"HERE.ZIP 1 Here", "UPPER.ZIP 1 Upper", "GONE.ZIP 77 Gone",
                                 "TWICE.ZIP 1 Twice", "SUB.ZIP 1 Sub", "; end"});
  writeFile(list, text);
  ASSERT_TRUE(rebuildFileList(state, format, list));
  const std::string looked = readFile(list);
  writeFile(list, text);
  const auto listing = platform::listDirectory(dir.path(), "", platform::kListFiles);
  ASSERT_TRUE(rebuildFileList(state, format, list, &listing));
  EXPECT_EQ(readFile(list), looked);
  EXPECT_NE(looked.find("UPPER.ZIP   12 "), std::string::npos) << looked;
  EXPECT_NE(looked.find("TWICE.ZIP   6 "), std::string::npos) << looked;
}

TEST_F(FileListChange, RebuildOfAnEmptyListRemovesIt) {
  writeFile(list, "");
  ASSERT_TRUE(rebuildFileList(state, format, list));
  EXPECT_FALSE(test::exists(list));
  EXPECT_TRUE(rebuildFileList(state, format, list));
}

TEST_F(FileListChange, IllegalFormatStillWritesTheList) {
  writeFile(list, crlf({"A.ZIP a", "; c", "B.ZIP b"}));
  LogCapture log;
  ASSERT_TRUE(rebuildFileList(state, "~N ~1X", list));
  EXPECT_EQ(countOf(log.text(), " ? Q-Rax Error: Illegal format string\n"), 2u);
  EXPECT_EQ(readFile(list), crlf({"A.ZIP a", "; c", "B.ZIP b"}));
}

TEST_F(FileListChange, FailedRewriteLeavesTheOldList) {
  const std::string old = crlf({"A.ZIP a"});
  writeFile(list, old);
  std::filesystem::create_directory(dir / "FILES.BB~");  // the scratch name is taken
  LogCapture log;
  EXPECT_FALSE(addToFileList(state, format, "b", "B.ZIP", 1, 0, list));
  EXPECT_FALSE(removeListEntries(state, format, "A.ZIP", list));
  EXPECT_FALSE(rebuildFileList(state, format, list));
  EXPECT_EQ(readFile(list), old);
  EXPECT_EQ(countOf(log.text(), " ? Q-Rax Error: Cannot process " + list + "\n"), 3u);
}

TEST_F(FileListChange, UnreadableListIsReportedAndUntouched) {
  std::filesystem::create_directory(list);
  LogCapture log;
  EXPECT_FALSE(addToFileList(state, format, "b", "B.ZIP", 1, 0, list));
  EXPECT_FALSE(rebuildFileList(state, format, list));
  EXPECT_EQ(findListDescription(list, "B.ZIP"), std::nullopt);
  EXPECT_EQ(countOf(log.text(), " ? Q-Rax Error: Cannot process " + list + "\n"), 3u);
  EXPECT_TRUE(std::filesystem::is_directory(list));
}

// A list whose open or read fails (an I/O error, no descriptor left) is no empty list: every
// change is refused and reported, and the list keeps what it held.
TEST_F(FileListChange, ListThatCannotBeOpenedOrReadIsLeftAsItWas) {
  const std::string old = crlf({"A.ZIP first", "C.ZIP third"});
  file("A.ZIP", 3);
  file("C.ZIP", 5);
  const std::pair<const char*, std::function<bool()>> changes[] = {
      {"add", [&] { return addToFileList(state, format, "b", "B.ZIP", 1, 0, list); }},
      {"remove", [&] { return removeListEntries(state, format, "A.ZIP", list); }},
      {"rebuild", [&] { return rebuildFileList(state, format, list); }},
  };
  for (const platform::FaultOp op : {platform::FaultOp::kOpen, platform::FaultOp::kRead}) {
    for (const auto& [what, change] : changes) {
      SCOPED_TRACE(std::string(what) + (op == platform::FaultOp::kOpen ? ", open" : ", read"));
      writeFile(list, old);
      LogCapture log;
      platform::failNth(op, 1, EIO);
      EXPECT_FALSE(change());
      platform::clearFaults();
      EXPECT_EQ(readFile(list), old);
      EXPECT_EQ(countOf(log.text(), " ? Q-Rax Error: Cannot process " + list + "\n"), 1u);
    }
  }
}

TEST_F(FileListChange, FindDescription) {
  writeFile(list, crlf({"; FOO.ZIP comment", "foo.zip first", "   continued", "FOO.ZIP second",
                        "LONG.ZIP " + std::string(300, 'L'), "EMPTY.ZIP"}));
  struct {
    const char* name;
    std::string expected;
  } cases[] = {{"FOO.ZIP", "first continued"},
               {"Long.zip", std::string(kListDescriptionOut, 'L')},
               {"EMPTY.ZIP", ""},
               {"NONE.ZIP", ""},
               {"", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(findListDescription(list, c.name), c.expected) << c.name;
  }
}

// ---- Changes collected over a walk --------------------------------------------------------------

namespace batch {

struct Change {
  bool add;
  std::string nameOrMask;
  int64_t size;
  std::string description;
};

// A walk's changes applied to a list both ways: each change rewriting the list at once, and all
// collected and written once. Both must leave the same bytes.
void expectSameAsOneByOne(const std::string& format, const std::string& initial,
                          const std::vector<Change>& changes, const std::string& label) {
  TempDir one, all;
  for (const TempDir* d : {&one, &all}) {
    for (const char* name : {"A.ZIP", "B.ZIP", "C.ARJ", "LONGNAME.ZIP"}) {
      writeFile(*d / name, std::string(std::strlen(name) * 3, 'x'));
    }
    if (!initial.empty()) writeFile(*d / "FILES.BBS", initial);
  }
  FileListState stateOne, stateAll;
  for (const Change& c : changes) {
    if (c.add) {
      addToFileList(stateOne, format, c.description, c.nameOrMask, c.size, 0, one / "FILES.BBS");
    } else {
      removeListEntries(stateOne, format, c.nameOrMask, one / "FILES.BBS");
    }
  }
  FileListUpdates updates(stateAll, format);
  for (const Change& c : changes) {
    if (c.add) {
      updates.add(all / "FILES.BBS", c.nameOrMask, c.size, c.description);
    } else {
      updates.remove(all / "FILES.BBS", c.nameOrMask);
    }
  }
  EXPECT_TRUE(updates.pending() || changes.empty()) << label;
  ASSERT_TRUE(updates.flushAll()) << label;
  EXPECT_FALSE(updates.pending()) << label;
  EXPECT_EQ(test::exists(all / "FILES.BBS"), test::exists(one / "FILES.BBS")) << label;
  if (test::exists(one / "FILES.BBS")) {
    EXPECT_EQ(readFile(all / "FILES.BBS"), readFile(one / "FILES.BBS")) << label;
  }
  EXPECT_EQ(stateAll.keptWrap, stateOne.keptWrap) << label;
}

TEST(FileListUpdates, SameBytesAsOneRewritePerChange) {
  const std::string longText =
      "A long description that needs more than one line of the list to hold it, "
      "with  two  blanks here and there, and a word thatistoolongtobewrappedanywhereatall "
      "before it ends";
  const std::string initial =
      crlf({"; header comment", "a.zip 1 old alpha", "  continued", "B.ZIP", "c.arj 3 charlie",
            "b.zip 9 second b", "BAD*LINE", "   loose text", "", "FILES.BBS listed itself"});
  const std::vector<Change> walk = {
      {false, "A.ZIP", 0, ""},
      {true, "a.zip", 15, "new alpha"},
      {true, "NEW.ZIP", 7, ""},
      {true, "new.zip", 8, "described later"},
      {true, "b.zip", 3, "b again"},
      {false, "NOPE.ZIP", 0, ""},
      {true, "longname.zip", 36, longText},
      {false, "C.*", 0, ""},
      {true, "FILES.BBS", 1, "not listed"},
      {true, "A", 2, "no dot"},
      {false, "a.", 0, ""},
      {true, "GONE.ZIP", -5, "size below zero"},
      {true, "LONGNAME.ZIP", 36, "second long, ignored since the first has text"},
  };
  // Formats whose lines read back as written. Where a line does not (no ~D, or a name field
  // that runs into the next), every rewrite damages the entries once more; collected changes
  // damage them less often, so the bytes differ there on purpose.
  const char* formats[] = {"~12N~08S ~D", "~N ~D", "~20N~S ~30D", "~13N~999D"};
  for (const char* format : formats) {
    for (const std::string& start : {std::string(), initial}) {
      // Every prefix of the walk, so each change is also the last one once.
      for (std::size_t n = 0; n <= walk.size(); ++n) {
        std::vector<Change> part(walk.begin(), walk.begin() + static_cast<long>(n));
        expectSameAsOneByOne(
            format, start, part,
            std::string(format) + (start.empty() ? " new" : " old") + " " + std::to_string(n));
      }
    }
  }
}

TEST(FileListUpdates, RemovalFromAMissingListWritesNothing) {
  TempDir d;
  FileListState state;
  FileListUpdates updates(state, "~N ~D");
  updates.remove(d / "FILES.BBS", "A.ZIP");
  ASSERT_TRUE(updates.flushAll());
  EXPECT_FALSE(test::exists(d / "FILES.BBS"));
}

TEST(FileListUpdates, EachListIsWrittenOnceAndUnreadableListsAreReported) {
  TempDir d;
  std::filesystem::create_directory(d / "bad.bbs");
  FileListState state;
  FileListUpdates updates(state, "~N ~D");
  for (int i = 0; i < 3; ++i) {
    updates.add(d / "one.bbs", "F" + std::to_string(i) + ".ZIP", 1, "d");
    updates.add(d / "bad.bbs", "G.ZIP", 1, "d");
  }
  LogCapture log;
  EXPECT_FALSE(updates.flushAll());
  EXPECT_EQ(readFile(d / "one.bbs"), crlf({"F0.ZIP d", "F1.ZIP d", "F2.ZIP d"}));
  EXPECT_EQ(countOf(log.text(), " ? Q-Rax Error: Cannot process " + (d / "bad.bbs") + "\n"), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(d / "bad.bbs"));
}

}  // namespace batch

}  // namespace
}  // namespace qrax
