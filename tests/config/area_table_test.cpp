/*
 * Takes area tables from text to memory and back, checking what readAreaTable keeps and how
 * writeAreaTable lays it out. The fixture supplies a temporary directory and the main address that
 * entries start from. Its rewrite() reads and writes a text twice and requires both outputs to be
 * the same, so a test that uses it also proves that the reader understands the writer. Tests about
 * the written form pick lines out of that output, and tests about memory call read() and look at
 * the entries. Writing can change the table as well, so the order of write() and the checks
 * matters.
 */
#include "config/area_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "common/capacities.h"
#include "common/log.h"
#include "common/text.h"
#include "config/main_config.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

using test::LogCapture;
using test::readFile;
using test::TempDir;
using test::writeFile;

const char kSeparator[] =
    "\r\n============================== Q-Rax Entry ==================================\r\n\r\n";
const char kEndLine[] =
    "\r\n============================== EOF Q-Rax.tbl ==================================\r\n\r\n";

class AreaTableTest : public ::testing::Test {
 protected:
  AreaTableTest() {
    cfg.programDir = dir.path();
    // An entry without a usable AKA line takes this address, and short forms such as "7" or ".5"
    // are completed from it. That is why 2:5020/1.0 turns up in expectations whose input never
    // mentions it.
    cfg.own.main = {2, 5020, 1, 0};
  }

  // Gives 0 for a table that was read and -1 for one that was refused. The text goes through a
  // real file in binary form, so its line ends and odd bytes arrive unchanged.
  int read(const std::string& text, AreaTable& table) {
    writeFile(dir / "Q-RAX.TBL", text);
    std::FILE* f = std::fopen((dir / "Q-RAX.TBL").c_str(), "rb");
    const bool read = readAreaTable(f, cfg, table);
    std::fclose(f);
    return read ? 0 : -1;
  }

  // The table is not const because writing puts its flag text into upper case.
  std::string write(AreaTable& table) {
    std::string name = dir / "Q-RAX.TB@";
    std::FILE* f = std::fopen(name.c_str(), "wb");
    EXPECT_TRUE(writeAreaTable(f, table));
    std::fclose(f);
    return readFile(name);
  }

  // The table as the shutdown writes it; a second rewrite must not change a byte.
  std::string rewrite(const std::string& text) {
    AreaTable first;
    EXPECT_EQ(read(text, first), 0);
    std::string written = write(first);
    AreaTable second;
    EXPECT_EQ(read(written, second), 0);
    // A label, padding or split that the reader takes differently from what was meant shows up
    // here, even if the first output looks right.
    EXPECT_EQ(write(second), written) << "second rewrite differs";
    return written;
  }

  TempDir dir;
  MainConfig cfg;
};

// The lines of the written text that begin with the prefix.
std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    // A last piece without a line end still counts as a line; the step of two below then passes
    // the end and stops the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    at = end + 2;
  }
  return out;
}

