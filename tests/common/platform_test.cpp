/*
 * Checks the platform layer's listing, attributes, locks, appends and line input against real
 * files in a temporary directory. Tests typically prepare files with the support helpers, call the
 * layer, and then look at the result through readFile or std::filesystem, so that the layer does
 * not vouch for itself. Several calls deliberately spell a name in another letter case, because
 * lookups are expected to ignore it. Injected faults and the redirected stdin belong to the whole
 * process, so they must be cleared or drained before other code runs.
 */
#include "common/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "common/fileutil.h"
#include "support/temp_dir.h"

namespace qrax::platform {
namespace {

namespace fs = std::filesystem;
using qrax::test::readFile;
using qrax::test::TempDir;
using qrax::test::writeFile;

// ---- Listing ----------------------------------------------------------------------------------

TEST(ListDirectory, FiltersByMaskAndKind) {
  TempDir dir;
  writeFile(dir / "A.TIC", "12345");
  writeFile(dir / "b.tic", "");
  writeFile(dir / "c.zip", "");
  writeFile(dir / "NOEXT", "");
  // A directory whose name fits the file mask, so that only the kind can keep it out of the file
  // list.
  fs::create_directory(dir / "sub.tic");
  struct Case {
    // Masks ignore letter case. An empty mask matches every name, but "*" alone matches only names
    // without an extension, here NOEXT.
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
  // A missing directory gives an empty list, so the caller cannot tell it from an empty one.
  EXPECT_TRUE(listDirectory(dir / "missing", "", kListAll).empty());
}

// The listing another thread may take: what listDirectory gives for the directory as named;
// nothing for a missing one, or (where letter case counts) for another spelling, which the
// caller then lists itself. The same for a file's CRC.
TEST(ListDirectory, AsNamedListsOnlyTheNameGiven) {
  TempDir dir;
  writeFile(dir / "sub/Data.Bin", "12345");
  writeFile(dir / "sub/other", "");
  fs::create_directory(dir / "sub/inner");
  // Marks directories with a slash, so that an entry of the right name but the wrong kind still
  // fails. The set makes the order of the entries irrelevant.
  auto names = [](const std::vector<DirEntry>& list) {
    std::set<std::string> out;
    for (const auto& e : list) out.insert(e.name + (e.isDir ? "/" : ""));
    return out;
  };
  for (unsigned what : {kListFiles, kListDirs, kListAll}) {
    auto asNamed = listDirectoryAsNamed(dir / "sub", what);
    ASSERT_TRUE(asNamed) << what;
    EXPECT_EQ(names(*asNamed), names(listDirectory(dir / "sub", "", what))) << what;
  }
  // No value at all, unlike listDirectory, which gives an empty list here: this is how the caller
  // learns that it has to list the directory itself.
  EXPECT_FALSE(listDirectoryAsNamed(dir / "missing", kListAll));
  EXPECT_EQ(*crc32OfFileAsNamed(dir / "sub/Data.Bin"), crc32OfText("12345"));
  EXPECT_FALSE(crc32OfFileAsNamed(dir / "sub/missing.bin"));
  EXPECT_FALSE(crc32OfFileAsNamed(dir / "sub/inner"));  // a directory is no file
  // Where letter case counts, the as-named calls must refuse another spelling, while the ordinary
  // ones find it: the three entries are Data.Bin, other and inner.
  if (kSeparator == '/') {
    EXPECT_FALSE(listDirectoryAsNamed(dir / "SUB", kListAll));
    EXPECT_EQ(listDirectory(dir / "SUB", "", kListAll).size(), 3u);
    EXPECT_FALSE(crc32OfFileAsNamed(dir / "sub/DATA.BIN"));
    EXPECT_EQ(crc32OfFile(dir / "sub/DATA.BIN"), crc32OfText("12345"));
  }
}

// ---- Attributes -------------------------------------------------------------------------------

TEST(Attributes, ReadOnlyFileRefusesWritingEvenForRoot) {
  TempDir dir;
  std::string path = dir / "locked.txt";
  writeFile(path, "keep");
  ASSERT_TRUE(setReadOnly(path, true));
  EXPECT_TRUE(isReadOnly(path));
  // The write bit must be gone for owner, group and others. Root may write in spite of these bits,
  // so the refusals below have to come from openFile itself.
  EXPECT_EQ(fs::status(path).permissions() &
                (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
            fs::perms::none);
  // "wb" and "w" would empty the file on opening, so the refusal must come before the open; the
  // content check below shows that it did.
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
  // False also stands for a missing file, so it does not mean that the path can be written.
  EXPECT_FALSE(isReadOnly(dir / "missing"));
}

TEST(Attributes, ModificationTimeRoundTrips) {
  TempDir dir;
  writeFile(dir / "f", "x");
  // The last value is above 2147483647, the largest a signed 32-bit number holds, so a narrower
  // type anywhere on the way would spoil it.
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
  // Callers may ask before they have made the directories, so a path that does not exist yet must
  // still give an answer.
  EXPECT_GT(freeSpace(dir / "not/yet/made/"), 0u);
  // Of the disk that holds a file, too (the file list asks so before rewriting).
  writeFile(dir / "FILES.BBS", "x");
  EXPECT_GT(freeSpace(dir / "FILES.BBS"), 0u);
  EXPECT_TRUE(sameFileSystem(dir / "a", dir / "not/yet/b"));
  // On Linux /proc is a file system of its own; where it does not exist there is nothing to
  // compare with.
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

  // Opened under another spelling, to show that the lock belongs to the file and not to the name
  // used.
  std::FILE* first = openExclusive(dir / "IN.TIC", "r+b");
  ASSERT_NE(first, nullptr);
  // The lock also holds against a second open in the same process, even one for reading. The
  // result is the same null pointer as for a missing file.
  EXPECT_EQ(openExclusive(path, "rb"), nullptr);
  // A refused writer must not have cut the holder's file.
  EXPECT_EQ(openExclusive(path, "wb"), nullptr);
  std::fclose(first);
  EXPECT_EQ(readFile(path), "content");

  // Closing the first stream gave up the lock. Now "wb" gets through and empties the file, as the
  // final check expects.
  std::FILE* again = openExclusive(path, "wb");
  ASSERT_NE(again, nullptr);
  std::fclose(again);
  EXPECT_EQ(readFile(path), "");
}

TEST(Locks, FileLockIsHeldUntilReleased) {
  TempDir dir;
  std::string path = dir / "Q-RAX.LCK";
  FileLock a, b;
  // The lock file does not exist yet; acquire makes it, but not the directories above it, as the
  // last check shows.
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
  // On Linux fopen opens a directory for reading and only the later read fails, so the layer has
  // to refuse it when opening.
  for (const char* mode : {"rb", "r", "r+b", "ab"}) {
    EXPECT_EQ(openFile(dir / "q-rax.tbl", mode), nullptr) << mode;
  }
}

TEST(OpenFiles, LengthAndTruncationSeeBufferedWrites) {
  TempDir dir;
  std::FILE* f = openFile(dir / "index.bin", "w+b");
  ASSERT_NE(f, nullptr);
  // Ten bytes may still sit in the stream's buffer. The length must count them, and the cut must
  // come after they are written out, or closing the file would put them back.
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

TEST(OpenFiles, MadeUpNameIsCreatedOnceAndNeverLeftHalfWritten) {
  TempDir dir;
  EXPECT_EQ(createFileWith(dir / "a.tic", "first"), CreateResult::kCreated);
  EXPECT_EQ(createFileWith(dir / "a.tic", "second"), CreateResult::kTaken);
  EXPECT_EQ(readFile(dir / "a.tic"), "first");
  // A missing directory is reported as failed, not as taken, since trying another name would not
  // help.
  EXPECT_EQ(createFileWith(dir / "missing/a.tic", "x"), CreateResult::kFailed);

  // Makes the first write fail, like a full disk. The fault stays set up until clearFaults, which
  // must run before the name is tried again.
  failNth(FaultOp::kWrite, 1);
  EXPECT_EQ(createFileWith(dir / "b.tic", "full disk"), CreateResult::kFailed);
  clearFaults();
  EXPECT_FALSE(fs::exists(dir / "b.tic"));
  // kCreated rather than kTaken proves that the failed attempt left the name free.
  EXPECT_EQ(createFileWith(dir / "b.tic", "room again"), CreateResult::kCreated);
  EXPECT_EQ(readFile(dir / "b.tic"), "room again");
}

TEST(OpenFiles, EachAppendFindsTheFileTheNameNamesThen) {
  // What others do to the file between two appends, and what the file then holds.
  const struct {
    const char* name;
    // What happens to the file between the two appends. The lambdas capture nothing, which is what
    // lets them convert to a plain function pointer.
    void (*meanwhile)(const std::string& file);
    const char* expected;
  } cases[] = {
      {"untouched", [](const std::string&) {}, "1\n2\n"},
      {"appended to by another program", [](const std::string& f) { writeFile(f, "1\nX\n"); },
       "1\nX\n2\n"},
      {"renamed away (a rotated log)", [](const std::string& f) { fs::rename(f, f + ".old"); },
       "2\n"},
      {"removed", [](const std::string& f) { fs::remove(f); }, "2\n"},
      {"replaced by another file",
       [](const std::string& f) {
         writeFile(f + ".new", "N\n");
         // The rename puts a different file under the old name. An append through a handle kept
         // from before would go to the replaced file and "2" would be lost.
         fs::rename(f + ".new", f);
       },
       "N\n2\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string file = dir / "out.flo";
    ASSERT_TRUE(appendToFile(file, "1\n")) << c.name;
    c.meanwhile(file);
    ASSERT_TRUE(appendToFile(file, "2\n")) << c.name;
    EXPECT_EQ(readFile(file), c.expected) << c.name;
  }
  // The log the same way, in text mode.
  TempDir dir;
  const std::string log = dir / "qrax.log";
  ASSERT_TRUE(appendToFile(log, "1\n", AppendAs::kLog));
  fs::rename(log, log + ".old");
  ASSERT_TRUE(appendToFile(log, "2\n", AppendAs::kLog));
  EXPECT_EQ(readFile(log), test::textMode("2\n"));
  // The first line stays in the renamed file and the second must not follow it there.
  EXPECT_EQ(readFile(log + ".old"), test::textMode("1\n"));
}

TEST(OpenFiles, AppendToAFileMadeReadOnlyMeanwhileIsRefused) {
  TempDir dir;
  const std::string file = dir / "out.flo";
  ASSERT_TRUE(appendToFile(file, "1\n"));
  ASSERT_TRUE(setReadOnly(file, true));
  // The earlier append succeeded, so the attribute has to be looked at afresh each time. The
  // refused line is not kept for later: the file ends up with 1 and 3 only.
  EXPECT_FALSE(appendToFile(file, "2\n"));
  ASSERT_TRUE(setReadOnly(file, false));
  EXPECT_TRUE(appendToFile(file, "3\n"));
  EXPECT_EQ(readFile(file), "1\n3\n");
}

// ---- Console when stdin is not a terminal ------------------------------------------------------

class ScriptedInput : public ::testing::Test {
 protected:
  void feed(const std::string& text) {
    writeFile(dir / "stdin", text);
    ASSERT_NE(std::freopen((dir / "stdin").c_str(), "rb", stdin), nullptr);
  }
  void TearDown() override {
    // Empties stdin while dir still exists, so that no unread line is left for a later test.
    std::string rest;
    while (readLine(rest)) {
    }
  }
  TempDir dir;
};

TEST_F(ScriptedInput, KeyTestsNeverConsumeScriptAnswers) {
  // The octal escape takes at most three digits. Written as \x1b, the escape would swallow the "f"
  // of "first" as another hex digit.
  feed("\033first answer\r\nsecond\nlast without end");
  ASSERT_FALSE(stdinIsTerminal());
  EXPECT_FALSE(keyWaiting());
  // -1 means no key. The Escape byte at the front must stay where it is, since it belongs to the
  // first line.
  EXPECT_EQ(readKey(), -1);
  EXPECT_TRUE(lineWaiting());
  std::string line;
  ASSERT_TRUE(readLine(line));
  EXPECT_EQ(line, "\033first answer");
  ASSERT_TRUE(readLine(line));
  EXPECT_EQ(line, "second");
  EXPECT_TRUE(lineWaiting());
  // Text before the end of input counts as a line even without a line end; only the call after it
  // returns false.
  ASSERT_TRUE(readLine(line));
  EXPECT_EQ(line, "last without end");
  EXPECT_FALSE(readLine(line));
}

TEST_F(ScriptedInput, EmptyInputHasNoLine) {
  feed("");
  EXPECT_FALSE(keyWaiting());
  // Filled beforehand to show that a failed read clears the string instead of leaving an old
  // answer in it.
  std::string line = "old";
  EXPECT_FALSE(readLine(line));
  EXPECT_EQ(line, "");
}

}  // namespace
}  // namespace qrax::platform
