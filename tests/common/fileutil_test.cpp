/*
 * Tests the file helpers: CRC-32, copying and moving, generated names, directories and masks, and
 * FTN and DOS dates. Results are held against zlib, fixed tables or the state of a temporary
 * directory. Failures in the middle of a copy are made with platform::failNth, which arms one
 * write or sync to fail. That setting outlives the call under test, so the copy tests clear it
 * themselves and the move tests do so in TearDown. Many file names are asked for in a different
 * letter case than they were made in, because the helpers must find them all the same.
 */
#include "common/fileutil.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include "common/platform.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

namespace fs = std::filesystem;
using qrax::test::readFile;
using qrax::test::TempDir;
using qrax::test::writeFile;

// A linear congruential generator modulo 2^32: the same n and seed give the same bytes, so a
// failure can be repeated. The top byte is taken because the low bits of such a generator repeat
// after short periods. Seed 0 gives the state 1013904223 first, and so the byte 0x3C.
std::string pseudoRandomBytes(std::size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (auto& c : s) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

// The reference value. zlib does the inversion at both ends itself, so it starts from 0 and its
// result is the finished checksum. The length is cast to uInt, which limits the text to what that
// type holds.
uint32_t zlibCrc(const std::string& s) {
  return static_cast<uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// ---- CRC-32 -----------------------------------------------------------------------------------

TEST(Crc32, KnownTexts) {
  struct Case {
    const char* text;
    uint32_t crc;
  } cases[] = {
      {"", 0},
      {"a", 0xE8B7BE43},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
  };
  for (const auto& c : cases) EXPECT_EQ(crc32OfText(c.text), c.crc) << c.text;
}

// crc32Update takes and returns the raw register: the caller starts with all ones and inverts once
// at the end. Inverting between the pieces would break the chaining.
TEST(Crc32, RunningValueIsNotInverted) {
  const std::string text = "123456789";
  // Chained in two pieces at every split point, it gives the one-piece value.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    // At cut 0 and cut 9 one of the two pieces is empty and must leave the value alone.
    uint32_t r = crc32Update(text.data(), cut, 0xFFFFFFFFu);
    r = crc32Update(text.data() + cut, text.size() - cut, r);
    EXPECT_EQ(~r, 0xCBF43926u) << cut;
  }
  for (uint32_t running : {0xFFFFFFFFu, 0u, 0x12345678u}) {
    // zlib's crc32 expects and returns the inverted form, so the value is inverted on the way in
    // and again on the way out. A running value of 0xFFFFFFFF thus becomes zlib's start value 0.
    uint32_t viaZlib = ~static_cast<uint32_t>(
        ::crc32(~running & 0xFFFFFFFFu, reinterpret_cast<const Bytef*>(text.data()), 9));
    EXPECT_EQ(crc32Update(text.data(), 9, running), viaZlib) << running;
  }
  // With length 0 the pointer is not read, so null is allowed.
  EXPECT_EQ(crc32Update(nullptr, 0, 0x1234u), 0x1234u);
}

// Blocks of 16 and 64 bytes are folded apart from the rest: every length around those sizes, at
// every alignment, and a long text chained in uneven pieces give zlib's value.
TEST(Crc32, EveryLengthAndAlignmentAsZlibGivesIt) {
  const std::string bytes = pseudoRandomBytes(70000, 11);
  // 300 bytes are four blocks of 64, two of 16 and a rest of 12, so the lengths up to there mix
  // all three kinds.
  for (std::size_t length = 0; length <= 300; ++length) {
    for (std::size_t offset = 0; offset < 16; ++offset) {
      const std::string piece = bytes.substr(offset, length);
      ASSERT_EQ(crc32OfText(piece), zlibCrc(piece)) << length << " at " << offset;
    }
  }
  uint32_t running = 0xFFFFFFFFu;
  std::size_t at = 0;
  // The steps run 1, 8, 57, 400, 799, 589 and so on. The remainder plus one lies between 1 and
  // 1001, so the loop always moves on.
  for (std::size_t step = 1; at < bytes.size(); step = step * 7 % 1001 + 1) {
    const std::size_t n = std::min(step, bytes.size() - at);
    running = crc32Update(bytes.data() + at, n, running);
    at += n;
  }
  EXPECT_EQ(~running, zlibCrc(bytes));
}

TEST(Crc32, FilesOfEveryBlockBoundary) {
  TempDir dir;
  // Sizes just below, at and above multiples of 8192, with an empty file and a last block that is
  // only partly filled.
  for (std::size_t size : {0, 1, 511, 8191, 8192, 8193, 16384, 3 * 8192 + 100}) {
    std::string content = pseudoRandomBytes(size, static_cast<uint32_t>(size));
    writeFile(dir / "f.bin", content);
    EXPECT_EQ(crc32OfFile(dir / "F.BIN"), zlibCrc(content)) << size;
  }
  // A file that cannot be read gives 0, which is also the checksum of an empty file. The value
  // alone does not tell the two apart.
  EXPECT_EQ(crc32OfFile(dir / "missing.bin"), 0u);
  EXPECT_EQ(crc32OfFile(dir.path()), 0u);  // a directory is no file
}

// ---- copyFile ---------------------------------------------------------------------------------

class CopyFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    content = pseudoRandomBytes(20000, 7);
    writeFile(source, content);
    fs::create_directory(target);
    // Set after the content, since writing would move the time to now. An old date makes a copied
    // time distinct from that of a freshly made file.
    ASSERT_TRUE(platform::setModTime(source, kOldTime));
  }
  static constexpr int64_t kOldTime = 946684800;  // 2000-01-01
  TempDir dir;
  std::string source = dir / "in/FILE.ZIP";
  std::string target = dir / "out/";
  std::string content;
};