TEST_F(AreaTableTest, RoundTripKeepsEntriesAndComments) {
  // The first entry mixes line ends, old keywords, repeated lists and lines nobody understands.
  // The second has its fields out of order and addresses that depend on its own AKA.
  const std::string input =
      "; Area table of my node\n"
      ";   second header line\r\n"
      "Junk before entries ; junk comment\n"
      "Entry " +
      test::native("/files/util/") +
      " ; utilities\n"
      "Desc Utilities for all\n"
      "EchoTag UTIL\n"
      "AKA 2:5020/100 ; our hub aka\n"
      "Uplinks 1\n"
      "Uplinks 2 5020/1 3:10/4 ; two lines\n"
      "Downlinks 5 6.1\n"
      "; inside comment\n"
      "Flags +h +K\n"
      "Semaphore ;dropped\n"
      "Bogus line ; bogus comment\n"
      "   Path @AREAS.LST\n"
      "Area LISTS\n"
      "Group A ; group comment\n"
      "Exclude *.EXE\n"
      "Template t.tpl\n"
      "Exec run.sh\n"
      "Notify new.txt\n"
      "Semaphore " +
      test::native("/flags/lists") +
      "\n"
      "AKA .1\n"
      "Downlinks 2:5020/1.0 1\n"
      "; after the last entry\n";
  // Fields come in one fixed order, and empty ones still get their label. The two Uplinks lines
  // become "1 2 3:10/4": 5020/1 is the same node as 1 and is written once. ".1" becomes
  // 2:5020/1.1, and "2:5020/1.0 1" shrinks to a single 1. Unknown lines get a semicolon and move
  // behind the fields of their entry, or into the header when no entry is open yet. The remark of
  // a field without a value is lost.
  const std::string expected =
      "\r\n"
      "; Area table of my node\r\n"
      ";   second header line\r\n"
      ";Junk before entries ; junk comment\r\n"
      "\r\n"
      "============================== Q-Rax Entry ==================================\r\n"
      "\r\n"
      " Path         " +
      test::native("/files/util/*.*") +
      "                 ; utilities\r\n"
      " Exclude\r\n"
      " Area         UTIL\r\n"
      " AKA          2:5020/100.0                    ; our hub aka\r\n"
      " Uplinks      1 2 3:10/4                      ; two lines\r\n"
      " Downlinks    5 6.1\r\n"
      " Group\r\n"
      " Comment      Utilities for all\r\n"
      " Template\r\n"
      " Semaphore\r\n"
      " Exec\r\n"
      " Notify\r\n"
      " Flags        +H +K\r\n"
      "\r\n"
      "; inside comment\r\n"
      ";Bogus line ; bogus comment\r\n"
      "\r\n"
      "============================== Q-Rax Entry ==================================\r\n"
      "\r\n"
      " Path         @AREAS.LST\r\n"
      " Exclude      *.EXE\r\n"
      " Area         LISTS\r\n"
      " AKA          2:5020/1.1\r\n"
      " Uplinks\r\n"
      " Downlinks    1\r\n"
      " Group        A                               ; group comment\r\n"
      " Comment\r\n"
      " Template     t.tpl\r\n"
      " Semaphore    " +
      test::native("/flags/lists") +
      "\r\n"
      " Exec         run.sh\r\n"
      " Notify       new.txt\r\n"
      " Flags\r\n"
      "\r\n"
      "; after the last entry\r\n"
      "\r\n"
      "============================== EOF Q-Rax.tbl ==================================\r\n"
      "\r\n";
  EXPECT_EQ(rewrite(input), expected);
}

TEST_F(AreaTableTest, LowerCaseFlagsDoNothingUntilWrittenUpperCase) {
  AreaTable table;
  ASSERT_EQ(read("Path /a\nFlags +h +b -t\n", table), 0);
  // The flag set starts from the defaults, so an unchanged result shows that none of the three
  // lower-case letters took effect, not even the one with a minus.
  FlagSet before = flag::kDefault;
  applyFlagText(table.entries[0].flags.text(), before, nullptr, table.entries[0].address);
  EXPECT_EQ(before, flag::kDefault);
  // Called for its effect on the table: the flag text in memory is now upper case, and the same
  // call as before gives a different result.
  write(table);
  EXPECT_EQ(table.entries[0].flags.text(), "+H +B -T");
  FlagSet after = flag::kDefault;
  applyFlagText(table.entries[0].flags.text(), after, nullptr, table.entries[0].address);
  EXPECT_EQ(after, (flag::kDefault | flag::H | flag::B) & ~flag::T);
}

