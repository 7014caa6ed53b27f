// What only the POSIX layer does: it resolves letter case itself and runs commands through
// /bin/sh.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "common/platform.h"
#include "support/temp_dir.h"

namespace qrax::platform {
namespace {

namespace fs = std::filesystem;
using qrax::test::readFile;
using qrax::test::TempDir;
using qrax::test::writeFile;

// ---- Letter case ------------------------------------------------------------------------------

class CaseTree : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "Inbound/readme.txt", "r");
    writeFile(dir / "Inbound/Sub/File.ZIP", "z");
    writeFile(dir / "Inbound/Dup.txt", "1");
    writeFile(dir / "Inbound/DUP.TXT", "2");
  }
  TempDir dir;
};

TEST_F(CaseTree, ResolvesEachComponentIgnoringCase) {
  struct Case {
    const char* asked;
    const char* expected;
  } cases[] = {
      {"Inbound/readme.txt", "Inbound/readme.txt"},
      {"Inbound/README.TXT", "Inbound/readme.txt"},
      {"INBOUND/README.TXT", "Inbound/readme.txt"},
      {"inbound/sub/file.zip", "Inbound/Sub/File.ZIP"},
      {"INBOUND/SUB/", "Inbound/Sub/"},
      // A new file keeps the spelling the program gives it; its directory is still found.
      {"INBOUND/NEW.TIC", "Inbound/NEW.TIC"},
      {"inbound/sub/NEW/DEEPER.TXT", "Inbound/Sub/NEW/DEEPER.TXT"},
      // Missing in every spelling: the rest stays as given.
      {"MISSING/README.TXT", "MISSING/README.TXT"},
      // A plain file cannot hold entries.
      {"inbound/readme.txt/X", "Inbound/readme.txt/X"},
      // The exact name wins over another spelling of it.
      {"Inbound/DUP.TXT", "Inbound/DUP.TXT"},
      {"Inbound/Dup.txt", "Inbound/Dup.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolvePath(dir / c.asked), dir / c.expected) << c.asked;
  }
}

TEST_F(CaseTree, RelativePathsResolveFromTheCurrentDirectory) {
  fs::path old = fs::current_path();
  fs::current_path(dir.path());
  std::string got = resolvePath("inbound/SUB/file.zip");
  fs::current_path(old);
  EXPECT_EQ(got, "Inbound/Sub/File.ZIP");
}

TEST_F(CaseTree, OperationsFindFilesInAnyCase) {
  FileInfo info;
  ASSERT_TRUE(statPath(dir / "INBOUND/SUB/FILE.ZIP", info));
  EXPECT_EQ(info.size, 1u);

  std::FILE* f = openFile(dir / "INBOUND/README.TXT", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), 'r');
  std::fclose(f);

  ASSERT_TRUE(hardLink(dir / "INBOUND/README.TXT", dir / "INBOUND/LINKED.TXT"));
  EXPECT_EQ(readFile(dir / "Inbound/LINKED.TXT"), "r");
  EXPECT_FALSE(hardLink(dir / "INBOUND/README.TXT", dir / "inbound/linked.txt"));

  ASSERT_TRUE(renamePath(dir / "INBOUND/README.TXT", dir / "INBOUND/SUB/MOVED.TXT"));
  EXPECT_EQ(readFile(dir / "Inbound/Sub/MOVED.TXT"), "r");
  EXPECT_FALSE(fs::exists(dir / "Inbound/readme.txt"));

  ASSERT_TRUE(removeFile(dir / "inbound/sub/moved.txt"));
  EXPECT_FALSE(fs::exists(dir / "Inbound/Sub/MOVED.TXT"));
}

