#include "receiving/inbound_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "receiving/area_creation.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

TEST(AreaDirectoryName, FirstEightCharactersWithOnlySafeOnes) {
  const std::pair<const char*, const char*> cases[] = {
      {"VERYLONGTAG", "VERYLONG"},
      {"A.B.C", "A_B_C"},
      {"../x", "___x"},
      {"R50 SOFT", "R50_SOFT"},
      {"a$b&c!~#", "a$b&c!~#"},
      {"x/y\\z:*", "x_y_z__"},
      {"", ""},
  };
  for (const auto& [tag, name] : cases) EXPECT_EQ(areaDirectoryName(tag), name) << tag;
}

TEST(ExecCommandLine, OutsideTextReachesTheCommandAsOneArgumentEach) {
  if (test::kSep != '/') GTEST_SKIP() << "runs sh; the Windows quoting has its platform test";
  TempDir dir;
  const std::string out = dir / "args";
  const std::string exec =
      "sh -c 'for a in \"$@\"; do printf \"[%s]\" \"$a\"; done > " + out + "' sh";
  const std::string tic = dir / "x$(touch PWNED)y 'q'.tic";
  EXPECT_EQ(platform::runShell(execCommandLine(exec, "A B;rm", "/in/F F.ZIP", tic)), 0);
  EXPECT_EQ(readFile(out), "[A B;rm][/in/F F.ZIP][" + tic + "]");
  EXPECT_FALSE(test::exists(dir / "PWNED"));
  EXPECT_FALSE(test::exists("PWNED"));
}

}  // namespace
}  // namespace qrax

namespace qrax {
namespace {

// The scan on a node built in memory, where the file system can be made to fail.
class ScanFaultTest : public testing::Test {
 protected:
  TempDir dir;
  MainConfig cfg;
  AreaTable areas;
  FileIndex index{dir / "Q-RAX.BIN"};
  FileListState lists;