TEST_F(AreaTableTest, PathCompletion) {
  // The directory must exist, since completion treats an existing directory and a missing name
  // differently.
  std::filesystem::create_directories(dir / "files/util");
  // A directory name with a '?' exists only where the file system allows the character.
  const bool questionMarkNames = test::kSep == '/';
  if (questionMarkNames) std::filesystem::create_directories(dir / "files/a?c");
  struct Case {
    std::string line, path;
  };
  // A path that ends in a separator gets "*.*" even if nothing exists there, and an existing
  // directory gets the separator too. A missing name stays as it is, as does one with a wildcard,
  // even when a directory of that very name exists. After '@' nothing is completed, not even
  // behind a separator.
  const Case cases[] = {
      {"Path " + (dir / "files/util/"), dir / "files/util/*.*"},
      {"Path " + (dir / "files/util"), dir / "files/util/*.*"},
      {"Entry   " + (dir / "files/util"), dir / "files/util/*.*"},
      {"Path " + (dir / "files/*.ZIP"), dir / "files/*.ZIP"},
      {"Path " + (dir / "files/a?c"), dir / "files/a?c"},
      {"Path " + (dir / "files/missing"), dir / "files/missing"},
      {"Path @AREAS.LST", "@AREAS.LST"},
      {"Path @" + (dir / "files/"), "@" + (dir / "files/")},
      {"PATH " + test::native("/x/y/") + " ; comment", test::native("/x/y/*.*")},
  };
  for (const Case& c : cases) {
    AreaTable table;
    ASSERT_EQ(read(c.line + "\n", table), 0) << c.line;
    ASSERT_EQ(table.entries.size(), 1u) << c.line;
    EXPECT_EQ(table.entries[0].path.text(), c.path) << c.line;
  }
}

TEST_F(AreaTableTest, EntryLinesWithoutValueStartNothing) {
  struct Case {
    const char* text;
    std::vector<std::string> tags;  // one per entry
    const char* header;             // "" when absent
  };
  // In the third row the Entry line without a value neither opens an entry nor closes the current
  // one, so "Area B" replaces the tag of /a. In the last row "Pathfinder" must not pass for
  // "Path", or there would be a second entry.
  const Case cases[] = {
      // What no entry takes stays as a comment.
      {"Entry ;lonely\nArea X\n", {}, "\r\n;Entry ;lonely\r\n;Area X"},
      {"Path\nArea X\n", {}, "\r\n;Path\r\n;Area X"},
      {"Path /a\nArea A\nEntry ;empty\nArea B\n", {"B"}, ""},
      {"Path /a\nArea A\nEntry /b\nArea B\n", {"A", "B"}, ""},
      {"Area X\nPath /a\nArea A\nPathfinder /q\n", {"A"}, "\r\n;Area X"},
  };
  for (const Case& c : cases) {
    AreaTable table;
    ASSERT_EQ(read(c.text, table), 0) << c.text;
    std::vector<std::string> tags;
    for (const AreaEntry& e : table.entries) tags.push_back(e.tag.text());
    EXPECT_EQ(tags, c.tags) << c.text;
    EXPECT_EQ(table.header.value_or(""), c.header) << c.text;
  }
}

TEST_F(AreaTableTest, KeywordsAreCaseFreePrefixesTriedInOrder) {
  struct Case {
    const char* line;
    // A pointer to member, so that each row can name the field its keyword has to fill.
    const AreaField AreaEntry::*field;
    const char* value;
  };
  const Case cases[] = {
      {"desc Games", &AreaEntry::comment, "Games"},
      {"COMMENT Games", &AreaEntry::comment, "Games"},
      {"EchoTag GAMES", &AreaEntry::tag, "GAMES"},
      {"tag GAMES", &AreaEntry::tag, "GAMES"},
      {"Area GAMES", &AreaEntry::tag, "GAMES"},
      {"Exclude *.EXE", &AreaEntry::exclude, "*.EXE"},
      {"Exec run %s", &AreaEntry::exec, "run %s"},
      {"Template x.tpl", &AreaEntry::templ, "x.tpl"},
      {"Group    Soft", &AreaEntry::group, "Soft"},
      {"Notify n.txt", &AreaEntry::notify, "n.txt"},
      {"Semaphore s.flg", &AreaEntry::semaphore, "s.flg"},
      {"Flags +K", &AreaEntry::flags, "+K"},
  };
  for (const Case& c : cases) {
    AreaTable table;
    ASSERT_EQ(read(std::string("Path /a\n") + c.line + " ;note\n", table), 0) << c.line;
    const AreaField& field = table.entries[0].*c.field;
    EXPECT_EQ(field.text(), c.value) << c.line;
    // This comment is the remark after the semicolon. The member of AreaEntry with the same name
    // is a field of its own, filled by Desc and Comment lines.
    EXPECT_EQ(field.comment.value_or("(none)"), "note") << c.line;
  }
  AreaTable table;
  ASSERT_EQ(read("Path /a\nArea ONE ;first\nArea TWO\n", table), 0);
  // A repeated keyword replaces the whole field. The second line has no remark, so the first one's
  // must go as well and not end up beside the wrong value.
  EXPECT_EQ(table.entries[0].tag.text(), "TWO");
  EXPECT_FALSE(table.entries[0].tag.comment.has_value());
}

