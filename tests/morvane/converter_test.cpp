/*
 * Checks the change of group lists from letters run together to letters split by commas, from
 * single lines up to whole files. The line tests hand one string to convertLine and look at the
 * action it returns before they rely on its text. The name tests cover how the work and backup
 * names follow from the configuration's name. The file tests run the whole conversion in a
 * temporary directory, then compare exit code, error output and the bytes of each file left
 * behind.
 */
#include "morvane/converter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace qrax {
namespace {

using test::TempDir;

// Each character of the group list is parted from the next by a comma, while spacing, flags and
// the text after ';' stay. Node and Passive take just the one word after the password.
// DefaultGroups takes everything up to the comment, less trailing blanks, so an inner blank counts
// as a group: "AB CD" gives "A,B, ,C,D". A comma outside the list, as in "+H,X", does no harm.
TEST(ConvertLine, GroupListsGetCommas) {
  const struct {
    std::string line;
    std::string converted;  // empty: copied unchanged
  } cases[] = {
      {"DefaultGroups ABC", "DefaultGroups A,B,C"},
      {"Node 1:100/1 PASS ABF +H", "Node 1:100/1 PASS A,B,F +H"},
      {"Passive 1:100/2 PW XY", "Passive 1:100/2 PW X,Y"},
      {"defaultgroups AB", "defaultgroups A,B"},
      {"node 2:5020/1 pw ABC +H +N", "node 2:5020/1 pw A,B,C +H +N"},
      {"PASSIVE 2:5020/3 PW QR", "PASSIVE 2:5020/3 PW Q,R"},
      {"Node 1:100/1 PW ABC ; old groups", "Node 1:100/1 PW A,B,C ; old groups"},
      {"DefaultGroups ABC   ; comment", "DefaultGroups A,B,C   ; comment"},
      {"DefaultGroups AB CD", "DefaultGroups A,B, ,C,D"},
      {"DefaultGroups\tAB\tC\t", "DefaultGroups\tA,B,\t,C\t"},
      {"Node\t1:100/1\tPW\tAB\t+H", "Node\t1:100/1\tPW\tA,B\t+H"},
      {"   Node   1:100/1   PW   AB   +H  ", "   Node   1:100/1   PW   A,B   +H  "},
      {"Node 1:100/1 PW AB ; was A,B", "Node 1:100/1 PW A,B ; was A,B"},
      {"Node 1:100/1 PW AB +H,X", "Node 1:100/1 PW A,B +H,X"},
      {"Node 1:100/1 PW *A", "Node 1:100/1 PW *,A"},
  };
  for (const auto& c : cases) {
    const LineConversion r = convertLine(c.line);
    EXPECT_EQ(r.action, LineAction::kConvert) << c.line;
    EXPECT_EQ(r.line, c.converted) << c.line;
  }
}

// Keys must match as whole words, so NodeX and Nodes pass by, and a ';' hides whatever follows it,
// a group list included.
TEST(ConvertLine, LinesLeftAsTheyAre) {
  const char* const cases[] = {
      "Node 1:100/1 PW A",  // one group letter
      "DefaultGroups X",    //
      "Node 1:100/1 PW",    // no groups word
      "Node 1:100/1 PW ; AB",
      "DefaultGroups ; nothing",
      "DefaultGroups",
      "; Node 1:100/1 PW ABC",
      "Inbound /var/spool/in",
      "NodeX 1:100/1 PW ABC",
      "Nodes 1:100/1 PW ABC",
      "ADDRESS 2:5020/999",
      "",
      "   \t ",
  };
  for (const char* line : cases) {
    const LineConversion r = convertLine(line);
    EXPECT_NE(r.action, LineAction::kRefuse) << line;
    // The test leaves open which action a one-letter list gets: kConvert is accepted as long as
    // the text comes back identical.
    if (r.action == LineAction::kConvert) {
      EXPECT_EQ(r.line, line) << line;
    }
  }
}

// The key ends at the first blank, tab or '=', as the main program reads it; blanks after that
// one separator are skipped. "Key = Value" gives a value that begins with '='.
TEST(ConvertLine, KeyEndsAtBlankTabOrEquals) {
  // Where the separator falls decides what the value is. In "DefaultGroups= \tABC" the '=' ends
  // the key, the blank and tab are skipped and the value is "ABC". In "DefaultGroups = ABC" the
  // blank ends it, so the five characters "= ABC" become "=, ,A,B,C".
  const struct {
    std::string line;
    std::string after;  // the line as written back
  } cases[] = {
      {"DefaultGroups=ABC", "DefaultGroups=A,B,C"},
      {"DefaultGroups= \tABC ; default", "DefaultGroups= \tA,B,C ; default"},
      {"DefaultGroups\tABC", "DefaultGroups\tA,B,C"},
      {"Node=1:100/1 PW ABC", "Node=1:100/1 PW A,B,C"},
      {"Node= 1:100/1 PW ABC +H", "Node= 1:100/1 PW A,B,C +H"},
      {"  passive=2:5020/4\tPW4\tXY", "  passive=2:5020/4\tPW4\tX,Y"},
      {"Node 1:100/1 P=W ABC", "Node 1:100/1 P=W A,B,C"},  // '=' ends only the key
      // The main program's DefaultGroups value is "= ABC": every character is a group.
      {"DefaultGroups = ABC", "DefaultGroups =, ,A,B,C"},
      {"DefaultGroups =ABC", "DefaultGroups =,A,B,C"},
      // A Node value that begins with '=' is no address: the main program skips the line.
      {"Node = 1:100/1 PW ABC", "Node = 1:100/1 PW ABC"},
      {"Passive\t=1:100/1 PW ABC", "Passive\t=1:100/1 PW ABC"},
      {"Node==1:100/1 PW ABC", "Node==1:100/1 PW ABC"},
      {"Node = 1:100/1 PW A,B", "Node = 1:100/1 PW A,B"},  // nothing read, nothing refused
      {"DefaultGroups=", "DefaultGroups="},
      {"DefaultGroups= ; none", "DefaultGroups= ; none"},
      {"Node=1:100/1 PW", "Node=1:100/1 PW"},
      {"NodeX=1:100/1 PW ABC", "NodeX=1:100/1 PW ABC"},
      {"Inbound=/var/spool/in", "Inbound=/var/spool/in"},
  };
  for (const auto& c : cases) {
    const LineConversion r = convertLine(c.line);
    ASSERT_NE(r.action, LineAction::kRefuse) << c.line;
    // r.line counts only for kConvert; with the other action the input itself is what ends up in
    // the file.
    EXPECT_EQ(r.action == LineAction::kConvert ? r.line : c.line, c.after) << c.line;
  }
}

// A comma inside the list, even one standing alone, marks a line that is already converted;
// converting it again would make the comma a group of its own.
TEST(ConvertLine, CommaInTheGroupListRefuses) {
  const struct {
    std::string line;
    // The name for the error message: the key in capitals, and for Node and Passive also the
    // address, since those keys may occur many times.
    std::string variable;
  } cases[] = {
      {"Node 1:100/1 PW A,B", "NODE 1:100/1"},
      {"DefaultGroups A,B", "DEFAULTGROUPS"},
      {"defaultgroups Files, Soft ; named", "DEFAULTGROUPS"},
      {"passive 2:5020/7 pw X,Y +H", "PASSIVE 2:5020/7"},
      {"Node 1:100/1 PW , +H", "NODE 1:100/1"},
      {"Node=1:100/1 PW A,B", "NODE 1:100/1"},
      {"DefaultGroups=Files,Soft", "DEFAULTGROUPS"},
      {"DefaultGroups = A,B", "DEFAULTGROUPS"},
  };
  for (const auto& c : cases) {
    const LineConversion r = convertLine(c.line);
    EXPECT_EQ(r.action, LineAction::kRefuse) << c.line;
    EXPECT_EQ(r.variable, c.variable) << c.line;
  }
}

TEST(ConfigNamesTest, WorkAndBackupBesideTheConfiguration) {
  TempDir dir;
  test::writeFile(dir / "q-rax.ctl", "x");
  ConfigNames n;
  ASSERT_TRUE(makeConfigNames(dir / "Q-RAX.CTL", n));
  EXPECT_EQ(n.config, test::caseResolved(dir / "Q-RAX.CTL", dir / "q-rax.ctl"));
  EXPECT_EQ(n.work, test::caseResolved(dir / "Q-RAX.TMP", dir / "q-rax.TMP"));
  EXPECT_EQ(n.backup, test::caseResolved(dir / "Q-RAX.BAK", dir / "q-rax.BAK"));
  // The extension is looked for in the last path part only. "plain" has none, so .TMP is appended
  // and the dots in the directory name stay.
  ASSERT_TRUE(makeConfigNames(dir / "my.config.d/plain", n));
  EXPECT_EQ(n.work, dir / "my.config.d/plain.TMP");
  test::writeFile(dir / "old.bak", "y");
  ASSERT_TRUE(makeConfigNames(dir / "old.ctl", n));
  // An existing backup is found in any letter case.
  EXPECT_EQ(n.backup, test::caseResolved(dir / "old.BAK", dir / "old.bak"));
}

TEST(ConfigNamesTest, UnusableNames) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  // Besides empty names and directories, a configuration ending in .TMP or .BAK in any letter case
  // is turned down, because it would coincide with its own work or backup file.
  for (const std::string& name : {std::string(), dir / "sub", dir / "sub/", dir / "Q-RAX.TMP",
                                  dir / "q-rax.bak", dir / "sub/.."}) {
    ConfigNames n;
    EXPECT_FALSE(makeConfigNames(name, n)) << name;
  }
}

