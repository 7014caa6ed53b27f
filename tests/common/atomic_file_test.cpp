#include "common/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/temp_dir.h"

namespace qrax {
namespace {

namespace fs = std::filesystem;
using qrax::test::readFile;
using qrax::test::TempDir;
using qrax::test::writeFile;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override { writeFile(target, "old content\r\n"); }

  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      names.insert(e.path().filename().string());
    }
    return names;
  }

  TempDir dir;
  std::string target = dir / "Q-RAX.TBL";
};

TEST_F(AtomicFileTest, CommitReplacesWholeContent) {
  AtomicFile file(target);
  EXPECT_EQ(file.tempPath(), target + ".$$$");
  ASSERT_TRUE(file.open());
  ASSERT_TRUE(file.write("new "));
  ASSERT_TRUE(file.write(std::string("content\r\n")));
  // Until the commit the old content is complete under its own name.
  EXPECT_EQ(readFile(target), "old content\r\n");
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(readFile(target), "new content\r\n");
  EXPECT_EQ(entries(), std::set<std::string>{"Q-RAX.TBL"});
}

TEST_F(AtomicFileTest, GivenTempNameAndNewTarget) {
  std::string fresh = dir / "PASSTH.BIN";
  AtomicFile file(fresh, dir / "PASSTH.TMP");
  ASSERT_TRUE(file.open());
  EXPECT_TRUE(fs::exists(dir / "PASSTH.TMP"));
  ASSERT_TRUE(file.write(std::string(100000, 'p')));
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(readFile(fresh), std::string(100000, 'p'));
  EXPECT_FALSE(fs::exists(dir / "PASSTH.TMP"));
}

TEST_F(AtomicFileTest, TargetInAnotherSpellingIsReplacedNotDoubled) {
  AtomicFile file(dir / "q-rax.tbl");
  ASSERT_TRUE(file.open());
  ASSERT_TRUE(file.write("lower\r\n"));
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(entries(), std::set<std::string>{"Q-RAX.TBL"});
  EXPECT_EQ(readFile(target), "lower\r\n");
}

TEST_F(AtomicFileTest, AbandonedWriteKeepsOldContent) {
  {
    AtomicFile file(target);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("half"));
    file.abandon();
    EXPECT_FALSE(file.commit());
  }
  {
    AtomicFile file(target);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("dropped by the destructor"));
  }
  EXPECT_EQ(readFile(target), "old content\r\n");
  EXPECT_EQ(entries(), std::set<std::string>{"Q-RAX.TBL"});
}

TEST_F(AtomicFileTest, WriteFailureKeepsOldContent) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The temporary name leads to a full disk: every write fails, whoever runs the test.
  for (std::size_t size : {std::size_t{10}, std::size_t{1 << 20}}) {
    fs::create_symlink("/dev/full", target + ".$$$");
    AtomicFile file(target);
    ASSERT_TRUE(file.open());
    file.write(std::string(size, 'x'));
    EXPECT_FALSE(file.commit()) << size;
    EXPECT_FALSE(file.write("more"));
    EXPECT_EQ(readFile(target), "old content\r\n");
    EXPECT_EQ(entries(), std::set<std::string>{"Q-RAX.TBL"});
  }
}

TEST_F(AtomicFileTest, MissingDirectoryFailsToOpen) {
  AtomicFile file(dir / "missing/Q-RAX.TBL");
  EXPECT_FALSE(file.open());
  EXPECT_FALSE(file.write("x"));
  EXPECT_FALSE(file.commit());
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace qrax
