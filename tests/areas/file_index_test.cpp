#include "areas/file_index.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "areas/file_list.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "core/run_state.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

using test::LogCapture;
using test::readFile;
using test::TempDir;
using test::writeFile;

std::string recordBytes(const IndexRecord& r) {
  std::string b;
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  le(r.key, 4);
  le(r.ticNumber, 4);
  le(r.time, 2);
  le(r.date, 2);
  le(r.crc, 4);
  return b;
}

class FileIndexTest : public testing::Test {
 protected:
  TempDir dir;
  RunState run;

  void SetUp() override {
    run.names.programDir = dir.path();
    run.names.index = dir / "Q-RAX.BIN";
    run.names.marker = dir / "Q-RAX.$BL";
    run.config.ticsDir = dir / "TICS/";
    openIndex();
  }
  void TearDown() override {
    if (run.index.file) std::fclose(run.index.file);
  }

  void openIndex() {
    if (!test::exists(run.names.index)) writeFile(run.names.index, "");
    run.index.file = std::fopen(run.names.index.c_str(), "r+b");
    ASSERT_NE(run.index.file, nullptr);
  }
  void reopen() {
    ASSERT_TRUE(saveIndex(run));
    openIndex();
    loadIndex(run);
  }
  int store(std::string path, const char* tic, uint16_t date, bool append, uint32_t crc = 0) {
    std::string ticPath = tic ? tic : "";
    return indexStore(run, path, tic ? &ticPath : nullptr, date, 0, append, crc);
  }
  // 0 found; the TIC name and date through the out parameters.
  int lookup(std::string path, std::string* tic = nullptr, uint16_t* date = nullptr) {
    uint16_t d, t;
    uint32_t c;
    int r = indexLookup(run, path, tic, &d, &t, &c);
    if (date) *date = d;
    return r;
  }
};

TEST_F(FileIndexTest, KeyIsTheComplementedCrcOfTheUpperCasedPath) {
  EXPECT_EQ(indexKey("123456789"), ~0xCBF43926u);
  EXPECT_EQ(indexKey("c:/files/a/foo.zip"), indexKey("C:/FILES/A/FOO.ZIP"));
  EXPECT_NE(indexKey("C:/FILES/A/FOO.ZIP"), indexKey("C:/FILES/B/FOO.ZIP"));
  // Only a to z change: other bytes keep their value.
  EXPECT_NE(indexKey("/files/\xe4.zip"), indexKey("/files/\xc4.zip"));
}

TEST_F(FileIndexTest, RecordsAreLittleEndianOnDisk) {
  ASSERT_EQ(store("/a/foo.zip", "/x/TICS/0001A2B3.TIC", 0x1234, true, 0xDEADBEEF), 0);
  IndexRecord r{indexKey("/A/FOO.ZIP"), 0x1A2B3, 0, 0x1234, 0xDEADBEEF};
  EXPECT_EQ(readFile(run.names.index), recordBytes(r));
}

TEST_F(FileIndexTest, LookupIgnoresCaseAndUpperCasesThePath) {
  ASSERT_EQ(store("/Files/A/Foo.Zip", "/t/0000ABCD.TIC", 7, true), 0);
  loadIndex(run);
  std::string path = "/files/a/FOO.zip", tic;
  uint16_t date = 0, time = 1;
  uint32_t crc = 1;
  ASSERT_EQ(indexLookup(run, path, &tic, &date, &time, &crc), 0);
  EXPECT_EQ(path, "/FILES/A/FOO.ZIP");
  EXPECT_EQ(tic, dir / "TICS/0000ABCD.TIC");
  EXPECT_EQ(date, 7);
}

TEST_F(FileIndexTest, TicNumberFromTheNamePart) {
  struct {
    const char* tic;
    const char* expectedName;  // as the lookup gives it back; empty for number 0
  } cases[] = {{"/in/0A0B0C0D.TIC", "0A0B0C0D.TIC"},
               {"/dir/abc.tic", "00000ABC.TIC"},
               {"/12345678/qr12ab.tic", ""},
               {"/in/123456789.TIC", "12345678.TIC"},
               {nullptr, ""},
               {"", ""}};
  for (const auto& c : cases) {
    std::string path = std::string("/area/") + (c.tic ? c.tic : "none");
    ASSERT_EQ(store(path, c.tic, 1, true), 0);
  }
  loadIndex(run);
  for (const auto& c : cases) {
    std::string tic = "stale";
    ASSERT_EQ(lookup(std::string("/area/") + (c.tic ? c.tic : "none"), &tic), 0);
    EXPECT_EQ(tic, *c.expectedName ? dir / "TICS/" + c.expectedName : "") << c.tic;
  }
}

