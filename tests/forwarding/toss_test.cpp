// The toss over a node built in memory, where the outbound can be made to refuse deliveries.
#include "forwarding/toss.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/platform.h"
#include "forwarding/file_boxes.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

using test::entries;
using test::exists;
using test::readFile;
using test::TempDir;
using test::writeFile;
namespace fs = std::filesystem;

// A delivery that is neither handed over nor kept as a delayed file leaves the file due: its
// record unchanged and its kept TIC in place, so the next toss sends it.
TEST(TossFaults, FileNotHandedOverStaysDueForTheNextToss) {
  struct Case {
    const char* name;
    bool delayedWritable;  // the flow file fails; the delivery can still wait as a delayed file
    bool forwarded;
  };
  for (const Case& c : {Case{"kept as a delayed file", true, true},
                        Case{"neither written nor kept", false, false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MainConfig cfg;
    cfg.programDir = dir.path();
    cfg.own.main = {2, 5020, 999, 0};
    cfg.binkOutbound = dir / "out/";
    cfg.outbound = dir / "OUTBOUND/";
    cfg.ticsDir = dir / "TICS/";
    cfg.delayedDir = dir / "DELAYED/";
    cfg.nodes.push_back({{2, 5020, 21, 0}, "PW21", "A", "+I -D"});
    fs::create_directories(cfg.outbound);
    // Plain files where the directories should be: nothing can be written into them.
    writeFile(dir / "out", "no directory");
    if (c.delayedWritable) {
      fs::create_directories(cfg.delayedDir);
    } else {
      writeFile(dir / "DELAYED", "no directory");
    }
    AreaTable areas;
    AreaEntry& a = areas.entries.emplace_back();
    a.address = cfg.own.main;
    a.path.value = dir / "area/";
    a.tag.value = "AREA";
    a.downlinks.value = "2:5020/21";
    writeFile(dir / "area/F.ZIP", "file");
    const std::string kept = cfg.ticsDir + "0000ABCD.TIC";
    writeFile(kept, "Area AREA\r\nFile F.ZIP\r\nOrigin 2:5020/1\r\nFrom 2:5020/1\r\nDesc d\r\n");
    FileIndex index(dir / "Q-RAX.BIN");
    ASSERT_TRUE(index.open());
    ASSERT_TRUE(index.append(makeIndexRecord(dir / "area/F.ZIP", kept, 0, 0, 0)));
    ASSERT_EQ(index.load(), FileIndex::LoadResult::kLoaded);
    FileListState lists;

    test::LogCapture log;
    tossFiles(cfg, areas, index, lists);
    const std::optional<IndexHit> hit = index.lookup(dir / "area/F.ZIP");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->record.date != 0, c.forwarded);
    EXPECT_EQ(hit->record.ticNumber != 0, !c.forwarded);
    EXPECT_EQ(exists(kept), !c.forwarded);
    if (c.delayedWritable) {
      EXPECT_EQ(entries(cfg.delayedDir).size(), 1u);
    }
    if (c.forwarded) continue;

    // The outbound is back: the next toss sends the file with its TIC.
    fs::remove(dir / "out");
    tossFiles(cfg, areas, index, lists);
    const std::string flow = readFile(dir / "out/139c0015.flo");
    EXPECT_NE(flow.find(dir / "area/F.ZIP\r\n"), std::string::npos) << flow;
    EXPECT_NE(flow.find("^" + cfg.outbound), std::string::npos) << flow;
    EXPECT_FALSE(exists(kept));
    ASSERT_TRUE(index.lookup(dir / "area/F.ZIP"));
    EXPECT_NE(index.lookup(dir / "area/F.ZIP")->record.date, 0);
  }
}

// The list append of a TOBESENT delivery fails (a full disk, an I/O error): the file and its TIC
// wait together as a delayed record, the error is logged, the summary counts no list line, and
// the next -Fix puts both lines into the list, file first.
TEST(TossFaults, ToBeSentLinesThatCannotBeWrittenWaitAsADelayedRecord) {
  for (const int error : {ENOSPC, EIO}) {
    SCOPED_TRACE(error);
    TempDir dir;
    MainConfig cfg;
    cfg.programDir = dir.path();
    cfg.own.main = {2, 5020, 999, 0};
    cfg.fileBoxes = dir / "boxes/";
    cfg.outbound = dir / "OUTBOUND/";
    cfg.ticsDir = dir / "TICS/";
    cfg.delayedDir = dir / "DELAYED/";
    cfg.nodes.push_back({{2, 5020, 21, 0}, "PW21", "A", "+X +H"});
    fs::create_directories(cfg.outbound);
    fs::create_directories(cfg.delayedDir);
    AreaTable areas;
    AreaEntry& a = areas.entries.emplace_back();
    a.address = cfg.own.main;
    a.path.value = dir / "area/";
    a.tag.value = "AREA";
    a.downlinks.value = "2:5020/21";
    const std::string file = dir / "area/F.ZIP";
    writeFile(file, "file");
    const std::string kept = cfg.ticsDir + "0000ABCD.TIC";
    writeFile(kept, "Area AREA\r\nFile F.ZIP\r\nOrigin 2:5020/1\r\nFrom 2:5020/1\r\nDesc d\r\n");
    FileIndex index(dir / "Q-RAX.BIN");
    ASSERT_TRUE(index.open());
    ASSERT_TRUE(index.append(makeIndexRecord(file, kept, 0, 0, 0)));
    ASSERT_EQ(index.load(), FileIndex::LoadResult::kLoaded);
    FileListState lists;
    const std::string holdList =
        fileBoxName(cfg.fileBoxes, {2, 5020, 21, 0}, true, false) + kToBeSentName;
    const std::string normalList =
        fileBoxName(cfg.fileBoxes, {2, 5020, 21, 0}, false, false) + kToBeSentName;
    writeFile(holdList, "/f/old.zip\r\n");

    test::LogCapture log;
    // The first write is the outgoing TIC, the second the list's lines.
    platform::failNth(platform::FaultOp::kWrite, 2, error);
    tossFiles(cfg, areas, index, lists);
    platform::clearFaults();
    const std::vector<std::string> tics = entries(cfg.outbound);
    ASSERT_EQ(tics.size(), 1u);
    const std::string tic = cfg.outbound + tics[0];
    EXPECT_EQ(readFile(holdList), "/f/old.zip\r\n");
    EXPECT_FALSE(exists(normalList));
    EXPECT_NE(log.text().find(" ? Q-Rax Error: Cannot write the outbound of 2:5020/21.0 for " +
                              file + "\n"),
              std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find(" \x04 Q-Rax Toss: 1 file(s) temporary delayed\n"), std::string::npos)
        << log.text();
    EXPECT_EQ(log.text().find("added to TOBESENT.$$$"), std::string::npos) << log.text();
    const std::vector<std::string> records = entries(cfg.delayedDir);
    ASSERT_EQ(records.size(), 1u);
    const std::optional<DelayedRecord> r =
        decodeDelayedRecord(readFile(cfg.delayedDir + records[0]));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->path, file);
    EXPECT_EQ(r->secondPath, tic);

    // The next -Fix: the delayed record first, then a toss that finds nothing new.
    log.clear();
    EXPECT_EQ(processDelayedFiles(cfg).processed, 1);
    tossFiles(cfg, areas, index, lists);
    EXPECT_EQ(readFile(holdList), "/f/old.zip\r\n" + file + "\r\n^" + tic + "\r\n");
    EXPECT_FALSE(exists(normalList));
    EXPECT_TRUE(entries(cfg.delayedDir).empty());
    EXPECT_EQ(log.text().find("Q-Rax Toss:"), std::string::npos) << log.text();
  }
}

