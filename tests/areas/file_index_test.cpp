#include "areas/file_index.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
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
  std::string indexPath = dir / "Q-RAX.BIN";
  std::string ticsDir = dir / "TICS/";
  FileIndex index{indexPath};

  void SetUp() override { ASSERT_TRUE(index.open()); }
  void TearDown() override { platform::clearFaults(); }

  void load() { ASSERT_EQ(index.load(), FileIndex::LoadResult::kLoaded); }
  void reopen() {
    ASSERT_TRUE(index.save());
    ASSERT_TRUE(index.open());
    load();
  }
  // The TIC path is written with '/' and given in the build's separator.
  bool append(const std::string& path, const char* tic, uint16_t date, uint32_t crc = 0) {
    const std::string ticPath = tic ? test::native(tic) : "";
    return index.append(makeIndexRecord(
        path, tic ? std::optional<std::string_view>(ticPath) : std::nullopt, date, 0, crc));
  }
  // The found record's kept TIC name, "-" when the path is not found.
  std::string ticOf(const std::string& path) {
    auto hit = index.lookup(path);
    return hit ? keptTicPath(hit->record, ticsDir, ".TIC") : "-";
  }
  int dateOf(const std::string& path) {
    auto hit = index.lookup(path);
    return hit ? hit->record.date : -1;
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
  ASSERT_TRUE(append("/a/foo.zip", "/x/TICS/0001A2B3.TIC", 0x1234, 0xDEADBEEF));
  IndexRecord r{indexKey("/A/FOO.ZIP"), 0x1A2B3, 0, 0x1234, 0xDEADBEEF};
  EXPECT_EQ(readFile(indexPath), recordBytes(r));
}

TEST_F(FileIndexTest, LookupIgnoresCase) {
  ASSERT_TRUE(append("/Files/A/Foo.Zip", "/t/0000ABCD.TIC", 7));
  load();
  auto hit = index.lookup("/files/a/FOO.zip");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->position, 0u);
  EXPECT_EQ(keptTicPath(hit->record, ticsDir, ".TIC"), dir / "TICS/0000ABCD.TIC");
  EXPECT_EQ(hit->record.date, 7);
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
    ASSERT_TRUE(append(path, c.tic, 1));
  }
  load();
  for (const auto& c : cases) {
    EXPECT_EQ(ticOf(std::string("/area/") + (c.tic ? c.tic : "none")),
              *c.expectedName ? dir / "TICS/" + c.expectedName : "")
        << c.tic;
  }
}

// Names given in one run follow one another whatever the clock does, so a run of many TICs
// looks once per name instead of walking past every name it took before. A name taken by
// another program is passed over.
TEST_F(FileIndexTest, KeptTicNamesFollowTheLastOneGivenAndPassOverTakenNames) {
  std::filesystem::create_directories(dir / "TICS");
  auto numberOf = [&](const std::string& name) {
    EXPECT_EQ(name.substr(0, ticsDir.size()), ticsDir);
    EXPECT_EQ(name.substr(name.size() - 4), ".TIC");
    return static_cast<uint32_t>(std::stoul(name.substr(ticsDir.size(), 8), nullptr, 16));
  };
  std::string name = newKeptTicName(ticsDir, ".TIC");
  writeFile(name, "kept");
  uint32_t last = numberOf(name);
  for (int i = 0; i < 200; ++i) {
    if (i == 100) {
      char taken[16];
      std::snprintf(taken, sizeof taken, "%08X.TIC", last + 1);
      writeFile(ticsDir + taken, "another program's");
    }
    name = newKeptTicName(ticsDir, ".TIC");
    ASSERT_FALSE(std::filesystem::exists(name)) << name;
    writeFile(name, "kept");
    const uint32_t number = numberOf(name);
    EXPECT_EQ(number, last + (i == 100 ? 2 : 1)) << i;
    EXPECT_NE(number, 0u);
    last = number;
  }
}

TEST_F(FileIndexTest, UpdateOfAPositionNotHeldChangesNothing) {
  ASSERT_TRUE(append("/a/one.zip", nullptr, 11));
  load();
  EXPECT_FALSE(index.lookup("/a/missing.zip"));
  index.update(1, makeIndexRecord("/a/one.zip", test::native("/t/00000001.TIC"), 22, 0, 0));
  reopen();
  EXPECT_EQ(dateOf("/a/one.zip"), 11);
  EXPECT_EQ(ticOf("/a/one.zip"), "");
  EXPECT_EQ(index.size(), 1u);
}

TEST_F(FileIndexTest, UpdateOverwritesTheFoundRecordAndSaveKeepsAppendedOnes) {
  ASSERT_TRUE(append("/a/one.zip", nullptr, 1));
  load();
  auto hit = index.lookup("/a/one.zip");
  ASSERT_TRUE(hit);
  index.update(hit->position,
               makeIndexRecord("/a/one.zip", test::native("/t/000000FF.TIC"), 2, 0, 0x55));
  ASSERT_TRUE(append("/a/two.zip", nullptr, 3));  // on disk, not in memory
  EXPECT_FALSE(index.lookup("/a/two.zip"));
  reopen();
  EXPECT_EQ(index.size(), 2u);
  EXPECT_EQ(dateOf("/a/one.zip"), 2);
  EXPECT_EQ(ticOf("/a/one.zip"), dir / "TICS/000000FF.TIC");
  EXPECT_EQ(dateOf("/a/two.zip"), 3);
}

