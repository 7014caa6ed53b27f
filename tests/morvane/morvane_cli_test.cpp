/*
 * Runs the built converter as a separate process inside a temporary directory and checks what a
 * user would see: exit code, both output streams and the files left there. Most tests write a
 * configuration, call morvane() and compare directory listings as well as contents, so a forgotten
 * work file shows up too. The cases go beyond plain conversion to letter case, permissions,
 * symbolic links, refusals and unusable names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

using test::entries;
using test::RunResult;
using test::TempDir;

// Opens standard output on every run, failed ones included; "Done." follows it only after a
// successful conversion.
const std::string kBanner = "Morvane - Q-RAX.CTL update utility for Q-RAX 3.04.\n";

// The process starts in cwd, so relative arguments and the default file name are looked up there.
RunResult morvane(const TempDir& cwd, const std::vector<std::string>& args) {
  return test::runBinary(test::programPath("morvane/morvane"), args, cwd.path());
}

const std::string kOld =
    "; Q-Rax main configuration\r\n"
    "ADDRESS 2:5020/999\r\n"
    "INBOUND /var/spool/fido/inbound\r\n"
    "defaultgroups ABC ; what * stands for\r\n"
    "Node 2:5020/1 SECRET ABF +H\r\n"
    "NODE\t2:5020/2\tPW2\tA\t+N\r\n"
    "Node 2:5020/3 PW3\r\n"
    "PASSIVE 2:5020/4 PW4 XYZ ; on holiday\r\n"
    "Passive 2:5020/5 PW5 Q\r\n";
const std::string kNew =
    "; Q-Rax main configuration\r\n"
    "ADDRESS 2:5020/999\r\n"
    "INBOUND /var/spool/fido/inbound\r\n"
    "defaultgroups A,B,C ; what * stands for\r\n"
    "Node 2:5020/1 SECRET A,B,F +H\r\n"
    "NODE\t2:5020/2\tPW2\tA\t+N\r\n"
    "Node 2:5020/3 PW3\r\n"
    "PASSIVE 2:5020/4 PW4 X,Y,Z ; on holiday\r\n"
    "Passive 2:5020/5 PW5 Q\r\n";

// The name given by default is in capitals, yet the result must land under the name found on disk,
// and the existing backup is replaced, not joined by a second one.
TEST(MorvaneRun, DefaultFileInAnyLetterCaseConvertedWithBackup) {
  TempDir cwd;
  test::writeFile(cwd / "q-rax.ctl", kOld);
  test::writeFile(cwd / "Q-RAX.BAK", "the backup of an earlier run");
  const RunResult r = morvane(cwd, {});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, kBanner + "Done.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(entries(cwd.path()), (std::vector<std::string>{"Q-RAX.BAK", "q-rax.ctl"}));
  EXPECT_EQ(test::readFile(cwd / "q-rax.ctl"), kNew);
  EXPECT_EQ(test::readFile(cwd / "Q-RAX.BAK"), kOld);
}

TEST(MorvaneRun, NamedFileAndASecondRun) {
  TempDir cwd;
  test::writeFile(cwd / "etc/qrax.cfg", kOld);
  // Only the first argument counts. The backup goes beside the configuration in etc, not into the
  // working directory.
  ASSERT_EQ(morvane(cwd, {"etc/qrax.cfg", "ignored"}).code, 0);
  EXPECT_EQ(entries(cwd / "etc"), (std::vector<std::string>{"qrax.BAK", "qrax.cfg"}));
  EXPECT_EQ(test::readFile(cwd / "etc/qrax.cfg"), kNew);

  const RunResult again = morvane(cwd, {"etc/qrax.cfg"});
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.out, kBanner);
  EXPECT_EQ(again.err, "Variable DEFAULTGROUPS already has new format.\nConversion terminated.\n");
  EXPECT_EQ(entries(cwd / "etc"), (std::vector<std::string>{"qrax.BAK", "qrax.cfg"}));
  EXPECT_EQ(test::readFile(cwd / "etc/qrax.cfg"), kNew);
  EXPECT_EQ(test::readFile(cwd / "etc/qrax.BAK"), kOld);
}

// Conversion goes through a new work file, which would otherwise get default permissions, so the
// owner-only mode has to be carried over to the result and must hold for the backup too.
TEST(MorvaneRun, PrivateConfigurationStaysPrivate) {
  QRAX_POSIX_FILES_ONLY();
  namespace fs = std::filesystem;
  TempDir cwd;
  test::writeFile(cwd / "Q-RAX.CTL", kOld);
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(cwd / "Q-RAX.CTL", ownerOnly);
  const RunResult r = morvane(cwd, {});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(test::readFile(cwd / "Q-RAX.CTL"), kNew);
  EXPECT_EQ(fs::status(cwd / "Q-RAX.CTL").permissions(), ownerOnly);
  EXPECT_EQ(fs::status(cwd / "Q-RAX.BAK").permissions(), ownerOnly);
}

TEST(MorvaneRun, LinkedConfigurationConvertedWhereItLives) {
  QRAX_POSIX_FILES_ONLY();
  namespace fs = std::filesystem;
  TempDir cwd;
  test::writeFile(cwd / "etc/qrax.cfg", kOld);
  // A relative link target is resolved from the directory that holds the link, here cwd, whatever
  // the process's own directory.
  fs::create_symlink("etc/qrax.cfg", cwd / "Q-RAX.CTL");
  const RunResult r = morvane(cwd, {});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, kBanner + "Done.\n");
  // Putting the new file in place under the link's name would turn the link into a regular file
  // and leave the real configuration unconverted.
  EXPECT_TRUE(fs::is_symlink(cwd / "Q-RAX.CTL"));
  // Nothing may be created next to the link: the backup belongs in etc, where the target lives.
  EXPECT_EQ(entries(cwd.path()), (std::vector<std::string>{"Q-RAX.CTL", "etc"}));
  EXPECT_EQ(entries(cwd / "etc"), (std::vector<std::string>{"qrax.BAK", "qrax.cfg"}));
  EXPECT_EQ(test::readFile(cwd / "etc/qrax.cfg"), kNew);
  EXPECT_EQ(test::readFile(cwd / "etc/qrax.BAK"), kOld);

  const RunResult again = morvane(cwd, {"Q-RAX.CTL"});
  EXPECT_EQ(again.code, 1);
  EXPECT_TRUE(fs::is_symlink(cwd / "Q-RAX.CTL"));
  EXPECT_EQ(test::readFile(cwd / "etc/qrax.cfg"), kNew);
  EXPECT_EQ(test::readFile(cwd / "etc/qrax.BAK"), kOld);
}

// The refusing line stands in the middle, at the end or alone, and the message names it even when
// lines before it could have been converted.
TEST(MorvaneRun, RefusalTouchesNothing) {
  const struct {
    std::string config;
    std::string variable;
  } cases[] = {
      {"DefaultGroups AB\nPassive 1:100/7 PW X,Y +H\nNode 1:100/8 PW CD\n", "PASSIVE 1:100/7"},
      {"Node 1:100/8 PW CD\nNode 2:5020/1 PW A,B\n", "NODE 2:5020/1"},
      {"DEFAULTGROUPS Files,Soft\n", "DEFAULTGROUPS"},
  };
  for (const auto& c : cases) {
    TempDir cwd;
    test::writeFile(cwd / "Q-RAX.CTL", c.config);
    test::writeFile(cwd / "Q-RAX.BAK", "old backup");
    const RunResult r = morvane(cwd, {});
    EXPECT_EQ(r.code, 1) << c.variable;
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.err,
              "Variable " + c.variable + " already has new format.\nConversion terminated.\n");
    EXPECT_EQ(entries(cwd.path()), (std::vector<std::string>{"Q-RAX.BAK", "Q-RAX.CTL"}));
    EXPECT_EQ(test::readFile(cwd / "Q-RAX.CTL"), c.config);
    EXPECT_EQ(test::readFile(cwd / "Q-RAX.BAK"), "old backup");
  }
}

// A file that is not found gives exit code 1, a name that can never be used gives 2. No argument
// means the default name, whereas an empty argument is itself an invalid name. "X.TMP" is refused
// although x.tmp exists.
TEST(MorvaneRun, FilesThatCannotBeUsed) {
  TempDir cwd;
  std::filesystem::create_directory(cwd / "dir");
  test::writeFile(cwd / "x.tmp", "Node 1:1/1 PW AB\n");
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{}, 1, "File Q-RAX.CTL not found.\n"},
      {{"other.ctl"}, 1, "File other.ctl not found.\n"},
      {{"dir"}, 2, "Invalid file name \"dir\"\n"},
      {{""}, 2, "Invalid file name \"\"\n"},
      {{"X.TMP"}, 2, "Invalid file name \"X.TMP\"\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = morvane(cwd, c.args);
    EXPECT_EQ(r.code, c.code) << c.err;
    EXPECT_EQ(r.out, kBanner) << c.err;
    EXPECT_EQ(r.err, c.err);
    // The listing must be the same after every case, so a failed run creates neither work file nor
    // backup.
    EXPECT_EQ(entries(cwd.path()), (std::vector<std::string>{"dir", "x.tmp"})) << c.err;
  }
  EXPECT_EQ(test::readFile(cwd / "x.tmp"), "Node 1:1/1 PW AB\n");
}

TEST(MorvaneRun, LongLinesAndBinaryFilesCopied) {
  std::string binary;
  // The i / 7 term shifts the pattern, so it repeats after 7 * 256 = 1792 bytes instead of 256 and
  // line feeds fall at uneven distances.
  for (int i = 0; i < 50000; ++i) binary.push_back(static_cast<char>((i * 131 + i / 7) & 0xFF));
  const std::string longLine = "Node 1:1/1 PW " + std::string(10000, 'G');
  // A line far over the length limit is copied whole, not cut or split, and the short line after
  // it is still converted. The binary case ends in a line feed, so nothing has to be appended.
  const struct {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"LongLines", longLine + "\r\n" + std::string(10000, ';') + "\r\nNode 1:1/2 PW AB\r\n",
       longLine + "\r\n" + std::string(10000, ';') + "\r\nNode 1:1/2 PW A,B\r\n"},
      {"BinaryEndingInALineFeed", binary + "\n", binary + "\n"},
  };
  for (const auto& c : cases) {
    TempDir cwd;
    test::writeFile(cwd / "Q-RAX.CTL", c.before);
    const RunResult r = morvane(cwd, {});
    EXPECT_EQ(r.code, 0) << c.name << r.err;
    EXPECT_EQ(test::readFile(cwd / "Q-RAX.CTL"), c.after) << c.name;
    EXPECT_EQ(test::readFile(cwd / "Q-RAX.BAK"), c.before) << c.name;
  }
}

}  // namespace
}  // namespace qrax
