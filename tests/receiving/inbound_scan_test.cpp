#include "receiving/inbound_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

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

class MoveFileTest : public testing::Test {
 protected:
  TempDir here;
  void TearDown() override { platform::clearFaults(); }
};

TEST_F(MoveFileTest, RenameWithinAFileSystemReplacesTheTarget) {
  writeFile(here / "src", "new");
  writeFile(here / "dst", "old");
  ASSERT_TRUE(moveFile(here / "dst", here / "src"));
  EXPECT_EQ(readFile(here / "dst"), "new");
  EXPECT_FALSE(test::exists(here / "src"));
  EXPECT_FALSE(moveFile(here / "dst2", here / "missing"));
}

// Another file system makes moveFile copy; a failed copy must keep the source.
TEST_F(MoveFileTest, CopyAcrossFileSystemsKeepsTimeAndSourceUntilDone) {
  const std::string shm = "/dev/shm";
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
  EXPECT_EQ(test::entries(here.path()), std::vector<std::string>{});

  ASSERT_TRUE(moveFile(here / "dst", other / "src"));
  EXPECT_EQ(readFile(here / "dst"), std::string(100000, 's'));
  EXPECT_FALSE(test::exists(other / "src"));
  platform::FileInfo info;
  ASSERT_TRUE(platform::statPath(here / "dst", info));
  EXPECT_EQ(info.mtime, 1000000000);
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

TEST_F(ScanFaultTest, TicThatCannotBeKeptStaysWhileTheFileIsPlaced) {
  test::LogCapture log;
  platform::failNth(platform::FaultOp::kRename, 2);  // the TIC into TICS
  platform::failNth(platform::FaultOp::kWrite, 2);   // and its copy
  EXPECT_FALSE(scanInbound(cfg, areas, index, lists).noMemory);
  EXPECT_EQ(readFile(dir / "area/F.ZIP"), "file");
  EXPECT_TRUE(test::exists(cfg.inbound + "f.tic"));
  EXPECT_EQ(log.text().find("New file"), std::string::npos);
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