TEST_F(CopyFixture, CopiesContentTimeAndChecksum) {
  // The run that keeps the source comes first, as the second one needs it. The second also
  // overwrites the copy left by the first.
  for (bool deleteSource : {false, true}) {
    uint32_t crc = 0;
    ASSERT_EQ(copyFile(target, source, deleteSource, &crc), CopyResult::kCopied);
    EXPECT_EQ(readFile(target + "FILE.ZIP"), content);
    EXPECT_EQ(crc, zlibCrc(content));
    platform::FileInfo info;
    ASSERT_TRUE(platform::statPath(target + "FILE.ZIP", info));
    EXPECT_EQ(info.mtime, kOldTime);
    EXPECT_EQ(fs::exists(source), !deleteSource);
  }
}

// Both names lead to the same data, so opening the target for writing and truncating it would
// empty the source before it is read.
TEST_F(CopyFixture, TargetThatIsAHardLinkOfTheSource) {
  // The content is already there, so only the source name goes.
  fs::create_hard_link(source, target + "FILE.ZIP");
  ASSERT_EQ(copyFile(target, source, true), CopyResult::kCopied);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(readFile(target + "FILE.ZIP"), content);
}

TEST_F(CopyFixture, ReplacesTargetOfAnotherSpelling) {
  writeFile(target + "file.zip", "older version");
  ASSERT_EQ(copyFile(target, source, false), CopyResult::kCopied);
  // Which of the two spellings remains is left open. There must be just one file, and it must hold
  // the new content.
  auto list = platform::listDirectory(target, "", platform::kListFiles);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(readFile(target + list[0].name), content);
}

TEST_F(CopyFixture, FailuresLeaveSourceAndNoPartialTarget) {
  // Missing source.
  EXPECT_EQ(copyFile(target, dir / "in/NONE.ZIP", true), CopyResult::kSourceUnreadable);
  EXPECT_FALSE(fs::exists(target + "NONE.ZIP"));

  // Target directory missing.
  EXPECT_EQ(copyFile(dir / "nowhere/", source, true), CopyResult::kTargetFailed);
  EXPECT_EQ(readFile(source), content);

  // Target refuses writing: a read-only file stays as it was.
  writeFile(target + "FILE.ZIP", "read-only");
  ASSERT_TRUE(platform::setReadOnly(target + "FILE.ZIP", true));
  // The source is to be deleted after success, so a failure that deletes it anyway would show in
  // the check of its content.
  EXPECT_EQ(copyFile(target, source, true), CopyResult::kTargetFailed);
  EXPECT_EQ(readFile(target + "FILE.ZIP"), "read-only");
  EXPECT_EQ(readFile(source), content);
  ASSERT_TRUE(platform::setReadOnly(target + "FILE.ZIP", false));
  // The name has to be free, or the link below could not be created.
  fs::remove(target + "FILE.ZIP");

  // The disk fills up during the copy.
  if (fs::exists("/dev/full")) {
    fs::create_symlink("/dev/full", target + "FILE.ZIP");
    EXPECT_EQ(copyFile(target, source, true), CopyResult::kTargetFailed);
    // symlink_status looks at the link itself. A plain exists() on the path would follow it to
    // /dev/full and be true if the link were still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target + "FILE.ZIP")));
    EXPECT_EQ(readFile(source), content);
  }
}

