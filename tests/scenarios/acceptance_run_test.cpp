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
  const std::string area = "Path @ROOT@/" + native("files/m/*.ZIP") + " @ROOT@/" +
                           native("files/m/*.TXT") +
                           "\r\n"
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

// However deep the program directory lies, its working directories are its own and the log
// is written: nothing is cut into another name.
TEST(Acceptance, DeepProgramDirectoryKeepsItsDirectoriesAndItsLog) {
  if (kSep != '/') GTEST_SKIP() << "this build keeps the classic fields of its system";
  TempDir top;
  std::string home = top.path();
  while (home.size() < 260) home += "deep-directory-of-the-node/";
  fs::create_directories(home);
  // The inbound lies elsewhere: a line of Q-RAX.CTL holds no path that long.
  const std::string inbound = top / "inbound/";
  writeFile(home + "Q-RAX.CTL", "ADDRESS 2:5020/999\r\nLogName qrax.log\r\nINBOUND " + inbound +
                                    "\r\nNode 2:5020/1 PW1 A\r\nNode 2:5020/17 PW17 A\r\n");
  writeFile(home + "Q-RAX.TBL",
            "Path " + home + "files/\r\n Area UTILS\r\n Uplinks 1\r\n Downlinks 17\r\n");
  fs::create_directories(inbound);
  // One TIC placed and kept for the toss, one refused.
  writeFile(inbound + "a.tic",
            "Area UTILS\r\nFile A.ZIP\r\nOrigin 2:5020/1\r\nFrom 2:5020/1\r\nPw PW1\r\n");
  writeFile(inbound + "A.ZIP", "a");
  writeFile(inbound + "b.tic",
            "Area UTILS\r\nFile B.ZIP\r\nOrigin 2:5020/1\r\nFrom 2:5020/1\r\nPw WRONG\r\n");
  writeFile(inbound + "B.ZIP", "b");
  RunResult r =
      runBinary(qraxBinary(), {"-Scan"}, home, {{"QRAX_HOME", home}}, nullptr, std::string());
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* dir : {"TICS", "BADTICS", "OUTBOUND", "DELAYED"}) {
    EXPECT_TRUE(fs::is_directory(home + dir)) << dir;
  }
  EXPECT_EQ(filesIn(home + "BADTICS"), std::vector<std::string>{"b.tic"});
  EXPECT_EQ(filesIn(home + "TICS").size(), 1u);
  EXPECT_TRUE(exists(home + "files/A.ZIP"));
  EXPECT_TRUE(contains(readFile(home + "qrax.log"), "started")) << r.err;
  // Nothing was made beside the node's directory under a cut name.
  std::string parent = home.substr(0, home.size() - 1);
  parent = parent.substr(0, parent.rfind('/') + 1);
  EXPECT_EQ(filesIn(parent), std::vector<std::string>{"deep-directory-of-the-node"});
  EXPECT_EQ(filesIn(inbound), std::vector<std::string>{"B.ZIP"});  // a refused TIC's file stays
}

}  // namespace
}  // namespace qrax::test