TEST_F(AreaTableTest, AddressListsAreRelativeToTheEntryAddress) {
  struct Case {
    const char* lines;
    const char* aka;
    const char* uplinksLine;
  };
  // Lists are sorted, freed of duplicates and shortened against the entry's address. With 1:100/0,
  // the node 1:100/5 becomes "5" and 1:200/3 becomes "200/3". With 3:33/3.3, ".1" means point 1 of
  // node 3, and 5/6 comes first because net 5 is below net 33. An AKA that cannot be read leaves
  // the main address in force.
  const Case cases[] = {
      {"AKA 1:100/0\nUplinks 1:100/5 1:200/3", "1:100/0.0", " Uplinks      5 200/3"},
      {"AKA 1:100/0\nUplinks 1:200/3\nUplinks 1:100/5 1:200/3", "1:100/0.0",
       " Uplinks      5 200/3"},
      {"AKA junk\nUplinks 7", "2:5020/1.0", " Uplinks      7"},
      {"AKA .5\nUplinks 1.5 2", "2:5020/1.5", " Uplinks      1.5 2"},
      {"AKA 3:33/3.3\nUplinks .1 4 5/6 3:33/3.3 4", "3:33/3.3", " Uplinks      5/6 3.1 3.3 4"},
      // Kept relative to the address read so far, so an AKA line must come first.
      {"Uplinks 2:5020/7\nAKA 1:100/0", "1:100/0.0", " Uplinks      7"},
      {"Uplinks abc !! x:y", "2:5020/1.0", " Uplinks"},
      {"Uplinks", "2:5020/1.0", " Uplinks"},
  };
  for (const Case& c : cases) {
    std::string written = rewrite(std::string("Path /a\n") + c.lines + "\n");
    // Exactly one AKA line is expected, written in full with its point, even where the input had
    // none.
    EXPECT_EQ(linesStarting(written, " AKA"),
              std::vector<std::string>{" AKA          " + std::string(c.aka)})
        << c.lines;
    EXPECT_EQ(linesStarting(written, " Uplinks"), std::vector<std::string>{c.uplinksLine})
        << c.lines;
  }
}

// The typed lists and flag rules are what the texts say at the moment they are asked: read
// against the entry's address as finally read (an AKA line may follow the lists and flags), and
// read again after a writer (a subscription, a new area, a rewrite) changed a text.
TEST_F(AreaTableTest, TypedListsAndFlagsFollowTheirTexts) {
  AreaTable table;
  // The AKA comes last on purpose. The bare 5 in +K[5] can only mean 1:100/5 if it is completed
  // after the whole entry has been read.
  ASSERT_EQ(read("Path /a\nUplinks 1:100/5\nDownlinks 1:100/6 1:100/7\nFlags +K[5] +H\n"
                 "AKA 1:100/1\n",
                 table),
            0);
  AreaEntry& e = table.entries.at(0);
  const FtnAddress n5{1, 100, 5, 0}, n6{1, 100, 6, 0}, n7{1, 100, 7, 0}, n8{1, 100, 8, 0};
  EXPECT_TRUE(e.isUplink(n5));
  EXPECT_FALSE(e.isUplink(n6));
  EXPECT_TRUE(e.isDownlink(n6));
  EXPECT_TRUE(e.isDownlink(n7));
  EXPECT_TRUE(e.hasDownlinks());
  // K is limited to node 5, so n5 gets it and n6 does not, while H applies to both.
  EXPECT_EQ(e.flagsFor(0, &n5), flag::K | flag::H);
  EXPECT_EQ(e.flagsFor(0, &n6), flag::H);
  // Without an address to compare, the limit in brackets is not applied and K counts.
  EXPECT_EQ(e.flagsFor(0, nullptr), flag::K | flag::H);

  // The texts are changed directly and nothing is told about it. A list parsed earlier and kept
  // would still contain node 7 and uplink 5.
  e.downlinks.value = " 6 8";
  e.uplinks.value.reset();
  e.flags.value = "-H";
  EXPECT_FALSE(e.isDownlink(n7));
  EXPECT_TRUE(e.isDownlink(n8));
  EXPECT_FALSE(e.isUplink(n5));
  // The first argument is the starting set, so -H has something to remove here.
  EXPECT_EQ(e.flagsFor(flag::H, &n5), 0u);

  // Only the address changes now: the same text "8" must stop meaning 1:100/8 and start meaning
  // 2:5020/8.
  e.address = {2, 5020, 1, 0};
  EXPECT_FALSE(e.isDownlink(n8));
  EXPECT_TRUE(e.isDownlink({2, 5020, 8, 0}));

  // A value made of blanks is present but lists nobody, so testing only for a value would give the
  // wrong answer.
  e.downlinks.value = "   ";
  EXPECT_FALSE(e.hasDownlinks());
  EXPECT_FALSE(e.isDownlink({2, 5020, 8, 0}));
}