TEST_F(CopyFixture, InjectedFaultsLeaveSourceAndNoPartialTarget) {
  // "last block" relies on the 20000 bytes taking three writes: 8192, 8192 and 3616. Another
  // content size or block size needs another nth.
  const struct {
    const char* name;
    platform::FaultOp op;
    int nth;
    bool deleteSource;
  } cases[] = {
      {"first block", platform::FaultOp::kWrite, 1, false},
      {"last block", platform::FaultOp::kWrite, 3, true},
      // Only a move pushes the copy to the disk before the source goes.
      {"sync before deleting", platform::FaultOp::kSync, 1, true},
  };
  for (const auto& c : cases) {
    platform::failNth(c.op, c.nth);
    EXPECT_EQ(copyFile(target, source, c.deleteSource), CopyResult::kTargetFailed) << c.name;
    platform::clearFaults();
    EXPECT_FALSE(fs::exists(target + "FILE.ZIP")) << c.name;
    EXPECT_EQ(readFile(source), content) << c.name;
  }
  // A plain copy has nothing to sync: a sync fault is not reached.
  platform::failNth(platform::FaultOp::kSync, 1);
  EXPECT_EQ(copyFile(target, source, false), CopyResult::kCopied);
  // The armed sync was never reached, so without this it would hit the next sync in a later test.
  platform::clearFaults();
  EXPECT_EQ(readFile(target + "FILE.ZIP"), content);
}

// Deleting the source is asked for, but source and target are the same name, and removing it would
// lose the only copy. The checksum is still delivered.
TEST_F(CopyFixture, CopyOntoItselfKeepsTheFile) {
  uint32_t crc = 0;
  EXPECT_EQ(copyFile(dir / "in/", source, true, &crc), CopyResult::kCopied);
  EXPECT_EQ(readFile(source), content);
  EXPECT_EQ(crc, zlibCrc(content));
}

// ---- Unique names -----------------------------------------------------------------------------

TEST(UniqueName, FollowsTheClassicGenerator) {
  // The two digits after "qr" are the low byte of the milliseconds: 0x1ff gives ff, 4242 is 0x1092
  // and gives 92, 300 is 0x12c and gives 2c. The sum follows with at least four hex digits, and
  // the extension is added as written. A negative sum takes eight digits: ffffa8f8 is -22280.
  struct Case {
    int64_t seconds;
    int64_t ms;
    int16_t counter;
    const char* ext;
    const char* expected;
  } cases[] = {
      {0, 0, 1, ".tic", "qr000001.tic"},
      {1, 0, 1, ".tic", "qr001c66.tic"},
      {1700000000, 0x1ff, 7, ".TIC", "qrff1029.TIC"},
      {123456789, 4242, 100, "", "qr925d68"},
      // The signed 16-bit counter after wrapping gives a negative sum, printed as unsigned.
      {1700000000, 300, -32768, ".dly", "qr2cffffa8f8.dly"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uniqueNameFor(c.seconds, c.ms, c.counter, c.ext), c.expected) << c.expected;
  }
}

TEST(UniqueName, CallsInOneSecondDiffer) {
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    std::string name = uniqueName(".tic");
    // Four digits is the usual length; up to eight are allowed for the negative sums of a wrapped
    // counter.
    EXPECT_TRUE(std::regex_match(name, std::regex("qr[0-9a-f]{2}[0-9a-f]{4,8}\\.tic"))) << name;
    names.insert(name);
  }
  // Within one millisecond only the counter moves, so neighbours can never coincide.
  EXPECT_GT(names.size(), 1u);
  EXPECT_NE(uniqueName(".tic"), uniqueName(".tic"));
}