  void SetUp() override {
    cfg.programDir = dir.path();
    cfg.own.main = {2, 5020, 999, 0};
    cfg.inbound = dir / "inbound/";
    cfg.ticsDir = dir / "TICS/";
    cfg.badTicsDir = dir / "BADTICS/";
    for (const std::string& d : {cfg.inbound, cfg.ticsDir, cfg.badTicsDir}) {
      std::filesystem::create_directories(d);
    }
    cfg.nodes.push_back({{2, 5020, 1, 0}, "PW", "A", ""});
    AreaEntry& a = areas.entries.emplace_back();
    a.address = cfg.own.main;
    a.path.value = dir / "area/*.*";
    a.tag.value = "AREA";
    a.uplinks.value = "2:5020/1";
    a.downlinks.value = "2:5020/2";
    ASSERT_TRUE(index.open());
    ASSERT_EQ(index.load(), FileIndex::LoadResult::kLoaded);
    writeFile(cfg.inbound + "F.ZIP", "file");
    writeFile(cfg.inbound + "f.tic", "Area AREA\r\nFile F.ZIP\r\nFrom 2:5020/1\r\nPw PW\r\n");
  }
  void TearDown() override { platform::clearFaults(); }
};

// The lists are written once, at the end of a scan: a run that cannot write them (or ends
// before) leaves notes of what it placed, and the next scan lists those files.
TEST_F(ScanFaultTest, FilePlacedButNotYetListedIsListedByTheNextScan) {
  cfg.fileList = "FILES.BBS";
  cfg.fileListFormat = "~12N ~D";
  writeFile(dir / "area/OLD.ZIP", "old");
  writeFile(dir / "area/FILES.BBS", "OLD.ZIP      old one\r\n");
  writeFile(cfg.inbound + "f.tic",
            "Area AREA\r\nFile F.ZIP\r\nFrom 2:5020/1\r\nPw PW\r\nDesc new one\r\n"
            "Replaces OLD.ZIP\r\n");
  {
    test::LogCapture log;
    platform::failNth(platform::FaultOp::kRename, 2, EIO);  // the list's, after the file's move
    EXPECT_FALSE(scanInbound(cfg, areas, index, lists).noMemory);
    platform::clearFaults();
  }
  EXPECT_EQ(readFile(dir / "area/F.ZIP"), "file");
  EXPECT_FALSE(test::exists(dir / "area/OLD.ZIP"));
  EXPECT_EQ(readFile(dir / "area/FILES.BBS"), "OLD.ZIP      old one\r\n");
  ASSERT_TRUE(test::exists(dir / kFileListJournalName));

  // A note cut off by the end of a run, and one of a file that never moved, change nothing.
  {
    std::ofstream torn(dir / kFileListJournalName, std::ios::app | std::ios::binary);
    torn << "P" << (dir / "area/FILES.BBS").size() << ":" << (dir / "area/FILES.BBS") << "5:X.ZIP"
         << "3:xxx\nP5:/nope";
  }
  EXPECT_FALSE(scanInbound(cfg, areas, index, lists).noMemory);
  EXPECT_EQ(readFile(dir / "area/FILES.BBS"), "F.ZIP        new one\r\n");
  EXPECT_FALSE(test::exists(dir / kFileListJournalName));

  // Notes replayed once more (a run that ended between writing the lists and dropping the
  // notes) leave the list as it is.
  FileListJournal again(dir / kFileListJournalName);
  ASSERT_TRUE(again.notePlaced(dir / "area/FILES.BBS", "F.ZIP", "new one"));
  EXPECT_FALSE(scanInbound(cfg, areas, index, lists).noMemory);
  EXPECT_EQ(readFile(dir / "area/FILES.BBS"), "F.ZIP        new one\r\n");
}

TEST_F(ScanFaultTest, InboundThatCannotBeReadIsAnErrorNotAnEmptyOne) {
  test::LogCapture log;
  platform::failNth(platform::FaultOp::kList, 1, EMFILE);
  EXPECT_FALSE(scanInbound(cfg, areas, index, lists).noMemory);
  EXPECT_NE(log.text().find(" ? Q-Rax Error: Cannot read directory " + cfg.inbound + "\n"),
            std::string::npos)
      << log.text();
  EXPECT_TRUE(test::exists(cfg.inbound + "f.tic"));
  // The next scan reads it.
  EXPECT_FALSE(scanInbound(cfg, areas, index, lists).noMemory);
  EXPECT_EQ(readFile(dir / "area/F.ZIP"), "file");
}

TEST_F(ScanFaultTest, TicThatCannotBeReadWholeIsNeverActedOn) {
  // Half a TIC could name another area, lack its password or its file: it stays, as does its
  // file, for a scan that can read it.
  for (const int error : {EIO, ENOMEM}) {
    test::LogCapture log;
    platform::failNth(platform::FaultOp::kRead, 1, error);
    EXPECT_FALSE(scanInbound(cfg, areas, index, lists).noMemory);
    platform::clearFaults();
    EXPECT_NE(log.text().find(" ? Q-Rax Error: Cannot read file " + cfg.inbound + "f.tic\n"),
              std::string::npos)
        << log.text();
    EXPECT_TRUE(test::exists(cfg.inbound + "f.tic"));
    EXPECT_EQ(readFile(cfg.inbound + "F.ZIP"), "file");
    EXPECT_EQ(test::entries(cfg.badTicsDir), std::vector<std::string>{});
    EXPECT_EQ(test::entries(cfg.ticsDir), std::vector<std::string>{});
  }
  EXPECT_FALSE(scanInbound(cfg, areas, index, lists).noMemory);
  EXPECT_EQ(readFile(dir / "area/F.ZIP"), "file");
}

TEST_F(ScanFaultTest, FileThatCannotBeMovedLeavesFileAndTic) {
  test::LogCapture log;
  platform::failNth(platform::FaultOp::kRename, 1);  // the rename into the area
  platform::failNth(platform::FaultOp::kWrite, 2);   // and the copy tried instead
  EXPECT_FALSE(scanInbound(cfg, areas, index, lists).noMemory);
  EXPECT_NE(log.text().find(" ? Q-Rax Error: Unable to move file to " + (dir / "area/F.ZIP")),
            std::string::npos)
      << log.text();
  EXPECT_EQ(readFile(cfg.inbound + "F.ZIP"), "file");
  EXPECT_TRUE(test::exists(cfg.inbound + "f.tic"));
  EXPECT_FALSE(test::exists(dir / "area/F.ZIP"));
  EXPECT_EQ(test::entries(cfg.ticsDir), std::vector<std::string>{});
}

// The TIC is kept before the file moves: a file in the area always has its kept TIC, so a run
// that ends between the two leaves nothing the toss cannot send.
TEST_F(ScanFaultTest, TicThatCannotBeKeptLeavesFileAndTic) {
  std::filesystem::remove_all(cfg.ticsDir);
  writeFile(dir / "TICS", "a plain file where the directory should be");
  test::LogCapture log;
  EXPECT_FALSE(scanInbound(cfg, areas, index, lists).noMemory);
  EXPECT_EQ(readFile(cfg.inbound + "F.ZIP"), "file");
  EXPECT_TRUE(test::exists(cfg.inbound + "f.tic"));
  EXPECT_FALSE(test::exists(dir / "area/F.ZIP"));
  EXPECT_EQ(log.text().find("New file"), std::string::npos);
}

// What a run that ended between writing the index record and moving the file leaves: the
// record, but neither the file in the area nor the kept TIC. The next scan places the file, once.
TEST_F(ScanFaultTest, RecordOfARunThatEndedBeforeTheMoveIsNoDuplicate) {
  areas.entries[0].flags.value = "+K";
  const uint32_t crc = crc32OfText("file");
  struct Case {
    const char* name;
    bool fileInArea;  // the area already holds the file: a true duplicate
  };
  for (const Case& c : {Case{"placed by no run", false}, Case{"already in the area", true}}) {
    SCOPED_TRACE(c.name);
    for (const std::string& d : {dir / "area", cfg.ticsDir, cfg.badTicsDir}) {
      std::filesystem::remove_all(d);
    }
    std::filesystem::create_directories(cfg.ticsDir);
    writeFile(cfg.inbound + "F.ZIP", "file");
    writeFile(cfg.inbound + "f.tic", "Area AREA\r\nFile F.ZIP\r\nFrom 2:5020/1\r\nPw PW\r\n" +
                                         formatText("Crc %08X\r\n", crc));
    if (c.fileInArea) writeFile(dir / "area/F.ZIP", "file");
    FileIndex stale(dir / ("stale-" + std::to_string(c.fileInArea)));
    ASSERT_TRUE(stale.open());
    ASSERT_TRUE(
        stale.append(makeIndexRecord(dir / "area/F.ZIP", cfg.ticsDir + "0000ABCD.TIC", 0, 0, crc)));
    ASSERT_EQ(stale.load(), FileIndex::LoadResult::kLoaded);
    test::LogCapture log;
    EXPECT_FALSE(scanInbound(cfg, areas, stale, lists).noMemory);
    EXPECT_EQ(log.text().find("duplicated") == std::string::npos, !c.fileInArea) << log.text();
    EXPECT_EQ(test::exists(cfg.inbound + "F.ZIP"), c.fileInArea);
    EXPECT_EQ(readFile(dir / "area/F.ZIP"), "file");
    EXPECT_EQ(test::entries(cfg.ticsDir).size(), c.fileInArea ? 0u : 1u);
  }
}

// A new version of a file already recorded: its record names the new kept TIC on disk before the
// file is placed, so a run that ends before the index is saved still sends it; and a run that
// ends before the move leaves no CRC there that makes the new version a duplicate of itself.
TEST_F(ScanFaultTest, RecordOfAReplacedFileIsOnDiskBeforeTheRunSavesTheIndex) {
  areas.entries[0].flags.value = "+K";
  const uint32_t crc = crc32OfText("file");
  const std::string tic =
      "Area AREA\r\nFile F.ZIP\r\nFrom 2:5020/1\r\nPw PW\r\n" + formatText("Crc %08X\r\n", crc);
  writeFile(cfg.inbound + "f.tic", tic);
  writeFile(dir / "area/F.ZIP", "old version");
  {
    FileIndex held(dir / "held.bin");
    ASSERT_TRUE(held.open());
    ASSERT_TRUE(held.append(
        makeIndexRecord(dir / "area/F.ZIP", std::nullopt, 0x5A21, 0x6000, crc32OfText("old"))));
    ASSERT_EQ(held.load(), FileIndex::LoadResult::kLoaded);
    EXPECT_FALSE(scanInbound(cfg, areas, held, lists).noMemory);
    ASSERT_EQ(readFile(dir / "area/F.ZIP"), "file");
    const std::vector<std::string> kept = test::entries(cfg.ticsDir);
    ASSERT_EQ(kept.size(), 1u);
    const std::string onDisk = readFile(dir / "held.bin");  // the index was not saved
    EXPECT_EQ(onDisk, encodeIndexRecords(
                          {makeIndexRecord(dir / "area/F.ZIP", cfg.ticsDir + kept[0], 0, 0, 0)}));
    EXPECT_EQ(held.lookup(dir / "area/F.ZIP")->record.crc, crc);
    // held goes without save(): the run ended here
  }

  // The state of a run that ended just before the move: the old version still in the area.
  writeFile(dir / "area/F.ZIP", "old version");
  writeFile(cfg.inbound + "F.ZIP", "file");
  writeFile(cfg.inbound + "f.tic", tic);
  FileIndex next(dir / "held.bin");
  ASSERT_TRUE(next.open());
  ASSERT_EQ(next.load(), FileIndex::LoadResult::kLoaded);
  test::LogCapture log;
  EXPECT_FALSE(scanInbound(cfg, areas, next, lists).noMemory);
  EXPECT_EQ(log.text().find("duplicated"), std::string::npos) << log.text();
  EXPECT_EQ(readFile(dir / "area/F.ZIP"), "file");
}

// An area made for the TIC is written to the table before its first file goes into it; when the
// table cannot be written the file waits in the inbound.
TEST_F(ScanFaultTest, NewAreaIsInTheTableBeforeItsFirstFile) {
  cfg.creatPath = dir / "created/";
  cfg.nodes[0].flags = "+A";
  for (const bool saved : {true, false}) {
    SCOPED_TRACE(saved ? "table written" : "table not written");
    areas.entries.resize(1);
    std::filesystem::remove_all(dir / "created");
    writeFile(cfg.inbound + "F.ZIP", "file");
    writeFile(cfg.inbound + "f.tic", "Area NEWAREA\r\nFile F.ZIP\r\nFrom 2:5020/1\r\nPw PW\r\n");
    std::size_t areasWhenSaved = 0;
    bool fileInInboundWhenSaved = false;
    const std::function<bool()> save = [&] {
      areasWhenSaved = areas.entries.size();
      fileInInboundWhenSaved = test::exists(cfg.inbound + "F.ZIP");
      return saved;
    };
    test::LogCapture log;
    EXPECT_FALSE(scanInbound(cfg, areas, index, lists, save).noMemory);
    EXPECT_EQ(areasWhenSaved, 2u);
    EXPECT_TRUE(fileInInboundWhenSaved);
    EXPECT_EQ(test::exists(cfg.inbound + "F.ZIP"), !saved);
    EXPECT_EQ(test::exists(cfg.inbound + "f.tic"), !saved);
    EXPECT_EQ(test::exists(dir / "created/NEWAREA/F.ZIP"), saved);
    EXPECT_EQ(log.text().find(" ? Q-Rax Error: Can't update file Q-rax.tbl\n") == std::string::npos,
              saved)
        << log.text();
  }
}

// A run killed after making a new area's directory and before writing the table leaves the
// directory empty: the next run takes it for the area. A directory holding files, or the empty
// directory of an area of the table, is no leftover: the area gets a numbered one.
TEST_F(ScanFaultTest, EmptyDirectoryLeftByAnAreaCreationIsTakenForTheArea) {
  cfg.creatPath = dir / "created/";
  cfg.nodes[0].flags = "+A";
  struct Case {
    const char* name;
    std::function<void()> before;
    const char* expected;
  };
  const std::function<bool()> saved = [] { return true; };
  const Case cases[] = {
      {"left by a run that ended before the table was written",
       [&] {
         test::LogCapture quiet;
         const std::function<bool()> killed = [] { return false; };
         scanInbound(cfg, areas, index, lists, killed);
         areas.entries.resize(1);  // the table on disk never had the area
       },
       "created/NEWAREA/"},
      {"holding a file", [&] { writeFile(dir / "created/NEWAREA/OTHER.ZIP", "x"); },
       "created/NEWAREA.000/"},
      {"of another area",
       [&] {
         std::filesystem::create_directories(dir / "created/NEWAREA");
         AreaEntry& other = areas.entries.emplace_back();
         other.address = cfg.own.main;
         other.path.value = dir / "created/NEWAREA/*.*";
         other.tag.value = "NEWAREAS";
       },
       "created/NEWAREA.000/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    areas.entries.resize(1);
    std::filesystem::remove_all(dir / "created");
    writeFile(cfg.inbound + "F.ZIP", "file");
    writeFile(cfg.inbound + "f.tic", "Area NEWAREA\r\nFile F.ZIP\r\nFrom 2:5020/1\r\nPw PW\r\n");
    c.before();
    ASSERT_TRUE(test::exists(cfg.inbound + "f.tic"));
    test::LogCapture log;
    EXPECT_FALSE(scanInbound(cfg, areas, index, lists, saved).noMemory);
    const AreaEntry& created = areas.entries.back();
    EXPECT_EQ(created.tag.text(), "NEWAREA");
    EXPECT_EQ(created.path.text(), dir / c.expected);
    EXPECT_TRUE(test::exists(dir / (std::string(c.expected) + "F.ZIP"))) << log.text();
    EXPECT_FALSE(test::exists(cfg.inbound + "F.ZIP"));
    const bool numbered = std::string_view(c.expected).find(".000") != std::string_view::npos;
    EXPECT_EQ(test::exists(dir / "created/NEWAREA.000"), numbered);
  }
}

TEST_F(ScanFaultTest, IndexRecordThatCannotBeWrittenLeavesFileAndTic) {
  platform::failNth(platform::FaultOp::kWrite, 1);
  test::LogCapture log;
  EXPECT_FALSE(scanInbound(cfg, areas, index, lists).noMemory);
  EXPECT_NE(log.text().find(" ? Q-Rax Error: Can't update file "), std::string::npos);
  EXPECT_TRUE(test::exists(cfg.inbound + "F.ZIP"));
  EXPECT_TRUE(test::exists(cfg.inbound + "f.tic"));
  EXPECT_EQ(test::entries(cfg.ticsDir), std::vector<std::string>{});
}

TEST_F(ScanFaultTest, AreaDirectoryThatCannotBeMadeLeavesFileAndTic) {
  writeFile(dir / "area", "a plain file where the directory should be");
  test::LogCapture log;
  EXPECT_FALSE(scanInbound(cfg, areas, index, lists).noMemory);
  EXPECT_NE(log.text().find(" ? Q-Rax Error: cannot create area path " + (dir / "area/*.*")),
            std::string::npos)
      << log.text();
  EXPECT_TRUE(test::exists(cfg.inbound + "F.ZIP"));
  EXPECT_TRUE(test::exists(cfg.inbound + "f.tic"));
}

}  // namespace
}  // namespace qrax