// An area directory that cannot be listed forwards nothing this time; its files stay due.
TEST(TossFaults, AreaThatCannotBeListedKeepsItsFilesDue) {
  TempDir dir;
  MainConfig cfg;
  cfg.programDir = dir.path();
  cfg.own.main = {2, 5020, 999, 0};
  cfg.binkOutbound = dir / "out/";
  cfg.outbound = dir / "OUTBOUND/";
  cfg.ticsDir = dir / "TICS/";
  cfg.delayedDir = dir / "DELAYED/";
  cfg.nodes.push_back({{2, 5020, 21, 0}, "PW21", "A", "+I -D"});
  for (const std::string& d : {cfg.outbound, cfg.delayedDir}) fs::create_directories(d);
  AreaTable areas;
  AreaEntry& a = areas.entries.emplace_back();
  a.address = cfg.own.main;
  a.path.value = dir / "area/";
  a.tag.value = "AREA";
  a.downlinks.value = "2:5020/21";
  writeFile(dir / "area/F.ZIP", "file");
  const std::string kept = cfg.ticsDir + "0000ABCD.TIC";
  writeFile(kept, "Area AREA\r\nFile F.ZIP\r\nOrigin 2:5020/1\r\nFrom 2:5020/1\r\nDesc d\r\n");
  FileIndex index(dir / "Q-RAX.BIN");
  ASSERT_TRUE(index.open());
  ASSERT_TRUE(index.append(makeIndexRecord(dir / "area/F.ZIP", kept, 0, 0, 0)));
  ASSERT_EQ(index.load(), FileIndex::LoadResult::kLoaded);
  FileListState lists;

  test::LogCapture log;
  platform::failNth(platform::FaultOp::kList, 1, EIO);
  tossFiles(cfg, areas, index, lists);
  platform::clearFaults();
  EXPECT_NE(log.text().find(" ? Q-Rax Error: Cannot read directory " + (dir / "area/") + "\n"),
            std::string::npos)
      << log.text();
  EXPECT_EQ(index.lookup(dir / "area/F.ZIP")->record.date, 0);
  EXPECT_TRUE(exists(kept));

  tossFiles(cfg, areas, index, lists);
  EXPECT_NE(index.lookup(dir / "area/F.ZIP")->record.date, 0);
  EXPECT_TRUE(exists(dir / "out/139c0015.flo"));
}

}  // namespace
}  // namespace qrax