// Gives consecutive numbers with one blank between them and none at the end. With four-digit nodes
// the text has 5 * count - 1 characters, and the blank after the n-th node stands at index 5n - 1.
std::string nodeRun(int from, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? " " : "") + std::to_string(from + i);
  return out;
}

TEST_F(AreaTableTest, LongDownlinkListsSplitInTwo) {
  struct Case {
    int nodes;      // 1000, 1001, ...: five characters per address with its blank
    int firstLine;  // addresses on the first line
  };
  // For 13 nodes the first blank from index 58 is the one at 59, after the twelfth node. For 25
  // nodes the search starts at 60 and finds the blank at 64, after the thirteenth.
  const Case cases[] = {
      {10, 10},  // 49 characters
      {12, 12},  // 59: below 60
      {13, 12},  // 64: cut at the first blank from index 58
      {20, 12},  // 99
      {24, 12},  // 119: still 60
      {25, 13},  // 124: half, first blank from index 60
      {26, 13},  // 129
  };
  for (const Case& c : cases) {
    std::string written = rewrite("Path /a\nDownlinks " + nodeRun(1000, c.nodes) + " ;dl\n");
    // The remark stays with the first line, two blanks behind the list.
    std::vector<std::string> expected = {" Downlinks    " + nodeRun(1000, c.firstLine) + "  ;dl"};
    if (c.firstLine < c.nodes) {
      // The rest gets a full label again, so the reader takes it as one more line of the same list
      // and joins the two.
      expected.push_back(" Downlinks    " + nodeRun(1000 + c.firstLine, c.nodes - c.firstLine));
    }
    EXPECT_EQ(linesStarting(written, " Downlinks"), expected) << c.nodes;
  }
}

TEST_F(AreaTableTest, ListWithoutBlankAfterTheCutStaysOnOneLine) {
  // Each address has 23 characters, so the blanks stand at 23 and 47. None follows index 58, and
  // an address must not be broken, so all 71 characters stay together.
  const std::string list =
      "30001:30001/30001.30001 30002:30002/30002.30002 30003:30003/30003.30003";
  std::string written = rewrite("Path /a\nUplinks " + list + "\n");
  EXPECT_EQ(linesStarting(written, " Uplinks"), std::vector<std::string>{" Uplinks      " + list});
}

TEST_F(AreaTableTest, EntryLimit) {
  std::string text;
  for (std::size_t i = 0; i < kMaxAreas; ++i) text += "Path /a" + std::to_string(i) + "\n";
  AreaTable table;
  ASSERT_EQ(read(text, table), 0);
  EXPECT_EQ(table.entries.size(), kMaxAreas);
  // One entry too many makes the whole read fail instead of being dropped quietly. The comment
  // line before it shows that only entries count towards the limit.
  EXPECT_EQ(read(text + "; comment\nEntry /one-too-many\n", table), -1);
}