TEST_F(FileIndexTest, FailedLookupClearsPositionSoStoreChangesNothing) {
  ASSERT_EQ(store("/a/one.zip", nullptr, 11, true), 0);
  loadIndex(run);
  ASSERT_EQ(lookup("/a/one.zip"), 0);
  std::string tic = "stale";
  uint16_t date = 9;
  EXPECT_EQ(lookup("/a/missing.zip", &tic, &date), -1);
  EXPECT_EQ(tic, "");
  EXPECT_EQ(date, 0);
  EXPECT_EQ(run.index.current, -1);
  ASSERT_EQ(store("/a/one.zip", "/t/00000001.TIC", 22, false), 0);
  reopen();
  ASSERT_EQ(lookup("/a/one.zip", &tic, &date), 0);
  EXPECT_EQ(date, 11);
  EXPECT_EQ(tic, "");
}

TEST_F(FileIndexTest, StoreOverwritesTheFoundRecordAndSaveKeepsAppendedOnes) {
  ASSERT_EQ(store("/a/one.zip", nullptr, 1, true), 0);
  loadIndex(run);
  ASSERT_EQ(lookup("/a/one.zip"), 0);
  ASSERT_EQ(store("/a/one.zip", "/t/000000FF.TIC", 2, false, 0x55), 0);
  ASSERT_EQ(store("/a/two.zip", nullptr, 3, true), 0);  // on disk, not in memory
  EXPECT_EQ(lookup("/a/two.zip"), -1);
  reopen();
  EXPECT_EQ(run.index.records.size(), 2u);
  std::string tic;
  uint16_t date;
  ASSERT_EQ(lookup("/a/one.zip", &tic, &date), 0);
  EXPECT_EQ(date, 2);
  EXPECT_EQ(tic, dir / "TICS/000000FF.TIC");
  ASSERT_EQ(lookup("/a/two.zip", nullptr, &date), 0);
  EXPECT_EQ(date, 3);
}

TEST_F(FileIndexTest, TwoAppendsOfOnePathFindTheFirstAfterLoad) {
  ASSERT_EQ(store("/a/dup.zip", "/t/00000001.TIC", 1, true), 0);
  ASSERT_EQ(store("/A/DUP.ZIP", "/t/00000002.TIC", 2, true), 0);
  loadIndex(run);
  EXPECT_EQ(run.index.records.size(), 2u);
  std::string tic;
  ASSERT_EQ(lookup("/a/dup.zip", &tic), 0);
  EXPECT_EQ(tic, dir / "TICS/00000001.TIC");
  EXPECT_EQ(run.index.current, 0);
}

// The hashed lookup must answer what a scan from the first record would.
TEST_F(FileIndexTest, LookupEqualsLinearSearchWithRepeatedKeys) {
  const std::vector<std::string> paths = {"/a", "/b", "/a", "/c", "/b", "/d", "/a", "/c"};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    ASSERT_EQ(store(paths[i], nullptr, static_cast<uint16_t>(i), true), 0);
  }
  loadIndex(run);
  auto expectLinear = [&](const char* step) {
    for (const char* p : {"/a", "/b", "/c", "/d", "/e", "/f"}) {
      long linear = -1;
      for (std::size_t i = 0; i < run.index.records.size(); ++i) {
        if (run.index.records[i].key == indexKey(p)) {
          linear = static_cast<long>(i);
          break;
        }
      }
      uint16_t date = 0xFFFF;
      int r = lookup(p, nullptr, &date);
      EXPECT_EQ(r, linear < 0 ? -1 : 0) << step << " " << p;
      EXPECT_EQ(run.index.current, linear) << step << " " << p;
      if (linear >= 0) {
        EXPECT_EQ(date, run.index.records[linear].date) << step << " " << p;
      }
    }
  };
  expectLinear("loaded");
  // Moving the first /a or /b elsewhere uncovers the next one; the first /b turned into /c
  // comes before the old first /c.
  ASSERT_EQ(lookup("/a"), 0);
  ASSERT_EQ(store("/e", nullptr, 100, false), 0);
  ASSERT_EQ(lookup("/b"), 0);
  ASSERT_EQ(store("/c", nullptr, 101, false), 0);
  ASSERT_EQ(lookup("/d"), 0);
  ASSERT_EQ(store("/f", nullptr, 102, false), 0);
  expectLinear("after overwrites");
}