TEST_F(FileIndexTest, TwoAppendsOfOnePathFindTheFirstAfterLoad) {
  ASSERT_TRUE(append("/a/dup.zip", "/t/00000001.TIC", 1));
  ASSERT_TRUE(append("/A/DUP.ZIP", "/t/00000002.TIC", 2));
  load();
  EXPECT_EQ(index.size(), 2u);
  auto hit = index.lookup("/a/dup.zip");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->position, 0u);
  EXPECT_EQ(ticOf("/a/dup.zip"), dir / "TICS/00000001.TIC");
}

// The hashed lookup must answer what a scan from the first record would.
TEST_F(FileIndexTest, LookupEqualsLinearSearchWithRepeatedKeys) {
  const std::vector<std::string> paths = {"/a", "/b", "/a", "/c", "/b", "/d", "/a", "/c"};
  // The records as the test knows them, to search from the first.
  std::vector<IndexRecord> model;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    model.push_back(makeIndexRecord(paths[i], std::nullopt, static_cast<uint16_t>(i), 0, 0));
    ASSERT_TRUE(index.append(model.back()));
  }
  load();
  auto expectLinear = [&](const char* step) {
    for (const char* p : {"/a", "/b", "/c", "/d", "/e", "/f"}) {
      long linear = -1;
      for (std::size_t i = 0; i < model.size(); ++i) {
        if (model[i].key == indexKey(p)) {
          linear = static_cast<long>(i);
          break;
        }
      }
      auto hit = index.lookup(p);
      EXPECT_EQ(hit.has_value(), linear >= 0) << step << " " << p;
      if (hit && linear >= 0) {
        EXPECT_EQ(static_cast<long>(hit->position), linear) << step << " " << p;
        EXPECT_EQ(hit->record, model[linear]) << step << " " << p;
      }
    }
  };
  expectLinear("loaded");
  // Moving the first /a or /b elsewhere uncovers the next one; the first /b turned into /c
  // comes before the old first /c.
  auto move = [&](const char* from, const char* to, uint16_t date) {
    auto hit = index.lookup(from);
    ASSERT_TRUE(hit) << from;
    model[hit->position] = makeIndexRecord(to, std::nullopt, date, 0, 0);
    index.update(hit->position, model[hit->position]);
  };
  move("/a", "/e", 100);
  move("/b", "/c", 101);
  move("/d", "/f", 102);
  expectLinear("after overwrites");
}

TEST_F(FileIndexTest, PartialTrailingRecordIsNotLoaded) {
  ASSERT_TRUE(append("/a/one.zip", nullptr, 5));
  std::FILE* f = std::fopen(indexPath.c_str(), "ab");
  std::fwrite("\x01\x02\x03\x04\x05\x06\x07", 1, 7, f);
  std::fclose(f);
  setVerbose(true);
  LogCapture log;
  load();
  setVerbose(false);
  EXPECT_EQ(index.size(), 1u);
  EXPECT_NE(log.text().find(" Allocated 1 entries.\n"), std::string::npos);
  EXPECT_TRUE(index.lookup("/a/one.zip"));
}

// Changes one held record's date through a lookup and an update.
void setDate(FileIndex& index, const std::string& path, uint16_t date) {
  auto hit = index.lookup(path);
  ASSERT_TRUE(hit) << path;
  IndexRecord r = hit->record;
  r.date = date;
  index.update(hit->position, r);
}

TEST_F(FileIndexTest, LoadWritesHeldRecordsBackFirst) {
  ASSERT_TRUE(append("/a/one.zip", nullptr, 1));
  load();
  setDate(index, "/a/one.zip", 42);
  load();
  EXPECT_EQ(dateOf("/a/one.zip"), 42);
}

TEST_F(FileIndexTest, FailedWriteBackOnLoadKeepsTheChangesForTheShutdown) {
  ASSERT_TRUE(append("/a/one.zip", nullptr, 1));
  load();
  setDate(index, "/a/one.zip", 42);
  ASSERT_TRUE(append("/a/two.zip", nullptr, 7));
  platform::failNth(platform::FaultOp::kRename, 1);
  LogCapture log;
  load();
  EXPECT_NE(log.text().find("Can't update file"), std::string::npos);
  EXPECT_EQ(dateOf("/a/one.zip"), 42);  // the change is still in force
  EXPECT_EQ(dateOf("/a/two.zip"), 7);   // and the appended record was read

  ASSERT_TRUE(index.save());  // the shutdown writes the change after all
  const std::string bytes = test::readFile(indexPath);
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[10]), 42);
}

