// Which delivery method a downlink gets when its flags name several: B, then X, then I, then
// netmail; the toss and the delayed files it leaves agree on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "forwarding/delivery_method.h"
#include "forwarding/file_boxes.h"
#include "forwarding/toss.h"
#include "ftn/outbound.h"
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

MainConfig nodeConfig(const TempDir& dir, const std::string& downlinkFlags) {
  MainConfig cfg;
  cfg.programDir = dir.path();
  cfg.own.main = {2, 5020, 999, 0};
  cfg.binkOutbound = dir / "out/";
  cfg.fileBoxes = dir / "boxes/";
  cfg.flagsDir = dir / "flags/";
  cfg.outbound = dir / "OUTBOUND/";
  cfg.ticsDir = dir / "TICS/";
  cfg.delayedDir = dir / "DELAYED/";
  cfg.mailOut = dir / "netmail/";
  cfg.nodes.push_back({{2, 5020, 21, 0}, "PW21", "A", downlinkFlags});
  for (const std::string* d : {&cfg.outbound, &cfg.ticsDir, &cfg.delayedDir, &cfg.mailOut}) {
    fs::create_directories(*d);
  }
  fs::create_directories(cfg.flagsDir);
  return cfg;
}

TEST(DeliveryMethod, FirstOfBThenXThenI) {
  struct Case {
    FlagSet set;
    DeliveryMethod method;
  };
  const Case cases[] = {
      {flag::B | flag::X | flag::I, DeliveryMethod::kFileBox},
      {flag::X | flag::I, DeliveryMethod::kToBeSent},
      {flag::I, DeliveryMethod::kFlowFile},
      {flag::X, DeliveryMethod::kToBeSent},
      {flag::T | flag::H, DeliveryMethod::kAttach},
  };
  for (const Case& c : cases) EXPECT_EQ(deliveryMethodOf(c.set), c.method) << c.set;
}

// The toss of one received file to 2:5020/21, whatever order its flags are written in.
TEST(DeliveryMethod, TossOfADownlinkWithIAndXWritesItsToBeSentList) {
  for (const char* flags : {"+I +X", "+X +I", "+X+I -D"}) {
    SCOPED_TRACE(flags);
    TempDir dir;
    const MainConfig cfg = nodeConfig(dir, flags);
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

    const std::string list = readFile(dir / "boxes/024SS00L.00/TOBESENT.$$$");
    EXPECT_EQ(list.find(dir / "area/F.ZIP\r\n^" + cfg.outbound), 0u) << list;
    EXPECT_FALSE(exists(dir / "out"));
    EXPECT_NE(log.text().find("1 file(s) added to TOBESENT.$$$ files"), std::string::npos)
        << log.text();
  }
}

// A busy downlink with I and X waits on its FlagsDir flag, not on a .bsy of the Bink outbound,
// and its delayed record becomes lines of its TOBESENT list.
TEST(DeliveryMethod, DelayedRecordOfANodeWithIAndXIsAToBeSentRecord) {
  TempDir dir;
  const MainConfig cfg = nodeConfig(dir, "+I +X");
  ASSERT_TRUE(keepDelayedFile(cfg, {2, 5020, 21, 0}, flag::I | flag::X, dir / "area/F.ZIP",
                              cfg.outbound + "qr000001.tic"));
  writeFile(cfg.flagsDir + flagsDirStem({2, 5020, 21, 0}) + ".`B", "");
  test::LogCapture log;
  EXPECT_EQ(processDelayedFiles(cfg).kept, 1);
  EXPECT_FALSE(exists(dir / "boxes"));

  // A Bink busy flag does not hold a TOBESENT node back.
  fs::remove(cfg.flagsDir + flagsDirStem({2, 5020, 21, 0}) + ".`B");
  writeFile(dir / "out/139c0015.bsy", "");
  EXPECT_EQ(processDelayedFiles(cfg).processed, 1);
  EXPECT_EQ(readFile(dir / "boxes/024SS00L.00/TOBESENT.$$$"),
            dir / "area/F.ZIP\r\n^" + cfg.outbound + "qr000001.tic\r\n");
  EXPECT_FALSE(exists(dir / "out/139c0015.flo"));
  EXPECT_TRUE(entries(cfg.delayedDir).empty());
}

}  // namespace
}  // namespace qrax