TEST_F(FileIndexTest, PartialTrailingRecordIsNotLoaded) {
  ASSERT_EQ(store("/a/one.zip", nullptr, 5, true), 0);
  std::FILE* f = std::fopen(run.names.index.c_str(), "ab");
  std::fwrite("\x01\x02\x03\x04\x05\x06\x07", 1, 7, f);
  std::fclose(f);
  setVerbose(true);
  LogCapture log;
  loadIndex(run);
  setVerbose(false);
  EXPECT_EQ(run.index.records.size(), 1u);
  EXPECT_NE(log.text().find(" Allocated 1 entries.\n"), std::string::npos);
  EXPECT_EQ(lookup("/a/one.zip"), 0);
}

TEST_F(FileIndexTest, LoadWritesHeldRecordsBackFirst) {
  ASSERT_EQ(store("/a/one.zip", nullptr, 1, true), 0);
  loadIndex(run);
  ASSERT_EQ(lookup("/a/one.zip"), 0);
  ASSERT_EQ(store("/a/one.zip", nullptr, 42, false), 0);
  loadIndex(run);
  uint16_t date = 0;
  ASSERT_EQ(lookup("/a/one.zip", nullptr, &date), 0);
  EXPECT_EQ(date, 42);
}

TEST_F(FileIndexTest, FailedWriteBackOnLoadKeepsTheChangesForTheShutdown) {
  ASSERT_EQ(store("/a/one.zip", nullptr, 1, true), 0);
  loadIndex(run);
  ASSERT_EQ(lookup("/a/one.zip"), 0);
  ASSERT_EQ(store("/a/one.zip", nullptr, 42, false), 0);
  ASSERT_EQ(store("/a/two.zip", nullptr, 7, true), 0);
  // The replacement file cannot be made while a directory holds its name.
  std::filesystem::create_directory(run.names.index + ".$$$");
  LogCapture log;
  loadIndex(run);
  EXPECT_NE(log.text().find("Can't update file"), std::string::npos);
  uint16_t date = 0;
  ASSERT_EQ(lookup("/a/one.zip", nullptr, &date), 0);
  EXPECT_EQ(date, 42);  // the change is still in force
  ASSERT_EQ(lookup("/a/two.zip", nullptr, &date), 0);
  EXPECT_EQ(date, 7);  // and the appended record was read

  std::filesystem::remove(run.names.index + ".$$$");
  ASSERT_TRUE(saveIndex(run));  // the shutdown writes the change after all
  const std::string bytes = test::readFile(run.names.index);
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[10]), 42);
}