TEST_F(CaseTree, ChangesMadeHereAndElsewhereAreSeen) {
  // Many files made through the layer: each must be found under another spelling at once.
  std::string box = dir / "Box";
  ASSERT_TRUE(makeDir(box));
  for (int i = 0; i < 200; ++i) {
    std::string name = "f" + std::to_string(i) + ".tic";
    std::FILE* f = openFile(box + "/" + name, "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(resolvePath(box + "/F" + std::to_string(i) + ".TIC"), box + "/" + name);
  }
  ASSERT_TRUE(removeFile(box + "/F7.TIC"));
  EXPECT_EQ(resolvePath(box + "/F7.TIC"), box + "/F7.TIC");
  ASSERT_TRUE(renamePath(box + "/F8.TIC", box + "/g8.tic"));
  EXPECT_EQ(resolvePath(box + "/G8.TIC"), box + "/g8.tic");
  EXPECT_EQ(resolvePath(box + "/F8.TIC"), box + "/F8.TIC");

  // Another program adds a file behind our back: the directory's new time reveals it. The
  // old time stamp makes sure the listing is not taken within the tick of the change.
  std::string quiet = dir / "Quiet";
  fs::create_directory(quiet);
  fs::last_write_time(quiet, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
  EXPECT_EQ(resolvePath(quiet + "/LATE.ZIP"), quiet + "/LATE.ZIP");
  writeFile(quiet + "/late.zip", "x");
  fs::last_write_time(quiet, fs::file_time_type::clock::now() - std::chrono::hours(24 * 700));
  EXPECT_EQ(resolvePath(quiet + "/LATE.ZIP"), quiet + "/late.zip");
  fs::remove(quiet + "/late.zip");
  EXPECT_EQ(resolvePath(quiet + "/LATE.ZIP"), quiet + "/LATE.ZIP");
}

TEST_F(CaseTree, MadeUpNamesFindTheirDirectoryAndAreSeenAtOnce) {
  // The directory's listing is held before the files are made.
  EXPECT_EQ(resolvePath(dir / "INBOUND/README.TXT"), dir / "Inbound/readme.txt");
  EXPECT_EQ(createFileWith(dir / "Inbound/made.tic", "1"), CreateResult::kCreated);
  EXPECT_EQ(resolvePath(dir / "INBOUND/MADE.TIC"), dir / "Inbound/made.tic");
  // The directory in another spelling: found, the name kept as given.
  EXPECT_EQ(createFileWith(dir / "INBOUND/SUB/other.tic", "2"), CreateResult::kCreated);
  EXPECT_EQ(readFile(dir / "Inbound/Sub/other.tic"), "2");
  EXPECT_EQ(createFileWith(dir / "inbound/sub/OTHER.TIC", "3"), CreateResult::kTaken);
  // A second name made up for a file: found under another spelling at once; a taken one refused.
  EXPECT_TRUE(hardLinkNewName(dir / "Inbound/readme.txt", dir / "Inbound/kept.tic"));
  EXPECT_EQ(resolvePath(dir / "INBOUND/KEPT.TIC"), dir / "Inbound/kept.tic");
  EXPECT_TRUE(hardLinkNewName(dir / "INBOUND/README.TXT", dir / "inbound/sub/KEPT2.TIC"));
  EXPECT_EQ(readFile(dir / "Inbound/Sub/KEPT2.TIC"), "r");
  EXPECT_FALSE(hardLinkNewName(dir / "Inbound/readme.txt", dir / "Inbound/kept.tic"));
  // A failed write leaves no name behind, also not in the held listing.
  failNth(FaultOp::kWrite, 1);
  EXPECT_EQ(createFileWith(dir / "Inbound/torn.tic", "x"), CreateResult::kFailed);
  clearFaults();
  EXPECT_EQ(resolvePath(dir / "INBOUND/TORN.TIC"), dir / "Inbound/TORN.TIC");
}

TEST_F(CaseTree, FlagsRaisedAndDroppedByOthersAreSeenAtOnce) {
  const std::string out = dir / "Out";
  fs::create_directory(out);
  auto age = [&](int days) {
    fs::last_write_time(out, fs::file_time_type::clock::now() - std::chrono::hours(24 * days));
  };
  // Old time stamps: the held listing is not taken within the tick of a change.
  age(400);
  EXPECT_FALSE(nameExists(out + "/00010002.bsy"));
  EXPECT_FALSE(nameExists(out + "/00010002.bsy"));
  writeFile(out + "/00010002.BSY", "");
  age(300);
  EXPECT_TRUE(nameExists(out + "/00010002.bsy"));
  EXPECT_TRUE(nameExists(out + "/00010002.Bsy"));
  fs::remove(out + "/00010002.BSY");
  age(200);
  EXPECT_FALSE(nameExists(out + "/00010002.bsy"));
  // Within the tick of a change the name itself is looked at.
  writeFile(out + "/00010003.bsy", "");
  EXPECT_TRUE(nameExists(out + "/00010003.bsy"));
  EXPECT_TRUE(nameExists(dir / "INBOUND/SUB/FILE.ZIP"));
  EXPECT_FALSE(nameExists(dir / "Missing/x.bsy"));
}

// ---- Commands and environment ------------------------------------------------------------------

TEST(Shell, ReportsExitCodesAndSignals) {
  struct Case {
    const char* command;
    int expected;
  } cases[] = {
      {"true", 0},
      {"exit 3", 3},
      {"kill -9 $$", 128 + 9},
      {"/no/such/program 2>/dev/null", 127},
  };
  for (const auto& c : cases) EXPECT_EQ(runShell(c.command), c.expected) << c.command;
}

TEST(Shell, QuotedArgumentsArriveUnchanged) {
  TempDir dir;
  const std::string values[] = {
      "",          "plain",       "two words", "it's",        "'", "$(touch " + dir / "x)",
      "`touch y`", "a;touch z",   "\"q\"",     "back\\slash", "*", "line\nbreak",
      "-n",        "trailing \\", "$HOME",
  };
  for (const auto& v : values) {
    std::string out = dir / "out";
    ASSERT_EQ(runShell("printf '%s' " + shellQuote(v) + " > " + shellQuote(out)), 0) << v;
    EXPECT_EQ(readFile(out), v);
  }
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST(Environment, LooksUpNamesIgnoringCaseExactFirst) {
  ::setenv("QRAX_TEST_CASE", "upper", 1);
  ::setenv("qrax_test_case", "lower", 1);
  ::setenv("QrAx_Test_Only", "mixed", 1);
  EXPECT_EQ(getEnvNoCase("QRAX_TEST_CASE"), "upper");
  EXPECT_EQ(getEnvNoCase("qrax_test_case"), "lower");
  EXPECT_EQ(getEnvNoCase("QRAX_TEST_ONLY"), "mixed");
  EXPECT_EQ(getEnvNoCase("QRAX_TEST_NONE"), std::nullopt);
  EXPECT_EQ(getEnvNoCase(""), std::nullopt);
}

TEST(HeldAppends, LogFollowsWhatAnotherProgramDoesToIt) {
  // The log is not looked at by name before each line on every system: what another program
  // does to it between two lines must still be seen at the next line.
  const struct {
    const char* name;
    const char* command;  // run by the shell in the log's directory
    const char* expected;
    const char* elsewhere;  // where the first line went, if not into the log
  } cases[] = {
      {"untouched", "true", "1\n2\n", nullptr},
      {"rotated", "mv qrax.log qrax.log.1", "2\n", "qrax.log.1"},
      {"removed", "rm qrax.log", "2\n", nullptr},
      {"replaced", "printf 'N\\n' > new && mv new qrax.log", "N\n2\n", nullptr},
      {"appended to", "printf 'X\\n' >> qrax.log", "1\nX\n2\n", nullptr},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string log = dir / "qrax.log";
    ASSERT_TRUE(appendToFile(log, "1\n", AppendAs::kLog)) << c.name;
    ASSERT_EQ(std::system(("cd '" + dir.path() + "' && " + c.command).c_str()), 0);
    ASSERT_TRUE(appendToFile(log, "2\n", AppendAs::kLog)) << c.name;
    EXPECT_EQ(readFile(log), std::string(c.expected)) << c.name;
    if (c.elsewhere) {
      EXPECT_EQ(readFile(dir / c.elsewhere), std::string("1\n")) << c.name;
    }
  }
  // Made read-only by another program: refused, as a fresh open would be.
  TempDir dir;
  const std::string log = dir / "qrax.log";
  ASSERT_TRUE(appendToFile(log, "1\n", AppendAs::kLog));
  ASSERT_EQ(std::system(("chmod a-w '" + log + "'").c_str()), 0);
  EXPECT_FALSE(appendToFile(log, "2\n", AppendAs::kLog));
  ASSERT_EQ(std::system(("chmod u+w '" + log + "'").c_str()), 0);
  EXPECT_TRUE(appendToFile(log, "3\n", AppendAs::kLog));
  EXPECT_EQ(readFile(log), std::string("1\n3\n"));
}

}  // namespace
}  // namespace qrax::platform