TEST_F(AreaTableTest, BinaryBytesAndOverlongLinesAreSafe) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string binary = "Path /a\n";
  for (int i = 0; i < 65536; ++i) binary += static_cast<char>(random() & 0xFF);
  // Nothing is known about the entries these bytes produce. The check is the one inside rewrite():
  // the read succeeds and the second output equals the first.
  rewrite(binary);

  struct Case {
    std::string text;
    std::string tag;
    std::string tagComment;
  };
  // Byte 0xB3 acts as a blank, both between keyword and value and at the end of a value. A zero
  // byte or a lone carriage return ends the text of a line, so the remark behind it is not seen.
  // The explicit length 21 keeps the zero byte in the string. A tag of 600 characters is still
  // read whole, remark included.
  const Case cases[] = {
      {"Path\xB3/a\n\tArea\tTAG\xB3;c\n", "TAG", "c"},
      {std::string("Path /a\nArea TA\0G ;x\n", 21), "TA", "(none)"},
      {"Path /a\nArea TAG\r;x\n", "TAG", "(none)"},
      {"Path /a\nArea " + std::string(600, 'x') + " ;late\n", std::string(600, 'x'), "late"},
  };
  for (const Case& c : cases) {
    AreaTable table;
    ASSERT_EQ(read(c.text, table), 0);
    ASSERT_EQ(table.entries.size(), 1u);
    EXPECT_EQ(table.entries[0].path.text(), "/a");
    EXPECT_EQ(table.entries[0].tag.text(), c.tag);
    EXPECT_EQ(table.entries[0].tag.comment.value_or("(none)"), c.tagComment);
    // The same text must also survive being written and read again, not just the first read.
    rewrite(c.text);
  }
}

TEST_F(AreaTableTest, TheTailOfALongLineIsNeverALine) {
  // A value that reads fine must not come apart once the rewrite gives it its wider label.
  const std::string desc = std::string(482, 'd') + " Path /etc";
  // The value has 492 characters. Behind "Desc " the line is 497 long, but the written label takes
  // 14, which makes 506. A reader with a bound between the two would accept the input and then
  // split its own output.
  std::string written = rewrite("Path /a\nDesc " + desc + "\n");
  AreaTable again;
  ASSERT_EQ(read(written, again), 0);
  ASSERT_EQ(again.entries.size(), 1u);
  EXPECT_EQ(again.entries[0].comment.text(), desc);

  // Lines of 10,000 characters whose tail beyond the bound would read as an entry of its own.
  std::string tail = "Path /etc ;tail";
  // The padding brings each line below to exactly 10,000 characters once its first kTableLineMax
  // characters stand in front.
  tail += std::string(10000 - kTableLineMax - tail.size(), 'e');
  // Five less than the bound, because "Desc " takes the first five places. The comment below gives
  // up one place to its semicolon, so in each case the tail begins exactly at the bound.
  const std::string kept(kTableLineMax - 5, 'd');
  const std::string comment(kTableLineMax - 1, 'c');
  struct Case {
    std::string line;
    bool lastLine;  // else "Area NEXT" follows
    const char* desc;
    std::string trailing;
  };
  const Case cases[] = {
      {"Desc " + kept + tail, false, kept.c_str(), ""},
      {"Desc " + kept + tail, true, kept.c_str(), ""},
      {";" + comment + tail, false, "", "\r\n;" + comment},
  };
  for (const Case& c : cases) {
    // Guards the arithmetic above: with another length the tail would no longer start at the bound
    // and the rows would prove nothing.
    ASSERT_EQ(c.line.size(), 10000u);
    std::string text = "Path /a\n" + c.line + (c.lastLine ? "" : "\nArea NEXT\n");
    AreaTable table;
    ASSERT_EQ(read(text, table), 0);
    // A second entry would mean that the tail was read as a line of its own, since it begins with
    // "Path /etc".
    ASSERT_EQ(table.entries.size(), 1u) << c.line.substr(0, 9) << c.lastLine;
    const AreaEntry& e = table.entries[0];
    EXPECT_EQ(e.comment.text(), c.desc);
    // The tail also holds ";tail", which must not turn into the remark of the shortened value.
    EXPECT_FALSE(e.comment.comment.has_value());
    EXPECT_EQ(e.trailing.value_or(""), c.trailing);
    // The rest of the long line is skipped up to its line end, so the next line is still read as
    // usual.
    EXPECT_EQ(e.tag.text(), c.lastLine ? "" : "NEXT");
  }
}

