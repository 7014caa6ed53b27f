#include "receiving/inbound_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/platform.h"
#include "receiving/area_creation.h"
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
