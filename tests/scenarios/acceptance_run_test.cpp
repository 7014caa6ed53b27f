// Faults a new node meets in its first days, each through the real binary: paths of several
// masks, configured directories in another letter case, the area table's unknown lines, a long
// program directory, -Put without anyone to answer.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/platform.h"
#include "forward_node.h"

namespace qrax::test {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A received file goes into the directory of the first mask, where -Toss and -Index find it.
TEST(Acceptance, PathOfSeveralMasksPlacesTheFileInTheFirstMasksDirectory) {
  const std::string area =
      "Path @ROOT@/files/m/*.ZIP @ROOT@/files/m/*.TXT\r\n"
      " Area MULTI\r\n"
      " Uplinks 1\r\n"
      " Downlinks 21\r\n";
  ForwardNode node({}, area);
  node.receive("m.tic", "GAME.ZIP", "zip", {"Area MULTI"});
  RunResult r = node.runUtc({"-Scan", "-Toss"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readFile(node / "files/m/GAME.ZIP"), "zip");
  EXPECT_EQ(filesIn(node / "files/m"), (std::vector<std::string>{"FILES.BBS", "GAME.ZIP"}));
  EXPECT_TRUE(contains(readFile(node / "out/139c0015.flo"), node / "files/m/GAME.ZIP\r\n"));

  // -Index lists it too.
  r = node.runUtc({"-Index"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(contains(readFile(node / "files/m/FILES.BBS"), "GAME.ZIP")) << node.log();
}

// The program's own OUTBOUND exists; the Bink outbound the configuration names does not yet.
// binkd reads only the one named: the flow files must go there, not into OUTBOUND by its case.
TEST(Acceptance, ConfiguredDirectoryIsMadeAsWrittenNotFoundInAnotherRolesCase) {
  ForwardNode node;
  std::string ctl = readFile(node / "Q-RAX.CTL");
  const std::string bink = "BinkOutBOUND " + node.path() + "out\r\n";
  ASSERT_TRUE(contains(ctl, bink));
  ctl.replace(ctl.find(bink), bink.size(), "BinkOutBOUND " + node.path() + "outbound\r\n");
  writeFile(node / "Q-RAX.CTL", ctl);
  fs::create_directories(node / "OUTBOUND");
  node.receiveFwd("FWD.ZIP", "fwd");

  RunResult r = node.runUtc({"-Scan", "-Toss"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(contains(readFile(node / "outbound/139c0015.flo"), "FWD.ZIP\r\n"));
  for (const std::string& name : filesIn(node / "OUTBOUND")) {
    EXPECT_EQ(name.find(".flo"), std::string::npos) << name;
  }
  EXPECT_TRUE(exists(node / "files/fwd/FWD.ZIP"));
}

}  // namespace
}  // namespace qrax::test
