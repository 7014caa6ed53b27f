// Which delivery method a downlink gets when its flags name several: B, then X, then I, then
// netmail; the toss and the delayed files it leaves agree on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "forwarding/delayed_files.h"
#include "forwarding/delivery_method.h"
#include "forwarding/toss.h"
#include "ftn/outbound.h"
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
    test::TossNode n(flags);
    n.addDueFile();
    const MainConfig& cfg = n.cfg;
    const test::TempDir& dir = n.dir;
    test::LogCapture log;
    tossFiles(cfg, n.areas, n.index, n.lists);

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
  test::TossNode n("+I +X");
  const MainConfig& cfg = n.cfg;
  const test::TempDir& dir = n.dir;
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