class Conversion : public ::testing::Test {
 protected:
  // The run's exit code and its error output.
  int convert(const std::string& name, std::string* error = nullptr) {
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // Both streams are captured around this call alone, and both captures are ended before
    // returning, as Google Test allows one capture per stream at a time.
    const int rc = convertConfiguration(name);
    ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (error) *error = err;
    return rc;
  }
  std::string ctl() const { return dir_ / "Q-RAX.CTL"; }
  std::string read(const std::string& name) const { return test::readFile(dir_ / name); }

  TempDir dir_;
};

const std::string kOld =
    "; Q-Rax configuration\r\n"
    "ADDRESS 2:5020/999\r\n"
    "DefaultGroups ABC ; default\r\n"
    "Node 2:5020/1 PW1 ABF +H\r\n"
    "Node 2:5020/2 PW2 A\r\n"
    "node 2:5020/3 PW3\r\n"
    "PASSIVE 2:5020/4 PW4 XY\r\n";
// Three lines differ from kOld: DefaultGroups, the first Node and PASSIVE. The one-letter list and
// the Node without groups stay.
const std::string kNew =
    "; Q-Rax configuration\r\n"
    "ADDRESS 2:5020/999\r\n"
    "DefaultGroups A,B,C ; default\r\n"
    "Node 2:5020/1 PW1 A,B,F +H\r\n"
    "Node 2:5020/2 PW2 A\r\n"
    "node 2:5020/3 PW3\r\n"
    "PASSIVE 2:5020/4 PW4 X,Y\r\n";