// A read that fails part way must not leave a short index in memory: a save would write the
// records held over the ones never read, and lookups would miss files the index has.
TEST_F(FileIndexTest, LoadThatCannotReadTheWholeFileHoldsNothingAndSavesNothing) {
  // More records than one block of the load, so the second read fails with some already read.
  for (int i = 0; i < 600; ++i) ASSERT_TRUE(append("/a/" + std::to_string(i), nullptr, 1));
  const std::string before = readFile(indexPath);
  struct Case {
    int nth;    // the read that fails
    bool held;  // a change is held from an earlier load, to be written back first
  };
  const Case cases[] = {{1, false}, {2, false}, {2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "read " << c.nth << (c.held ? ", change held" : ""));
    std::string expected = before;
    if (c.held) {
      load();
      setDate(index, "/a/0", 42);
      expected[10] = 42;
    }
    platform::failNth(platform::FaultOp::kRead, c.nth, EIO);
    LogCapture log;
    EXPECT_EQ(index.load(), FileIndex::LoadResult::kReadError);
    EXPECT_EQ(log.text(), " ? Q-Rax Error: Cannot read file " + indexPath + "\n");
    EXPECT_FALSE(index.loaded());
    EXPECT_EQ(index.size(), 0u);
    EXPECT_FALSE(index.lookup("/a/0"));
    index.update(0, makeIndexRecord("/a/0", std::nullopt, 7, 0, 0));
    EXPECT_TRUE(index.save());
    EXPECT_EQ(readFile(indexPath), expected);
    platform::clearFaults();
    writeFile(indexPath, before);
    ASSERT_TRUE(index.open());
  }
}

TEST_F(FileIndexTest, RecordsKeptBesideARebuildNeedTheWholeFile) {
  ASSERT_TRUE(append("/a/kept.zip", nullptr, 1));
  std::vector<IndexRecord> rebuilt = {makeIndexRecord("/a/new.zip", std::nullopt, 2, 0, 0)};
  const std::vector<IndexRecord> fresh = rebuilt;
  platform::failNth(platform::FaultOp::kRead, 1, EIO);
  EXPECT_EQ(index.keepRecordsBeside(rebuilt), FileIndex::LoadResult::kReadError);
  EXPECT_EQ(rebuilt, fresh);
  EXPECT_EQ(index.keepRecordsBeside(rebuilt), FileIndex::LoadResult::kLoaded);
  ASSERT_EQ(rebuilt.size(), 2u);
  EXPECT_EQ(rebuilt[1].key, indexKey("/a/kept.zip"));
}

TEST_F(FileIndexTest, SaveReportsAFailedWriteAndKeepsTheOldIndex) {
  ASSERT_TRUE(append("/a/one.zip", nullptr, 1));
  load();
  const std::string before = test::readFile(indexPath);
  setDate(index, "/a/one.zip", 7);
  for (auto op :
       {platform::FaultOp::kWrite, platform::FaultOp::kSync, platform::FaultOp::kRename}) {
    platform::failNth(op, 1);
    LogCapture log;
    EXPECT_FALSE(index.save());
    EXPECT_FALSE(index.isOpen());
    EXPECT_NE(log.text().find("Can't update file"), std::string::npos);
    EXPECT_EQ(test::readFile(indexPath), before);
    ASSERT_TRUE(index.open());
    load();
    setDate(index, "/a/one.zip", 7);
  }
}

TEST_F(FileIndexTest, SaveKeepsRecordsAppendedDuringTheRun) {
  ASSERT_TRUE(append("/a/one.zip", nullptr, 1));
  load();
  auto hit = index.lookup("/a/one.zip");
  ASSERT_TRUE(hit);
  index.update(hit->position, makeIndexRecord("/a/one.zip", std::nullopt, 5, 6, 0));
  ASSERT_TRUE(append("/a/two.zip", nullptr, 2));
  ASSERT_TRUE(index.save());
  const std::string bytes = test::readFile(indexPath);
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[8]), 6);   // time of the changed record
  EXPECT_EQ(static_cast<unsigned char>(bytes[10]), 5);  // its date
}

TEST_F(FileIndexTest, ReplaceAllDropsTheHeldRecordsAndAppendsFollowIt) {
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(append("/old/" + std::to_string(i), nullptr, 1));
  load();
  ASSERT_TRUE(index.replaceAll({makeIndexRecord("/new/only", std::nullopt, 1, 0, 0)}));
  EXPECT_FALSE(index.loaded());
  EXPECT_EQ(std::filesystem::file_size(indexPath), kIndexRecordSize);
  // Appends go to the reopened file.
  ASSERT_TRUE(append("/new/one", nullptr, 1));
  EXPECT_EQ(std::filesystem::file_size(indexPath), 2 * kIndexRecordSize);
}

TEST_F(FileIndexTest, FailedReplaceKeepsTheOldIndex) {
  ASSERT_TRUE(append("/old/a", nullptr, 1));
  const std::string old = readFile(indexPath);
  platform::failNth(platform::FaultOp::kSync, 1);
  EXPECT_FALSE(index.replaceAll({}));
  EXPECT_EQ(readFile(indexPath), old);
}

}  // namespace
}  // namespace qrax