// ---- Disks and directories --------------------------------------------------------------------

TEST(Disk, FreeSpaceAndShares) {
  TempDir dir;
  // A path with two leading backslashes gets a fixed figure, 2^28 - 1, so no such server has to
  // exist for the test.
  EXPECT_EQ(diskFree("\\\\server\\share\\files"), 268435455u);
  EXPECT_GT(diskFree(dir.path()), 0u);
  // A directory that is still to be made must not look like a full disk.
  EXPECT_GT(diskFree(dir / "not/made/yet/"), 0u);
}

// The probe's name has nine characters before the dot, one more than an 8.3 name can hold.
TEST(Disk, LongNameProbeLeavesNothing) {
  TempDir dir;
  EXPECT_TRUE(supportsLongNames(dir.path()));
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_FALSE(supportsLongNames(""));
  EXPECT_FALSE(supportsLongNames(dir / "missing/"));
  // A probe left by someone else already proves it, and is not ours to delete.
  writeFile(dir / "$$$$$$$$X.TMP", "");
  EXPECT_TRUE(supportsLongNames(dir.path()));
  EXPECT_TRUE(fs::exists(dir / "$$$$$$$$X.TMP"));
}

TEST(Disk, ExistenceTests) {
  TempDir dir;
  writeFile(dir / "Area/file.zip", "x");
  // pathExists accepts directories only, while fileExists accepts files and directories alike. The
  // empty path counts as a directory but not as a file. Letter case is ignored in any part of the
  // path.
  struct Case {
    std::string path;
    bool isPath;
    bool isFile;
  } cases[] = {
      {"", true, false},
      {dir / "Area", true, true},
      {dir / "Area/", true, true},
      {dir / "AREA", true, true},
      {dir / "Area/file.zip", false, true},
      {dir / "area/FILE.ZIP", false, true},
      {dir / "Area/missing", false, false},
      {"/", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pathExists(c.path), c.isPath) << c.path;
    EXPECT_EQ(fileExists(c.path), c.isFile) << c.path;
  }
}

TEST(Disk, MakesDirectoryTrees) {
  TempDir dir;
  EXPECT_TRUE(makeDirectories(dir / "a/b/c/d", false));
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c/d"));

  // With true, a scratch directory TEMPTEMP.$$$ is left inside the last level, and the caller
  // takes it away with removeScratch. The levels themselves stay.
  EXPECT_TRUE(makeDirectories(dir / "e/f/g/h/", true));
  EXPECT_TRUE(fs::is_directory(dir / "e/f/g/h/TEMPTEMP.$$$"));
  removeScratch(dir / "e/f/g/h/");
  EXPECT_FALSE(fs::exists(dir / "e/f/g/h/TEMPTEMP.$$$"));
  EXPECT_TRUE(fs::is_directory(dir / "e/f/g/h"));

  // Existing levels in another letter case are used, not doubled.
  EXPECT_TRUE(makeDirectories(dir / "A/B/new", false));
  EXPECT_TRUE(fs::is_directory(dir / "a/b/new"));
  const std::vector<std::string> top = test::entries(dir.path());
  EXPECT_EQ(std::count(top.begin(), top.end(), "A"), 0);

  // Trailing blanks and the slash are dropped, so no directory named "  " appears below y. The
  // second call shows that an existing directory counts as success.
  EXPECT_TRUE(ensureDirectory(dir / "x/y/  "));
  EXPECT_TRUE(fs::is_directory(dir / "x/y"));
  EXPECT_TRUE(ensureDirectory(dir / "x/y/"));

  writeFile(dir / "plain", "");
  // A plain file stands where a directory is needed, which has to be reported as a failure.
  EXPECT_FALSE(makeDirectories(dir / "plain/sub", false));
  EXPECT_FALSE(ensureDirectory(dir / "plain/sub"));

  // Without drive letters the first component of a relative path may be missing too.
  fs::path old = fs::current_path();
  fs::current_path(dir.path());
  // The result is kept and checked only after the old directory is restored, because the current
  // directory belongs to the whole process.
  const bool relative = makeDirectories(test::native("r1/r2/r3"), false);
  fs::current_path(old);
  EXPECT_TRUE(relative);
  EXPECT_TRUE(fs::is_directory(dir / "r1/r2/r3"));
}