TEST_F(Conversion, ConvertsAndKeepsTheOldFileAsBackup) {
  test::writeFile(ctl(), kOld);
  test::writeFile(dir_ / "Q-RAX.BAK", "an older backup");
  EXPECT_EQ(convert(ctl()), 0);
  EXPECT_EQ(read("Q-RAX.CTL"), kNew);
  EXPECT_EQ(read("Q-RAX.BAK"), kOld);
  EXPECT_FALSE(test::exists(dir_ / "Q-RAX.TMP"));
}

// The backup must still hold the unconverted text afterwards; a second run that renewed it would
// destroy the only old copy.
TEST_F(Conversion, SecondRunStopsAtTheFirstConvertedList) {
  test::writeFile(ctl(), kOld);
  ASSERT_EQ(convert(ctl()), 0);
  std::string error;
  EXPECT_EQ(convert(ctl(), &error), 1);
  EXPECT_EQ(error, "Variable DEFAULTGROUPS already has new format.\nConversion terminated.\n");
  EXPECT_EQ(read("Q-RAX.CTL"), kNew);
  EXPECT_EQ(read("Q-RAX.BAK"), kOld);
  EXPECT_FALSE(test::exists(dir_ / "Q-RAX.TMP"));
}

// The refused line comes second, after one that could be converted, so this also shows that no
// partly converted result reaches the configuration.
TEST_F(Conversion, RefusalLeavesEveryFileAsItWas) {
  const std::string config =
      "DefaultGroups ABC\n"
      "Node 2:5020/1 PW1 A,B +H\n"
      "Node 2:5020/2 PW2 CD\n";
  test::writeFile(ctl(), config);
  test::writeFile(dir_ / "Q-RAX.BAK", "old backup");
  std::string error;
  EXPECT_EQ(convert(ctl(), &error), 1);
  EXPECT_EQ(error, "Variable NODE 2:5020/1 already has new format.\nConversion terminated.\n");
  EXPECT_EQ(read("Q-RAX.CTL"), config);
  EXPECT_EQ(read("Q-RAX.BAK"), "old backup");
  EXPECT_FALSE(test::exists(dir_ / "Q-RAX.TMP"));
}

