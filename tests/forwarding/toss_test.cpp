// The toss over a node built in memory, where the outbound can be made to refuse deliveries.
#include "forwarding/toss.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/platform.h"
#include "forwarding/delayed_files.h"
#include "forwarding/file_boxes.h"
#include "forwarding/to_be_sent.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "toss_node.h"

namespace qrax {
namespace {

using test::entries;
using test::exists;
using test::readFile;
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
    test::TossNode n("+I -D");
    // Plain files where the directories should be: nothing can be written into them.
    writeFile(n.dir / "out", "no directory");
    if (!c.delayedWritable) {
      fs::remove(n.cfg.delayedDir);
      writeFile(n.dir / "DELAYED", "no directory");
    }
    n.addDueFile();
    const MainConfig& cfg = n.cfg;
    const test::TempDir& dir = n.dir;
    const std::string& kept = n.kept;
    FileIndex& index = n.index;

    test::LogCapture log;
    tossFiles(cfg, n.areas, index, n.lists);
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
    tossFiles(cfg, n.areas, index, n.lists);
    const std::string flow = readFile(dir / "out/139c0015.flo");
    EXPECT_NE(flow.find(dir / "area/F.ZIP\r\n"), std::string::npos) << flow;
    EXPECT_NE(flow.find("^" + cfg.outbound), std::string::npos) << flow;
    EXPECT_FALSE(exists(kept));
    ASSERT_TRUE(index.lookup(dir / "area/F.ZIP"));
    EXPECT_NE(index.lookup(dir / "area/F.ZIP")->record.date, 0);
  }
}

// A file of an area without a tag travels without a TIC: nothing of the TIC read for the file
// before it reaches the template of its file-attach message.
TEST(Toss, FileOfAnAreaWithoutATagOwesNothingToTheTicBeforeIt) {
  test::TossNode n("");
  n.addDueFile();
  // F.ZIP of AREA came from 2:5020/21 itself, so it goes nowhere.
  writeFile(n.kept,
            "Area AREA\r\nFile F.ZIP\r\nDesc stale\r\nMagic stale\r\nReplaces stale\r\n"
            "Origin 2:5020/21\r\nFrom stale\r\n");
  AreaEntry& untagged = n.areas.entries.emplace_back();
  untagged.address = n.cfg.own.main;
  untagged.path.value = n.dir / "local/";
  untagged.downlinks.value = "2:5020/21";
  untagged.templ.value = n.dir / "template.txt";
  writeFile(*untagged.templ.value, "[~N|~O|~L|~R|~S|~U]\r\n");
  const std::string local = n.dir / "local/L.ZIP";
  writeFile(local, "local");
  ASSERT_TRUE(n.index.append(makeIndexRecord(local, std::nullopt, 0, 0, 0)));
  ASSERT_EQ(n.index.load(), FileIndex::LoadResult::kLoaded);

  test::LogCapture log;
  tossFiles(n.cfg, n.areas, n.index, n.lists);
  const std::vector<std::string> messages = entries(n.cfg.mailOut);
  ASSERT_EQ(messages.size(), 1u) << log.text();
  const std::string message = readFile(n.cfg.mailOut + messages[0]);
  EXPECT_NE(message.find("[L.ZIP|||||]"), std::string::npos) << message;
  EXPECT_NE(n.index.lookup(n.file)->record.date, 0);
  EXPECT_NE(n.index.lookup(local)->record.date, 0);
}