// A configured directory is taken in another letter case only where no other role's directory
// is that one; otherwise, as when missing, it is made as written.
TEST(Disk, ConfiguredDirectoryNeverSharedWithAnotherRoleByLetterCase) {
  if (test::kSep != '/') GTEST_SKIP() << "the file system ignores letter case itself";
  struct Case {
    const char* name;
    const char* existing;  // made before, "" for none
    const char* wanted;
    std::vector<std::string> others;
    const char* expectedDirs;  // the directories there afterwards, in sorted order
  };
  // The fourth case is the reason for the rule: OUTBOUND exists but belongs to another role, so
  // "outbound" is made beside it, and capitals sort first in the list. In the second case the
  // other role's directory is missing and must not be made along the way. The last case shows that
  // two roles written exactly alike do share one directory.
  const Case cases[] = {
      {"exists as written", "outbound", "outbound", {"OUTBOUND"}, "outbound"},
      {"missing in every case", "", "outbound", {"OUTBOUND"}, "outbound"},
      {"another case, nobody else's", "Outbound", "outbound", {"TICS"}, "Outbound"},
      {"another case, another role's", "OUTBOUND", "outbound", {"OUTBOUND"}, "OUTBOUND outbound"},
      {"another role written the same", "OUTBOUND", "OUTBOUND", {"OUTBOUND"}, "OUTBOUND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (*c.existing) fs::create_directory(dir / c.existing);
    std::vector<std::string> others;
    for (const std::string& o : c.others) others.push_back(dir / (o + "/"));
    EXPECT_TRUE(ensureOwnDirectory(dir / (std::string(c.wanted) + "/"), others));
    std::string found;
    for (const std::string& e : test::entries(dir.path())) found += (found.empty() ? "" : " ") + e;
    EXPECT_EQ(found, c.expectedDirs);
  }
}

TEST(Disk, DeletesPlainFilesByMask) {
  // The directory d.tic is in every expected set, since only plain files are deleted. Masks ignore
  // letter case, so *.tic takes B.TIC too. An empty mask and *.* both mean all files, even NOEXT,
  // which has no dot.
  struct Case {
    const char* mask;
    std::set<std::string> left;
  } cases[] = {
      {"*.tic", {"c.zip", "NOEXT", "d.tic"}},
      {"", {"d.tic"}},
      {"*.*", {"d.tic"}},
      {"?.zip", {"a.tic", "B.TIC", "NOEXT", "d.tic"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const char* name : {"a.tic", "B.TIC", "c.zip", "NOEXT"}) writeFile(dir / name, "x");
    fs::create_directory(dir / "d.tic");
    deleteByMask(dir.path(), c.mask);
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      left.insert(e.path().filename().string());
    }
    EXPECT_EQ(left, c.left) << c.mask;
  }
}

// ---- Dates ------------------------------------------------------------------------------------

TEST(Dates, FtnDateText) {
  struct Case {
    int year, month, day, hour, minute, second;
    const char* expected;
  } cases[] = {
      {1997, 3, 5, 14, 7, 9, "05 Mar 97  14:07:09"},
      {2005, 3, 5, 14, 7, 9, "05 Mar 05  14:07:09"},
      {2000, 1, 1, 0, 0, 0, "01 Jan 00  00:00:00"},
      {2107, 12, 31, 23, 59, 59, "31 Dec 07  23:59:59"},
  };
  for (const auto& c : cases) {
    std::tm tm{};
    // tm_year counts from 1900, so 2107 is stored as 207 and must still print as 07. The year text
    // is the year modulo 100.
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    EXPECT_EQ(ftnDateText(tm), c.expected);
  }
  // Without an argument the current time is used, so only the form of the text can be checked.
  EXPECT_TRUE(std::regex_match(
      ftnDateText(), std::regex("\\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d\\d  "
                                "\\d\\d:\\d\\d:\\d\\d")));
}

// The date packs year - 1980, month and day as 7, 4 and 5 bits; the time packs hour, minute and
// half the seconds as 5, 6 and 5 bits. In the second case 20, 2, 29 and 12, 34, 28 stand for
// 2000-02-29 12:34:56. Seven bits for the year end the range in 2107.
TEST(Dates, DosDateAndTime) {
  struct Case {
    uint16_t date, time;
    int64_t seconds;
  } cases[] = {
      {(0 << 9) | (1 << 5) | 1, 0, 315532800},                                 // 1980-01-01
      {(20 << 9) | (2 << 5) | 29, (12 << 11) | (34 << 5) | 28, 951827696},     // 2000-02-29
      {(44 << 9) | (7 << 5) | 15, (8 << 11) | (5 << 5) | 1, 1721030702},       // 2024-07-15
      {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29, 4354819198},  // 2107-12-31
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dosTimeToSeconds(c.date, c.time), c.seconds) << c.seconds;
    uint16_t date = 0, time = 0;
    secondsToDosTime(c.seconds, date, time);
    EXPECT_EQ(date, c.date) << c.seconds;
    EXPECT_EQ(time, c.time) << c.seconds;
  }
  // Odd seconds go down to the even DOS value; dates outside the DOS range are clamped.
  uint16_t date = 0, time = 0;
  secondsToDosTime(951827697, date, time);
  EXPECT_EQ(dosTimeToSeconds(date, time), 951827696);
  // 1970 lies before the first DOS date and becomes 1980-01-01. 2^40 seconds lies far beyond the
  // last one and becomes 2107-12-31 23:59:58.
  secondsToDosTime(0, date, time);
  EXPECT_EQ(dosTimeToSeconds(date, time), 315532800);
  secondsToDosTime(int64_t{1} << 40, date, time);
  EXPECT_EQ(dosTimeToSeconds(date, time), 4354819198);
  // Month 0 is December of the year before, as the C library would take it.
  EXPECT_EQ(dosTimeToSeconds((1 << 9) | (0 << 5) | 1, 0), 315532800 + 335 * 86400);
}