// A mistyped keyword or a list element that is no address may hold a subscription: the rewrite
// keeps it as a comment of its entry, and the operator is told the line.
TEST_F(AreaTableTest, WhatCannotBeReadIsKeptAsACommentWithAWarning) {
  const std::string text =
      "Title line\n"
      "Path /a\n"
      " Area A\n"
      " Downlink 21 ;typo\n"
      " Downlinks 2:5020/21 2l 30\n"
      "Path /b\n";
  AreaTable table;
  std::vector<std::string> warnings;
  writeFile(dir / "Q-RAX.TBL", text);
  std::FILE* f = std::fopen((dir / "Q-RAX.TBL").c_str(), "rb");
  ASSERT_TRUE(readAreaTable(f, cfg, table, &warnings));
  std::fclose(f);
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          " ? Q-Rax warning: Line 1 of q-rax.tbl not understood, kept as a "
                          "comment: Title line\n",
                          " ? Q-Rax warning: Line 4 of q-rax.tbl not understood, kept as a "
                          "comment: Downlink 21 ;typo\n",
                          " ? Q-Rax warning: Line 5 of q-rax.tbl holds no address, kept as a "
                          "comment: Downlinks 2l\n",
                      }));
  ASSERT_EQ(table.entries.size(), 2u);
  // In memory the address 2:5020/21 is already shortened against the entry's own, and each element
  // has a blank in front.
  EXPECT_EQ(table.entries[0].downlinks.text(), " 21 30");

  // Written, read again and written again, nothing more is lost.
  const std::string written = rewrite(text);
  // Position 0: a line from before the first entry must stay in front of all entries.
  EXPECT_EQ(written.find("\r\n;Title line\r\n"), 0u) << written;
  // After the first entry's field lines, before the second entry.
  const std::size_t kept = written.find("\r\n;Downlink 21 ;typo\r\n;Downlinks 2l\r\n");
  // Both bounds matter. Above the fields the line would no longer sit behind its own entry's
  // lines, and after the second Path it would belong to the wrong area.
  EXPECT_GT(kept, written.find(" Flags")) << written;
  EXPECT_LT(kept, written.find(" Path         /b")) << written;
  AreaTable again;
  // The kept lines are comments by now, so reading them again must not repeat the warnings.
  std::vector<std::string> none;
  writeFile(dir / "Q-RAX.TBL", written);
  f = std::fopen((dir / "Q-RAX.TBL").c_str(), "rb");
  ASSERT_TRUE(readAreaTable(f, cfg, again, &none));
  std::fclose(f);
  EXPECT_TRUE(none.empty()) << none.front();
}

TEST_F(AreaTableTest, ReadingKeepsTheReservedRoom) {
  AreaTable table;
  table.entries.reserve(kMaxAreas);
  // Remembers where the reserved storage lies. If the reader assigned a fresh vector or grew this
  // one, the address would change and pointers to entries would dangle.
  const AreaEntry* room = table.entries.data();
  ASSERT_EQ(read("; head\nPath /a\nPath /b\n", table), 0);
  // Reading into a used table starts over: neither the two earlier entries nor the header may
  // remain.
  ASSERT_EQ(read("Path /c\n", table), 0);
  EXPECT_EQ(table.entries.data(), room);
  EXPECT_GE(table.entries.capacity(), kMaxAreas);
  ASSERT_EQ(table.entries.size(), 1u);
  EXPECT_EQ(table.entries[0].path.text(), "/c");
  EXPECT_FALSE(table.header.has_value());
}

