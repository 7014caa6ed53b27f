/*
 * Runs the index mode on small nodes in a temporary directory and checks what it leaves on disk:
 * the index, the file lists, the marker and the log. The fixture fills the run state by hand,
 * without a configuration file, and each test adds areas and files before calling runIndexMode.
 * Results are read from the raw bytes of the index, so a test must refill the held records after a
 * run before it looks one up. Faults injected into the platform layer play the failing rename and
 * the unreadable directory.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "areas/file_index.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "core/modes.h"
#include "core/run_state.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

using test::LogCapture;
using test::readFile;
using test::TempDir;
using test::writeFile;

// ---- Re-indexing a small node ------------------------------------------------------------------

class ReindexTest : public testing::Test {
 protected:
  TempDir dir;
  RunState run;

  void SetUp() override {
    run.names.programDir = dir.path();
    run.names.index = dir / "Q-RAX.BIN";
    run.names.marker = dir / "Q-RAX.$BL";
    run.config.programDir = dir.path();
    run.config.ticsDir = dir / "TICS/";
    run.index = FileIndex(run.names.index);
    ASSERT_TRUE(run.index.open());
  }
  // A fault that was set but never struck would otherwise hit the next test.
  void TearDown() override { platform::clearFaults(); }

  // Loads through the run's own handle first, which proves that the handle can read the new file,
  // then decodes the bytes independently of the class under test.
  std::vector<IndexRecord> records() {
    EXPECT_EQ(run.index.load(), FileIndex::LoadResult::kLoaded);
    std::vector<IndexRecord> out;
    const std::string bytes = readFile(run.names.index);
    for (std::size_t at = 0; at + kIndexRecordSize <= bytes.size(); at += kIndexRecordSize) {
      // Reads n bytes at an offset, lowest byte first: 34 12 gives 0x1234, since the loop starts
      // at the last byte and shifts it up.
      auto get = [&](std::size_t off, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i)
          v = v << 8 | static_cast<unsigned char>(bytes[at + off + i]);
        return v;
      };
      out.push_back({get(0, 4), get(4, 4), static_cast<uint16_t>(get(8, 2)),
                     static_cast<uint16_t>(get(10, 2)), get(12, 4)});
    }
    return out;
  }
  // Adds an area and returns it for further settings; use the reference before adding the next
  // one, as growth may move the entries. Empty downlinks or flags leave their field untouched, so
  // the area looks as if the table had no such line.
  AreaEntry& area(const std::string& path, const std::string& downlinks,
                  const std::string& flags = "") {
    AreaEntry& a = run.areas.entries.emplace_back();
    a.path.value = path;
    a.tag.value = "TAG" + std::to_string(run.areas.entries.size());
    if (!downlinks.empty()) a.downlinks.value = downlinks;
    if (!flags.empty()) a.flags.value = flags;
    a.address = {2, 5020, 1, 0};
    return a;
  }
  // recordFor returns pointers into this vector, so assigning it anew makes earlier pointers
  // invalid.
  std::vector<IndexRecord> held;
  const IndexRecord* recordFor(const std::string& path) {
    for (const IndexRecord& r : held) {
      if (r.key == indexKey(path)) return &r;
    }
    return nullptr;
  }
};

TEST_F(ReindexTest, IndexesAreasWithDownlinksAndRebuildsEveryList) {
  run.config.fileList = "FILES.BBS";
  run.config.fileListFormat = "~12N~08S ~D";
  run.config.defaultExclude = "*.BAK";
  const std::string quiet = dir / "quiet/", crc = dir / "crc/", listed = dir / "listed/";

  writeFile(quiet + "Q.ZIP", "qq");
  writeFile(quiet + "FILES.BBS", "Q.ZIP 99 quiet file\r\n");
  // Without downlinks the area's files stay out of the index, yet its file list is still brought
  // up to date.
  area(quiet + "*.*", "");

  writeFile(crc + "A.ZIP", "hello");
  writeFile(crc + "OLD.BAK", "b");
  writeFile(crc + "NOTE.TXT", "n");
  // A directory that fits the mask *.* must not be taken for a file; the count of 3 below would
  // show it.
  std::filesystem::create_directory(crc + "SUB.DIR");
  writeFile(crc + "FILES.BBS", "A.ZIP 1 alpha\r\n");
  // The area's own exclusions add to the default one: NOTE.TXT falls to the first, OLD.BAK to
  // *.BAK.
  area(crc + "*.*", " 2:5020/2", "+K").exclude.value = "*.TXT FILES.BBS";

  writeFile(listed + "L1.ZIP", "1");
  writeFile(listed + "L2.ARJ", "2");
  writeFile(listed + "SKIP.TXT", "3");
  writeFile(listed + "FILES.BBS", "L1.ZIP 99 listed one\r\n");
  writeFile(dir / "AREAS.LST", listed + "*.ZIP,\r\n " + listed + "*.ARJ\r\n");
  // An @ path names a file of masks, looked up in the program directory. The comma, line end and
  // leading blank between its two masks must not become part of a path.
  area("@AREAS.LST", " 2:5020/3");

  run.areas.entries.emplace_back();  // an unused slot ends the walk
  area(crc + "*.*", " 2:5020/4");    // never reached

  writeFile(run.names.marker, "");
  std::string before;
  {
    LogCapture log;
    ASSERT_EQ(runIndexMode(run), std::nullopt);
    EXPECT_FALSE(run.indexWriteFailed);
    before = log.text();
  }
  // The files are A.ZIP, L1.ZIP and L2.ARJ. The quiet area counts among the three areas although
  // none of its files is indexed.
  EXPECT_NE(before.find(" \x04 Q-Rax Index: 3 file(s) indexed in 3 area(s).\n"), std::string::npos)
      << before;
  EXPECT_FALSE(test::exists(run.names.marker));
  EXPECT_EQ(readFile(quiet + "FILES.BBS"), "Q.ZIP       2        quiet file\r\n");
  // The name fills 12 columns and the size 8, followed by a blank. The size comes from the file, 5
  // bytes of "hello", and the description from the old line. OLD.BAK and NOTE.TXT, which had no
  // line, get none.
  EXPECT_EQ(readFile(crc + "FILES.BBS"), "A.ZIP       5        alpha\r\n");
  // A listed directory keeps its own list beside its files.
  EXPECT_EQ(readFile(listed + "FILES.BBS"), "L1.ZIP      1        listed one\r\n");
  EXPECT_FALSE(test::exists("FILES.BBS"));

  // The open handle now refers to the new index.
  held = records();
  ASSERT_EQ(run.index.size(), 3u);
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(recordFor(quiet + "Q.ZIP"), nullptr);
  EXPECT_EQ(recordFor(crc + "OLD.BAK"), nullptr);
  const IndexRecord* a = recordFor(crc + "A.ZIP");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->crc, crc32OfText("hello"));
  EXPECT_EQ(a->ticNumber, 0u);
  for (const char* name : {"L1.ZIP", "L2.ARJ"}) {
    const IndexRecord* r = recordFor(listed + name);
    ASSERT_NE(r, nullptr) << name;
    EXPECT_EQ(r->crc, 0u) << name;  // no K: no CRC
  }

  // Date and time are the file's local modification time, DOS packed.
  platform::FileInfo info;
  ASSERT_TRUE(platform::statPath(crc + "A.ZIP", info));
  std::time_t mtime = static_cast<std::time_t>(info.mtime);
  // Copied at once, because localtime returns storage that a later call may overwrite.
  std::tm local = *std::localtime(&mtime);
  // The year counts from 1980, so 15 March 2024 gives 44 * 512 + 3 * 32 + 15 = 22639.
  EXPECT_EQ(a->date, (local.tm_year - 80) * 512 + (local.tm_mon + 1) * 32 + local.tm_mday);
  // Seconds are kept in steps of two: 13:45:31 gives 13 * 2048 + 45 * 32 + 15 = 28079.
  EXPECT_EQ(a->time, local.tm_hour * 2048 + local.tm_min * 32 + local.tm_sec / 2);
}

TEST_F(ReindexTest, FailedWriteKeepsOldIndexAndMarker) {
  ASSERT_TRUE(run.index.append(makeIndexRecord("/old/a", std::nullopt, 1, 0, 0)));
  const std::string old = readFile(run.names.index);
  writeFile(run.names.marker, "");
  // The first rename fails, so the new index cannot take the old one's place.
  platform::failNth(platform::FaultOp::kRename, 1);
  area(dir / "one/*.*", " 2:5020/2");
  LogCapture log;
  // The mode itself returns no exit code here; the failure shows in indexWriteFailed, the log and
  // the marker that stays.
  EXPECT_EQ(runIndexMode(run), std::nullopt);
  EXPECT_TRUE(run.indexWriteFailed);
  EXPECT_EQ(readFile(run.names.index), old);
  EXPECT_TRUE(test::exists(run.names.marker));
  EXPECT_NE(log.text().find(" ? Q-Rax Error: "), std::string::npos);
}

// An area directory that cannot be listed (an I/O error, no descriptor left) is no empty one:
// its list is not rewritten, and its files keep their records, forwarded or not.
TEST_F(ReindexTest, DirectoryThatCannotBeListedKeepsItsListAndRecords) {
  run.config.fileList = "FILES.BBS";
  run.config.fileListFormat = "~12N~08S ~D";
  const std::string bad = dir / "bad/", good = dir / "good/";
  writeFile(bad + "A.ZIP", "a");
  writeFile(bad + "FILES.BBS", "A.ZIP 1 kept description\r\n");
  writeFile(good + "G.ZIP", "g");
  writeFile(good + "FILES.BBS", "G.ZIP 99 good\r\n");
  area(bad + "*.*", " 2:5020/2");
  area(good + "*.*", " 2:5020/2");
  // A.ZIP was received and waits for the toss (date 0), a file gone since had a record too.
  const IndexRecord waiting = makeIndexRecord(bad + "A.ZIP", dir / "TICS/0000ABCD.TIC", 0, 0, 7);
  ASSERT_TRUE(run.index.append(waiting));
  ASSERT_TRUE(run.index.append(makeIndexRecord(good + "GONE.ZIP", std::nullopt, 1, 0, 0)));
  writeFile(run.names.marker, "");

  // The second round starts from the index the first one wrote, so the waiting record has to
  // survive two rewrites.
  for (int error : {EIO, EMFILE}) {
    SCOPED_TRACE(error);
    // The areas are walked in order, so the first listing is that of bad/, and good/ is still read
    // normally.
    platform::failNth(platform::FaultOp::kList, 1, error);
    LogCapture log;
    EXPECT_EQ(runIndexMode(run), std::nullopt);
    EXPECT_NE(log.text().find(" ? Q-Rax Error: Cannot read directory " + bad + "\n"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(readFile(bad + "FILES.BBS"), "A.ZIP 1 kept description\r\n");
    EXPECT_EQ(readFile(good + "FILES.BBS"), "G.ZIP       1        good\r\n");
    held = records();
    const IndexRecord* a = recordFor(bad + "A.ZIP");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->date, 0);  // still due for the toss
    EXPECT_EQ(a->ticNumber, waiting.ticNumber);
    EXPECT_NE(recordFor(good + "G.ZIP"), nullptr);
    // The index is not whole: the demand for one stays.
    EXPECT_TRUE(test::exists(run.names.marker));
  }

  // Read again, the directory is indexed as any other.
  LogCapture log;
  EXPECT_EQ(runIndexMode(run), std::nullopt);
  held = records();
  ASSERT_NE(recordFor(bad + "A.ZIP"), nullptr);
  // The record is now made from the file itself and carries its modification date instead of the 0
  // that was kept over.
  EXPECT_NE(recordFor(bad + "A.ZIP")->date, 0);
  EXPECT_EQ(recordFor(good + "GONE.ZIP"), nullptr);
  EXPECT_FALSE(test::exists(run.names.marker));
}

}  // namespace
}  // namespace qrax
