#include "common/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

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

// ---- Listing ----------------------------------------------------------------------------------

TEST(ListDirectory, FiltersByMaskAndKind) {
  TempDir dir;
  writeFile(dir / "A.TIC", "12345");
  writeFile(dir / "b.tic", "");
  writeFile(dir / "c.zip", "");
  writeFile(dir / "NOEXT", "");
  fs::create_directory(dir / "sub.tic");
  struct Case {
    const char* mask;
    unsigned what;
    std::set<std::string> expected;
  } cases[] = {
      {"*.tic", kListFiles, {"A.TIC", "b.tic"}},
      {"*.TIC", kListDirs, {"sub.tic"}},
      {"*.TIC", kListAll, {"A.TIC", "b.tic", "sub.tic"}},
      {"", kListFiles, {"A.TIC", "b.tic", "c.zip", "NOEXT"}},
      {"*", kListFiles, {"NOEXT"}},
      {"?.zip", kListAll, {"c.zip"}},
      {"*.arc", kListAll, {}},
  };
  for (const auto& c : cases) {
    std::set<std::string> got;
    for (const auto& e : listDirectory(dir.path(), c.mask, c.what)) got.insert(e.name);
    EXPECT_EQ(got, c.expected) << c.mask << " " << c.what;
  }
}

TEST(ListDirectory, ReportsSizeTimeAndAttributes) {
  TempDir dir;
  writeFile(dir / "data.bin", "12345");
  ASSERT_TRUE(setModTime(dir / "data.bin", 1000000000));
  ASSERT_TRUE(setReadOnly(dir / "data.bin", true));
  auto list = listDirectory(dir / "", "*.*", kListAll);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].size, 5u);
  EXPECT_EQ(list[0].mtime, 1000000000);
  EXPECT_TRUE(list[0].readOnly);
  EXPECT_FALSE(list[0].isDir);
  EXPECT_TRUE(listDirectory(dir / "missing", "", kListAll).empty());
}

// ---- Attributes -------------------------------------------------------------------------------