class MoveFileTest : public testing::Test {
 protected:
  TempDir here;
  // Runs after a failed ASSERT as well, so no armed fault reaches the next test.
  void TearDown() override { platform::clearFaults(); }
};

TEST_F(MoveFileTest, RenameWithinAFileSystemReplacesTheTarget) {
  writeFile(here / "src", "new");
  writeFile(here / "dst", "old");
  // The target comes first and the source second, as in an assignment.
  ASSERT_TRUE(moveFile(here / "dst", here / "src"));
  EXPECT_EQ(readFile(here / "dst"), "new");
  EXPECT_FALSE(test::exists(here / "src"));
  EXPECT_FALSE(moveFile(here / "dst2", here / "missing"));
}

// Another file system makes moveFile copy; a failed copy must keep the source.
TEST_F(MoveFileTest, CopyAcrossFileSystemsKeepsTimeAndSourceUntilDone) {
  const std::string shm = "/dev/shm";
  // The copying branch is reached only when the two directories lie on different file systems, as
  // a rename cannot cross between them.
  if (!std::filesystem::is_directory(shm) || platform::sameFileSystem(shm + "/", here.path())) {
    GTEST_SKIP() << "no second file system here";
  }
  TempDir other(shm);
  writeFile(other / "src", std::string(100000, 's'));
  ASSERT_TRUE(platform::setModTime(other / "src", 1000000000));

  platform::failNth(platform::FaultOp::kWrite, 1);
  EXPECT_FALSE(moveFile(here / "dst", other / "src"));
  EXPECT_EQ(readFile(other / "src"), std::string(100000, 's'));
  EXPECT_FALSE(test::exists(here / "dst"));
  // Neither a partial target nor a temporary file under another name may be left.
  EXPECT_EQ(test::entries(here.path()), std::vector<std::string>{});

  // The fault is used up by the failed attempt, so the same move now goes through without
  // clearFaults().
  ASSERT_TRUE(moveFile(here / "dst", other / "src"));
  EXPECT_EQ(readFile(here / "dst"), std::string(100000, 's'));
  EXPECT_FALSE(test::exists(other / "src"));
  platform::FileInfo info;
  ASSERT_TRUE(platform::statPath(here / "dst", info));
  EXPECT_EQ(info.mtime, 1000000000);
}

}  // namespace
}  // namespace qrax