TEST_F(Conversion, LineEndsAndLongOrBinaryLinesCopied) {
  const std::string longGroups = "DefaultGroups " + std::string(10000, 'G');
  const std::string atBound = "DefaultGroups " + std::string(485, 'g');  // 499 characters
  // 485 letters need 484 commas, so the 499 characters grow to 983: the bound applies to the line
  // read, not to the line written.
  std::string atBoundConverted = "DefaultGroups g";
  for (int i = 1; i < 485; ++i) atBoundConverted += ",g";
  std::string binary;
  // 101 is odd, so any 256 bytes in a row hold every byte value once, NUL, CR, LF and comma among
  // them.
  for (int i = 0; i < 2000; ++i) binary.push_back(static_cast<char>((i * 101 + 7) & 0xFF));
  // Every complete line keeps its own line end. A last line without one gets the kind used earlier
  // in the file, CR LF if there is none to go by, and a lone CR at the very end is completed to CR
  // LF. An empty file stays empty.
  const struct {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"LfKept", "DefaultGroups AB\nNode 1:1/1 P CD\n", "DefaultGroups A,B\nNode 1:1/1 P C,D\n"},
      {"MixedEndsKept", "Node 1:1/1 P AB\r\nX\nNode 1:1/2 P CD\r\n",
       "Node 1:1/1 P A,B\r\nX\nNode 1:1/2 P C,D\r\n"},
      {"LastLineGetsTheFileLineEnd", "X\r\nDefaultGroups AB", "X\r\nDefaultGroups A,B\r\n"},
      {"LoneLineGetsCrLf", "DefaultGroups AB", "DefaultGroups A,B\r\n"},
      {"CrAtTheVeryEnd", "DefaultGroups AB\r", "DefaultGroups A,B\r\n"},
      {"Empty", "", ""},
      {"LongLineUntouched", longGroups + "\r\nDefaultGroups AB\r\n",
       longGroups + "\r\nDefaultGroups A,B\r\n"},
      {"LongLastLine", "X\n" + longGroups, "X\n" + longGroups + "\n"},
      {"LineAtTheBound", atBound + "\n", atBoundConverted + "\n"},
      {"Binary", binary + "\n", binary + "\n"},
  };
  // All cases share one directory, so each pass must also replace the backup left by the pass
  // before.
  for (const auto& c : cases) {
    test::writeFile(ctl(), c.before);
    ASSERT_EQ(convert(ctl()), 0) << c.name;
    EXPECT_EQ(read("Q-RAX.CTL"), c.after) << c.name;
    EXPECT_EQ(read("Q-RAX.BAK"), c.before) << c.name;
  }
}

// The first length that is too long: 14 characters of key and blank plus 486 letters. Such a line
// is no error, and the run still returns 0.
TEST_F(Conversion, OneCharacterOverTheBoundIsCopied) {
  const std::string line = "DefaultGroups " + std::string(486, 'g');  // 500 characters
  test::writeFile(ctl(), line + "\r\n");
  EXPECT_EQ(convert(ctl()), 0);
  EXPECT_EQ(read("Q-RAX.CTL"), line + "\r\n");
}

TEST_F(Conversion, Failures) {
  std::string error;
  EXPECT_EQ(convert(dir_ / "none.ctl", &error), 1);
  // '/' binds tighter than '+', so the path is put together before the message.
  EXPECT_EQ(error, "File " + dir_ / "none.ctl" + " not found.\n");

  test::writeFile(ctl(), kOld);
  std::filesystem::create_directory(dir_ / "Q-RAX.TMP");  // the work file cannot be made
  EXPECT_EQ(convert(ctl(), &error), 1);
  EXPECT_EQ(error, "Could not open file " + dir_ / "Q-RAX.TMP" + "\n");
  EXPECT_EQ(read("Q-RAX.CTL"), kOld);
  // No backup may appear when the work file cannot be opened, so the old configuration is not
  // moved aside before that point.
  EXPECT_FALSE(test::exists(dir_ / "Q-RAX.BAK"));

  // The contents could be converted, so finding them unchanged proves that the name alone stopped
  // the run, with exit code 2 instead of 1.
  test::writeFile(dir_ / "cfg.tmp", kOld);
  EXPECT_EQ(convert(dir_ / "cfg.tmp", &error), 2);
  EXPECT_EQ(error, "Invalid file name \"" + dir_ / "cfg.tmp" + "\"\n");
  EXPECT_EQ(read("cfg.tmp"), kOld);
}

}  // namespace
}  // namespace qrax