TEST(Attributes, ReadOnlyFileRefusesWritingEvenForRoot) {
  TempDir dir;
  std::string path = dir / "locked.txt";
  writeFile(path, "keep");
  ASSERT_TRUE(setReadOnly(path, true));
  EXPECT_TRUE(isReadOnly(path));
  EXPECT_EQ(fs::status(path).permissions() &
                (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
            fs::perms::none);
  for (const char* mode : {"wb", "ab", "r+b", "w"}) {
    std::FILE* f = openFile(path, mode);
    EXPECT_EQ(f, nullptr) << mode;
    if (f) std::fclose(f);
  }
  std::FILE* r = openFile(path, "rb");
  ASSERT_NE(r, nullptr);
  std::fclose(r);
  EXPECT_EQ(readFile(path), "keep");

  ASSERT_TRUE(setReadOnly(path, false));
  EXPECT_FALSE(isReadOnly(path));
  std::FILE* w = openFile(path, "ab");
  ASSERT_NE(w, nullptr);
  std::fclose(w);
  EXPECT_FALSE(setReadOnly(dir / "missing", true));
  EXPECT_FALSE(isReadOnly(dir / "missing"));
}

TEST(Attributes, ModificationTimeRoundTrips) {
  TempDir dir;
  writeFile(dir / "f", "x");
  for (int64_t t : {int64_t{315532800}, int64_t{1700000000}, int64_t{4102444800}}) {
    ASSERT_TRUE(setModTime(dir / "F", t));
    FileInfo info;
    ASSERT_TRUE(statPath(dir / "f", info));
    EXPECT_EQ(info.mtime, t);
  }
  EXPECT_FALSE(setModTime(dir / "missing", 1));
}

TEST(Disks, FreeSpaceAndFileSystemsOfMissingPaths) {
  TempDir dir;
  EXPECT_GT(freeSpace(dir.path()), 0u);
  EXPECT_GT(freeSpace(dir / "not/yet/made/"), 0u);
  EXPECT_TRUE(sameFileSystem(dir / "a", dir / "not/yet/b"));
  if (fs::exists("/proc/self")) {
    EXPECT_FALSE(sameFileSystem(dir.path(), "/proc/self"));
  }
}

// ---- Locks ------------------------------------------------------------------------------------

TEST(Locks, ExclusiveOpenKeepsOthersOut) {
  TempDir dir;
  std::string path = dir / "in.tic";
  writeFile(path, "content");
  EXPECT_EQ(openExclusive(dir / "missing.tic", "rb"), nullptr);

  std::FILE* first = openExclusive(dir / "IN.TIC", "r+b");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(openExclusive(path, "rb"), nullptr);
  // A refused writer must not have cut the holder's file.
  EXPECT_EQ(openExclusive(path, "wb"), nullptr);
  EXPECT_EQ(readFile(path), "content");
  std::fclose(first);

  std::FILE* again = openExclusive(path, "wb");
  ASSERT_NE(again, nullptr);
  std::fclose(again);
  EXPECT_EQ(readFile(path), "");
}

TEST(Locks, FileLockIsHeldUntilReleased) {
  TempDir dir;
  std::string path = dir / "Q-RAX.LCK";
  FileLock a, b;
  ASSERT_TRUE(a.acquire(path, 0));
  EXPECT_TRUE(a.held());
  EXPECT_FALSE(b.acquire(path, 0));
  EXPECT_FALSE(b.held());
  a.release();
  EXPECT_FALSE(a.held());
  EXPECT_TRUE(b.acquire(path, 0));
  EXPECT_FALSE(a.acquire(dir / "no/such/dir/lock", 0));
}

TEST(OpenFiles, DirectoryIsNeverOpenedAsAFile) {
  TempDir dir;
  fs::create_directory(dir / "Q-RAX.TBL");
  for (const char* mode : {"rb", "r", "r+b", "ab"}) {
    EXPECT_EQ(openFile(dir / "q-rax.tbl", mode), nullptr) << mode;
  }
}

TEST(OpenFiles, LengthAndTruncationSeeBufferedWrites) {
  TempDir dir;
  std::FILE* f = openFile(dir / "index.bin", "w+b");
  ASSERT_NE(f, nullptr);
  std::fputs("0123456789", f);
  EXPECT_EQ(fileLength(f), 10);
  ASSERT_TRUE(truncateFile(f, 4));
  EXPECT_EQ(fileLength(f), 4);
  EXPECT_TRUE(syncFile(f));
  std::fclose(f);
  EXPECT_EQ(readFile(dir / "index.bin"), "0123");
  EXPECT_TRUE(syncDirectory(dir.path()));
  EXPECT_FALSE(syncDirectory(dir / "missing"));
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

// ---- Console when stdin is not a terminal ------------------------------------------------------

class ScriptedInput : public ::testing::Test {
 protected:
  void feed(const std::string& text) {
    writeFile(dir / "stdin", text);
    ASSERT_NE(std::freopen((dir / "stdin").c_str(), "rb", stdin), nullptr);
  }
  void TearDown() override {
    std::string rest;
    while (readLine(rest)) {
    }
  }
  TempDir dir;
};

TEST_F(ScriptedInput, KeyTestsNeverConsumeScriptAnswers) {
  feed("\033first answer\r\nsecond\nlast without end");
  ASSERT_FALSE(stdinIsTerminal());
  EXPECT_FALSE(keyWaiting());
  EXPECT_EQ(readKey(), -1);
  EXPECT_TRUE(lineWaiting());
  std::string line;
  ASSERT_TRUE(readLine(line));
  EXPECT_EQ(line, "\033first answer");
  ASSERT_TRUE(readLine(line));
  EXPECT_EQ(line, "second");
  EXPECT_TRUE(lineWaiting());
  ASSERT_TRUE(readLine(line));
  EXPECT_EQ(line, "last without end");
  EXPECT_FALSE(readLine(line));
}

TEST_F(ScriptedInput, EmptyInputHasNoLine) {
  feed("");
  EXPECT_FALSE(keyWaiting());
  std::string line = "old";
  EXPECT_FALSE(readLine(line));
  EXPECT_EQ(line, "");
}

}  // namespace
}  // namespace qrax::platform