// Two downlinks, one served by its TOBESENT list and one whose flow file cannot be written: the
// file counts as forwarded only when the other delivery at least waits as a delayed file,
// whichever of the two is served first.
TEST(TossFaults, OneDownlinkNotServedKeepsTheFileDueWhateverItsPlace) {
  struct Case {
    const char* name;
    FtnAddress failing;  // before or after 2:5020/21 in the recipient list
    bool delayedWritable;
    bool forwarded;
  };
  const Case cases[] = {
      {"first neither written nor kept", {2, 5020, 20, 0}, false, false},
      {"last neither written nor kept", {2, 5020, 22, 0}, false, false},
      {"first kept as a delayed file", {2, 5020, 20, 0}, true, true},
      {"last kept as a delayed file", {2, 5020, 22, 0}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TossNode n("+X");
    n.cfg.nodes.push_back({c.failing, "PW", "A", "+I"});
    n.areas.entries[0].downlinks.value = "2:5020/20 2:5020/21 2:5020/22";
    if (c.failing.node == 20) n.areas.entries[0].downlinks.value = "2:5020/20 2:5020/21";
    if (c.failing.node == 22) n.areas.entries[0].downlinks.value = "2:5020/21 2:5020/22";
    writeFile(n.dir / "out", "no directory");
    if (!c.delayedWritable) {
      fs::remove(n.cfg.delayedDir);
      writeFile(n.dir / "DELAYED", "no directory");
    }
    n.addDueFile();

    test::LogCapture log;
    tossFiles(n.cfg, n.areas, n.index, n.lists);
    const std::string list = readFile(n.dir / "boxes/024SS00L.00/TOBESENT.$$$");
    EXPECT_EQ(list.find(n.file + "\r\n^" + n.cfg.outbound), 0u) << list;
    const std::optional<IndexHit> hit = n.index.lookup(n.file);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->record.date != 0, c.forwarded) << log.text();
    EXPECT_EQ(exists(n.kept), !c.forwarded);
  }
}

// The list append of a TOBESENT delivery fails (a full disk, an I/O error): the file and its TIC
// wait together as a delayed record, the error is logged, the summary counts no list line, and
// the next -Fix puts both lines into the list, file first.
TEST(TossFaults, ToBeSentLinesThatCannotBeWrittenWaitAsADelayedRecord) {
  for (const int error : {ENOSPC, EIO}) {
    SCOPED_TRACE(error);
    test::TossNode n("+X +H");
    n.addDueFile();
    const MainConfig& cfg = n.cfg;
    const std::string& file = n.file;
    const std::string holdList =
        fileBoxName(cfg.fileBoxes, {2, 5020, 21, 0}, true, false) + kToBeSentName;
    const std::string normalList =
        fileBoxName(cfg.fileBoxes, {2, 5020, 21, 0}, false, false) + kToBeSentName;
    writeFile(holdList, "/f/old.zip\r\n");

    test::LogCapture log;
    // The first write is the outgoing TIC, the second the list's lines.
    platform::failNth(platform::FaultOp::kWrite, 2, error);
    tossFiles(cfg, n.areas, n.index, n.lists);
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
    tossFiles(cfg, n.areas, n.index, n.lists);
    EXPECT_EQ(readFile(holdList), "/f/old.zip\r\n" + file + "\r\n^" + tic + "\r\n");
    EXPECT_FALSE(exists(normalList));
    EXPECT_TRUE(entries(cfg.delayedDir).empty());
    EXPECT_EQ(log.text().find("Q-Rax Toss:"), std::string::npos) << log.text();
  }
}

// An area directory that cannot be listed forwards nothing this time; its files stay due.
TEST(TossFaults, AreaThatCannotBeListedKeepsItsFilesDue) {
  test::TossNode n("+I -D");
  n.addDueFile();
  const test::TempDir& dir = n.dir;
  FileIndex& index = n.index;

  test::LogCapture log;
  platform::failNth(platform::FaultOp::kList, 1, EIO);
  tossFiles(n.cfg, n.areas, index, n.lists);
  platform::clearFaults();
  EXPECT_NE(log.text().find(" ? Q-Rax Error: Cannot read directory " + (dir / "area/") + "\n"),
            std::string::npos)
      << log.text();
  EXPECT_EQ(index.lookup(dir / "area/F.ZIP")->record.date, 0);
  EXPECT_TRUE(exists(n.kept));

  tossFiles(n.cfg, n.areas, index, n.lists);
  EXPECT_NE(index.lookup(dir / "area/F.ZIP")->record.date, 0);
  EXPECT_TRUE(exists(dir / "out/139c0015.flo"));
}

}  // namespace
}  // namespace qrax