TEST_F(FileIndexTest, SaveReportsAFailedWriteAndKeepsTheOldIndex) {
  ASSERT_EQ(store("/a/one.zip", nullptr, 1, true), 0);
  loadIndex(run);
  const std::string before = test::readFile(run.names.index);
  std::string path = "/a/one.zip";
  ASSERT_EQ(indexLookup(run, path, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(indexStore(run, path, nullptr, 7, 7, false, 7), 0);
  // The replacement cannot be created beside a name whose directory does not exist.
  const std::string real = run.names.index;
  run.names.index = dir / "missing/Q-RAX.BIN";
  LogCapture log;
  EXPECT_FALSE(saveIndex(run));
  EXPECT_EQ(run.index.file, nullptr);
  EXPECT_NE(log.text().find("Can't update file"), std::string::npos);
  EXPECT_EQ(test::readFile(real), before);
}

TEST_F(FileIndexTest, SaveKeepsRecordsAppendedDuringTheRun) {
  ASSERT_EQ(store("/a/one.zip", nullptr, 1, true), 0);
  loadIndex(run);
  std::string path = "/a/one.zip";
  ASSERT_EQ(indexLookup(run, path, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(indexStore(run, path, nullptr, 5, 6, false, 0), 0);
  ASSERT_EQ(store("/a/two.zip", nullptr, 2, true), 0);
  ASSERT_TRUE(saveIndex(run));
  const std::string bytes = test::readFile(run.names.index);
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[8]), 6);   // time of the changed record
  EXPECT_EQ(static_cast<unsigned char>(bytes[10]), 5);  // its date
}

// ---- Re-indexing a small node ------------------------------------------------------------------

class ReindexTest : public FileIndexTest {
 protected:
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
  const IndexRecord* recordFor(const std::string& path) {
    for (const IndexRecord& r : run.index.records) {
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
  area(quiet + "*.*", "");

  writeFile(crc + "A.ZIP", "hello");
  writeFile(crc + "OLD.BAK", "b");
  writeFile(crc + "NOTE.TXT", "n");
  std::filesystem::create_directory(crc + "SUB.DIR");
  writeFile(crc + "FILES.BBS", "A.ZIP 1 alpha\r\n");
  area(crc + "*.*", " 2:5020/2", "+K").exclude.value = "*.TXT FILES.BBS";

  writeFile(listed + "L1.ZIP", "1");
  writeFile(listed + "L2.ARJ", "2");
  writeFile(listed + "SKIP.TXT", "3");
  writeFile(dir / "AREAS.LST", listed + "*.ZIP,\r\n " + listed + "*.ARJ\r\n");
  area("@AREAS.LST", " 2:5020/3");

  run.areas.entries.emplace_back();  // an unused slot ends the walk
  area(crc + "*.*", " 2:5020/4");    // never reached

  writeFile(run.names.marker, "");
  std::string before;
  {
    LogCapture log;
    ASSERT_EQ(reindexAreas(run), 0);
    before = log.text();
  }
  EXPECT_NE(before.find(" \x04 Q-Rax Index: 3 file(s) indexed in 3 area(s).\n"), std::string::npos)
      << before;
  EXPECT_FALSE(test::exists(run.names.marker));
  EXPECT_EQ(readFile(quiet + "FILES.BBS"), "Q.ZIP       2        quiet file\r\n");
  EXPECT_EQ(readFile(crc + "FILES.BBS"), "A.ZIP       5        alpha\r\n");

  // The open handle now refers to the new index.
  loadIndex(run);
  ASSERT_EQ(run.index.records.size(), 3u);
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
  std::tm local = *std::localtime(&mtime);
  EXPECT_EQ(a->date, (local.tm_year - 80) * 512 + (local.tm_mon + 1) * 32 + local.tm_mday);
  EXPECT_EQ(a->time, local.tm_hour * 2048 + local.tm_min * 32 + local.tm_sec / 2);
}

TEST_F(ReindexTest, ReplacesTheOldIndexWhole) {
  for (int i = 0; i < 4; ++i) ASSERT_EQ(store("/old/" + std::to_string(i), nullptr, 1, true), 0);
  loadIndex(run);
  writeFile(dir / "one/ONLY.ZIP", "x");
  area(dir / "one/*.ZIP", " 2:5020/2");
  ASSERT_EQ(reindexAreas(run), 0);
  EXPECT_FALSE(run.index.loaded);
  EXPECT_EQ(std::filesystem::file_size(run.names.index), kIndexRecordSize);
  // Appends go to the reopened file.
  ASSERT_EQ(store("/new/one", nullptr, 1, true), 0);
  EXPECT_EQ(std::filesystem::file_size(run.names.index), 2 * kIndexRecordSize);
}

TEST_F(ReindexTest, FailedWriteKeepsOldIndexAndMarker) {
  ASSERT_EQ(store("/old/a", nullptr, 1, true), 0);
  const std::string old = readFile(run.names.index);
  writeFile(run.names.marker, "");
  std::filesystem::create_directory(run.names.index + ".$$$");  // no scratch file possible
  area(dir / "one/*.*", " 2:5020/2");
  LogCapture log;
  EXPECT_EQ(reindexAreas(run), -1);
  EXPECT_EQ(readFile(run.names.index), old);
  EXPECT_TRUE(test::exists(run.names.marker));
  EXPECT_NE(log.text().find(" ? Q-Rax Error: "), std::string::npos);
}

}  // namespace
}  // namespace qrax
