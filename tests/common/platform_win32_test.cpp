// What only the Windows layer does: backslashes, the names its mailers look for, a file system
// that ignores letter case, and commands through the interpreter named by COMSPEC.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "common/platform.h"
#include "common/version.h"
#include "support/temp_dir.h"

namespace qrax::platform {
namespace {

namespace fs = std::filesystem;
using qrax::test::readFile;
using qrax::test::TempDir;
using qrax::test::writeFile;

TEST(Win32Names, SeparatorPlatformAndMailerCase) {
  EXPECT_EQ(kSeparator, '\\');
  EXPECT_STREQ(kPlatformName, "NT");
  struct Case {
    const char* given;
    const char* expected;
  } cases[] = {
      {"04d20038.flo", "04D20038.FLO"}, {".00a", ".00A"},
      {"0000000a.pnt", "0000000A.PNT"}, {"12.msg", "12.MSG"},
      {"already.BSY", "ALREADY.BSY"},
  };
  for (const auto& c : cases) EXPECT_EQ(fidoName(c.given), c.expected) << c.given;
}

// The file is made as Inbound/readme.txt, and each later call spells the path differently. Lookups
// must still reach it, while a name stored on disk keeps the letters it was given.
TEST(Win32Files, FoundInAnySpellingAndKeepTheirOwn) {
  TempDir dir;
  writeFile(dir / "Inbound/readme.txt", "r");
  // The result is the spelling passed in, not the one on disk: resolvePath has nothing to look up
  // here, since the file system finds the file either way.
  EXPECT_EQ(resolvePath(dir / "INBOUND/README.TXT"), dir / "INBOUND/README.TXT");
  FileInfo info;
  ASSERT_TRUE(statPath(dir / "INBOUND/README.TXT", info));
  EXPECT_EQ(info.size, 1u);
  EXPECT_FALSE(info.isDir);
  // The source spelling matches neither the directory nor the file as created. The target's
  // letters become the new name, so the listing must show "Moved.Txt" exactly.
  ASSERT_TRUE(renamePath(dir / "inbound/README.TXT", dir / "INBOUND/Moved.Txt"));
  EXPECT_EQ(qrax::test::entries(dir / "Inbound"), std::vector<std::string>{"Moved.Txt"});
  ASSERT_TRUE(removeFile(dir / "inbound/moved.txt"));
  EXPECT_TRUE(qrax::test::entries(dir / "Inbound").empty());
}

TEST(Win32Files, RenameReplacesButNeverCrossesDrives) {
  TempDir dir;
  writeFile(dir / "new.tbl", "new");
  writeFile(dir / "Q-RAX.TBL", "old");
  ASSERT_TRUE(renamePath(dir / "new.tbl", dir / "Q-RAX.TBL"));
  EXPECT_EQ(readFile(dir / "Q-RAX.TBL"), "new");
  EXPECT_FALSE(fs::exists(dir / "new.tbl"));
  // Wine shows the host's root as Z:, a drive of its own beside C:.
  if (fs::exists("Z:\\") && toupper(dir.path()[0]) != 'Z') {
    EXPECT_FALSE(sameFileSystem(dir.path(), "Z:\\"));
  }
  // Neither path exists, and the second even lacks its parent directories, so the answer must not
  // depend on the files having been created.
  EXPECT_TRUE(sameFileSystem(dir / "a", dir / "not\\yet\\b"));
}

TEST(Win32Files, TextModeWritesCarriageReturns) {
  TempDir dir;
  // Without a 'b' in the mode the C runtime writes "\n" as "\r\n". The "wb" file below is given
  // its "\r\n" ready made, and both must end up with the same five bytes.
  std::FILE* text = openFile(dir / "log.txt", "a");
  ASSERT_NE(text, nullptr);
  ASSERT_TRUE(writeBytes(text, "one\n"));
  std::fclose(text);
  std::FILE* binary = openFile(dir / "list.bbs", "wb");
  ASSERT_NE(binary, nullptr);
  ASSERT_TRUE(writeBytes(binary, "one\r\n"));
  std::fclose(binary);
  EXPECT_EQ(readFile(dir / "log.txt"), "one\r\n");
  EXPECT_EQ(readFile(dir / "list.bbs"), "one\r\n");
}

TEST(Win32Files, ExclusiveCreationRefusesAnExistingFile) {
  TempDir dir;
  writeFile(dir / "1.MSG", "taken");
  // The name differs from the existing file only in case, so it is the same file here. The 'x' in
  // the mode must make the open fail before the 'w' can empty it.
  EXPECT_EQ(openFile(dir / "1.msg", "wbx"), nullptr);
  EXPECT_EQ(readFile(dir / "1.MSG"), "taken");
  std::FILE* f = openFile(dir / "2.MSG", "wbx");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(fs::exists(dir / "2.MSG"));
}

// ---- Commands ---------------------------------------------------------------------------------

TEST(Win32Shell, ReportsExitCodes) {
  struct Case {
    const char* command;
    int expected;
  } cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 260", 260},
  };
  // 260 does not fit in eight bits: a code narrowed to one byte would come back as 4.
  for (const auto& c : cases) EXPECT_EQ(runShell(c.command), c.expected) << c.command;
  EXPECT_NE(runShell("qrax-no-such-program-here 2>NUL"), 0);
}

TEST(Win32Shell, RunsTheInterpreterNamedByComspec) {
  // The environment belongs to the whole process, so the value is kept and put back for the tests
  // that run commands later.
  const std::string saved = getEnvNoCase("COMSPEC").value_or("");
  ASSERT_EQ(_putenv_s("COMSPEC", "C:\\no\\such\\shell.exe"), 0);
  // -1 stands for an interpreter that could not be started. This is an EXPECT, so a failure still
  // goes on to the restoring line below.
  EXPECT_EQ(runShell("exit 0"), -1);
  ASSERT_EQ(_putenv_s("COMSPEC", saved.c_str()), 0);
  EXPECT_EQ(runShell("exit 0"), 0);
}

// A quoted word reaches the command as one word, and nothing in it runs: characters the
// interpreter cannot quote become '_'.
TEST(Win32Shell, QuotedWordsNeverRunAnything) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string made;
  } cases[] = {
      {"two words.txt", "two words.txt"},
      {"a&b.txt", "a&b.txt"},
      {"c;d,e.txt", "c;d,e.txt"},
      {"e^f.txt", "e^f.txt"},
      {"(g).txt", "(g).txt"},
      {"%COMSPEC%.txt", "_COMSPEC_.txt"},
      // Ends in a name no file can have: the command fails, and runs nothing else.
      {"x\" & type NUL > \"pwned.txt", ""},
  };
  for (const auto& c : cases) {
    // "type NUL" prints nothing, so the redirection only creates an empty file, whose name shows
    // how the interpreter read the quoted word.
    const int code = runShell("type NUL > " + shellQuote(dir.path() + c.name));
    if (!c.made.empty()) {
      EXPECT_EQ(code, 0) << c.name;
      EXPECT_TRUE(fs::exists(dir.path() + c.made)) << c.name;
    }
    // Checked after each row, so a stray second command is reported with the name that let it run.
    EXPECT_FALSE(fs::exists(dir / "pwned.txt")) << c.name;
  }
}

TEST(Win32Environment, NamesIgnoreCase) {
  ASSERT_EQ(_putenv_s("QRAX_TEST_ONLY", "mixed"), 0);
  EXPECT_EQ(getEnvNoCase("qrax_test_only"), "mixed");
  EXPECT_EQ(getEnvNoCase("QRAX_TEST_NONE"), std::nullopt);
  EXPECT_EQ(getEnvNoCase(""), std::nullopt);
}

}  // namespace
}  // namespace qrax::platform