// The node numbers of the written lines of a list.
std::vector<int> writtenNodes(const std::string& written, const std::string& label) {
  std::vector<int> nodes;
  for (const std::string& line : linesStarting(written, " " + label)) {
    // 14 is the width of the label column: a blank, the keyword and its padding. Without a
    // semicolon the next line leaves the text as it is, because the search then gives npos.
    std::string_view rest = std::string_view(line).substr(14);
    rest = rest.substr(0, rest.find(';'));
    for (std::string_view word = takeWord(rest); !word.empty(); word = takeWord(rest)) {
      // stoi would read "5/6" as 5, so this helper suits only lists of bare node numbers.
      nodes.push_back(std::stoi(std::string(word)));
    }
  }
  return nodes;
}

TEST_F(AreaTableTest, ListsBeyondTheirLengthAreCutAtAWholeAddressWithAWarning) {
  struct Case {
    const char* entry;               // lines before the list
    const char* keyword;             // Downlinks or Uplinks
    std::vector<std::string> lines;  // the list lines
    const char* warning;             // "" when the list fits
    std::size_t written;             // the smallest nodes kept
  };
  // In the first two rows "10 " and 50 nodes make 252 characters and the other 50 make 249, 502
  // with the blank between them. Without 1099 there are 497 left, and those fit. 120 nodes on one
  // line are 599 characters, and the 100 that are kept take exactly 499. The warning names the
  // tag, or the path when the area has none.
  const Case cases[] = {
      // 502 characters in memory: the cut falls inside 1099.
      {"Area LONG\n",
       "Downlinks",
       {"10 " + nodeRun(1000, 50), nodeRun(1050, 50)},
       " ? Q-Rax Warning: Too many downlinks in area LONG, the list is cut\n",
       100},
      {"",
       "Uplinks",
       {"10 " + nodeRun(1000, 50), nodeRun(1050, 50)},
       " ? Q-Rax Warning: Too many uplinks in area /a, the list is cut\n",
       100},
      // One line longer than a list text is read whole and cut at the rewrite.
      {"Area ONE\n",
       "Downlinks",
       {nodeRun(1000, 120)},
       " ? Q-Rax Warning: Too many downlinks in area ONE, the list is cut\n",
       100},
      // Exactly 499 characters on two lines: the way the rewrite writes such a list.
      {"Area FITS\n", "Downlinks", {nodeRun(1000, 50), nodeRun(1050, 50)}, "", 100},
  };
  for (const Case& c : cases) {
    std::string text = std::string("Path /a\n") + c.entry;
    std::vector<int> listed;
    for (const std::string& line : c.lines) {
      text += std::string(c.keyword) + " " + line + "\n";
      std::string_view rest = line;
      for (std::string_view w = takeWord(rest); !w.empty(); w = takeWord(rest)) {
        listed.push_back(std::stoi(std::string(w)));
      }
    }
    // The writer sorts before it cuts, so the nodes lost are the highest ones, and the expectation
    // has to be sorted as well.
    std::sort(listed.begin(), listed.end());
    AreaTable table;
    ASSERT_EQ(read(text, table), 0);
    const AreaEntry& e = table.entries[0];
    const AreaField& list = c.keyword[0] == 'U' ? e.uplinks : e.downlinks;
    FtnAddress last{2, 5020, static_cast<int16_t>(listed.back()), 0};
    // The highest node is the first to go in a cut. Finding it here shows that the reader kept
    // everything and that the shortening belongs to the writer.
    EXPECT_EQ(matchAddressList(list.text(), last, e.address), 2) << "all read: " << text;

    // Created after the read, so the text it holds comes from the writer alone.
    LogCapture log;
    std::string written = write(table);
    EXPECT_EQ(log.text(), c.warning) << text;
    listed.resize(c.written);
    // A cut through the middle of 1099 would leave a shorter number that reads as a node nobody
    // listed.
    EXPECT_EQ(writtenNodes(written, c.keyword), listed) << "no phantom node: " << text;

    log.clear();
    // The shortened list must settle at once: further rewrites neither cut it again nor repeat the
    // warning.
    rewrite(written);
    EXPECT_EQ(log.text(), "") << "the cut list fits: " << text;
  }
}

}  // namespace
}  // namespace qrax
